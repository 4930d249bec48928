/*
 * Joins program-folder file paths, builds the rcon request prefix, and converts between text and
 * bytes one byte per character.
 */
#include "core/SharedState.h"

#include <QDir>

#include "core/Bytes.h"

namespace core {

QString programFile(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

QByteArray rconPrefix(const QByteArray& password)
{
    // The prefix is four 0xFF bytes, then "rcon <password> ": password "pw" gives 12 bytes.
    QByteArray prefix(4, char(0xFF));
    prefix += "rcon ";
    prefix += password;
    prefix += ' ';
    return prefix;
}

QByteArray toBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text)
        bytes.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
    return bytes;
}

QString toText(const QByteArray& bytes)
{
    // Latin-1 gives each byte its own code point, so toBytes undoes this exactly.
    return QString::fromLatin1(bytes);
}

QByteArray trimSpaces(const QByteArray& text)
{
    return trimmedBy(text, [](char c) { return c == ' '; });
}

void setProgramFolder(SharedState& state, const QString& folder)
{
    state.iniPath = programFile(folder, kIniFile);
    state.usersPath = programFile(folder, kUsersFile);
    state.messPath = programFile(folder, kMessagesFile);
}

} // namespace core
