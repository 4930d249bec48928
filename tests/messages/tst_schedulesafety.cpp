// messages.txt under stress: a writer killed at random moments, writes that fail half-way, and bytes the
// program never wrote.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "FileSizeLimit.h"
#include "ScheduleVersions.h"
#include "core/MessageStore.h"
#include "core/TextFile.h"
#include "support/TestFolder.h"

using core::MessTable;

namespace {

// Everything in the folder but the file itself: temporary files a write left behind.
QStringList leftovers(const TestFolder& folder, const QString& name)
{
    // The Hidden and System flags make dot-named and system-marked files count as well, and
    // QDir::Files keeps subfolders out of the result.
    QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    entries.removeAll(name);
    return entries;
}

} // namespace

// Qt Test runs each private slot as one test case, and the _data slot feeds its rows to the slot
// with the same name without that suffix.
class TestScheduleSafety : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLeavesWholeSchedule();
    void writeFailingHalfWayKeepsOldFile_data();
    void writeFailingHalfWayKeepsOldFile();
    void readerSurvivesForeignBytes();
};

void TestScheduleSafety::killedWriterLeavesWholeSchedule()
{
    // wholeFiles holds the only three byte contents a round may leave: the first table, the first
    // with the appended record, and the second table.
    const MessTable first = scheduleVersions::first();
    MessTable firstAppended = first;
    firstAppended.append(scheduleVersions::appended());
    const MessTable second = scheduleVersions::second();
    const QList<QByteArray> wholeFiles{core::messFile(first), core::messFile(firstAppended), core::messFile(second)};

    TestFolder folder;
    const QString path = folder.file("messages.txt");
    // The file exists and is whole before any kill, so even a writer killed before it touches the
    // file leaves index 2.
    QVERIFY(core::saveMessFile(path, second));

    // The logged average of ten saves shows how the 0–39 ms kill delays compare with the length of
    // one save.
    QElapsedTimer saveClock;
    saveClock.start();
    for (int i = 0; i < 10; ++i)
        QVERIFY(core::saveMessFile(path, second));
    qInfo("one save of %lld bytes takes about %.1f ms", qlonglong(wholeFiles[2].size()), saveClock.elapsed() / 10.0);

    // The seed goes into every failure message and the summary, so the same sequence of sleep
    // lengths can be drawn again with QRandomGenerator(seed).
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const int rounds = 100;
    int done = 0;
    QList<int> survivors(wholeFiles.size(), 0);
    int killedInSave = 0;
    QElapsedTimer clock;
    clock.start();
    // The loop stops after 100 rounds or 30 seconds, whichever comes first.
    for (; done < rounds && clock.elapsed() < 30000; ++done) {
        QProcess writer;
        writer.start(QStringLiteral(SCHEDULE_WRITER), {path});
        // Waiting for "saving\n" makes the random delay start once the writer is running, so the
        // kill cannot land during process start-up.
        QVERIFY2(writer.waitForReadyRead(5000), qPrintable(writer.errorString()));
        QCOMPARE(writer.readLine(), QByteArray("saving\n"));
        QTest::qSleep(int(random.bounded(40)));
        writer.kill();
        QVERIFY(writer.waitForFinished(5000));
        // A normal exit means the writer finished before the kill, so the round proved nothing;
        // its stderr is shown in the failure message.
        QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
            qPrintable("the writer stopped on its own: " + writer.readAllStandardError()));

        const QByteArray survivor = folder.read("messages.txt");
        // indexOf gives -1 for any content that is not byte for byte one of the whole versions,
        // such as a file cut off part-way.
        const qsizetype which = wholeFiles.indexOf(survivor);
        QVERIFY2(which >= 0,
            qPrintable(QStringLiteral("round %1 (seed %2): %3 bytes that are no whole schedule")
                           .arg(done)
                           .arg(seed)
                           .arg(survivor.size())));
        ++survivors[which];
        // The mapping follows the order of wholeFiles: 0 is first, 1 is firstAppended, 2 is
        // second.
        const MessTable expected = which == 0 ? first : which == 1 ? firstAppended : second;
        QCOMPARE(core::readMessRecords(survivor), expected);

        // The "b\n" ending only feeds the count in the summary; no check depends on it.
        if (writer.readAllStandardOutput().endsWith("b\n"))
            ++killedInSave;
        // A kill during a save may leave its temporary file behind; it never stands in for the schedule.
        for (const QString& name : leftovers(folder, "messages.txt"))
            QVERIFY(QFile::remove(folder.file(name)));
    }
    qInfo("%d kills in %lld ms (seed %u): %d inside a store call; survivors: first %d, first+appended %d, second %d",
        done, qlonglong(clock.elapsed()), seed, killedInSave, survivors[0], survivors[1], survivors[2]);
    // A slow machine that managed fewer than ten rounds in 30 seconds fails here instead of
    // passing on little evidence.
    QVERIFY(done >= 10);
}

