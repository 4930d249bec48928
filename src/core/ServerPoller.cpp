#include "core/ServerPoller.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/RequestPacer.h"

namespace core {

// One server of the list: what is known of it, and its own schedule. An object of its own, so that a server
// taken off the list takes its waiting send (at the gate) and its running look-up with it.
struct ServerPoller::Polled : public QObject {
    Server server;
    ServerState state;
    quint16 port = 0;
    HostAddress address;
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
    return [](const HostAddress& server, quint16 port, QObject* context, std::function<void()> sendNow) {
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
               std::function<void(const QList<HostAddress>&, const QString&)> done) {
        lookUpHost(name, context, std::move(done));
    };
}

ServerPoller::ServerPoller(SendGate gate, QObject* parent)
    : QObject(parent), m_gate(std::move(gate)), m_lookup(systemHostLookup())
{
    m_clock.start();
    // Any address, IPv4 and IPv6 alike, at a port of the system's choosing: replies come back to it. IPv4
    // servers are spoken to as IPv6 addresses that carry them (::ffff:a.b.c.d), unless the system has no IPv6.
    const auto openSocket = [](int family) {
        const int descriptor = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
        if (descriptor < 0)
            return -1;
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        sockaddr_storage any{};
        socklen_t length = sizeof(sockaddr_in);
        any.ss_family = sa_family_t(family);
        if (family == AF_INET6) {
            const int no = 0;
            ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            length = sizeof(sockaddr_in6);
        }
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    };
    m_descriptor = openSocket(AF_INET6);
    m_dualStack = m_descriptor >= 0;
    if (!m_dualStack)
        m_descriptor = openSocket(AF_INET);
    if (m_descriptor >= 0) {
        m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &ServerPoller::readPending);
    }
}

ServerPoller::~ServerPoller()
{
    // The notifier goes before the descriptor it watches.
    delete m_readNotifier;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void ServerPoller::setServers(const QList<Server>& servers)
{
    // The servers kept from the list before, found by what makes them the same server: a list of thousands is
    // set again on every edit, and a search per server would cost the square of its size.
    QHash<std::pair<QByteArray, QByteArray>, qsizetype> before;
    before.reserve(qsizetype(m_servers.size()));
    for (size_t i = 0; i < m_servers.size(); ++i)
        before.insert({m_servers[i]->server.section, m_servers[i]->server.host}, qsizetype(i));
    std::vector<std::unique_ptr<Polled>> next;
    next.reserve(size_t(servers.size()));
    for (const Server& server : servers) {
        const auto same = before.constFind({server.section, server.host});
        if (same != before.cend()) {
            std::unique_ptr<Polled>& kept = m_servers[size_t(*same)];
            if (kept && kept->server.port == server.port) {
                next.push_back(std::move(kept));
                continue;
            }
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
    m_bySection.clear();
    m_byEndpoint.clear();
    m_bySection.reserve(qsizetype(m_servers.size()));
    for (const auto& polled : m_servers) {
        m_bySection.insert(polled->server.section, polled.get());
        if (!polled->address.isNull())
            m_byEndpoint.insert({polled->address.withoutV4Mapping(), polled->port}, polled.get());
    }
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
    return m_bySection.value(section, nullptr);
}

void ServerPoller::setAddress(Polled& server, const HostAddress& address)
{
    if (!server.address.isNull())
        m_byEndpoint.remove({server.address.withoutV4Mapping(), server.port}, &server);
    server.address = address;
    m_byEndpoint.insert({address.withoutV4Mapping(), server.port}, &server);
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
        if (const std::optional<HostAddress> literal = HostAddress::fromText(name)) {
            setAddress(server, *literal);
        } else {
            // Looked up again at every period until it resolves; the query goes as soon as it has.
            if (!server.resolving) {
                server.resolving = true;
                Polled* raw = &server;
                m_lookup(name, &server, [this, raw](const QList<HostAddress>& addresses, const QString& error) {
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

void ServerPoller::resolved(Polled& server, const QList<HostAddress>& addresses, const QString& error)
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
    HostAddress chosen = addresses.first();
    for (const HostAddress& address : addresses)
        if (address.family() == HostAddress::Family::IPv4) {
            chosen = address;
            break;
        }
    setAddress(server, chosen);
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
        sendTo(statusRequest(polled.challenge), polled.address, polled.port);
    });
}

void ServerPoller::sendTo(const QByteArray& datagram, const HostAddress& address, quint16 port)
{
    if (m_descriptor < 0)
        return;
    HostAddress to = address.withoutV4Mapping();
    if (m_dualStack && to.family() == HostAddress::Family::IPv4)
        to = to.asV4Mapped();
    else if (!m_dualStack && to.family() != HostAddress::Family::IPv4)
        return; // an IPv6 server, and no IPv6 here: it stays unanswered
    sockaddr_storage peer;
    const socklen_t length = to.fillSockaddr(port, &peer);
    ssize_t sent;
    do
        sent = ::sendto(m_descriptor, datagram.constData(), size_t(datagram.size()), 0,
            reinterpret_cast<const sockaddr*>(&peer), length);
    while (sent < 0 && errno == EINTR);
    // A query that could not leave goes unanswered, and counts as missed at the next period.
}

void ServerPoller::readPending()
{
    // A turn reads what a few answers of many servers bring; what is left wakes the next turn.
    constexpr int kDatagramsPerTurn = 256;
    QByteArray buffer(65536, Qt::Uninitialized);
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_storage from;
        socklen_t fromLength = sizeof from;
        const ssize_t read = ::recvfrom(m_descriptor, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            continue; // an ICMP report for one of the servers, taken off the socket: the query counts as missed
        }
        quint16 senderPort = 0;
        const HostAddress sender
            = HostAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&from), &senderPort).withoutV4Mapping();
        const QByteArray datagram(buffer.constData(), qsizetype(read));
        // Only the servers at the sender's address and port: several sections may name one server.
        const auto [first, last] = m_byEndpoint.equal_range({sender, senderPort});
        for (auto it = first; it != last; ++it) {
            Polled& server = **it;
            if (!server.pending)
                continue;
            ServerStatus status;
            if (readStatusAnswer(datagram, server.challenge, &status) != StatusAnswer::Taken)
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
