// The actions log: its lines carry any bytes and read back the same, a line cut by a crash is passed over and
// never glued to the next, the file is its owner's only, a password is never written, the CSV export quotes
// what it must and never hands a spreadsheet a formula; and every request that changes a server, whoever sends
// it, is logged by the runtime once with what became of it, while reads are not.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "core/ActionsLog.h"
#include "core/RequestPacer.h"
#include "core/ServerRuntime.h"
#include "support/FakeServer.h"
#include "support/FileMode.h"

using core::Action;

namespace {

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

QList<Action> logged(const core::ServerRuntime& runtime)
{
    QList<Action> actions;
    core::readActionsFile(runtime.actionsLogPath(), actions);
    return actions;
}

} // namespace

class TestActionsLog : public QObject {
    Q_OBJECT
private slots:
    void init() { core::RequestPacers::instance().forgetAllowances(); }
    void linesCarryAnyBytes();
    void cutLineIsPassedOverAndClosed();
    void fullLogMovesAsideAndReadsInOrder();
    void twoWritersOnAFullLogLoseNothing();
    void passwordNeverLogged_data();
    void passwordNeverLogged();
    void csvQuotesAndDefusesFormulas();
    void runtimeLogsChangesWithTheirOutcome();
    void refusedAndUnansweredChangesAreLogged();
};

void TestActionsLog::linesCarryAnyBytes()
{
    const Action action{utc("2026-12-14T10:00:00.250Z"), "alice", QByteArray("set g_motd \"a\tb\\c\"\r\n\xe9"),
        Action::Outcome::Answered, "Server: g_motd changed\\"};
    const QByteArray line = core::actionLine(action);
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\t'), 4);
    QCOMPARE(core::readActionLine(line), std::optional<Action>(action));
    for (Action::Outcome outcome : {Action::Outcome::PasswordRefused, Action::Outcome::NoAnswer,
             Action::Outcome::NotDelivered, Action::Outcome::Unsettled}) {
        Action other = action;
        other.outcome = outcome;
        QCOMPARE(core::readActionLine(core::actionLine(other)), std::optional<Action>(other));
    }
    QVERIFY(!core::readActionLine("2026-12-14T10:00:00Z\talice\tmaybe\tkick 1\t"));
    QVERIFY(!core::readActionLine("yesterday\talice\tanswered\tkick 1\t"));
    QVERIFY(!core::readActionLine("# a note"));
}

void TestActionsLog::cutLineIsPassedOverAndClosed()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("actions.log"));
    DesktopUmask umask;
    const Action first{utc("2026-12-14T10:00:00Z"), "alice", "kick 3", Action::Outcome::Answered, "bye"};
    QVERIFY(core::appendAction(path, first));
    QCOMPARE(fileMode(path), 0600);
    // A crash in the middle of a line.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("2026-12-14T10:00:01.000Z\tbob\tanswered\tmap oa_d");
    }
    const Action third{
        utc("2026-12-14T10:00:02Z"), "carol", "banaddr 10.1.2.3", Action::Outcome::Answered, "Added ban: 10.1.2.3/32"};
    QVERIFY(core::appendAction(path, third));
    QList<Action> actions;
    QVERIFY(core::readActionsFile(path, actions));
    QCOMPARE(actions, (QList<Action>{first, third}));
    // A last line without its end is not read as whole.
    QCOMPARE(core::readActions(core::actionLine(first) + core::actionLine(third).chopped(1)), QList<Action>{first});

    // A file that cannot be written is told with the system's reason.
    QString error;
    QVERIFY(!core::appendAction(folder.filePath(QStringLiteral("no/such/folder/actions.log")), first, &error));
    QVERIFY(!error.isEmpty());
}

namespace {

Action numbered(const QByteArray& user, int n)
{
    return Action{utc("2026-12-14T10:00:00Z").addSecs(n), user, "set g_testval " + QByteArray::number(n),
        Action::Outcome::Answered, QByteArray()};
}

} // namespace

