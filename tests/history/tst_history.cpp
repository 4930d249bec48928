// The player history and the watch list as the admin meets them: status answers (the Users list's, the
// history's own background ask, the server list's status query) filling players.db, the Players window's
// search, a history that cannot be opened, and the watch list's notices (through a notification service of
// the test's own on a private session bus).

#include <QAction>
#include <QDate>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "core/ActionsLog.h"
#include "core/PlayerHistory.h"
#include "core/TimedBans.h"
#include "history/DesktopNotifier.h"
#include "history/PlayersWindow.h"
#include "players/UsersWindow.h"
#include "support/Harness.h"

namespace {

const QByteArray kTitles = "map: oa_dm1\ncl score ping name            address                                 rate \n"
                           "-- ----- ---- --------------- --------------------------------------- -----\n";
const QByteArray kFoxRow = " 0     5   48 ^1Red^4Fox^7      192.168.7.7:27961                       25000\n";
const QByteArray kBotRow = " 1     0    0 Angelyss        ^7bot                                     16384\n";

bool isStatus(const QByteArray& request)
{
    return request.startsWith("\xFF\xFF\xFF\xFFrcon ") && request.endsWith(" status");
}

// A status query's answer as the server gives it, echoing the query's challenge.
QByteArray statusQueryAnswer(const QByteArray& query, const QList<QByteArray>& names)
{
    const QByteArray challenge = query.mid(int(qstrlen("\xFF\xFF\xFF\xFFgetstatus "))).trimmed();
    QByteArray answer = "\xFF\xFF\xFF\xFFstatusResponse\n\\sv_maxclients\\8\\mapname\\oa_dm1\\challenge\\" + challenge + '\n';
    for (const QByteArray& name : names)
        answer += "0 50 \"" + name + "\"\n";
    return answer;
}

bool chooseAction(MainWindow& frame, const char* name)
{
    QAction* action = frame.findChild<QAction*>(QLatin1String(name));
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

PlayersWindow* openPlayers(MainWindow& frame)
{
    if (!chooseAction(frame, "showPlayers"))
        return nullptr;
    return frame.findChild<PlayersWindow*>(QStringLiteral("playersWindow"));
}

QStringList row(const QTreeWidget* results, int index)
{
    QStringList texts;
    const QTreeWidgetItem* item = results->topLevelItem(index);
    for (int column = 0; item && column < results->columnCount(); ++column)
        texts.append(item->text(column));
    return texts;
}

// One player list asked from the menu and answered; true once the answer is in.
bool userListAnswered(Harness& h)
{
    if (!chooseAction(*h.frame, "com_u"))
        return false;
    return QTest::qWaitFor([&] { return !h.session().playerListPending(); }, 5000);
}

int lineCount(const QByteArray& text, const QByteArray& needle)
{
    return int(text.count(needle));
}

// Answers every rcon "status" with the server's print of `text`, counting the asks in `asks`; nothing else
// is answered.
void answerStatusCounting(FakeServer& server, int& asks, const QByteArray& text)
{
    server.setResponder([&asks, text](const QByteArray& request) -> QList<QByteArray> {
        if (!isStatus(request))
            return {};
        ++asks;
        return {FakeServer::printDatagram(text)};
    });
}

} // namespace

// The notification service of a desktop, as the test's own: it keeps what it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QStringList> shown; // summary, body

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(appIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(expireTimeout);
        shown.append({summary, body});
        return uint(shown.size());
    }
};

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void userListFillsHistoryAndSearch();
    void backgroundAskStaysOutOfConsole_data();
    void backgroundAskStaysOutOfConsole();
    void backgroundAskHeldWhilePasswordRefused();
    void statusQueryNamesOnly();
    void unopenableHistoryToldOnce();
    void cleanExitLeavesTheFileWhole();
    void watchedPlayerNoticedOncePerStay();
    void watchedPlayerNoticedOnceAcrossStarts();
    void noNotificationServiceConsoleLineStill();
    void banAddressFromTheHistory();
};

