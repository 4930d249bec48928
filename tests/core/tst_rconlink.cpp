// The UDP link against a fake server on 127.0.0.1: exact datagrams out, whole datagrams in, nothing from
// anybody else, and clear failures.
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include "core/RconLink.h"
#include "support/FakeServer.h"

namespace {

// Every datagram the link hands on, in order, however its reads batch them; kept as long as the link.
const QList<QByteArray>& collectDatagrams(core::RconLink& link)
{
    // The list lives on the heap so the returned reference outlives this call; it is freed when
    // the link is destroyed, so callers must not use the reference after the link goes away.
    auto* collected = new QList<QByteArray>;
    // Each signal may carry several datagrams, and appending the whole batch keeps them in arrival
    // order however the reads are grouped.
    QObject::connect(&link, &core::RconLink::datagramsReceived, &link,
        [collected](const QList<QByteArray>& datagrams) { *collected += datagrams; });
    // This connection has no context object, so it still runs while the link is being destroyed
    // and frees the list then.
    QObject::connect(&link, &QObject::destroyed, [collected] { delete collected; });
    return *collected;
}

} // namespace

class TestRconLink : public QObject {
    Q_OBJECT
private slots:
    void sendsOneExactDatagramPerRequest();
    void deliversWholeDatagramsOfEverySize();
    void dropsDatagramsFromAnyOtherSender();
    void hostNamePrefersIPv4();
    void openFailures_data();
    void openFailures();
    void refusedPortIsReportedAndLinkRecovers();

private:
    // Opens a link to `server` and waits until it is open.
    static void openTo(core::RconLink& link, const FakeServer& server);
};

// Opening may finish after open returns, so this polls isOpen for up to 2000 ms and then checks
// that the peer shows as the numeric address with the server's port.
void TestRconLink::openTo(core::RconLink& link, const FakeServer& server)
{
    QSignalSpy opened(&link, &core::RconLink::opened);
    link.open("127.0.0.1", server.port());
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 2000);
    QCOMPARE(link.peerText(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
}

void TestRconLink::sendsOneExactDatagramPerRequest()
{
    FakeServer server;
    core::RconLink link;
    openTo(link, server);

    // Bytes 0 through 255 once each, so any byte the link rewrote, escaped or dropped would show
    // up in the comparison.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // A header with text, trailing spaces, every byte value and 1400 NUL bytes; each request must
    // arrive as its own datagram, byte for byte.
    const QList<QByteArray> requests{QByteArray("\xFF\xFF\xFF\xFFrcon secret status"),
        QByteArray("\xFF\xFF\xFF\xFFrcon  "), everyByte, QByteArray(1400, '\0')};
    for (const QByteArray& r : requests)
        QVERIFY(link.send(r));
    QVERIFY(server.waitForDatagrams(requests.size()));
    QCOMPARE(server.received(), requests);
    // Once the expected count has arrived, 100 ms of silence shows that no extra datagram, such as
    // a split or duplicate, was sent.
    QVERIFY(server.staysQuiet(100));
}

void TestRconLink::deliversWholeDatagramsOfEverySize()
{
    FakeServer server;
    core::RconLink link;
    openTo(link, server);
    const QList<QByteArray>& arrived = collectDatagrams(link);
    link.send("hello");
    QVERIFY(server.waitForDatagrams(1));

    QList<QByteArray> sent;
    // Sizes run from 0, an empty datagram, up to 65507, the largest UDP payload over IPv4 (65535
    // minus 8 UDP and 20 IP header bytes).
    for (int size : {0, 1, 9, 10, 1400, 8192, 65507}) {
        QByteArray d(size, '\0');
        for (int i = 0; i < size; ++i)
            d[i] = char((i * 7 + size) & 0xFF);
        sent.append(d);
        server.reply(d);
    }
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), sent.size(), 3000);
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(arrived.at(i), sent.at(i));
}

