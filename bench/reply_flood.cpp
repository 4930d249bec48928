// Reply bursts: the console against the fastest receiver the machine allows, and against itself after a long
// session. Each burst is sent whole while the receiver waits (nothing handles events meanwhile), then the
// receiver drains it: only the draining is timed, so the receiver is the bottleneck whatever the sender's speed.
//
// A round, in a process of its own and all on its main thread, through real loopback sockets:
//  - the program: the main window with its console and link, as a user has it. One burst is drained untimed (it
//    carries the first paint), then kTimedBursts timed; then bursts until kSessionDatagrams have passed through
//    the console, then kTimedBursts timed again. The pane is at its end and in the same state both times; only
//    its length differs (its 200,000-line limit is reached long before the second measurement). Resident
//    memory is read under the limit and well past it;
//  - before each timed burst of the program, one into the anchor, a plain POSIX socket drained with recvmmsg
//    (no Qt, the program's receive-buffer request), and one into Qt's socket read the way the program's link
//    reads it (for where the time goes; no goal);
//  - drops: one burst into a plain socket with the system's default receive buffer, and one into a plain socket
//    asking for the program's buffer as a stock kernel grants it (this machine's cap may be higher).
// Stdout carries one line per figure (the median of the rounds), each with its goal and whether it was met;
// each round's own figures go to stderr.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/Loopback.h"
#include "bench/Median.h"
#include "bench/Resident.h"
#include "console/ConsoleWindow.h"
#include "console/OutputView.h"
#include "core/RconLink.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxDialogs.h"

namespace {

constexpr int kBurst = 2000;
constexpr int kTimedBursts = 20;
constexpr int kSessionDatagrams = 1000000;
// Memory is read while the pane is still under its line limit, and again well past it.
constexpr int kBeforeLimitEnd = 150000;
constexpr int kAfterLimitStart = 400000;
constexpr int kLateHalfStart = 600000; // the second part of the past-limit span, told apart to show a trend
constexpr int kRounds = 5;
// The receive buffer the program's link asks for; the anchor asks for the same.
constexpr int kProgramBufferRequest = 4 << 20;
// A stock kernel's net.core.rmem_max: a larger request is cut to it (and then doubled, as every request is).
constexpr int kStockBufferCap = 212992;
// Nothing arrived for this long: the rest of the burst is lost (the system dropped it).
constexpr int kQuietMs = 500;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// About 80 bytes: the header and a line such as a server prints.
QByteArray replyDatagram(int i)
{
    QByteArray text = "\xFF\xFF\xFF\xFFprint\n" + QByteArray("broadcast: print \"player number ")
        + QByteArray::number(i) + " entered the game ^7\"";
    text += QByteArray(80 - qMin<qsizetype>(79, text.size()), '.');
    text += '\n';
    return text;
}

const std::vector<QByteArray>& burstDatagrams()
{
    static const std::vector<QByteArray> datagrams = [] {
        std::vector<QByteArray> d;
        for (int i = 0; i < kBurst; ++i)
            d.push_back(replyDatagram(i));
        return d;
    }();
    return datagrams;
}

// A plain loopback UDP socket, bound to a free port; `bufferRequest` 0 keeps the system's default buffer.
struct PlainSocket : LoopbackSocket {
    using LoopbackSocket::LoopbackSocket;

    int receiveBuffer() const
    {
        int size = 0;
        socklen_t length = sizeof size;
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
        return size;
    }
    void connectTo(quint16 peer)
    {
        const sockaddr_in to = loopback(peer);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            qFatal("bench: cannot connect a loopback socket");
    }

    // Sends one burst to `to` as fast as the system takes it.
    void sendBurst(quint16 to) const
    {
        for (const QByteArray& d : burstDatagrams()) {
            // A full loopback receiver drops silently; a failure here is the sender's own and ends the run.
            if (!sendTo(d, to))
                qFatal("bench: the sender could not send (%d)", errno);
        }
    }

