// Scheduled commands: when each kind of task runs next (through midnight, weekdays and daylight-saving changes
// of a real zone), the file that keeps them (what it does not understand kept), and the schedule on a fake clock:
// runs missed while the program was off or held up are told as skipped and never sent late, a map change seen
// twice runs once, and nothing goes without a password or while the server refuses it.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/TaskSchedule.h"
#include "core/Tasks.h"
#include "support/FileMode.h"

using core::TaskSchedule;
using core::TaskWhen;

namespace {

// Every schedule in these tests works in this zone, so the expected UTC times follow its offsets:
// one hour ahead of UTC in winter and two hours in summer.
const QTimeZone kBerlin("Europe/Berlin");

// The ISO strings here carry no offset, so the parsed time is set to UTC. Without setTimeZone it
// would be local time, and the results would depend on the machine.
QDateTime utc(const char* text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// qFatal ends the run on any text readWhen refuses, so a typo in test data fails loudly rather
// than as a mismatch further on.
TaskWhen when(const char* text)
{
    const std::optional<TaskWhen> read = core::readWhen(text);
    if (!read)
        qFatal("not a when: %s", text);
    return *read;
}

// A schedule on a clock the test moves, sending into a list; the server's state is what the test says.
struct Bench {
    // Holds tasks.txt for the schedule; the folder and the file go away with the Bench.
    QTemporaryDir folder;
    // This is the only time the schedule sees, through setClock, and tickAt moves it.
    QDateTime clock;
    // The schedule reads this through the third constructor argument on each call, so changing it
    // between ticks takes effect at once.
    TaskSchedule::Hold hold = TaskSchedule::Hold::None;
    // One record for each command the schedule sent: the command, its priority, the clock time
    // when it was sent, and the callback that delivers the answer.
    struct Sent {
        QByteArray command;
        core::RequestPriority priority;
        QDateTime at;
        TaskSchedule::Done done;
    };
    QList<Sent> sent;
    QStringList told;
    // Declared last so that folder and clock are built first. Members are constructed in
    // declaration order, and this member's initialiser reads folder's path and captures this.
    TaskSchedule schedule;

    explicit Bench(const char* start)
        : clock(utc(start)),
          schedule(
              folder.filePath(QStringLiteral("tasks.txt")),
              [this](const QByteArray& command, core::RequestPriority priority, TaskSchedule::Done done) {
                  sent.append({command, priority, clock, std::move(done)});
                  return true;
              },
              [this] { return hold; })
    {
        // Every test calls load only after these two calls, so the first times the schedule
        // computes already use Berlin and the test's clock.
        schedule.setZone(kBerlin);
        schedule.setClock([this] { return clock; });
        // Every line the schedule reports is kept in told for the checks.
        QObject::connect(&schedule, &TaskSchedule::told, [this](const QString& line) { told.append(line); });
    }
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(folder.filePath(QStringLiteral("tasks.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray file() const
    {
        QFile file(folder.filePath(QStringLiteral("tasks.txt")));
        // A missing or unreadable file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The clock moved on to `time` and the timer's tick came.
    void tickAt(const char* time)
    {
        clock = utc(time);
        schedule.tick();
    }
    // Each run sent so far answered with `text`.
    void answerAll(const QByteArray& text)
    {
        // std::exchange empties done before calling it, so each run is answered only once, even
        // when answerAll is called again.
        for (Sent& run : sent)
            if (run.done)
                std::exchange(run.done, {})(true, text);
    }
    QList<QByteArray> commands() const
    {
        QList<QByteArray> list;
        for (const Sent& run : sent)
            list.append(run.command);
        return list;
    }
};

} // namespace

class TestTasks : public QObject {
    Q_OBJECT
private slots:
    // The expected times below depend on Berlin's rules, so the whole test stops if the system has
    // no such zone.
    void initTestCase() { QVERIFY2(kBerlin.isValid(), "the system knows no Europe/Berlin zone"); }
    void nextRun_data();
    void nextRun();
    void whenText_data();
    void whenText();
    void mapWatch();
    void fileKeepsWhatItDoesNotManage();
    void fileRoundTripsEveryField();
    void missedWhileOffAreToldNotSent_data();
    void missedWhileOffAreToldNotSent();
    void heldUpPastTheTimeRunsNotLate();
    void mapChangeSeenTwiceRunsOnce();
    void heldBackWithoutOrWithRefusedPassword();
    void runNowLeavesTheScheduleAlone();
    void changesAreWrittenOwnerOnly();
    void unreadableFileIsNeverWrittenOver();
};

// Each row gives a when, the anchor that every-N counts from, the moment to look after, and the
// next run expected in UTC.
void TestTasks::nextRun_data()
{
    QTest::addColumn<QByteArray>("when");
    QTest::addColumn<QDateTime>("anchor");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<QDateTime>("expected"); // invalid: none

    // Every N minutes, counted from the anchor (absolute minutes: a clock change does not move them).
    QTest::newRow("every 5: the first after making") << QByteArray("every 5") << utc("2026-12-14T10:00:00")
                                                     << utc("2026-12-14T10:00:00") << utc("2026-12-14T10:05:00");
    // 10:07:10 is seven minutes and ten seconds after the anchor, so the next multiple of five
    // minutes is 10:10. A time that falls exactly on a run, as in the next row, gives the run
    // after it.
    QTest::newRow("every 5: between two runs") << QByteArray("every 5") << utc("2026-12-14T10:00:00")
                                               << utc("2026-12-14T10:07:10") << utc("2026-12-14T10:10:00");
    QTest::newRow("every 5: strictly after a run") << QByteArray("every 5") << utc("2026-12-14T10:00:00")
                                                   << utc("2026-12-14T10:05:00") << utc("2026-12-14T10:10:00");
    // The anchor, 00:30 UTC, is 01:30 CET. Ninety minutes later is 02:00 UTC, which Berlin shows
    // as 04:00 CEST because its clocks jumped at 02:00; the count ignores the jump.
    QTest::newRow("every 90 across the spring change") << QByteArray("every 90") << utc("2026-03-29T00:30:00")
                                                       << utc("2026-03-29T00:30:00") << utc("2026-03-29T02:00:00");

    // Daily, in Berlin's wall-clock time.
    QTest::newRow("daily 00:10 across midnight")
        << QByteArray("daily 00:10") << QDateTime() << utc("2026-01-10T22:55:00") // 23:55 CET
        << utc("2026-01-10T23:10:00"); // 00:10 CET on the 11th
    // 23:55 CET is already past 23:50 today, so the run is the next day's 23:50 CET, which is
    // 22:50 UTC.
    QTest::newRow("daily 23:50 already past today")
        << QByteArray("daily 23:50") << QDateTime() << utc("2026-01-10T22:55:00") << utc("2026-01-11T22:50:00");
    QTest::newRow("daily 03:00 over the spring change: 23 h later")
        << QByteArray("daily 03:00") << QDateTime() << utc("2026-03-28T02:00:00") // Sat 03:00 CET
        << utc("2026-03-29T01:00:00"); // Sun 03:00 CEST
    QTest::newRow("daily 03:00 over the autumn change: 25 h later")
        << QByteArray("daily 03:00") << QDateTime() << utc("2026-10-24T01:00:00") // Sat 03:00 CEST
        << utc("2026-10-25T02:00:00"); // Sun 03:00 CET
    // 02:30 does not exist in Berlin on 29 March, so the run comes at the jump itself, 01:00 UTC.
    QTest::newRow("daily 02:30 skipped by the clocks: when they jump")
        << QByteArray("daily 02:30") << QDateTime() << utc("2026-03-28T12:00:00")
        << utc("2026-03-29T01:00:00"); // 02:00 CET becomes 03:00 CEST
    // On 25 October 02:30 happens twice, and the first passing, in CEST, is 00:30 UTC.
    QTest::newRow("daily 02:30 passed twice: the first passing")
        << QByteArray("daily 02:30") << QDateTime() << utc("2026-10-24T12:00:00")
        << utc("2026-10-25T00:30:00"); // 02:30 CEST
    // Counting from that first 02:30, the second 02:30 an hour later (01:30 UTC the same day) is
    // not a new run. The next run is 02:30 CET on the 26th.
    QTest::newRow("daily 02:30 passed twice: not again an hour later")
        << QByteArray("daily 02:30") << QDateTime() << utc("2026-10-25T00:30:00")
        << utc("2026-10-26T01:30:00"); // the next day's 02:30 CET
    // 14 December 2026 is a Monday, so the 15th is a Tuesday. From Tuesday noon, the next listed
    // day is Wednesday.
    QTest::newRow("weekdays: Tuesday to Wednesday")
        << QByteArray("daily 09:00 mon,wed") << QDateTime() << utc("2026-12-15T12:00:00") // Tue
        << utc("2026-12-16T08:00:00"); // Wed 09:00 CET
    // The start is exactly Monday 09:00 CET, and a run must come strictly later, so the next one
    // is a week on.
    QTest::newRow("weekdays: Monday at its time to next Monday")
        << QByteArray("daily 09:00 mon") << QDateTime() << utc("2026-12-14T08:00:00") << utc("2026-12-21T08:00:00");
    QTest::newRow("weekdays: Sunday evening to Monday morning")
        << QByteArray("daily 06:00 mon,tue,wed,thu,fri") << QDateTime() << utc("2026-12-13T20:00:00")
        << utc("2026-12-14T05:00:00");

    // Once.
    QTest::newRow("once, to come") << QByteArray("once 2026-12-24 18:00") << QDateTime() << utc("2026-12-14T10:00:00")
                                   << utc("2026-12-24T17:00:00");
    // In July Berlin is on CEST, so 18:00 local is 16:00 UTC, against 17:00 UTC for the December
    // date in the row above.
    QTest::newRow("once, in the summer") << QByteArray("once 2027-07-01 18:00") << QDateTime()
                                         << utc("2026-12-14T10:00:00") << utc("2027-07-01T16:00:00");
    QTest::newRow("once, past: none") << QByteArray("once 2026-12-01 18:00") << QDateTime()
                                      << utc("2026-12-14T10:00:00") << QDateTime();
    // 11:00 CET is 10:00 UTC, the very moment given. A once task is due only strictly after that
    // moment, so there is no next run.
    QTest::newRow("once, at that very moment: none")
        << QByteArray("once 2026-12-14 11:00") << QDateTime() << utc("2026-12-14T10:00:00") << QDateTime();
    // A map change task runs on events, not at times, so it has no next time whatever the anchor.
    QTest::newRow("map change: no time") << QByteArray("map change") << utc("2026-12-14T10:00:00")
                                         << utc("2026-12-14T10:00:00") << QDateTime();
}

void TestTasks::nextRun()
{
    QFETCH(QByteArray, when);
    QFETCH(QDateTime, anchor);
    QFETCH(QDateTime, after);
    QFETCH(QDateTime, expected);
    // ::when picks the file-scope helper, because the local QByteArray named when hides it.
    const std::optional<QDateTime> next = core::nextRun(::when(when.constData()), anchor, after, kBerlin);
    if (!expected.isValid()) {
        QVERIFY2(!next, qPrintable(next ? next->toString(Qt::ISODate) : QString()));
        return;
    }
    QVERIFY(next);
    // Compared in UTC, so the row's UTC values match whatever zone nextRun returns its time in.
    QCOMPARE(next->toUTC(), expected);
}

// Each row gives the text, whether readWhen takes it, and how whenText writes it back: lower case,
// single blanks, weekdays in week order, and no day list when all seven days are named.
void TestTasks::whenText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("written"); // as written back (empty: as read)

    QTest::newRow("every") << QByteArray("every 15") << true << QByteArray();
    QTest::newRow("every, letter case and blanks") << QByteArray("  Every   15 ") << true << QByteArray("every 15");
    QTest::newRow("every day of the week")
        << QByteArray("daily 03:30 mon,tue,wed,thu,fri,sat,sun") << true << QByteArray("daily 03:30");
    QTest::newRow("weekdays in week order")
        << QByteArray("daily 07:05 fri,mon") << true << QByteArray("daily 07:05 mon,fri");
    QTest::newRow("once") << QByteArray("once 2026-12-24 18:00") << true << QByteArray();
    QTest::newRow("map change") << QByteArray("map change") << true << QByteArray();
    QTest::newRow("every 0") << QByteArray("every 0") << false << QByteArray();
    // A week is 7 * 24 * 60 = 10080 minutes, so 10081 is one past the largest interval taken.
    QTest::newRow("every beyond a week") << QByteArray("every 10081") << false << QByteArray();
    QTest::newRow("every without a number") << QByteArray("every often") << false << QByteArray();
    QTest::newRow("daily at 24:00") << QByteArray("daily 24:00") << false << QByteArray();
    QTest::newRow("daily on no known day") << QByteArray("daily 10:00 someday") << false << QByteArray();
    // 30 February is not a date, so the whole when is refused.
    QTest::newRow("once on no date") << QByteArray("once 2026-02-30 10:00") << false << QByteArray();
    QTest::newRow("cron fields") << QByteArray("*/5 * * * *") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("") << false << QByteArray();
}

void TestTasks::whenText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, written);
    const std::optional<TaskWhen> read = core::readWhen(text);
    QCOMPARE(read.has_value(), valid);
    if (!read)
        return;
    QCOMPARE(core::whenText(*read), written.isEmpty() ? text : written);
    // Reading the written text again must give the same value, so the written and read forms
    // cannot drift apart.
    QCOMPARE(core::readWhen(core::whenText(*read)), read);
}

// seen returns true only when a known map gives way to a different one.
void TestTasks::mapWatch()
{
    struct Step {
        QByteArray map;
        bool change;
    };
    // The first map is where the server stands, not a change. An empty name means nothing is known
    // and leaves the last map in place, so oa_dm2 after it is still a change from oa_dm1.
    const QList<Step> steps{
        {"oa_dm1", false}, // where it stands at start: no change
        {"oa_dm1", false}, // the same map seen by the next poll
        {"", false}, // nothing known (no answer)
        {"oa_dm2", true},
        {"oa_dm2", false}, // the same change seen again, by a status answer
        {"oa_dm1", true},
    };
    core::MapWatch watch;
    for (const Step& step : steps)
        QVERIFY2(watch.seen(step.map) == step.change, step.map.constData());
    // forget drops the last map, so the next one seen counts as a first sight rather than a
    // change.
    watch.forget();
    QVERIFY(!watch.seen("oa_dm3")); // another server now: its map is a first sight
}

void TestTasks::fileKeepsWhatItDoesNotManage()
{
    // The file mixes a full task with unknown lines, an unrelated section, a task whose when is
    // not understood, a section without a command, and a second [task 3].
    const QByteArray original = "# kept: the admin's note\n"
                                "[task 3]\n"
                                "command=say \"hello\\\\world\"\n"
                                "when=every 10\n"
                                "enabled=yes\n"
                                "made=2026-12-14T09:00:00Z\n"
                                "owner=alice\n"
                                "; a comment in the section\n"
                                "\n"
                                "[other]\n"
                                "key=value\n"
                                "\n"
                                "[task 4]\n"
                                "command=kickbots\n"
                                "when=*/5 * * * *\n"
                                "enabled=yes\n"
                                "made=2026-12-14T09:00:00Z\n"
                                "\n"
                                "[task 5]\n"
                                "when=every 1\n"
                                "[task 3]\n"
                                "command=status\n"
                                "when=map change\n"
                                "made=2026-12-14T09:00:00Z\n";
    core::TasksFile file = core::readTasksFile(original);
    const QList<core::Task> tasks = file.tasks();
    QCOMPARE(tasks.size(), 3);
    // The file's hello\\world is read as one backslash, so a backslash in a command is written
    // doubled.
    QCOMPARE(tasks[0].command, QByteArray("say \"hello\\world\""));
    // Lines the reader does not manage stay with their task, in their order, and are written back
    // with it.
    QCOMPARE(tasks[0].otherLines, (QList<QByteArray>{"owner=alice", "; a comment in the section"}));
    // Not understood: kept as written, never run on a guess.
    QVERIFY(!tasks[1].when);
    QCOMPARE(tasks[1].whenAsWritten, QByteArray("*/5 * * * *"));
    // A second [task 3] gets a number of its own.
    QCOMPARE(tasks[2].command, QByteArray("status"));
    // The duplicate's new id must clash with none of the ids in the file: 3, 4 or 5.
    QVERIFY(tasks[2].id != 3 && tasks[2].id != 4 && tasks[2].id != 5);

    // tasksFileBytes writes everything back: the leading note first, each task's extra lines, the
    // other section, the cron text as it was read, and [task 5] unchanged. Reading the result
    // again must give equal tasks, ids included.
    const QByteArray written = core::tasksFileBytes(file);
    QVERIFY(written.startsWith("# kept: the admin's note\n[task 3]\n"));
    QVERIFY(written.contains("owner=alice\n; a comment in the section\n"));
    QVERIFY(written.contains("[other]\nkey=value\n"));
    QVERIFY(written.contains("when=*/5 * * * *\n"));
    // A section without a command is not a task, and stays as it was.
    QVERIFY(written.contains("[task 5]\nwhen=every 1\n"));
    // Read again: the same tasks.
    QCOMPARE(core::readTasksFile(written).tasks(), tasks);
}

void TestTasks::fileRoundTripsEveryField()
{
    // Each field holds a value that tests its escaping: quotes, a backslash, CR LF and bytes above
    // 127 in the command, and a tab in the result.
    core::Task task;
    task.id = 7;
    // The explicit length of 25 covers every byte of the literal.
    task.command = QByteArray("set g_motd \"a\\b\"\r\nsay \xe9t\xe9", 25);
    task.when = when("daily 21:15 sat,sun");
    task.enabled = false;
    task.made = utc("2026-12-01T08:00:00");
    task.lastDue = utc("2026-12-13T20:15:00");
    task.lastRun = utc("2026-12-13T20:15:01");
    task.lastResult = "Server: g_motd changed to\tx";
    core::TasksFile file;
    file.blocks.append({task, {}});
    // blocks gets the task with no other lines, so the written bytes hold only its own fields.
    const QByteArray bytes = core::tasksFileBytes(file);
    // One line a field: the line break inside the command is written as an escape.
    QCOMPARE(bytes.count('\n'), 9);
    // The task read back must equal the original field by field, including the disabled flag and
    // all three times.
    QCOMPARE(core::readTasksFile(bytes).tasks(), QList<core::Task>{task});
}

// Each row gives a tasks file, the start time of the test's clock, the text of the single told
// line, and when the first real run is due.
void TestTasks::missedWhileOffAreToldNotSent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("told"); // empty: nothing
    QTest::addColumn<QByteArray>("firstRun"); // when the first run comes after start (empty: none within a day)

    // last-due is 10:05, so runs fell due at each minute from 10:06 to 10:30, 25 in all. The first
    // new run is at 10:31.
    QTest::newRow("every minute, off for 25 minutes")
        << QByteArray("[task 1]\ncommand=set g_testval 1\nwhen=every 1\nmade=2026-12-14T10:00:00Z\n"
                      "last-due=2026-12-14T10:05:00Z\n")
        << QByteArray("2026-12-14T10:30:30") << QStringLiteral("25 runs skipped while the program was not running")
        << QByteArray("2026-12-14T10:31:00");
    // A year of one-minute runs is far more than a thousand, so the told line does not give the
    // exact count.
    QTest::newRow("every minute, off for a year")
        << QByteArray("[task 1]\ncommand=x 1\nwhen=every 1\n"
                      "made=2025-12-14T10:00:00Z\n")
        << QByteArray("2026-12-14T10:00:30") << QStringLiteral("More than 1000 runs skipped")
        << QByteArray("2026-12-14T10:01:00");
    QTest::newRow("once, its time passed while off")
        << QByteArray("[task 1]\ncommand=map oa_dm2\nwhen=once 2026-12-14 09:00\nmade=2026-12-10T00:00:00Z\n")
        << QByteArray("2026-12-14T12:00:00") << QStringLiteral("1 run skipped while the program was not running")
        << QByteArray();
    // last-due, 02:00 UTC on the 12th, is 03:00 CET. The runs of the 13th and 14th were missed,
    // and the next is 03:00 CET on the 15th, which is 02:00 UTC.
    QTest::newRow("daily, yesterday's run missed")
        << QByteArray("[task 1]\ncommand=exec daily.cfg\nwhen=daily 03:00\nmade=2026-12-01T00:00:00Z\n"
                      "last-due=2026-12-12T02:00:00Z\n")
        << QByteArray("2026-12-14T12:00:00") << QStringLiteral("2 runs skipped") << QByteArray("2026-12-15T02:00:00");
    // Made at 10:00 with every 60, the first run is at 11:00, after the 10:30 start, so nothing
    // was missed.
    QTest::newRow("nothing due while off")
        << QByteArray("[task 1]\ncommand=x 1\nwhen=every 60\n"
                      "made=2026-12-14T10:00:00Z\n")
        << QByteArray("2026-12-14T10:30:00") << QString() << QByteArray("2026-12-14T11:00:00");
    // A disabled task is neither told about nor run.
    QTest::newRow("off: nothing told") << QByteArray(
        "[task 1]\ncommand=x 1\nwhen=every 1\nenabled=no\nmade=2026-12-14T10:00:00Z\n")
                                       << QByteArray("2026-12-14T12:00:00") << QString() << QByteArray();
}

void TestTasks::missedWhileOffAreToldNotSent()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, start);
    QFETCH(QString, told);
    QFETCH(QByteArray, firstRun);

    Bench bench(start.constData());
    bench.writeFile(file);
    // Loading alone must send nothing; missed runs are only reported.
    QVERIFY(bench.schedule.load());
    QVERIFY(bench.sent.isEmpty());
    if (told.isEmpty()) {
        QVERIFY2(bench.told.isEmpty(), qPrintable(bench.told.join(QLatin1Char('\n'))));
    } else {
        // Exactly one told line covers all the missed runs of the task, however many there are.
        QCOMPARE(bench.told.size(), 1);
        QVERIFY2(bench.told.first().contains(told), qPrintable(bench.told.first()));
        QVERIFY(bench.schedule.task(1)->lastResult.startsWith("skipped"));
        // Told once: the file now says they were dealt with, so a second start tells nothing.
        Bench again(start.constData());
        // A second Bench reads the file the first one left behind, so its silence shows that load
        // wrote the handled state back.
        again.writeFile(bench.file());
        QVERIFY(again.schedule.load());
        QVERIFY(again.told.isEmpty());
    }
    // A tick right away sends nothing late.
    bench.schedule.tick();
    QVERIFY(bench.sent.isEmpty());
    if (firstRun.isEmpty()) {
        QVERIFY(!bench.schedule.nextRunOf(1));
        bench.tickAt("2026-12-15T12:00:00");
        QVERIFY(bench.sent.isEmpty());
        return;
    }
    QCOMPARE(bench.schedule.nextRunOf(1), utc(firstRun.constData()));
    // One second before the first run nothing goes out. At the exact time, one command goes out
    // with Scheduled priority.
    bench.tickAt(utc(firstRun.constData()).addSecs(-1).toString(Qt::ISODate).toLatin1().constData());
    QVERIFY(bench.sent.isEmpty());
    bench.tickAt(firstRun.constData());
    QCOMPARE(bench.sent.size(), 1);
    QCOMPARE(bench.sent.first().priority, core::RequestPriority::Scheduled);
}

