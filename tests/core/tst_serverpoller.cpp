// The server list's status polling against fake servers on 127.0.0.1: answers taken, the gate as the only way
// out, one query at a time per server, the first queries spread over a period, a silent server and its return,
// answers that must not be taken, and host names resolved without blocking.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include "core/RequestPacer.h"
#include "core/ServerPoller.h"
#include "support/Captures.h"
#include "support/FakeServer.h"

using core::ServerPoller;
using State = ServerPoller::State;

namespace {

constexpr int kIntervalMs = 400;

// The gate: every send handed to it is recorded; it lets them through at once, or holds them until told.
struct TestGate {
    struct Call {
        core::HostAddress address;
        QObject* context = nullptr;
        qint64 atMs = 0;
    };
    QList<Call> calls;
    QList<std::function<void()>> held;
    bool open = true;
    QElapsedTimer clock;

    TestGate() { clock.start(); }
    core::SendGate function()
    {
        return [this](const core::HostAddress& address, quint16, QObject* context, std::function<void()> sendNow) {
            calls.append({address, context, clock.elapsed()});
            if (open)
                sendNow();
            else
                held.append(std::move(sendNow));
        };
    }
};

// The challenge of a captured query: "\xff\xff\xff\xffgetstatus <challenge>".
QByteArray challengeOf(const QByteArray& request)
{
    const QByteArray head = "\xff\xff\xff\xffgetstatus ";
    return request.startsWith(head) ? request.mid(head.size()) : QByteArray();
}

// The captured answer with twenty bots, as if it answered `challenge`.
QByteArray answerFor(const QByteArray& challenge)
{
    QByteArray answer = readCapture(QStringLiteral(CAPTURES), QStringLiteral("getstatus-20-1.dat"));
    answer.replace("\\challenge\\quillmark3\\", "\\challenge\\" + challenge + '\\');
    return answer;
}

ServerPoller::Server at(const QByteArray& section, quint16 port, const QByteArray& host = "127.0.0.1")
{
    return {section, host, double(port)};
}

} // namespace

class TestServerPoller : public QObject {
    Q_OBJECT
private slots:
    void answerMakesTheServerUp();
    void nothingLeavesButThroughTheGate();
    void firstQueriesSpreadOverAPeriod();
    void silentServerAndItsReturn();
    void answersNotTaken();
    void hostNamesResolvedWithoutBlocking();
    void listChangesKeepState();
    void sectionsNamingOneServer();
    void pacedGateWaitsBehindTheAdmin();
};

void TestServerPoller::answerMakesTheServerUp()
{
    FakeServer server;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(kIntervalMs);
    QSignalSpy changed(&poller, &ServerPoller::serverChanged);
    poller.setServers({at("server 2", server.port())});
    QCOMPARE(poller.state("server 2").state, State::Waiting);
    QCOMPARE(poller.msSinceAnswer("server 2"), -1);
    poller.start();

    QVERIFY(server.waitForDatagrams(1));
    const QByteArray challenge = challengeOf(server.received().first());
    QVERIFY2(challenge.size() >= 8, server.received().first().constData());
    QCOMPARE(gate.calls.size(), 1);
    QCOMPARE(gate.calls.first().address, core::HostAddress::localhost());
    QVERIFY(gate.calls.first().context);

    server.reply(answerFor(challenge));
    QTRY_COMPARE(poller.state("server 2").state, State::Up);
    const ServerPoller::ServerState up = poller.state("server 2");
    QCOMPARE(up.status.map(), QByteArray("oa_dm1"));
    QCOMPARE(up.status.players.size(), 20);
    QCOMPARE(up.status.botCount(), 20);
    QCOMPARE(up.status.maxClients(), 32);
    QVERIFY(up.pingMs >= 0 && up.pingMs < 1000);
    QVERIFY(poller.msSinceAnswer("server 2") >= 0 && poller.msSinceAnswer("server 2") < 1000);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toByteArray(), QByteArray("server 2"));

    // Next period, a new challenge.
    QVERIFY(server.waitForDatagrams(2));
    QVERIFY(challengeOf(server.received()[1]) != challenge);
}