void TestHistory::userListFillsHistoryAndSearch()
{
    Harness h;
    QByteArray table = kTitles + kFoxRow + kBotRow + '\n';
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(table)};
        return {};
    });
    QVERIFY(h.start());
    QVERIFY(userListAnswered(h));
    // Later the same address comes back under another name.
    table = kTitles + " 0     5   48 ^3Fox^7Again     192.168.7.7:27999                       25000\n\n";
    QVERIFY(userListAnswered(h));

    PlayersWindow* players = openPlayers(*h.frame);
    QVERIFY(players);
    QTRY_VERIFY(players->isVisible());
    auto* search = players->findChild<QLineEdit*>(QStringLiteral("playerSearch"));
    auto* results = players->findChild<QTreeWidget*>(QStringLiteral("playerResults"));
    QVERIFY(search && results);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(h.server.port());

    // Colour codes and letter case do not matter to the search.
    QTest::keyClicks(search, QStringLiteral("redfox"));
    QCOMPARE(results->topLevelItemCount(), 1);
    QCOMPARE(row(results, 0).mid(0, 3), (QStringList{QStringLiteral("^1Red^4Fox^7"), QStringLiteral("192.168.7.7"), server}));
    QVERIFY(!row(results, 0).at(PlayersWindow::FirstSeenColumn).isEmpty());

    // By address: both names used from it, the latest first.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("192.168.7"));
    QCOMPARE(results->topLevelItemCount(), 2);
    QCOMPARE(row(results, 0).at(PlayersWindow::NameColumn), QStringLiteral("^3Fox^7Again"));
    QCOMPARE(row(results, 1).at(PlayersWindow::NameColumn), QStringLiteral("^1Red^4Fox^7"));

    // A result double-clicked offers its address to the watch list.
    // (A double click is a press, a release, then the double-click event, on the same row.)
    const QPoint second = results->visualItemRect(results->topLevelItem(1)).center();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(players->findChild<QLineEdit*>(QStringLiteral("watchEntry"))->text(), QStringLiteral("192.168.7.7"));

    // A bot is kept by its name, without an address.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("angel"));
    QCOMPARE(results->topLevelItemCount(), 1);
    QCOMPARE(row(results, 0).at(PlayersWindow::AddressColumn), QString());

    // With the window open, a later answer shows up in it, and the row the admin clicked stays selected.
    search->clear();
    QCOMPARE(results->topLevelItemCount(), 3);
    QTreeWidgetItem* angelyss = results->findItems(QStringLiteral("Angelyss"), Qt::MatchExactly).value(0);
    QVERIFY(angelyss);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(angelyss).center());
    QCOMPARE(results->currentItem(), angelyss);
    table = kTitles + " 2     0   30 Newcomer^7      10.9.9.9:27960                          25000\n\n";
    QVERIFY(userListAnswered(h));
    QTRY_COMPARE(results->topLevelItemCount(), 4);
    QVERIFY(results->currentItem());
    QCOMPARE(results->currentItem()->text(PlayersWindow::NameColumn), QStringLiteral("Angelyss"));
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestHistory::backgroundAskStaysOutOfConsole_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("pollSeconds");
    QTest::addColumn<bool>("asks");
    QTest::newRow("with a password") << QByteArray("secret") << QByteArray("1") << true;
    QTest::newRow("without a password") << QByteArray("") << QByteArray("1") << false;
    QTest::newRow("turned off") << QByteArray("secret") << QByteArray("0") << false;
}

