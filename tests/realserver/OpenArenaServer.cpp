#include "realserver/OpenArenaServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// The fixture's own source addresses, 127.0.0.2 and on (see the class comment); 127.0.0.1 is left to the
// program under test.
constexpr int kFixtureAddresses = 8;
const QHostAddress kServerAddress(QHostAddress::LocalHost);

const QByteArray kReadyProbe = "echo quillmark-fixture-ready";

// How long a request may wait for its first datagram before it counts as dropped. A busy server answers
// within a frame or two (50 ms each); the margin is for a loaded test machine.
constexpr int kFirstDatagramMs = 1500;
// How long a start-up probe waits for its answer before the next one goes out.
constexpr int kProbeWaitMs = 100;
constexpr int kMaxProbes = 300;
// After a dropped request the server lets one more through about every second.
constexpr int kRateLimitPauseMs = 1100;
// A hard bound on any one request, however the server trickles.
constexpr int kRequestBoundMs = 10000;

QByteArray serverConfig(const QByteArray& password, const char* map)
{
    QByteArray cfg;
    cfg += "// Written by the test fixture for one run of the server.\n";
    cfg += "set rconpassword \"" + password + "\"\n";
    cfg += "set sv_maxclients 32\n";
    cfg += "set g_gametype 0\n";
    // No frag limit: many bots would otherwise end the match and restart the map in the middle of a test.
    cfg += "set fraglimit 0\n";
    cfg += "set bot_enable 1\n";
    // Bot chatter would turn up at random in the answers the tests read.
    cfg += "set bot_nochat 1\n";
    // Never announce the server anywhere.
    for (int i = 1; i <= 5; ++i)
        cfg += "set sv_master" + QByteArray::number(i) + " \"\"\n";
    cfg += "map " + QByteArray(map) + "\n";
    return cfg;
}

} // namespace

QString OpenArenaServer::enginePath()
{
    return QStringLiteral("/usr/lib/ioquake3/ioq3ded");
}

QString OpenArenaServer::gameDataPath()
{
    return QStringLiteral("/usr/lib/openarena-server");
}

const QStringList& OpenArenaServer::botNames()
{
    static const QStringList names
        = {QStringLiteral("Angelyss"), QStringLiteral("Arachna"), QStringLiteral("Assassin"), QStringLiteral("Ayumi"),
            QStringLiteral("Beret"), QStringLiteral("Dark"), QStringLiteral("Gargoyle"), QStringLiteral("Grism"),
            QStringLiteral("Jenna"), QStringLiteral("Kyonshi"), QStringLiteral("Liz"), QStringLiteral("Major"),
            QStringLiteral("Merman"), QStringLiteral("Penguin"), QStringLiteral("Rai"), QStringLiteral("Sarge"),
            QStringLiteral("Sergei"), QStringLiteral("Skelebot"), QStringLiteral("Tanisha"), QStringLiteral("Tony")};
    return names;
}

const QByteArray& OpenArenaServer::replyHeader()
{
    static const QByteArray header("\xFF\xFF\xFF\xFFprint\n");
    return header;
}

QByteArray OpenArenaServer::Reply::text() const
{
    QByteArray joined;
    for (const QByteArray& d : datagrams)
        joined += d.startsWith(replyHeader()) ? d.mid(replyHeader().size()) : d;
    return joined;
}

qint64 OpenArenaServer::Reply::byteCount() const
{
    qint64 n = 0;
    for (const QByteArray& d : datagrams)
        n += d.size();
    return n;
}

int OpenArenaServer::openedPort(const QByteArray& console)
{
    // "Opening IP socket: 127.0.0.1:<port>", followed by a bind warning when that port was taken, in which
    // case the server tries the next port. The last attempt counts once the line after it shows no warning.
    static const QRegularExpression opening(
        QStringLiteral("^Opening IP socket: 127\\.0\\.0\\.1:(\\d+)\n(.*)\n"), QRegularExpression::MultilineOption);
    int port = -1;
    QRegularExpressionMatchIterator it = opening.globalMatch(QString::fromLatin1(console));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        port = m.captured(2).startsWith(QLatin1String("WARNING: NET_IPSocket")) ? -1 : m.captured(1).toInt();
    }
    return port;
}