    // The anchor's receive loop: batches of datagrams straight from the system, until `count` arrived or the
    // socket stayed empty for kQuietMs. Returns how many arrived.
    int drain(int count) const
    {
        constexpr int kBatch = 64;
        static char buffers[kBatch][2048];
        iovec vectors[kBatch];
        mmsghdr messages[kBatch]{};
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers[i], sizeof buffers[i]};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int received = 0;
        while (received < count) {
            const int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                received += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, kQuietMs) <= 0)
                break;
        }
        return received;
    }
};

// Runs the event loop until `handled` reaches `target` or nothing arrived for kQuietMs, then one turn more
// (the pane catches up and paints on it). Returns the seconds spent, the quiet wait not counted. Kept out of
// line: bench/profile.sh tells the reply path's samples by this frame.
[[gnu::noinline]] double drainEventLoop(const int& handled, int target)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point lastArrival = start;
    int seen = handled;
    while (handled < target) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (handled != seen) {
            seen = handled;
            lastArrival = Clock::now();
        } else if (Clock::now() - lastArrival > std::chrono::milliseconds(kQuietMs)) {
            return std::chrono::duration<double>(lastArrival - start).count();
        }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return secondsSince(start);
}

// One burst into each receiver of a round, in turn: what a busy machine takes from one it takes from all.
struct Receivers {
    // The anchor: a plain socket, connected to its sender as the program's link is to its server.
    PlainSocket anchorSender;
    PlainSocket anchor{kProgramBufferRequest};
    // Qt's socket, read as the program's link reads it off Linux: is there one, how big, read it into a buffer.
    PlainSocket qtSender;
    QUdpSocket qtSocket;
    int qtHandled = 0;

    Receivers()
    {
        anchor.connectTo(anchorSender.port);
        qtSocket.bind(QHostAddress::LocalHost, 0);
        qtSocket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kProgramBufferRequest);
        QObject::connect(&qtSocket, &QUdpSocket::readyRead, [this] {
            while (qtSocket.hasPendingDatagrams()) {
                QByteArray d(qMax<qint64>(qtSocket.pendingDatagramSize(), 0), Qt::Uninitialized);
                if (qtSocket.readDatagram(d.data(), d.size()) < 0)
                    break;
                ++qtHandled;
            }
        });
    }
    // Seconds to drain one burst, and how many of it were lost.
    std::pair<double, int> anchorBurst()
    {
        anchorSender.sendBurst(anchor.port);
        const Clock::time_point start = Clock::now();
        const int lost = kBurst - anchor.drain(kBurst);
        return {secondsSince(start), lost};
    }
    std::pair<double, int> qtBurst()
    {
        const int before = qtHandled;
        qtSender.sendBurst(qtSocket.localPort());
        const double seconds = drainEventLoop(qtHandled, before + kBurst);
        return {seconds, kBurst - (qtHandled - before)};
    }
};

// What one round measured; a round runs in a process of its own, which hands these back as one line.
struct Round {
    double anchorStart = 0, qtStart = 0, programStart = 0; // seconds to drain the timed bursts
    double anchorLate = 0, programLate = 0;
    double lostAnchor = 0, lostQt = 0, lostProgram = 0;
    double growthBeforeLimit = 0, growthAfterLimit = 0; // resident bytes gained per byte received
    double growthLateHalf = 0;
    double lostDefault = 0, defaultBuffer = 0, programBuffer = 0, linesAtEnd = 0, lostStockCap = 0;

    static constexpr int kFields = 16;
    double* fields() { return &anchorStart; }
};
static_assert(sizeof(Round) == Round::kFields * sizeof(double));

// A burst into a plain socket with this buffer request (0: the system's default): how many the system dropped.
int lostOfBurst(int bufferRequest, int* bufferSize)
{
    PlainSocket sender;
    PlainSocket receiver(bufferRequest);
    *bufferSize = receiver.receiveBuffer();
    sender.sendBurst(receiver.port);
    return kBurst - receiver.drain(kBurst);
}

