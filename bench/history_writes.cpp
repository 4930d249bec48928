// What the player history writes for players who stay, and how long the watch list takes to read and match,
// at the size of a large community: 200 servers of 8 players each, the same players all along.
//  - history: each server's whole player list recorded every 10 s, as the program's polls bring it. Time is
//    the answers' own (the time each answer is recorded with), not waited for: a round of 200 answers is
//    recorded as fast as it goes and counts as 10 s. First the players' arrival (each server's first answer,
//    all news), then one minute (6 rounds) and then 30 minutes (180 rounds) of answers that bring nothing new.
//    Bytes are this process's own from /proc/self/io: wchar (bytes handed to write calls: every page SQLite
//    writes, to its log and to the file) and write_bytes (what of it went to the disk's queue). The log's and
//    the file's sizes are taken at the end, before the history is closed.
//  - watch list: a watchlist.txt of 75,000 lines (about 1 MB: names with colour codes, addresses, blanks,
//    repeats) read five times, and one answer of 8 players matched against it 200 times (or for a second) in
//    each of five rounds; medians.
// Stdout carries one line per figure, each with its goal and whether it was met.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include "bench/Median.h"
#include "core/PlayerHistory.h"
#include "core/WatchList.h"

namespace {

constexpr int kServers = 200;
constexpr int kPlayers = 8;
constexpr int kPeriodS = 10;
constexpr double kBytesGoalPerS = 1024;
constexpr qint64 kLogGoalBytes = 1024 * 1024;
constexpr int kWatchLines = 75000;
constexpr double kLoadGoalS = 0.2;
constexpr double kMatchGoalMs = 1;

struct Io {
    qint64 wchar = 0;
    qint64 writeBytes = 0;
};

Io io()
{
    Io counted;
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly))
        return counted;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            counted.wchar = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("write_bytes:"))
            counted.writeBytes = line.mid(12).trimmed().toLongLong();
    }
    return counted;
}

void figure(const char* name, double value, bool met, const char* goal)
{
    std::printf("%-56s %10.2f    goal %s: %s\n", name, value, goal, met ? "met" : "MISSED");
}

void reading(const char* name, double value, const char* what)
{
    std::printf("%-56s %10.2f    (no goal: %s)\n", name, value, what);
}

QString serverOf(int server)
{
    return QStringLiteral("10.1.%1.%2:27960").arg(server / 250).arg(server % 250 + 1);
}

QList<core::SeenPlayer> playersOf(int server)
{
    QList<core::SeenPlayer> players;
    for (int i = 0; i < kPlayers; ++i)
        players.append({"^" + QByteArray::number(i) + "Player^7" + QByteArray::number(server * kPlayers + i),
            "192.168." + QByteArray::number(server % 250) + '.' + QByteArray::number(i + 10)});
    return players;
}

// One round: every server's answer, spread over the period as the polls are.
void recordRound(core::PlayerHistory& history, const QDateTime& start, int round)
{
    for (int server = 0; server < kServers; ++server)
        history.record(serverOf(server), QStringLiteral("Server %1").arg(server), playersOf(server),
            start.addMSecs(qint64(round) * kPeriodS * 1000 + qint64(server) * kPeriodS * 1000 / kServers));
}