OpenArenaServer::OpenArenaServer() = default;

OpenArenaServer::~OpenArenaServer()
{
    stop();
}

bool OpenArenaServer::fail(const QString& why)
{
    m_error = why;
    if (m_process.state() != QProcess::NotRunning)
        m_error += QStringLiteral("\n--- last lines of the server console ---\n") + consoleTail(40);
    stop();
    return false;
}

bool OpenArenaServer::start(int timeoutMs)
{
    m_error.clear();
    if (!QFileInfo(enginePath()).isExecutable())
        return fail(QStringLiteral("The OpenArena dedicated server is not installed: %1 is missing. It comes with "
                                   "Debian's package openarena-server, which `make test` installs.")
                        .arg(enginePath()));
    if (!QFileInfo(gameDataPath() + QStringLiteral("/baseoa")).isDir())
        return fail(QStringLiteral("The OpenArena game data is missing: %1/baseoa does not exist (Debian package "
                                   "openarena-server).")
                        .arg(gameDataPath()));
    if (!m_home.isValid())
        return fail(QStringLiteral("Cannot create a temporary home folder for the server."));

    const QString gameDir = m_home.filePath(QStringLiteral("baseoa"));
    QDir().mkpath(gameDir);
    {
        QFile cfg(gameDir + QStringLiteral("/quillmark-server.cfg"));
        const QByteArray text = serverConfig(m_password, mapName());
        if (!cfg.open(QIODevice::WriteOnly) || cfg.write(text) != text.size())
            return fail(QStringLiteral("Cannot write the server configuration in %1.").arg(gameDir));
    }

    // A port that was free a moment ago. Should another process take it first, the server moves on to the
    // next port by itself; the port it got is read back from its console below.
    {
        QUdpSocket probe;
        if (!probe.bind(kServerAddress, 0))
            return fail(QStringLiteral("No free UDP port on 127.0.0.1: %1").arg(probe.errorString()));
        m_port = probe.localPort();
    }
    m_sockets.clear();
    for (int i = 0; i < kFixtureAddresses; ++i) {
        const QHostAddress address(QStringLiteral("127.0.0.%1").arg(2 + i));
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(address, 0))
            return fail(
                QStringLiteral("Cannot bind a socket to %1: %2").arg(address.toString(), socket->errorString()));
        m_sockets.push_back(std::move(socket));
    }

    // Everything that must be known before the network and the file system start is set on the command
    // line; the rest is in the generated configuration. The game settings follow Debian's start script.
    QStringList args;
    auto set = [&args](const QString& name, const QString& value) { args << QStringLiteral("+set") << name << value; };
    set(QStringLiteral("dedicated"), QStringLiteral("1"));
    set(QStringLiteral("net_enabled"), QStringLiteral("1")); // IPv4 only
    set(QStringLiteral("net_ip"), QStringLiteral("127.0.0.1"));
    set(QStringLiteral("net_port"), QString::number(m_port));
    set(QStringLiteral("com_basegame"), QStringLiteral("baseoa"));
    set(QStringLiteral("fs_basepath"), gameDataPath());
    set(QStringLiteral("fs_homepath"), m_home.path());
    set(QStringLiteral("com_homepath"), QStringLiteral("quillmark-oa"));
    set(QStringLiteral("com_legacyprotocol"), QStringLiteral("71"));
    set(QStringLiteral("com_protocol"), QStringLiteral("71"));
    set(QStringLiteral("ttycon"), QStringLiteral("0"));
    args << QStringLiteral("+exec") << QStringLiteral("quillmark-server.cfg");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    m_process.setProcessEnvironment(env);
    m_process.setProgram(enginePath());
    m_process.setArguments(args);
    m_process.setWorkingDirectory(m_home.path());
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_home.filePath(QStringLiteral("console.log")));
    // Should the test process die without cleaning up, the server goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });

    QElapsedTimer clock;
    clock.start();
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return fail(QStringLiteral("Cannot start %1: %2").arg(enginePath(), m_process.errorString()));

    int probes = 0;
    while (clock.elapsed() < timeoutMs && probes < kMaxProbes) {
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("The server ended during start-up (exit code %1).\n--- its console ---\n%2")
                            .arg(m_process.exitCode())
                            .arg(consoleTail(60)));
        if (m_msToSocket < 0) {
            const int port = openedPort(consoleOutput());
            if (port < 0) {
                QTest::qWait(20);
                continue;
            }
            m_msToSocket = clock.elapsed();
            m_port = quint16(port);
        }
        // The socket is open, but a request that comes in while the map is still loading is dropped
        // unanswered: ask again until one is answered.
        ++probes;
        const Reply reply
            = request(replyHeader().left(4) + "rcon " + m_password + ' ' + kReadyProbe, kProbeWaitMs, 50, 1);
        if (reply.text().contains("quillmark-fixture-ready")) {
            m_msToReady = clock.elapsed();
            return true;
        }
    }
    return fail(QStringLiteral("The server did not answer an rcon request within %1 ms (%2 probes).")
                    .arg(clock.elapsed())
                    .arg(probes));
}