Round round()
{
    PlainSocket sender;
    BenchProgram program(sender.port);
    MainWindow& frame = *program.frame;
    ConsoleWindow* console = frame.tabs().current()->console();
    // Counted after the session has handed each datagram of a batch on (connections run in the order they were
    // made).
    int handled = 0;
    QObject::connect(&program.session().link(), &core::RconLink::datagramsReceived,
        [&](const QList<QByteArray>& datagrams) { handled += int(datagrams.size()); });
    BenchProgram::settle();

    Round r;
    r.programBuffer = program.session().link().receiveBufferSize();
    Receivers others;
    const quint16 to = program.session().link().localPort();
    int sent = 0;
    const auto burst = [&] {
        sender.sendBurst(to);
        sent += kBurst;
        return drainEventLoop(handled, sent);
    };
    // The timed bursts, each receiver's in turn; returns the program's seconds.
    const auto timedBursts = [&](double* anchorSeconds, double* qtSeconds) {
        double seconds = 0;
        const int handledBefore = handled;
        for (int i = 0; i < kTimedBursts; ++i) {
            const auto [a, aLost] = others.anchorBurst();
            *anchorSeconds += a;
            r.lostAnchor += aLost;
            const auto [q, qLost] = others.qtBurst();
            *qtSeconds += q;
            r.lostQt += qLost;
            seconds += burst();
        }
        r.lostProgram += kTimedBursts * kBurst - (handled - handledBefore);
        return seconds;
    };
    const double datagramBytes = double(burstDatagrams().front().size()); // all alike within a byte or two

    burst(); // the first paint and the font caches: not part of either measurement
    r.programStart = timedBursts(&r.anchorStart, &r.qtStart);
    long rss = residentKiB();
    int from = sent;
    while (sent < kBeforeLimitEnd)
        burst();
    r.growthBeforeLimit = double(residentKiB() - rss) * 1024.0 / ((sent - from) * datagramBytes);
    while (sent < kAfterLimitStart)
        burst();
    rss = residentKiB();
    from = sent;
    while (sent < kLateHalfStart)
        burst();
    const long rssLateHalf = residentKiB();
    const int fromLateHalf = sent;
    while (sent < kSessionDatagrams)
        burst();
    const long rssEnd = residentKiB();
    r.growthAfterLimit = double(rssEnd - rss) * 1024.0 / ((sent - from) * datagramBytes);
    r.growthLateHalf = double(rssEnd - rssLateHalf) * 1024.0 / ((sent - fromLateHalf) * datagramBytes);
    double qtLate = 0;
    r.programLate = timedBursts(&r.anchorLate, &qtLate);
    r.linesAtEnd = console->output()->lineCount();
    int buffer = 0;
    r.lostDefault = lostOfBurst(0, &buffer);
    r.defaultBuffer = buffer;
    r.lostStockCap = lostOfBurst(std::min(kProgramBufferRequest, kStockBufferCap), &buffer);
    return r;
}

// Each round in a fresh process, as each session of the program is: a round's heap does not start from
// what an earlier round's 1,000,000 datagrams left behind.
Round roundInChild(const QString& self)
{
    QProcess child;
    child.start(self, {QStringLiteral("--round")});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("bench: a round failed: %s", child.readAllStandardError().constData());
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    if (values.size() != Round::kFields)
        qFatal("bench: a round handed back %d figures", int(values.size()));
    Round r;
    for (int i = 0; i < Round::kFields; ++i)
        r.fields()[i] = values[i].toDouble();
    return r;
}

double rate(double seconds)
{
    return kTimedBursts * kBurst / seconds;
}

