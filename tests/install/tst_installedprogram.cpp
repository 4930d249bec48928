// The Debian package's program as a user runs it: unpacked into a temporary root, started from there with
// HOME in a temporary folder whose configuration folder holds a console.ini. It must talk to the server that
// console.ini names, keep its schedule and player list in that folder, and write nothing into the installed
// tree (beside the binary or anywhere else). The program is driven from inside by the driver plugin.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DriverScript.h"
#include "core/ServerSetup.h"
#include "support/FakeServer.h"

namespace {

// What a game server prints for "status" with one bot in the game.
const QByteArray kStatusText = "map: oa_dm1\n"
                               "num score ping name            lastmsg address               qport rate\n"
                               "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                               "  0     5    0 Sarge^7               0 bot                       0 16384\n\n";

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below `root`, with each file's size and modification time.
QStringList treeListing(const QString& root)
{
    QStringList entries;
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QDir(root).relativeFilePath(info.filePath())
                + QStringLiteral(" %1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

bool run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestInstalledProgram : public QObject {
    Q_OBJECT
private slots:
    void keepsItsFilesInTheConfigurationFolder();
    void answersHelpAndVersionOnTheTerminal();
};

void TestInstalledProgram::answersHelpAndVersionOnTheTerminal()
{
    const QFileInfoList packages = QDir(QStringLiteral(PACKAGES_DIR)).entryInfoList({"*.deb"}, QDir::Files);
    QVERIFY(packages.size() == 1);
    QTemporaryDir root;
    QTemporaryDir home;
    QString output;
    QVERIFY2(run("dpkg-deb", {"-x", packages.first().filePath(), root.path()}, &output), qPrintable(output));

    // On a terminal with no display, and no files: a window (or the first start's question) would fail
    // or wait for an answer; the options answer and end.
    struct Case {
        QString option;
        QString expected;
    };
    for (const Case& c : {Case{"--help", "Usage: quillmark"}, Case{"-h", "Usage: quillmark"},
             Case{"--version", "quillmark " QUILLMARK_VERSION "\n"}}) {
        QProcess quillmark;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(display);
        env.insert("HOME", home.path());
        quillmark.setProcessEnvironment(env);
        quillmark.start(root.filePath("usr/bin/quillmark"), {c.option});
        QVERIFY(quillmark.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(quillmark.readAllStandardOutput());
        QVERIFY2(quillmark.exitStatus() == QProcess::NormalExit && quillmark.exitCode() == 0,
            qPrintable(c.option + ": " + QString::fromLocal8Bit(quillmark.readAllStandardError())));
        QVERIFY2(c.option == "--version" ? out == c.expected : out.startsWith(c.expected), qPrintable(out));
        QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

void TestInstalledProgram::keepsItsFilesInTheConfigurationFolder()
{
    const QFileInfoList packages = QDir(QStringLiteral(PACKAGES_DIR)).entryInfoList({"*.deb"}, QDir::Files);
    QVERIFY2(packages.size() == 1, "expected the one package check_package.sh builds in " PACKAGES_DIR);

    QTemporaryDir root;
    QTemporaryDir home;
    QVERIFY(root.isValid() && home.isValid());
    QString output;
    QVERIFY2(run("dpkg-deb", {"-x", packages.first().filePath(), root.path()}, &output), qPrintable(output));
    const QString program = root.filePath("usr/bin/quillmark");
    QVERIFY(QFileInfo(program).isExecutable());
    const QStringList installedTree = treeListing(root.path());

    FakeServer server;
    server.keepStatusQueriesApart();
    const QString config = home.filePath(".config/Quillmark");
    QVERIFY(QDir().mkpath(config));
    const QByteArray settings = core::settingsFileFor(
        readAll(root.filePath("usr/share/quillmark/console.ini")), {"127.0.0.1", server.port(), "installed pw"});
    {
        QFile ini(config + "/console.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(settings) == settings.size());
    }

    QProcess quillmark;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    for (const char* redirect : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"})
        env.remove(redirect);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", DRIVER_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "quillmarkdriver");
    quillmark.setProcessEnvironment(env);
    quillmark.setWorkingDirectory(home.path());
    quillmark.start(program, {});
    QVERIFY2(quillmark.waitForStarted(10000), qPrintable(quillmark.errorString()));

    // The server's side: every "status" gets the answer and the empty datagram that ends it.
    QElapsedTimer clock;
    clock.start();
    qsizetype answered = 0;
    while (quillmark.state() != QProcess::NotRunning && clock.elapsed() < driver::kDriverLimitMs + 10000) {
        QTest::qWait(50);
        for (; answered < server.received().size(); ++answered) {
            if (server.received().at(answered).endsWith(" status")) {
                server.reply(FakeServer::printDatagram(kStatusText));
                server.reply(FakeServer::printDatagram(""));
            }
        }
    }
    if (quillmark.state() != QProcess::NotRunning) {
        quillmark.kill();
        quillmark.waitForFinished(5000);
        QFAIL(
            qPrintable("the program did not end in time: " + QString::fromLocal8Bit(quillmark.readAllStandardError())));
    }
    const QString errors = QString::fromLocal8Bit(quillmark.readAllStandardError());
    QVERIFY2(quillmark.exitStatus() == QProcess::NormalExit && quillmark.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains(driver::kGaveUp), qPrintable(errors));

    // It talked to the server console.ini names, with its password.
    QVERIFY(!server.received().isEmpty());
    for (const QByteArray& request : server.received())
        QVERIFY2(request.startsWith("\xff\xff\xff\xffrcon installed pw "), request.constData());

    // Its files are in the configuration folder: the schedule change, the player list, console.ini untouched,
    // the allowance it shares with quillmark-cli, the watch list's stays and where the windows were.
    QCOMPARE(
        readAll(config + "/messages.txt"), QByteArray("\"") + driver::kScheduledMessage + QByteArray("\",\"1\"\r\n"));
    QVERIFY2(readAll(config + "/users.txt").contains("Sarge^7"), readAll(config + "/users.txt").constData());
    QCOMPARE(readAll(config + "/console.ini"), settings);
    QCOMPARE(
        QDir(config).entryList(QDir::Files | QDir::Hidden),
        (QStringList{".quillmark.pacing", "console.ini", "messages.txt", "players.db", "users.txt", "watchstays.json",
            "windows.ini"}));

    // Nothing was written into the installed tree.
    QCOMPARE(treeListing(root.path()), installedTree);
}

QTEST_MAIN(TestInstalledProgram)
#include "tst_installedprogram.moc"
