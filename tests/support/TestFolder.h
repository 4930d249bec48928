#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary program folder for one test.
class TestFolder {
public:
    TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;

    // console.ini pointing at 127.0.0.1:`port`, with `extra` appended (more sections or keys).
    void writeConsoleIni(quint16 port, const QByteArray& password = "secret", const QByteArray& extra = {}) const;

private:
    QTemporaryDir m_dir;
};
