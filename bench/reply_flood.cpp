// Reply flood: 100,000 reply datagrams from a sender thread through the real socket, the reply handler and
// the console pane, against a bare receive loop on a loopback UDP socket fed by the same sender. The sender
// keeps at most kWindow datagrams in flight (it waits for the receiver's count), so nothing is dropped and
// the figure is the receiver's capacity.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/Median.h"
#include "console/ConsoleWindow.h"
#include "core/RconLink.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "ui/Dialogs.h"

namespace {

constexpr int kDatagrams = 100000;
constexpr int kWindow = 2000;

using Clock = std::chrono::steady_clock;

struct Progress {
    std::atomic<int> handled{0};
    Clock::time_point marks[4]; // handled == 1, 1001, N-1000, N
    void count()
    {
        const int n = handled.fetch_add(1) + 1;
        if (n == 1)
            marks[0] = Clock::now();
        else if (n == 1001)
            marks[1] = Clock::now();
        else if (n == kDatagrams - 1000)
            marks[2] = Clock::now();
        else if (n == kDatagrams)
            marks[3] = Clock::now();
    }
};

QByteArray replyDatagram(int i)
{
    // About 80 bytes: the header and a line such as a server prints.
    QByteArray text = "\xFF\xFF\xFF\xFFprint\n" + QByteArray("broadcast: print \"player number ") + QByteArray::number(i)
        + " entered the game ^7\"";
    text += QByteArray(80 - qMin<qsizetype>(79, text.size()), '.');
    text += '\n';
    return text;
}

constexpr auto kDeadline = std::chrono::seconds(120);

// A plain socket for the sender thread: it needs no event loop and belongs to no Qt thread.
struct SenderSocket {
    int fd = -1;
    quint16 port = 0;
    SenderSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            qFatal("bench: cannot bind the sender's socket");
        port = ntohs(local.sin_port);
    }
    ~SenderSocket() { ::close(fd); }
};

// Sends kDatagrams to `to`, never more than kWindow ahead of the receiver; gives up at the deadline.
void sender(const SenderSocket* socket, quint16 to, Progress* progress, std::atomic<bool>* failed)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(to);
    const auto deadline = Clock::now() + kDeadline;
    for (int i = 0; i < kDatagrams; ++i) {
        const QByteArray d = replyDatagram(i);
        while (i - progress->handled.load() >= kWindow
               || ::sendto(socket->fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&peer),
                           sizeof peer) != d.size()) {
            if (Clock::now() > deadline) {
                failed->store(true);
                return;
            }
            std::this_thread::yield();
        }
    }
}

