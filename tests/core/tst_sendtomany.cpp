// One command to many servers: which commands change a server, what a row shows of an answer, and what became
// of the command on two fake servers (answered, no answer, refused password, not sent), through an open
// session or a session of its own; a command abandoned by the next; the bound on the wait.
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/RequestPacer.h"
#include "core/SendToMany.h"
#include "core/ServerRuntime.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "support/FakeServer.h"

namespace {

using State = core::SendToMany::State;

enum class Behaviour { Answers, Silent, ChecksPassword };

// Answers each rcon request as the server would: with `text`, nothing, or the refusal when the password
// is not `password`.
void behave(FakeServer& server, Behaviour behaviour, const QByteArray& text, const QByteArray& password = {})
{
    server.keepStatusQueriesApart();
    server.setResponder([behaviour, text, password](const QByteArray& request) -> QList<QByteArray> {
        if (behaviour == Behaviour::Silent)
            return {};
        if (behaviour == Behaviour::ChecksPassword && !request.startsWith(core::rconPrefix(password)))
            return {FakeServer::printDatagram("Bad rconpassword.\n")};
        return {FakeServer::printDatagram(text)};
    });
}

core::ServerEntry entry(const QByteArray& section, quint16 port, const QByteArray& host = "127.0.0.1")
{
    return {section, section, host, double(port), std::nullopt};
}

// The passwords the admin keeps, handed out later as the password store does; which were asked for.
struct Passwords {
    QHash<QByteArray, QByteArray> kept;
    QList<QByteArray> asked;
    core::SendToMany::PasswordLookup lookup()
    {
        return [this](const QByteArray& section, std::function<void(std::optional<QByteArray>)> done) {
            asked.append(section);
            const std::optional<QByteArray> password
                = kept.contains(section) ? std::optional<QByteArray>(kept.value(section)) : std::nullopt;
            QTimer::singleShot(0, [done, password] { done(password); });
        };
    }
};

// The servers' runtimes as the program keeps them for a send: made for a command with the password given, held
// by each command that uses it, and ended once no command holds it any more (later: a runtime is never deleted
// from within one of its own answers).
struct Runtimes {
    QTemporaryDir folder;
    std::map<QByteArray, std::unique_ptr<core::ServerRuntime>> open;
    std::map<QByteArray, int> holders;
    QList<QByteArray> released;
    void serve(core::SendToMany& sender)
    {
        sender.setRuntimes(
            [this](const core::ServerEntry& entry, const QByteArray& password,
                std::function<void(core::ServerSession*)> ready) {
                std::unique_ptr<core::ServerRuntime>& runtime = open[entry.section];
                if (!runtime) {
                    runtime = std::make_unique<core::ServerRuntime>(entry, folder.path());
                    runtime->connectTo(entry, password);
                }
                ++holders[entry.section];
                QPointer<core::ServerSession> session = &runtime->session();
                QTimer::singleShot(0, [ready, session] { ready(session); });
            },
            [this](const QByteArray& section) {
                released.append(section);
                if (--holders[section] > 0)
                    return;
                holders.erase(section);
                if (auto it = open.find(section); it != open.end()) {
                    it->second.release()->deleteLater();
                    open.erase(it);
                }
            });
    }
};

const QByteArray kAlphaAnswer = "line one\nline two\nline three\n";

} // namespace

class TestSendToMany : public QObject {
    Q_OBJECT
private slots:
    void init() { core::RequestPacers::instance().forgetAllowances(); }
    void changesServer_data();
    void changesServer();
    void answerPreview_data();
    void answerPreview();
    void outcomes_data();
    void outcomes();
    void throughAnOpenSession();
    void theNextCommandWaitsItsTurn();
    void commandsInQuickSuccessionAllRun();
    void waitIsBounded();
};

