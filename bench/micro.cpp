// Micro-benchmarks of the rules that run on every datagram, every status answer, every second, and every
// property group.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "core/Broadcast.h"
#include "core/Ini.h"
#include "core/Players.h"
#include "core/Reply.h"
#include "core/ReplyLines.h"

namespace {

// Builds a status answer of a header row, a dash row and one row per player, each ended by '\r';
// row i gets score i*3, ping 48 and the name ^1Player<i>^7, so row 5 reads " 5     15   48
// ^1Player5^7 ...".
QByteArray snapshotOf(int players)
{
    QByteArray s = "map: oa_dm1\rcl score ping name            address                                 rate \r"
                   "-- ----- ---- --------------- --------------------------------------- -----\r";
    for (int i = 0; i < players; ++i)
        s += QByteArray::number(i).rightJustified(2, ' ') + "     " + QByteArray::number(i * 3).rightJustified(1)
            + "   48 ^1Player" + QByteArray::number(i) + "^7        127.0.0.1:27960                      25000\r";
    return s;
}

void usersReader64(benchmark::State& state)
{
    // Built once, before the timed loop, so only the reading is measured.
    const QByteArray snapshot = snapshotOf(64);
    for (auto _ : state) {
        const core::PlayerList list = core::readPlayerList(snapshot);
        benchmark::DoNotOptimize(list.rows.size());
        // Each pass must give back all 64 rows; fewer ends the benchmark with an error instead of
        // timing a broken reader.
        if (list.rows.size() != 64)
            state.SkipWithError("the reader lost players");
    }
}
BENCHMARK(usersReader64);

void tickRule1000Rows(benchmark::State& state)
{
    core::MessTable table;
    // The second field cycles through 1 to 60, so row 0 gets "1", row 59 gets "60" and row 60 gets
    // "1" again.
    for (int i = 0; i < 1000; ++i)
        table.append({"message number " + QByteArray::number(i), QByteArray::number(1 + i % 60)});
    const QByteArray prefix = "\xFF\xFF\xFF\xFFrcon bench ";
    // The tick never changes, so every pass works on the same input and timings stay comparable.
    qint16 tick = 1;
    for (auto _ : state) {
        const QList<QByteArray> due = core::broadcastTick(tick, table, true, prefix);
        benchmark::DoNotOptimize(due.size());
    }
}
BENCHMARK(tickRule1000Rows);

void keyList200(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("console.ini"));
    // The [server] and [Weapons] sections around [Game] make the reader stop at section bounds:
    // g_rockets must not be counted, hence the check for exactly 200.
    QByteArray ini = "[server]\r\nIPAddress=127.0.0.1\r\n[Game]\r\n";
    for (int i = 0; i < 200; ++i)
        ini += "g_variable_number_" + QByteArray::number(i) + "=\r\n";
    ini += "[Weapons]\r\ng_rockets=\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        state.SkipWithError("cannot write console.ini");
    file.write(ini);
    file.close();
    for (auto _ : state) {
        const QList<QByteArray> names = core::iniKeyNames("Game", path);
        benchmark::DoNotOptimize(names.size());
        if (names.size() != 200)
            state.SkipWithError("the key list lost names");
    }
}
BENCHMARK(keyList200);

// The status bar's byte counter, read back and rewritten for every datagram.
void byteCounter(benchmark::State& state)
{
    QByteArray panel = "123456789";
    for (auto _ : state) {
        // The result becomes the next input, so each pass reads the counter the previous pass
        // wrote.
        panel = core::counterAfter(panel, 81);
        benchmark::DoNotOptimize(panel.constData());
    }
}
BENCHMARK(byteCounter);

// A reply datagram's text and its line into the console's record, as the reply handler takes them.
void replyIntoRecord(benchmark::State& state)
{
    const QByteArray datagram
        = "\xFF\xFF\xFF\xFFprint\nbroadcast: print \"player number 1234 entered the game ^7\"......\n";
    core::ReplyLines lines;
    QByteArray record;
    for (auto _ : state) {
        const QByteArray text = core::replyText(datagram);
        lines.appendTo(record, datagram, text, true);
        // Clearing at 16,777,216 bytes keeps the record's size, and so each append's cost, bounded
        // over long runs.
        if (record.size() > (1 << 24))
            record.clear();
    }
    benchmark::DoNotOptimize(record.constData());
}
BENCHMARK(replyIntoRecord);

} // namespace

BENCHMARK_MAIN();
