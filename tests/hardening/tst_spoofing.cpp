// Datagrams aimed at the program's port by any other sender on this machine (another port of the server's
// address, other loopback addresses, the IPv6 loopback) never reach the console, the property browser or
// users.txt. Driven through the whole program while a status cycle is pending and a property group waits for
// a value; the genuine server's replies all arrive in between.
#include <QAction>
#include <QFile>
#include <QNetworkDatagram>
#include <QTreeWidget>
#include <QUdpSocket>

#include <memory>
#include <vector>

#include "core/AnswerShape.h"
#include "core/Reply.h"
#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "support/Harness.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

const QByteArray kGroups = "[Game]\r\ng_gametype=\r\nfraglimit=\r\n";

// What a forger would send: text for the console, a value for the waiting browser, a player list for the
// pending cycle, and the empty replies that would end that cycle at once.
const QList<QByteArray> kForged = {
    print("forged console text\n"),
    print("\"g_gametype\" is:\"666^7\", the default\n"),
    print("map: forged\ncl score ping name\n-- ----- ---- ----\n 0     0    0 Mallory            ^7bot   16384\n\n"),
    print(""),
    QByteArrayLiteral("\xFF\xFF\xFF\xFFprint"),
};

// "status" answered by a real server with three bots, one datagram.
QByteArray threeBotsAnswer()
{
    QFile file(QStringLiteral(STATUS_CAPTURES "/status3.dat"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing capture status3.dat");
    return file.readAll();
}

// A sender on its own address and port.
struct Forger {
    QString label;
    std::unique_ptr<QUdpSocket> socket;
    QHostAddress target; // the loopback address of its own kind where the program's port is aimed at
};

} // namespace

class TestSpoofing : public QObject {
    Q_OBJECT
private slots:
    void forgedDatagramsNeverReachTheProgram();

private:
    // Every forger sends every forged datagram to `port`; returns how many the system took.
    static int forge(const std::vector<Forger>& forgers, quint16 port);
    static int drain(QUdpSocket& socket);
};

int TestSpoofing::drain(QUdpSocket& socket)
{
    int n = 0;
    while (socket.hasPendingDatagrams() && socket.receiveDatagram().isValid())
        ++n;
    return n;
}

int TestSpoofing::forge(const std::vector<Forger>& forgers, quint16 port)
{
    int sent = 0;
    for (const Forger& f : forgers)
        for (const QByteArray& datagram : kForged)
            sent += f.socket->writeDatagram(datagram, f.target, port) == datagram.size();
    return sent;
}

void TestSpoofing::forgedDatagramsNeverReachTheProgram()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    const quint16 clientPort = h.session().link().localPort();
    QVERIFY(clientPort != 0);

    std::vector<Forger> forgers;
    const QList<std::pair<QString, QHostAddress>> origins = {
        {QStringLiteral("127.0.0.1, another port"), QHostAddress(QStringLiteral("127.0.0.1"))},
        {QStringLiteral("127.0.0.2"), QHostAddress(QStringLiteral("127.0.0.2"))},
        {QStringLiteral("127.0.0.3"), QHostAddress(QStringLiteral("127.0.0.3"))},
        {QStringLiteral("127.255.255.254"), QHostAddress(QStringLiteral("127.255.255.254"))},
        {QStringLiteral("::1"), QHostAddress::LocalHostIPv6},
    };
    for (const auto& [label, address] : origins) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(address, 0)) {
            // Only the IPv6 loopback may be missing (a system without IPv6); every IPv4 one is there.
            QVERIFY2(address.protocol() == QAbstractSocket::IPv6Protocol, qPrintable(label));
            qInfo("no forger on %s: %s", qPrintable(label), qPrintable(socket->errorString()));
            continue;
        }
        const QHostAddress target = address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                        : QHostAddress::LocalHost;
        forgers.push_back({label, std::move(socket), target});
    }

    // The forgers' datagrams are deliverable: a socket that listens to anyone gets every one of them.
    QUdpSocket anyone;
    QVERIFY(anyone.bind(QHostAddress::Any, 0));
    const int controlSent = forge(forgers, anyone.localPort());
    QCOMPARE(controlSent, int(forgers.size() * kForged.size()));
    int controlReceived = 0;
    QVERIFY(QTest::qWaitFor([&] { return (controlReceived += drain(anyone)) >= controlSent; }, 3000));
    QCOMPARE(controlReceived, controlSent);

    // What the genuine replies alone make of the console, the counter and the snapshot.
    QByteArray expectedOutput;
    qint64 genuineBytes = 0;
    QByteArray expectedStatusText;
    auto genuine = [&](const QByteArray& datagram) {
        if (h.session().playerListPending())
            expectedStatusText += core::statusChunk(datagram);
        h.server.reply(datagram);
        genuineBytes += datagram.size();
        expectedOutput += core::replyText(datagram) + '\r';
    };
    auto arrived
        = [&] { return QTest::qWaitFor([&] { return h.frame->panelText(2).toLongLong() == genuineBytes; }, 3000); };

    // A property group waits for the value of the variable just clicked (and only that one).
    h.setReadGroupsOnOpen(false);
    h.frame->findChild<QAction*>("gp")->trigger();
    auto* tree = h.propertyWindow()->findChild<QTreeWidget*>(QStringLiteral("TreeMenu"));
    QTreeWidgetItem* variable = tree->findItems(QStringLiteral("g_gametype"), Qt::MatchExactly).value(0);
    QVERIFY(variable);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(variable).center());
    QVERIFY(h.server.waitForDatagrams(1));

    // A status cycle is pending; only the server's own answer may end it.
    h.askedAnswers().setTimings(800, 10000);
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received().last(), h.prefix() + "status");
    QVERIFY(h.session().playerListPending());

    QCOMPARE(forge(forgers, clientPort), controlSent);
    genuine(print("\"g_gametype\" is:\"0^7\", the default\n"));
    QVERIFY(arrived());
    QCOMPARE(forge(forgers, clientPort), controlSent);
    genuine(threeBotsAnswer());
    QVERIFY(arrived());
    QCOMPARE(forge(forgers, clientPort), controlSent);
    // The table closed by its own empty line ends the cycle.
    QTRY_VERIFY_WITH_TIMEOUT(h.usersWindow(), 3000);
    QVERIFY(!h.session().playerListPending());

    // Sent after the last forgeries: once it is in, any forged datagram would be in too.
    QCOMPARE(forge(forgers, clientPort), controlSent);
    genuine(print("last genuine reply\n"));
    QVERIFY(arrived());
    QTest::qWait(200);

    QCOMPARE(h.console().outputText(), expectedOutput);
    QCOMPARE(h.frame->panelText(2).toLongLong(), genuineBytes);
    QCOMPARE(variable->childCount(), 1);
    QCOMPARE(variable->child(0)->text(0), QStringLiteral("0"));
    // The status table of the cycle is the snapshot (the value reply that came before it is not part of it);
    // nothing forged is in it.
    QCOMPARE(h.folder.read(QStringLiteral("users.txt")),
        core::snapshotLines(core::statusTable(expectedStatusText)) + "\r\n");
    QTreeWidget* players = h.usersWindow()->list();
    QStringList names;
    for (int i = 0; i < players->topLevelItemCount(); ++i)
        names << players->topLevelItem(i)->text(3);
    QCOMPARE(names, (QStringList{"Angelyss", "Arachna", "Major"}));
    QVERIFY(h.dialogs.boxes.isEmpty());
}

QTEST_MAIN(TestSpoofing)
#include "tst_spoofing.moc"
