// Many servers in one window: the program as built, in a process of its own, with 50 and with 500 servers in
// its list (console.ini's and the rest in servers.ini), each a fake status server on loopback; against the same
// program with console.ini's server alone. Each run has a settling period, then a measured minute:
//  - CPU: the program's user and system time over the minute (/proc/<pid>/stat), as a share of one core;
//  - memory: its resident size (VmRSS) at the end of the minute, with the many servers and with one; what the
//    servers beyond the first cost, per server;
//  - polls: how many status queries each fake server took within the minute (the program asks every 10 s).
// Three arrangements: 50 all on 127.0.0.1 (one host, ports apart: each server keeps its own allowance, so the
// program keeps a pacer for each); 50 each on an address of its own, 127.0.0.2 to 127.0.0.51, as servers on
// different hosts are; and 500, ten ports on each of those 50 addresses, as hosts that run several servers
// each. The fake servers answer every query with a status answer captured from a real server (twenty bots),
// the query's challenge echoed; they keep no rate limit of their own.
// Stdout carries one line per figure, each with its goal and whether it was met; the program's own output goes
// to stderr when it fails.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchIni.h"
#include "bench/Loopback.h"
#include "bench/Median.h"
#include "bench/Resident.h"
#include "tests/support/Captures.h"

namespace {

constexpr int kPollIntervalS = 10; // the program's poll period
// The first queries are spread over one period and the pacer's first ten go at once: the settling period
// leaves both behind.
constexpr int kDefaultSettleS = 20;
constexpr int kDefaultMeasureS = 60;
// No fake server answers more than this in one run, whatever the program asks.
constexpr int kMaxAnswers = 1000;

using Clock = std::chrono::steady_clock;

const QByteArray kQueryHead = "\xff\xff\xff\xffgetstatus ";
const QByteArray kCapturedChallenge = "\\challenge\\quillmark3\\";

// One fake server: a socket on its own loopback address or port, and when each query arrived.
struct FakeServer {
    LoopbackSocket socket;
    QByteArray host;
    std::vector<Clock::time_point> queries;
    int otherDatagrams = 0;
    int answers = 0;

    explicit FakeServer(in_addr_t address) : socket(0, SOCK_NONBLOCK, address)
    {
        const in_addr a{htonl(address)};
        host = QByteArray(inet_ntoa(a));
    }
};

struct Arrangement {
    const char* name; // the figures' lines start with it
    const char* description;
    // `hosts` addresses from 127.0.0.2 on with `portsPerHost` servers each, or all on 127.0.0.1 when
    // !ownAddresses.
    int hosts;
    int portsPerHost;
    bool ownAddresses;
    double cpuGoalPercent; // of one core
    double memoryGoalMB; // per server
    const char* pacing; // what the program lets go towards these servers, for the polls' line

    int servers() const { return hosts * portsPerHost; }
};

// The fake servers answer until `until`.
void serve(std::vector<std::unique_ptr<FakeServer>>& servers, const QByteArray& answer, Clock::time_point until)
{
    std::vector<pollfd> fds;
    for (const auto& server : servers)
        fds.push_back({server->socket.fd, POLLIN, 0});
    char buffer[2048];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        const int ready = ::poll(fds.data(), fds.size(), int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            qFatal("bench: poll failed (%d)", errno);
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            FakeServer& server = *servers[i];
            for (;;) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(
                    server.socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0)
                    break;
                const QByteArray datagram(buffer, n);
                if (!datagram.startsWith(kQueryHead)) {
                    ++server.otherDatagrams;
                    continue;
                }
                server.queries.push_back(Clock::now());
                // Answered only towards loopback, and never without bound.
                if ((ntohl(from.sin_addr.s_addr) >> 24) != 127 || server.answers >= kMaxAnswers)
                    continue;
                const QByteArray challenge = datagram.mid(kQueryHead.size()).trimmed();
                QByteArray reply = answer;
                reply.replace(kCapturedChallenge, "\\challenge\\" + challenge + '\\');
                ::sendto(server.socket.fd, reply.constData(), size_t(reply.size()), 0,
                    reinterpret_cast<const sockaddr*>(&from), length);
                ++server.answers;
            }
        }
    }
}