void TestHistory::backgroundAskStaysOutOfConsole()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, pollSeconds);
    QFETCH(bool, asks);
    Harness h;
    int statusAsks = 0;
    answerStatusCounting(h.server, statusAsks, kTitles + kFoxRow + '\n');
    QVERIFY(h.start(password, "[history]\r\nPollSeconds=" + pollSeconds + "\r\n"));
    if (!asks) {
        QTest::qWait(2500);
        QCOMPARE(statusAsks, 0);
        QVERIFY(h.playerHistory().search(QStringLiteral("fox")).isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(statusAsks >= 2, 5000);
    QCOMPARE(h.playerHistory().search(QStringLiteral("fox")).size(), 1);
    // Nothing of the answers reached the console or its transcript.
    QVERIFY2(!h.console().outputText().contains("Fox"), h.console().outputText().constData());
    QVERIFY(!h.console().outputText().contains("map: oa_dm1"));
    // No users.txt either: the Users window's snapshot is only what it asked for.
    QVERIFY(!h.folder.exists(QStringLiteral("users.txt")));
}

void TestHistory::backgroundAskHeldWhilePasswordRefused()
{
    // Each refused ask uses up an allowance every admin of the server shares: after the first, none.
    Harness h;
    int statusAsks = 0;
    answerStatusCounting(h.server, statusAsks, "Bad rconpassword.\n");
    QVERIFY(h.start("wrong", "[history]\r\nPollSeconds=1\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(statusAsks, 1, 3000);
    QTRY_VERIFY(h.session().backgroundPaused());
    QTest::qWait(3000);
    QCOMPARE(statusAsks, 1);
    QVERIFY(h.playerHistory().search(QString()).isEmpty());
}

void TestHistory::statusQueryNamesOnly()
{
    Harness h;
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (request.startsWith("\xFF\xFF\xFF\xFFgetstatus"))
            return {statusQueryAnswer(request, {"^5Quiet^7One", "Other"})};
        return {};
    });
    QVERIFY(h.start());
    QTRY_VERIFY_WITH_TIMEOUT(h.playerHistory().search(QStringLiteral("quietone")).size() == 1, 5000);
    const core::PlayerSighting seen = h.playerHistory().search(QStringLiteral("quietone")).first();
    QCOMPARE(seen.name, QByteArray("^5Quiet^7One"));
    QCOMPARE(seen.address, QByteArray());
    QCOMPARE(seen.server, QStringLiteral("127.0.0.1:%1").arg(h.server.port()));
}

void TestHistory::unopenableHistoryToldOnce()
{
    Harness h;
    QVERIFY(QDir().mkdir(h.folder.file(core::kHistoryFile)));
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + kFoxRow + '\n')};
        if (request.endsWith(" echo still here"))
            return {FakeServer::printDatagram("still here\n")};
        return {};
    });
    QVERIFY(h.start());
    QStatusBar* bar = h.frame->statusBar();

    // Told at the first answer that has players for it; the Users list shows them all the same.
    QVERIFY(userListAnswered(h));
    QTRY_VERIFY(h.usersWindow() && h.usersWindow()->isVisible());
    QCOMPARE(h.usersWindow()->list()->topLevelItemCount(), 1);
    QVERIFY2(bar->currentMessage().contains(QStringLiteral("player history")), qPrintable(bar->currentMessage()));
    QVERIFY(bar->currentMessage().contains(QStringLiteral("folder")));

    // The rest works on: the console, the Players window (which says why it has nothing).
    h.typeCommand(QStringLiteral("echo still here"));
    QTRY_VERIFY(h.console().outputText().contains("still here"));
    PlayersWindow* players = openPlayers(*h.frame);
    QVERIFY(players);
    auto* problem = players->findChild<QLabel*>(QStringLiteral("historyProblem"));
    QVERIFY(problem && problem->isVisible());
    QVERIFY(problem->text().contains(QStringLiteral("folder")));
    // Told once: later answers do not tell it again.
    bar->clearMessage();
    QVERIFY(userListAnswered(h));
    QTest::qWait(100);
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(h.dialogs.boxes.isEmpty());
    QVERIFY(QFileInfo(h.folder.file(core::kHistoryFile)).isDir());
}

void TestHistory::cleanExitLeavesTheFileWhole()
{
    // The write-ahead log is folded into players.db when the program ends: the folder holds the one file.
    Harness h;
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + kFoxRow + '\n')};
        return {};
    });
    QVERIFY(h.start());
    QVERIFY(userListAnswered(h));
    QVERIFY(openPlayers(*h.frame));
    QVERIFY(h.folder.exists(core::kHistoryFile + QStringLiteral("-wal")));
    h.endProgram();
    QVERIFY(h.folder.exists(core::kHistoryFile));
    QVERIFY(!h.folder.exists(core::kHistoryFile + QStringLiteral("-wal")));
    QVERIFY(!h.folder.exists(core::kHistoryFile + QStringLiteral("-shm")));
    core::PlayerHistory again;
    QVERIFY(again.open(h.folder.file(core::kHistoryFile)));
    QCOMPARE(again.search(QStringLiteral("redfox")).size(), 1);
}

