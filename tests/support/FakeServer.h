#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

#include <functional>

// A game server stand-in: a real UDP socket on 127.0.0.1 at a free port that records the exact bytes of
// every datagram it receives and answers with scripted datagrams.
class FakeServer : public QObject {
    Q_OBJECT
public:
    // Binds 127.0.0.1 at `port`, or at a free port when 0.
    explicit FakeServer(quint16 port = 0, QObject* parent = nullptr);

    quint16 port() const { return m_socket.localPort(); }
    const QList<QByteArray>& received() const { return m_received; }
    // From now on the program's status queries (getstatus, which the server list sends on its own schedule
    // through another socket) are kept apart in statusQueries(), not in received(): for tests of rcon traffic.
    void keepStatusQueriesApart() { m_statusQueriesApart = true; }
    const QList<QByteArray>& statusQueries() const { return m_statusQueries; }
    void clearReceived() { m_received.clear(); }

    // Waits (running the event loop) until at least `count` datagrams have arrived; false on time-out.
    bool waitForDatagrams(int count, int timeoutMs = 3000);
    // Runs the event loop for a while and returns whether nothing new arrived in that time.
    bool staysQuiet(int ms = 200);

    // Sends one datagram to the client that sent the last request (or to `client` once known).
    void reply(const QByteArray& datagram);
    void replyTo(const QHostAddress& address, quint16 port, const QByteArray& datagram);
    QHostAddress clientAddress() const { return m_clientAddress; }
    quint16 clientPort() const { return m_clientPort; }

    // Answers every request from now on with what `respond` returns for it (in order; none: no answer).
    using Responder = std::function<QList<QByteArray>(const QByteArray& request)>;
    void setResponder(Responder respond) { m_respond = std::move(respond); }

    // A reply datagram as a Quake III engine server sends it: 0xFF x4, "print", LF, then the text.
    static QByteArray printDatagram(const QByteArray& text);

private:
    void readPending();

    QUdpSocket m_socket;
    QList<QByteArray> m_received;
    QList<QByteArray> m_statusQueries;
    bool m_statusQueriesApart = false;
    QHostAddress m_clientAddress;
    quint16 m_clientPort = 0;
    Responder m_respond;
};
