#include "core/RconLink.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QSocketNotifier>
#include <QUdpSocket>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#endif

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
struct RconLink::Batch {};
#endif

namespace {

bool isUnreachableError(int error)
{
#ifdef Q_OS_UNIX
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN
        || error == ENETDOWN;
#else
    Q_UNUSED(error);
    return false;
#endif
}

// An ICMP "unreachable" for a connected UDP socket is kept by the system as the socket's pending error; the
// socket becomes readable without a datagram. Reading the error clears it.
int takePendingError(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    int error = 0;
    socklen_t length = sizeof error;
    if (descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) == 0)
        return error;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

} // namespace

RconLink::RconLink(QObject* parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    // The server is spoken to directly, never through a proxy (asking the system for one costs a library and
    // a thread at every start).
    m_socket->setProxy(QNetworkProxy::NoProxy);
#ifndef Q_OS_LINUX
    connect(m_socket, &QUdpSocket::readyRead, this, &RconLink::readPending);
#endif
    connect(m_socket, &QUdpSocket::errorOccurred, this, &RconLink::onSocketError);
    connect(m_socket, &QUdpSocket::connected, this, [this] { emit opened(peerText()); });
}

RconLink::~RconLink()
{
    // The notifier goes before the socket whose descriptor it watches.
    delete m_readNotifier;
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

void RconLink::open(const QByteArray& host, double port)
{
    const double rounded = std::nearbyint(port);
    if (!(rounded >= 1 && rounded <= 65535)) {
        emit openFailed(tr("the port %1 is not a UDP port (1 to 65535)").arg(port));
        return;
    }
    m_port = quint16(rounded);
    const QString name = QString::fromLatin1(host).trimmed();
    QHostAddress literal;
    if (literal.setAddress(name)) {
        connectTo(literal);
        return;
    }
    if (name.isEmpty()) {
        emit openFailed(tr("no server address is set"));
        return;
    }
    m_lookupId = QHostInfo::lookupHost(name, this, [this, name](const QHostInfo& info) {
        m_lookupId = -1;
        const QList<QHostAddress> addresses = info.addresses();
        if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
            emit openFailed(tr("the host name \"%1\" could not be resolved (%2)").arg(name, info.errorString()));
            return;
        }
        QHostAddress chosen = addresses.first();
        for (const QHostAddress& a : addresses) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = a;
                break;
            }
        }
        connectTo(chosen);
    });
}

void RconLink::connectTo(const QHostAddress& address)
{
    m_socket->connectToHost(address, m_port);
    // A long answer or a burst of replies must not overflow the system's small default buffer while the
    // window is busy drawing: a dropped datagram is a reply lost for good. The system caps the size.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 << 20));
    // A UDP connect completes at once; a refusal shows as an error state.
    if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->state() != QAbstractSocket::ConnectingState) {
        emit openFailed(m_socket->errorString());
        return;
    }
    startBatchReading();
}

void RconLink::startBatchReading()
{
#ifdef Q_OS_LINUX
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor < 0)
        return;
    // Only this reader takes datagrams from the socket. Qt's own read notifier is switched off: left on, it
    // would wake the event loop for the same datagrams and peek at them each time.
    for (QSocketNotifier* notifier : m_socket->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == descriptor)
            notifier->setEnabled(false);
    }
    // Qt asks the system for each datagram's destination address and hop limit; this reader takes neither,
    // and the system would work them out for every datagram of a burst. (The options of the socket's other
    // family fail, harmlessly.)
    const int off = 0;
    ::setsockopt(int(descriptor), IPPROTO_IP, IP_PKTINFO, &off, sizeof off);
    ::setsockopt(int(descriptor), IPPROTO_IP, IP_RECVTTL, &off, sizeof off);
    ::setsockopt(int(descriptor), IPPROTO_IPV6, IPV6_RECVPKTINFO, &off, sizeof off);
    ::setsockopt(int(descriptor), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &off, sizeof off);
    if (!m_batch)
        m_batch = std::make_unique<Batch>();
    if (m_readNotifier) { // opened again: the old notifier may be the one whose signal is being handled
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
    }
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &RconLink::readBatches);
#endif
}