void TestHistory::watchedPlayerNoticedOncePerStay()
{
    if (qEnvironmentVariableIsEmpty("QUILLMARK_PRIVATE_BUS"))
        QSKIP("needs the private session bus of with_session_bus.sh, never the desktop's own");
    FakeNotifications notifications;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeDesktop"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
        QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // Gone with the test, whatever its end: the next test needs a bus without it.
    const auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeDesktop"));
    });

    Harness h;
    bool foxThere = true;
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + (foxThere ? kFoxRow : QByteArray()) + kBotRow + '\n')};
        return {};
    });
    QVERIFY(h.start());

    // The admin puts a name on the watch list, as it is typed, without its colour codes.
    PlayersWindow* players = openPlayers(*h.frame);
    QVERIFY(players);
    auto* entry = players->findChild<QLineEdit*>(QStringLiteral("watchEntry"));
    auto* add = players->findChild<QPushButton*>(QStringLiteral("addWatch"));
    QVERIFY(entry && add);
    QTest::keyClicks(entry, QStringLiteral("redfox"));
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(players->findChild<QListWidget*>(QStringLiteral("watchList"))->count(), 1);
    QCOMPARE(h.folder.read(core::kWatchListFile), QByteArray("redfox\n"));

    const QByteArray line = "Watched player on this server: RedFox (192.168.7.7)";
    QVERIFY(userListAnswered(h));
    QTRY_COMPARE(notifications.shown.size(), 1);
    QVERIFY2(notifications.shown[0].at(1).contains(QStringLiteral("RedFox (192.168.7.7)")),
        qPrintable(notifications.shown[0].join(QLatin1Char('|'))));
    QCOMPARE(lineCount(h.console().outputText(), line), 1);
    // The desktop's answer comes after the call reached it.
    QTRY_COMPARE(h.frame->notifier().lastRoute(), DesktopNotifier::Route::Desktop);

    // The same stay: nothing more.
    QVERIFY(userListAnswered(h));
    QTest::qWait(300);
    QCOMPARE(notifications.shown.size(), 1);
    QCOMPARE(lineCount(h.console().outputText(), line), 1);

    // Gone, then back: a new stay, told again.
    foxThere = false;
    QVERIFY(userListAnswered(h));
    foxThere = true;
    QVERIFY(userListAnswered(h));
    QTRY_COMPARE(notifications.shown.size(), 2);
    QCOMPARE(lineCount(h.console().outputText(), line), 2);
    QTest::qWait(300);
    QCOMPARE(notifications.shown.size(), 2);
}

// The program ends and starts again while the watched player stays on the server: one notice in all, and the
// watch line is in the server's transcript.
void TestHistory::watchedPlayerNoticedOnceAcrossStarts()
{
    if (qEnvironmentVariableIsEmpty("QUILLMARK_PRIVATE_BUS"))
        QSKIP("needs the private session bus of with_session_bus.sh, never the desktop's own");
    Harness h;
    h.folder.write(core::kWatchListFile, "redfox\n");
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + kFoxRow + kBotRow + '\n')};
        return {};
    });
    const QByteArray line = "Watched player on this server: RedFox (192.168.7.7) (watching \"redfox\")";
    const QString log = QStringLiteral("logs/server 1/%1.log").arg(QDate::currentDate().toString(Qt::ISODate));
    int notices = 0;
    for (int start = 1; start <= 3; ++start) {
        QVERIFY(h.start());
        QObject::connect(h.directory.get(), &core::ServerDirectory::watchedPlayerSeen, h.frame.get(),
            [&notices] { ++notices; });
        QVERIFY(userListAnswered(h));
        QVERIFY(userListAnswered(h));
        QTest::qWait(200);
        QCOMPARE(notices, 1);
        QCOMPARE(lineCount(h.console().outputText(), line), start == 1 ? 1 : 0);
        h.frame->close();
        h.endProgram();
    }
    // Told once in the transcript too, in brackets as the console shows it.
    QCOMPARE(lineCount(h.folder.read(log), "(" + line + ")"), 1);
}

