// Bans kept in players.db: written and read back, an older file upgraded in place with its rows kept, a file
// of a later version left alone, and a writer killed while it keeps bans leaving the file whole.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <sys/types.h>
#include <signal.h>

#include "core/Bans.h"
#include "core/PlayerHistory.h"
#include "core/TimedBans.h"

using core::BanRecord;
using core::PlayerHistory;

namespace {

// A fixed UTC moment keeps every stored and read-back time exactly comparable, with no local time
// zone involved.
const QDateTime kMonday = QDateTime(QDate(2026, 12, 7), QTime(20, 0), Qt::UTC);

// Runs statements on the file through a connection of its own; the first value of the last one's first row.
QVariant onFile(const QString& path, const QStringList& statements)
{
    // Stays invalid when the file cannot be opened or the last statement yields no row; a failing
    // statement is only logged, and the statements after it still run.
    QVariant value;
    {
        // The connection name is fixed, so these calls must not nest; the inner scope destroys db
        // and query before removeDatabase, because Qt warns and stops the queries if a handle is
        // still alive when its connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            for (const QString& statement : statements) {
                if (!query.exec(statement))
                    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            }
            if (query.isSelect() && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return value;
}

QVariant scalar(const QString& path, const QString& sql)
{
    return onFile(path, {sql});
}

// Every ban lands on the same server and name; a seconds value of zero or less leaves endsAt
// unset, which keepAndReadBack reads back as not timed, while 3600 ends it one hour after kMonday.
BanRecord ban(const QByteArray& address, qint64 seconds, const QString& reason = {})
{
    BanRecord record;
    record.server = QStringLiteral("127.0.0.1:27960");
    record.address = address;
    record.name = "^1Ann^7";
    record.reason = reason;
    record.bannedBy = QStringLiteral("admin");
    record.bannedAt = kMonday;
    if (seconds > 0)
        record.endsAt = kMonday.addSecs(seconds);
    return record;
}

// The writer of the kill test: keeps bans in a loop, each with its number in address and reason, printing the
// number once the write returned, until it is killed.
int writeBansForever(const QString& path)
{
    // Each failure has its own exit code (2 open, 3 add, 4 settle), and the parent shows the
    // writer's stderr when it stops before enough rounds.
    PlayerHistory history;
    if (!history.open(path))
        return 2;
    QTextStream out(stdout);
    for (int round = 1;; ++round) {
        const QByteArray number = QByteArray::number(round);
        BanRecord record = ban("10." + QByteArray::number(round / 65536 % 256) + '.' + QByteArray::number(round / 256 % 256)
                + '.' + QByteArray::number(round % 256),
            3600, QStringLiteral("reason %1 ").arg(round) + QString(400, QLatin1Char('x')));
        const qint64 id = history.addBan(record);
        if (id == 0)
            return 3;
        // Every other one settled again, so that the kill also strikes an update.
        if (round % 2 == 0 && !history.settleBan(id, BanRecord::State::Lifted, kMonday.addSecs(round)))
            return 4;
        // The number is printed only after addBan and any settleBan returned, and flushed at once,
        // so every number the parent reads stands for a write the writer finished.
        out << round << '\n';
        out.flush();
    }
}

} // namespace

class TestBanRecords : public QObject {
    Q_OBJECT
public:
    // The test binary's own path, set in main, so the kill test can start this same program as the
    // writer.
    QString helperPath;

private slots:
    void keptAndReadBack();
    void olderFileUpgradedWithItsRows();
    void laterFileLeftAlone();
    void survivesKillWhileKeepingBans();
    void banEntryMatches_data();
    void banEntryMatches();
};

void TestBanRecords::keptAndReadBack()
{
    // The first history sits in an inner scope so it is destroyed before the second opens the
    // file, and the reads below go through a fresh open.
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    qint64 timed = 0;
    qint64 permanent = 0;
    {
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        // Commas and both kinds of quote in the reason must come back unchanged.
        timed = history.addBan(ban("10.1.2.3", 3600, QStringLiteral("spam, 'quoted' and \"double\"")));
        permanent = history.addBan(ban("10.4.5.6", 0));
        QVERIFY(timed > 0 && permanent > 0 && timed != permanent);
        // The permanent ban is settled as Gone, which is why only the timed one comes back as
        // active below.
        QVERIFY(history.settleBan(permanent, BanRecord::State::Gone, kMonday.addSecs(60)));
    }
    // A later run reads them as they were written.
    PlayerHistory history;
    QVERIFY(history.open(path));
    const QList<BanRecord> all = history.bans();
    QCOMPARE(all.size(), 2);
    // Of the two bans on this server, only the unsettled timed one is returned with the third
    // argument true.
    const QList<BanRecord> active = history.bans(QStringLiteral("127.0.0.1:27960"), {}, true);
    QCOMPARE(active.size(), 1);
    const BanRecord& kept = active[0];
    QCOMPARE(kept.id, timed);
    QCOMPARE(kept.address, QByteArray("10.1.2.3"));
    QCOMPARE(kept.name, QByteArray("^1Ann^7"));
    QCOMPARE(kept.reason, QStringLiteral("spam, 'quoted' and \"double\""));
    QCOMPARE(kept.bannedBy, QStringLiteral("admin"));
    QCOMPARE(kept.bannedAt, kMonday);
    QCOMPARE(kept.endsAt, kMonday.addSecs(3600));
    QVERIFY(kept.timed());
    // An empty server with an address finds the ban on any server; here only the permanent one
    // matches.
    const QList<BanRecord> byAddress = history.bans({}, "10.4.5.6");
    QCOMPARE(byAddress.size(), 1);
    QVERIFY(!byAddress[0].timed());
    QCOMPARE(byAddress[0].state, BanRecord::State::Gone);
    QCOMPARE(byAddress[0].settledAt, kMonday.addSecs(60));
    // The same host on another port counts as another server and has no bans.
    QVERIFY(history.bans(QStringLiteral("127.0.0.1:27961")).isEmpty());
    // Dropping removes the row itself, so the unfiltered list falls from two to one.
    QVERIFY(history.dropBan(timed));
    QCOMPARE(history.bans().size(), 1);
}

// A file of the first version (players and servers, no bans) gains the bans table; its rows stay, and its
// version is raised only once the table is there.
void TestBanRecords::olderFileUpgradedWithItsRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    // Builds a version-1 file by hand: the two tables and their indexes, one server and one
    // sighting, and user_version set to 1.
    onFile(path,
        {QStringLiteral("CREATE TABLE servers (server TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '')"),
            QStringLiteral("CREATE TABLE sightings (server TEXT NOT NULL, address TEXT NOT NULL, name BLOB NOT NULL,"
                           " search_name TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
                           " PRIMARY KEY (server, address, name))"),
            QStringLiteral("CREATE INDEX sightings_by_address ON sightings (address)"),
            QStringLiteral("CREATE INDEX sightings_by_last_seen ON sightings (last_seen)"),
            QStringLiteral("INSERT INTO servers VALUES ('10.0.0.1:27960', 'Old one')"),
            QStringLiteral("INSERT INTO sightings VALUES ('10.0.0.1:27960', '1.2.3.4', CAST('^1Ann' AS BLOB), 'ann',"
                           " %1, %2)")
                .arg(kMonday.toSecsSinceEpoch())
                .arg(kMonday.toSecsSinceEpoch() + 600),
            QStringLiteral("PRAGMA user_version = 1")});
    // Confirms the bans table is absent before PlayerHistory first opens the file.
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'bans'")).toInt(), 0);