void TestServerPoller::nothingLeavesButThroughTheGate()
{
    FakeServer first;
    FakeServer second;
    TestGate gate;
    gate.open = false;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(kIntervalMs / 4);
    poller.setServers({at("server 1", first.port()), at("server 2", second.port())});
    poller.start();

    // Many periods go by: each server waits at the gate once, and nothing reaches either server.
    QTest::qWait(kIntervalMs * 2);
    QCOMPARE(gate.calls.size(), 2);
    QCOMPARE(gate.held.size(), 2);
    QVERIFY(first.staysQuiet(50));
    QVERIFY(second.staysQuiet(0));

    // Let through, each send is one datagram to its own server.
    gate.held.takeFirst()();
    QVERIFY(first.waitForDatagrams(1));
    QVERIFY(second.staysQuiet(100));
    gate.held.takeFirst()();
    QVERIFY(second.waitForDatagrams(1));
    // A send the gate lets through twice still leaves once.
    QCOMPARE(first.received().size(), 1);

    // Stopped, a send held at the gate sends nothing when let through.
    gate.open = false;
    poller.stop();
    first.clearReceived();
    QTest::qWait(kIntervalMs);
    for (auto& sendNow : gate.held)
        sendNow();
    QVERIFY(first.staysQuiet(100));
}

void TestServerPoller::firstQueriesSpreadOverAPeriod()
{
    QList<std::shared_ptr<FakeServer>> servers;
    QList<ServerPoller::Server> list;
    for (int i = 0; i < 4; ++i) {
        servers.append(std::make_shared<FakeServer>());
        list.append(at("server " + QByteArray::number(i + 2), servers.last()->port()));
    }
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(1200);
    poller.setServers(list);
    gate.clock.restart();
    poller.start();
    QTRY_COMPARE_WITH_TIMEOUT(gate.calls.size(), 4, 3000);

    // In list order, a quarter period apart (a timer may fire late on a busy machine, never early).
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(gate.calls[i].atMs >= 300 * i - 10, qPrintable(QString::number(gate.calls[i].atMs)));
        if (i > 0)
            QVERIFY(gate.calls[i].atMs > gate.calls[i - 1].atMs);
    }
    for (const auto& server : servers)
        QCOMPARE(server->received().size(), 1);
}

void TestServerPoller::silentServerAndItsReturn()
{
    FakeServer server;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(kIntervalMs);
    poller.setServers({at("server 3", server.port())});
    poller.start();

    // Not answered: at the next period the query counts as missed.
    QVERIFY(server.waitForDatagrams(1));
    QCOMPARE(poller.state("server 3").state, State::Waiting);
    QTRY_COMPARE_WITH_TIMEOUT(poller.state("server 3").state, State::NoAnswer, kIntervalMs * 3);
    QVERIFY(poller.msSinceAnswer("server 3") >= kIntervalMs / 2);
    // One query per period, never two at once.
    QTest::qWait(kIntervalMs * 3);
    const qsizetype asked = server.received().size();
    QVERIFY2(asked >= 3 && asked <= 6, qPrintable(QString::number(asked)));

    // Back: the next query answered makes it up again.
    QVERIFY(server.waitForDatagrams(int(asked) + 1, kIntervalMs * 3));
    server.reply(answerFor(challengeOf(server.received().last())));
    QTRY_COMPARE(poller.state("server 3").state, State::Up);
    QVERIFY(poller.msSinceAnswer("server 3") < kIntervalMs);
}

void TestServerPoller::answersNotTaken()
{
    FakeServer server;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(5000);
    poller.setServers({at("server 2", server.port())});
    poller.start();
    QVERIFY(server.waitForDatagrams(1));
    const QByteArray challenge = challengeOf(server.received().first());

    // The right answer from elsewhere: another port on the same address, the same port on another address.
    FakeServer otherPort;
    otherPort.replyTo(server.clientAddress(), server.clientPort(), answerFor(challenge));
    QUdpSocket sameport;
    QVERIFY(sameport.bind(QHostAddress("127.0.0.2"), server.port()));
    sameport.writeDatagram(answerFor(challenge), server.clientAddress(), server.clientPort());
    // From the server itself: an earlier query's answer, an answer of another kind, an rcon reply.
    server.reply(answerFor("quillmark3"));
    server.reply(readCapture(QStringLiteral(CAPTURES), QStringLiteral("getinfo-1.dat")));
    server.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    QTest::qWait(300);
    QCOMPARE(poller.state("server 2").state, State::Waiting);

    server.reply(answerFor(challenge));
    QTRY_COMPARE(poller.state("server 2").state, State::Up);
    // Taken once: the same answer again changes nothing.
    QSignalSpy changed(&poller, &ServerPoller::serverChanged);
    server.reply(answerFor(challenge));
    QTest::qWait(200);
    QCOMPARE(changed.size(), 0);
}