void TestSendToMany::changesServer_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("changes");
    QTest::newRow("status") << QByteArray("status") << false;
    QTest::newRow("variable read") << QByteArray("g_gametype") << false;
    QTest::newRow("variable set") << QByteArray("g_gametype 3") << true;
    QTest::newRow("variable set, quoted name") << QByteArray("\"g_motd\" \"hi\"") << true;
    QTest::newRow("blanks after a read") << QByteArray("  g_gametype \t ") << false;
    QTest::newRow("say with words") << QByteArray("say map change soon") << false;
    QTest::newRow("tell") << QByteArray("tell 0 kick incoming") << false;
    QTest::newRow("map") << QByteArray("map oa_dm2") << true;
    QTest::newRow("map, capitals") << QByteArray("MAP oa_dm2") << true;
    QTest::newRow("map_restart alone") << QByteArray("map_restart") << true;
    QTest::newRow("kick") << QByteArray("kick Sarge") << true;
    QTest::newRow("clientkick") << QByteArray("clientkick 3") << true;
    QTest::newRow("quit") << QByteArray("quit") << true;
    QTest::newRow("set") << QByteArray("set sv_hostname x") << true;
    QTest::newRow("exec") << QByteArray("exec server.cfg") << true;
    QTest::newRow("rconpassword set") << QByteArray("rconpassword new") << true;
    QTest::newRow("quit after a semicolon") << QByteArray("status; quit") << true;
    QTest::newRow("quit after a line break") << QByteArray("status\nquit") << true;
    QTest::newRow("two reads") << QByteArray("status;serverinfo") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestSendToMany::changesServer()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, changes);
    QCOMPARE(core::changesServer(command), changes);
}

void TestSendToMany::answerPreview_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("preview");
    QTest::addColumn<bool>("more");
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("one line") << QByteArray("one\n") << QByteArray("one") << false;
    QTest::newRow("exactly two") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo") << false;
    QTest::newRow("three") << QByteArray("one\ntwo\nthree\n") << QByteArray("one\ntwo") << true;
    QTest::newRow("empty lines passed over") << QByteArray("\n\none\r\n\ntwo\n\n") << QByteArray("one\ntwo") << false;
    QTest::newRow("without a last line feed") << QByteArray("one\ntwo\nthree") << QByteArray("one\ntwo") << true;
}

void TestSendToMany::answerPreview()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, preview);
    QFETCH(bool, more);
    bool goesOn = !more;
    QCOMPARE(core::answerPreview(answer, 2, &goesOn), preview);
    QCOMPARE(goesOn, more);
}

// The first server always answers; the second as the row says. Each server that could be reached gets the
// command exactly once, with its own password.
void TestSendToMany::outcomes_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("bravoPassword");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QByteArray>("bravoHost");
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("datagrams");
    QTest::newRow("answered") << Behaviour::ChecksPassword << QByteArray("pw2") << true << QByteArray("127.0.0.1")
                              << State::Answered << QByteArray("bravo here\n") << 1;
    QTest::newRow("no answer") << Behaviour::Silent << QByteArray("pw2") << true << QByteArray("127.0.0.1")
                               << State::NoAnswer << QByteArray() << 1;
    QTest::newRow("refused password") << Behaviour::ChecksPassword << QByteArray("wrong") << true
                                      << QByteArray("127.0.0.1") << State::PasswordRefused
                                      << QByteArray("Bad rconpassword.\n") << 1;
    QTest::newRow("no address") << Behaviour::Answers << QByteArray("pw2") << true << QByteArray("") << State::NotSent
                                << QByteArray() << 0;
    // Not sent at all: the server could only refuse it.
    QTest::newRow("no password kept") << Behaviour::ChecksPassword << QByteArray() << false << QByteArray("127.0.0.1")
                                      << State::NotSent << QByteArray() << 0;
}

