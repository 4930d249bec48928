// The player list against a real OpenArena server: ":: User list" with 3 and with 20 bots (then the server
// cuts its answer across datagrams, in the middle of a row), Info, Kick and Tell on a row of the Users window,
// Refresh, and the Bans window.
//
// One server serves all functions, in order: the bots added by one are there for the next.

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "players/BansWindow.h"
#include "players/UsersWindow.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

using Players = QList<QPair<int, QString>>;

const QStringList kFirstBots = OpenArenaServer::botNames().mid(0, 3);
const QStringList kMoreBots = OpenArenaServer::botNames().mid(3);

enum Column { IdColumn, ScoreColumn, PingColumn, NameColumn };

// ":: User list" chosen; waits for the Users window the end of the status cycle opens.
UsersWindow* openUserList(Program& program)
{
    if (!program.choose("com_u"))
        return nullptr;
    // The cycle ends half a second after the last datagram; the server answers within a frame.
    if (!QTest::qWaitFor([&] { return program.usersWindow() != nullptr; }, 8000))
        return nullptr;
    return program.usersWindow();
}

// The rows of the list, each as (ID, name) the way the fixture's parseStatus() gives them.
Players shownPlayers(const UsersWindow* window)
{
    Players rows;
    const QTreeWidget* list = window->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        bool isNumber = false;
        const int slot = row->text(IdColumn).toInt(&isNumber);
        rows.append({isNumber ? slot : -1, row->text(NameColumn)});
    }
    return rows;
}

// The row of the list that shows `slot`, -1 when none does.
int rowOfSlot(const UsersWindow* window, int slot)
{
    const QTreeWidget* list = window->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(IdColumn) == QString::number(slot))
            return i;
    return -1;
}

// Every bot has ping 0 on the server, and every score is a whole number.
void checkScoresAndPings(const UsersWindow* window)
{
    const QTreeWidget* list = window->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        bool isNumber = false;
        row->text(ScoreColumn).toInt(&isNumber);
        QVERIFY2(isNumber, qPrintable(row->text(ScoreColumn)));
        QCOMPARE(row->text(PingColumn), QStringLiteral("0"));
    }
}

} // namespace

