// A server's console transcript: its lines and time stamps byte for byte, a file a day, the split at the size
// limit with nothing lost, and a folder that cannot be written reported once, without stopping anything.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "core/TranscriptLog.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

namespace {

// A clock the test sets; each read moves it on by a millisecond, as real lines follow one another.
struct TestClock {
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 42));
    std::function<QDateTime()> function()
    {
        return [this] {
            const QDateTime at = now;
            now = now.addMSecs(1);
            return at;
        };
    }
};

} // namespace

class TestTranscriptLog : public QObject {
    Q_OBJECT
private slots:
    void linesAsSentWithTheirTime();
    void aFileADay();
    void queuedTextWrittenAtTheNextTurnInOrder();
    void splitAtTheSizeLimitLosesNothing_data();
    void splitAtTheSizeLimitLosesNothing();
    void failureReportedOnceAndNothingStops();
};

void TestTranscriptLog::linesAsSentWithTheirTime()
{
    DesktopUmask umask;
    TestFolder program;
    const QString folder = program.file("logs/server 2");
    TestClock clock;
    core::TranscriptLog log(folder);
    log.setClock(clock.function());
    QVERIFY(!QFileInfo::exists(folder));

    QVERIFY(log.addCommand("status"));
    QVERIFY(log.addText("map: oa_dm1\n0 0 \"^1Red ^7Baron\xff\x19\"\r\n\nend"));
    const QString file = folder + "/2026-12-13.log";
    QCOMPARE(log.dayFile(QDate(2026, 12, 13)), file);
    QCOMPARE(program.read("logs/server 2/2026-12-13.log"),
        QByteArray("09:05:07.042 ]status\n"
                   "09:05:07.043 map: oa_dm1\n"
                   "09:05:07.043 0 0 \"^1Red ^7Baron\xff\x19\"\r\n"
                   "09:05:07.043 \n"
                   "09:05:07.043 end\n"));
    // Transcripts may hold what the server answered about its own settings: the owner's only.
    QCOMPARE(fileMode(file), 0600);
    QCOMPARE(fileMode(folder), 0700);

    // A later run appends to the same day's file.
    core::TranscriptLog later(folder);
    later.setClock(clock.function());
    QVERIFY(later.addCommand("serverinfo"));
    QVERIFY(program.read("logs/server 2/2026-12-13.log").endsWith("end\n09:05:07.044 ]serverinfo\n"));
}

void TestTranscriptLog::aFileADay()
{
    TestFolder folder;
    TestClock clock;
    clock.now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    core::TranscriptLog log(folder.path());
    log.setClock(clock.function());
    QVERIFY(log.addText("before midnight"));
    QVERIFY(log.addText("after midnight"));
    QCOMPARE(folder.read("2026-12-31.log"), QByteArray("23:59:59.999 before midnight\n"));
    QCOMPARE(folder.read("2027-01-01.log"), QByteArray("00:00:00.000 after midnight\n"));
}

// A flood's lines are gathered and written at once, with the time they were written; a command typed in between,
// and the log's end, write what was gathered first, so the file keeps the order the console showed.
void TestTranscriptLog::queuedTextWrittenAtTheNextTurnInOrder()
{
    TestFolder folder;
    TestClock clock;
    {
        core::TranscriptLog log(folder.path());
        log.setClock(clock.function());
        log.queueText("print\nfirst");
        log.queueText("second\xff");
        QVERIFY(!folder.exists("2026-12-13.log"));
        QVERIFY(log.addCommand("status"));
        QCOMPARE(folder.read("2026-12-13.log"),
            QByteArray("09:05:07.042 print\n09:05:07.042 first\n09:05:07.042 second\xff\n09:05:07.043 ]status\n"));

        log.queueText("third");
        log.queueText("");
        QTRY_VERIFY(folder.read("2026-12-13.log").endsWith("]status\n09:05:07.044 third\n09:05:07.044 \n"));
        log.queueText("at the end");
    }
    QVERIFY(folder.read("2026-12-13.log").endsWith("\n09:05:07.045 at the end\n"));
}

void TestTranscriptLog::splitAtTheSizeLimitLosesNothing_data()
{
    QTest::addColumn<bool>("queued");
    QTest::newRow("a line at a time") << false;
    QTest::newRow("queued, written at once") << true;
}

void TestTranscriptLog::splitAtTheSizeLimitLosesNothing()
{
    QFETCH(bool, queued);
    TestFolder folder;
    // Left by an earlier run, already at the limit: it is set aside before the first new line.
    folder.write("2026-12-13.log", QByteArray(90, 'o') + '\n');
    TestClock clock;
    core::TranscriptLog log(folder.path());
    log.setClock(clock.function());
    log.setSizeLimit(100);

    QByteArray expected;
    for (int i = 0; i < 12; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + ' ' + QByteArray(20, 'x');
        if (queued)
            log.queueText(line);
        else
            QVERIFY(log.addText(line));
        expected += "09:05:07." + QByteArray::number(queued ? 42 : 42 + i).rightJustified(3, '0') + ' ' + line + '\n';
    }
    // A line longer than the limit still goes whole into a file of its own.
    const QByteArray longLine(150, 'L');
    const QByteArray longStamp = queued ? "09:05:07.042 " : "09:05:07.054 ";
    if (queued) {
        log.queueText(longLine);
        QVERIFY(log.writeQueued());
    } else {
        QVERIFY(log.addText(longLine));
    }
    expected += longStamp + longLine + '\n';

    QByteArray parts;
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    int numbered = 0;
    for (int part = 1; folder.exists(QStringLiteral("2026-12-13.%1.log").arg(part)); ++part, ++numbered) {
        const QByteArray content = folder.read(QStringLiteral("2026-12-13.%1.log").arg(part));
        QVERIFY2(content.size() <= 100, qPrintable(QString::number(part)));
        parts += content;
    }
    QCOMPARE(files.size(), numbered + 1);
    QCOMPARE(folder.read("2026-12-13.1.log"), QByteArray(90, 'o') + '\n');
    QCOMPARE(folder.read("2026-12-13.log"), longStamp + longLine + '\n');
    QCOMPARE(parts + folder.read("2026-12-13.log"), QByteArray(90, 'o') + '\n' + expected);
    QVERIFY(numbered >= 5);
}

void TestTranscriptLog::failureReportedOnceAndNothingStops()
{
    TestFolder program;
    program.write("logs", "a file where the folder should be");
    core::TranscriptLog log(program.file("logs/server 3"));
    QSignalSpy failed(&log, &core::TranscriptLog::writeFailed);
    QVERIFY(!log.addCommand("status"));
    QVERIFY(!log.addText("an answer"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().first().toString().contains("server 3"), qPrintable(failed.first().first().toString()));

    // Once the way is clear, lines are written again; a new failure is reported anew.
    QVERIFY(QFile::remove(program.file("logs")));
    QVERIFY(log.addText("back"));
    QVERIFY(program.read("logs/server 3/" + log.dayFile(QDate::currentDate()).section('/', -1)).endsWith(" back\n"));
    QVERIFY(QDir(program.file("logs/server 3")).removeRecursively());
    program.write("logs/server 3", "in the way again");
    QVERIFY(!log.addText("lost"));
    QCOMPARE(failed.size(), 2);
}

QTEST_MAIN(TestTranscriptLog)
#include "tst_transcriptlog.moc"
