// quillmark-cli as a whole process, start to exit, against fake servers on loopback:
//  - one `quillmark-cli -s X status` over a minimal Python one-shot doing the same (a socket, the rcon
//    request, then read until a 150 ms quiet gap: what an admin would script), run as `python3 -S` so that
//    no site packages slow its start (goal <= 0.5);
//  - `quillmark-cli query` over qstat (`quakestat -q3s`, the status query tool server browsers are built on)
//    asking the same 100 fake servers (goal <= 1.0), and the same for one server (no goal: qstat answers in
//    a few milliseconds, so the figure is what starting the tool costs). qstat asks `getinfo` (its default
//    output: name, map, player count), the tool `getstatus` (the players too): one exchange each.
// Rounds alternate the two programs; medians are printed, each round's times go to stderr. The fake servers
// answer from a thread of their own at once, with a status table (rcon) or a status answer captured from a
// real server (the query, its challenge echoed); they keep no rate limit.
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/Loopback.h"
#include "bench/Median.h"
#include "tests/support/Captures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr int kManyServers = 100;
const QByteArray kPassword = "bench-secret";
const QByteArray kRconHead = "\xff\xff\xff\xffrcon ";
const QByteArray kQueryHead = "\xff\xff\xff\xffgetstatus";
const QByteArray kInfoHead = "\xff\xff\xff\xffgetinfo";
// qstat's first ask of a Quake III server (its default output needs no more): the info answer of the same
// server as the captured status answer.
const QByteArray kInfoAnswer = "\xff\xff\xff\xffinfoResponse\n\\challenge\\%1\\protocol\\71\\hostname\\My ^1Cool^7 "
                               "Server\\mapname\\oa_dm1\\clients\\20\\sv_maxclients\\32\\gametype\\0\\pure\\1";
const QByteArray kCapturedChallenge = "\\challenge\\quillmark3\\";
const QByteArray kStatusAnswer = "\xff\xff\xff\xffprint\n"
                                 "map: oa_dm1\n"
                                 "cl score ping name            address                                 rate \n"
                                 "-- ----- ---- --------------- --------------------------------------- -----\n"
                                 "  0     5    0 Sarge^7         bot                                     16384\n"
                                 "  1     3    0 Grunt^7         bot                                     16384\n"
                                 "  2     0    0 Major^7         bot                                     16384\n"
                                 "  3     7   48 ^4Blue^7        127.0.0.1:27960                         25000\n"
                                 "\n";

// Fake servers answering on their thread until stopped.
class FakeServers {
public:
    FakeServers(int count, QByteArray queryAnswer) : m_queryAnswer(std::move(queryAnswer))
    {
        for (int i = 0; i < count; ++i)
            m_sockets.push_back(std::make_unique<LoopbackSocket>());
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeServers()
    {
        m_stop = true;
        m_thread.join();
    }
    quint16 port(int i) const { return m_sockets[size_t(i)]->port; }
    int size() const { return int(m_sockets.size()); }

private:
    void serve()
    {
        std::vector<pollfd> fds;
        for (const auto& socket : m_sockets)
            fds.push_back({socket->fd, POLLIN, 0});
        char buffer[2048];
        while (!m_stop) {
            const int ready = ::poll(fds.data(), fds.size(), 50);
            for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                for (;;) {
                    sockaddr_in from{};
                    socklen_t length = sizeof from;
                    const ssize_t n
                        = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                    if (n < 0)
                        break;
                    const QByteArray datagram(buffer, n);
                    QByteArray reply;
                    if (datagram.startsWith(kRconHead + kPassword + " status")) {
                        reply = kStatusAnswer;
                    } else if (datagram.startsWith(kInfoHead)) {
                        reply = kInfoAnswer;
                        reply.replace("%1", datagram.mid(kInfoHead.size()).trimmed());
                    } else if (datagram.startsWith(kQueryHead)) {
                        const QByteArray challenge = datagram.mid(kQueryHead.size()).trimmed();
                        reply = m_queryAnswer;
                        reply.replace(kCapturedChallenge, "\\challenge\\" + challenge + '\\');
                    } else {
                        continue;
                    }
                    ::sendto(fds[i].fd, reply.constData(), size_t(reply.size()), 0,
                        reinterpret_cast<const sockaddr*>(&from), length);
                }
            }
        }
    }

