#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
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

const QDateTime kMonday = QDateTime(QDate(2026, 12, 7), QTime(20, 0), Qt::UTC);

// What another connection reads from the file: the history's own view is not the one under test.
QVariant scalar(const QString& path, const QString& sql)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return value;
}

// The writer for the kill test: records answers in a loop, printing the count of each committed one, until
// it is killed.
int writeForever(const QString& path)
{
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
        out << round << '\n';
        out.flush();
    }
}

} // namespace

class TestPlayerHistory : public QObject {
    Q_OBJECT
public:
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
    void watchStays();
    void statusTablePlayers_data();
    void statusTablePlayers();
    void watchListFile();
};

void TestPlayerHistory::statusAnswerPlayers_data()
{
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
    QTest::newRow("a tab is no column break, even as the whole name")
        << titles + " 7     0   20 \t               10.3.3.3:27960                          25000\n\n"
        << QList<SeenPlayer>{{"\t", "10.3.3.3"}};
    QTest::newRow("name longer than its column")
        << titles + " 4     0  999 AVeryLongPlayerNameHere^7 10.1.2.3:1024 25000\n\n"
        << QList<SeenPlayer>{{"AVeryLongPlayerNameHere^7", "10.1.2.3"}};
    QTest::newRow("IPv6 in brackets, a local player")
        << titles + " 5     0   20 Six^7           [2001:db8::5]:27960                     25000\n"
                    " 6     0    5 Local^7         loopback                                25000\n\n"
        << QList<SeenPlayer>{{"Six^7", "2001:db8::5"}, {"Local^7", "loopback"}};
    QTest::newRow("older servers' columns")
        << QByteArray("map: q3dm17\nnum score ping name            lastmsg address               qport rate\n"
                      "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                      "  0     5   40 Sarge^7               0 10.0.0.7:27960        1234 25000\n\n")
        << QList<SeenPlayer>{{"Sarge^7", "10.0.0.7"}};
    QTest::newRow("refused password: no players")
        << QByteArray("Bad rconpassword.\n") << QList<SeenPlayer>{};
    QTest::newRow("a row repeated (a datagram twice) is one player")
        << titles + " 0     7    0 Angelyss        ^7bot                                     16384\n"
                    " 0     7    0 Angelyss        ^7bot                                     16384\n\n"
        << QList<SeenPlayer>{{"Angelyss", ""}};
}

void TestPlayerHistory::statusAnswerPlayers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<SeenPlayer>, players);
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
        QVERIFY(history.record(QStringLiteral("10.0.0.1:27960"), QStringLiteral("One"), {{"Ann", "1.2.3.4"}}, kMonday));
    }
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), PlayerHistory::kSchemaVersion);
    // It holds players' addresses: the owner's only.
    QCOMPARE(fileMode(path), 0600);
    // A second run finds what the first kept.
    PlayerHistory again;
    QVERIFY2(again.open(path), qPrintable(again.errorString()));
    const QList<core::PlayerSighting> found = again.search(QStringLiteral("ann"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].serverName, QStringLiteral("One"));
    QCOMPARE(found[0].firstSeen, kMonday);
}

void TestPlayerHistory::laterSchemaLeftUntouched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(core::kHistoryFile);
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version = 7")), QVariant());
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 7);
    PlayerHistory history;
    QVERIFY(!history.open(path));
    QVERIFY2(history.errorString().contains(QStringLiteral("later version")), qPrintable(history.errorString()));
    QVERIFY(!history.record(QStringLiteral("s:1"), {}, {{"Ann", ""}}));
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 7);
    QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 0);
}

void TestPlayerHistory::namesPerAddressAndTimes()
{
    QTemporaryDir dir;
    PlayerHistory history;
    QVERIFY(history.open(dir.filePath(core::kHistoryFile)));
    const QString alpha = QStringLiteral("10.0.0.1:27960");
    const QString beta = QStringLiteral("10.0.0.2:27960");
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}, {"Bob", "5.6.7.8"}}, kMonday));
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}}, kMonday.addSecs(60)));
    // The same address under another name, later, and on another server.
    QVERIFY(history.record(alpha, {}, {{"^2Annie", "1.2.3.4"}}, kMonday.addSecs(120)));
    QVERIFY(history.record(beta, QStringLiteral("Beta"), {{"Ann", "1.2.3.4"}}, kMonday.addSecs(180)));
    // An answer recorded late (an older time) moves neither end back.
    QVERIFY(history.record(alpha, {}, {{"Ann", "1.2.3.4"}}, kMonday.addSecs(30)));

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
    QCOMPARE(history.search(QString()).size(), 4);
}