// Runs the event loop until the receiver has counted everything (or the sender gave up).
bool drain(const Progress& progress, const std::atomic<bool>& failed)
{
    const auto deadline = Clock::now() + kDeadline + std::chrono::seconds(5);
    while (progress.handled.load() < kDatagrams) {
        if (failed.load() || Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Bursts: the sender queues kWindow datagrams while the receiver waits, then the receiver drains them; only the
// draining counts. The receiver is then always the bottleneck, whatever the sender's own speed.
struct Bursts {
    std::atomic<int> sent{0};
    double drainSeconds = 0;
};

void burstSender(const SenderSocket* socket, quint16 to, Progress* progress, Bursts* bursts, std::atomic<bool>* failed)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(to);
    const auto deadline = Clock::now() + kDeadline;
    for (int burst = 0; burst * kWindow < kDatagrams; ++burst) {
        while (progress->handled.load() < burst * kWindow) {
            if (Clock::now() > deadline || failed->load()) {
                failed->store(true);
                return;
            }
            std::this_thread::yield();
        }
        for (int i = burst * kWindow; i < (burst + 1) * kWindow && i < kDatagrams; ++i) {
            const QByteArray d = replyDatagram(i);
            if (::sendto(socket->fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&peer),
                         sizeof peer) != d.size()) {
                failed->store(true);
                return;
            }
        }
        bursts->sent.store(burst + 1);
    }
}

// The receiving side of the bursts, on the GUI thread: wait (without handling events) for a burst, then time
// the event loop until it has handled the burst and drawn what it must.
bool drainBursts(const Progress& progress, Bursts* bursts, const std::atomic<bool>& failed)
{
    const auto deadline = Clock::now() + kDeadline;
    for (int burst = 0; burst * kWindow < kDatagrams; ++burst) {
        while (bursts->sent.load() <= burst) {
            if (failed.load() || Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        const int target = qMin((burst + 1) * kWindow, kDatagrams);
        const Clock::time_point start = Clock::now();
        while (progress.handled.load() < target) {
            if (failed.load() || Clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        bursts->drainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return true;
}

struct Figures {
    double seconds = 0;
    double lastOverFirst = 0;
    double cpuSeconds = 0;   // CPU time of the receiving thread over the flood
    double drainSeconds = 0; // time to drain the bursts
};

// CPU time of the calling thread: when both receivers keep pace with the sender, their rates are the
// sender's, and the work each does per datagram tells their capacity apart.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Figures figuresOf(const Progress& p, Clock::time_point end)
{
    using std::chrono::duration;
    Figures f;
    f.seconds = duration<double>(end - p.marks[0]).count();
    const double first = duration<double>(p.marks[1] - p.marks[0]).count();
    const double last = duration<double>(p.marks[3] - p.marks[2]).count();
    f.lastOverFirst = first > 0 ? last / first : 0;
    return f;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

Figures bareLoop()
{
    QUdpSocket receiver;
    receiver.bind(QHostAddress::LocalHost, 0);
    receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    Progress progress;
    QObject::connect(&receiver, &QUdpSocket::readyRead, [&] {
        // The same read as the program's link: the size, then the whole datagram into its own buffer.
        while (receiver.hasPendingDatagrams()) {
            QByteArray d(qMax<qint64>(receiver.pendingDatagramSize(), 0), Qt::Uninitialized);
            if (receiver.readDatagram(d.data(), d.size()) < 0)
                break;
            progress.count();
        }
    });
    SenderSocket out;
    std::atomic<bool> failed{false};
    const double cpu0 = threadCpuSeconds();
    std::thread thread([&] { sender(&out, receiver.localPort(), &progress, &failed); });
    const bool complete = drain(progress, failed);
    const Clock::time_point end = Clock::now();
    const double cpu = threadCpuSeconds() - cpu0;
    thread.join();
    if (!complete)
        qFatal("bench: the bare loop did not receive every datagram in time (%d)", progress.handled.load());
    Figures figures = figuresOf(progress, end);
    figures.cpuSeconds = cpu;

    Progress burstProgress;
    QObject::disconnect(&receiver, nullptr, nullptr, nullptr);
    QObject::connect(&receiver, &QUdpSocket::readyRead, [&] {
        while (receiver.hasPendingDatagrams()) {
            QByteArray d(qMax<qint64>(receiver.pendingDatagramSize(), 0), Qt::Uninitialized);
            if (receiver.readDatagram(d.data(), d.size()) < 0)
                break;
            burstProgress.count();
        }
    });
    Bursts bursts;
    std::atomic<bool> burstFailed{false};
    std::thread burstThread([&] { burstSender(&out, receiver.localPort(), &burstProgress, &bursts, &burstFailed); });
    const bool burstsDone = drainBursts(burstProgress, &bursts, burstFailed);
    burstFailed.store(!burstsDone || burstFailed.load());
    burstThread.join();
    if (!burstsDone)
        qFatal("bench: the bare loop did not drain the bursts in time (%d)", burstProgress.handled.load());
    figures.drainSeconds = bursts.drainSeconds;
    return figures;
}

struct ProgramRun {
    Figures figures;
    long rssBeforeKiB = 0;
    long rssAfterKiB = 0;
    qint64 bytesReceived = 0;
};

ProgramRun program()
{
    QTemporaryDir folder;
    SenderSocket out;
    QFile ini(folder.filePath(QStringLiteral("console.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(out.port)
              + "\nPassword=bench\n[console]\nbackcolor=0\nforecolor=10\nFontName=Monospace\nFontSize=10\n");
    ini.close();

    core::SharedState state;
    MessageBoxDialogs dialogs;
    MainWindow frame(state, folder.path(), dialogs);
    frame.load();
    frame.show();
    ConsoleWindow* console = frame.console();
    QElapsedTimer opening;
    opening.start();
    while (!console->link().isOpen() && opening.elapsed() < 5000)
        QCoreApplication::processEvents();

    Progress progress;
    QObject::connect(&console->link(), &core::RconLink::datagramReceived, [&] { progress.count(); });
    // Let the first-shown window settle before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();

    ProgramRun run;
    run.rssBeforeKiB = residentKiB();
    std::atomic<bool> failed{false};
    const double cpu0 = threadCpuSeconds();
    std::thread thread([&] { sender(&out, console->link().localPort(), &progress, &failed); });
    const bool complete = drain(progress, failed);
    // The pane catches up on the next turn of the event loop: that belongs to the cost.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const Clock::time_point end = Clock::now();
    const double cpu = threadCpuSeconds() - cpu0;
    thread.join();
    if (!complete)
        qFatal("bench: the program did not receive every datagram in time (%d)", progress.handled.load());
    run.figures = figuresOf(progress, end);
    run.figures.cpuSeconds = cpu;
    run.rssAfterKiB = residentKiB();
    run.bytesReceived = qint64(frame.panelText(2).toLongLong());

    Progress burstProgress;
    QObject::disconnect(&console->link(), &core::RconLink::datagramReceived, nullptr, nullptr);
    QObject::connect(&console->link(), &core::RconLink::datagramReceived, console, &ConsoleWindow::handleDatagram);
    QObject::connect(&console->link(), &core::RconLink::datagramReceived, [&] { burstProgress.count(); });
    Bursts bursts;
    std::atomic<bool> burstFailed{false};
    std::thread burstThread(
        [&] { burstSender(&out, console->link().localPort(), &burstProgress, &bursts, &burstFailed); });
    const bool burstsDone = drainBursts(burstProgress, &bursts, burstFailed);
    burstFailed.store(!burstsDone || burstFailed.load());
    burstThread.join();
    if (!burstsDone)
        qFatal("bench: the program did not drain the bursts in time (%d)", burstProgress.handled.load());
    run.figures.drainSeconds = bursts.drainSeconds;
    if (console->outputText().count('\r') != 2 * kDatagrams)
        std::fprintf(stderr, "warning: the console holds %lld replies, not %d\n",
                     static_cast<long long>(console->outputText().count('\r')), 2 * kDatagrams);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    // Rounds alternate the two receivers so that a busy machine weighs on both alike; medians are printed.
    constexpr int kRounds = 3;
    std::vector<double> bareRates, programRates, ratios, lastOverFirst, growth, bareCpu, programCpu, cpuRatios,
        bareDrain, programDrain, drainRatios;
    for (int round = 0; round < kRounds; ++round) {
        const Figures bare = bareLoop();
        const ProgramRun prog = program();
        bareRates.push_back(kDatagrams / bare.seconds);
        programRates.push_back(kDatagrams / prog.figures.seconds);
        ratios.push_back(programRates.back() / bareRates.back());
        lastOverFirst.push_back(prog.figures.lastOverFirst);
        growth.push_back(double(prog.rssAfterKiB - prog.rssBeforeKiB) * 1024.0 / double(prog.bytesReceived));
        bareCpu.push_back(bare.cpuSeconds / kDatagrams * 1e6);
        programCpu.push_back(prog.figures.cpuSeconds / kDatagrams * 1e6);
        cpuRatios.push_back(bareCpu.back() / programCpu.back());
        bareDrain.push_back(kDatagrams / bare.drainSeconds);
        programDrain.push_back(kDatagrams / prog.figures.drainSeconds);
        drainRatios.push_back(programDrain.back() / bareDrain.back());
        std::printf("reply flood: round %d: bare %.0f/s, program %.0f/s, ratio %.2f, last/first %.2f, "
                    "memory growth %.2f x bytes, receiver CPU %.2f / %.2f us per datagram, "
                    "bursts drained %.0f/s / %.0f/s\n",
                    round + 1, bareRates.back(), programRates.back(), ratios.back(), lastOverFirst.back(),
                    growth.back(), bareCpu.back(), programCpu.back(), bareDrain.back(), programDrain.back());
    }
    std::printf("reply flood: bare loop            %10.0f datagrams/s (median of %d)\n", median(bareRates), kRounds);
    std::printf("reply flood: program              %10.0f datagrams/s\n", median(programRates));
    std::printf("reply flood: program / bare       %10.2f   (target >= 0.5)\n", median(ratios));
    std::printf("reply flood: last 1000 / first    %10.2f   (target <= 1.5)\n", median(lastOverFirst));
    std::printf("reply flood: receiver CPU, bare   %10.2f us per datagram\n", median(bareCpu));
    std::printf("reply flood: receiver CPU, program%10.2f us per datagram\n", median(programCpu));
    // At the sender's pace both receivers wake for nearly every datagram: these figures are mostly the event
    // loop's wake-ups. The bursts below keep the receiver busy and tell its capacity.
    std::printf("reply flood: CPU bare / program   %10.2f   (at the sender's pace, mostly wake-ups)\n",
                median(cpuRatios));
    std::printf("reply bursts: bare loop drains    %10.0f datagrams/s (%d-datagram bursts)\n", median(bareDrain), kWindow);
    std::printf("reply bursts: program drains      %10.0f datagrams/s\n", median(programDrain));
    std::printf("reply bursts: program / bare      %10.2f   (the receiver's capacity; target >= 0.5)\n",
                median(drainRatios));
    std::printf("memory: resident growth / bytes   %10.2f   (%d datagrams of %d bytes; target <= 3)\n",
                median(growth), kDatagrams, int(replyDatagram(0).size()));
    return 0;
}