void TestHistory::noNotificationServiceConsoleLineStill()
{
    if (qEnvironmentVariableIsEmpty("QUILLMARK_PRIVATE_BUS"))
        QSKIP("needs the private session bus of with_session_bus.sh, never the desktop's own");
    // A bus without a notification service, and (offscreen) no tray: the console line is the notice.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
    Harness h;
    h.folder.write(core::kWatchListFile, "192.168.7.7\n");
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + kFoxRow + '\n')};
        return {};
    });
    QVERIFY(h.start());
    QCOMPARE(h.watchList().entries(), QList<QByteArray>{"192.168.7.7"});
    QVERIFY(userListAnswered(h));
    QTRY_COMPARE(h.frame->notifier().lastRoute(), DesktopNotifier::Route::Nowhere);
    QCOMPARE(lineCount(h.console().outputText(), "Watched player on this server: RedFox (192.168.7.7) (watching \"192.168.7.7\")"), 1);
}

void TestHistory::banAddressFromTheHistory()
{
    Harness h;
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (isStatus(request))
            return {FakeServer::printDatagram(kTitles + kFoxRow + kBotRow + '\n')};
        return {};
    });
    QVERIFY(h.start());
    QVERIFY(userListAnswered(h));
    PlayersWindow* players = openPlayers(*h.frame);
    QVERIFY(players);
    auto* results = players->findChild<QTreeWidget*>(QStringLiteral("playerResults"));
    auto* ban = players->findChild<QPushButton*>(QStringLiteral("banPlayerAddress"));
    QVERIFY(results && ban);
    QTRY_COMPARE(results->topLevelItemCount(), 2);
    const auto click = [results](const QString& name) {
        QTreeWidgetItem* item = results->findItems(name, Qt::MatchExactly, PlayersWindow::NameColumn).value(0);
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(item).center());
    };

    // A bot has no address to ban.
    click(QStringLiteral("Angelyss"));
    QVERIFY(!ban->isEnabled());

    // Asked first, naming the address, the name and the server; Cancel sends nothing.
    click(QStringLiteral("^1Red^4Fox^7"));
    QVERIFY(ban->isEnabled());
    h.server.clearReceived();
    h.dialogs.banAnswers = {std::nullopt};
    QTest::mouseClick(ban, Qt::LeftButton);
    QCOMPARE(h.dialogs.banAsks.size(), 1);
    const QString question = h.dialogs.banAsks.first().text;
    QVERIFY2(question.contains("192.168.7.7") && question.contains("RedFox")
            && question.contains(QStringLiteral("127.0.0.1:%1").arg(h.server.port())),
        qPrintable(question));
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(h.directory->history().bans().isEmpty());

    // A day, with a reason: banaddr goes through the server's session, shown in its console as sent, and the
    // ban is kept with its end, its reason and who made it; the window shows it under the player.
    h.dialogs.banAnswers = {core::BanTerms{24 * 3600, QStringLiteral("wallhack")}};
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(ban, Qt::LeftButton);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "banaddr 192.168.7.7"});
    QTRY_VERIFY(h.console().outputText().contains("]banaddr 192.168.7.7\r"));
    const QList<core::BanRecord> kept = h.directory->history().bans();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].server, QStringLiteral("127.0.0.1:%1").arg(h.server.port()));
    QCOMPARE(kept[0].address, QByteArray("192.168.7.7"));
    QCOMPARE(kept[0].name, QByteArray("^1Red^4Fox^7"));
    QCOMPARE(kept[0].reason, QStringLiteral("wallhack"));
    QCOMPARE(kept[0].bannedBy, core::toText(core::desktopUser()));
    QCOMPARE(kept[0].state, core::BanRecord::State::Active);
    QVERIFY(qAbs(kept[0].endsAt.toSecsSinceEpoch() - before.addSecs(24 * 3600).toSecsSinceEpoch()) <= 2);
    auto* bans = players->findChild<QTreeWidget*>(QStringLiteral("playerBans"));
    QVERIFY(bans);
    QTRY_COMPARE(bans->topLevelItemCount(), 1);
    QCOMPARE(bans->topLevelItem(0)->text(3), QStringLiteral("wallhack"));
    QCOMPARE(bans->topLevelItem(0)->text(2), QStringLiteral("on"));
    // The bot's row shows no ban.
    click(QStringLiteral("Angelyss"));
    QCOMPARE(bans->topLevelItemCount(), 0);
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