// add creates task 1 at 10:00, so every 5 falls due at 10:05, 10:10 and so on.
void TestTasks::heldUpPastTheTimeRunsNotLate()
{
    Bench bench("2026-12-14T10:00:00");
    QVERIFY(bench.schedule.load());
    QVERIFY(bench.schedule.add("set g_testval 1", when("every 5"), true));
    bench.tickAt("2026-12-14T10:05:00");
    QCOMPARE(bench.commands(), QList<QByteArray>{"set g_testval 1"});
    bench.answerAll("");
    // An empty answer is recorded as "(nothing printed)".
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("(nothing printed)"));

    // A tick a few seconds late still runs.
    bench.tickAt("2026-12-14T10:10:04");
    QCOMPARE(bench.sent.size(), 2);
    bench.answerAll("");

    // The computer slept from 10:12 to 11:02: ten runs fell due, the last two minutes ago. None goes late.
    bench.tickAt("2026-12-14T11:02:00");
    // The 10:10 run went out four seconds late, while 11:00, two minutes old, does not go out: a
    // run a few seconds late is still sent, but one minutes late is not.
    QCOMPARE(bench.sent.size(), 2);
    QCOMPARE(bench.told.size(), 1);
    QVERIFY2(bench.told.first().contains(QStringLiteral("10 runs skipped")), qPrintable(bench.told.first()));
    QVERIFY(bench.schedule.task(1)->lastResult.startsWith("skipped"));
    // Back on time: runs again, once.
    bench.tickAt("2026-12-14T11:05:00");
    // A second tick one second later sends nothing, so a run is sent once however many ticks fall
    // after its time.
    bench.tickAt("2026-12-14T11:05:01");
    QCOMPARE(bench.sent.size(), 3);

    // Several due and the last only seconds ago: the last runs, the others are told.
    bench.answerAll("");
    bench.told.clear();
    // 11:10, 11:15 and 11:20 are due. 11:20 is thirty seconds old and is sent at the tick time;
    // the two before it are told.
    bench.tickAt("2026-12-14T11:20:30");
    QCOMPARE(bench.sent.size(), 4);
    QCOMPARE(bench.sent.last().at, utc("2026-12-14T11:20:30"));
    QCOMPARE(bench.told.size(), 1);
    QVERIFY2(bench.told.first().contains(QStringLiteral("2 runs skipped")), qPrintable(bench.told.first()));
}

