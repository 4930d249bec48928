// A server's console transcript: its lines and time stamps byte for byte, a file a day, the split at the size
// limit with nothing lost, a folder that cannot be written reported once, without stopping anything, the
// folder kept within its total limit by removing its oldest files, and a full disk leaving no half line.
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <sys/resource.h>

#include "core/TextFile.h"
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

// Where a log file's name puts it among the log's files: its day, then its part, a day's latest file after its
// numbered parts. Nothing for a name the log does not give its files.
std::optional<std::pair<QString, int>> logOrder(const QString& name)
{
    static const QRegularExpression logName(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:\\.([1-9]\\d*))?\\.log$"));
    const QRegularExpressionMatch match = logName.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair(match.captured(1), match.captured(2).isEmpty() ? INT_MAX : match.captured(2).toInt());
}

struct LogFile {
    QString name;
    QByteArray content;
};

// The log files of a folder, oldest first.
QList<LogFile> logFiles(const QString& folder)
{
    QList<LogFile> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::NoSymLinks)) {
        if (!logOrder(name))
            continue;
        QFile file(QDir(folder).filePath(name));
        files.append({name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
    }
    std::sort(files.begin(), files.end(),
        [](const LogFile& a, const LogFile& b) { return *logOrder(a.name) < *logOrder(b.name); });
    return files;
}

QByteArray joined(const QList<LogFile>& files)
{
    QByteArray all;
    for (const LogFile& file : files)
        all += file.content;
    return all;
}

// A line of a flood, 42 bytes with its stamp: two fit a file of 100 bytes.
QByteArray floodLine(int i)
{
    return "line " + QByteArray::number(i).rightJustified(2, '0') + ' ' + QByteArray(20, 'x');
}

} // namespace

