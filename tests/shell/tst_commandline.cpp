// The program's command line as a user meets it on a terminal: options it does not know are refused with the
// usage text and exit status 2 before any window opens; the toolkit's own options still pass; the usage text
// and the manual name every file the program keeps in its folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// The program run with no display and an empty home: a window or the first start's question would fail or
// wait; an answer on the terminal ends at once and leaves the home empty.
Run runProgram(const QStringList& arguments, const QString& home)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(display);
    env.insert(QStringLiteral("HOME"), home);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLMARK_PROGRAM), arguments);
    Run run;
    run.finished = program.waitForFinished(20000);
    if (!run.finished)
        program.kill();
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersOnTheTerminal_data();
    void answersOnTheTerminal();
    void everyFileIsNamed_data();
    void everyFileIsNamed();
};

void TestCommandLine::answersOnTheTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart"); // empty: nothing on standard output
    QTest::addColumn<QString>("stderrHolds"); // empty: nothing on standard error
    const QString usage = QStringLiteral("Usage: quillmark");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("quillmark " QUILLMARK_VERSION)
                               << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString() << QStringLiteral("'--bogus'");
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << QString() << QStringLiteral("'-x'");
    QTest::newRow("a stray argument") << QStringList{"console.ini"} << 2 << QString()
                                      << QStringLiteral("'console.ini'");
    QTest::newRow("unknown after --help") << QStringList{"--help", "--bogus"} << 2 << QString()
                                          << QStringLiteral("'--bogus'");
    QTest::newRow("unknown before --version") << QStringList{"--bogus", "--version"} << 2 << QString()
                                              << QStringLiteral("'--bogus'");
    // The toolkit's options are its own to read; a value that follows one is not an argument of ours.
    QTest::newRow("toolkit option with its value") << QStringList{"-platform", "offscreen", "--help"} << 0 << usage
                                                   << QString();
    QTest::newRow("toolkit option with =") << QStringList{"--style=Fusion", "--version"} << 0
                                           << QStringLiteral("quillmark ") << QString();
    QTest::newRow("toolkit option alone") << QStringList{"-reverse", "-h"} << 0 << usage << QString();
    QTest::newRow("a name that only starts like one") << QStringList{"-platformx", "--help"} << 2 << QString()
                                                      << QStringLiteral("'-platformx'");
}

void TestCommandLine::answersOnTheTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrHolds);
    QTemporaryDir home;
    const Run run = runProgram(arguments, home.path());
    QVERIFY2(run.finished, "the program did not end: it opened its window rather than answer");
    QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit %1\n%2").arg(run.exitCode).arg(run.err)));
    if (stdoutStart.isEmpty())
        QCOMPARE(run.out, QString());
    else
        QVERIFY2(run.out.startsWith(stdoutStart), qPrintable(run.out));
    if (stderrHolds.isEmpty()) {
        QCOMPARE(run.err, QString());
    } else {
        // What was refused, and how to ask properly.
        QVERIFY2(run.err.contains(stderrHolds), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Usage: quillmark")), qPrintable(run.err));
    }
    QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestCommandLine::everyFileIsNamed_data()
{
    QTest::addColumn<QString>("name");
    for (const char* file : {"console.ini", "servers.ini", "messages.txt", "tasks.txt", "users.txt", "history.txt",
             "actions.log", "players.db", "watchlist.txt", "watchstays.json", "watched-variables.txt", "desktop.ini",
             "windows.ini", "servers/<section>/", "snapshots/<section>/", "logs/<section>/", ".quillmark.pacing",
             ".quillmark.lock", ".quillmark.socket"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestCommandLine::everyFileIsNamed()
{
    QFETCH(QString, name);
    QTemporaryDir home;
    const Run help = runProgram({QStringLiteral("--help")}, home.path());
    QCOMPARE(help.exitCode, 0);
    // Words may be wrapped anywhere but inside a name.
    QVERIFY2(help.out.simplified().contains(name), qPrintable(help.out));

    QFile manual(QStringLiteral(QUILLMARK_MANUAL));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(manual.readAll());
    // Set as a file name is in the page: in italics, on a line of .I or .IR.
    bool named = false;
    for (const QString& line : page.split(QLatin1Char('\n')))
        if ((line.startsWith(QStringLiteral(".I ")) || line.startsWith(QStringLiteral(".IR "))) && line.contains(name))
            named = true;
    QVERIFY2(named, qPrintable(name));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
