#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace core {

// The command line's history, kept from one run to the next in one file of the program's folder: one typed
// line a line, oldest first, the last kMaxLines of them. Every console of the program adds to the same file,
// each add reading what the others wrote.
class CommandHistory {
public:
    static constexpr qsizetype kMaxLines = 200;

    explicit CommandHistory(QString path = {}) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    // The kept lines, oldest first; none when there is no file yet or it cannot be read.
    QList<QByteArray> read() const;
    // Adds a typed line unless it must not be kept (see isKept). False, with `error`, when the file could
    // not be written.
    bool add(const QByteArray& line, QString* error = nullptr) const;

    // A line is kept unless it is empty, would not stay one line in the file, or sets or shows the rcon
    // password: the file is plain text that lasts.
    static bool isKept(const QByteArray& line);

private:
    QString m_path;
};

} // namespace core