// Clock ticks of user and system time of a process, or -1 once it is gone (or a zombie).
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold blanks: state, ppid, ... utime (14th), stime (15th).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13 || fields[0] == "Z")
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

struct Measured {
    double cpuPercent = 0; // of one core
    long residentKiB = 0;
    std::vector<int> pollsInMinute; // per fake server
    int otherDatagrams = 0;
    QByteArray load; // at the start of the minute
};

// The program in a folder of its own (a copy of it, console.ini, and servers.ini when there is more than one
// server), the fake servers answering, the settling period, then the measured one.
Measured runProgram(std::vector<std::unique_ptr<FakeServer>>& servers, const QByteArray& answer, int settleS,
    int measureS)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("quillmark"));
    if (!QFile::copy(QStringLiteral(QUILLMARK_PROGRAM), program))
        qFatal("bench: cannot copy the program");
    writeBenchIni(folder.path(), servers[0]->socket.port, servers[0]->host);
    if (servers.size() > 1) {
        QFile list(folder.filePath(QStringLiteral("servers.ini")));
        if (!list.open(QIODevice::WriteOnly))
            qFatal("bench: cannot write servers.ini");
        for (size_t i = 1; i < servers.size(); ++i)
            list.write("[server " + QByteArray::number(qulonglong(i + 1)) + "]\r\nName=Fake server "
                + QByteArray::number(qulonglong(i + 1)) + "\r\nIPAddress=" + servers[i]->host
                + "\r\nport=" + QByteArray::number(servers[i]->socket.port) + "\r\n\r\n");
    }

    QProcess process;
    process.setProgram(program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const QString errors = folder.filePath(QStringLiteral("stderr.txt"));
    process.setStandardErrorFile(errors);
    process.start();
    if (!process.waitForStarted(10000))
        qFatal("bench: the program did not start: %s", qPrintable(process.errorString()));
    const qint64 pid = process.processId();
    const auto failed = [&](const char* when) {
        QFile text(errors);
        text.open(QIODevice::ReadOnly);
        qFatal("bench: the program ended %s: %s", when, text.readAll().constData());
    };

    serve(servers, answer, Clock::now() + std::chrono::seconds(settleS));
    Measured m;
    m.load = loadAverage();
    const long long ticksBefore = cpuTicks(pid);
    const Clock::time_point start = Clock::now();
    if (ticksBefore < 0)
        failed("while settling");
    serve(servers, answer, start + std::chrono::seconds(measureS));
    const long long ticksAfter = cpuTicks(pid);
    const Clock::time_point end = Clock::now();
    m.residentKiB = residentKiB(QString::number(pid));
    if (ticksAfter < 0 || m.residentKiB < 0)
        failed("during the measured minute");
    const double seconds = std::chrono::duration<double>(end - start).count();
    m.cpuPercent = 100.0 * double(ticksAfter - ticksBefore) / double(::sysconf(_SC_CLK_TCK)) / seconds;
    for (const auto& server : servers) {
        m.pollsInMinute.push_back(int(std::count_if(server->queries.begin(), server->queries.end(),
            [&](Clock::time_point at) { return at >= start && at < end; })));
        m.otherDatagrams += server->otherDatagrams;
    }

    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    return m;
}

// The servers of a host stand together in the list.
std::vector<std::unique_ptr<FakeServer>> fakeServers(int hosts, int portsPerHost, bool ownAddresses)
{
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (int host = 0; host < hosts; ++host)
        for (int port = 0; port < portsPerHost; ++port)
            servers.push_back(
                std::make_unique<FakeServer>(ownAddresses ? INADDR_LOOPBACK + 1 + host : INADDR_LOOPBACK));
    return servers;
}

