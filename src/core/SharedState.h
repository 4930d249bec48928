#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace core {

// The server triple read from console.ini's [server] section.
struct ServerAddr {
    QByteArray host;
    double port = 0;
    QByteArray password;
};

// One scheduled broadcast: the message text and its interval in minutes, both kept as the bytes stored.
struct MessRow {
    QByteArray text;
    QByteArray interval;
    bool operator==(const MessRow&) const = default;
};
using MessTable = QList<MessRow>;

// The state the windows share. One instance lives for the whole program run; everything starts empty.
struct SharedState {
    QString iniPath;
    QString usersPath;
    QString messPath;
    ServerAddr serverAddr;
    MessTable scheduleRows;
    qint16 secondTick = 0;
};

inline const QString kIniFile = QStringLiteral("console.ini");
inline const QString kUsersFile = QStringLiteral("users.txt");
inline const QString kMessagesFile = QStringLiteral("messages.txt");
inline const QString kCommandHistoryFile = QStringLiteral("history.txt"); // the command line's, across runs

// A file of the program, addressed as the program folder joined with its name.
QString programFile(const QString& folder, const QString& name);
// The paths of the program's three files in `folder`, set once at start.
void setProgramFolder(SharedState& state, const QString& folder);

// Four bytes 0xFF, "rcon ", the password unchanged, one blank: the start of every request.
QByteArray rconPrefix(const QByteArray& password);

// Typed or displayed text <-> bytes: Latin-1 both ways, characters outside it become '?'.
QByteArray toBytes(const QString& text);
QString toText(const QByteArray& bytes);

// The text without the blanks (0x20) before and after it; tabs and other bytes stay.
QByteArray trimSpaces(const QByteArray& text);

} // namespace core
