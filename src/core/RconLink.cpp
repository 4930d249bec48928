#include "core/RconLink.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace core {

#ifdef Q_OS_LINUX
struct RconLink::Batch {
    // 64 datagrams a call, as the kernel's own batch receivers take them; up to 4,096 a turn of the event
    // loop: a burst of a few thousand replies is taken in one turn and drawn once (drawing costs as much as
    // the reading), and an endless flood still lets the windows draw every few thousand.
    static constexpr int kDatagrams = 64;
    static constexpr int kCallsPerTurn = 64;
    // Each slot one cache line further along than a multiple of 64 KiB: at the same offset, the start of
    // every datagram would fall into the same few sets of the processor's cache, and a batch would evict itself.
    static constexpr qsizetype kSlot = kLargestDatagram + 64;
    std::unique_ptr<char[]> room{new char[kDatagrams * kSlot]};
    iovec vectors[kDatagrams];
    mmsghdr messages[kDatagrams];

    Batch()
    {
        for (int i = 0; i < kDatagrams; ++i) {
            vectors[i] = {room.get() + i * kSlot, size_t(kLargestDatagram)};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }
};
#else
// Elsewhere a datagram a call (recv), up to 64 a turn, into room for the largest.
struct RconLink::Batch {
    static constexpr int kDatagrams = 1;
    static constexpr int kCallsPerTurn = 64;
    std::unique_ptr<char[]> room{new char[kLargestDatagram]};
};
#endif

namespace {

bool isUnreachableError(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN
        || error == ENETDOWN;
}

} // namespace

RconLink::RconLink(QObject* parent) : QObject(parent) {}

RconLink::~RconLink()
{
    close();
}

void RconLink::close()
{
    // A look-up still running is for the server this link no longer stands for: its answer is dropped.
    if (m_lookupContext) {
        delete m_lookupContext;
        m_lookupContext = nullptr;
    }
    m_lookingUp = false;
    // The notifier goes before the descriptor it watches.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater(); // it may be the one whose signal is being handled
        m_readNotifier = nullptr;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_peer = {};
}

void RconLink::open(const QByteArray& host, double port)
{
    if (isOpen() || m_lookingUp)
        return;
    const double rounded = std::nearbyint(port);
    if (!(rounded >= 1 && rounded <= 65535)) {
        emit openFailed(tr("the port %1 is not a UDP port (1 to 65535)").arg(port));
        return;
    }
    m_port = quint16(rounded);
    const QString name = QString::fromLatin1(host).trimmed();
    if (const std::optional<HostAddress> literal = HostAddress::fromText(name)) {
        connectTo(*literal);
        return;
    }
    if (name.isEmpty()) {
        emit openFailed(tr("no server address is set"));
        return;
    }
    m_lookingUp = true;
    m_lookupContext = new QObject(this);
    lookUpHost(name, m_lookupContext, [this, name](const QList<HostAddress>& addresses, const QString& error) {
        m_lookingUp = false;
        m_lookupContext->deleteLater();
        m_lookupContext = nullptr;
        if (addresses.isEmpty()) {
            emit openFailed(tr("the host name \"%1\" could not be resolved (%2)").arg(name, error));
            return;
        }
        HostAddress chosen = addresses.first();
        for (const HostAddress& a : addresses) {
            if (a.family() == HostAddress::Family::IPv4) {
                chosen = a;
                break;
            }
        }
        connectTo(chosen);
    });
}

void RconLink::connectTo(const HostAddress& address)
{
    sockaddr_storage peer;
    const socklen_t length = address.fillSockaddr(m_port, &peer);
    const int descriptor = ::socket(peer.ss_family, SOCK_DGRAM, IPPROTO_UDP);
    if (descriptor < 0) {
        emit openFailed(systemErrorText(errno));
        return;
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // A long answer or a burst of replies must not overflow the system's small default buffer while the
    // window is busy drawing: a dropped datagram is a reply lost for good. The system caps the size.
    const int buffer = 4 << 20;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Connected: the system hands the socket only datagrams from this address and port, and reports the
    // server's refusals (ICMP) on it. A UDP connect completes at once.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
        const int error = errno;
        ::close(descriptor);
        emit openFailed(systemErrorText(error));
        return;
    }
    m_descriptor = descriptor;
    m_peer = address;
    if (!m_batch)
        m_batch = std::make_unique<Batch>();
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &RconLink::readBatches);
    emit opened(peerText());
}

