// Timed bans against a real OpenArena server: a short ban made from the Players window is in the server's list
// and gone after its end; a ban that ended while the program was not running is lifted at its start; a ban
// someone else removed is marked so and not put back.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/PlayerHistory.h"
#include "core/ServerDirectory.h"
#include "core/TimedBans.h"
#include "history/PlayersWindow.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

using core::BanRecord;

class RealServerTimedBans : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init() { QVERIFY(m_server.rcon("flushbans").text().contains("deleted")); }
    void cleanup() { m_server.printConsoleIfFailed(); }
    void cleanupTestCase() { m_server.stop(); }

    // Ban address... on a player of the history, for three seconds with a reason: the server lists the ban,
    // and after its end the program reads the list and lifts it by its number there.
    void shortBanFromThePlayersWindow()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        // Another ban before it, so that ours is not the first in the list.
        QVERIFY(m_server.rcon("banaddr 10.9.9.9").text().contains("Added ban"));
        QVERIFY(program.directory.historyUsable());
        QVERIFY(program.directory.history().record(serverKey(), {}, {{"^2Ann", "10.1.2.3:27960"}}));
        QVERIFY(program.choose("showPlayers"));
        auto* players = program.window.findChild<PlayersWindow*>(QStringLiteral("playersWindow"));
        QVERIFY(players);
        QTest::keyClicks(players->findChild<QLineEdit*>(QStringLiteral("playerSearch")), QStringLiteral("ann"));
        auto* results = players->findChild<QTreeWidget*>(QStringLiteral("playerResults"));
        QTRY_COMPARE(results->topLevelItemCount(), 1);
        QTest::mouseClick(
            results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->topLevelItem(0)).center());

        const qsizetype consoleFrom = m_server.consoleOutput().size();
        program.dialogs.banAnswers = {core::BanTerms{3, QStringLiteral("test ban")}};
        QTest::mouseClick(players->findChild<QPushButton*>(QStringLiteral("banPlayerAddress")), Qt::LeftButton);
        QCOMPARE(program.dialogs.banAsks.size(), 1);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: banaddr 10.1.2.3\n", 5000, consoleFrom));
        QCOMPARE(m_server.rcon("listbans").text(), QByteArray("Ban #1: 10.9.9.9/32\nBan #2: 10.1.2.3/32\n"));
        auto* bans = players->findChild<QTreeWidget*>(QStringLiteral("playerBans"));
        QTRY_COMPARE(bans->topLevelItemCount(), 1);
        QCOMPARE(bans->topLevelItem(0)->text(3), QStringLiteral("test ban"));

        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: bandel 2\n", 10000, consoleFrom));
        QTRY_COMPARE(m_server.rcon("listbans").text(), QByteArray("Ban #1: 10.9.9.9/32\n"));
        QTRY_COMPARE(program.directory.history().bans().value(0).state, BanRecord::State::Lifted);
        QTRY_VERIFY(bans->topLevelItem(0)->text(2).startsWith(QStringLiteral("lifted")));
        QTRY_VERIFY(program.record().contains("The timed ban on 10.1.2.3 ended: lifted (bandel 2)."));
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    // The program was not running when the ban ended: it is lifted soon after the next start.
    void banDueWhileOffLiftedAtStart()
    {
        QVERIFY(m_server.rcon("banaddr 10.1.2.3").text().contains("Added ban: 10.1.2.3/32"));
        Program program;
        {
            core::PlayerHistory history;
            QVERIFY(history.open(program.folder.file(core::kHistoryFile)));
            BanRecord ban;
            ban.server = serverKey();
            ban.address = "10.1.2.3";
            ban.bannedBy = QStringLiteral("earlier run");
            ban.bannedAt = QDateTime::currentDateTimeUtc().addSecs(-7200);
            ban.endsAt = ban.bannedAt.addSecs(3600);
            QVERIFY(history.addBan(ban) > 0);
        }
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: bandel 1\n", 8000, consoleFrom));
        QTRY_COMPARE(m_server.rcon("listbans").text(), QByteArray());
        QTRY_COMPARE(program.directory.history().bans().value(0).state, BanRecord::State::Lifted);
    }

    // Someone else takes the ban off before its end: at its end the program finds it gone from the list, marks
    // it so, and neither removes another entry nor puts it back.
    void banRemovedElsewhereIsMarkedNotPutBack()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QString why;
        QVERIFY2(program.directory.timedBans().ban(program.directory.firstRuntime(), "10.4.5.6", {},
                     core::BanTerms{3, QStringLiteral("short")}, &why),
            qPrintable(why));
        QTRY_COMPARE(m_server.rcon("listbans").text(), QByteArray("Ban #1: 10.4.5.6/32\n"));
        QVERIFY(m_server.rcon("bandel 1").text().contains("Deleting ban 10.4.5.6/32"));
        QVERIFY(m_server.rcon("banaddr 10.7.7.7").text().contains("Added ban"));
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QTRY_COMPARE_WITH_TIMEOUT(
            program.directory.history().bans().value(0).state, BanRecord::State::Gone, 10000);
        QVERIFY(m_server.consoleOutput().mid(consoleFrom).contains("Rcon from 127.0.0.1: listbans\n"));
        QTest::qWait(1500);
        const QByteArray after = m_server.consoleOutput().mid(consoleFrom);
        QVERIFY2(!after.contains("banaddr") && !after.contains("bandel"), after.constData());
        QCOMPARE(m_server.rcon("listbans").text(), QByteArray("Ban #1: 10.7.7.7/32\n"));
        QTRY_VERIFY(program.record().contains("someone else had already taken it off"));
    }

private:
    QString serverKey() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }

    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerTimedBans)
#include "tst_timedbans.moc"
