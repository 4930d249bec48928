#include "core/ServerPoller.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>

#include <cmath>

#include "core/RequestPacer.h"

namespace core {

// One server of the list: what is known of it, and its own schedule. An object of its own, so that a server
// taken off the list takes its waiting send (at the gate) and its running look-up with it.
struct ServerPoller::Polled : public QObject {
    Server server;
    ServerState state;
    quint16 port = 0;
    QHostAddress address;
    bool resolving = false;
    bool atGate = false; // handed to the gate, not sent yet
    bool pending = false; // sent, not answered yet
    QByteArray challenge;
    qint64 sentAtMs = -1;
    qint64 firstAskedAtMs = -1;
    qint64 lastAnswerAtMs = -1;
    QTimer timer;
};

SendGate pacedGate()
{
    return [](const QHostAddress& server, quint16 port, QObject* context, std::function<void()> sendNow) {
        RequestPacers::instance().forServer(server, port)->enqueue(
            RequestPriority::Background, std::move(sendNow), context);
    };
}

QList<ServerPoller::Server> pollerServers(const QList<ServerEntry>& entries)
{
    QList<ServerPoller::Server> servers;
    for (const ServerEntry& entry : entries)
        servers.append({entry.section, entry.host, entry.port});
    return servers;
}

HostLookup systemHostLookup()
{
    return [](const QString& name, QObject* context,
               std::function<void(const QList<QHostAddress>&, const QString&)> done) {
        QHostInfo::lookupHost(name, context, [done](const QHostInfo& info) {
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>(), info.errorString());
        });
    };
}

ServerPoller::ServerPoller(SendGate gate, QObject* parent)
    : QObject(parent), m_gate(std::move(gate)), m_lookup(systemHostLookup())
{
    m_clock.start();
    // Game servers are asked directly: a proxy has no part in it, and asking the system for one would load the
    // proxy library and wait on its thread at every start.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Any address, IPv4 and IPv6 alike, at a port of the system's choosing: replies come back to it.
    m_socket.bind(QHostAddress::Any, 0);
    connect(&m_socket, &QUdpSocket::readyRead, this, &ServerPoller::readPending);
}

ServerPoller::~ServerPoller() = default;

void ServerPoller::setServers(const QList<Server>& servers)
{
    std::vector<std::unique_ptr<Polled>> next;
    for (const Server& server : servers) {
        auto same = std::find_if(m_servers.begin(), m_servers.end(), [&server](const std::unique_ptr<Polled>& p) {
            return p && p->server.section == server.section && p->server.host == server.host
                && p->server.port == server.port;
        });
        if (same != m_servers.end()) {
            next.push_back(std::move(*same));
            continue;
        }
        auto polled = std::make_unique<Polled>();
        polled->server = server;
        const double rounded = std::nearbyint(server.port);
        if (rounded >= 1 && rounded <= 65535)
            polled->port = quint16(rounded);
        Polled* raw = polled.get();
        polled->timer.setTimerType(Qt::PreciseTimer);
        connect(&polled->timer, &QTimer::timeout, this, [this, raw] {
            if (raw->timer.isSingleShot()) {
                raw->timer.setSingleShot(false);
                raw->timer.start(m_intervalMs);
            }
            poll(*raw);
        });
        next.push_back(std::move(polled));
    }
    m_servers = std::move(next);
    if (m_running)
        schedule();
}

void ServerPoller::start()
{
    m_running = true;
    schedule();
}

void ServerPoller::stop()
{
    m_running = false;
    for (const auto& polled : m_servers)
        polled->timer.stop();
}

void ServerPoller::schedule()
{
    const qsizetype count = qsizetype(m_servers.size());
    for (qsizetype i = 0; i < count; ++i) {
        QTimer& timer = m_servers[size_t(i)]->timer;
        timer.setSingleShot(true);
        timer.start(int(qint64(m_intervalMs) * i / count));
    }
}

ServerPoller::Polled* ServerPoller::find(const QByteArray& section) const
{
    for (const auto& polled : m_servers)
        if (polled->server.section == section)
            return polled.get();
    return nullptr;
}

ServerPoller::ServerState ServerPoller::state(const QByteArray& section) const
{
    const Polled* polled = find(section);
    return polled ? polled->state : ServerState();
}

