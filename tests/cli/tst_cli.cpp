#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FakeServer.h"

namespace {

const QByteArray kPassword = "Qm-7f3kx9-secret";
const QByteArray kRconHeader = QByteArray(4, char(0xFF)) + "rcon ";

// The command of an rcon request, when it carries `password`; the password it carried otherwise.
struct Request {
    QByteArray password;
    QByteArray command;
};
Request readRequest(const QByteArray& datagram)
{
    if (!datagram.startsWith(kRconHeader))
        return {};
    const QByteArray rest = datagram.mid(kRconHeader.size());
    const qsizetype blank = rest.indexOf(' ');
    return {rest.left(blank), blank < 0 ? QByteArray() : rest.mid(blank + 1)};
}

QList<QByteArray> rconCommands(const FakeServer& server)
{
    QList<QByteArray> commands;
    for (const QByteArray& datagram : server.received())
        if (datagram.startsWith(kRconHeader))
            commands.append(readRequest(datagram).command);
    return commands;
}

// A server that knows `password`: it answers each command with `answer(command)`, a wrong password with the
// engine's refusal.
void answerWith(
    FakeServer& server, std::function<QByteArray(const QByteArray&)> answer, QByteArray password = kPassword)
{
    server.setResponder([answer, password](const QByteArray& datagram) -> QList<QByteArray> {
        const Request request = readRequest(datagram);
        if (!datagram.startsWith(kRconHeader))
            return {};
        if (request.password != password)
            return {FakeServer::printDatagram("Bad rconpassword.\n")};
        return {FakeServer::printDatagram(answer(request.command))};
    });
}

void echoServer(FakeServer& server)
{
    answerWith(server, [](const QByteArray& command) { return "did: " + command + '\n'; });
}

const QByteArray kStatusAnswer = "map: oa_dm1\n"
                                 "cl score ping name            address                                 rate \n"
                                 "-- ----- ---- --------------- --------------------------------------- -----\n"
                                 " 0     5    0 ^1Red^7Bot^7    bot                                     16384\n"
                                 " 3    12   48 ^4Blue^7        203.0.113.5:27960                       25000\n"
                                 "\n";

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QByteArray commandLineSeen; // /proc/<pid>/cmdline, each time it was read while it ran
};

// The tool on a pseudo-terminal of its own, as a user at a terminal runs it: keys go in, the screen's bytes
// come out. The fake servers answer meanwhile (this process runs their event loop).
class Terminal {
public:
    Terminal(const QStringList& arguments, const QByteArray& password, const QString& home)
    {
        QList<QByteArray> args{QUILLMARK_CLI};
        for (const QString& argument : arguments)
            args.append(argument.toLocal8Bit());
        QList<QByteArray> env{"TERM=xterm", "HOME=" + home.toLocal8Bit(),
            "XDG_CONFIG_HOME=" + home.toLocal8Bit() + "/.config", "QUILLMARK_RCON_PASSWORD=" + password,
            "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        std::vector<char*> argv;
        for (QByteArray& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (m_master >= 0)
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        if (m_pid > 0 && m_exitCode == kRunning) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool started() const { return m_pid > 0 && m_master >= 0; }

    void type(const QByteArray& keys)
    {
        m_mark = m_screen.size();
        (void)!::write(m_master, keys.constData(), size_t(keys.size()));
    }
    // Waits until `text` shows after what was typed last; false on time-out or when the program ended first.
    bool waitFor(const QByteArray& text, int limitMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            readScreen();
            // Shown more often than when it was typed: the line may be redrawn from its start.
            if (shown(m_screen).count(text) > shown(m_screen.left(m_mark)).count(text))
                return true;
            if (ended())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return false;
    }
    // The exit code once it ended within `limitMs` (-1 if it did not, or ended otherwise).
    int waitForExit(int limitMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!ended() && clock.elapsed() < limitMs) {
            readScreen();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        readScreen();
        return m_exitCode >= 0 ? m_exitCode : -1;
    }
    const QByteArray& screen() const { return m_screen; }

    // The lines as the terminal shows them, for what the tool draws: text, carriage return, line feed, the
    // cursor set to a column and the line cleared after it (as completion redraws); other controls left out.
    static QByteArray shown(const QByteArray& bytes)
    {
        QList<QByteArray> lines{{}};
        qsizetype column = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            QByteArray& line = lines.last();
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                qsizetype end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~'))
                    ++end;
                if (end >= bytes.size())
                    break;
                const QByteArray argument = bytes.mid(i + 2, end - i - 2);
                if (bytes[end] == 'G')
                    column = std::max(1, argument.toInt()) - 1;
                else if (bytes[end] == 'K')
                    line.truncate(column);
                i = end;
            } else if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                lines.append(QByteArray());
                column = 0;
            } else if (c == '\b') {
                column = std::max<qsizetype>(0, column - 1);
            } else if (uchar(c) >= ' ') {
                if (line.size() <= column)
                    line.append(column - line.size() + 1, ' ');
                line[column++] = c;
            }
        }
        return lines.join('\n');
    }

private:
    static constexpr int kRunning = -2;
    void readScreen()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_screen.append(buffer, n);
        }
    }
    bool ended()
    {
        if (m_exitCode != kRunning)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    pid_t m_pid = -1;
    int m_master = -1;
    QByteArray m_screen;
    qsizetype m_mark = 0;
    int m_exitCode = kRunning;
};

