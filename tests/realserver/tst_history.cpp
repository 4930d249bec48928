// The player history against two real OpenArena servers with bots, in one program: the first in console.ini,
// the second in servers.ini. Both fill players.db through the history's own "status" and the status query.

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "core/PlayerHistory.h"
#include "history/PlayersWindow.h"
#include "realserver/ProgramUnderTest.h"
#include "realserver/ServerPair.h"

class RealServerHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_servers.start({QStringLiteral("Angelyss"), QStringLiteral("Arachna")},
                     {QStringLiteral("Sarge"), QStringLiteral("Grism")}),
            qPrintable(m_servers.error));
    }

    void cleanup() { m_servers.printConsoleIfFailed(); }
    void cleanupTestCase() { m_servers.stop(); }

    void historyFilledFromTwoServers()
    {
        Program program;
        program.folder.write(QStringLiteral("servers.ini"), m_servers.bravoEntry());
        const qsizetype alphaFrom = m_alpha.consoleOutput().size();
        const qsizetype bravoFrom = m_bravo.consoleOutput().size();
        QVERIFY(program.start(m_alpha.port(), m_alpha.password(), "[history]\r\nPollSeconds=2\r\n"));
        QVERIFY(program.choose("open server 2"));
        QTRY_VERIFY_WITH_TIMEOUT(program.workspaces().size() == 2, 5000);

        // The history's own ask goes to each server as rcon "status"...
        QVERIFY2(m_alpha.waitForConsole("Rcon from 127.0.0.1: status\n", 10000, alphaFrom),
            m_alpha.consoleOutput().mid(alphaFrom).constData());
        QVERIFY2(m_bravo.waitForConsole("Rcon from 127.0.0.1: status\n", 10000, bravoFrom),
            m_bravo.consoleOutput().mid(bravoFrom).constData());
        // ...and each server's bots are kept under that server, by name (a bot has no address).
        core::PlayerHistory& history = program.playerHistory();
        const QString alpha = QStringLiteral("127.0.0.1:%1").arg(m_alpha.port());
        const QString bravo = QStringLiteral("127.0.0.1:%1").arg(m_bravo.port());
        for (const auto& [name, server] : {std::pair{QStringLiteral("angelyss"), alpha},
                 std::pair{QStringLiteral("arachna"), alpha}, std::pair{QStringLiteral("sarge"), bravo},
                 std::pair{QStringLiteral("grism"), bravo}}) {
            QTRY_VERIFY_WITH_TIMEOUT(history.search(name).size() == 1, 10000);
            const core::PlayerSighting seen = history.search(name).first();
            QCOMPARE(seen.server, server);
            QCOMPARE(seen.address, QByteArray());
            QVERIFY(seen.firstSeen <= seen.lastSeen);
        }
        QCOMPARE(history.search(QStringLiteral("sarge")).first().serverName, QStringLiteral("Bravo"));
        // Neither console showed the answers the admin did not ask for.
        for (Workspace* workspace : program.workspaces())
            QVERIFY2(!workspace->console()->outputText().contains("map: oa_dm1"),
                workspace->console()->outputText().constData());

        // The Players window finds them across both servers.
        QVERIFY(program.choose("showPlayers"));
        auto* players = program.window.findChild<PlayersWindow*>(QStringLiteral("playersWindow"));
        QVERIFY(players);
        auto* search = players->findChild<QLineEdit*>(QStringLiteral("playerSearch"));
        auto* results = players->findChild<QTreeWidget*>(QStringLiteral("playerResults"));
        QTest::keyClicks(search, QStringLiteral("a"));
        QStringList servers;
        for (int i = 0; i < results->topLevelItemCount(); ++i)
            servers.append(results->topLevelItem(i)->text(PlayersWindow::ServerColumn));
        QVERIFY2(servers.contains(alpha) && servers.contains(QStringLiteral("Bravo (%1)").arg(bravo)),
            qPrintable(servers.join(QLatin1Char(','))));
    }

private:
    ServerPair m_servers;
    OpenArenaServer& m_alpha = m_servers.alpha;
    OpenArenaServer& m_bravo = m_servers.bravo;
};

QTEST_MAIN(RealServerHistory)
#include "tst_history.moc"
