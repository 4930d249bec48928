// The program itself, started as a user starts it, under a file-size limit (ulimit -f): a write past the limit
// must fail and be told, not end the program with SIGXFSZ. The program is driven by the install test's driver
// plugin, whose first step asks for the player list; the server's answer is then written to users.txt, past
// the limit.
#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include "support/FakeServer.h"
#include "support/TestFolder.h"

namespace {

constexpr rlim_t kLimitBytes = 16;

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
    void programOutlivesWritePastLimit();
};

void TestFileSizeLimit::programOutlivesWritePastLimit()
{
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
    const QByteArray schedule = "\"kept as it was\",\"5\"\r\n";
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
    program.setChildProcessModifier([] {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimitBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(QStringLiteral(PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });

    QVERIFY2(QTest::qWaitFor([&] { return askedForStatus(server); }, 20000),
        qPrintable("the driver never asked for the player list: " + program.readAllStandardError()));
    QVERIFY(answer.size() > qsizetype(kLimitBytes));
    // The answer has come and users.txt could not take it: the program goes on.
    const bool ended = QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 2000);
    QVERIFY2(!ended,
        qPrintable(QStringLiteral("the program ended (%1, code or signal %2): %3")
                       .arg(program.exitStatus() == QProcess::CrashExit ? "killed" : "exited")
                       .arg(program.exitCode())
                       .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
    // Nothing was cut off half-way: the player list was not kept at all, the schedule is untouched.
    QVERIFY(!home.exists("config/Quillmark/users.txt"));
    QCOMPARE(home.read("config/Quillmark/messages.txt"), schedule);
}

QTEST_MAIN(TestFileSizeLimit)
#include "tst_filesizelimit.moc"