void OpenArenaServer::stop(int graceMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(graceMs)) {
        qWarning("OpenArenaServer: the server did not end within %d ms of SIGTERM; killing it", graceMs);
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool OpenArenaServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QByteArray OpenArenaServer::consoleOutput() const
{
    QFile log(m_home.filePath(QStringLiteral("console.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool OpenArenaServer::waitForConsole(const QByteArray& needle, int timeoutMs, qsizetype from) const
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (consoleOutput().indexOf(needle, from) >= 0)
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(20);
    }
}

QString OpenArenaServer::consoleTail(int lines) const
{
    QList<QByteArray> all = consoleOutput().split('\n');
    const qsizetype skipped = qMax<qsizetype>(0, all.size() - lines);
    QString text;
    if (skipped > 0)
        text += QStringLiteral("[... %1 earlier lines ...]\n").arg(skipped);
    for (qsizetype i = skipped; i < all.size(); ++i)
        text += QString::fromLatin1(all[i]) + QLatin1Char('\n');
    return text;
}

void OpenArenaServer::printConsole() const
{
    qInfo().noquote() << "---- OpenArena server console (127.0.0.1:" << m_port << ") ----\n" + consoleTail(300)
                      << "---- end of server console ----";
}

void OpenArenaServer::printConsoleIfFailed() const
{
    if (QTest::currentTestFailed())
        printConsole();
}

OpenArenaServer::Reply OpenArenaServer::rcon(const QByteArray& command, int quietMs)
{
    return rconWithPassword(m_password, command, quietMs);
}

OpenArenaServer::Reply OpenArenaServer::rconWithPassword(
    const QByteArray& password, const QByteArray& command, int quietMs)
{
    return request(replyHeader().left(4) + "rcon " + password + ' ' + command, kFirstDatagramMs, quietMs, 3);
}

OpenArenaServer::Reply OpenArenaServer::query(const QByteArray& datagram, int quietMs)
{
    return request(datagram, kFirstDatagramMs, quietMs, 3);
}

OpenArenaServer::Reply OpenArenaServer::request(const QByteArray& datagram, int firstWaitMs, int quietMs, int attempts)
{
    if (m_sockets.empty()) {
        qWarning("OpenArenaServer: request before start()");
        return {};
    }
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        QUdpSocket& socket = *m_sockets[m_nextSocket++ % m_sockets.size()];
        // Late answers to an earlier request must not be taken for this one.
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();

        Reply reply;
        reply.from = socket.localAddress();
        if (socket.writeDatagram(datagram, kServerAddress, m_port) != datagram.size()) {
            qWarning("OpenArenaServer: cannot send: %s", qPrintable(socket.errorString()));
            return reply;
        }
        QElapsedTimer clock;
        clock.start();
        qint64 lastAt = 0;
        while (clock.elapsed() < kRequestBoundMs) {
            const qint64 wait
                = reply.datagrams.isEmpty() ? firstWaitMs - clock.elapsed() : quietMs - (clock.elapsed() - lastAt);
            if (wait <= 0)
                break;
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(wait)))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                if (d.isValid() && d.senderPort() == m_port) {
                    reply.datagrams.append(d.data());
                    lastAt = clock.elapsed();
                }
            }
        }
        if (reply.answered() || attempt == attempts)
            return reply;
        QTest::qWait(kRateLimitPauseMs);
    }
    return {};
}