void TestServerPoller::hostNamesResolvedWithoutBlocking()
{
    FakeServer server;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(kIntervalMs);
    // A resolver that answers later, from the event loop, as a real one does; it never asks the network.
    QList<QString> looked;
    poller.setHostLookup([&looked](const QString& name, QObject* context, auto done) {
        looked.append(name);
        QTimer::singleShot(50, context, [name, done] {
            if (name == QLatin1String("game.test"))
                done({core::HostAddress::localhostIPv6(), core::HostAddress::localhost()}, QString());
            else
                done({}, QStringLiteral("Host not found"));
        });
    });
    poller.setServers({at("server 2", server.port(), "game.test"), at("server 3", server.port(), "nowhere.test"),
        at("server 4", 0), at("server 5", server.port(), "127.0.0.1")});
    poller.start();
    // Nothing waits for a name: the literal address is asked within the period meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(poller.state("server 3").state, State::UnknownHost, kIntervalMs * 2);
    QVERIFY2(poller.state("server 3").problem.contains("nowhere.test"), qPrintable(poller.state("server 3").problem));
    QTRY_COMPARE(poller.state("server 4").state, State::UnknownHost);
    QVERIFY(poller.state("server 4").problem.contains("port"));

    // The resolved name is asked at its IPv4 address, through the gate.
    QTRY_VERIFY(gate.calls.size() >= 2);
    QCOMPARE(gate.calls.first().address, core::HostAddress::localhost());
    QVERIFY(server.waitForDatagrams(2));
    for (const QByteArray& request : server.received())
        server.reply(answerFor(challengeOf(request)));
    QTRY_COMPARE(poller.state("server 2").state, State::Up);
    QTRY_COMPARE(poller.state("server 5").state, State::Up);
    // An unknown name is looked up again each period; a port of 0 never goes out.
    QTRY_VERIFY_WITH_TIMEOUT(looked.count(QStringLiteral("nowhere.test")) >= 2, kIntervalMs * 3);
    QCOMPARE(looked.count(QStringLiteral("game.test")), 1);
    for (const auto& call : gate.calls)
        QVERIFY(!call.address.isNull());

    // With the system's resolver, a name from the hosts file.
    ServerPoller system(gate.function());
    system.setServers({at("server 2", server.port(), "localhost")});
    server.clearReceived();
    system.start();
    QVERIFY(server.waitForDatagrams(1));
    QVERIFY(challengeOf(server.received().first()).size() >= 8);
}

void TestServerPoller::listChangesKeepState()
{
    FakeServer first;
    FakeServer second;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(5000);
    poller.setServers({at("server 2", first.port())});
    poller.start();
    QVERIFY(first.waitForDatagrams(1));
    first.reply(answerFor(challengeOf(first.received().first())));
    QTRY_COMPARE(poller.state("server 2").state, State::Up);

    // Another server added: the first keeps its state and is not asked again so soon; the new one is asked
    // half a period on.
    gate.open = false;
    poller.setServers({at("server 2", first.port()), at("server 3", second.port())});
    QCOMPARE(poller.state("server 2").state, State::Up);
    QTRY_COMPARE_WITH_TIMEOUT(gate.held.size(), 1, 5000);
    QCOMPARE(gate.calls.size(), 2);
    QCOMPARE(first.received().size(), 1);
    // A server removed takes its waiting send with it.
    QPointer<QObject> context = gate.calls.last().context;
    poller.setServers({at("server 2", first.port())});
    QVERIFY(context.isNull());
    gate.held.takeFirst()();
    QVERIFY(second.staysQuiet(100));
    // Moved to another port, it starts over.
    poller.setServers({at("server 2", second.port())});
    QCOMPARE(poller.state("server 2").state, State::Waiting);
    QCOMPARE(poller.state("server 3").state, State::Waiting);
}

