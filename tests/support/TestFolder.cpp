/*
 * Keeps one temporary folder per test, resolves every file name against it through file(), and
 * aborts via qFatal when the folder or a write fails.
 */
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>

TestFolder::TestFolder()
{
    if (!m_dir.isValid())
        qFatal("TestFolder: cannot create a temporary folder");
}

QString TestFolder::file(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TestFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    // A short write also counts as failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("TestFolder: cannot write %s", qPrintable(name));
}

QByteArray TestFolder::read(const QString& name) const
{
    QFile f(file(name));
    // A missing or unreadable file reads back as an empty array, like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestFolder::exists(const QString& name) const
{
    return QFile::exists(file(name));
}

void TestFolder::writeConsoleIni(quint16 port, const QByteArray& password, const QByteArray& extra) const
{
    // Lines end in CRLF, and extra follows the console section, so its bare keys land there.
    write(QStringLiteral("console.ini"),
        "[server]\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\nPassword=" + password
            + "\r\n[console]\r\nbackcolor=0\r\nforecolor=10\r\nFontName=Monospace\r\nFontSize=10\r\n" + extra);
}
