/*
 * Runs the fake server's side of the socket. The constructor binds a loopback UDP socket and
 * connects readyRead to readPending. readPending drains every waiting datagram, files it either as
 * a status query or as a received request, remembers the sender of each request as the client, and
 * lets the responder answer. The waiting helpers spin the event loop with QTest::qWait, so
 * readPending gets to run while a test waits.
 */
#include "support/FakeServer.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>

FakeServer::FakeServer(quint16 port, QObject* parent) : QObject(parent)
{
    if (!m_socket.bind(QHostAddress::LocalHost, port))
        qFatal("FakeServer: cannot bind 127.0.0.1: %s", qPrintable(m_socket.errorString()));
    connect(&m_socket, &QUdpSocket::readyRead, this, &FakeServer::readPending);
}

void FakeServer::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        // An invalid datagram ends this drain; anything still queued waits for the next readyRead.
        if (!datagram.isValid())
            break;
        // A status query kept apart does not change the remembered client, so reply() still
        // reaches the rcon socket.
        if (m_statusQueriesApart && datagram.data().startsWith("\xFF\xFF\xFF\xFFgetstatus")) {
            m_statusQueries.append(datagram.data());
        } else {
            m_clientAddress = datagram.senderAddress();
            m_clientPort = quint16(datagram.senderPort());
            m_received.append(datagram.data());
        }
        // Answered where it came from (the server list polls from a socket of its own).
        if (m_respond)
            for (const QByteArray& answer : m_respond(datagram.data()))
                replyTo(datagram.senderAddress(), quint16(datagram.senderPort()), answer);
    }
}

bool FakeServer::waitForDatagrams(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms: with count 2 and the default 3000 ms, it returns as soon as the second
    // request lands.
    while (m_received.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    return m_received.size() >= count;
}

bool FakeServer::staysQuiet(int ms)
{
    // Counts only received(), so status queries kept apart never make the server look busy.
    const qsizetype before = m_received.size();
    QTest::qWait(ms);
    return m_received.size() == before;
}

void FakeServer::reply(const QByteArray& datagram)
{
    replyTo(m_clientAddress, m_clientPort, datagram);
}

void FakeServer::replyTo(const QHostAddress& address, quint16 port, const QByteArray& datagram)
{
    // A short write only warns, and the test goes on to fail on its own checks.
    if (m_socket.writeDatagram(datagram, address, port) != datagram.size())
        qWarning("FakeServer: could not send a datagram: %s", qPrintable(m_socket.errorString()));
}

QByteArray FakeServer::printDatagram(const QByteArray& text)
{
    return QByteArray("\xFF\xFF\xFF\xFFprint\n") + text;
}