void TestScheduleSafety::writeFailingHalfWayKeepsOldFile_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("rewrite of the schedule") << 0;
    QTest::newRow("append to the schedule") << 1;
    QTest::newRow("replacing a text file") << 2;
}

void TestScheduleSafety::writeFailingHalfWayKeepsOldFile()
{
    QFETCH(int, operation);
    TestFolder folder;
    const QByteArray old = core::messFile({{"keep me", "5"}, {"and me", "10"}});
    folder.write("messages.txt", old);
    const QString path = folder.file("messages.txt");
    // The first text alone is longer than 16 bytes, so each of the three operations must pass the
    // limit while writing.
    const MessTable longer{{"a message far longer than the file may grow", "1"}, {"another", "2"}};

    bool saved = true;
    QString reason;
    {
        // The new content is cut off past 16 bytes, as on a disk that fills up during the write.
        FileSizeLimit limit(16);
        QVERIFY(limit.active());
        if (operation == 0)
            saved = core::saveMessFile(path, longer, &reason);
        else if (operation == 1)
            saved = core::appendMessRecord(path, longer.first(), &reason);
        else
            saved = core::writeFile(path, core::messFile(longer), &reason);
    }
    QVERIFY(!saved);
    // The reason must be the system's own text for EFBIG, so the error from the failed write
    // reaches the caller unchanged.
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(folder.read("messages.txt"), old);
    QCOMPARE(leftovers(folder, "messages.txt"), QStringList());
}

void TestScheduleSafety::readerSurvivesForeignBytes()
{
    // Bytes that matter to the reader, often, among any others.
    const QByteArray special("\"\",,\r\n \t5a", 11);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3000; ++i) {
        QByteArray content;
        // Sizes run from 0 to 299, so an empty input is tried too.
        const int size = int(random.bounded(300));
        for (int b = 0; b < size; ++b) {
            const bool meaningful = random.bounded(2);
            content.append(meaningful ? special[random.bounded(int(special.size()))] : char(random.bounded(256)));
        }

        const MessTable rows = core::readMessRecords(content);
        // At most one record a line, and nothing in a field that the line did not hold.
        const qsizetype lines = content.count('\n') + content.count('\r') + 1;
        QVERIFY2(rows.size() <= lines, qPrintable(QStringLiteral("seed %1, input %2").arg(seed).arg(i)));
        for (const core::MessRow& row : rows) {
            QVERIFY(content.contains(row.text) && content.contains(row.interval));
            QVERIFY(!row.text.contains('\n') && !row.text.contains('\r'));
            QVERIFY(!row.interval.contains('\n') && !row.interval.contains('\r'));
        }
    }
    // 10 seconds for 3000 inputs allows about 3.3 ms each.
    QVERIFY2(clock.elapsed() < 10000, "the reader should take well under a millisecond per input");
}

QTEST_GUILESS_MAIN(TestScheduleSafety)
#include "tst_schedulesafety.moc"