qint64 ServerPoller::msSinceAnswer(const QByteArray& section) const
{
    const Polled* polled = find(section);
    if (!polled)
        return -1;
    const qint64 since = polled->lastAnswerAtMs >= 0 ? polled->lastAnswerAtMs : polled->firstAskedAtMs;
    return since < 0 ? -1 : m_clock.elapsed() - since;
}

void ServerPoller::poll(Polled& server)
{
    if (!m_running)
        return;
    if (server.port == 0) {
        if (server.state.state != State::UnknownHost) {
            server.state.state = State::UnknownHost;
            server.state.problem = tr("the port %1 is not a UDP port (1 to 65535)").arg(server.server.port);
            emit serverChanged(server.server.section);
        }
        return;
    }
    if (server.address.isNull()) {
        const QString name = QString::fromLatin1(server.server.host).trimmed();
        QHostAddress literal;
        if (literal.setAddress(name)) {
            server.address = literal;
        } else {
            // Looked up again at every period until it resolves; the query goes as soon as it has.
            if (!server.resolving) {
                server.resolving = true;
                Polled* raw = &server;
                m_lookup(name, &server, [this, raw](const QList<QHostAddress>& addresses, const QString& error) {
                    resolved(*raw, addresses, error);
                });
            }
            return;
        }
    }
    // Asked within the last half period (the schedule started anew by a change of the list): not again yet.
    if (server.atGate || (server.sentAtMs >= 0 && m_clock.elapsed() - server.sentAtMs < m_intervalMs / 2))
        return;
    if (server.pending) {
        // Missed: its answer, should it still come, is no longer taken.
        server.pending = false;
        server.challenge.clear();
        if (server.state.state != State::NoAnswer) {
            server.state.state = State::NoAnswer;
            emit serverChanged(server.server.section);
        }
    }
    send(server);
}

void ServerPoller::resolved(Polled& server, const QList<QHostAddress>& addresses, const QString& error)
{
    server.resolving = false;
    if (addresses.isEmpty()) {
        server.state.state = State::UnknownHost;
        server.state.problem = tr("the host name \"%1\" could not be resolved (%2)")
                                   .arg(QString::fromLatin1(server.server.host).trimmed(), error);
        emit serverChanged(server.server.section);
        return;
    }
    // IPv4 first, as game servers listen there by default.
    server.address = addresses.first();
    for (const QHostAddress& address : addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            server.address = address;
            break;
        }
    if (server.state.state == State::UnknownHost) {
        server.state.state = State::Waiting;
        server.state.problem.clear();
        emit serverChanged(server.server.section);
    }
    poll(server);
}

void ServerPoller::send(Polled& server)
{
    server.atGate = true;
    const QPointer<Polled> guard(&server);
    m_gate(server.address, server.port, &server, [this, guard] {
        if (!guard || !guard->atGate)
            return;
        Polled& polled = *guard;
        polled.atGate = false;
        if (!m_running)
            return;
        // The challenge is made when the query leaves: an answer to any earlier one no longer matches.
        polled.challenge = newChallenge();
        polled.pending = true;
        polled.sentAtMs = m_clock.elapsed();
        if (polled.firstAskedAtMs < 0)
            polled.firstAskedAtMs = polled.sentAtMs;
        m_socket.writeDatagram(statusRequest(polled.challenge), polled.address, polled.port);
    });
}

void ServerPoller::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!datagram.isValid())
            continue;
        for (const auto& polled : m_servers) {
            Polled& server = *polled;
            if (!server.pending || datagram.senderPort() != server.port
                || !datagram.senderAddress().isEqual(server.address, QHostAddress::ConvertV4MappedToIPv4))
                continue;
            ServerStatus status;
            if (readStatusAnswer(datagram.data(), server.challenge, &status) != StatusAnswer::Taken)
                continue;
            const qint64 now = m_clock.elapsed();
            server.pending = false;
            server.challenge.clear();
            server.lastAnswerAtMs = now;
            server.state.state = State::Up;
            server.state.status = std::move(status);
            server.state.pingMs = now - server.sentAtMs;
            server.state.problem.clear();
            emit serverChanged(server.server.section);
            break;
        }
    }
}

} // namespace core