void TestTasks::mapChangeSeenTwiceRunsOnce()
{
    Bench bench("2026-12-14T10:00:00");
    QVERIFY(bench.schedule.load());
    QVERIFY(bench.schedule.add("exec map.cfg", when("map change"), true));
    // With enabled false, the every-1 task is kept but never sent, so every command counted below
    // comes from the map-change task.
    QVERIFY(bench.schedule.add("say every minute", when("every 1"), false)); // off: never runs
    QVERIFY(!bench.schedule.nextRunOf(1));
    QVERIFY(!bench.schedule.nextRunOf(2));

    struct Step {
        QByteArray map;
        int runs;
    };
    // Sends follow MapWatch's rules: nothing for the first map, the repeat or the empty name, and
    // one for each real change.
    const QList<Step> steps{{"oa_dm1", 0}, {"oa_dm1", 0}, {"", 0}, {"oa_dm2", 1}, {"oa_dm2", 1}, {"oa_dm1", 2}};
    for (const Step& step : steps) {
        bench.schedule.mapSeen(step.map);
        // Each run is answered at once, so the last result ends up as this answer text.
        bench.answerAll("execing map.cfg");
        QVERIFY2(bench.sent.size() == step.runs, step.map.constData());
    }
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("execing map.cfg"));
}