void TestRconLink::dropsDatagramsFromAnyOtherSender()
{
    FakeServer server;
    core::RconLink link;
    openTo(link, server);
    const QList<QByteArray>& arrived = collectDatagrams(link);
    link.send("hello");
    QVERIFY(server.waitForDatagrams(1));

    // Another port on the same address, and another loopback address.
    QUdpSocket otherPort;
    // Port 0 lets the system pick a free port, so this sender differs from the server only in its
    // port.
    QVERIFY(otherPort.bind(QHostAddress::LocalHost, 0));
    otherPort.writeDatagram("\xFF\xFF\xFF\xFFprint\nspoofed port", QHostAddress::LocalHost, server.clientPort());
    QUdpSocket otherAddress;
    if (otherAddress.bind(QHostAddress("127.0.0.2"), 0))
        otherAddress.writeDatagram(
            "\xFF\xFF\xFF\xFFprint\nspoofed address", QHostAddress::LocalHost, server.clientPort());
    server.reply("\xFF\xFF\xFF\xFFprint\ngenuine");

    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 2000);
    // After the genuine reply arrives, this wait gives any late spoofed datagram time to show up
    // before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.at(0), QByteArray("\xFF\xFF\xFF\xFFprint\ngenuine"));
}

void TestRconLink::hostNamePrefersIPv4()
{
    FakeServer server;
    core::RconLink link;
    link.open("localhost", server.port());
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 5000);
    QCOMPARE(link.peerText(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    QVERIFY(link.send("x"));
    QVERIFY(server.waitForDatagrams(1));
}

void TestRconLink::openFailures_data()
{
    QTest::addColumn<QByteArray>("host");
    // A double column lets rows pass values such as 70000 and -5 that a 16-bit port could not
    // hold.
    QTest::addColumn<double>("port");
    QTest::newRow("missing host text") << QByteArray("bghl hgq") << 27960.0;
    QTest::newRow("empty host") << QByteArray("") << 27960.0;
    QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0.0;
    QTest::newRow("port beyond 65535") << QByteArray("127.0.0.1") << 70000.0;
    QTest::newRow("negative port") << QByteArray("127.0.0.1") << -5.0;
}

void TestRconLink::openFailures()
{
    QFETCH(QByteArray, host);
    QFETCH(double, port);
    core::RconLink link;
    QSignalSpy failed(&link, &core::RconLink::openFailed);
    link.open(host, port);
    // Exactly one openFailed is expected, with a non-empty message as its first argument; 5000 ms
    // leaves room for a failed lookup.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QVERIFY(!link.isOpen());
    QVERIFY(!link.send("anything"));
}

void TestRconLink::refusedPortIsReportedAndLinkRecovers()
{
    quint16 port = 0;
    {
        // The probe binds a free port and releases it at the end of this block, leaving a port
        // that most likely has no listener.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
    }
    core::RconLink link;
    QSignalSpy unreachable(&link, &core::RconLink::unreachable);
    const QList<QByteArray>& arrived = collectDatagrams(link);
    link.open("127.0.0.1", port);
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 2000);
    // On loopback a send to a port with no socket usually draws a port-unreachable error, which
    // must raise unreachable without closing the link.
    link.send("nobody home");
    QTRY_VERIFY_WITH_TIMEOUT(unreachable.size() >= 1, 2000);
    QVERIFY(link.isOpen());

    // The server comes up on that port: its replies reach the link again.
    QUdpSocket server;
    // The link keeps its peer after the error, so binding that same port now is enough for the
    // link to reach a server again without reopening.
    QVERIFY(server.bind(QHostAddress::LocalHost, port));
    link.send("ping");
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingDatagrams(), 2000);
    const QNetworkDatagram ping = server.receiveDatagram();
    QCOMPARE(ping.data(), QByteArray("ping"));
    // The reply goes to the address and port the ping came from, which is the link's own socket.
    server.writeDatagram("pong", ping.senderAddress(), quint16(ping.senderPort()));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 2000);
    QCOMPARE(arrived.at(0), QByteArray("pong"));
}

QTEST_GUILESS_MAIN(TestRconLink)
#include "tst_rconlink.moc"
