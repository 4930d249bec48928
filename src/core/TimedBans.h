#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "core/Bans.h"
#include "core/PlayerHistory.h"

namespace core {

class ServerDirectory;
class ServerRuntime;

// How long a ban lasts and why, as the admin gave it when banning.
struct BanTerms {
    std::optional<qint64> seconds; // none: permanent
    QString reason;
    bool operator==(const BanTerms&) const = default;
};

// Whether a ban list entry ("10.1.2.3/32") is the ban banaddr put on `address` ("10.1.2.3").
bool banEntryIsFor(const BanEntry& entry, const QByteArray& address);

// Bans put on from this program, kept in the player history, and the lifting of those that end. When a timed
// ban is due, its server's list is read ("listbans") and the ban taken off by the number it has there now
// ("bandel <n>"), as the Bans window's Remove does, through the server's pacer; a ban due while the program
// was not running is lifted soon after the next start. Nothing goes out for a server without a password, or
// while it refuses the one given; the lift is tried again later. A ban that is no longer in the server's list
// (someone else took it off) is marked so and never put back.
class TimedBans : public QObject {
    Q_OBJECT
public:
    // How long a lift that could not be done now waits before it is tried again.
    static constexpr int kRetryMs = 20000;

    explicit TimedBans(ServerDirectory& directory, QObject* parent = nullptr);

    // Reads the kept bans that are still on (when players.db is there) and starts watching their ends.
    void start();
    bool started() const { return m_started; }

    // Bans `address` on the runtime's server (banaddr through its pacer) and keeps the ban with its terms;
    // `name` is the player's, when the ban came from one. A timed ban that cannot be kept (no usable history)
    // is not sent at all, since nothing would lift it: false, with `why`. False too when no link is open.
    bool ban(ServerRuntime& runtime, const QByteArray& address, const QByteArray& name, const BanTerms& terms,
        QString* why = nullptr);

    // The kept ban still on for `address` on `server`, if any.
    std::optional<BanRecord> activeBan(const QString& server, const QByteArray& address) const;
    // Every timed ban still to be lifted, soonest first.
    QList<BanRecord> pending() const;

    // A ban list the server gave for `server`, asked when `askedAfter` (from listAsked()) was current: a
    // kept ban sent before that ask and missing from it was taken off by someone else, and is marked so.
    void listSeen(const QString& server, const QList<BanEntry>& entries, quint64 askedAfter);
    // To be taken just before a ban list is asked for, and handed back to listSeen() with its answer.
    quint64 listAsked() const { return m_sendCount; }
    // The admin removed an entry with the Bans window: the kept ban it was is lifted.
    void removedByHand(const QString& server, const BanEntry& entry);
    // The kept bans of `server` still on, latest first.
    QList<BanRecord> activeBans(const QString& server) const;

    // Lifts whatever is due now (the timer does it every second); for tests, with their own time.
    void liftDue(const QDateTime& now = QDateTime::currentDateTimeUtc());

signals:
    // A kept ban of `server` was added, lifted or marked gone: the windows that show bans read them again.
    void bansChanged(const QString& server);
    // A lift that must wait (no password, no answer), told once per ban.
    void statusMessage(const QString& text, int timeoutMs);

private:
    struct Lift {
        bool busy = false;
        bool bandelSent = false; // a bandel went out whose answer did not come: gone now means lifted
        qint64 retryAfterMs = 0;
        bool waitTold = false;
    };
    void lift(const BanRecord& ban);
    void liftWithRuntime(const BanRecord& ban, ServerRuntime* runtime, const QByteArray& section);
    void listForLift(const BanRecord& ban, ServerRuntime* runtime, const QByteArray& section, bool answered,
        const QByteArray& text);
    void finishLift(qint64 id, const QByteArray& section, bool retry, const QString& waitReason = {});
    void settle(const BanRecord& ban, BanRecord::State state);
    QByteArray sectionOf(const QString& server) const;
    void scheduleNext();

    ServerDirectory& m_directory;
    QTimer m_tick;
    bool m_started = false;
    QList<BanRecord> m_pending; // timed bans still on, as the file holds them
    QHash<qint64, Lift> m_lifts;
    // Bans sent this run, with the count of bans sent once each had gone (to tell lists asked before it).
    QHash<qint64, quint64> m_sentAs;
    quint64 m_sendCount = 0;
};

} // namespace core