void TestPlayerHistory::searchIgnoresColourCodes_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("found");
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
    QVERIFY(history.record(QStringLiteral("s:1"), {}, {{"^1Red^4Fox^7", ""}, {"100%", ""}, {"a_b", ""}}));
    QCOMPARE(history.search(search).size(), found);
}

void TestPlayerHistory::unopenableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");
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
        const int wanted = 3 + run * 5;
        QElapsedTimer clock;
        clock.start();
        while (lastCommitted < wanted && clock.elapsed() < 20000) {
            writer.waitForReadyRead(500);
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    lastCommitted = line.toInt();
        }
        QVERIFY2(lastCommitted >= wanted, writer.readAllStandardError().constData());
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        committed = lastCommitted;

        QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Every answer the writer had seen committed is there (40 players each, each round's names its own);
        // of the one it was writing when killed, all or nothing.
        PlayerHistory history;
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        const int rows = scalar(path, QStringLiteral("SELECT count(*) FROM sightings WHERE search_name LIKE 'writer%'")).toInt();
        QCOMPARE(rows % 40, 0);
        QVERIFY2(rows >= committed * 40, qPrintable(QStringLiteral("%1 rows, %2 answers committed").arg(rows).arg(committed)));
        QCOMPARE(history.search(QStringLiteral("writer%1_39").arg(committed)).size(), 1);
    }
}

void TestPlayerHistory::watchStays()
{
    const core::WatchList watched({"^1Red^7Fox", "9.9.9.9", "  ", "9.9.9.9"});
    QCOMPARE(watched.entries(), (QList<QByteArray>{"^1Red^7Fox", "9.9.9.9"}));
    core::WatchStays stays;
    const QString server = QStringLiteral("s:1");
    const SeenPlayer fox{"^4REDFOX^7", "1.1.1.1"};
    const SeenPlayer other{"Quiet", "9.9.9.9"};

    QList<core::WatchStays::Notice> notices = stays.observe(server, {fox, {"Bob", "2.2.2.2"}}, watched);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].entry, QByteArray("^1Red^7Fox"));
    QCOMPARE(notices[0].player, fox);
    // The same stay: nothing more, through rcon or the names-only query.
    QVERIFY(stays.observe(server, {fox}, watched).isEmpty());
    QVERIFY(stays.observe(server, {{fox.name, {}}}, watched).isEmpty());
    // Another server is another stay.
    QCOMPARE(stays.observe(QStringLiteral("s:2"), {fox}, watched).size(), 1);
    // An address match, kept by the name-only answer that follows.
    QCOMPARE(stays.observe(server, {fox, other}, watched).size(), 1);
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

void TestPlayerHistory::statusTablePlayers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("hasTable");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("players");
    const QByteArray table = "map: oa_dm1\ncl score ping name            address                                 rate \n"
                             "-- ----- ---- --------------- --------------------------------------- -----\n"
                             " 0     7    0 Angelyss        ^7bot                                     16384\n";
    QTest::newRow("whole") << table + '\n' << true << true << 1;
    QTest::newRow("its end lost") << table << true << false << 1;
    QTest::newRow("nobody there") << table.left(table.indexOf(" 0 ")) + '\n' << true << true << 0;
    QTest::newRow("after another reply") << "say: hello\n" + table + '\n' << true << true << 1;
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
    QVERIFY(!list.save(folder, &error));
    QVERIFY(!error.isEmpty());
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--write-history") == 0) {
        QCoreApplication app(argc, argv);
        return writeForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPlayerHistory test;
    test.helperPath = QCoreApplication::applicationFilePath();
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playerhistory.moc"
