/*
 * Tests the player history, a SQLite file of who was seen on which server, under what name, from
 * what address and over what span of time, along with the parsing of status answers into players
 * and the watch list with its per-server stays. Each history test opens a PlayerHistory on a file
 * in a temporary folder and records answers stamped as seconds after kMonday. It then checks the
 * file through a separate SQLite connection (scalar, rowsOf, fileContent) and checks what search()
 * returns, which shown() formats in the same row shape so the two can be compared. The kill test
 * starts this same executable again with --write-history, which main() sends to writeForever()
 * instead of the test runner, so helperPath has to be set before the tests run. The watch-list and
 * stay tests work in memory or on small files, and the across-start cases pass explicit
 * millisecond times.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <signal.h>

#include "core/PlayerHistory.h"
#include "core/Players.h"
#include "core/WatchList.h"
#include "support/FileMode.h"

using core::PlayerHistory;
using core::SeenPlayer;

namespace {

// A fixed UTC instant that every recorded time is offset from, so times in file rows and search
// rows read as small second counts such as "0-300".
const QDateTime kMonday = QDateTime(QDate(2026, 12, 7), QTime(20, 0), Qt::UTC);

// What another connection reads from the file: the history's own view is not the one under test.
QVariant scalar(const QString& path, const QString& sql)
{
    QVariant value;
    {
        // A connection of its own, apart from the history's, so the test sees what has reached the
        // file and not what the history holds in memory.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    // Removed only after the inner block has destroyed the database handle and query, so no handle
    // still uses the connection. rowsOf adds the same name "check", so each call has to remove it
    // before the next one adds it.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return value;
}

// Every row of a query of the file, its columns joined by blanks, as another connection reads it.
QStringList rowsOf(const QString& path, const QString& sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList columns;
                    for (int i = 0; i < query.record().count(); ++i)
                        columns.append(query.value(i).toString());
                    // Columns are joined by single blanks, so a column that itself holds blanks
                    // cannot be told apart from a column break. The tests only compare whole rows,
                    // so this does not matter here.
                    rows.append(columns.join(QLatin1Char(' ')));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

// Seconds after kMonday.
qint64 after(const QDateTime& at)
{
    return kMonday.secsTo(at);
}

// The sightings the file holds ("server address name first-last", "-" for no address, times in seconds after
// kMonday) and its servers' names ("server = name"), sorted.
QStringList fileContent(const QString& path)
{
    // The SQL subtracts kMonday's epoch seconds from both ends, so a sighting stored as kMonday+0
    // to kMonday+300 reads "0-300". An empty address shows as "-", as in shown(), and the name is
    // cast to text so it compares as a string.
    const qint64 monday = kMonday.toSecsSinceEpoch();
    QStringList rows = rowsOf(path,
        QStringLiteral("SELECT server, CASE address WHEN '' THEN '-' ELSE address END, CAST(name AS TEXT),"
                       " (first_seen - %1) || '-' || (last_seen - %1) FROM sightings")
            .arg(monday));
    // A server with an empty name gives "a:27960 = " with a trailing blank, which trimmed() turns
    // into "a:27960 =", the form the expectations use.
    for (const QString& server : rowsOf(path, QStringLiteral("SELECT server, '=', name FROM servers")))
        rows.append(server.trimmed());
    // Sorted so the order rows have in the file does not matter. shown(), by contrast, keeps the
    // search's order.
    rows.sort();
    return rows;
}

// What a search shows, in its order, as fileContent() writes a sighting.
QStringList shown(const QList<core::PlayerSighting>& found)
{
    QStringList rows;
    // Name and address bytes are turned into text as Latin-1, and an empty address becomes "-", so
    // a search row has the same shape as a fileContent() sighting row.
    for (const core::PlayerSighting& seen : found)
        rows.append(
            QStringLiteral("%1 %2 %3 %4-%5")
                .arg(seen.server, seen.address.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(seen.address),
                    QString::fromLatin1(seen.name))
                .arg(after(seen.firstSeen))
                .arg(after(seen.lastSeen)));
    return rows;
}

// One answer of a server, for a table of answers.
struct Answer {
    Answer() = default;
    // whole keeps its default of true here. Only a test that sets it afterwards gets an answer
    // that counts as cut short. serverName defaults to empty.
    Answer(const QString& server, int at, const QList<SeenPlayer>& players, const QString& serverName = {})
        : server(server), at(at), players(players), serverName(serverName)
    {
    }
    QString server;
    int at = 0; // seconds after kMonday
    QList<SeenPlayer> players;
    bool whole = true; // false: a table cut short, which lists some of those there
    QString serverName;
};

// Every tenth second from from to to, both ends included. For example, (0, 290) yields 30 answers
// and (0, 300) yields 31, one answer apart across the history's wait.
QList<Answer> everyTenSeconds(const QString& server, int from, int to, const QList<SeenPlayer>& players)
{
    QList<Answer> answers;
    for (int at = from; at <= to; at += 10)
        answers.append({server, at, players});
    return answers;
}

// The writer for the kill test: records answers in a loop, printing the count of each committed one, until
// it is killed.
int writeForever(const QString& path)
{
    // Exit codes 2 (open failed) and 3 (record failed) only tell the parent which step went wrong.
    // On success the loop never returns and ends only when the process is killed.
    PlayerHistory history;
    if (!history.open(path))
        return 2;
    QTextStream out(stdout);
    for (int round = 1;; ++round) {
        QList<SeenPlayer> players;
        for (int i = 0; i < 40; ++i)
            players.append({"^1Writer^7" + QByteArray::number(round) + '_' + QByteArray::number(i),
                "10.0." + QByteArray::number(round % 250) + '.' + QByteArray::number(i)});
        if (!history.record(QStringLiteral("127.0.0.1:27960"), QStringLiteral("loop"), players))
            return 3;
        // The round is printed only after record() has returned true, so each number the parent
        // reads is an answer the history reported written. The flush sends it at once rather than
        // when the buffer fills.
        out << round << '\n';
        out.flush();
    }
}

} // namespace

// Test slots run in declaration order by QTest. helperPath is the only state the slots share.
class TestPlayerHistory : public QObject {
    Q_OBJECT
public:
    // Path of this executable, set in main(). survivesKillMidWrite starts it as the writer
    // process.
    QString helperPath;

private slots:
    void statusAnswerPlayers_data();
    void statusAnswerPlayers();
    void schemaVersionAndReopen();
    void laterSchemaLeftUntouched();
    void namesPerAddressAndTimes();
    void searchIgnoresColourCodes_data();
    void searchIgnoresColourCodes();
    void unopenableFile_data();
    void unopenableFile();
    void survivesKillMidWrite();
    void writesNewsOnly_data();
    void writesNewsOnly();
    void unchangedAnswersLeaveTheFileAlone();
    void searchShowsHeldTimes();
    void flushAndReopenWriteHeldTimes();
    void writeAheadLogStaysSmall();
    void watchStays();
    void watchStaysAcrossStarts_data();
    void watchStaysAcrossStarts();
    void watchStaysUnreadableFile();
    void statusTablePlayers_data();
    void statusTablePlayers();
    void watchListFile();
    void watchListMatches_data();
    void watchListMatches();
    void largeWatchList();
};

void TestPlayerHistory::statusAnswerPlayers_data()
{
    // Each row pairs the text of a status answer with the players expected from it. Bots give an
    // empty address, addresses lose their port and IPv6 brackets, "loopback" stays as it is, and
    // colour codes and inner blanks stay in the name.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<SeenPlayer>>("players");
    const QByteArray titles = "map: oa_dm1\ncl score ping name            address                                 rate \n"
                              "-- ----- ---- --------------- --------------------------------------- -----\n";
    QTest::newRow("bots have no address")
        << titles + " 0     7    0 Angelyss        ^7bot                                     16384\n"
                    " 1     3    0 Arachna         ^7bot                                     16384\n\n"
        << QList<SeenPlayer>{{"Angelyss", ""}, {"Arachna", ""}};
    QTest::newRow("human: address without its port, name with codes and blanks")
        << titles + " 3    12   48 ^1Big  ^4Bob^7     192.168.1.20:27961                      25000\n\n"
        << QList<SeenPlayer>{{"^1Big  ^4Bob^7", "192.168.1.20"}};
    // A tab in the name column is taken as the name itself and is not read as a gap between
    // columns.
    QTest::newRow("a tab is no column break, even as the whole name")
        << titles + " 7     0   20 \t               10.3.3.3:27960                          25000\n\n"
        << QList<SeenPlayer>{{"\t", "10.3.3.3"}};
    // The name overruns its 15-character column and pushes the later columns right, yet the name
    // and the address are still expected to come apart.
    QTest::newRow("name longer than its column")
        << titles + " 4     0  999 AVeryLongPlayerNameHere^7 10.1.2.3:1024 25000\n\n"
        << QList<SeenPlayer>{{"AVeryLongPlayerNameHere^7", "10.1.2.3"}};
    QTest::newRow("IPv6 in brackets, a local player")
        << titles + " 5     0   20 Six^7           [2001:db8::5]:27960                     25000\n"
                    " 6     0    5 Local^7         loopback                                25000\n\n"
        << QList<SeenPlayer>{{"Six^7", "2001:db8::5"}, {"Local^7", "loopback"}};
    // A header with num, lastmsg and qport columns. The address still has to be found even though
    // it sits in another position.
    QTest::newRow("older servers' columns")
        << QByteArray("map: q3dm17\nnum score ping name            lastmsg address               qport rate\n"
                      "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                      "  0     5   40 Sarge^7               0 10.0.0.7:27960        1234 25000\n\n")
        << QList<SeenPlayer>{{"Sarge^7", "10.0.0.7"}};
    // An answer with no table gives an empty list, not an error.
    QTest::newRow("refused password: no players")
        << QByteArray("Bad rconpassword.\n") << QList<SeenPlayer>{};
    // The same row received twice yields one player, not two.
    QTest::newRow("a row repeated (a datagram twice) is one player")
        << titles + " 0     7    0 Angelyss        ^7bot                                     16384\n"
                    " 0     7    0 Angelyss        ^7bot                                     16384\n\n"
        << QList<SeenPlayer>{{"Angelyss", ""}};
}

void TestPlayerHistory::statusAnswerPlayers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<SeenPlayer>, players);
    // An exact list comparison, so both the order of the players and how many there are count.
    QCOMPARE(core::statusAnswerPlayers(answer), players);
}

void TestPlayerHistory::schemaVersionAndReopen()
{
    const DesktopUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    {
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        // Recorded with an explicit time so that firstSeen can be compared with kMonday below.
        QVERIFY(history.record(QStringLiteral("10.0.0.1:27960"), QStringLiteral("One"), {{"Ann", "1.2.3.4"}}, kMonday));
    }
    // Read over another connection: after open() the file carries the history's schema version.
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), PlayerHistory::kSchemaVersion);
    // It holds players' addresses: the owner's only.
    QCOMPARE(fileMode(path), 0600);
    // A second run finds what the first kept.
    PlayerHistory again;
    QVERIFY2(again.open(path), qPrintable(again.errorString()));
    const QList<core::PlayerSighting> found = again.search(QStringLiteral("ann"));
    QCOMPARE(found.size(), 1);
    // The server's name comes back with the sighting even though it was only given in the first
    // run.
    QCOMPARE(found[0].serverName, QStringLiteral("One"));
    QCOMPARE(found[0].firstSeen, kMonday);
}

void TestPlayerHistory::laterSchemaLeftUntouched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    // Creates the file with version 7 and nothing else. The test expects open() to refuse it as
    // written by a later version.
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version = 7")), QVariant());
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 7);
    PlayerHistory history;
    QVERIFY(!history.open(path));
    QVERIFY2(history.errorString().contains(QStringLiteral("later version")), qPrintable(history.errorString()));
    // After the refused open, record() fails as well, so nothing can be written into the newer
    // file.
    QVERIFY(!history.record(QStringLiteral("s:1"), {}, {{"Ann", ""}}));
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 7);
    // Zero entries in sqlite_master: the refusal created no table in the file.
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 0);
}

void TestPlayerHistory::namesPerAddressAndTimes()
{
    QTemporaryDir dir;
    PlayerHistory history;
    QVERIFY(history.open(dir.filePath(core::kHistoryFile)));
    const QString alpha = QStringLiteral("10.0.0.1:27960");
    const QString beta = QStringLiteral("10.0.0.2:27960");
    // Ann is seen at 0 and 60 (one sighting, 0-60). The same address as "^2Annie" at 120 is a new
    // sighting, and so is Ann on beta at 180. The late answer at 30 lies inside 0-60 and changes
    // neither end.
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}, {"Bob", "5.6.7.8"}}, kMonday));
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}}, kMonday.addSecs(60)));
    // The same address under another name, later, and on another server.
    QVERIFY(history.record(alpha, {}, {{"^2Annie", "1.2.3.4"}}, kMonday.addSecs(120)));
    QVERIFY(history.record(beta, QStringLiteral("Beta"), {{"Ann", "1.2.3.4"}}, kMonday.addSecs(180)));
    // An answer recorded late (an older time) moves neither end back.
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}}, kMonday.addSecs(30)));

    // The address matches three sightings, newest first: beta's Ann (180), "^2Annie" (120) and
    // alpha's Ann (0-60). Bob's address does not match.
    const QList<core::PlayerSighting> byAddress = history.search(QStringLiteral("1.2.3.4"));
    QCOMPARE(byAddress.size(), 3);
    // Most recent first.
    QCOMPARE(byAddress[0].server, beta);
    QCOMPARE(byAddress[0].serverName, QStringLiteral("Beta"));
    QCOMPARE(byAddress[1].name, QByteArray("^2Annie"));
    QCOMPARE(byAddress[1].firstSeen, kMonday.addSecs(120));
    QCOMPARE(byAddress[2].name, QByteArray("Ann"));
    QCOMPARE(byAddress[2].server, alpha);
    QCOMPARE(byAddress[2].firstSeen, kMonday);
    QCOMPARE(byAddress[2].lastSeen, kMonday.addSecs(60));
    QCOMPARE(history.search(QStringLiteral("bob")).size(), 1);
    // An empty search matches all four sightings: the three above plus Bob.
    QCOMPARE(history.search(QString()).size(), 4);
}

void TestPlayerHistory::searchIgnoresColourCodes_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("found");
    // Search is a case-insensitive substring match on the name with colour codes taken out.
    // "^1Red^4Fox^7" becomes "RedFox", so "1red" finds nothing. '%' and '_' are expected to match
    // only themselves, so "redf_x" finds nothing.
    QTest::newRow("plain") << QStringLiteral("redfox") << 1;
    QTest::newRow("letter case") << QStringLiteral("REDFOX") << 1;
    QTest::newRow("part of the name") << QStringLiteral("dfo") << 1;
    QTest::newRow("typed with codes") << QStringLiteral("^3Red^5Fox") << 1;
    QTest::newRow("code letters are not the name") << QStringLiteral("1red") << 0;
    QTest::newRow("percent is a percent") << QStringLiteral("100%") << 1;
    QTest::newRow("underscore is an underscore") << QStringLiteral("a_b") << 1;
    QTest::newRow("underscore is no wildcard") << QStringLiteral("redf_x") << 0;
}

void TestPlayerHistory::searchIgnoresColourCodes()
{
    QFETCH(QString, search);
    QFETCH(int, found);
    QTemporaryDir dir;
    PlayerHistory history;
    QVERIFY(history.open(dir.filePath(core::kHistoryFile)));
    // Three players with no address on one server, one for each kind of name the rows search for.
    QVERIFY(history.record(QStringLiteral("s:1"), {}, {{"^1Red^4Fox^7", ""}, {"100%", ""}, {"a_b", ""}}));
    QCOMPARE(history.search(search).size(), found);
}

void TestPlayerHistory::unopenableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");
    // Empty content marks this row: a folder is made where the file would be.
    QTest::newRow("a folder of that name") << QByteArray() << QStringLiteral("folder");
    QTest::newRow("not a database") << QByteArray("these are not the bytes of a database\n").repeated(200)
                                    << QStringLiteral("cannot be read");
}

void TestPlayerHistory::unopenableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    // An empty content selects the folder case. Any other content is written as a file.
    if (content.isEmpty()) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    PlayerHistory history;
    QVERIFY(!history.open(path));
    QVERIFY2(history.errorString().contains(told), qPrintable(history.errorString()));
    // After a failed open the history stays closed, record() returns false and search() finds
    // nothing.
    QVERIFY(!history.isOpen());
    QVERIFY(!history.record(QStringLiteral("s:1"), {}, {{"Ann", ""}}));
    QVERIFY(history.search(QStringLiteral("Ann")).isEmpty());
    // What was there is kept as it was.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestPlayerHistory::survivesKillMidWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    int committed = 0;
    // Killed at a different moment of its loop each time.
    for (int run = 0; run < 20; ++run) {
        QProcess writer;
        writer.start(helperPath, {QStringLiteral("--write-history"), path});
        QVERIFY(writer.waitForStarted(5000));
        int lastCommitted = 0;
        // Run 0 waits for 3 committed rounds and run 19 for 98, so each kill lands further into
        // the writer's loop. Rounds restart at 1 in each new writer.
        const int wanted = 3 + run * 5;
        QElapsedTimer clock;
        clock.start();
        // Reads the writer's lines for at most 20 seconds. The last number read is the newest
        // round the writer reported committed.
        while (lastCommitted < wanted && clock.elapsed() < 20000) {
            writer.waitForReadyRead(500);
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    lastCommitted = line.toInt();
        }
        QVERIFY2(lastCommitted >= wanted, writer.readAllStandardError().constData());
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));
        // CrashExit confirms the writer died from the signal and did not exit on its own.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        committed = lastCommitted;

        // Run before the history opens the file, on what the kill left as it is.
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Every answer the writer had seen committed is there (40 players each, each round's names its own);
        // of the one it was writing when killed, all or nothing.
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        // Each answer adds 40 rows or none at all, so the count must be a multiple of 40. Round
        // names repeat from one writer to the next, so only this run's rounds are counted against
        // the total.
        const int rows = scalar(path, QStringLiteral("SELECT count(*) FROM sightings WHERE search_name LIKE 'writer%'")).toInt();
        QCOMPARE(rows % 40, 0);
        QVERIFY2(rows >= committed * 40, qPrintable(QStringLiteral("%1 rows, %2 answers committed").arg(rows).arg(committed)));
        // The last player of the last reported round has to be found exactly once.
        QCOMPARE(history.search(QStringLiteral("writer%1_39").arg(committed)).size(), 1);
    }
}

void TestPlayerHistory::writesNewsOnly_data()
{
    // The answers one history records, then what its file holds at that moment (what a killed program would
    // leave), the rows written in all, and what a search shows then. The search shows what is held in memory
    // too; once the history is gone, the file holds what the search showed.
    QTest::addColumn<QList<Answer>>("answers");
    // The wait setWriteSeconds() is given. The expectations are written for a default of 300:
    // answers up to 290 stay held, and the one at 300 writes.
    QTest::addColumn<int>("writeSeconds");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<int>("rowsWritten");
    QTest::addColumn<QStringList>("searched");
    const QString a = QStringLiteral("a:27960");
    const QString b = QStringLiteral("b:27960");
    const SeenPlayer ann{"Ann", "1.2.3.4"};
    const SeenPlayer bob{"Bob", ""};
    const int wait = PlayerHistory::kDefaultWriteSeconds;

    // One row for the sighting and one for the server: 2 rows written.
    QTest::newRow("a new player is written at once")
        << QList<Answer>{{a, 0, {ann}}} << wait << QStringList{"a:27960 1.2.3.4 Ann 0-0", "a:27960 ="} << 2
        << QStringList{"a:27960 1.2.3.4 Ann 0-0"};
    // Ann and Bob are written once on arrival. Their later times stay in memory, so the file shows
    // 0-0 while search shows 0-290. That is 3 rows: two sightings and the server.
    QTest::newRow("players who stay wait in memory")
        << everyTenSeconds(a, 0, wait - 10, {ann, bob}) << wait
        << QStringList{"a:27960 - Bob 0-0", "a:27960 1.2.3.4 Ann 0-0", "a:27960 ="} << 3
        << QStringList{"a:27960 1.2.3.4 Ann 0-290", "a:27960 - Bob 0-290"};
    QTest::newRow("written once the while is up")
        << everyTenSeconds(a, 0, wait, {ann}) << wait << QStringList{"a:27960 1.2.3.4 Ann 0-300", "a:27960 ="} << 3
        << QStringList{"a:27960 1.2.3.4 Ann 0-300"};
    // With a wait of 0, each of the answers at 0, 10 and 20 writes: the first sighting, the
    // server, then two updates, 4 rows in all.
    QTest::newRow("no while: every answer written")
        << everyTenSeconds(a, 0, 20, {ann}) << 0 << QStringList{"a:27960 1.2.3.4 Ann 0-20", "a:27960 ="} << 4
        << QStringList{"a:27960 1.2.3.4 Ann 0-20"};
    // Bob's end at 120 is written at once as 0-60, while Ann's 0-120 stays held. 4 rows: two
    // sightings, the server and Bob's end.
    QTest::newRow("one who leaves is written at once")
        << QList<Answer>{{a, 0, {ann, bob}}, {a, 60, {ann, bob}}, {a, 120, {ann}}} << wait
        << QStringList{"a:27960 - Bob 0-60", "a:27960 1.2.3.4 Ann 0-0", "a:27960 ="} << 4
        << QStringList{"a:27960 1.2.3.4 Ann 0-120", "a:27960 - Bob 0-60"};
    // A whole empty answer ends both stays, and each end is written: 5 rows.
    QTest::newRow("an empty answer: all have left")
        << QList<Answer>{{a, 0, {ann, bob}}, {a, 60, {ann, bob}}, {a, 120, {}}} << wait
        << QStringList{"a:27960 - Bob 0-60", "a:27960 1.2.3.4 Ann 0-60", "a:27960 ="} << 5
        << QStringList{"a:27960 1.2.3.4 Ann 0-60", "a:27960 - Bob 0-60"};
    // Ann's end at 120 writes 0-60, and her return at 180 extends the same sighting to 0-180, also
    // written at once.
    QTest::newRow("one who comes back is written at once")
        << QList<Answer>{{a, 0, {ann}}, {a, 60, {ann}}, {a, 120, {}}, {a, 180, {ann}}} << wait
        << QStringList{"a:27960 1.2.3.4 Ann 0-180", "a:27960 ="} << 4 << QStringList{"a:27960 1.2.3.4 Ann 0-180"};
    QTest::newRow("a new name from the same address is written at once")
        << QList<Answer>{{a, 0, {ann}}, {a, 60, {ann}}, {a, 120, {{"^2Annie", "1.2.3.4"}}}} << wait
        << QStringList{"a:27960 1.2.3.4 Ann 0-60", "a:27960 1.2.3.4 ^2Annie 120-120", "a:27960 ="} << 4
        << QStringList{"a:27960 1.2.3.4 ^2Annie 120-120", "a:27960 1.2.3.4 Ann 0-60"};
    // Each server keeps its own sighting of Ann. Search puts b first because its last time, 30, is
    // the newer one.
    QTest::newRow("another server is another sighting")
        << QList<Answer>{{a, 0, {ann}}, {b, 10, {ann}}, {a, 20, {ann}}, {b, 30, {ann}}} << wait
        << QStringList{"a:27960 1.2.3.4 Ann 0-0", "a:27960 =", "b:27960 1.2.3.4 Ann 10-10", "b:27960 ="} << 4
        << QStringList{"b:27960 1.2.3.4 Ann 10-30", "a:27960 1.2.3.4 Ann 0-20"};
    // A server with a tab is asked both ways: its status query's names do not end the stays its status
    // answer found with addresses, nor the other way round.
    QTest::newRow("names only and with addresses, in turn")
        << QList<Answer>{{a, 0, {{"Sarge^7", "10.0.0.7"}, {"Angelyss", ""}}},
               {a, 10, {{"Sarge", ""}, {"Angelyss", ""}}}, {a, 60, {{"Sarge^7", "10.0.0.7"}, {"Angelyss", ""}}},
               {a, 70, {{"Sarge", ""}, {"Angelyss", ""}}}}
        << wait
        << QStringList{"a:27960 - Angelyss 0-0", "a:27960 - Sarge 10-10", "a:27960 10.0.0.7 Sarge^7 0-0", "a:27960 ="}
        << 4 << QStringList{"a:27960 - Angelyss 0-70", "a:27960 - Sarge 10-70", "a:27960 10.0.0.7 Sarge^7 0-60"};
    // The name changes from "One" to "Uno" and the new name is written: the third row written is
    // the server's update.
    QTest::newRow("a server's new name is written at once")
        << QList<Answer>{{a, 0, {ann}, QStringLiteral("One")}, {a, 10, {ann}, QStringLiteral("One")},
               {a, 20, {ann}, QStringLiteral("Uno")}}
        << wait << QStringList{"a:27960 1.2.3.4 Ann 0-0", "a:27960 = Uno"} << 3
        << QStringList{"a:27960 1.2.3.4 Ann 0-20"};
    QTest::newRow("an answer that came late moves the first time back at once")
        << QList<Answer>{{a, 60, {ann}}, {a, 0, {ann}}} << wait << QStringList{"a:27960 1.2.3.4 Ann 0-60", "a:27960 ="}
        << 3 << QStringList{"a:27960 1.2.3.4 Ann 0-60"};
    // At 400, b's stay has waited the full 300 seconds, which writes every held time, a's 200
    // included: 6 rows in all.
    QTest::newRow("every server's held times go once the first has waited")
        << QList<Answer>{{a, 0, {ann}}, {b, 0, {bob}}, {a, 200, {ann}}, {b, 400, {bob}}} << wait
        << QStringList{"a:27960 1.2.3.4 Ann 0-200", "a:27960 =", "b:27960 - Bob 0-400", "b:27960 ="} << 6
        << QStringList{"b:27960 - Bob 0-400", "a:27960 1.2.3.4 Ann 0-200"};
    Answer cutShort{a, 60, {ann}};
    cutShort.whole = false;
    // The cut-short answer at 60 lists only Ann, yet Bob's stay goes on to 120.
    QTest::newRow("an answer cut short ends no stay")
        << QList<Answer>{{a, 0, {ann, bob}}, cutShort, {a, 120, {ann, bob}}} << wait
        << QStringList{"a:27960 - Bob 0-0", "a:27960 1.2.3.4 Ann 0-0", "a:27960 ="} << 3
        << QStringList{"a:27960 1.2.3.4 Ann 0-120", "a:27960 - Bob 0-120"};
    // A player listed twice in each answer still gives one sighting, written once.
    QTest::newRow("a player listed twice is one sighting")
        << QList<Answer>{{a, 0, {ann, ann}}, {a, 10, {ann, ann}}} << wait
        << QStringList{"a:27960 1.2.3.4 Ann 0-0", "a:27960 ="} << 2 << QStringList{"a:27960 1.2.3.4 Ann 0-10"};
}

void TestPlayerHistory::writesNewsOnly()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(int, writeSeconds);
    QFETCH(QStringList, file);
    QFETCH(int, rowsWritten);
    QFETCH(QStringList, searched);
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    {
        PlayerHistory history;
        history.setWriteSeconds(writeSeconds);
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        int told = 0;
        // Counts the recorded signal, one per answer whether it was written or held. this is the
        // context object, so the connection lives no longer than the test.
        connect(&history, &PlayerHistory::recorded, this, [&told] { ++told; });
        for (const Answer& answer : std::as_const(answers))
            QVERIFY2(history.record(answer.server, answer.serverName, answer.players, kMonday.addSecs(answer.at),
                         answer.whole),
                qPrintable(history.errorString()));
        // Every answer is told, written or held.
        QCOMPARE(told, answers.size());
        file.sort();
        // Checked while the history still exists, so the file shows only what was written so far,
        // as a killed program would leave it.
        QCOMPARE(fileContent(path), file);
        QCOMPARE(history.rowsWritten(), qint64(rowsWritten));
        QCOMPARE(shown(history.search(QString())), searched);
    }
    // Only sighting rows contain a time range. The regex drops the "server =" rows, and after
    // destruction the held times must all be in the file.
    QStringList kept = fileContent(path).filter(QRegularExpression(QStringLiteral("\\d-\\d")));
    searched.sort();
    QCOMPARE(kept, searched);
}

void TestPlayerHistory::unchangedAnswersLeaveTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    PlayerHistory history;
    QVERIFY(history.open(path));
    const QList<SeenPlayer> players{{"Ann", "1.2.3.4"}, {"Bob", "5.6.7.8"}, {"Angelyss", ""}};
    QVERIFY(history.record(QStringLiteral("a:27960"), QStringLiteral("A"), players, kMonday));
    // Joins the main file and its "-wal" log, so a write to either changes the result.
    const auto bytes = [&path] {
        QByteArray all;
        for (const QString& name : {path, path + QStringLiteral("-wal")}) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll() + "\n--\n";
        }
        return all;
    };
    const QByteArray before = bytes();
    const qint64 rows = history.rowsWritten();
    // Identical answers at 10 through 290 fall inside the wait: no row is written and neither file
    // changes by a byte.
    for (int at = 10; at < PlayerHistory::kDefaultWriteSeconds; at += 10)
        QVERIFY(history.record(QStringLiteral("a:27960"), QStringLiteral("A"), players, kMonday.addSecs(at)));
    QCOMPARE(history.rowsWritten(), rows);
    QVERIFY(bytes() == before);
}

void TestPlayerHistory::searchShowsHeldTimes()
{
    QTemporaryDir dir;
    PlayerHistory history;
    QVERIFY(history.open(dir.filePath(core::kHistoryFile)));
    const QString a = QStringLiteral("a:27960");
    const QString b = QStringLiteral("b:27960");
    QVERIFY(history.record(a, QStringLiteral("Alpha"), {{"Old", "1.1.1.1"}}, kMonday));
    QVERIFY(history.record(b, {}, {{"P1", ""}, {"P2", ""}, {"P3", ""}}, kMonday.addSecs(100)));
    // Still there: the file has 0 for Old, below all of b's, and the search must find it first all the same.
    QVERIFY(history.record(a, QStringLiteral("Alpha"), {{"Old", "1.1.1.1"}}, kMonday.addSecs(200)));
    // The file still holds Old at 0-0, below P1 to P3 at 100, yet with a limit of 2 Old comes
    // first, ranked by its held time of 200.
    QCOMPARE(shown(history.search(QString(), 2)), (QStringList{"a:27960 1.1.1.1 Old 0-200", "b:27960 - P1 100-100"}));
    QCOMPARE(shown(history.search(QString(), 1)), QStringList{"a:27960 1.1.1.1 Old 0-200"});
    QCOMPARE(shown(history.search(QStringLiteral("OLD"))), QStringList{"a:27960 1.1.1.1 Old 0-200"});
    QCOMPARE(shown(history.search(QStringLiteral("1.1.1"))), QStringList{"a:27960 1.1.1.1 Old 0-200"});
    QCOMPARE(history.search(QStringLiteral("p")).size(), 3);
    QCOMPARE(history.search(QStringLiteral("old")).value(0).serverName, QStringLiteral("Alpha"));
    // The held time is not in the file: the file still reads 0-0.
    QCOMPARE(fileContent(history.path()).first(), QStringLiteral("a:27960 1.1.1.1 Old 0-0"));
}

void TestPlayerHistory::flushAndReopenWriteHeldTimes()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.db"));
    PlayerHistory history;
    QVERIFY(history.open(first));
    const QString a = QStringLiteral("a:27960");
    QVERIFY(history.record(a, {}, {{"Ann", ""}}, kMonday));
    QVERIFY(history.record(a, {}, {{"Ann", ""}}, kMonday.addSecs(60)));
    QCOMPARE(fileContent(first).first(), QStringLiteral("a:27960 - Ann 0-0"));
    // flush() writes the held 60 without waiting for the end of the wait.
    QVERIFY(history.flush());
    QCOMPARE(fileContent(first).first(), QStringLiteral("a:27960 - Ann 0-60"));
    // Another file: what was held for the first goes to it, and nothing of it is held for the second.
    QVERIFY(history.record(a, {}, {{"Ann", ""}}, kMonday.addSecs(120)));
    // Opening another file first writes what is held for the first one (120), then starts with
    // nothing held.
    QVERIFY(history.open(dir.filePath(QStringLiteral("second.db"))));
    QCOMPARE(fileContent(first).first(), QStringLiteral("a:27960 - Ann 0-120"));
    QVERIFY(history.search(QString()).isEmpty());
    QVERIFY(history.record(a, {}, {{"Ann", ""}}, kMonday.addSecs(180)));
    QCOMPARE(shown(history.search(QString())), QStringList{"a:27960 - Ann 180-180"});
}

void TestPlayerHistory::writeAheadLogStaysSmall()
{
    // Many arrivals, each written at once: the log is folded into the file as it goes, and cut back, rather
    // than left at the largest size it ever had. Once what is held is written, it is emptied.
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    const QString log = path + QStringLiteral("-wal");
    PlayerHistory history;
    QVERIFY(history.open(path));
    qint64 largest = 0;
    QList<SeenPlayer> players;
    // 25 rounds on 40 servers with 8 new players each give 8000 new sightings, each written at
    // once. The largest log size seen after any record is kept.
    for (int round = 0; round < 25; ++round) {
        for (int server = 0; server < 40; ++server) {
            players.clear();
            for (int i = 0; i < 8; ++i)
                players.append({"Arrival" + QByteArray::number(round) + '_' + QByteArray::number(i),
                    "10." + QByteArray::number(server) + ".0." + QByteArray::number(i)});
            QVERIFY(history.record(QStringLiteral("10.0.%1.1:27960").arg(server), {}, players, kMonday.addSecs(round)));
            largest = qMax(largest, QFileInfo(log).size());
        }
    }
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM sightings")).toInt(), 25 * 40 * 8);
    // However many writes there were, the log never grew past 1 MiB.
    QVERIFY2(largest <= 1024 * 1024, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
    // The last round's players again on the same server at a later time: only held times change,
    // and flush() writes them, after which the log is empty.
    QVERIFY(history.record(QStringLiteral("10.0.39.1:27960"), {}, players, kMonday.addSecs(30)));
    QVERIFY(history.flush());
    QCOMPARE(QFileInfo(log).size(), 0);
}

void TestPlayerHistory::watchStays()
{
    // Blank entries and repeated entries are dropped, and the first occurrence keeps its place in
    // the order.
    const core::WatchList watched({"^1Red^7Fox", "9.9.9.9", "  ", "9.9.9.9"});
    QCOMPARE(watched.entries(), (QList<QByteArray>{"^1Red^7Fox", "9.9.9.9"}));
    core::WatchStays stays;
    const QString server = QStringLiteral("s:1");
    const SeenPlayer fox{"^4REDFOX^7", "1.1.1.1"};
    const SeenPlayer other{"Quiet", "9.9.9.9"};

    // "^4REDFOX^7" matches "^1Red^7Fox" regardless of colour codes and case. Bob matches nothing,
    // so there is a single notice.
    QList<core::WatchStays::Notice> notices = stays.observe(server, {fox, {"Bob", "2.2.2.2"}}, watched);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].entry, QByteArray("^1Red^7Fox"));
    QCOMPARE(notices[0].player, fox);
    // The same stay: nothing more, through rcon or the names-only query.
    QVERIFY(stays.observe(server, {fox}, watched).isEmpty());
    // A name with no address keeps the stay going: this is the names-only query.
    QVERIFY(stays.observe(server, {{fox.name, {}}}, watched).isEmpty());
    // Another server is another stay.
    QCOMPARE(stays.observe(QStringLiteral("s:2"), {fox}, watched).size(), 1);
    // An address match, kept by the name-only answer that follows.
    QCOMPARE(stays.observe(server, {fox, other}, watched).size(), 1);
    // Quiet's address is absent from a names-only answer, yet the stay that the address match
    // began goes on.
    QVERIFY(stays.observe(server, {{fox.name, {}}, {other.name, {}}}, watched).isEmpty());
    QVERIFY(stays.observe(server, {fox, other}, watched).isEmpty());
    // An answer that came only in part ends no stay.
    QVERIFY(stays.observe(server, {}, watched, false).isEmpty());
    QVERIFY(stays.observe(server, {fox, other}, watched).isEmpty());
    // Gone and back: told again.
    QVERIFY(stays.observe(server, {}, watched).isEmpty());
    notices = stays.observe(server, {fox, other}, watched);
    QCOMPARE(notices.size(), 2);
}

void TestPlayerHistory::watchStaysAcrossStarts_data()
{
    // Negative values mean the clock went back between the two answers.
    QTest::addColumn<qint64>("gapMs"); // from the last answer before the end to the first after the start
    QTest::addColumn<bool>("foxStillThere");
    QTest::addColumn<int>("notices"); // at the first answer after the start
    QTest::newRow("restarted at once, stayed") << qint64(20'000) << true << 0;
    // A gap of exactly kCarryOverMs still carries the stay over, and one millisecond more starts
    // it anew.
    QTest::newRow("restarted within the bound, stayed") << core::WatchStays::kCarryOverMs << true << 0;
    QTest::newRow("away longer than the bound") << core::WatchStays::kCarryOverMs + 1 << true << 1;
    QTest::newRow("left meanwhile, back later") << qint64(20'000) << false << 1;
    QTest::newRow("clock set back") << qint64(-60'000) << true << 1;
}

// A stay goes on across a restart: the first answer after the start does not announce a player announced
// before the end who is still there; one that ended meanwhile starts anew.
void TestPlayerHistory::watchStaysAcrossStarts()
{
    QFETCH(qint64, gapMs);
    QFETCH(bool, foxStillThere);
    QFETCH(int, notices);
    QTemporaryDir folder;
    const QString path = folder.filePath(core::kWatchStaysFile);
    const core::WatchList watched({"redfox", "9.9.9.9"});
    const QString server = QStringLiteral("127.0.0.1:27960");
    const SeenPlayer fox{"^1Red^4Fox", "1.1.1.1"};
    const SeenPlayer other{"Quiet", "9.9.9.9"};
    // A time in milliseconds, passed as observe()'s fifth argument, so each answer's moment is
    // fixed by the test.
    const qint64 end = 1'800'000'000'000;
    {
        core::WatchStays before;
        QVERIFY(before.load(path));
        // Both players are announced at end-60 s, and nothing new is announced at end.
        QCOMPARE(before.observe(server, {fox, other}, watched, true, end - 60'000).size(), 2);
        QVERIFY(before.observe(server, {fox, other}, watched, true, end).isEmpty());
        // Another server's stay, which the first answer of this one leaves alone.
        QCOMPARE(before.observe(QStringLiteral("s:2"), {fox}, watched, true, end).size(), 1);
        // changed() reports unsaved stays, and save() clears it.
        QVERIFY(before.changed());
        QVERIFY(before.save(path));
        QVERIFY(!before.changed());
    }
    // Neither the group nor others may read the saved file.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    core::WatchStays after;
    QVERIFY(after.load(path));
    // The address match left (the other player went): only the fox can go on.
    const QList<SeenPlayer> first = foxStillThere ? QList<SeenPlayer>{fox} : QList<SeenPlayer>{};
    // With Fox still there at a gap of 20 s or of kCarryOverMs, nothing is told. Past the bound,
    // or after the clock went back, Fox is told once. When Fox is gone, the whole empty answer
    // ends the stay and Fox's return 60 s later is told.
    int told = int(after.observe(server, first, watched, true, end + gapMs).size());
    if (!foxStillThere)
        told += int(after.observe(server, {fox}, watched, true, end + gapMs + 60'000).size());
    QCOMPARE(told, notices);
    // From then on as within one run; the other server's stay is as the file left it.
    QVERIFY(after.observe(server, {fox}, watched, true, end + gapMs + 120'000).isEmpty());
    // s:2's stay, as loaded from the file, continues, and its first answer after the start
    // announces nothing.
    QVERIFY(after.observe(QStringLiteral("s:2"), {fox}, watched, true, end + 30'000).isEmpty());
}

void TestPlayerHistory::watchStaysUnreadableFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(core::kWatchStaysFile);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Text that is not valid JSON, so load() cannot read it.
    file.write("{not json");
    file.close();
    core::WatchStays stays;
    QString error;
    // load() fails and gives a message, and the stays then start empty.
    QVERIFY(!stays.load(path, &error));
    QVERIFY(!error.isEmpty());
    // As if there were none: announced as a new stay.
    QCOMPARE(stays.observe(QStringLiteral("s:1"), {{"Fox", {}}}, core::WatchList({"fox"})).size(), 1);
}

void TestPlayerHistory::statusTablePlayers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("hasTable");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("players");
    const QByteArray table = "map: oa_dm1\ncl score ping name            address                                 rate \n"
                             "-- ----- ---- --------------- --------------------------------------- -----\n"
                             " 0     7    0 Angelyss        ^7bot                                     16384\n";
    // A table that ends with a blank line counts as whole.
    QTest::newRow("whole") << table + '\n' << true << true << 1;
    // Without the closing blank line, the player still comes through but whole is false.
    QTest::newRow("its end lost") << table << true << false << 1;
    // Cut before the first player row: a whole table with no one on it.
    QTest::newRow("nobody there") << table.left(table.indexOf(" 0 ")) + '\n' << true << true << 0;
    // A line of another reply before the table does not stop the table from being found.
    QTest::newRow("after another reply") << "say: hello\n" + table + '\n' << true << true << 1;
    // No table at all gives nullopt, not an empty list.
    QTest::newRow("refused password") << QByteArray("Bad rconpassword.\n") << false << false << 0;
}

void TestPlayerHistory::statusTablePlayers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, hasTable);
    QFETCH(bool, whole);
    QFETCH(int, players);
    const std::optional<core::SeenPlayers> seen = core::statusTablePlayers(answer);
    QCOMPARE(seen.has_value(), hasTable);
    if (!seen)
        return;
    QCOMPARE(seen->whole, whole);
    QCOMPARE(seen->players.size(), players);
}

void TestPlayerHistory::watchListFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kWatchListFile);
    core::WatchList list;
    // A file that does not exist yet loads successfully as an empty list.
    QVERIFY(list.load(path)); // none yet
    QVERIFY(list.entries().isEmpty());
    list.setEntries({"^1Red^7Fox", "10.0.0.9"});
    QVERIFY(list.save(path));
    core::WatchList again;
    QVERIFY(again.load(path));
    QCOMPARE(again.entries(), list.entries());
    // A folder in the file's place: not saved, and said so.
    const QString folder = dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkdir(folder));
    QString error;
    // Saving where a folder already stands fails and gives a message.
    QVERIFY(!list.save(folder, &error));
    QVERIFY(!error.isEmpty());
}

void TestPlayerHistory::watchListMatches_data()
{
    QTest::addColumn<SeenPlayer>("player");
    QTest::addColumn<QList<QByteArray>>("matched");
    // The list's entries: see watchListMatches().
    QTest::newRow("a name, whatever its colour codes and letter case, in the list's order")
        << SeenPlayer{"^4REDFOX^7", "2.2.2.2"} << QList<QByteArray>{"^1Red^7Fox", "redfox", "RedFox^3"};
    QTest::newRow("an address and a name, in the list's order")
        << SeenPlayer{"RedFox", "9.9.9.9"} << QList<QByteArray>{"^1Red^7Fox", "9.9.9.9", "redfox", "RedFox^3"};
    QTest::newRow("an address alone") << SeenPlayer{"Quiet", "9.9.9.9"} << QList<QByteArray>{"9.9.9.9"};
    QTest::newRow("an entry matched both ways is told once")
        << SeenPlayer{"9.9.9.9", "9.9.9.9"} << QList<QByteArray>{"9.9.9.9"};
    QTest::newRow("a name that reads as an address is a name")
        << SeenPlayer{"9.9.9.9", ""} << QList<QByteArray>{"9.9.9.9"};
    QTest::newRow("blanks around the name are not part of it") << SeenPlayer{"  bob ", ""} << QList<QByteArray>{"Bob"};
    QTest::newRow("no address: the empty entry is none") << SeenPlayer{"Nobody", ""} << QList<QByteArray>{};
    QTest::newRow("part of a name is no match") << SeenPlayer{"RedFoxes", "2.2.2.2"} << QList<QByteArray>{};
    QTest::newRow("part of an address is no match") << SeenPlayer{"Quiet", "9.9.9.99"} << QList<QByteArray>{};
    QTest::newRow("the entry last in the list") << SeenPlayer{"Zed", ""} << QList<QByteArray>{"zed"};
}

void TestPlayerHistory::watchListMatches()
{
    QFETCH(SeenPlayer, player);
    QFETCH(QList<QByteArray>, matched);
    // Entries are trimmed, then blanks and repeats are dropped: " Bob " becomes "Bob" and the
    // later "Bob" goes. "redfox" and "RedFox^3" stay because their text differs, even though they
    // match the same players as "^1Red^7Fox".
    const core::WatchList watched(
        {"^1Red^7Fox", "9.9.9.9", "", " Bob ", "redfox", "9.9.9.9", "Bob", "RedFox^3", "zed"});
    QCOMPARE(watched.entries(), (QList<QByteArray>{"^1Red^7Fox", "9.9.9.9", "Bob", "redfox", "RedFox^3", "zed"}));
    // Matches come back in the list's order, each entry at most once.
    QCOMPARE(watched.matches(player), matched);
}

void TestPlayerHistory::largeWatchList()
{
    // A list of 75,000 lines (a community's ban list, about 1 MB) is read at start: whole, in its order, each
    // entry once, and each player matched against all of it. Its timing is bench/history_writes.cpp's.
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kWatchListFile);
    QByteArray content;
    QList<QByteArray> expected;
    const auto address = [](int i) {
        return "10." + QByteArray::number(i / 65536) + '.' + QByteArray::number(i / 256 % 256) + '.'
            + QByteArray::number(i % 256);
    };
    for (int i = 0; i < 75000; ++i) {
        QByteArray line;
        switch (i % 5) {
        case 0: // a name with colour codes
            line = "^" + QByteArray::number(i % 10) + "Player^7" + QByteArray::number(i);
            break;
        case 1:
            line = address(i);
            break;
        case 2: // blanks around a name, a CRLF line end
            line = "  Name " + QByteArray::number(i) + "  \r";
            break;
        case 3: // the name three lines up, other colour codes
            line = "^1Player^7" + QByteArray::number(i - 3);
            break;
        case 4: // a blank line, or the address three lines up again
            line = i % 10 == 4 ? QByteArray() : address(i - 3);
            break;
        }
        content += line + '\n';
        // trimmed() also removes the "\r" of case 2. That gives 75000 minus 15000 lines, so 60000
        // entries are expected.
        const QByteArray entry = line.trimmed();
        // Blank lines and the repeated addresses are left out.
        if (!entry.isEmpty() && i % 5 != 4)
            expected.append(entry);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QElapsedTimer clock;
    clock.start();
    core::WatchList list;
    QVERIFY(list.load(path));
    // Only printed: the time is reported but no limit is checked on it.
    qInfo("%d lines read in %lld ms", 75000, clock.elapsed());
    QCOMPARE(list.entries().size(), expected.size());
    QCOMPARE(list.entries(), expected);

    QCOMPARE(list.matches({"PLAYER100", ""}), (QList<QByteArray>{"^0Player^7100", "^1Player^7100"}));
    QCOMPARE(list.matches({"someone", "10.1.36.154"}), QList<QByteArray>{"10.1.36.154"}); // the line of 74,906
    QCOMPARE(list.matches({"name 74907", "10.1.36.154"}), (QList<QByteArray>{"10.1.36.154", "Name 74907"}));
    QCOMPARE(list.matches({"Name 74998", ""}), QList<QByteArray>{});
    QCOMPARE(list.matches({"^7Player74995", "10.0.0.1"}),
        (QList<QByteArray>{"10.0.0.1", "^5Player^774995", "^1Player^774995"}));

    // Written back as read: the same entries.
    QVERIFY(list.save(path));
    core::WatchList again;
    QVERIFY(again.load(path));
    QCOMPARE(again.entries(), expected);
}

int main(int argc, char** argv)
{
    // Exactly two arguments, "--write-history" and a path, select the writer. Any other arguments
    // go to the test runner.
    if (argc == 3 && qstrcmp(argv[1], "--write-history") == 0) {
        QCoreApplication app(argc, argv);
        return writeForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPlayerHistory test;
    // The kill test starts this same file, so the path must be known before qExec runs the slots.
    test.helperPath = QCoreApplication::applicationFilePath();
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playerhistory.moc"