class TestTranscriptLog : public QObject {
    Q_OBJECT
private slots:
    void linesAsSentWithTheirTime();
    void aFileADay();
    void rconPasswordNeverWritten_data();
    void rconPasswordNeverWritten();
    void queuedTextWrittenAtTheNextTurnInOrder();
    void splitAtTheSizeLimitLosesNothing_data();
    void splitAtTheSizeLimitLosesNothing();
    void failureReportedOnceAndNothingStops();
    void oldestRemovedFirstWithinTheTotal_data();
    void oldestRemovedFirstWithinTheTotal();
    void removalsToldOnceARun();
    void totalLimitFromTheSettings_data();
    void totalLimitFromTheSettings();
    void lastLineWholeWhenTheDiskFills_data();
    void lastLineWholeWhenTheDiskFills();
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

// What the server shows of its password (lines captured from the OpenArena server) and the commands that set
// it: logged with the value masked, whether written at once or queued; refusals that name it stay whole.
void TestTranscriptLog::rconPasswordNeverWritten_data()
{
    QTest::addColumn<bool>("command");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("the server's answer to rconpassword")
        << false << QByteArray("\"rconPassword\" is:\"newsecret^7\" default:\"^7\"")
        << QByteArray("\"rconPassword\" ********");
    QTest::newRow("cvarlist's line") << false << QByteArray("          rconPassword \"third\"")
                                     << QByteArray("          rconPassword ********");
    QTest::newRow("a refusal") << false << QByteArray("Bad rconpassword.") << QByteArray("Bad rconpassword.");
    QTest::newRow("no password set") << false << QByteArray("No rconpassword set on the server.")
                                     << QByteArray("No rconpassword set on the server.");
    QTest::newRow("rconpassword <new>") << true << QByteArray("rconpassword newsecret")
                                        << QByteArray("]rconpassword ********");
    QTest::newRow("letter case") << true << QByteArray("RconPassword newsecret")
                                 << QByteArray("]RconPassword ********");
    QTest::newRow("set rconpassword <new>")
        << true << QByteArray("set rconpassword third") << QByteArray("]set rconpassword ********");
    QTest::newRow("seta, quoted") << true << QByteArray("seta rconpassword \"fourth pw\"")
                                  << QByteArray("]seta rconpassword ********");
    QTest::newRow("hidden already, with a mark after it") << true
        << QByteArray("rconpassword ********  (from the command line)")
        << QByteArray("]rconpassword ********  (from the command line)");
    QTest::newRow("asked, not set") << true << QByteArray("rconpassword") << QByteArray("]rconpassword");
    QTest::newRow("another variable") << true << QByteArray("set g_password x") << QByteArray("]set g_password x");
}

void TestTranscriptLog::rconPasswordNeverWritten()
{
    QFETCH(bool, command);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, logged);
    TestFolder folder;
    TestClock clock;
    core::TranscriptLog log(folder.path());
    log.setClock(clock.function());
    if (command) {
        QVERIFY(log.addCommand(line));
        QCOMPARE(folder.read("2026-12-13.log"), "09:05:07.042 " + logged + '\n');
        return;
    }
    QVERIFY(log.addText("before\n" + line + "\nafter"));
    log.queueText(line);
    QVERIFY(log.writeQueued());
    QCOMPARE(folder.read("2026-12-13.log"),
        "09:05:07.042 before\n09:05:07.042 " + logged + "\n09:05:07.042 after\n09:05:07.043 " + logged + '\n');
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

void TestTranscriptLog::oldestRemovedFirstWithinTheTotal_data()
{
    QTest::addColumn<QStringList>("earlier"); // log files left by earlier runs, oldest first
    QTest::addColumn<int>("totalLimit");
    QTest::addColumn<int>("batch"); // lines written at once

    QTest::newRow("earlier days first") << QStringList{"2026-12-10.log", "2026-12-11.1.log", "2026-12-11.log"} << 400
                                        << 1;
    // .10 after .2, and today's earlier part before the parts this run makes (which go after it, not into the
    // numbers freed by removing it).
    QTest::newRow("a day's parts by number, its latest file last")
        << QStringList{"2026-12-12.2.log", "2026-12-12.10.log", "2026-12-12.log", "2026-12-13.1.log"} << 400 << 1;
    QTest::newRow("today's file of an earlier run carried on")
        << QStringList{"2026-12-12.log", "2026-12-13.log"} << 300 << 1;
    QTest::newRow("over the total already") << QStringList{"2026-12-01.log", "2026-12-02.log", "2026-12-03.log",
        "2026-12-04.log", "2026-12-05.log", "2026-12-06.log", "2026-12-07.log", "2026-12-08.log"}
                                            << 250 << 1;
    QTest::newRow("written in batches") << QStringList{"2026-12-11.1.log", "2026-12-11.log", "2026-12-13.1.log"} << 400
                                        << 4;
}

// After every write of a flood, the folder's log files hold the latest of all that was written, in order and
// with nothing missing in between, within the total limit and short of it by less than a file: the oldest
// files went first, no more of them than needed, and the file being written was never one. The first removal
// is told, the rest of the flood is not; nothing but the log's files is removed or counted.
void TestTranscriptLog::oldestRemovedFirstWithinTheTotal()
{
    QFETCH(QStringList, earlier);
    QFETCH(int, totalLimit);
    QFETCH(int, batch);
    constexpr int kSizeLimit = 100;
    TestFolder program;
    const QString folder = program.file("logs/server 1");
    QVERIFY(QDir().mkpath(folder + "/2026-11-03.1.log"));
    QVERIFY(QDir().mkpath(program.file("logs/server 2")));

    // Another server's transcript, older than any of this one's, and what else the folder holds: a link and a
    // folder named as log files are, and files named almost as they are. notes.txt alone would, if counted,
    // leave the log's files a file short of the total.
    const QList<LogFile> bystanders = {
        {"logs/server 2/2026-11-01.log", "another server's line\n"},
        {"logs/server 1/notes.txt", QByteArray(150, 'n')},
        {"logs/server 1/2026-11-02.txt", "a note\n"},
        {"logs/server 1/2026-11-02.log.gz", "packed\n"},
        {"logs/server 1/2026-11-02.01.log", "kept\n"},
        {"logs/server 1/2026-11-2.log", "kept\n"},
        {"logs/server 1/old.log", "kept\n"},
        {"logs/server 1/2026-11-03.1.log/inside.log", "kept\n"},
        {"logs/elsewhere.log", "what the link points to\n"},
    };
    for (const LogFile& file : bystanders)
        program.write(file.name, file.content);
    QVERIFY(QFile::link("../elsewhere.log", folder + "/2026-11-04.log"));

    QByteArray stream; // all the log's lines, the earlier runs' first
    for (int i = 0; i < earlier.size(); ++i) {
        QByteArray content;
        for (int k = 1; k <= 2; ++k)
            content += "earlier " + earlier[i].toLatin1() + ' ' + QByteArray::number(k) + '\n';
        program.write("logs/server 1/" + earlier[i], content);
        stream += content;
        // The older the name, the newer the time: the names give the order, whatever the times say.
        QFile file(folder + '/' + earlier[i]);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime(QDate(2026, 12, 13), QTime(9, 0)).addSecs(-60 * i), QFileDevice::FileModificationTime));
    }

    TestClock clock;
    core::TranscriptLog log(folder);
    log.setClock(clock.function());
    log.setSizeLimit(kSizeLimit);
    log.setTotalLimit(totalLimit);
    QSignalSpy removed(&log, &core::TranscriptLog::oldLogsRemoved);

    bool anyRemoved = false;
    for (int i = 0; i < 40; i += batch) {
        const QList<LogFile> before = logFiles(folder);
        const QByteArray stamp = clock.now.time().toString("HH:mm:ss.zzz ").toLatin1();
        for (int k = i; k < i + batch; ++k) {
            log.queueText(floodLine(k));
            stream += stamp + floodLine(k) + '\n';
        }
        QVERIFY(log.writeQueued());

        const QList<LogFile> after = logFiles(folder);
        const QByteArray kept = joined(after);
        const QByteArray at = "after line " + QByteArray::number(i + batch - 1) + ", " + QByteArray::number(kept.size())
            + " bytes kept";
        QVERIFY2(!kept.isEmpty() && stream.endsWith(kept), at.constData());
        QVERIFY2(after.last().name == "2026-12-13.log", at.constData());
        QVERIFY2(kept.size() <= totalLimit, at.constData());

        int files = 0;
        qint64 bytes = 0;
        for (const LogFile& file : before) {
            if (std::none_of(after.begin(), after.end(), [&](const LogFile& left) { return left.name == file.name; })) {
                ++files;
                bytes += file.content.size();
            }
        }
        if (files > 0 && !std::exchange(anyRemoved, true)) {
            QCOMPARE(removed.size(), 1);
            QCOMPARE(removed.first().at(0).toInt(), files);
            QCOMPARE(removed.first().at(1).toLongLong(), bytes);
        }
        if (anyRemoved)
            QVERIFY2(kept.size() > totalLimit - kSizeLimit, at.constData());
    }
    QVERIFY(anyRemoved);
    QCOMPARE(removed.size(), 1);

    for (const LogFile& file : bystanders)
        QCOMPARE(program.read(file.name), file.content);
    QCOMPARE(QFileInfo(folder + "/2026-11-04.log").symLinkTarget(), program.file("logs/elsewhere.log"));
}