void TestActionsLog::fullLogMovesAsideAndReadsInOrder()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("actions.log"));
    DesktopUmask umask;
    const qint64 limit = 1000;
    QList<Action> written;
    for (int n = 0; n < 200; ++n) {
        written << numbered("alice", n);
        QVERIFY(core::appendAction(path, written.last(), nullptr, limit));
    }
    // Four files at most, none much past the limit, every one the owner's only.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"actions.log", "actions.log.1", "actions.log.2", "actions.log.3"}));
    for (const QString& name : files) {
        QVERIFY2(QFileInfo(folder.filePath(name)).size() < limit + 100, qPrintable(name));
        QCOMPARE(fileMode(folder.filePath(name)), 0600);
    }
    // What is kept reads back in order and ends with the newest; only the oldest were let go.
    QList<Action> actions;
    QVERIFY(core::readActionsFile(path, actions));
    QVERIFY(actions.size() > 3 * limit / core::actionLine(written.last()).size());
    QCOMPARE(actions, written.mid(written.size() - actions.size()));
}

void TestActionsLog::twoWritersOnAFullLogLoseNothing()
{
    // Two programs on one folder (the window program and quillmark-cli) append to one log and both find it
    // full: the file is moved aside once, and no line is lost or lands in a file moved twice.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("actions.log"));
    const int perWriter = 300;
    const qint64 limit = 12000; // four files hold the 600 lines (some 36,000 bytes) with room to spare
    auto write = [&path, limit](QByteArray user) {
        for (int n = 0; n < perWriter; ++n)
            if (!core::appendAction(path, numbered(user, n), nullptr, limit))
                return false;
        return true;
    };
    bool firstWrote = false;
    std::thread other([&] { firstWrote = write("alice"); });
    const bool secondWrote = write("bob");
    other.join();
    QVERIFY(firstWrote && secondWrote);
    QList<Action> actions;
    QVERIFY(core::readActionsFile(path, actions));
    QCOMPARE(actions.size(), 2 * perWriter);
    for (const QByteArray user : {QByteArray("alice"), QByteArray("bob")}) {
        QList<Action> own;
        for (const Action& action : actions)
            if (action.user == user)
                own << action;
        QList<Action> expected;
        for (int n = 0; n < perWriter; ++n)
            expected << numbered(user, n);
        QCOMPARE(own, expected);
    }
}

void TestActionsLog::passwordNeverLogged_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("as a command") << QByteArray("rconpassword hunter2") << QByteArray("rconpassword ********");
    QTest::newRow("set") << QByteArray("set rconPassword \"hunter2\"") << QByteArray("set rconPassword ********");
    QTest::newRow("seta, upper case") << QByteArray("SETA RCONPASSWORD x") << QByteArray("SETA RCONPASSWORD ********");
    QTest::newRow("read only: nothing to hide") << QByteArray("rconpassword") << QByteArray("rconpassword");
    QTest::newRow("other commands as sent") << QByteArray("set g_password abc") << QByteArray("set g_password abc");
}

void TestActionsLog::passwordNeverLogged()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, logged);
    QCOMPARE(core::loggedCommand(command), logged);
}

void TestActionsLog::csvQuotesAndDefusesFormulas()
{
    const QDateTime time = utc("2026-12-14T10:00:00Z");
    const QList<core::ActionRow> rows{
        {QStringLiteral("Alpha, the first"), {time, "alice", "say \"hi\"", Action::Outcome::Answered, "console: hi"}},
        {QStringLiteral("B\u00e9ta"), {time, "bob", QByteArray("say caf\xe9"), Action::Outcome::NoAnswer, ""}},
        {QStringLiteral("C"), {time, "eve", "kick 1", Action::Outcome::Answered, "=HYPERLINK(\"x\")"}},
        {QStringLiteral("D"), {time, "eve", "-1", Action::Outcome::Answered, "+1\r\nsecond"}},
    };
    const QByteArray csv = core::actionsCsv(rows);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.first(), QByteArray("time,server,user,command,outcome,answer\r"));
    const QByteArray local = time.toLocalTime().toString(Qt::ISODate).toUtf8();
    QCOMPARE(lines[1], local + ",\"Alpha, the first\",alice,\"say \"\"hi\"\"\",answered,console: hi\r");
    // Latin-1 bytes shown as text, written as UTF-8.
    QCOMPARE(lines[2], local + ",B\xc3\xa9ta,bob,say caf\xc3\xa9,no answer,\r");
    QCOMPARE(lines[3], local + ",C,eve,kick 1,answered,\"'=HYPERLINK(\"\"x\"\")\"\r");
    // A line break inside a field stays inside its quotes.
    QVERIFY(csv.contains(",'-1,answered,\"'+1\r\nsecond\"\r\n"));
    QVERIFY(csv.endsWith("\r\n"));
}

