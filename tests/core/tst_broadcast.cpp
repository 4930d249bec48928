// The broadcast tick rule: when each message goes out over whole cycles, in which order, and when nothing
// may go out at all.
#include <QTest>

#include "core/Broadcast.h"
#include "core/MessageStore.h"
#include "support/TestFolder.h"

using core::MessTable;

namespace {

// Every expected request is built from this same prefix through say().
const QByteArray kPrefix = QByteArrayLiteral("\xFF\xFF\xFF\xFFrcon pw ");

// One request together with the tick it went out on and the counter value it was decided by.
struct Send {
    int tick; // 1-based count of ticks since the start
    int counter; // the counter value the tick was tested with
    QByteArray request;
};

// Runs `ticks` ticks from a counter of 1, as the main window starts it, and records every request.
QList<Send> run(const MessTable& table, int ticks, bool scheduleHasContent = true)
{
    QList<Send> sends;
    qint16 secondTick = 1;
    for (int tick = 1; tick <= ticks; ++tick) {
        // Taken before broadcastTick advances the counter: a value above kTicksPerCycle is tested
        // as 1, as counterWrapsAfter3600 shows.
        const int tested = secondTick > core::kTicksPerCycle ? 1 : secondTick;
        // broadcastTick moves secondTick on through its reference, so the loop never advances it
        // itself.
        for (const QByteArray& request : core::broadcastTick(secondTick, table, scheduleHasContent, kPrefix))
            sends.append({tick, tested, request});
    }
    return sends;
}

QByteArray say(const QByteArray& message)
{
    // Prefix, "say", then the message in double quotes with nothing escaped.
    return kPrefix + "say \"" + message + '"';
}

} // namespace

class TestBroadcast : public QObject {
    Q_OBJECT
private slots:
    void rhythmOverTwoCycles_data();
    void rhythmOverTwoCycles();
    void counterWrapsAfter3600();
    void rowsDueTogetherGoInTableOrder();
    void nothingWithoutScheduleContent();
    void unschedulableRowsSkipped_data();
    void unschedulableRowsSkipped();
    void period_data();
    void period();
    void sayRequest_data();
    void sayRequest();
};

void TestBroadcast::rhythmOverTwoCycles_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("sendsPerCycle");
    QTest::addColumn<int>("gapAcrossCycleEnd");
    QTest::newRow("1 min") << 1 << 60 << 60;
    // 7 minutes is a 420-tick period: sends at 420 up to 3360 (8 of them, since 9 × 420 passes
    // 3600), the next at 3600 + 420 = 4020, a gap of 660.
    QTest::newRow("7 min") << 7 << 8 << 660;
    QTest::newRow("25 min") << 25 << 2 << 2100;
    QTest::newRow("30 min") << 30 << 2 << 1800;
    QTest::newRow("40 min") << 40 << 1 << 3600;
    QTest::newRow("60 min") << 60 << 1 << 3600;
}

void TestBroadcast::rhythmOverTwoCycles()
{
    QFETCH(int, minutes);
    QFETCH(int, sendsPerCycle);
    QFETCH(int, gapAcrossCycleEnd);
    const int period = minutes * 60;

    // Two full cycles, so the gap across the cycle's end can be measured.
    const QList<Send> sends = run({{"hello", QByteArray::number(minutes)}}, 2 * core::kTicksPerCycle);

    QCOMPARE(sends.size(), 2 * sendsPerCycle);
    // In each cycle: at P, 2P, ... up to the last multiple not above 3600.
    QList<int> expected;
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int k = 1; k <= sendsPerCycle; ++k)
            expected << cycle * core::kTicksPerCycle + k * period;
    QList<int> ticks;
    for (const Send& s : sends) {
        ticks << s.tick;
        // A message goes out only on a counter that is a multiple of its period.
        QCOMPARE(s.counter % period, 0);
        QCOMPARE(s.request, say("hello"));
    }
    QCOMPARE(ticks, expected);
    QCOMPARE(sends.first().tick, period);
    // The gap from the last send of the first cycle to the first send of the second.
    QCOMPARE(sends[sendsPerCycle].tick - sends[sendsPerCycle - 1].tick, gapAcrossCycleEnd);
}

void TestBroadcast::counterWrapsAfter3600()
{
    qint16 secondTick = 1;
    for (int i = 0; i < core::kTicksPerCycle; ++i)
        core::broadcastTick(secondTick, {}, true, kPrefix);
    // 3600 ticks starting from 1 leave the counter one past the cycle.
    QCOMPARE(secondTick, qint16(3601));
    // The 3601st tick is tested as 1 and leaves the counter at 2.
    const QList<QByteArray> wrapped = core::broadcastTick(secondTick, {{"every second", "0.0166667"}}, true, kPrefix);
    QCOMPARE(secondTick, qint16(2));
    QCOMPARE(wrapped, QList<QByteArray>{say("every second")});
}