QList<QPair<int, QString>> OpenArenaServer::players()
{
    return parseStatus(rcon("status").text());
}

QList<QPair<int, QString>> OpenArenaServer::parseStatus(const QByteArray& text)
{
    QList<QPair<int, QString>> list;
    const QList<QByteArray> lines = text.split('\n');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    bool inTable = false;
    for (const QByteArray& line : lines) {
        if (line.startsWith("--")) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        const QStringList fields = QString::fromLatin1(line).trimmed().split(blanks, Qt::SkipEmptyParts);
        bool isSlot = false;
        const int slot = fields.value(0).toInt(&isSlot);
        if (isSlot && fields.size() >= 4)
            list.append({slot, fields[3]});
    }
    return list;
}

QStringList OpenArenaServer::playerNames()
{
    QStringList names;
    for (const auto& player : players())
        names << player.second;
    return names;
}

bool OpenArenaServer::addBots(const QStringList& names, int timeoutMs)
{
    // One "exec" of a file instead of one request per bot: the rate limit would stretch 20 requests over
    // ten seconds. "wait 2" gives the bots already in two frames to take in the news of the next one.
    const QString file = QStringLiteral("quillmark-bots-%1.cfg").arg(++m_botFiles);
    QByteArray script;
    for (const QString& name : names)
        script += "addbot " + name.toLatin1() + "\nwait 2\n";
    QFile cfg(m_home.filePath(QStringLiteral("baseoa/") + file));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write(script) != script.size()) {
        m_error = QStringLiteral("Cannot write %1").arg(cfg.fileName());
        return false;
    }
    cfg.close();

    const QStringList before = playerNames();
    const qsizetype from = consoleOutput().size();
    const Reply exec = rcon("exec " + file.toLatin1());
    if (!exec.text().contains("execing")) {
        m_error = QStringLiteral("The server did not take \"exec %1\": %2")
                      .arg(file, QString::fromLatin1(escaped(exec.text())));
        return false;
    }
    // The server logs "ClientBegin: <slot>" as each bot enters. Reading that costs no request, so "status"
    // is asked once that count is reached, and otherwise only about once a second (the pace at which the
    // server's allowance refills).
    QElapsedTimer clock;
    clock.start();
    qint64 lastAsked = 0;
    QStringList missing = names;
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        const bool allBegun = consoleOutput().mid(from).count("ClientBegin: ") >= names.size();
        if (clock.elapsed() - lastAsked < (allBegun ? 300 : 1000))
            continue;
        lastAsked = clock.elapsed();
        QStringList present = playerNames();
        missing.clear();
        for (const QString& name : before)
            present.removeOne(name);
        for (const QString& name : names)
            if (!present.removeOne(name))
                missing << name;
        if (missing.isEmpty())
            return true;
    }
    m_error = QStringLiteral("Bots not in the game after %1 ms: %2").arg(timeoutMs).arg(missing.join(u' '));
    return false;
}

QByteArray OpenArenaServer::escaped(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (u < 0x20 || u >= 0x7F)
                out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out;
}