void TestSendToMany::outcomes()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QByteArray, bravoPassword);
    QFETCH(bool, kept);
    QFETCH(QByteArray, bravoHost);
    QFETCH(State, state);
    QFETCH(QByteArray, answer);
    QFETCH(int, datagrams);

    FakeServer alpha;
    FakeServer bravo;
    behave(alpha, Behaviour::ChecksPassword, kAlphaAnswer, "pw1");
    behave(bravo, behaviour, "bravo here\n", "pw2");
    Passwords passwords;
    passwords.kept = {{"server 1", "pw1"}};
    if (kept)
        passwords.kept.insert("server 2", bravoPassword);
    Runtimes runtimes;
    core::SendToMany sender([](const QByteArray&) { return nullptr; }, passwords.lookup());
    runtimes.serve(sender);
    sender.setAnswerTimings(100, 400);
    QSignalSpy finished(&sender, &core::SendToMany::finished);

    sender.send("echo x", {entry("server 1", alpha.port()), entry("server 2", bravo.port(), bravoHost)});
    QVERIFY(sender.running());
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!sender.running());

    const QList<core::SendToMany::Server>& servers = sender.servers();
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers[0].section, QByteArray("server 1"));
    QCOMPARE(servers[0].state, State::Answered);
    QCOMPARE(servers[0].answer, kAlphaAnswer);
    QCOMPARE(servers[1].state, state);
    QCOMPARE(servers[1].answer, answer);
    QCOMPARE(servers[1].reason.isEmpty(), state != State::NotSent);
    QCOMPARE(alpha.received(), QList<QByteArray>{core::rconPrefix("pw1") + "echo x"});
    // Nothing is asked twice: the command is not known to be harmless.
    QVERIFY(bravo.staysQuiet(300));
    QCOMPARE(bravo.received().size(), datagrams);
    if (datagrams > 0)
        QCOMPARE(bravo.received().first(), core::rconPrefix(bravoPassword) + "echo x");

    // The next command fares the same, as soon (a link that could not open is tried again, not waited for).
    sender.send("echo y", {entry("server 2", bravo.port(), bravoHost)});
    QVERIFY(finished.wait(3000));
    QCOMPARE(sender.servers()[0].state, state);
}

// A server with an open workspace is sent to through its session: its password, its observers see the
// answer, and no password is looked up for it.
void TestSendToMany::throughAnOpenSession()
{
    FakeServer alpha;
    FakeServer bravo;
    behave(alpha, Behaviour::ChecksPassword, kAlphaAnswer, "workspace-pw");
    behave(bravo, Behaviour::ChecksPassword, "bravo here\n", "pw2");
    core::ServerSession open;
    open.setPassword("workspace-pw");
    open.open("127.0.0.1", alpha.port());
    QTRY_VERIFY_WITH_TIMEOUT(open.link().isOpen(), 3000);
    QSignalSpy shown(&open, &core::ServerSession::datagramArrived);

    Passwords passwords;
    passwords.kept = {{"server 1", "not this one"}, {"server 2", "pw2"}};
    Runtimes runtimes;
    core::SendToMany sender(
        [&open](const QByteArray& section) { return section == "server 1" ? &open : nullptr; }, passwords.lookup());
    runtimes.serve(sender);
    QSignalSpy finished(&sender, &core::SendToMany::finished);
    sender.send("echo x", {entry("server 1", alpha.port()), entry("server 2", bravo.port())});
    QVERIFY(finished.wait(5000));

    QCOMPARE(sender.servers()[0].state, State::Answered);
    QCOMPARE(sender.servers()[1].state, State::Answered);
    QCOMPARE(alpha.received(), QList<QByteArray>{core::rconPrefix("workspace-pw") + "echo x"});
    QCOMPARE(passwords.asked, QList<QByteArray>{"server 2"});
    QCOMPARE(shown.size(), 1);
    // The server that was not open was opened for the command and let go once it answered; the open one
    // stays as it was.
    QCOMPARE(runtimes.released, QList<QByteArray>{"server 2"});
    QVERIFY(runtimes.open.empty());
    QVERIFY(open.link().isOpen());

    // The next command opens it again.
    sender.send("echo y", {entry("server 2", bravo.port())});
    QVERIFY(finished.wait(5000));
    QCOMPARE(sender.servers().size(), 1);
    QCOMPARE(sender.servers()[0].state, State::Answered);
    QCOMPARE(bravo.received().size(), 2);
}