// Removals a few minutes apart are one run, told once; after a quiet time a new run is told again.
void TestTranscriptLog::removalsToldOnceARun()
{
    TestFolder folder;
    TestClock clock;
    core::TranscriptLog log(folder.path());
    log.setClock(clock.function());
    log.setSizeLimit(100);
    log.setTotalLimit(200);
    QSignalSpy removed(&log, &core::TranscriptLog::oldLogsRemoved);
    int written = 0;
    const auto flood = [&] {
        const QString oldest = logFiles(folder.path()).value(0).name;
        for (const int end = written + 10; written < end;)
            QVERIFY(log.addText(floodLine(written++)));
        QVERIFY2(logFiles(folder.path()).first().name != oldest, "nothing was removed");
    };

    flood();
    QCOMPARE(removed.size(), 1);
    clock.now = clock.now.addMSecs(core::TranscriptLog::kRemovalRunGapMs - 60 * 1000);
    flood();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(removed.size(), 1);
    clock.now = clock.now.addMSecs(core::TranscriptLog::kRemovalRunGapMs + 60 * 1000);
    flood();
    QCOMPARE(removed.size(), 2);
    QVERIFY(removed.last().at(0).toInt() >= 1);
}

void TestTranscriptLog::lastLineWholeWhenTheDiskFills_data()
{
    QTest::addColumn<int>("room"); // bytes the file may still grow by
    QTest::addColumn<int>("keptLines"); // of the three written at once
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("part of the first line's stamp") << 5 << 0;
    QTest::newRow("a line and a half") << 30 << 1;
    QTest::newRow("two lines to the byte") << 40 << 2;
}

