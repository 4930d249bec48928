#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace core {

// One row of the player list, each field as the list shows it.
struct PlayerRow {
    QByteArray slot;
    QByteArray score;
    QByteArray ping;
    QByteArray name;
    // The address column as the server printed it ("^7bot" for a bot, "^7203.0.113.5:27960" for a player
    // on the internet); empty when the table has no such column or the row is short of it.
    QByteArray address;
    bool operator==(const PlayerRow&) const = default;
};

// What users.txt yields. `hasList` is false when the file is missing or ends before its three leading lines
// (a server that answered "Bad rconpassword." leaves a one-line snapshot): then there are no rows either.
struct PlayerList {
    bool hasList = false;
    QList<PlayerRow> rows;
};

// Reads a snapshot as users.txt holds it: three leading lines (map, column titles, rule), then one player a
// line, lines ending in CR or CR LF, the closing CR LF left unread.
//
// A player line starts with the slot, the score and the ping. Blanks before each are skipped; one that
// starts with a double quote runs to the next one; one that spells a number (sign, digits, decimal part) is
// that number in its plain decimal form; one that does not (CNCT, ZMBI while a player connects or drops) is
// the word up to the next blank; a comma after it is passed over. The name is the rest of the line without
// the columns that follow it (as many as the column titles on the second leading line name after "name") and
// without the padding before them: the server's bytes, commas, quotes, inner blanks and colour codes
// included, whatever the name's length.
//
// Each player is read from its own line, so nothing one line holds can shift the lines after it. A slot
// listed again is passed over: one row a slot. A line that
// does not begin with a number is not a player (a reply to another command that came in during the cycle),
// and a last line without its line end was cut short: neither gives a row.
PlayerList readPlayerList(const QByteArray& snapshot);

// The same from a file; a missing or unreadable file holds no list.
PlayerList loadPlayerList(const QString& usersPath);

// A player as a status answer shows it: the name (the server's bytes, colour codes kept) and the address the
// player connects from, without its port; the address is empty where the answer has none (a bot, or the
// status query, which lists names only).
struct SeenPlayer {
    QByteArray name;
    QByteArray address;
    bool operator==(const SeenPlayer&) const = default;
};

// The players of an rcon "status" answer as the server sent it (lines ending in LF, datagrams joined). The
// address is read from the column the titles name "address"; a bot's ("^7bot") is none. Rows before the
// column titles, or that do not begin with a slot number, are not players.
QList<SeenPlayer> statusAnswerPlayers(const QByteArray& answer);

// The players of the status table in an asked answer, and whether the table came whole (its closing empty line
// arrived). Nothing when the answer holds no table (a refused password): that says nothing of who is there.
struct SeenPlayers {
    QList<SeenPlayer> players;
    bool whole = false;
};
std::optional<SeenPlayers> statusTablePlayers(const QByteArray& answer);

// "dumpuser" for a player, by name: rconPrefix + dumpuser "<name without blanks at both ends>".
QByteArray infoRequest(const QByteArray& rconPrefix, const QByteArray& name);
// The same command without the prefix, to ask for its answer.
QByteArray infoCommand(const QByteArray& name);
// A private message to the player in a slot: tell <slot> "<text>". The text loses what would end the request
// (line ends) or its quotes early (a double quote becomes a single one); "//" and ";" are safe inside them.
QByteArray tellCommand(const QByteArray& slot, const QByteArray& text);
// The address a ban can name for a player, from the status row's address column: the IPv4 address without
// colour codes or port. Empty for a bot ("bot"), a local player ("localhost") or anything that is not an
// IPv4 address (the server resolves nothing else: "banaddr ::1" is refused).
QByteArray bannableAddress(const QByteArray& addressColumn);
// banaddr <address>, for an address bannableAddress() gave.
QByteArray banAddressCommand(const QByteArray& address);
// "ClientKick" for a player, by slot: rconPrefix + ClientKick "<slot without blanks at both ends>".
QByteArray kickRequest(const QByteArray& rconPrefix, const QByteArray& slot);
// The confirmation asked before a kick: the slot, and the name the admin saw in it.
QByteArray kickQuestion(const QByteArray& slot, const QByteArray& name);

} // namespace core