void TestTasks::heldBackWithoutOrWithRefusedPassword()
{
    Bench bench("2026-12-14T10:00:00");
    QVERIFY(bench.schedule.load());
    QVERIFY(bench.schedule.add("set g_testval 2", when("every 1"), true));

    // No password kept: not sent, told once for all runs.
    bench.hold = TaskSchedule::Hold::NoPassword;
    bench.tickAt("2026-12-14T10:01:00");
    bench.tickAt("2026-12-14T10:02:00");
    QVERIFY(bench.sent.isEmpty());
    QCOMPARE(bench.told.size(), 1);
    QVERIFY(bench.told.first().contains(QStringLiteral("no rcon password")));
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("not sent: no rcon password is kept"));

    // Refused: skipped and counted, for one line once the server takes the password again.
    bench.hold = TaskSchedule::Hold::PasswordRefused;
    bench.tickAt("2026-12-14T10:03:00");
    bench.tickAt("2026-12-14T10:04:00");
    QVERIFY(bench.sent.isEmpty());
    // takeSkippedWhilePaused hands over the count and resets it, so a second call gives 0.
    QCOMPARE(bench.schedule.takeSkippedWhilePaused(), 2);
    QCOMPARE(bench.schedule.takeSkippedWhilePaused(), 0);
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("skipped: the server refuses the password"));
    // Run now goes (the admin asked, as a typed command does) ...
    QVERIFY(bench.schedule.runNow(1));
    QCOMPARE(bench.sent.size(), 1);
    // Admin priority sets this apart from the Scheduled priority of timed runs.
    QCOMPARE(bench.sent.first().priority, core::RequestPriority::Admin);
    bench.answerAll("Bad rconpassword.\n");
    // The server's refusal text is recorded as "refused password".
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("refused password"));
    // ... but never without a password.
    bench.hold = TaskSchedule::Hold::NoPassword;
    QString why;
    // why receives the reason, and the sent list stays at one.
    QVERIFY(!bench.schedule.runNow(1, &why));
    QVERIFY(why.contains(QStringLiteral("no rcon password")));
    QCOMPARE(bench.sent.size(), 1);

    // Accepted again: the next due run goes.
    bench.hold = TaskSchedule::Hold::None;
    bench.tickAt("2026-12-14T10:05:00");
    QCOMPARE(bench.sent.size(), 2);
    // A run whose answer never came leaves "no answer".
    std::exchange(bench.sent.last().done, {})(false, {});
    QCOMPARE(bench.schedule.task(1)->lastResult, QByteArray("no answer"));
}

