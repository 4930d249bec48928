#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/HostAddress.h"
#include "core/ServersFile.h"
#include "core/StatusQuery.h"

class QSocketNotifier;

namespace core {

// How every status query leaves: the gate is handed the server's address, an object whose end cancels the
// send, and the send itself, which it calls once it is this server's turn (at once, or later, or never).
using SendGate
    = std::function<void(const HostAddress& server, quint16 port, QObject* context, std::function<void()> sendNow)>;
// The gate of the program: the query waits its turn at the server address's pacer, behind what the admin and
// the schedule ask, since a status query counts against the same allowance as rcon.
SendGate pacedGate();

// A host name to addresses, without blocking: `done` is called later with the addresses, or none and the reason.
using HostLookup = std::function<void(
    const QString& name, QObject* context, std::function<void(const QList<HostAddress>&, const QString& error)> done)>;
// The system's resolver.
HostLookup systemHostLookup();

// Polls every server of a list with the status query, each once a period (10 s by default), the servers'
// first queries spread evenly over the first period so they do not all go at once, and keeps what each
// answered. A query is never sent directly: it goes through the gate, which will be the per-address pacer the
// server shares with rcon. At most one query per server is outstanding: while one waits at the gate or for its
// answer, the next period sends nothing; a query still unanswered at the next period counts as missed, and a
// new one is asked. A server asked less than half a period ago is not asked again when the list changes.
//
// One unconnected UDP socket serves all servers. An answer is taken only from the polled server's address and
// port, and only when it echoes the challenge of that server's outstanding query.
class ServerPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 10000;

    struct Server {
        QByteArray section; // names the server in signals and look-ups
        QByteArray host;
        double port = 0;
    };

    enum class State {
        Waiting, // not answered yet, and no query missed yet
        Up, // the last query was answered
        NoAnswer, // a query went unanswered (status and ping are the last answer's, if any)
        UnknownHost, // the address could not be resolved, or the port is no UDP port
    };

    struct ServerState {
        State state = State::Waiting;
        ServerStatus status; // the last answer's
        qint64 pingMs = -1; // the last answer's round trip, from the datagram leaving to the answer read
        QString problem; // why the host is unknown
    };

    explicit ServerPoller(SendGate gate, QObject* parent = nullptr);
    ~ServerPoller() override;

    void setIntervalMs(int ms) { m_intervalMs = ms; }
    int intervalMs() const { return m_intervalMs; }
    void setHostLookup(HostLookup lookup) { m_lookup = std::move(lookup); }

    // The servers to poll, in list order. A server whose section, host and port are unchanged keeps its state;
    // the schedule starts anew, spread over one period.
    void setServers(const QList<Server>& servers);
    // Starts polling (the first server at once), or stops it; a stopped poller sends nothing.
    void start();
    void stop();

    // The state of a server of the list (a default state for an unknown section).
    ServerState state(const QByteArray& section) const;
    // Milliseconds since the server last answered, or since its first query when it never has; -1 before that.
    qint64 msSinceAnswer(const QByteArray& section) const;

signals:
    void serverChanged(const QByteArray& section);

private:
    struct Polled;
    void schedule();
    void poll(Polled& server);
    void send(Polled& server);
    void readPending();
    void sendTo(const QByteArray& datagram, const HostAddress& address, quint16 port);
    void resolved(Polled& server, const QList<HostAddress>& addresses, const QString& error);
    Polled* find(const QByteArray& section) const;
    void setAddress(Polled& server, const HostAddress& address);

    SendGate m_gate;
    HostLookup m_lookup;
    int m_intervalMs = kDefaultIntervalMs;
    bool m_running = false;
    // The system's UDP socket, IPv6 with IPv4 mapped in where the system has IPv6, else IPv4; -1 if none.
    int m_descriptor = -1;
    bool m_dualStack = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<Polled>> m_servers;
    // Look-ups that an answer or a state query makes, so that neither costs per server of the list.
    QHash<QByteArray, Polled*> m_bySection;
    QMultiHash<std::pair<HostAddress, quint16>, Polled*> m_byEndpoint;
};

// The servers of the list as the poller asks them, in list order.
QList<ServerPoller::Server> pollerServers(const QList<ServerEntry>& entries);

} // namespace core
