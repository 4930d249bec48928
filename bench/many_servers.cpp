// The window program with a long server list, measured from inside: its own classes (the directory and the
// frame, as main() builds them) in this process, offscreen, with 1,000 servers answering status queries and
// with 10,000 listed. The fake servers run on threads of their own, so the program's thread is the one
// measured:
//  - the window: from building the directory to the frame shown, with every server in the list;
//  - a typed command's echo: a command line's keys are posted to the event queue as the window system would
//    deliver them, every two seconds over the measured period; the echo is the moment the Return key reaches the
//    command line (the echo is written in that key's handler), so what is measured is how long the key waited
//    behind the program's other work (poll answers, list updates);
//  - the console answering: from that Return to the rcon answer from the first server arriving;
//  - CPU: the process's user and system time over the measured period less the fake servers' thread's;
//  - polls: how many status queries each fake server took within the period (the program asks every 10 s).
// The rule for 10,000: each server is still asked once a period when the pacers can send that many; polls
// may stretch (a server asked less often than every period), but the console must keep answering.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/epoll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench/Loopback.h"
#include "bench/Median.h"
#include "core/ServerDirectory.h"
#include "core/ServerRuntime.h"
#include "core/ServerSession.h"
#include "shell/MainWindow.h"
#include "shell/WorkspaceTabs.h"
#include "tests/support/Captures.h"
#include "tests/support/FakeDialogs.h"
#include "console/ConsoleWindow.h"
#include "workspace/Workspace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollIntervalS = 10;
// A command typed every period, its answer awaited for up to the period.
constexpr int kTypingPeriodMs = 2000;
const QByteArray kQueryHead = "\xff\xff\xff\xffgetstatus ";
const QByteArray kRconHead = "\xff\xff\xff\xffrcon bench ";
const QByteArray kCapturedChallenge = "\\challenge\\quillmark3\\";
// No fake server answers more than this many queries in one run, whatever the program asks.
constexpr int kMaxAnswers = 1000;

struct FakeServer {
    LoopbackSocket socket;
    QByteArray host;
    std::vector<Clock::time_point> queries;
    int answers = 0;
    explicit FakeServer(in_addr_t address) : socket(0, SOCK_NONBLOCK, address)
    {
        const in_addr a{htonl(address)};
        host = QByteArray(inet_ntoa(a));
    }
};

// The fake servers, on their own thread: the first answers rcon (the console's server), every one answers
// status queries with a captured status answer, its challenge echoed.
class Servers {
public:
    Servers(int hosts, int portsPerHost, QByteArray answer) : m_answer(std::move(answer))
    {
        const auto captures = [](const char* name, int parts) {
            QList<QByteArray> datagrams;
            for (int i = 1; i <= parts; ++i)
                datagrams.append(readCapture(
                    QStringLiteral(CAPTURES), QStringLiteral("%1-%2.dat").arg(QLatin1String(name)).arg(i)));
            return datagrams;
        };
        m_captured.insert("status", captures("status0", 1));
        m_captured.insert("cmdlist", captures("cmdlist", 1));
        m_captured.insert("cvarlist", captures("cvarlist", 10));
        m_captured.insert("serverinfo", captures("serverinfo", 2));
        m_servers.push_back(std::make_unique<FakeServer>(INADDR_LOOPBACK));
        for (int host = 0; host < hosts; ++host)
            for (int port = 0; port < portsPerHost; ++port)
                m_servers.push_back(std::make_unique<FakeServer>(INADDR_LOOPBACK + 1 + host));
        // The console's server on a thread of its own, so that its answers never wait behind thousands of
        // status queries on the fake side.
        m_threads.emplace_back([this] { run(0, 1); });
        m_threads.emplace_back([this] { run(1, m_servers.size()); });
    }
    ~Servers()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    const std::vector<std::unique_ptr<FakeServer>>& list() const { return m_servers; }
    // The threads' CPU time so far, in seconds.
    double cpuSeconds()
    {
        double seconds = 0;
        for (std::thread& thread : m_threads) {
            clockid_t clock;
            timespec t{};
            if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0 && clock_gettime(clock, &t) == 0)
                seconds += double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        }
        return seconds;
    }
    // Queries each server took within [from, to); read once the thread has stopped or under its lock.
    std::vector<int> queriesBetween(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> counts;
        for (size_t i = 1; i < m_servers.size(); ++i)
            counts.push_back(int(std::count_if(m_servers[i]->queries.begin(), m_servers[i]->queries.end(),
                [&](Clock::time_point at) { return at >= from && at < to; })));
        return counts;
    }

