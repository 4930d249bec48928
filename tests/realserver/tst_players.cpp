// The player list against a real OpenArena server: ":: User list" with 3 and with 20 bots (then the server
// cuts its answer across datagrams, in the middle of a row), and Info and Kick on a row of the Users window.
//
// One server serves all functions, in order: the bots added by one are there for the next.

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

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
    if (!QTest::qWaitFor([&] { return program.window.usersWindow() != nullptr; }, 8000))
        return nullptr;
    return program.window.usersWindow();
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

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerPlayers)
#include "tst_players.moc"
