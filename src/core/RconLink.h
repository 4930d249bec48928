#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "core/HostAddress.h"

class QSocketNotifier;

namespace core {

// The program's one UDP socket towards the game server. It is connected to the server's address and port,
// so the kernel hands it only datagrams from that very address and port. Each send is one datagram, with
// nothing added; each arriving datagram is delivered whole, in the order it arrived.
//
// It is the system's own UDP socket, read under a notifier: on Linux many datagrams a system call (recvmmsg),
// so that a burst of replies costs a few calls instead of one or two a datagram.
class RconLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen)
public:
    explicit RconLink(QObject* parent = nullptr);
    ~RconLink() override;

    // Opens towards host:port. A host name is looked up without blocking (IPv4 preferred, as game servers
    // listen there by default); opened() or openFailed() follows. A link that is open, or looking its host up,
    // stays with that server.
    void open(const QByteArray& host, double port);

    bool isOpen() const;
    // Closes the socket (and drops a look-up still running): the link may then be opened towards another server.
    void close();
    // "<address>:<port>" of the server once open.
    QString peerText() const;
    HostAddress peerAddress() const;
    quint16 peerPort() const;
    HostAddress localAddress() const;
    quint16 localPort() const;
    // The size of the socket's receive buffer as the system granted it (0 when not open).
    int receiveBufferSize() const;

    // One datagram. Returns false when the link is not open or the system refused the datagram.
    bool send(const QByteArray& request);

signals:
    void opened(const QString& peerText);
    void openFailed(const QString& reason);
    // The system reported the server (host, network or port) unreachable; the socket stays usable.
    void unreachable(const QString& reason);
    // The datagrams of one read from the system (on Linux up to 64), in the order they arrived: a burst of
    // replies is handed on in a few calls rather than one a datagram.
    void datagramsReceived(const QList<QByteArray>& datagrams);
    // A request was handed to the system whole (a UDP datagram on its way).
    void requestSent();

private:
    void connectTo(const HostAddress& address);
    void readBatches();
    // Hands a batch on; false when a receiver deleted the link meanwhile.
    bool deliver(const QList<QByteArray>& datagrams);

    // A UDP datagram carries at most 65,507 bytes over IPv4 (65,527 over IPv6).
    static constexpr qint64 kLargestDatagram = 65536;
    int m_descriptor = -1;
    HostAddress m_peer;
    // The reader: its notifier, and room for a batch of datagrams of the largest size each (address space;
    // only the pages datagrams are written to are ever backed by memory).
    QSocketNotifier* m_readNotifier = nullptr;
    struct Batch;
    std::unique_ptr<Batch> m_batch;
    quint16 m_port = 0;
    bool m_lookingUp = false;
    QObject* m_lookupContext = nullptr; // ends a running look-up's answer when the link is opened anew or ends
};

} // namespace core