// The server's command and variable names, as its cmdlist and cvarlist give them; any other command echoed.
void answerWithNames(FakeServer& server)
{
    answerWith(server, [](const QByteArray& command) -> QByteArray {
        if (command == "cmdlist")
            return "status\nsay\nmap\n3 commands\n";
        if (command == "cvarlist")
            return "S U   L   g_gametype \"0\"\n"
                   "S         g_gravity \"800\"\n"
                   "          sv_hostname \"x\"\n"
                   "S         sv_maxclients \"12\"\n"
                   "          sv_MaxPing \"0\"\n"
                   "5 total cvars\n5 cvar indexes\n";
        return "did: " + command + '\n';
    });
}
} // namespace

// The server's own rule for one source address: ten at once, then one a second; the rest dropped without a
// word. Requests are read when this process next runs, which on a busy machine may be a little after they
// came: one read late makes the next look early by as much, so a little is forgiven.
struct Allowance {
    static constexpr qint64 kReadingDelayMs = 200;
    QElapsedTimer clock;
    qint64 nextFree = 0; // when the allowance is next free, as the server counts it
    int dropped = 0;

    Allowance() { clock.start(); }
    // Whether a request arriving now is taken.
    bool take()
    {
        const qint64 now = clock.elapsed();
        if (now + kReadingDelayMs < nextFree - 9 * 1000) {
            ++dropped;
            return false;
        }
        nextFree = std::max(nextFree, now) + 1000;
        return true;
    }
};

class TestCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->path(); }

    void writeConsoleIni(quint16 port, const QByteArray& extra = {})
    {
        QFile ini(folder() + "/console.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(port) + '\n' + extra);
    }

    // Starts the tool on the config folder, with no display of any kind: the tool must not need one.
    bool start(QProcess& process, QStringList arguments, const QByteArray& envPassword)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUILLMARK_RCON_PASSWORD"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", folder() + "/home");
        env.insert("XDG_CONFIG_HOME", folder() + "/home/.config");
        if (!envPassword.isEmpty())
            env.insert("QUILLMARK_RCON_PASSWORD", QString::fromLatin1(envPassword));
        process.setProcessEnvironment(env);
        arguments.prepend(folder());
        arguments.prepend("--config-dir");
        process.start(QUILLMARK_CLI, arguments);
        return process.waitForStarted(5000);
    }

    // Runs the tool with the config folder, the fake servers answering meanwhile (this process runs their
    // event loop), bounded by `limitMs`.
    Result run(
        QStringList arguments, const QByteArray& envPassword = {}, const QByteArray& input = {}, int limitMs = 20000)
    {
        Result result;
        QProcess process;
        if (!start(process, arguments, envPassword))
            return result;
        const QString cmdlinePath = QStringLiteral("/proc/%1/cmdline").arg(process.processId());
        process.write(input);
        process.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < limitMs) {
            // Read while it runs (the first moments after the start may show none yet).
            QFile cmdline(cmdlinePath);
            if (cmdline.open(QIODevice::ReadOnly))
                result.commandLineSeen += cmdline.readAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(10);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    QByteArray allFilesUnder(const QString& path)
    {
        QByteArray all;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    QByteArray logOfFirstServer() { return allFilesUnder(folder() + "/logs/server 1"); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("envPassword");
        QTest::addColumn<int>("firstServer"); // 0 answers, 1 silent
        QTest::addColumn<QByteArray>("knownPassword");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("commandsReceived");

        const QStringList say{"say", "hello"};
        QTest::newRow("answered") << say << kPassword << 0 << kPassword << 0 << 1;
        QTest::newRow("silent server") << (QStringList{"--timeout", "1"} + say) << kPassword << 1 << kPassword << 1
                                       << 1;
        QTest::newRow("password refused") << say << QByteArray("wrong") << 0 << kPassword << 2 << 1;
        QTest::newRow("no password anywhere") << say << QByteArray() << 0 << kPassword << 2 << 0;
        QTest::newRow("--password refused")
            << (QStringList{"--password", "x"} + say) << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("--password= refused")
            << (QStringList{"--password=x"} + say) << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("-p refused") << (QStringList{"-p", "x"} + say) << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("unknown option") << (QStringList{"--bogus"} + say) << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("no command") << QStringList{} << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("not in the list") << (QStringList{"-s", "no such server"} + say) << kPassword << 0 << kPassword
                                         << 3 << 0;
        // The server would cut the line at "//": told, and not sent.
        QTest::newRow("mangled") << QStringList{"say", "see", "http://example.org"} << kPassword << 0 << kPassword << 3
                                 << 0;
        QTest::newRow("mangled, forced") << QStringList{"--force", "say", "see", "http://example.org"} << kPassword << 0
                                         << kPassword << 0 << 1;
        // One answering, one silent: some answered.
        QTest::newRow("one of two") << (QStringList{"--timeout", "3", "-s", "server 1", "-s", "%SILENT%"} + say)
                                    << kPassword << 0 << kPassword << 4 << 1;
        // A command that changes servers goes to several only with --yes.
        QTest::newRow("changes two, no --yes") << QStringList{"-s", "server 1", "-s", "%SILENT%", "map", "oa_dm2"}
                                               << kPassword << 0 << kPassword << 3 << 0;
        QTest::newRow("changes two, --yes")
            << QStringList{"--yes", "--timeout", "3", "-s", "server 1", "-s", "%SILENT%", "map", "oa_dm2"} << kPassword
            << 0 << kPassword << 4 << 1;
        QTest::newRow("changes one") << QStringList{"map", "oa_dm2"} << kPassword << 0 << kPassword << 0 << 1;
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, envPassword);
        QFETCH(int, firstServer);
        QFETCH(QByteArray, knownPassword);
        QFETCH(int, exitCode);
        QFETCH(int, commandsReceived);

        FakeServer server;
        server.keepStatusQueriesApart();
        if (firstServer == 0)
            answerWith(
                server, [](const QByteArray&) { return QByteArray("ok\n"); }, knownPassword);
        FakeServer silent;
        writeConsoleIni(server.port());
        arguments.replaceInStrings("%SILENT%", QStringLiteral("127.0.0.1:%1").arg(silent.port()));

        const Result result = run(arguments, envPassword);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(rconCommands(server).size(), commandsReceived);
        if (exitCode == 3)
            QVERIFY(silent.received().isEmpty());
        if (QTest::currentDataTag() == QByteArray("--password refused")) {
            // Why, and what to use instead.
            QVERIFY(result.err.contains("ps"));
            QVERIFY(result.err.contains("QUILLMARK_RCON_PASSWORD"));
            QVERIFY(result.err.contains("--password-file"));
        }
    }

    // The first place that has a password wins: environment, then the file, then the settings.
    void passwordOrder_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("environment first") << QByteArray("fromenv") << QByteArray("fromfile\r\nsecond line\n")
                                           << QByteArray("fromini") << QByteArray("fromenv");
        QTest::newRow("then the file") << QByteArray() << QByteArray("fromfile\r\nsecond\n") << QByteArray("fromini")
                                       << QByteArray("fromfile");
        QTest::newRow("file without line end")
            << QByteArray() << QByteArray("fromfile") << QByteArray() << QByteArray("fromfile");
        QTest::newRow("then the settings")
            << QByteArray() << QByteArray() << QByteArray("fromini") << QByteArray("fromini");
    }

    void passwordOrder()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, sent);
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWith(
            server, [](const QByteArray&) { return QByteArray("ok\n"); }, sent);
        writeConsoleIni(server.port(), kept.isEmpty() ? QByteArray() : "Password=" + kept + '\n');
        QStringList arguments;
        if (!file.isEmpty()) {
            QFile pw(folder() + "/pw");
            QVERIFY(pw.open(QIODevice::WriteOnly));
            pw.write(file);
            pw.close();
            pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            arguments << "--password-file" << pw.fileName();
        }
        const Result result = run(arguments << "say"
                                            << "x",
            env);
        QCOMPARE(server.received().size(), 1);
        QCOMPARE(readRequest(server.received().first()).password, sent);
        QCOMPARE(result.exitCode, 0);
    }

    void jsonOfTwoServers()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWith(server, [](const QByteArray&) { return kStatusAnswer; });
        FakeServer silent;
        writeConsoleIni(server.port(), "Name=^3Main ^7Arena\n");
        const Result result = run({"--json", "--timeout", "3", "-s", "main arena", "-s",
                                      QStringLiteral("127.0.0.1:%1").arg(silent.port()), "status"},
            kPassword);
        QCOMPARE(result.exitCode, 4);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray servers = document.array();
        QCOMPARE(servers.size(), 2);

        const QJsonObject first = servers[0].toObject();
        QCOMPARE(first["name"].toString(), "Main Arena");
        QCOMPARE(first["address"].toString(), "127.0.0.1");
        QCOMPARE(first["port"].toInt(), server.port());
        QCOMPARE(first["state"].toString(), "answered");
        QVERIFY(!first.contains("reason"));
        QCOMPARE(first["lines"].toArray().size(), 5);
        QCOMPARE(first["lines"].toArray()[3].toString().trimmed().left(18), "0     5    0 RedBo");
        QCOMPARE(first["map"].toString(), "oa_dm1");
        const QJsonArray players = first["players"].toArray();
        QCOMPARE(players.size(), 2);
        QCOMPARE(players[0].toObject()["name"].toString(), "RedBot");
        QCOMPARE(players[0].toObject()["address"].toString(), "bot");
        QCOMPARE(players[1].toObject()["slot"].toInt(), 3);
        QCOMPARE(players[1].toObject()["score"].toInt(), 12);
        QCOMPARE(players[1].toObject()["ping"].toInt(), 48);
        QCOMPARE(players[1].toObject()["name"].toString(), "Blue");
        QCOMPARE(players[1].toObject()["address"].toString(), "203.0.113.5:27960");

        const QJsonObject second = servers[1].toObject();
        QCOMPARE(second["state"].toString(), "no answer");
        QCOMPARE(second["port"].toInt(), silent.port());
        QVERIFY(!second["reason"].toString().isEmpty());
        QVERIFY(second["lines"].toArray().isEmpty());
    }

    void jsonOfRefusalAndNoPassword_data()
    {
        QTest::addColumn<QByteArray>("envPassword");
        QTest::addColumn<QString>("state");
        QTest::newRow("refused") << QByteArray("wrong") << "refused password";
        QTest::newRow("none found") << QByteArray() << "not sent";
    }

    void jsonOfRefusalAndNoPassword()
    {
        QFETCH(QByteArray, envPassword);
        QFETCH(QString, state);
        FakeServer server;
        server.keepStatusQueriesApart();
        echoServer(server);
        writeConsoleIni(server.port());
        const Result result = run({"--json", "status"}, envPassword);
        QCOMPARE(result.exitCode, 2);
        const QJsonObject only = QJsonDocument::fromJson(result.out).array().first().toObject();
        QCOMPARE(only["state"].toString(), state);
        QVERIFY(!only["reason"].toString().isEmpty());
    }

    // Thirty commands from standard input, each through the pacer (ten at once, then one a second): every one
    // reaches the server, in order, once; blank and comment lines are not commands.
    void commandsFromStdinInOrder()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        echoServer(server);
        writeConsoleIni(server.port());
        QByteArray input = "# a comment\n\n";
        QList<QByteArray> expected;
        for (int i = 1; i <= 30; ++i) {
            expected.append("say line " + QByteArray::number(i));
            input += expected.last() + (i % 2 ? "\n" : "\r\n");
            if (i == 15)
                input += "   \n  # another\n";
        }
        const Result result = run({"--timeout", "60", "-"}, kPassword, input, 90000);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(rconCommands(server), expected);
        for (const QByteArray& command : expected)
            QVERIFY(result.out.contains("did: " + command + '\n'));
        QVERIFY(result.out.indexOf("line 9\n") < result.out.indexOf("line 10\n"));
    }

    // The timed tasks are the window program's: a run of the tool neither sends one (long overdue here, and at
    // the map its answer shows) nor marks their file with the runs it missed.
    void tasksLeftToTheWindowProgram()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        echoServer(server);
        writeConsoleIni(server.port());
        const QByteArray tasks = "[task 1]\n"
                                 "command=say every minute\n"
                                 "when=every 1\n"
                                 "enabled=yes\n"
                                 "made=2026-01-01T09:00:00Z\n"
                                 "\n"
                                 "[task 2]\n"
                                 "command=say at each map\n"
                                 "when=map change\n"
                                 "enabled=yes\n"
                                 "made=2026-01-01T09:00:00Z\n";
        QFile file(folder() + "/tasks.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tasks);
        file.close();
        const Result result = run({"say", "from the terminal"}, kPassword);
        QCOMPARE(result.exitCode, 0);
        QTest::qWait(300);
        QCOMPARE(rconCommands(server), QList<QByteArray>{"say from the terminal"});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), tasks);
    }

    // Two programs on one folder (two runs of the tool here; the window program shares the same way) send
    // from one address: the server counts them together and drops what passes its allowance. Together they
    // keep within it: every line of both scripts reaches the server, each script in order, and the shared
    // log holds every command and answer.
    void besideAnotherProgram()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        Allowance allowance;
        server.setResponder([&](const QByteArray& datagram) -> QList<QByteArray> {
            if (!allowance.take())
                return {};
            const Request request = readRequest(datagram);
            return {FakeServer::printDatagram("did: " + request.command + '\n')};
        });
        writeConsoleIni(server.port());
        QByteArray first;
        QByteArray second;
        QList<QByteArray> firstLines;
        QList<QByteArray> secondLines;
        for (int i = 1; i <= 30; ++i) {
            firstLines.append("say script line " + QByteArray::number(i));
            first += firstLines.last() + '\n';
        }
        for (int i = 1; i <= 12; ++i) {
            secondLines.append("say other line " + QByteArray::number(i));
            second += secondLines.last() + '\n';
        }
        QProcess one;
        QProcess other;
        QVERIFY(start(one, {"--timeout", "120", "-"}, kPassword));
        QVERIFY(start(other, {"--timeout", "120", "-"}, kPassword));
        one.write(first);
        one.closeWriteChannel();
        other.write(second);
        other.closeWriteChannel();
        QVERIFY(QTest::qWaitFor(
            [&] { return one.state() == QProcess::NotRunning && other.state() == QProcess::NotRunning; }, 150000));
        const QByteArray oneErr = one.readAllStandardError();
        QCOMPARE(allowance.dropped, 0);
        QVERIFY2(one.exitCode() == 0, oneErr.constData());
        QCOMPARE(other.exitCode(), 0);
        QList<QByteArray> firstSeen;
        QList<QByteArray> secondSeen;
        for (const QByteArray& command : rconCommands(server))
            (command.startsWith("say script") ? firstSeen : secondSeen).append(command);
        QCOMPARE(firstSeen, firstLines);
        QCOMPARE(secondSeen, secondLines);
        const QByteArray out = one.readAllStandardOutput();
        for (const QByteArray& line : firstLines)
            QVERIFY(out.contains("did: " + line + '\n'));
        // Both wrote the one log: each command (marked) and each answer once, whole lines.
        const QByteArray log = logOfFirstServer();
        for (const QByteArray& line : firstLines + secondLines) {
            QCOMPARE(log.count("]" + line + "  (from the command line)\n"), qsizetype(1));
            QCOMPARE(log.count(" did: " + line + '\n'), qsizetype(1));
        }
    }

    // The window program itself on the folder, asking the server for its player list every two seconds,
    // while a 30-line script runs from the command line: both send from one address and the server drops
    // what passes its allowance. Every line arrives in order, and every ask of the window's is answered.
    void besideTheWindowProgram()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        Allowance allowance;
        server.setResponder([&](const QByteArray& datagram) -> QList<QByteArray> {
            if (!allowance.take())
                return {};
            const Request request = readRequest(datagram);
            if (request.command == "status")
                return {FakeServer::printDatagram("map: oa_dm1\n"
                                                  "num score ping name            lastmsg address               qport rate\n"
                                                  "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                                                  "  0     5    0 Sarge^7               0 bot                       0 16384\n\n")};
            return {FakeServer::printDatagram("did: " + request.command + '\n')};
        });
        writeConsoleIni(server.port(), "Password=" + kPassword + "\n[history]\nPollSeconds=2\n");

        // The window program finds its files in <configuration>/Quillmark: here, this test's folder.
        QTemporaryDir configuration;
        QVERIFY(QFile::link(folder(), configuration.filePath(QStringLiteral("Quillmark"))));
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QUILLMARK_RCON_PASSWORD"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", folder() + "/home");
        env.insert("XDG_CONFIG_HOME", configuration.path());
        window.setProcessEnvironment(env);
        window.start(QUILLMARK_WINDOW, {});
        QVERIFY(window.waitForStarted(10000));
        const auto windowAsks = [&server] { return rconCommands(server).count("status"); };
        QVERIFY2(QTest::qWaitFor([&] { return windowAsks() >= 1; }, 20000), window.readAllStandardError().constData());

        QByteArray script;
        QList<QByteArray> lines;
        for (int i = 1; i <= 30; ++i) {
            lines.append("say script line " + QByteArray::number(i));
            script += lines.last() + '\n';
        }
        const qsizetype asksBefore = windowAsks();
        QProcess cli;
        QVERIFY(start(cli, {"--timeout", "120", "-"}, kPassword));
        cli.write(script);
        cli.closeWriteChannel();
        QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 150000));
        const qsizetype asksDuring = windowAsks() - asksBefore;
        window.kill();
        window.waitForFinished(5000);

        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QCOMPARE(allowance.dropped, 0);
        QList<QByteArray> seen;
        for (const QByteArray& command : rconCommands(server))
            if (command.startsWith("say script"))
                seen.append(command);
        QCOMPARE(seen, lines);
        // The script took some 20 s at one a second: the window kept asking all along, and lost none.
        QVERIFY2(asksDuring >= 3, QByteArray::number(asksDuring).constData());
    }

    void passwordStaysHidden()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWith(server, [](const QByteArray&) { return QByteArray("done here\n"); });
        writeConsoleIni(server.port());
        // Changing the server's password is shown and logged with the new one hidden too.
        const Result result = run({"rconpassword", "NewSecret-42"}, kPassword);
        QCOMPARE(result.exitCode, 0);
        // It reached the server, so it was used ...
        QCOMPARE(readRequest(server.received().value(0)).password, kPassword);
        // ... and went nowhere else.
        QVERIFY(result.commandLineSeen.contains("rconpassword"));
        QVERIFY(!result.commandLineSeen.contains(kPassword));
        QVERIFY(!result.out.contains(kPassword));
        QVERIFY(!result.err.contains(kPassword));
        const QByteArray files = allFilesUnder(folder());
        QVERIFY(!files.isEmpty());
        QVERIFY(!files.contains(kPassword));
        QVERIFY(!files.contains("NewSecret-42"));
        // The log holds the command, marked, and the answer.
        const QByteArray log = logOfFirstServer();
        QVERIFY2(log.contains("]rconpassword *"), log.constData());
        QVERIFY(log.contains("(from the command line)"));
        QVERIFY(log.contains("done here"));
    }

    // What a terminal would take for its own commands never comes through from the server.
    void outputText_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("piped: codes left out") << "auto" << QByteArray("^1Red^7 ok\n") << QByteArray("Red ok\n");
        QTest::newRow("never") << "never" << QByteArray("^1Red^7 ok\n") << QByteArray("Red ok\n");
        QTest::newRow("always") << "always" << QByteArray("^1Red^7 ok\n") << QByteArray("\x1b[31mRed\x1b[0m ok\n");
        QTest::newRow("colour ends with its line")
            << "always" << QByteArray("^2a\nb\n") << QByteArray("\x1b[32ma\x1b[0m\nb\n");
        QTest::newRow("escape sequence") << "always" << QByteArray("x\x1b]0;owned\x07y\n")
                                         << QByteArray("x?]0;owned?y\n");
        QTest::newRow("latin-1 as the locale") << "never" << QByteArray("caf\xe9\n") << QByteArray("caf\xc3\xa9\n");
        QTest::newRow("no line end") << "never" << QByteArray("bare") << QByteArray("bare\n");
    }

    void outputText()
    {
        QFETCH(QString, colour);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, out);
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWith(server, [answer](const QByteArray&) { return answer; });
        writeConsoleIni(server.port());
        qputenv("LC_ALL", "C.UTF-8");
        const Result result = run({"--color=" + colour, "say", "x"}, kPassword);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, out);
    }

    void rawKeepsBytes()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWith(server, [](const QByteArray&) { return QByteArray("^1R\xe9\n"); });
        writeConsoleIni(server.port());
        const Result result = run({"--raw", "say", "x"}, kPassword);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("^1R\xe9\n"));
    }

    void severalServersGrouped()
    {
        FakeServer first;
        first.keepStatusQueriesApart();
        answerWith(first, [](const QByteArray&) { return QByteArray("one\n"); });
        FakeServer second;
        second.keepStatusQueriesApart();
        answerWith(second, [](const QByteArray&) { return QByteArray("two\n"); });
        writeConsoleIni(first.port(), "Name=Alpha\n");
        const Result result
            = run({"-s", "alpha", "-s", QStringLiteral("127.0.0.1:%1").arg(second.port()), "say", "x"}, kPassword);
        QCOMPARE(result.exitCode, 0);
        // The server named by its address leaves its log, and no empty folders for files it never has.
        QVERIFY(!QDir(folder() + "/servers").exists());
        QVERIFY(QDir(folder() + "/logs").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 2);
        QCOMPARE(result.out,
            QStringLiteral("== Alpha (127.0.0.1:%1)\none\n== 127.0.0.1:%2 (127.0.0.1:%2)\ntwo\n")
                .arg(first.port())
                .arg(second.port())
                .toLatin1());
    }

    // Servers of the list by section or name, each with the password the list keeps for it.
    void listedServers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("section, any case") << QStringList{"-s", "SERVER 2"} << QByteArray("beta\n");
        QTest::newRow("name without colour codes") << QStringList{"-s", "beta base"} << QByteArray("beta\n");
        QTest::newRow("same server twice") << QStringList{"-s", "beta base", "-s", "server 2"} << QByteArray("beta\n");
        QTest::newRow("all") << QStringList{"--all"}
                             << QByteArray("== First (127.0.0.1:%1)\nfirst\n== Beta Base (127.0.0.1:%2)\nbeta\n");
        QTest::newRow("default: the first") << QStringList{} << QByteArray("first\n");
    }

    void listedServers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, out);
        FakeServer first;
        first.keepStatusQueriesApart();
        answerWith(
            first, [](const QByteArray&) { return QByteArray("first\n"); }, "pw-one");
        FakeServer second;
        second.keepStatusQueriesApart();
        answerWith(
            second, [](const QByteArray&) { return QByteArray("beta\n"); }, "pw-two");
        writeConsoleIni(first.port(), "Name=First\nPassword=pw-one\n");
        QFile servers(folder() + "/servers.ini");
        QVERIFY(servers.open(QIODevice::WriteOnly));
        servers.write("[server 2]\nName=^2Beta ^7Base\nIPAddress=127.0.0.1\nport=" + QByteArray::number(second.port())
            + "\nPassword=pw-two\n");
        servers.close();
        const Result result = run(arguments << "say"
                                            << "x");
        QCOMPARE(result.exitCode, 0);
        if (out.contains("%1"))
            out = QString::fromLatin1(out).arg(first.port()).arg(second.port()).toLatin1();
        QCOMPARE(result.out, out);
        QCOMPARE(rconCommands(second).size(), out.contains("beta") ? 1 : 0);
    }

    void nothingListening()
    {
        quint16 port = 0;
        {
            QUdpSocket probe;
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            port = probe.localPort();
        }
        writeConsoleIni(port);
        QElapsedTimer clock;
        clock.start();
        // The system's refusal ends the wait: no need to sit out the time-out.
        const Result result = run({"--timeout", "30", "say", "x"}, kPassword);
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.contains("no answer"));
        QVERIFY(clock.elapsed() < 10000);
    }

    void query_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("plain") << false;
        QTest::newRow("json") << true;
    }

    void query()
    {
        QFETCH(bool, json);
        FakeServer server;
        server.setResponder([](const QByteArray& datagram) -> QList<QByteArray> {
            const QByteArray ask = QByteArray(4, char(0xFF)) + "getstatus ";
            if (!datagram.startsWith(ask))
                return {};
            const QByteArray challenge = datagram.mid(ask.size());
            return {QByteArray(4, char(0xFF)) + "statusResponse\n\\challenge\\" + challenge
                + "\\sv_hostname\\^1Fake\\mapname\\oa_dm4\\sv_maxclients\\12\n5 0 \"^1Bot\"\n7 48 \"Human\"\n"};
        });
        writeConsoleIni(server.port());
        // No password anywhere: the status query needs none.
        const Result result = run(json ? QStringList{"query", "--json"} : QStringList{"query"});
        QCOMPARE(result.exitCode, 0);
        for (const QByteArray& datagram : server.received())
            QVERIFY(!datagram.startsWith(kRconHeader));
        if (!json) {
            QVERIFY2(result.out.contains("map      oa_dm4\n"), result.out.constData());
            QVERIFY(result.out.contains("players  2 (1 humans, 1 bots) of 12\n"));
            QVERIFY(result.out.contains("Bot (bot)\n"));
            return;
        }
        const QJsonObject only = QJsonDocument::fromJson(result.out).array().first().toObject();
        QCOMPARE(only["state"].toString(), "answered");
        QCOMPARE(only["map"].toString(), "oa_dm4");
        QCOMPARE(only["hostname"].toString(), "Fake");
        QCOMPARE(only["humans"].toInt(), 1);
        QCOMPARE(only["bots"].toInt(), 1);
        QCOMPARE(only["max"].toInt(), 12);
        QVERIFY(only["ping"].toInt() >= 0);
        QCOMPARE(only["players"].toArray().size(), 2);
    }

    void querySilent()
    {
        FakeServer silent;
        writeConsoleIni(silent.port());
        const Result result = run({"query", "--timeout", "1"});
        QCOMPARE(result.exitCode, 1);
    }

    // The interactive mode at a terminal: keys typed one step at a time, each step waiting for what the
    // screen must show before the next; then what reached the server, in order.
    void interactive_data()
    {
        QTest::addColumn<QList<QByteArray>>("keys"); // typed in turn
        QTest::addColumn<QList<QByteArray>>("shows"); // after each, what the screen shows
        QTest::addColumn<QList<QByteArray>>("commands");

        using L = QList<QByteArray>;
        // Tab asks the server's names once (through the pacer) and completes from both lists.
        QTest::newRow("Tab completes a variable")
            << L{"g_gamety\t", "\r", "status\r", ":q\r"} << L{"g_gametype", "did: g_gametype", "did: status", ""}
            << L{"cmdlist", "cvarlist", "g_gametype", "status"};
        QTest::newRow("Tab completes a command")
            << L{"sta\t", "\r", ":q\r"} << L{"status", "did: status", ""} << L{"cmdlist", "cvarlist", "status"};
        // Two names start so: their common start (letter case as the first spells it); a second Tab lists both.
        QTest::newRow("Tab lists several")
            << L{"sv_m\t", "\t", "\r", ":q\r"} << L{"sv_max", "sv_MaxPing", "did: sv_max", ""}
            << L{"cmdlist", "cvarlist", "sv_max"};
        QTest::newRow("Up recalls") << L{"say one\r", "\x1b[A\r", ":q\r"} << L{"did: say one", "did: say one", ""}
                                    << L{"say one", "say one"};
        // quit and exit are the server's: sent like any command; Ctrl+D ends.
        QTest::newRow("quit and exit are sent")
            << L{"quit\r", "exit\r", "\x04"} << L{"did: quit", "did: exit", ""} << L{"quit", "exit"};
        QTest::newRow("blank lines are not sent")
            << L{"\r", "   \r", "say x\r", ":q\r"} << L{"> ", "> ", "did: say x", ""} << L{"say x"};
    }

    void interactive()
    {
        QFETCH(QList<QByteArray>, keys);
        QFETCH(QList<QByteArray>, shows);
        QFETCH(QList<QByteArray>, commands);
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWithNames(server);
        writeConsoleIni(server.port());
        Terminal terminal({"--config-dir", folder()}, kPassword, folder() + "/home");
        QVERIFY(terminal.started());
        QVERIFY2(terminal.waitFor("> "), terminal.screen().constData());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            terminal.type(keys[i]);
            if (!shows[i].isEmpty())
                QVERIFY2(terminal.waitFor(shows[i]),
                    (keys[i] + " did not show " + shows[i] + ":\n" + terminal.screen().toPercentEncoding(" >:"))
                        .constData());
        }
        QCOMPARE(terminal.waitForExit(), 0);
        QCOMPARE(rconCommands(server), commands);
        // Each is in the server's log, marked as the command line's.
        const QByteArray log = logOfFirstServer();
        for (const QByteArray& command : commands)
            if (command != "cmdlist" && command != "cvarlist")
                QVERIFY2(log.contains("]" + command + "  (from the command line)"), log.constData());
    }

    // Typed lines are kept for the next run in a file of the tool's own (the owner's only), but never one that
    // holds the rcon password.
    void interactiveHistoryKept()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWithNames(server);
        writeConsoleIni(server.port());
        {
            Terminal terminal({"--config-dir", folder()}, kPassword, folder() + "/home");
            QVERIFY(terminal.waitFor("> "));
            terminal.type("say kept\r");
            QVERIFY(terminal.waitFor("did: say kept"));
            terminal.type("rconpassword NewSecret-42\r");
            QVERIFY(terminal.waitFor("did: rconpassword"));
            // Not recalled in this run either: Up brings back the line before it.
            terminal.type("\x1b[A\r");
            QVERIFY(terminal.waitFor("did: say kept"));
            terminal.type(":q\r");
            QCOMPARE(terminal.waitForExit(), 0);
        }
        const QString path = folder() + "/cli-history.txt";
        QFile history(path);
        QVERIFY(history.open(QIODevice::ReadOnly));
        QCOMPARE(history.readAll(), QByteArray("say kept\n"));
        QCOMPARE(int(QFileInfo(path).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
            0);
        // The window's own history is another file, untouched.
        QVERIFY(!QFile::exists(folder() + "/history.txt"));
        server.clearReceived();
        Terminal again({"--config-dir", folder()}, kPassword, folder() + "/home");
        QVERIFY(again.waitFor("> "));
        again.type("\x1b[A\r");
        QVERIFY(again.waitFor("did: say kept"));
        again.type(":q\r");
        QCOMPARE(again.waitForExit(), 0);
        QCOMPARE(rconCommands(server), QList<QByteArray>{"say kept"});
    }

    // A refused password ends the interactive mode with the password's exit code: each further line would be
    // one more refusal counted against the server's allowance.
    void interactiveRefusedPassword()
    {
        FakeServer server;
        server.keepStatusQueriesApart();
        answerWithNames(server);
        writeConsoleIni(server.port());
        Terminal terminal({"--config-dir", folder()}, "wrong", folder() + "/home");
        QVERIFY(terminal.waitFor("> "));
        terminal.type("status\r");
        QCOMPARE(terminal.waitForExit(), 2);
        QVERIFY(terminal.screen().contains("refused"));
        QCOMPARE(rconCommands(server), QList<QByteArray>{"status"});
    }

    void helpTellsExitCodes()
    {
        const Result result = run({"--help"});
        QCOMPARE(result.exitCode, 0);
        for (const char* code : {"0  every", "1  no server", "2  a password", "3  usage", "4  some"})
            QVERIFY2(result.out.contains(code), code);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
