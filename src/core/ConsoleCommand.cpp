/*
 * Reads typed lines the way the server does. commandWordSpan locates the first word, bare or
 * quoted, and where the rest begins; the public helpers build on it to take the word or its
 * arguments, spot "quit" and mask the rcon password. howServerReads applies the server's rewriting
 * of request text and records, in order, each kind of change it made.
 */
#include "core/ConsoleCommand.h"

namespace core {
namespace {

// The server splits a command line at every byte up to the blank, control bytes included.
bool isSeparator(char c)
{
    // The comparison is done unsigned so bytes above 127 are word bytes; as signed values they
    // would be negative and count as separators.
    return static_cast<unsigned char>(c) <= ' ';
}

// Where the command word lies: its text from `start` to `end`, and where what follows it begins (past a
// closing quote).
struct WordSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype after = 0;
};

WordSpan commandWordSpan(QByteArrayView line)
{
    qsizetype start = 0;
    while (start < line.size() && isSeparator(line[start]))
        ++start;
    if (start < line.size() && line[start] == '"') {
        const qsizetype close = line.indexOf('"', start + 1);
        // A quote that is never closed runs to the end of the line. Example: "say hi gives the
        // word say hi, with nothing after it.
        const qsizetype end = close < 0 ? line.size() : close;
        return {start + 1, end, close < 0 ? line.size() : close + 1};
    }
    qsizetype end = start;
    while (end < line.size() && !isSeparator(line[end]))
        ++end;
    // A bare word has nothing to skip after it, so what follows begins where the word ends.
    return {start, end, end};
}

} // namespace

QByteArray commandWord(QByteArrayView line)
{
    const WordSpan word = commandWordSpan(line);
    return line.sliced(word.start, word.end - word.start).toByteArray();
}

QByteArrayView commandArguments(QByteArrayView line)
{
    qsizetype at = commandWordSpan(line).after;
    while (at < line.size() && isSeparator(line[at]))
        ++at;
    return line.sliced(at);
}

bool isQuitCommand(QByteArrayView line)
{
    return commandWord(line).compare("quit", Qt::CaseInsensitive) == 0;
}

QByteArray withPasswordHidden(const QByteArray& command)
{
    if (commandWord(command).compare("rconpassword", Qt::CaseInsensitive) != 0)
        return command;
    // The word returned has the case as typed, so indexOf finds it in the line. Example:
    // "rconpassword secret" gives start 12 and returns "rconpassword ********".
    const qsizetype start = command.indexOf(commandWord(command)) + qsizetype(sizeof("rconpassword") - 1);
    // The word on its own, with nothing after it, is returned unchanged.
    return command.left(start) + (command.size() > start ? QByteArray(" ********") : QByteArray());
}

ServerReading howServerReads(const QByteArray& text)
{
    ServerReading reading;
    QByteArray read = text;
    const qsizetype lineFeed = read.indexOf('\n');
    if (lineFeed >= 0) {
        // Cutting at the first line feed comes first, so the later rewrites and comment search see
        // only the part the server reads.
        read.truncate(lineFeed);
        reading.changes.append(QStringLiteral("the server reads only up to the first line break"));
    }
    bool percent = false;
    bool beyondAscii = false;
    for (char& c : read) {
        if (c == '%') {
            c = '.';
            percent = true;
        } else if (static_cast<unsigned char>(c) > 127) {
            c = '.';
            beyondAscii = true;
        }
    }
    if (percent)
        reading.changes.append(QStringLiteral("'%' becomes '.'"));
    if (beyondAscii)
        reading.changes.append(QStringLiteral("characters outside ASCII become '.'"));
    bool quoted = false;
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (read[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && read[i] == '/' && i + 1 < read.size() && read[i + 1] == '/') {
            read.truncate(i);
            reading.changes.append(QStringLiteral("'//' outside double quotes starts a comment: the rest is dropped"));
            break;
        }
    }
    reading.asRead = read;
    return reading;
}

} // namespace core
