#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace core {

// The command word of a typed line as the server reads it: blanks and control bytes before it skipped, a
// quoted word taken up to its closing quote, any other word up to the next blank or control byte.
QByteArray commandWord(QByteArrayView line);
// What follows the command word, without the blanks and control bytes between them: empty when the word
// stands alone.
QByteArrayView commandArguments(QByteArrayView line);

// True when the line would shut the server down: its command word is "quit" in any letter case, whatever
// follows (the server ignores letter case and the rest of the line).
bool isQuitCommand(QByteArrayView line);

// The command as it may be shown or logged: a command that sets the rcon password ("rconpassword <new>", any
// letter case) has its value replaced by asterisks; any other command is as typed.
QByteArray withPasswordHidden(const QByteArray& command);

// What the server makes of a request's text, where that differs from what was written: it reads up to the
// first line feed, turns '%' and every byte above 127 into '.', and takes "//" outside double quotes as the
// start of a comment (seen on OpenArena's server: `say visit http://example.org` says "visit http:").
struct ServerReading {
    QByteArray asRead; // the text as the server will take it
    QList<QString> changes; // each kind of change, in words; empty when the text goes as written
    bool changed() const { return !changes.isEmpty(); }
};
ServerReading howServerReads(const QByteArray& text);

} // namespace core