// Two sections of the list naming one server (one address and port): each takes the answer that echoes its
// own challenge, neither is starved by the other; and one moved to another port takes nothing from the old.
void TestServerPoller::sectionsNamingOneServer()
{
    FakeServer shared;
    FakeServer other;
    TestGate gate;
    ServerPoller poller(gate.function());
    poller.setIntervalMs(5000);
    poller.setServers({at("server 2", shared.port()), at("server 3", shared.port())});
    poller.start();
    QVERIFY(shared.waitForDatagrams(2));
    // Answered in the reverse order of asking.
    shared.reply(answerFor(challengeOf(shared.received()[1])));
    shared.reply(answerFor(challengeOf(shared.received()[0])));
    QTRY_COMPARE(poller.state("server 2").state, State::Up);
    QTRY_COMPARE(poller.state("server 3").state, State::Up);

    poller.setServers({at("server 2", shared.port()), at("server 3", other.port())});
    QCOMPARE(poller.state("server 3").state, State::Waiting);
    QVERIFY(other.waitForDatagrams(1));
    // The old server answers the new query's challenge: not from the server asked, not taken.
    shared.reply(answerFor(challengeOf(other.received().first())));
    QTest::qWait(150);
    QCOMPARE(poller.state("server 3").state, State::Waiting);
    other.reply(answerFor(challengeOf(other.received().first())));
    QTRY_COMPARE(poller.state("server 3").state, State::Up);
}

void TestServerPoller::pacedGateWaitsBehindTheAdmin()
{
    // The pacers on a clock of the test's own (this is the first test here to ask for one): the allowance
    // comes back only when the test moves the clock on.
    auto now = std::make_shared<qint64>(0);
    core::RequestPacers::instance().setClock([now] { return *now; });
    FakeServer server;
    core::RequestPacer* pacer = core::RequestPacers::instance().forServer(core::HostAddress::localhost(), server.port());
    QList<QByteArray> sent;
    for (int i = 0; i < core::ServerRateLimit::kBurst; ++i)
        pacer->enqueue(core::RequestPriority::Admin, [&sent] { sent.append("burst"); });
    QCOMPARE(sent.size(), core::ServerRateLimit::kBurst);
    // Another server on the same host has an allowance of its own, as each server process keeps its own.
    QVERIFY(core::RequestPacers::instance().forServer(core::HostAddress::localhost(), quint16(server.port() + 1))
        != pacer);

    {
        ServerPoller poller(core::pacedGate());
        poller.setIntervalMs(kIntervalMs);
        poller.setServers({at("server 2", server.port())});
        poller.start();
        // The query waits at the server's pacer, which the burst used up.
        QTRY_COMPARE(pacer->waiting(), 1);
        QVERIFY(server.staysQuiet(100));
        // The admin's command, asked after it, goes first; each a whole interval after the one before.
        pacer->enqueue(core::RequestPriority::Admin, [&sent] { sent.append("admin"); });
        *now += core::ServerRateLimit::kIntervalMs + core::ServerRateLimit::kMarginMs;
        pacer->releaseDue();
        QCOMPARE(sent.last(), QByteArray("admin"));
        QCOMPARE(pacer->waiting(), 1);
        QVERIFY(server.staysQuiet(100));
        *now += core::ServerRateLimit::kIntervalMs + core::ServerRateLimit::kMarginMs;
        pacer->releaseDue();
        QVERIFY(server.waitForDatagrams(1));
        QVERIFY(challengeOf(server.received().first()).size() >= 8);
        QCOMPARE(pacer->waiting(), 0);
    }
    {
        ServerPoller poller(core::pacedGate());
        poller.setIntervalMs(kIntervalMs);
        poller.setServers({at("server 2", server.port())});
        poller.start();
        QTRY_COMPARE(pacer->waiting(), 1);
    }
    // The poller gone, its query still waiting is dropped when its turn comes: nothing reaches the server.
    *now += core::ServerRateLimit::kIntervalMs + core::ServerRateLimit::kMarginMs;
    pacer->releaseDue();
    QCOMPARE(pacer->waiting(), 0);
    QVERIFY(server.staysQuiet(200));
    QCOMPARE(server.received().size(), 1);
}

QTEST_MAIN(TestServerPoller)
#include "tst_serverpoller.moc"