    QByteArray m_queryAnswer;
    std::vector<std::unique_ptr<LoopbackSocket>> m_sockets;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Seconds from spawning the program to its exit; its output to /dev/null. Fails the benchmark if the program
// cannot start, or (`mustSucceed`) ends with another code than 0. `cpuSeconds`: its user and system time.
double timedRun(const QStringList& arguments, bool mustSucceed = true, double* cpuSeconds = nullptr)
{
    std::vector<QByteArray> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("bench: cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (cpuSeconds)
        *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        qFatal("bench: %s ended with %d", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return seconds;
}

struct Times {
    double wall = 0; // seconds, medians
    double cpu = 0;
};

// Medians of the two programs' times over alternated rounds, after one warm run of each.
std::pair<Times, Times> alternate(const char* what, const QStringList& ours, const QStringList& theirs)
{
    timedRun(ours);
    timedRun(theirs, false);
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    for (int round = 0; round < kRounds; ++round) {
        double cpu = 0;
        oursWall.push_back(timedRun(ours, true, &cpu));
        oursCpu.push_back(cpu);
        theirsWall.push_back(timedRun(theirs, false, &cpu));
        theirsCpu.push_back(cpu);
        std::fprintf(stderr, "%s round %d: %.1f ms (CPU %.1f ms), %.1f ms (CPU %.1f ms)\n", what, round + 1,
            oursWall.back() * 1000, oursCpu.back() * 1000, theirsWall.back() * 1000, theirsCpu.back() * 1000);
    }
    return {{median(oursWall), median(oursCpu)}, {median(theirsWall), median(theirsCpu)}};
}

// The wall-time ratio against its goal; the CPU times beside it, which a busy machine moves less.
void printFigure(const char* name, const Times& ours, const Times& theirs, double goal)
{
    const double ratio = ours.wall / theirs.wall;
    std::printf("%-42s %.2f (%.1f ms over %.1f ms; CPU %.1f over %.1f ms)", name, ratio, ours.wall * 1000,
        theirs.wall * 1000, ours.cpu * 1000, theirs.cpu * 1000);
    if (goal > 0)
        std::printf("  goal <= %.1f  %s\n", goal, ratio <= goal ? "met" : "MISSED");
    else
        std::printf("  no goal\n");
    std::fflush(stdout);
}

const char* kPythonOneShot = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b"\xff\xff\xff\xffrcon " + sys.argv[3].encode() + b" status", (sys.argv[1], int(sys.argv[2])))
s.settimeout(0.15)
out = b""
try:
    while True:
        out += s.recv(65536)[10:]
except socket.timeout:
    pass
sys.stdout.buffer.write(out)
)";

} // namespace

int main()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("bench: no temporary folder");
    ::setenv("QUILLMARK_RCON_PASSWORD", kPassword.constData(), 1);
    const QString cli = QStringLiteral(QUILLMARK_CLI);

    {
        FakeServers server(1, {});
        QFile ini(folder.filePath("console.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("bench: cannot write console.ini");
        ini.write("[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(server.port(0)) + "\n");
        ini.close();
        QFile script(folder.filePath("oneshot.py"));
        if (!script.open(QIODevice::WriteOnly))
            qFatal("bench: cannot write the Python one-shot");
        script.write(kPythonOneShot);
        script.close();
        const auto [ours, python]
            = alternate("status", {cli, "--config-dir", folder.path(), "-s", "server 1", "status"},
                {"python3", "-S", script.fileName(), "127.0.0.1", QString::number(server.port(0)),
                    QString::fromLatin1(kPassword)});
        printFigure("cli status / Python one-shot (150 ms gap)", ours, python, 0.5);
    }

    const QByteArray queryAnswer = readCapture(QStringLiteral(CAPTURES), QStringLiteral("getstatus-20-1.dat"));
    for (const int count : {kManyServers, 1}) {
        FakeServers servers(count, queryAnswer);
        QStringList ours{cli, "--config-dir", folder.path(), "query"};
        QStringList theirs{"quakestat"};
        for (int i = 0; i < count; ++i) {
            const QString address = QStringLiteral("127.0.0.1:%1").arg(servers.port(i));
            ours << "-s" << address;
            theirs << "-q3s" << address;
        }
        const auto [cliTimes, qstatTimes] = alternate(count == 1 ? "query 1" : "query 100", ours, theirs);
        if (count == 1)
            printFigure("cli query / qstat, 1 server", cliTimes, qstatTimes, 0);
        else
            printFigure("cli query / qstat, 100 servers", cliTimes, qstatTimes, 1.0);
    }
    return 0;
}