void figure(const char* name, double value, bool atLeast, double goal, const QString& reading)
{
    const bool met = atLeast ? value >= goal : value <= goal;
    std::printf("%-44s %8.2f    goal %s %.2f: %-6s %s\n", name, value, atLeast ? ">=" : "<=", goal,
        met ? "met" : "MISSED", qPrintable(reading));
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 2 && QByteArray(argv[1]) == "--round") {
        QApplication app(argc, argv);
        Round r = round();
        for (int i = 0; i < Round::kFields; ++i)
            std::printf("%.9g%c", r.fields()[i], i + 1 < Round::kFields ? ' ' : '\n');
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::vector<double> anchorRates, qtRates, programRates, overAnchor, overQt, lateOverStart, anchorDrift, before,
        after, lateHalf, lostDefault, lostStockCap, lostProgram;
    Round r;
    for (int i = 1; i <= kRounds; ++i) {
        r = roundInChild(QCoreApplication::applicationFilePath());
        anchorRates.push_back(rate(r.anchorStart));
        qtRates.push_back(rate(r.qtStart));
        programRates.push_back(rate(r.programStart));
        overAnchor.push_back(r.anchorStart / r.programStart);
        overQt.push_back(r.qtStart / r.programStart);
        lateOverStart.push_back(r.programLate / r.programStart);
        anchorDrift.push_back(r.anchorLate / r.anchorStart);
        before.push_back(r.growthBeforeLimit);
        after.push_back(r.growthAfterLimit);
        lateHalf.push_back(r.growthLateHalf);
        lostDefault.push_back(r.lostDefault);
        lostStockCap.push_back(r.lostStockCap);
        lostProgram.push_back(r.lostProgram);
        std::fprintf(stderr,
            "round %d: drained/s anchor %.0f, Qt socket %.0f, program %.0f, after the session %.0f "
            "(anchor's own after/start %.2f); lost anchor %.0f, Qt %.0f, program %.0f; memory %.2f then "
            "%.3f, %.3f x bytes; default buffer lost %.0f of %d\n",
            i, anchorRates.back(), qtRates.back(), programRates.back(), rate(r.programLate), anchorDrift.back(),
            r.lostAnchor, r.lostQt, r.lostProgram, before.back(), after.back(), lateHalf.back(), r.lostDefault, kBurst);
    }

    std::printf("reply bursts: %d bursts of %d datagrams of %d bytes, timed draining only; medians of %d rounds, "
                "each in a fresh process\n",
        kTimedBursts, kBurst, int(burstDatagrams().front().size()), kRounds);
    std::printf("reply bursts: anchor (recvmmsg) drains %.0f/s, Qt socket read %.0f/s, program %.0f/s\n",
        median(anchorRates), median(qtRates), median(programRates));
    // A floor, not a target: the read itself is most of the drain time (bench/README.md), and a reply still
    // reaches the screen within a frame while another link is flooded.
    figure("bursts: program / anchor", median(overAnchor), true, 0.45,
        QStringLiteral("(program's rate over a plain recvmmsg receiver's; 1 = as fast)"));
    std::printf("%-44s %8.2f    (no goal: program's rate over Qt's socket read alone)\n",
        "bursts: program / Qt socket read", median(overQt));
    figure("bursts: after 1,000,000 / at start", median(lateOverStart), false, 1.2,
        QStringLiteral("(drain time after the session over at its start; the anchor's own: %1)")
            .arg(median(anchorDrift), 0, 'f', 2));
    figure("memory: resident / received, under limit", median(before), false, 2.0,
        QStringLiteral("(resident growth per byte received, %1 to %2 datagrams)")
            .arg((1 + kTimedBursts) * kBurst)
            .arg(kBeforeLimitEnd));
    std::printf("%-44s %8.3f    goal <= 0.05 (flat): %-6s (%d to %d datagrams; the pane holds %.0f lines)\n",
        "memory: resident / received, past limit", median(after), median(after) <= 0.05 ? "met" : "MISSED",
        kAfterLimitStart, kSessionDatagrams, r.linesAtEnd);
    std::printf("%-44s %8.3f    (no goal: the same from %d on, for whether it levels off)\n",
        "memory: resident / received, later still", median(lateHalf), kLateHalfStart);
    std::printf("%-44s %8.0f    (a figure; the system's default buffer, %.0f bytes)\n",
        "drops: lost of a burst, default buffer", median(lostDefault), r.defaultBuffer);
    std::printf("%-44s %8.0f    (a figure; the program's request as a stock kernel caps it, %d)\n",
        "drops: lost of a burst, request capped", median(lostStockCap), kStockBufferCap);
    figure("drops: lost, program's buffer request", median(lostProgram), false, 0,
        QStringLiteral("(of %1 timed datagrams a round; granted %2 bytes)")
            .arg(2 * kTimedBursts * kBurst)
            .arg(r.programBuffer, 0, 'f', 0));
    return 0;
}