void TestBroadcast::rowsDueTogetherGoInTableOrder()
{
    // Periods of 120, 180, 60 and 120 ticks: at 120 three rows are due and at 180 two, and they go
    // out in table order, not in order of period.
    const MessTable table{{"two", "2"}, {"three", "3"}, {"one", "1"}, {"second two", "2"}};
    const QList<Send> sends = run(table, 180);
    QList<QByteArray> at120, at180;
    for (const Send& s : sends) {
        if (s.tick == 120)
            at120 << s.request;
        if (s.tick == 180)
            at180 << s.request;
    }
    QCOMPARE(at120, (QList<QByteArray>{say("two"), say("one"), say("second two")}));
    QCOMPARE(at180, (QList<QByteArray>{say("three"), say("one")}));
}

void TestBroadcast::nothingWithoutScheduleContent()
{
    // The table still holds rows from an earlier load; the file decides.
    const MessTable table{{"stale", "1"}};
    TestFolder folder;
    const QString path = folder.file("messages.txt");
    // A missing file counts as no content, and so does an empty one below.
    QVERIFY(!core::scheduleHasContent(path));
    QVERIFY(run(table, core::kTicksPerCycle, core::scheduleHasContent(path)).isEmpty());
    folder.write("messages.txt", "");
    QVERIFY(!core::scheduleHasContent(path));
    QVERIFY(run(table, core::kTicksPerCycle, core::scheduleHasContent(path)).isEmpty());
    folder.write("messages.txt", "\"stale\",\"1\"\r\n");
    QVERIFY(core::scheduleHasContent(path));
    // With content, the 60-tick row sends 60 times in one cycle.
    QCOMPARE(run(table, core::kTicksPerCycle, core::scheduleHasContent(path)).size(), 60);

    // The counter advances on a silent tick all the same.
    qint16 secondTick = 59;
    QVERIFY(core::broadcastTick(secondTick, table, false, kPrefix).isEmpty());
    QCOMPARE(secondTick, qint16(60));
    QCOMPARE(core::broadcastTick(secondTick, table, true, kPrefix), QList<QByteArray>{say("stale")});
}

void TestBroadcast::unschedulableRowsSkipped_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("not a number") << QByteArray("soon");
    QTest::newRow("negative") << QByteArray("-5");
    // 0.008 minutes is 0.48 ticks, which rounds to a period of 0.
    QTest::newRow("rounds to zero") << QByteArray("0.008");
    // 61 minutes is 3660 ticks, more than a cycle, so the counter never reaches it.
    QTest::newRow("longer than a cycle") << QByteArray("61");
}

void TestBroadcast::unschedulableRowsSkipped()
{
    QFETCH(QByteArray, interval);
    const QList<Send> sends = run({{"odd", interval}, {"fine", "1"}}, 2 * core::kTicksPerCycle);
    // Only "fine" sends: 60 per cycle over two cycles.
    QCOMPARE(sends.size(), 120);
    for (const Send& s : sends)
        QCOMPARE(s.request, say("fine"));
}

void TestBroadcast::period_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::addColumn<double>("ticks");
    QTest::newRow("whole minutes") << QByteArray("5") << 300.0;
    QTest::newRow("blanks and a unit") << QByteArray("  7 min") << 420.0;
    QTest::newRow("fraction") << QByteArray("1.5") << 90.0;
    // 0.375 minutes is 22.5 ticks and rounds to the even 22; 0.125 is 7.5 and rounds up to the
    // even 8.
    QTest::newRow("half a tick rounds to even, down") << QByteArray("0.375") << 22.0;
    QTest::newRow("half a tick rounds to even, up") << QByteArray("0.125") << 8.0;
    QTest::newRow("no number") << QByteArray("x5") << 0.0;
    QTest::newRow("hexadecimal is not read") << QByteArray("&H3C") << 0.0;
}

void TestBroadcast::period()
{
    QFETCH(QByteArray, interval);
    QFETCH(double, ticks);
    QCOMPARE(core::periodTicks(interval), ticks);
}

void TestBroadcast::sayRequest_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("blanks, commas, apostrophe")
        << QByteArray(" Don't camp, please ") << QByteArray("\xFF\xFF\xFF\xFFrcon pw say \" Don't camp, please \"");
    QTest::newRow("empty message") << QByteArray() << QByteArray("\xFF\xFF\xFF\xFFrcon pw say \"\"");
    // Bytes above 0x7F pass through without any conversion.
    QTest::newRow("high bytes unchanged")
        << QByteArray("caf\xE9 \xFF") << QByteArray("\xFF\xFF\xFF\xFFrcon pw say \"caf\xE9 \xFF\"");
}

void TestBroadcast::sayRequest()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, request);
    QCOMPARE(core::sayRequest(kPrefix, message), request);
}

QTEST_GUILESS_MAIN(TestBroadcast)
#include "tst_broadcast.moc"
