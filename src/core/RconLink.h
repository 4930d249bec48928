#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QUdpSocket;

namespace core {

// The program's one UDP socket towards the game server. It is connected to the server's address and port,
// so the kernel hands it only datagrams from that very address and port. Each send is one datagram, with
// nothing added; each arriving datagram is delivered whole, in the order it arrived.
//
// On Linux the link reads the socket itself, many datagrams a system call (recvmmsg) under a notifier of its
// own: a burst of replies costs a few calls instead of two a datagram. Elsewhere Qt reads it.
class RconLink : public QObject {
    Q_OBJECT
public:
    explicit RconLink(QObject* parent = nullptr);
    ~RconLink() override;

    // Opens towards host:port. A host name is looked up without blocking (IPv4 preferred, as game servers
    // listen there by default); opened() or openFailed() follows.
    void open(const QByteArray& host, double port);

    bool isOpen() const;
    // "<address>:<port>" of the server once open.
    QString peerText() const;
    QHostAddress peerAddress() const;
    quint16 peerPort() const;
    QHostAddress localAddress() const;
    quint16 localPort() const;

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
    // Each datagram of that batch once more, one at a time, right after the batch.
    void datagramReceived(const QByteArray& datagram);
    // A request was handed to the system whole (a UDP datagram on its way).
    void requestSent();

private:
    void connectTo(const QHostAddress& address);
    void readPending();
    void startBatchReading();
    void readBatches();
    void onSocketError();
    // Hands a batch on; false when a receiver deleted the link meanwhile.
    bool deliver(const QList<QByteArray>& datagrams);

    // A UDP datagram carries at most 65,507 bytes over IPv4 (65,527 over IPv6).
    static constexpr qint64 kLargestDatagram = 65536;
    QByteArray m_buffer;
    QUdpSocket* m_socket = nullptr;
    // The batch reader (Linux): its notifier, and room for a batch of datagrams of the largest size each
    // (address space; only the pages datagrams are written to are ever backed by memory).
    QSocketNotifier* m_readNotifier = nullptr;
    struct Batch;
    std::unique_ptr<Batch> m_batch;
    quint16 m_port = 0;
    int m_lookupId = -1;
};

} // namespace core
