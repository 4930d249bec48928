// Start-up: from process start to the main window shown with its link open, against a minimal Qt Widgets
// program's start to its first window shown: "Hello, world" in a label, Qt's own smallest program. An empty
// window is timed as well: it draws no text, so it skips the font setup every window with text pays. Each child is started anew; the parent hands it the monotonic
// clock's reading taken just before the start, and the child reports the time at which its window was shown.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/Median.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "ui/Dialogs.h"

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits (bounded) until `done` holds, running the event loop.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int child(int argc, char* argv[], const QByteArray& mode, qint64 startedNs, const QString& folder)
{
    QApplication app(argc, argv);
    if (mode == "minimal" || mode == "empty") {
        QWidget empty;
        QLabel hello(QStringLiteral("Hello, world"));
        QWidget& window = mode == "minimal" ? static_cast<QWidget&>(hello) : empty;
        window.resize(900, 600);
        window.show();
        if (!waitFor([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); },
                     10000))
            return 2;
        std::printf("%lld\n", static_cast<long long>(nowNs() - startedNs));
        return 0;
    }
    core::SharedState state;
    MessageBoxDialogs dialogs;
    MainWindow frame(state, folder, dialogs);
    frame.load();
    frame.show();
    if (!waitFor([&] {
            return frame.windowHandle() && frame.windowHandle()->isExposed()
                && frame.panelText(1).startsWith(QStringLiteral("socket open"));
        },
                 10000))
        return 2;
    std::printf("%lld\n", static_cast<long long>(nowNs() - startedNs));
    return 0;
}

double runChild(const QString& self, const QString& mode, const QString& folder)
{
    QProcess process;
    process.setProgram(self);
    const qint64 started = nowNs();
    process.setArguments({mode, QString::number(started), folder});
    process.start();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("bench: the %s start-up child failed: %s", qPrintable(mode), process.readAllStandardError().constData());
    return process.readAllStandardOutput().trimmed().toDouble() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 4)
        return child(argc, argv, argv[1], QByteArray(argv[2]).toLongLong(), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    // The program's folder: a console.ini naming a local socket, and the sample schedule.
    QTemporaryDir folder;
    QUdpSocket server;
    server.bind(QHostAddress::LocalHost, 0);
    QFile ini(folder.filePath(QStringLiteral("console.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("bench: cannot write console.ini");
    ini.write("[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(server.localPort())
              + "\nPassword=bench\n[console]\nbackcolor=0\nforecolor=10\nFontName=Monospace\nFontSize=10\n");
    ini.close();
    QFile messages(folder.filePath(QStringLiteral("messages.txt")));
    if (messages.open(QIODevice::WriteOnly))
        messages.write("\"Welcome to the server\",\"5\"\r\n");
    messages.close();

    const QString self = QCoreApplication::applicationFilePath();
    constexpr int kRuns = 7;
    std::vector<double> empty, minimal, program;
    runChild(self, QStringLiteral("minimal"), folder.path()); // warm the caches for all alike
    for (int i = 0; i < kRuns; ++i) {
        empty.push_back(runChild(self, QStringLiteral("empty"), folder.path()));
        minimal.push_back(runChild(self, QStringLiteral("minimal"), folder.path()));
        program.push_back(runChild(self, QStringLiteral("program"), folder.path()));
    }
    const double e = median(empty);
    const double m = median(minimal);
    const double p = median(program);
    std::printf("start-up: minimal Qt program      %10.1f ms (\"Hello, world\" label; median of %d)\n", m, kRuns);
    std::printf("start-up: empty Qt window         %10.1f ms (no text drawn)\n", e);
    std::printf("start-up: program, link open      %10.1f ms\n", p);
    std::printf("start-up: program / minimal       %10.2f   (target <= 1.5)\n", p / m);
    std::printf("start-up: program / empty window  %10.2f\n", p / e);
    return 0;
}