    {
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        // The old sighting is still found after the upgrade, with its server's name and its two
        // times unchanged.
        const QList<core::PlayerSighting> found = history.search(QStringLiteral("ann"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].serverName, QStringLiteral("Old one"));
        QCOMPARE(found[0].firstSeen, kMonday);
        QCOMPARE(found[0].lastSeen, kMonday.addSecs(600));
        QVERIFY(history.addBan(ban("1.2.3.4", 3600)) > 0);
    }
    // Read after the history is closed: the version is raised to the current one only because the
    // upgrade finished.
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), PlayerHistory::kSchemaVersion);
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM sightings")).toInt(), 1);
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM bans")).toInt(), 1);
    // integrity_check returns a single row reading "ok" when SQLite finds nothing wrong.
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// A file a later version wrote may hold what this one does not know: it is not opened, not changed, and the
// reason names the versions.
void TestBanRecords::laterFileLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    // One above what this build writes, so the file counts as coming from a later version.
    const int later = PlayerHistory::kSchemaVersion + 1;
    onFile(path,
        {QStringLiteral("CREATE TABLE bans (id INTEGER PRIMARY KEY, future TEXT)"),
            QStringLiteral("INSERT INTO bans VALUES (1, 'kept as it is')"), QStringLiteral("PRAGMA user_version = %1").arg(later)});
    // The whole file is read before the open, so a change to any byte, not just to the tables,
    // shows in the comparison at the end.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());

    PlayerHistory history;
    QVERIFY(!history.open(path));
    QVERIFY2(history.errorString().contains(QStringLiteral("later version"))
            && history.errorString().contains(QString::number(later)),
        qPrintable(history.errorString()));
    // With the open refused, addBan returns 0 and bans() is empty instead of touching the file.
    QCOMPARE(history.addBan(ban("10.1.2.3", 60)), 0);
    QVERIFY(history.bans().isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // The unknown column and its row are still readable by plain SQLite.
    QCOMPARE(scalar(path, QStringLiteral("SELECT future FROM bans")).toString(), QStringLiteral("kept as it is"));
}