// runNow at 10:03 sets lastRun to the clock's time, but the every-10 times still count from 10:00.
void TestTasks::runNowLeavesTheScheduleAlone()
{
    Bench bench("2026-12-14T10:00:00");
    QVERIFY(bench.schedule.load());
    QVERIFY(bench.schedule.add("set g_testval 9", when("every 10"), true));
    bench.tickAt("2026-12-14T10:03:00");
    QVERIFY(bench.schedule.runNow(1));
    QCOMPARE(bench.sent.size(), 1);
    QCOMPARE(bench.schedule.task(1)->lastRun, utc("2026-12-14T10:03:00"));
    // A second click while the first answer is awaited sends nothing more.
    QString why;
    QVERIFY(!bench.schedule.runNow(1, &why));
    QCOMPARE(bench.sent.size(), 1);
    bench.answerAll("");
    // After the answer the next run is still 10:10, not 10:13.
    QCOMPARE(bench.schedule.nextRunOf(1), utc("2026-12-14T10:10:00"));
    bench.tickAt("2026-12-14T10:10:00");
    QCOMPARE(bench.sent.size(), 2);
}

void TestTasks::changesAreWrittenOwnerOnly()
{
    Bench bench("2026-12-14T10:00:00");
    QVERIFY(bench.schedule.load());
    const std::optional<int> id = bench.schedule.add("kickbots", when("daily 04:00 sun"), true);
    QVERIFY(id);
    // The file's permission bits must be read and write for the owner only, 0600.
    QCOMPARE(fileMode(bench.folder.filePath(QStringLiteral("tasks.txt"))), 0600);
    // A new task is written with its command, when and enabled lines one after another.
    QVERIFY(bench.file().contains("command=kickbots\nwhen=daily 04:00 sun\nenabled=yes\n"));
    QVERIFY(bench.schedule.setEnabled(*id, false));
    QVERIFY(bench.file().contains("enabled=no\n"));
    QVERIFY(!bench.schedule.nextRunOf(*id));
    QVERIFY(bench.schedule.change(*id, "kickbots", when("every 30"), true));
    // The new interval counts from 10:00, so the next run is at 10:30.
    QCOMPARE(bench.schedule.nextRunOf(*id), utc("2026-12-14T10:30:00"));
    QVERIFY(bench.schedule.remove(*id));
    QVERIFY(!bench.file().contains("kickbots"));
    // With no task left, the schedule's timer is stopped.
    QVERIFY(!bench.schedule.timer().isActive());

    // A single run whose time has passed is kept and told, never run.
    const std::optional<int> past = bench.schedule.add("map oa_dm2", when("once 2026-12-14 10:00"), true);
    // once 10:00 in Berlin is 09:00 UTC, an hour before the clock, so add succeeds but no next run
    // is set.
    QVERIFY(past);
    QVERIFY(!bench.schedule.nextRunOf(*past));
    QVERIFY(bench.told.last().contains(QStringLiteral("will not run")));
}

void TestTasks::unreadableFileIsNeverWrittenOver()
{
    // The test asserts bound.active() before relying on any permission change.
    PermissionBitsBind bound;
    QVERIFY(bound.active());
    Bench bench("2026-12-14T10:00:00");
    const QByteArray kept = "[task 1]\ncommand=x 1\nwhen=every 1\n";
    bench.writeFile(kept);
    // Clearing every permission bit makes the file unreadable even to its owner.
    QFile::setPermissions(bench.folder.filePath(QStringLiteral("tasks.txt")), QFileDevice::Permissions());
    QString error;
    QVERIFY(!bench.schedule.load(&error));
    QVERIFY(!error.isEmpty());
    // While the file cannot be loaded, add fails too, rather than writing a new file over the
    // unread one.
    QVERIFY(!bench.schedule.add("say hi", when("every 5"), true, &error));
    QFile::setPermissions(
        bench.folder.filePath(QStringLiteral("tasks.txt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Once read and write are given back, the file holds exactly the bytes written before.
    QCOMPARE(bench.file(), kept);
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
