#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace cli {

// An answer's text for a terminal or a pipe: the server's Latin-1 bytes in the locale's encoding, colour codes
// as ANSI colours (`colours`) or left out. Control bytes other than line feed and tab become '?': a server (or
// a player's name in its answer) must not be able to move the cursor, clear the screen or retitle the
// terminal of whoever reads the answer.
QByteArray terminalText(QByteArrayView answer, bool colours);

// The lines of an answer, colour codes left out (kept when `raw`), the closing line ends making no empty ones.
QJsonArray answerLines(QByteArrayView answer, bool raw);

// A "status" answer's map and player table, as "map" and "players" [{slot, score, ping, name, address}];
// nothing (an empty object) when the answer holds no table.
QJsonObject statusFields(const QByteArray& answer);

} // namespace cli
