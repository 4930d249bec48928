#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace core {

// The command word of a typed line as the server reads it: blanks and control bytes before it skipped, a
// quoted word taken up to its closing quote, any other word up to the next blank or control byte.
QByteArray commandWord(QByteArrayView line);

// True when the line would shut the server down: its command word is "quit" in any letter case, whatever
// follows (the server ignores letter case and the rest of the line).
bool isQuitCommand(QByteArrayView line);

} // namespace core
