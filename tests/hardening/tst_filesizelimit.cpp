// The program itself, started as a user starts it, under a file-size limit (ulimit -f): a write past the limit
// must fail and be told, not end the program with SIGXFSZ. The program is driven by the install test's driver
// plugin, which asks for the player list (the server's answer is written to users.txt), then adds a message to
// the schedule and answers Yes to the question (messages.txt is rewritten with it).
#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include "support/FakeServer.h"
#include "support/TestFolder.h"

namespace {

bool askedForStatus(const FakeServer& server)
{
    for (const QByteArray& request : server.received())
        if (request.endsWith(" status"))
            return true;
    return false;
}

} // namespace

class TestFileSizeLimit : public QObject {
    Q_OBJECT
private slots:
    void programOutlivesWritePastLimit_data();
    void programOutlivesWritePastLimit();
};

void TestFileSizeLimit::programOutlivesWritePastLimit_data()
{
    QTest::addColumn<int>("limit"); // bytes a file of the program may hold
    QTest::addColumn<int>("scheduleRecords");
    QTest::addColumn<QByteArray>("driverStep"); // what the driver says once past the write; empty: the status
    QTest::addColumn<bool>("usersKept");
    QTest::newRow("the player list") << 16 << 1 << QByteArray() << false;
    // users.txt fits; the schedule with the new message does not.
    QTest::newRow("the schedule") << 1024 << 40 << QByteArray("confirmation answered Yes") << true;
}

void TestFileSizeLimit::programOutlivesWritePastLimit()
{
    QFETCH(int, limit);
    QFETCH(int, scheduleRecords);
    QFETCH(QByteArray, driverStep);
    QFETCH(bool, usersKept);
    FakeServer server;
    const QByteArray answer = FakeServer::printDatagram(
        "map: oa_dm1\nnum score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    server.setResponder([answer](const QByteArray& request) {
        return request.endsWith(" status") ? QList<QByteArray>{answer} : QList<QByteArray>{};
    });

    // The program's files in the per-user folder: the build tree holds no console.ini beside the program.
    TestFolder home;
    QVERIFY(QDir(home.path()).mkpath("config/Quillmark"));
    QByteArray schedule;
    for (int i = 0; i < scheduleRecords; ++i)
        schedule += "\"kept as it was, record " + QByteArray::number(i) + "\",\"5\"\r\n";
    home.write("config/Quillmark/console.ini",
        "[server]\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(server.port()) + "\r\nPassword=secret\r\n");
    home.write("config/Quillmark/messages.txt", schedule);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    for (const char* redirect : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"})
        env.remove(redirect);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", DRIVER_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "quillmarkdriver");
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([limit] {
        rlimit limited{};
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = rlim_t(limit);
        setrlimit(RLIMIT_FSIZE, &limited);
    });
    QByteArray said;
    connect(&program, &QProcess::readyReadStandardError, this, [&] { said += program.readAllStandardError(); });
    program.start(QStringLiteral(PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });

    QVERIFY2(QTest::qWaitFor([&] { return askedForStatus(server); }, 20000),
        qPrintable("the driver never asked for the player list: " + said));
    if (!driverStep.isEmpty())
        QVERIFY2(QTest::qWaitFor([&] { return said.contains(driverStep); }, 20000), said.constData());
    QVERIFY(answer.size() > (usersKept ? 0 : limit));
    QVERIFY(schedule.size() > (usersKept ? limit : 0));
    // The write has been tried and failed: the program goes on.
    const bool ended = QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 2000);
    QVERIFY2(!ended,
        qPrintable(QStringLiteral("the program ended (%1, code or signal %2): %3")
                       .arg(program.exitStatus() == QProcess::CrashExit ? "killed" : "exited")
                       .arg(program.exitCode())
                       .arg(QString::fromLocal8Bit(said))));
    // Nothing was cut off half-way: a file either holds what it held or was not written at all.
    QCOMPARE(home.exists("config/Quillmark/users.txt"), usersKept);
    QCOMPARE(home.read("config/Quillmark/messages.txt"), schedule);
}

QTEST_MAIN(TestFileSizeLimit)
#include "tst_filesizelimit.moc"