void figure(const QByteArray& name, double value, bool met, const QString& goal, const QString& reading)
{
    std::printf("%-56s %8.2f    goal %s: %-6s %s\n", name.constData(), value, qPrintable(goal), met ? "met" : "MISSED",
        qPrintable(reading));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // For a quick look: shorter periods than the minute the goals are about.
    int settleS = kDefaultSettleS;
    int measureS = kDefaultMeasureS;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QStringLiteral("--settle"))
            settleS = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == QStringLiteral("--measure"))
            measureS = qMax(kPollIntervalS, arguments[i + 1].toInt());
    }
    const QByteArray answer = readCapture(QStringLiteral(CAPTURES), QStringLiteral("getstatus-20-1.dat"));
    if (!answer.contains(kCapturedChallenge))
        qFatal("bench: the captured answer does not carry its challenge");

    std::printf("server list: the program with 50 and with 500 servers against itself with one; %d s settling, "
                "then %d s measured, each run alone\n",
        settleS, measureS);
    std::vector<std::unique_ptr<FakeServer>> alone = fakeServers(1, 1, false);
    const Measured one = runProgram(alone, answer, settleS, measureS);
    std::printf("%-56s %8.2f    (no goal: the program with console.ini's server alone; load %s)\n",
        "server list, 1 server: CPU, % of one core", one.cpuPercent, one.load.constData());
    std::printf("%-56s %8.1f    (no goal: its resident memory, MB)\n", "server list, 1 server: resident, MB",
        one.residentKiB * 1024.0 / 1e6);

    const Arrangement arrangements[] = {
        {"50 on one host", "all on 127.0.0.1, ports apart", 1, 50, false, 2.0, 1.0,
            "a pacer each: each server keeps its own allowance"},
        {"50 hosts", "127.0.0.2 to 127.0.0.51, an address each", 50, 1, true, 2.0, 1.0, "a pacer each, on hosts apart"},
        {"500 on 50 hosts", "127.0.0.2 to 127.0.0.51, 10 ports each", 50, 10, true, 3.0, 0.1,
            "a pacer each, ten to a host"},
    };
    const int expectedPolls = measureS / kPollIntervalS;
    for (const Arrangement& arrangement : arrangements) {
        const int count = arrangement.servers();
        std::vector<std::unique_ptr<FakeServer>> servers
            = fakeServers(arrangement.hosts, arrangement.portsPerHost, arrangement.ownAddresses);
        const Measured many = runProgram(servers, answer, settleS, measureS);
        const QByteArray head = QByteArray("server list, ") + arrangement.name + ": ";
        std::printf("server list, %s (%s): load %s at the start of the minute; %d datagrams other than status "
                    "queries\n",
            arrangement.name, arrangement.description, many.load.constData(), many.otherDatagrams);
        figure(head + "CPU, % of one core", many.cpuPercent, many.cpuPercent < arrangement.cpuGoalPercent,
            QStringLiteral("< %1").arg(arrangement.cpuGoalPercent, 0, 'f', 2),
            QStringLiteral("(user+system time over %1 s; one server alone: %2)")
                .arg(measureS)
                .arg(one.cpuPercent, 0, 'f', 2));
        const double perServerMB = (many.residentKiB - one.residentKiB) * 1024.0 / 1e6 / (count - 1);
        figure(head + "memory per server, MB", perServerMB, perServerMB < arrangement.memoryGoalMB,
            QStringLiteral("< %1").arg(arrangement.memoryGoalMB, 0, 'f', 2),
            QStringLiteral("((resident %1 MB with %2 - %3 MB with 1) / %4)")
                .arg(many.residentKiB * 1024.0 / 1e6, 0, 'f', 1)
                .arg(count)
                .arg(one.residentKiB * 1024.0 / 1e6, 0, 'f', 1)
                .arg(count - 1));
        std::vector<double> polls(many.pollsInMinute.begin(), many.pollsInMinute.end());
        const int fewest = *std::min_element(many.pollsInMinute.begin(), many.pollsInMinute.end());
        const int most = *std::max_element(many.pollsInMinute.begin(), many.pollsInMinute.end());
        int total = 0;
        for (int p : many.pollsInMinute)
            total += p;
        // A poll every period; one more or less where a poll falls on the minute's edge.
        const int fewestAllowed = qMax(1, expectedPolls - 1);
        figure(head + "polls per server, a minute", median(polls),
            fewest >= fewestAllowed && most <= expectedPolls + 1,
            QStringLiteral("%1 (%2 to %3 each)").arg(expectedPolls).arg(fewestAllowed).arg(expectedPolls + 1),
            QStringLiteral("(median of the fake servers' counts; fewest %1, most %2, %3 in all = %4/s; %5)")
                .arg(fewest)
                .arg(most)
                .arg(total)
                .arg(double(total) / measureS, 0, 'f', 2)
                .arg(QLatin1String(arrangement.pacing)));
    }
    return 0;
}
