#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace core {

// The unauthenticated status query every game server answers, password or not: "getstatus <challenge>".
// The server echoes the challenge in its answer; an answer that does not carry the challenge just sent is a
// late answer to an earlier query or a forged one, and is not taken.
//
// A challenge longer than this is not answered at all by the server.
inline constexpr int kMaxChallenge = 128;

// Four bytes 0xFF, "getstatus ", the challenge.
QByteArray statusRequest(const QByteArray& challenge);

// A fresh challenge: letters and digits only (a blank, quote, backslash or semicolon would not come back
// whole), unlikely ever to repeat within a run.
QByteArray newChallenge();

// One line of the player part: `<score> <ping> "<name>"`. The name is the server's bytes, colour codes kept.
struct StatusPlayer {
    int score = 0;
    int ping = 0;
    QByteArray name;
    // The server reports a ping of 0 for every bot; a human's ping is 999 while connecting and otherwise its
    // measured round trip. The status answer has no other mark of a bot.
    bool isBot() const { return ping == 0; }
    bool operator==(const StatusPlayer&) const = default;
};

struct ServerStatus {
    // The info string's pairs, in the order sent, bytes as sent.
    QList<QPair<QByteArray, QByteArray>> info;
    QList<StatusPlayer> players;

    // The value of an info key (matched regardless of letter case, as the engine does); empty when absent.
    QByteArray value(const QByteArray& key) const;
    QByteArray map() const { return value("mapname"); }
    QByteArray hostName() const { return value("sv_hostname"); }
    // sv_maxclients as a number; 0 when absent or not a number.
    int maxClients() const;
    int botCount() const;
    int humanCount() const { return int(players.size()) - botCount(); }
};

enum class StatusAnswer {
    Taken, // a status answer to the query with this challenge
    WrongChallenge, // a status answer, but to another query (or to none)
    NotStatus, // some other datagram
};

// Reads a "statusResponse" datagram. `status` is filled only when the answer is Taken.
StatusAnswer readStatusAnswer(const QByteArray& datagram, const QByteArray& challenge, ServerStatus* status);

} // namespace core