bool RconLink::isOpen() const
{
    return m_descriptor >= 0;
}

QString RconLink::peerText() const
{
    return m_peer.toString() + QLatin1Char(':') + QString::number(isOpen() ? m_port : 0);
}

HostAddress RconLink::peerAddress() const
{
    return m_peer;
}

quint16 RconLink::peerPort() const
{
    return isOpen() ? m_port : 0;
}

HostAddress RconLink::localAddress() const
{
    if (!isOpen())
        return {};
    sockaddr_storage local;
    socklen_t length = sizeof local;
    if (::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    return HostAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&local), nullptr);
}

quint16 RconLink::localPort() const
{
    if (!isOpen())
        return 0;
    sockaddr_storage local;
    socklen_t length = sizeof local;
    quint16 port = 0;
    if (::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        HostAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&local), &port);
    return port;
}

int RconLink::receiveBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof size;
    if (!isOpen() || ::getsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

bool RconLink::send(const QByteArray& request)
{
    if (!isOpen())
        return false;
    const auto sendOnce = [this, &request]() -> qint64 {
        qint64 sent;
        do
            sent = ::send(m_descriptor, request.constData(), size_t(request.size()), 0);
        while (sent < 0 && errno == EINTR);
        return sent;
    };
    qint64 written = sendOnce();
    const int error = errno;
    if (written < 0 && isUnreachableError(error)) {
        // The refusal is the system's answer to an earlier datagram, handed over on this send, which it
        // then dropped; reporting it cleared it. Sent once more, this request leaves like every other one,
        // so a server that is down loses no request to another one's refusal, nor one that is back.
        const QPointer<RconLink> alive(this);
        emit unreachable(systemErrorText(error));
        if (!alive || !isOpen())
            return false;
        written = sendOnce();
    }
    const bool sent = written == request.size();
    if (sent)
        emit requestSent();
    return sent;
}

bool RconLink::deliver(const QList<QByteArray>& datagrams)
{
    const QPointer<RconLink> alive(this);
    emit datagramsReceived(datagrams);
    return alive;
}

void RconLink::readBatches()
{
    const int descriptor = m_descriptor;
    QSocketNotifier* notifier = m_readNotifier;
    if (descriptor < 0 || !notifier)
        return;
    // A handler of a datagram may run an event loop of its own: the notifier stays quiet until this batch
    // has been handed on, so that no later datagram overtakes it and the batch's room is not reused under it.
    notifier->setEnabled(false);
    const QPointer<RconLink> alive(this);
    for (int call = 0; call < Batch::kCallsPerTurn; ++call) {
#ifdef Q_OS_LINUX
        const int count = ::recvmmsg(descriptor, m_batch->messages, Batch::kDatagrams, MSG_DONTWAIT, nullptr);
#else
        const ssize_t one = ::recv(descriptor, m_batch->room.get(), size_t(kLargestDatagram), MSG_DONTWAIT);
        const int count = one < 0 ? -1 : 1;
#endif
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            // An ICMP "unreachable" for a connected socket comes as the error of a read, once; the socket
            // stays usable, and datagrams behind it are read on.
            if (isUnreachableError(error)) {
                emit unreachable(systemErrorText(error));
                if (!alive)
                    return;
                if (m_readNotifier != notifier)
                    return; // closed or opened anew by a receiver
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK)
                break; // all read
            // Any other error stays: read again, it would wake the event loop for ever. Nothing more can
            // come in on this socket.
            return;
        }
        QList<QByteArray> datagrams;
        datagrams.reserve(count);
#ifdef Q_OS_LINUX
        for (int i = 0; i < count; ++i)
            datagrams.append(QByteArray(static_cast<const char*>(m_batch->vectors[i].iov_base),
                qsizetype(m_batch->messages[i].msg_len)));
#else
        datagrams.append(QByteArray(m_batch->room.get(), qsizetype(one)));
#endif
        if (!deliver(datagrams))
            return;
        if (m_readNotifier != notifier)
            return; // closed or opened anew by a receiver
#ifdef Q_OS_LINUX
        if (count < Batch::kDatagrams)
            break;
#endif
    }
    // Level-triggered: what is still waiting wakes the next turn of the event loop.
    notifier->setEnabled(true);
}

} // namespace core
