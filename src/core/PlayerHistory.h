#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

#include "core/Players.h"

namespace core {

inline const QString kHistoryFile = QStringLiteral("players.db");

// One name used from one address on one server, with when it was first and last seen there.
struct PlayerSighting {
    QByteArray name; // the server's bytes, colour codes kept
    QByteArray address; // empty: seen without an address (the status query, a bot)
    QString server; // host:port
    QString serverName; // the server's name when it had one, else empty
    QDateTime firstSeen;
    QDateTime lastSeen;
};

// A ban this program put on an address, kept so that a timed one is lifted when it ends, in this run or a
// later one, and so that the windows can say why and by whom.
struct BanRecord {
    enum class State {
        Active, // on the server, as far as this program knows
        Lifted, // taken off by this program: at its end, or with the Bans window's Remove
        Gone, // no longer in the server's list, taken off by someone else: not put back
    };
    qint64 id = 0;
    QString server; // host:port
    QByteArray address; // as banaddr was given it: "10.1.2.3"
    QByteArray name; // the player's name as the server gave it, when the ban came from a player
    QString reason;
    QString bannedBy; // the desktop user who banned from this program
    QDateTime bannedAt;
    QDateTime endsAt; // null: permanent
    State state = State::Active;
    QDateTime settledAt; // when it was lifted or found gone
    bool timed() const { return endsAt.isValid(); }
};

// Every player seen on every server, kept in an SQLite file (players.db in the program's folder) across runs.
//
// Each status answer is written in one transaction, so a program killed in the middle of a write leaves the
// file as it was before that answer or after it, never in between. The file carries its schema version; a
// file of a later version than this program knows is left untouched and not used. A file that cannot be
// opened (no right to it, a folder in its place, not a database) is not used either: open() says why, and the
// program works on without a history.
//
// Most answers bring no news: the same players, seen a little later. Writing each of them would rewrite the
// same pages every few seconds for every server, so only news is written at once: a player new on a server
// (a name from an address not yet seen there in this run), a server's new name, a sighting earlier than the
// first one known. A staying player's last-seen time is held in memory and written when an answer from that
// server no longer lists the player, with every other held time once writeSeconds() of answers have passed
// since the last such write, and at flush() and destruction. A killed program thus loses no player and no
// name, only the last few minutes of last-seen times. search() shows the held times.
class PlayerHistory : public QObject {
    Q_OBJECT
public:
    // 1: servers and sightings; 2: bans.
    static constexpr int kSchemaVersion = 2;
    static constexpr int kDefaultWriteSeconds = 5 * 60;

    explicit PlayerHistory(QObject* parent = nullptr);
    // Writes what is held.
    ~PlayerHistory() override;

    // Opens (and creates or upgrades) the file; false, with errorString(), when it cannot be used. A file open
    // before is written what is held for it and closed first.
    bool open(const QString& path);
    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    // The players of one answer from `server` (host:port), seen at `at`. A `whole` answer is the whole list the
    // server gave, so a player it does not list has left; one that is not whole (a table cut short by a lost
    // datagram) only tells who is there. Players without an address are kept by name alone. False
    // (errorString() says why) when the write failed; nothing of the answer is kept then.
    bool record(const QString& server, const QString& serverName, const QList<SeenPlayer>& players,
        const QDateTime& at = QDateTime::currentDateTimeUtc(), bool whole = true);

    // Every sighting whose name (colour codes left out, letter case ignored) or address holds `text`, on any
    // server, most recently seen first; at most `limit`. Empty text: the most recent ones.
    QList<PlayerSighting> search(const QString& text, int limit = 1000) const;

    // Writes every last-seen time held in memory; false (errorString() says why) when that failed.
    bool flush();
    // How long, in the answers' own time, a last-seen time may be held before it is written.
    int writeSeconds() const { return m_writeSeconds; }
    void setWriteSeconds(int seconds) { m_writeSeconds = qMax(0, seconds); }
    // Rows changed in the file since it was opened, as SQLite counts them: what writing costs.
    qint64 rowsWritten() const;

    // Keeps a ban; its id, or 0 (errorString() says why) when it could not be written.
    qint64 addBan(const BanRecord& ban);
    // A kept ban was lifted or found gone at `at`; false when that could not be written.
    bool settleBan(qint64 id, BanRecord::State state, const QDateTime& at = QDateTime::currentDateTimeUtc());
    // A ban that never reached the server (no link) is not kept.
    bool dropBan(qint64 id);
    // The kept bans of a server (empty: every server) and an address (empty: every address), latest first;
    // `activeOnly`: those still on the server as far as this program knows.
    QList<BanRecord> bans(const QString& server = {}, const QByteArray& address = {}, bool activeOnly = false) const;

signals:
    // An answer was recorded (what it brought that must not wait is written).
    void recorded();

private:
    // A sighting on a server whose answers still list the player, as this run knows it.
    struct Present {
        QString who; // the player as answers name it, to tell who has left
        QString searchName; // as the file's search_name holds it
        QString address; // as the file holds it
        qint64 firstSeen = 0;
        qint64 lastSeen = 0;
        qint64 written = 0; // the last-seen time the file holds
        bool due = false; // to be written with this answer
    };
    using SightingKey = std::pair<QByteArray, QByteArray>; // address, name
    struct PresentServer {
        bool named = false; // the name below is the file's
        QString name;
        QHash<SightingKey, Present> sightings;
    };
    using PresentMap = QHash<QString, PresentServer>;

    bool prepareSchema();
    bool fail(const QString& what, const QString& why);
    bool writeSightings(PresentMap& present, const QString* onlyServer, bool heldBack, QString* why);
    // Whether a player's last-seen time is newer than the file's.
    static bool heldBack(const PresentServer& server);
    void checkpoint();
    void closeFile();

    QString m_connection;
    QString m_path;
    QString m_error;
    bool m_open = false;
    int m_writeSeconds = kDefaultWriteSeconds;
    PresentMap m_present;
    // The servers of m_present with a time held back, so that no answer looks through every server's players.
    QSet<QString> m_serversHeldBack;
    // The last answer's time at which nothing was held back: writeSeconds() are counted from there.
    std::optional<qint64> m_allWrittenAt;
};

// How a name is searched: colour codes left out, lower case.
QString searchableName(const QByteArray& name);

} // namespace core