private:
    // Serves the servers [first, last) of the list.
    void run(size_t first, size_t last)
    {
        // epoll: a wake costs what is ready, not the ten thousand sockets watched, so the fake side loads the
        // machine as little as it can.
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        if (poller < 0)
            qFatal("bench: epoll_create1 failed (%d)", errno);
        for (size_t i = first; i < last; ++i) {
            epoll_event watch{};
            watch.events = EPOLLIN;
            watch.data.u64 = i;
            if (::epoll_ctl(poller, EPOLL_CTL_ADD, m_servers[i]->socket.fd, &watch) != 0)
                qFatal("bench: epoll_ctl failed (%d)", errno);
        }
        std::vector<epoll_event> events(256);
        char buffer[4096];
        while (!m_stop) {
            const int ready = ::epoll_wait(poller, events.data(), int(events.size()), 100);
            if (ready < 0 && errno != EINTR)
                qFatal("bench: epoll_wait failed (%d)", errno);
            // The console's server keeps no count that is read: it never waits for the lock.
            std::unique_lock lock(m_mutex, std::defer_lock);
            if (first > 0)
                lock.lock();
            for (int e = 0; e < ready; ++e) {
                const size_t index = size_t(events[size_t(e)].data.u64);
                FakeServer& server = *m_servers[index];
                for (int turn = 0; turn < 64; ++turn) {
                    sockaddr_in from{};
                    socklen_t length = sizeof from;
                    const ssize_t n = ::recvfrom(
                        server.socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                    if (n < 0)
                        break;
                    // Answered only towards loopback, and never without bound.
                    if ((ntohl(from.sin_addr.s_addr) >> 24) != 127 || server.answers >= kMaxAnswers)
                        continue;
                    const QByteArray datagram(buffer, n);
                    QByteArray reply;
                    if (datagram.startsWith(kQueryHead)) {
                        server.queries.push_back(Clock::now());
                        const QByteArray challenge = datagram.mid(kQueryHead.size()).trimmed();
                        reply = m_answer;
                        reply.replace(kCapturedChallenge, "\\challenge\\" + challenge + '\\');
                    } else if (index == 0 && datagram.startsWith(kRconHead)) {
                        // The program's own asks (the player history's status, completion lists) get what a
                        // real server sends, so that their answers end as they would; anything else is echoed.
                        const QByteArray command = datagram.mid(kRconHead.size()).trimmed();
                        const auto captured = m_captured.constFind(command);
                        if (captured != m_captured.cend()) {
                            for (const QByteArray& part : *captured)
                                ::sendto(server.socket.fd, part.constData(), size_t(part.size()), 0,
                                    reinterpret_cast<const sockaddr*>(&from), length);
                            ++server.answers;
                            continue;
                        }
                        reply = "\xff\xff\xff\xffprint\n" + command + " ok\n";
                    } else {
                        continue;
                    }
                    ::sendto(server.socket.fd, reply.constData(), size_t(reply.size()), 0,
                        reinterpret_cast<const sockaddr*>(&from), length);
                    ++server.answers;
                }
            }
        }
        ::close(poller);
    }

    QByteArray m_answer;
    QHash<QByteArray, QList<QByteArray>> m_captured; // the console server's answers to the program's own asks
    std::vector<std::unique_ptr<FakeServer>> m_servers;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
};

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeFolder(const QString& folder, const std::vector<std::unique_ptr<FakeServer>>& servers)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("console.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("bench: cannot write console.ini");
    ini.write("[server]\nName=Console server\nIPAddress=127.0.0.1\nport=" + QByteArray::number(servers[0]->socket.port)
        + "\nPassword=bench\n[console]\nbackcolor=0\nforecolor=10\nFontName=Monospace\nFontSize=10\n");
    QFile list(QDir(folder).filePath(QStringLiteral("servers.ini")));
    if (!list.open(QIODevice::WriteOnly))
        qFatal("bench: cannot write servers.ini");
    for (size_t i = 1; i < servers.size(); ++i)
        list.write("[server " + QByteArray::number(qulonglong(i + 1)) + "]\r\nName=Fake server "
            + QByteArray::number(qulonglong(i + 1)) + "\r\nIPAddress=" + servers[i]->host
            + "\r\nport=" + QByteArray::number(servers[i]->socket.port) + "\r\n\r\n");
}