// A command sent while the last one still waits for an answer goes behind it: each keeps its own answer, and
// the late answer to the first is not taken for the second's.
void TestSendToMany::theNextCommandWaitsItsTurn()
{
    FakeServer alpha;
    alpha.keepStatusQueriesApart();
    Passwords passwords;
    passwords.kept = {{"server 1", "pw1"}};
    Runtimes runtimes;
    core::SendToMany sender([](const QByteArray&) { return nullptr; }, passwords.lookup());
    runtimes.serve(sender);
    sender.setAnswerTimings(100, 2000);
    QSignalSpy changed(&sender, &core::SendToMany::serverChanged);

    sender.send("echo first", {entry("server 1", alpha.port())});
    QVERIFY(alpha.waitForDatagrams(1));
    sender.send("echo second", {entry("server 1", alpha.port())});
    alpha.reply(FakeServer::printDatagram("answer to first\n"));
    // The first is finished by its own answer; only then does the second go.
    QVERIFY(alpha.waitForDatagrams(2));
    QCOMPARE(alpha.received().last(), core::rconPrefix("pw1") + "echo second");
    QCOMPARE(sender.servers()[0].state, State::Sent);
    alpha.reply(FakeServer::printDatagram("answer to second\n"));
    QTRY_COMPARE_WITH_TIMEOUT(sender.servers()[0].state, State::Answered, 3000);
    QCOMPARE(sender.servers()[0].answer, QByteArray("answer to second\n"));
    QCOMPARE(sender.command(), QByteArray("echo second"));
    QCOMPARE(sender.runCount(), 2);
    QCOMPARE(sender.run(0).command, QByteArray("echo first"));
    QCOMPARE(sender.run(0).servers[0].state, State::Answered);
    QCOMPARE(sender.run(0).servers[0].answer, QByteArray("answer to first\n"));
}

// Commands sent a tenth of a second apart to two servers: every one runs on every server, in order, and each
// keeps its own outcome; nothing is dropped for the next.
void TestSendToMany::commandsInQuickSuccessionAllRun()
{
    FakeServer alpha;
    FakeServer bravo;
    behave(alpha, Behaviour::Answers, "alpha ok\n");
    behave(bravo, Behaviour::Answers, "bravo ok\n");
    Passwords passwords;
    passwords.kept = {{"server 1", "pw1"}, {"server 2", "pw2"}};
    Runtimes runtimes;
    core::SendToMany sender([](const QByteArray&) { return nullptr; }, passwords.lookup());
    runtimes.serve(sender);
    sender.setAnswerTimings(100, 2000);
    QSignalSpy finished(&sender, &core::SendToMany::finished);
    constexpr int kCommands = 12;
    for (int i = 0; i < kCommands; ++i) {
        sender.send("echo " + QByteArray::number(i), {entry("server 1", alpha.port()), entry("server 2", bravo.port())});
        QTest::qWait(100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!sender.running(), 20000);
    QCOMPARE(sender.runCount(), kCommands);
    QList<QByteArray> expectedAlpha, expectedBravo;
    for (int i = 0; i < kCommands; ++i) {
        expectedAlpha.append(core::rconPrefix("pw1") + "echo " + QByteArray::number(i));
        expectedBravo.append(core::rconPrefix("pw2") + "echo " + QByteArray::number(i));
        const core::SendToMany::Run& run = sender.run(i);
        QCOMPARE(run.command, "echo " + QByteArray::number(i));
        QCOMPARE(run.servers[0].state, State::Answered);
        QCOMPARE(run.servers[1].state, State::Answered);
        QCOMPARE(run.servers[0].answer, QByteArray("alpha ok\n"));
    }
    QCOMPARE(alpha.received(), expectedAlpha);
    QCOMPARE(bravo.received(), expectedBravo);
    QVERIFY(finished.size() >= 1);
}

// A session busy with a long answer of its own does not keep the command's row waiting past the bound.
void TestSendToMany::waitIsBounded()
{
    FakeServer alpha;
    alpha.keepStatusQueriesApart();
    core::ServerSession open;
    open.open("127.0.0.1", alpha.port());
    QTRY_VERIFY_WITH_TIMEOUT(open.link().isOpen(), 3000);
    open.askedAnswers().setTimings(5000, 10000);
    QVERIFY(open.ask("echo busy", [](const core::AskedAnswers::Answer&) {}));
    QVERIFY(alpha.waitForDatagrams(1));

    Passwords passwords;
    core::SendToMany sender([&open](const QByteArray&) { return &open; }, passwords.lookup());
    sender.setLimitMs(300);
    QSignalSpy finished(&sender, &core::SendToMany::finished);
    QElapsedTimer clock;
    clock.start();
    sender.send("echo x", {entry("server 1", alpha.port())});
    QCOMPARE(sender.servers()[0].state, State::Waiting);
    QVERIFY(finished.wait(3000));
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(sender.servers()[0].state, State::NoAnswer);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(alpha.received().size(), 1);
}

QTEST_MAIN(TestSendToMany)
#include "tst_sendtomany.moc"