bool RconLink::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QString RconLink::peerText() const
{
    return m_socket->peerAddress().toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
}

QHostAddress RconLink::peerAddress() const
{
    return m_socket->peerAddress();
}

quint16 RconLink::peerPort() const
{
    return m_socket->peerPort();
}

QHostAddress RconLink::localAddress() const
{
    return m_socket->localAddress();
}

quint16 RconLink::localPort() const
{
    return m_socket->localPort();
}

bool RconLink::send(const QByteArray& request)
{
    if (!isOpen())
        return false;
    qint64 written = m_socket->write(request);
    const int error = errno;
    if (written < 0 && isUnreachableError(error)) {
        // The refusal is the system's answer to an earlier datagram, handed over on this send, which it
        // then dropped; reporting it cleared it. Sent once more, this request leaves like every other one,
        // so a server that is down loses no request to another one's refusal, nor one that is back.
        emit unreachable(QString::fromLocal8Bit(std::strerror(error)));
        written = m_socket->write(request);
    }
    const bool sent = written == request.size();
    if (sent)
        emit requestSent();
    return sent;
}

void RconLink::readPending()
{
    const int error = takePendingError(m_socket->socketDescriptor());
    if (isUnreachableError(error))
        emit unreachable(QString::fromLocal8Bit(std::strerror(error)));
    // Read straight into a buffer that holds the largest datagram: asking how big each one is first cost a
    // third system call a datagram.
    QList<QByteArray> datagrams;
    m_buffer.resize(kLargestDatagram);
    while (m_socket->hasPendingDatagrams()) {
        const qint64 read = m_socket->readDatagram(m_buffer.data(), m_buffer.size());
        if (read < 0)
            break;
        datagrams.append(QByteArray(m_buffer.constData(), read));
    }
    // Qt stops announcing arrivals after a notification in which nothing was read; a read re-arms it, so
    // replies that come once the server is back are not missed. A datagram that slipped in meanwhile is
    // read whole and delivered.
    if (datagrams.isEmpty()) {
        const QNetworkDatagram late = m_socket->receiveDatagram(65536);
        if (late.isValid())
            datagrams.append(late.data());
    }
    if (!datagrams.isEmpty())
        deliver(datagrams);
}

bool RconLink::deliver(const QList<QByteArray>& datagrams)
{
    const QPointer<RconLink> alive(this);
    emit datagramsReceived(datagrams);
    for (const QByteArray& datagram : datagrams) {
        if (!alive)
            return false;
        emit datagramReceived(datagram);
    }
    return alive;
}

void RconLink::readBatches()
{
#ifdef Q_OS_LINUX
    const int descriptor = int(m_socket->socketDescriptor());
    // A handler of a datagram may run an event loop of its own: the notifier stays quiet until this batch
    // has been handed on, so that no later datagram overtakes it and the batch's room is not reused under it.
    m_readNotifier->setEnabled(false);
    const QPointer<RconLink> alive(this);
    for (int call = 0; call < Batch::kCallsPerTurn; ++call) {
        const int count = ::recvmmsg(descriptor, m_batch->messages, Batch::kDatagrams, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            // An ICMP "unreachable" for a connected socket comes as the error of a read, once; the socket
            // stays usable, and datagrams behind it are read on.
            if (isUnreachableError(error)) {
                emit unreachable(QString::fromLocal8Bit(std::strerror(error)));
                if (!alive)
                    return;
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
        for (int i = 0; i < count; ++i)
            datagrams.append(QByteArray(static_cast<const char*>(m_batch->vectors[i].iov_base),
                qsizetype(m_batch->messages[i].msg_len)));
        if (!deliver(datagrams))
            return;
        if (count < Batch::kDatagrams)
            break;
    }
    // Level-triggered: what is still waiting wakes the next turn of the event loop.
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
#endif
}

void RconLink::onSocketError()
{
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
        if (isOpen())
            emit unreachable(m_socket->errorString());
        else
            emit openFailed(m_socket->errorString());
        break;
    default:
        if (!isOpen())
            emit openFailed(m_socket->errorString());
        break;
    }
}

} // namespace core
