// Start-up: the program as built (main window shown, its link open) against a minimal Qt Widgets program
// (bench_minimal_widgets, its first window shown), both whole processes started anew each time. The program
// runs from a folder of its own with a console.ini beside it (without one, a first start would ask for a
// server), pointing at a local socket. The time is taken inside each process by the same plugin (see
// ready_plugin.cpp), against this process's clock read just before the start.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchIni.h"
#include "bench/Median.h"

namespace {

constexpr int kRuns = 31;
constexpr int kWarmRuns = 2;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds from just before the start to the moment the plugin saw the program up.
double timedStart(const QString& program, const QString& wait)
{
    QProcess process;
    process.setProgram(program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(READY_PLUGIN_PATH));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quillmarkbenchready"));
    environment.insert(QStringLiteral("QUILLMARK_BENCH_WAIT"), wait);
    const qint64 started = nowNs();
    environment.insert(QStringLiteral("QUILLMARK_BENCH_STARTED_NS"), QString::number(started));
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("bench: %s did not come up: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput().trimmed().toDouble() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QCoreApplication app(argc, argv);

    // The program's folder: a copy of the executable, a console.ini naming a local socket, the sample schedule.
    QTemporaryDir folder;
    QUdpSocket server;
    server.bind(QHostAddress::LocalHost, 0);
    const QString program = folder.filePath(QStringLiteral("quillmark"));
    if (!QFile::copy(QStringLiteral(QUILLMARK_PROGRAM), program))
        qFatal("bench: cannot copy the program");
    writeBenchIni(folder.path(), server.localPort());
    QFile messages(folder.filePath(QStringLiteral("messages.txt")));
    if (messages.open(QIODevice::WriteOnly))
        messages.write("\"Welcome to the server\",\"5\"\r\n");
    messages.close();

    const QString minimal = QStringLiteral(MINIMAL_PROGRAM);
    for (int i = 0; i < kWarmRuns; ++i) { // the system's file caches warm for both alike
        timedStart(minimal, QStringLiteral("window"));
        timedStart(program, QStringLiteral("link"));
    }
    // Alternated, so that a busy machine weighs on both alike.
    std::vector<double> minimalMs, programMs, ratios;
    for (int i = 0; i < kRuns; ++i) {
        minimalMs.push_back(timedStart(minimal, QStringLiteral("window")));
        programMs.push_back(timedStart(program, QStringLiteral("link")));
        ratios.push_back(programMs.back() / minimalMs.back());
    }
    const double m = median(minimalMs);
    const double p = median(programMs);
    const double ratio = median(ratios);
    std::printf("start-up: minimal Qt Widgets program %8.1f ms (window shown; median of %d starts)\n", m, kRuns);
    std::printf("start-up: program                    %8.1f ms (main window shown, link open)\n", p);
    std::printf("%-44s %8.2f    goal <= 1.50: %-6s (median of %d pairs of starts; 1 = as quick as the minimal)\n",
        "start-up: program / minimal", ratio, ratio <= 1.5 ? "met" : "MISSED", kRuns);
    return 0;
}