class RealServerPlayers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
        QVERIFY2(m_server.addBots(kFirstBots), qPrintable(m_server.errorString()));
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void userListWithThreeBots()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY2(window, "no Users window after \":: User list\"");
        QVERIFY(window->isVisible());
        QVERIFY(window->holdsPlayerList());

        const Players server = m_server.players();
        QCOMPARE(server, (Players{{0, kFirstBots[0]}, {1, kFirstBots[1]}, {2, kFirstBots[2]}}));
        QCOMPARE(shownPlayers(window), server);
        checkScoresAndPings(window);
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    void infoOnARowShowsTheBotsUserinfo()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        const int row = rowOfSlot(window, 1);
        QVERIFY(row >= 0);
        const QString bot = kFirstBots[1];

        const qsizetype before = program.record().size();
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        actOnRow(window, row, "u_info");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: dumpuser " + bot.toLatin1() + '\n', 3000, consoleFrom));
        QTRY_VERIFY_WITH_TIMEOUT(
            program.record().mid(before).contains("\nname                 " + bot.toLatin1()), 3000);

        // The console holds the server's answer as the server gives it to anyone who asks: the text between
        // the leading and closing line feeds, then the end of the reply.
        const OpenArenaServer::Reply expected = m_server.rcon("dumpuser " + bot.toLatin1());
        QCOMPARE(expected.datagrams.size(), 1);
        QVERIFY(expected.text().startsWith("userinfo\n--------\n"));
        QCOMPARE(program.record().mid(before), expected.text().chopped(1) + '\r');
        QVERIFY(program.dialogs.boxes.isEmpty());
        // The window shows the same answer in its own pane.
        auto* pane = window->findChild<QPlainTextEdit*>("playerInfo");
        QVERIFY(pane);
        QTRY_VERIFY(pane->isVisible());
        QCOMPARE(pane->toPlainText(), "Info on " + bot + '\n' + QString::fromLatin1(expected.text().chopped(1)));
    }

    void userListWithTwentyBotsCutAcrossDatagrams()
    {
        QVERIFY2(m_server.addBots(kMoreBots), qPrintable(m_server.errorString()));
        const OpenArenaServer::Reply status = m_server.rcon("status");
        QVERIFY2(status.datagrams.size() >= 2,
            ("the test wants an answer the server cuts into several datagrams; got "
                + OpenArenaServer::escaped(status.text()))
                .constData());

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: status\n", 2000, consoleFrom));

        Players expected;
        for (int slot = 0; slot < 20; ++slot)
            expected.append({slot, (kFirstBots + kMoreBots)[slot]});
        QCOMPARE(OpenArenaServer::parseStatus(status.text()), expected);
        QCOMPARE(shownPlayers(window), expected);
        checkScoresAndPings(window);
        // The table ends the answer by its own closing line, so the window may show before the counter's
        // next redraw.
        QTRY_COMPARE(program.byteCounter()->text().toLongLong(), status.byteCount());
    }

    void kickOnARowAnsweredYesRemovesThatBot()
    {
        const OpenArenaServer::Reply status = m_server.rcon("status");
        const Players before = OpenArenaServer::parseStatus(status.text());
        QCOMPARE(before.size(), 20);
        // The row kicked below is the one the server cuts across two datagrams.
        const QByteArray first = status.datagrams.value(0);
        QVERIFY2(first.mid(first.lastIndexOf('\n') + 1).startsWith("10 "),
            ("the first datagram no longer ends inside slot 10's row: " + OpenArenaServer::escaped(first.right(80)))
                .constData());

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        const int row = rowOfSlot(window, 10);
        QVERIFY(row >= 0);
        const QString bot = window->list()->topLevelItem(row)->text(NameColumn);
        QCOMPARE(bot, before[10].second);

        program.dialogs.answers = {true};
        const qsizetype recordFrom = program.record().size();
        actOnRow(window, row, "u_kick");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(program.dialogs.boxes.size(), 1);
        QCOMPARE(program.dialogs.boxes[0].text, QStringLiteral("You are sure ? 10 (%1)").arg(bot));
        QTRY_VERIFY_WITH_TIMEOUT(program.record().mid(recordFrom).contains(bot.toLatin1() + "^7 was kicked"), 3000);
        QVERIFY(program.record().mid(recordFrom).contains("ClientDisconnect: 10"));

        Players expected = before;
        expected.removeAt(10);
        QCOMPARE(m_server.players(), expected);

        // A new list, asked for the way a person would after a kick, shows the hole in the slots.
        Program again;
        QVERIFY(again.start(m_server.port(), m_server.password()));
        UsersWindow* fresh = openUserList(again);
        QVERIFY(fresh);
        QCOMPARE(shownPlayers(fresh), expected);
    }

    // The row the admin sees is older than the server's list: its bot was kicked from elsewhere and another
    // took the slot. Kick on that row must not remove the newcomer.
    void kickOnAStaleRowLeavesTheNewcomer()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        // The lowest slot in use after the first ones: the slot a new bot takes once it is free.
        const Players listed = shownPlayers(window);
        QVERIFY(listed.size() > 6);
        const auto [slot, leaving] = listed[5];
        QCOMPARE(slot, 5);

        // Elsewhere, another admin kicks that bot and a new one comes in, into the freed slot.
        QVERIFY(m_server.rcon("clientkick 5").text().contains("ClientDisconnect: 5"));
        QStringList absent = OpenArenaServer::botNames();
        for (const auto& player : m_server.players())
            absent.removeAll(player.second);
        // Another bot: the same name back in the same slot would be the same player to the admin.
        absent.removeAll(leaving);
        QVERIFY(!absent.isEmpty());
        const QString newcomer = absent.first();
        QVERIFY2(m_server.addBots({newcomer}), qPrintable(m_server.errorString()));
        const Players server = m_server.players();
        QVERIFY(server.contains({5, newcomer}));
        QCOMPARE(shownPlayers(window)[5], (QPair<int, QString>{5, leaving}));

        const qsizetype consoleFrom = m_server.consoleOutput().size();
        program.dialogs.answers = {true};
        actOnRow(window, 5, "u_kick");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(program.dialogs.boxes.value(0).text, QStringLiteral("You are sure ? 5 (%1)").arg(leaving));
        QTRY_COMPARE_WITH_TIMEOUT(program.dialogs.boxes.size(), 2, 5000);
        const QString told = program.dialogs.boxes[1].text;
        QVERIFY2(told.startsWith(QStringLiteral("Nobody was kicked")) && told.contains(newcomer), qPrintable(told));
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: status\n", 2000, consoleFrom));
        QTest::qWait(500);
        QVERIFY2(!m_server.consoleOutput().mid(consoleFrom).contains("ClientKick"),
            m_server.consoleOutput().mid(consoleFrom).constData());
        QCOMPARE(m_server.players(), server);
        // The window shows the server's list as it is now.
        QCOMPARE(shownPlayers(window), server);
    }

    // A name longer than its column, with blanks and colour codes: Info asks for that very player.
    void infoOnALongColouredName()
    {
        const QByteArray name = "^1Red ^7Baron  the ^3Great";
        QVERIFY(m_server.rcon("addbot Sarge 1 free 0 \"" + name + '"').answered());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.rcon("status").text().contains(" " + name + " ^7bot"), 10000);

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        int row = -1;
        for (int i = 0; i < window->list()->topLevelItemCount(); ++i)
            if (window->list()->topLevelItem(i)->text(NameColumn) == QString::fromLatin1(name))
                row = i;
        QVERIFY2(row >= 0, "the long name is not shown whole in any row");

        const qsizetype before = program.record().size();
        actOnRow(window, row, "u_info");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(program.record().mid(before).contains("\nname                 " + name), 3000);
        QVERIFY(program.record().mid(before).startsWith("userinfo\n--------\n"));
    }

    // A bot kicked through the window is gone from its list, read again right after the kick; F5 reads the
    // list again and shows a newcomer.
    void kickedBotGoneAfterTheRefresh()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        // The fixture reads names up to their first blank; the slots say who is where.
        const auto slotsOf = [](const Players& players) {
            QList<int> taken;
            for (const auto& player : players)
                taken.append(player.first);
            return taken;
        };
        const Players before = shownPlayers(window);
        QCOMPARE(slotsOf(before), slotsOf(m_server.players()));
        QVERIFY(before.size() >= 3);
        const int row = int(before.size()) - 1;
        const auto [slot, bot] = before[row];

        program.dialogs.answers = {true};
        actOnRow(window, row, "u_kick");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!shownPlayers(window).contains({slot, bot}), 8000);
        Players expected = before;
        expected.removeAt(row);
        QCOMPARE(shownPlayers(window), expected);
        QCOMPARE(slotsOf(m_server.players()), slotsOf(expected));
        QCOMPARE(program.usersWindow(), window);

        // Someone comes in; F5 in the window shows them.
        QVERIFY2(m_server.addBots({bot}), qPrintable(m_server.errorString()));
        const Players now = m_server.players();
        QCOMPARE(now.size(), before.size());
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QApplication::setActiveWindow(window);
        QTRY_COMPARE(QApplication::activeWindow(), window);
        window->list()->setFocus();
        QTest::keyClick(window->list(), Qt::Key_F5);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: status\n", 3000, consoleFrom));
        QTRY_COMPARE_WITH_TIMEOUT(slotsOf(shownPlayers(window)), slotsOf(now), 5000);
        QVERIFY(shownPlayers(window).contains({slot, bot}));
        QCOMPARE(program.dialogs.boxes.size(), 1);
    }

    // Tell reaches the player once a fresh list shows them still in the slot: the server logs the request
    // and answers with what it told; a bot has no address to ban.
    void tellABot()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        UsersWindow* window = openUserList(program);
        QVERIFY(window);
        const auto [slot, bot] = shownPlayers(window).value(0);
        QVERIFY(!bot.isEmpty());

        const qsizetype consoleFrom = m_server.consoleOutput().size();
        const qsizetype recordFrom = program.record().size();
        program.dialogs.textAnswers = {QStringLiteral("hello there")};
        actOnRow(window, 0, "tellPlayer");
        if (QTest::currentTestFailed())
            return;
        const QByteArray command = "tell " + QByteArray::number(slot) + " hello there";
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: " + command + '\n', 3000, consoleFrom));
        QTRY_VERIFY_WITH_TIMEOUT(program.record().mid(recordFrom).contains("console_tell: hello there\r"), 3000);
        // Sent once the list read first still showed the bot in its slot; shown as sent, before the answer.
        const QByteArray shown = program.record().mid(recordFrom);
        const qsizetype echo = shown.indexOf("]tell " + QByteArray::number(slot) + " \"hello there\"\r");
        QVERIFY2(echo >= 0 && echo < shown.indexOf("console_tell: hello there"), shown.constData());
        QCOMPARE(program.dialogs.textAsks.size(), 1);
        QVERIFY(program.dialogs.textAsks[0].label.contains(bot));

        QVERIFY(!window->popupMenu()->findChild<QAction*>("banAddress")->isEnabled());
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    // A ban made elsewhere shows in the Bans window; Remove, answered Yes, takes it off and the list read again
    // shows it gone. With two bans, one removed elsewhere meanwhile renumbers the other: Remove sends the
    // number it has now.
    void bansWindowRemovesTheChosenBan()
    {
        QVERIFY(m_server.rcon("banaddr 10.1.2.3").text().contains("Added ban: 10.1.2.3/32"));
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(program.choose("com_bans"));
        QTRY_VERIFY_WITH_TIMEOUT(program.bansWindow(), 3000);
        BansWindow* window = program.bansWindow();
        QTreeWidget* table = window->findChild<QTreeWidget*>("bansTable");
        QVERIFY(table);
        QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 1, 5000);
        QCOMPARE(table->topLevelItem(0)->text(0), QStringLiteral("1"));
        QCOMPARE(table->topLevelItem(0)->text(1), QStringLiteral("10.1.2.3/32"));

        const auto removeRow = [&](int row) {
            table->setCurrentItem(table->topLevelItem(row));
            program.dialogs.answers = {true};
            QTest::mouseClick(window->findChild<QPushButton*>("removeBan"), Qt::LeftButton);
        };
        qsizetype consoleFrom = m_server.consoleOutput().size();
        removeRow(0);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: bandel 1\n", 5000, consoleFrom));
        QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 0, 5000);
        QTRY_COMPARE(window->findChild<QLabel*>("bansStatus")->text(), QStringLiteral("No bans."));
        QCOMPARE(m_server.rcon("listbans").text(), QByteArray());
        QTRY_VERIFY(program.record().contains("Deleting ban 10.1.2.3/32"));

        QVERIFY(m_server.rcon("banaddr 10.1.2.3").text().contains("Added ban"));
        QVERIFY(m_server.rcon("banaddr 10.4.5.6").text().contains("Added ban"));
        QVERIFY(program.choose("com_bans"));
        QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 2, 5000);
        QCOMPARE(table->topLevelItem(1)->text(1), QStringLiteral("10.4.5.6/32"));
        QVERIFY(m_server.rcon("bandel 1").text().contains("Deleting ban 10.1.2.3/32"));
        consoleFrom = m_server.consoleOutput().size();
        removeRow(1);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: bandel 1\n", 5000, consoleFrom));
        QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 0, 5000);
        QCOMPARE(m_server.rcon("listbans").text(), QByteArray());
        QCOMPARE(program.dialogs.boxes.size(), 2);
        QVERIFY(!m_server.consoleOutput().mid(consoleFrom).contains("bandel 2"));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerPlayers)
#include "tst_players.moc"