void TestActionsLog::runtimeLogsChangesWithTheirOutcome()
{
    QTemporaryDir folder;
    FakeServer server;
    server.keepStatusQueriesApart();
    const core::ServerEntry entry{"server 2", "Bravo", "127.0.0.1", double(server.port()), {}};
    core::ServerRuntime runtime(entry, folder.path());
    runtime.messTimer().stop();
    QCOMPARE(runtime.actionsLogPath(), folder.filePath(QStringLiteral("servers/server 2/actions.log")));
    runtime.connectTo(entry, "pw");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);
    server.setResponder([](const QByteArray& request) -> QList<QByteArray> {
        if (request.endsWith("ClientKick 3"))
            return {FakeServer::printDatagram("broadcast: print \"Ayumi^7 was kicked\\n\"\nClientDisconnect: 3\n")};
        if (request.endsWith("status"))
            return {FakeServer::printDatagram("map: oa_dm1\n")};
        return {FakeServer::printDatagram("")};
    });
    QSignalSpy recorded(&runtime, &core::ServerRuntime::actionRecorded);

    // A typed change, a read, a window's kick, an asked set and a ban: only the changes are logged, once each.
    runtime.session().send("set g_testval 4");
    runtime.session().send("status");
    runtime.session().send("ClientKick 3");
    runtime.session().ask("timelimit \"15\"\r", [](const core::AskedAnswers::Answer&) {});
    runtime.session().ask("\"timelimit\"\r", [](const core::AskedAnswers::Answer&) {});
    QVERIFY(runtime.banAddress("10.1.2.3"));
    QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 4, 5000);
    // Every request reached the server (the reads may leave after the changes are logged), and none twice.
    QVERIFY(server.waitForDatagrams(6));
    QVERIFY(server.staysQuiet(300));
    QCOMPARE(server.received().size(), 6);

    const QList<Action> actions = logged(runtime);
    QCOMPARE(actions.size(), 4);
    QList<QByteArray> commands;
    for (const Action& action : actions) {
        commands.append(action.command);
        QCOMPARE(action.user, core::desktopUser());
        QVERIFY(qAbs(action.time.secsTo(QDateTime::currentDateTimeUtc())) < 30);
        QCOMPARE(action.outcome, Action::Outcome::Answered);
    }
    QCOMPARE(
        commands, (QList<QByteArray>{"set g_testval 4", "ClientKick 3", "timelimit \"15\"\r", "banaddr 10.1.2.3"}));
    QCOMPARE(actions[0].answer, QByteArray()); // nothing printed
    QCOMPARE(actions[1].answer, QByteArray("broadcast: print \"Ayumi^7 was kicked\\n\""));
    QCOMPARE(fileMode(runtime.actionsLogPath()), 0600);
}

void TestActionsLog::refusedAndUnansweredChangesAreLogged()
{
    QTemporaryDir folder;
    FakeServer server;
    server.keepStatusQueriesApart();
    const core::ServerEntry entry{"server 2", "Bravo", "127.0.0.1", double(server.port()), {}};
    auto runtime = std::make_unique<core::ServerRuntime>(entry, folder.path());
    runtime->messTimer().stop();
    runtime->connectTo(entry, "wrong");
    QTRY_VERIFY_WITH_TIMEOUT(runtime->session().link().isOpen(), 3000);
    const QString path = runtime->actionsLogPath();

    runtime->session().send("map oa_dm2");
    QVERIFY(server.waitForDatagrams(1));
    server.reply(FakeServer::printDatagram("Bad rconpassword.\n"));
    QTRY_COMPARE_WITH_TIMEOUT(logged(*runtime).size(), 1, 3000);
    QCOMPARE(logged(*runtime).first().outcome, Action::Outcome::PasswordRefused);

    // No reply within the answer time.
    runtime->session().send("kick all", core::RequestPriority::Admin);
    QTRY_COMPARE_WITH_TIMEOUT(logged(*runtime).size(), 2, 9000);
    QCOMPARE(logged(*runtime).last().outcome, Action::Outcome::NoAnswer);
    QCOMPARE(logged(*runtime).last().command, QByteArray("kick all"));

    // A change still waiting for its reply when the program ends is logged as it stands.
    runtime->session().send("kickbots");
    QVERIFY(server.waitForDatagrams(3));
    runtime.reset();
    QList<Action> actions;
    QVERIFY(core::readActionsFile(path, actions));
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.last().command, QByteArray("kickbots"));
    QCOMPARE(actions.last().outcome, Action::Outcome::Unsettled);
}

QTEST_MAIN(TestActionsLog)
#include "tst_actionslog.moc"