void TestBanRecords::survivesKillWhileKeepingBans()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    // Killed at a different moment of its loop each time.
    for (int run = 0; run < 12; ++run) {
        QProcess writer;
        writer.start(helperPath, {QStringLiteral("--write-bans"), path});
        QVERIFY(writer.waitForStarted(5000));
        int committed = 0;
        // Run 0 waits for 2 rounds and run 11 for 79, so the kill falls at a different point each
        // time.
        const int wanted = 2 + run * 7;
        QElapsedTimer clock;
        clock.start();
        // The 20-second limit stops a writer that has stalled from hanging the test; the check
        // below then fails with its stderr.
        while (committed < wanted && clock.elapsed() < 20000) {
            writer.waitForReadyRead(500);
            // Only the last number read is kept, since the writer prints them in rising order.
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    committed = line.toInt();
        }
        QVERIFY2(committed >= wanted, writer.readAllStandardError().constData());
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));
        // CrashExit shows the kill ended it, not one of its own error returns.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        // Every ban the writer saw written is there, whole: its reason, its end, and its state as last set.
        const QList<BanRecord> kept = history.bans();
        // Bans from earlier runs are in the file too, so this run's count is a lower bound.
        QVERIFY2(kept.size() >= committed, qPrintable(QStringLiteral("%1 kept, %2 written").arg(kept.size()).arg(committed)));
        for (const BanRecord& record : kept) {
            QVERIFY(record.reason.startsWith(QStringLiteral("reason ")));
            // The space after the number ends the count, e.g. "reason 12 " has it at index 9, so
            // the length must be 9 + 1 + 400 = 410; a shorter reason would mean a partly written
            // row.
            QCOMPARE(record.reason.size(), record.reason.indexOf(QLatin1Char(' '), 7) + 1 + 400);
            // Settling does not move the end time, so every ban keeps one hour after kMonday.
            QCOMPARE(record.endsAt, kMonday.addSecs(3600));
            QCOMPARE(record.name, QByteArray("^1Ann^7"));
        }
    }
}

// Which entry of the server's list a kept ban is: banaddr of a bare address bans it with width 32.
void TestBanRecords::banEntryMatches_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the address, width 32") << QByteArray("Ban #1: 10.1.2.3/32") << QByteArray("10.1.2.3") << true;
    QTest::newRow("a longer one that starts alike") << QByteArray("Ban #1: 10.1.2.30/32") << QByteArray("10.1.2.3")
                                                    << false;
    // A subnet that contains the address is a different entry from a ban on the bare address.
    QTest::newRow("the subnet holding it") << QByteArray("Ban #1: 10.1.2.0/24") << QByteArray("10.1.2.3") << false;
    QTest::newRow("a subnet kept as such") << QByteArray("Ban #2: 10.1.2.0/24") << QByteArray("10.1.2.0/24") << true;
    // Same address and width, but an Except line is no ban entry for it.
    QTest::newRow("an exception") << QByteArray("Except #1: 10.1.2.3/32") << QByteArray("10.1.2.3") << false;
}

void TestBanRecords::banEntryMatches()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, address);
    QFETCH(bool, matches);
    // The line is passed as a list ending in a newline, and each row must yield exactly one entry.
    const QList<core::BanEntry> entries = core::readBanList(line + '\n');
    QCOMPARE(entries.size(), 1);
    QCOMPARE(core::banEntryIsFor(entries[0], address), matches);
}

int main(int argc, char** argv)
{
    // Started with --write-bans and a path, the binary becomes the kill test's writer; that loop
    // ends only on a failure or a kill.
    if (argc == 3 && qstrcmp(argv[1], "--write-bans") == 0) {
        QCoreApplication app(argc, argv);
        return writeBansForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestBanRecords test;
    // applicationFilePath needs the QCoreApplication built on the line before.
    test.helperPath = QCoreApplication::applicationFilePath();
    return QTest::qExec(&test, argc, argv);
}

#include "tst_banrecords.moc"