// Posts the keys of `text` and Return to `widget`, as the window system delivers typed keys: queued behind
// whatever the program has yet to do.
void postTyped(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
    }
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
}

// When the Return key reaches the command line.
class ReturnSeen : public QObject {
public:
    Clock::time_point at;
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            at = Clock::now();
            seen = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void figure(const QByteArray& name, double value, bool met, const QString& goal, const QString& reading)
{
    std::printf("%-58s %9.2f    goal %s: %-6s %s\n", name.constData(), value, qPrintable(goal), met ? "met" : "MISSED",
        qPrintable(reading));
    std::fflush(stdout);
}

struct Arrangement {
    const char* name;
    int hosts;
    int portsPerHost;
    double cpuGoalPercent; // < 0: none
    bool pollsOnTime; // every server polled once a period is a goal
};

void run(const Arrangement& arrangement, const QByteArray& answer, int settleS, int measureS)
{
    Servers servers(arrangement.hosts, arrangement.portsPerHost, answer);
    const int count = arrangement.hosts * arrangement.portsPerHost;
    const QByteArray head = QByteArray("many servers, ") + arrangement.name + ": ";
    QTemporaryDir folder;
    writeFolder(folder.path(), servers.list());

    FakeDialogs dialogs;
    const Clock::time_point building = Clock::now();
    auto directory = std::make_unique<core::ServerDirectory>(folder.path());
    auto frame = std::make_unique<MainWindow>(*directory, dialogs);
    frame->load();
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get()))
        qFatal("bench: the window was not shown");
    const double windowMs = ms(Clock::now() - building);
    figure(head + "window shown, ms", windowMs, windowMs < 2000, QStringLiteral("< 2000"),
        QStringLiteral("(directory and frame built, %1 servers listed, frame exposed)").arg(count + 1));

    Workspace* workspace = frame->tabs().current();
    if (!workspace)
        qFatal("bench: no workspace in front");
    auto* combo = workspace->console()->findChild<QComboBox*>(QStringLiteral("comLine"));
    if (!combo || !combo->lineEdit())
        qFatal("bench: no command line");
    QLineEdit* commandLine = combo->lineEdit();
    commandLine->setFocus();
    ReturnSeen returnSeen;
    commandLine->installEventFilter(&returnSeen);
    QByteArray awaited;
    Clock::time_point answeredAt;
    bool answered = false;
    QEventLoop waiting;
    QObject::connect(&workspace->runtime().session(), &core::ServerSession::answerArrived, frame.get(),
        [&](const QByteArray& text) {
            if (!awaited.isEmpty() && text.contains(awaited)) {
                answeredAt = Clock::now();
                answered = true;
                waiting.quit();
            }
        });

    // One timer for the period's end, stopped once the answer came: a leftover one would end a later wait.
    QTimer periodEnd;
    periodEnd.setSingleShot(true);
    QObject::connect(&periodEnd, &QTimer::timeout, &waiting, &QEventLoop::quit);

    QTest::qWait(settleS * 1000);

    const double cpuBefore = processCpuSeconds() - servers.cpuSeconds();
    const Clock::time_point start = Clock::now();
    std::vector<double> echoes;
    std::vector<double> answers;
    int unanswered = 0;
    for (int i = 0; Clock::now() - start < std::chrono::seconds(measureS); ++i) {
        const QString command = QStringLiteral("echo bench%1").arg(i);
        awaited = "bench" + QByteArray::number(i) + " ok";
        returnSeen.seen = false;
        answered = false;
        const Clock::time_point typed = Clock::now();
        postTyped(commandLine, command);
        // Up to the period for the key and its answer, then the rest of the period for the program's other
        // work; the event loop waits, it does not spin.
        const Clock::time_point next = typed + std::chrono::milliseconds(kTypingPeriodMs);
        periodEnd.start(kTypingPeriodMs);
        waiting.exec();
        periodEnd.stop();
        if (returnSeen.seen)
            echoes.push_back(ms(returnSeen.at - typed));
        if (answered)
            answers.push_back(ms(answeredAt - typed));
        else
            ++unanswered;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (left > 0)
            QTest::qWait(int(left));
    }
    const Clock::time_point end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double cpuPercent = 100.0 * (processCpuSeconds() - servers.cpuSeconds() - cpuBefore) / seconds;

    std::vector<double> sortedEchoes = echoes;
    std::sort(sortedEchoes.begin(), sortedEchoes.end());
    const double worstEcho = sortedEchoes.empty() ? 1e9 : sortedEchoes.back();
    figure(head + "typed command's echo, worst, ms", worstEcho,
        worstEcho < 100 && echoes.size() >= size_t(seconds * 1000 / kTypingPeriodMs * 0.9),
        QStringLiteral("< 100"),
        QStringLiteral("(%1 commands typed, one every %3 s; median %2 ms)")
            .arg(echoes.size())
            .arg(median(echoes), 0, 'f', 2)
            .arg(kTypingPeriodMs / 1000));
    figure(head + "console's answer, median, ms", answers.empty() ? 1e9 : median(answers),
        unanswered == 0 && !answers.empty(), QStringLiteral("every command answered"),
        QStringLiteral("(%1 answered, %2 not within %3 s; from the typed keys to the rcon answer)")
            .arg(answers.size())
            .arg(unanswered)
            .arg(kTypingPeriodMs / 1000));
    if (arrangement.cpuGoalPercent > 0)
        figure(head + "CPU, % of one core", cpuPercent, cpuPercent < arrangement.cpuGoalPercent,
            QStringLiteral("< %1").arg(arrangement.cpuGoalPercent, 0, 'f', 1),
            QStringLiteral("(the program's threads over %1 s, the fake servers' threads left out)").arg(seconds, 0, 'f', 0));
    else
        std::printf("%-58s %9.2f    (no goal: the program's threads over %.0f s)\n",
            (head + "CPU, % of one core").constData(), cpuPercent, seconds);

    const std::vector<int> polls = servers.queriesBetween(start, end);
    const int expected = int(seconds) / kPollIntervalS;
    const int fewest = *std::min_element(polls.begin(), polls.end());
    const int most = *std::max_element(polls.begin(), polls.end());
    long total = 0;
    for (int p : polls)
        total += p;
    std::vector<double> asDoubles(polls.begin(), polls.end());
    const QString reading = QStringLiteral("(median of %1 servers; fewest %2, most %3, %4 queries = %5/s)")
                                .arg(count)
                                .arg(fewest)
                                .arg(most)
                                .arg(total)
                                .arg(double(total) / seconds, 0, 'f', 1);
    if (arrangement.pollsOnTime)
        figure(head + "polls per server in the period", median(asDoubles),
            fewest >= qMax(1, expected - 1) && most <= expected + 1,
            QStringLiteral("%1 (%2 to %3 each)").arg(expected).arg(qMax(1, expected - 1)).arg(expected + 1),
            reading);
    else
        std::printf("%-58s %9.2f    (no goal, polls may stretch: %s)\n",
            (head + "polls per server in the period").constData(), median(asDoubles), qPrintable(reading));
    std::fflush(stdout);
    frame.reset();
    directory.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No desktop keyring or session bus is asked: the passwords are in console.ini.
    QApplication app(argc, argv);
    int settleS = 20;
    int measureS = 60;
    int only = 0; // one arrangement's server count alone, for a closer look
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QStringLiteral("--settle"))
            settleS = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == QStringLiteral("--measure"))
            measureS = qMax(kPollIntervalS, arguments[i + 1].toInt());
        else if (arguments[i] == QStringLiteral("--only"))
            only = arguments[i + 1].toInt();
    }
    // Ten thousand sockets of fake servers, and the program's own files.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const QByteArray answer = readCapture(QStringLiteral(CAPTURES), QStringLiteral("getstatus-20-1.dat"));
    if (!answer.contains(kCapturedChallenge))
        qFatal("bench: the captured answer does not carry its challenge");
    std::printf("many servers: the window program's classes in this process, %d s settling, then %d s measured\n",
        settleS, measureS);
    const Arrangement arrangements[] = {
        {"1,000 on 100 hosts", 100, 10, 5.0, true},
        {"10,000 on 100 hosts", 100, 100, -1, false},
    };
    for (const Arrangement& arrangement : arrangements)
        if (only == 0 || only == arrangement.hosts * arrangement.portsPerHost)
            run(arrangement, answer, settleS, measureS);
    return 0;
}