// The file-size limit (ulimit -f) stands for a full disk: a write stops part-way at a byte it sets. The lines
// that went whole into the file stay, the one cut off is taken back off, and the next line starts a line.
void TestTranscriptLog::lastLineWholeWhenTheDiskFills()
{
    QFETCH(int, room);
    QFETCH(int, keptLines);
    core::failWritesPastSizeLimit(); // as main() does: a write past the limit fails instead of ending the process
    TestFolder folder;
    TestClock clock;
    core::TranscriptLog log(folder.path());
    log.setClock(clock.function());
    QSignalSpy failed(&log, &core::TranscriptLog::writeFailed);
    QVERIFY(log.addText("before"));
    const QByteArray before = folder.read("2026-12-13.log");
    for (const char* line : {"line 1", "line 2", "line 3"})
        log.queueText(line);
    const QByteArray batch = "09:05:07.043 line 1\n09:05:07.043 line 2\n09:05:07.043 line 3\n";

    rlimit unlimited{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    if (unlimited.rlim_cur != RLIM_INFINITY && unlimited.rlim_cur < rlim_t(before.size() + batch.size() + 100))
        QSKIP("the test runs under a file-size limit of its own");
    rlimit limited = unlimited;
    limited.rlim_cur = rlim_t(before.size() + room);
    // Nothing else is written while the limit holds: it binds every file the process writes.
    const bool limitSet = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    const bool written = log.writeQueued();
    const bool limitLifted = setrlimit(RLIMIT_FSIZE, &unlimited) == 0;
    QVERIFY(limitSet);
    QVERIFY(limitLifted);

    QVERIFY(!written);
    QCOMPARE(failed.size(), 1);
    const QString reason = failed.first().first().toString();
    QVERIFY2(reason.contains(QString::fromLocal8Bit(std::strerror(EFBIG)), Qt::CaseInsensitive), qPrintable(reason));
    const QByteArray kept = before + batch.first(20 * keptLines);
    QCOMPARE(folder.read("2026-12-13.log"), kept);

    QVERIFY(log.addText("after"));
    QCOMPARE(folder.read("2026-12-13.log"), kept + "09:05:07.044 after\n");
}

void TestTranscriptLog::totalLimitFromTheSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("limit");
    constexpr qint64 mb = 1024 * 1024;
    QTest::newRow("no file") << QByteArray() << core::TranscriptLog::kDefaultTotalLimit;
    QTest::newRow("no key") << QByteArray("[console]\nFontSize=10\n") << core::TranscriptLog::kDefaultTotalLimit;
    QTest::newRow("a number") << QByteArray("[console]\nLogsTotalMB=250\n") << 250 * mb;
    QTest::newRow("blanks around") << QByteArray("[console]\nLogsTotalMB= 5 \n") << 5 * mb;
    QTest::newRow("another section's") << QByteArray("[server]\nLogsTotalMB=5\n")
                                       << core::TranscriptLog::kDefaultTotalLimit;
    // Nothing that would remove every log, nor a product that overflows.
    QTest::newRow("zero") << QByteArray("[console]\nLogsTotalMB=0\n") << core::TranscriptLog::kDefaultTotalLimit;
    QTest::newRow("negative") << QByteArray("[console]\nLogsTotalMB=-3\n") << core::TranscriptLog::kDefaultTotalLimit;
    QTest::newRow("not a number") << QByteArray("[console]\nLogsTotalMB=lots\n")
                                  << core::TranscriptLog::kDefaultTotalLimit;
    QTest::newRow("too large") << QByteArray("[console]\nLogsTotalMB=99999999999999999\n")
                               << core::TranscriptLog::kDefaultTotalLimit;
}

void TestTranscriptLog::totalLimitFromTheSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(qint64, limit);
    QCOMPARE(core::transcriptTotalLimit(ini), limit);
}

QTEST_MAIN(TestTranscriptLog)
#include "tst_transcriptlog.moc"
