#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <utility>

#include "core/HostAddress.h"

namespace core {

// What a Quake III engine server lets one source address send, measured against OpenArena's dedicated server
// (tests/realserver/SERVER_NOTES.md, "Rate limits"): ten requests at once, then about one a second; what
// goes beyond is dropped without an answer. Each server process keeps this allowance for each source address
// (whatever the source port); two servers on one host keep one each. A status query counts against the same
// allowance as rcon.
struct ServerRateLimit {
    static constexpr int kBurst = 10;
    static constexpr qint64 kIntervalMs = 1000;
    // The server counts whole intervals since the last request it took: a request that arrives a few
    // milliseconds early (a timer that fires early, a packet that overtakes) is dropped. So the program
    // keeps a little under the limit.
    static constexpr qint64 kMarginMs = 50;
};

// Who a request is for, in the order they go when several wait: what the admin asked for at once, the
// scheduled broadcasts, then background work (whole-group reads, completion lists, polls).
enum class RequestPriority { Admin = 0, Scheduled = 1, Background = 2 };

// The one way out towards one server address. Requests wait here in order (by priority, then as they came)
// until the server's allowance has room; none is dropped by the pacer itself. A request whose `context` is
// gone by its turn is not sent. Time comes from `clock` (milliseconds of a steady clock), so tests can drive
// it; a timer releases what waits.
class RequestPacer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    explicit RequestPacer(Clock clock = {}, QObject* parent = nullptr);

    // `send` runs once the request may go (at once when the allowance has room).
    void enqueue(RequestPriority priority, std::function<void()> send, QObject* context = nullptr);

    int waiting() const;
    // Forgets what was sent: a full allowance (for a test that starts over against a server of its own).
    void forgetAllowance();
    // How long the last request waiting now will have waited when it goes, in milliseconds (0: none waits).
    qint64 waitOfLastMs() const;
    // Sends whatever the allowance permits now; the timer calls it, tests on a fake clock call it too.
    void releaseDue();
    // Shares the allowance with other programs that pace the same server through `path` (SharedAllowance),
    // `server` naming it there. Only for a pacer on the steady clock, which is every process's.
    void shareAllowance(const QString& path, const QByteArray& server);

signals:
    // The number of waiting requests changed.
    void waitingChanged(int waiting);

private:
    struct Request {
        std::function<void()> send;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    bool allowanceHasRoom(qint64 now) const;
    void takeAllowance(qint64 now);
    void armTimer(qint64 now);

    Clock m_clock;
    QString m_sharedPath;
    QByteArray m_sharedServer;
    // The allowance as the server keeps it, as one theoretical time: a request may go when the clock is at
    // least (burst - 1) intervals before it; each one sent moves it one interval on.
    qint64 m_nextFree = 0;
    bool m_started = false;
    std::array<QList<Request>, 3> m_queues;
    QTimer m_timer;
    bool m_releasing = false;
};

// One pacer per server (address and port) for the whole program: every request to that server, whichever
// socket or window it comes from, shares its allowance, as the server keeps one for this machine's address.
class RequestPacers {
public:
    static RequestPacers& instance();
    RequestPacer* forServer(const HostAddress& address, quint16 port);
    // The pacers' clock from now on (tests); existing pacers are kept.
    void setClock(RequestPacer::Clock clock) { m_clock = std::move(clock); }
    // Every pacer's allowance full again (tests that each start a program against a fake server of their own).
    void forgetAllowances();
    // Every pacer, now and later, shares its server's allowance with the other programs on `folder` (the
    // window program and quillmark-cli side by side): together they keep within it.
    void shareWithFolder(const QString& folder);

private:
    QHash<std::pair<HostAddress, quint16>, RequestPacer*> m_pacers;
    RequestPacer::Clock m_clock;
    QString m_sharedPath;
};

} // namespace core
