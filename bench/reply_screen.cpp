// Reply to screen: the time from a reply datagram leaving the fake server to the console pane having painted
// it, for single replies one after another, with nothing else arriving and while a second link receives a
// flood from a thread of its own. The program is the main window with its console and link, as a user has it.
//
// The paint hook is this benchmark's application object: it notes when the pane's viewport has handled a
// paint event whose last line is the reply sent. The fake server is a plain socket in this process; its clock
// is read just before the datagram is handed to the system.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/Loopback.h"
#include "console/ConsoleWindow.h"
#include "console/OutputView.h"
#include "core/RconLink.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "ui/Dialogs.h"

namespace {

constexpr int kReplies = 1000;
constexpr int kReplyLimitMs = 2000; // a reply not painted by then ends the run
constexpr double kFrameMs = 1000.0 / 60;
constexpr int kFloodSeconds = 60; // the flood's own bound; it stops when the replies are done

using Clock = std::chrono::steady_clock;

// The fake servers: blocking, so that the flood waits for room rather than losing datagrams at the sender.
struct Sender : LoopbackSocket {
    Sender() : LoopbackSocket(0, 0) {}
    bool send(const QByteArray& datagram, quint16 to) const { return sendTo(datagram, to); }
};

// Notes the moment the watched viewport has painted with `marker` on the pane's last line.
class PaintHook : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* viewport = nullptr;
    OutputView* pane = nullptr;
    QString marker;
    Clock::time_point paintedAt;
    bool painted = false;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool result = QApplication::notify(receiver, event);
        if (!painted && receiver == viewport && event->type() == QEvent::Paint && !marker.isEmpty()
            && pane->lineCount() >= 2 && pane->lineText(pane->lineCount() - 2).contains(marker)) {
            paintedAt = Clock::now();
            painted = true;
        }
        return result;
    }
};

struct Figures {
    double medianMs = 0;
    double p99Ms = 0;
};

Figures singleReplies(PaintHook& app, const Sender& server, quint16 to, const char* label)
{
    std::vector<double> ms;
    for (int i = 0; i < kReplies; ++i) {
        const QByteArray marker = QByteArray(label) + " reply " + QByteArray::number(i);
        app.marker = QString::fromLatin1(marker);
        app.painted = false;
        const Clock::time_point sent = Clock::now();
        if (!server.send("\xFF\xFF\xFF\xFFprint\n" + marker + "\n", to))
            qFatal("bench: the fake server could not send");
        while (!app.painted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (Clock::now() - sent > std::chrono::milliseconds(kReplyLimitMs))
                qFatal("bench: reply %d was not painted within %d ms", i, kReplyLimitMs);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(app.paintedAt - sent).count());
        // A short pause, as between replies a person waits for: the next one is a single reply again.
        const Clock::time_point pause = Clock::now();
        while (Clock::now() - pause < std::chrono::milliseconds(2))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[size_t(ms.size() * 0.99)]};
}

void figure(const char* name, const Figures& f, const QString& reading)
{
    const bool met = f.p99Ms < kFrameMs;
    std::printf("%-44s %8.2f    goal < %.1f ms (one frame at 60 Hz): %-6s median %.2f ms %s\n", name, f.p99Ms, kFrameMs,
        met ? "met" : "MISSED", f.medianMs, qPrintable(reading));
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    PaintHook app(argc, argv);

    Sender server;
    BenchProgram program(server.port);
    MainWindow& frame = *program.frame;
    BenchProgram::settle();
    app.pane = frame.tabs().current()->console()->output();
    app.viewport = app.pane->viewport();
    const quint16 to = program.session().link().localPort();

    const Figures alone = singleReplies(app, server, to, "alone");

    // A second link, its server flooding it from a thread of its own until the replies are done.
    Sender floodServer;
    core::RconLink second;
    long floodReceived = 0;
    QObject::connect(&second, &core::RconLink::datagramsReceived,
        [&](const QList<QByteArray>& datagrams) { floodReceived += long(datagrams.size()); });
    second.open("127.0.0.1", floodServer.port);
    QElapsedTimer clock;
    clock.start();
    while (!second.isOpen() && clock.elapsed() < 5000)
        QCoreApplication::processEvents();
    if (!second.isOpen())
        qFatal("bench: the second link did not open");
    std::atomic<bool> stop{false};
    std::atomic<long> floodSent{0};
    const quint16 floodTo = second.localPort();
    std::thread flood([&] {
        const QByteArray datagram = "\xFF\xFF\xFF\xFFprint\n" + QByteArray(70, 'f') + "\n";
        const Clock::time_point start = Clock::now();
        while (!stop && Clock::now() - start < std::chrono::seconds(kFloodSeconds)) {
            for (int i = 0; i < 64; ++i)
                floodSent += floodServer.send(datagram, floodTo);
        }
    });
    const Figures flooded = singleReplies(app, server, to, "flooded");
    stop = true;
    flood.join();
    QCoreApplication::processEvents();

    std::printf("reply to screen: %d single replies each, from the fake server's send to the pane's paint\n", kReplies);
    figure("reply to screen: 99th percentile, alone", alone, QString());
    figure("reply to screen: 99th percentile, flood", flooded,
        QStringLiteral("(a second link received %1 datagrams meanwhile, %2 sent)")
            .arg(floodReceived)
            .arg(floodSent.load()));
    return 0;
}