bool benchHistory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    Io arrival;
    Io minute;
    Io halfHour;
    qint64 logBytes = 0;
    qint64 fileBytes = 0;
    double msPerAnswer = 0;
    {
        core::PlayerHistory history;
        if (!history.open(path)) {
            std::fprintf(stderr, "history: %s\n", qPrintable(history.errorString()));
            return false;
        }
        const Io before = io();
        recordRound(history, start, 0);
        const Io arrived = io();
        for (int round = 1; round <= 6; ++round)
            recordRound(history, start, round);
        const Io afterMinute = io();
        QElapsedTimer clock;
        clock.start();
        for (int round = 7; round <= 6 + 180; ++round)
            recordRound(history, start, round);
        msPerAnswer = double(clock.nsecsElapsed()) / 1e6 / (180.0 * kServers);
        const Io afterHalfHour = io();
        arrival = {arrived.wchar - before.wchar, arrived.writeBytes - before.writeBytes};
        minute = {afterMinute.wchar - arrived.wchar, afterMinute.writeBytes - arrived.writeBytes};
        halfHour = {afterHalfHour.wchar - afterMinute.wchar, afterHalfHour.writeBytes - afterMinute.writeBytes};
        logBytes = QFileInfo(path + QStringLiteral("-wal")).size();
        fileBytes = QFileInfo(path).size();
        if (history.search(QStringLiteral("player0")).isEmpty()) {
            std::fprintf(stderr, "history: the players recorded are not found\n");
            return false;
        }
    }
    std::printf("history writes: %d servers x %d players, the same players every %d s (answers' time)\n", kServers,
        kPlayers, kPeriodS);
    reading("history: arrival (first answers), KB written", arrival.wchar / 1024.0, "all of it news");
    const double minuteRate = minute.wchar / 60.0;
    figure("history: next minute, bytes written per second", minuteRate, minuteRate < kBytesGoalPerS, "< 1024");
    const double halfHourRate = halfHour.wchar / 1800.0;
    figure("history: next 30 minutes, bytes written per second", halfHourRate, halfHourRate < kBytesGoalPerS, "< 1024");
    reading("history: next 30 minutes, bytes to disk per second", halfHour.writeBytes / 1800.0,
        "/proc/self/io write_bytes");
    figure("history: write-ahead log at the end, KB", logBytes / 1024.0, logBytes <= kLogGoalBytes, "<= 1024");
    reading("history: players.db at the end, KB", fileBytes / 1024.0, "the file itself");
    reading("history: ms per answer recorded", msPerAnswer, "the program's own time, 30 minutes' rounds");
    return true;
}

bool benchWatchList()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kWatchListFile);
    QByteArray content;
    for (int i = 0; i < kWatchLines; ++i) {
        switch (i % 4) {
        case 0:
            content += "^" + QByteArray::number(i % 10) + "Cheat^7er" + QByteArray::number(i) + '\n';
            break;
        case 1:
            content += "10." + QByteArray::number(i / 65536) + '.' + QByteArray::number(i / 256 % 256) + '.'
                + QByteArray::number(i % 256) + "\r\n";
            break;
        case 2:
            content += i % 8 == 2 ? QByteArray("   \n") : "Griefer " + QByteArray::number(i) + '\n';
            break;
        case 3: // the name three lines up, other colour codes
            content += "^1Cheat^7er" + QByteArray::number(i - 3) + '\n';
            break;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();

    std::vector<double> loads;
    core::WatchList list;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (!list.load(path))
            return false;
        loads.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    // One answer: a listed name, a listed address, and six nobody listed.
    QList<core::SeenPlayer> answer = playersOf(7);
    answer[0].name = "^3CHEATER" + QByteArray::number(kWatchLines - 4);
    answer[1].address = "10.1.36.153";
    // 200 answers a round, or as many as a second takes.
    std::vector<double> matches;
    int found = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        int answers = 0;
        do {
            found = 0;
            for (const core::SeenPlayer& player : std::as_const(answer))
                found += int(list.matches(player).size());
            ++answers;
        } while (answers < 200 && clock.elapsed() < 1000);
        matches.push_back(double(clock.nsecsElapsed()) / 1e6 / answers);
    }
    std::printf("watch list: %d lines, %lld bytes, %lld entries kept; %d matches an answer\n", kWatchLines,
        qint64(content.size()), qint64(list.entries().size()), found);
    const double load = median(loads);
    figure("watch list: read at start, s", load, load < kLoadGoalS, "< 0.2");
    const double match = median(matches);
    figure("watch list: one answer of 8 players matched, ms", match, match < kMatchGoalMs, "< 1");
    return found == 3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool history = benchHistory();
    const bool watchList = benchWatchList();
    return history && watchList ? 0 : 1;
}
