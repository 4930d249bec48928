// The server list pane against two real OpenArena servers on two ports of 127.0.0.1 and a port where nothing
// listens, polled through the pacer as the program polls: each answering server's map and players (bots apart)
// as the server tells them, the silent port grey with the seconds since it was first asked.
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUdpSocket>

#include "core/PasswordStore.h"
#include "core/RequestPacer.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "realserver/OpenArenaServer.h"
#include "servers/ServerListPane.h"
#include "support/FakeDialogs.h"
#include "support/TestFolder.h"

class RealServerList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No keyring is asked here, and none could be: passwords would stay in memory.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_config.file("no-bus")));
        QVERIFY2(m_withBots.start(), qPrintable(m_withBots.errorString()));
        QVERIFY2(m_empty.start(), qPrintable(m_empty.errorString()));
        QVERIFY(m_withBots.addBots({"Angelyss", "Sarge"}));
    }

    void cleanup()
    {
        m_withBots.printConsoleIfFailed();
        m_empty.printConsoleIfFailed();
    }

    void cleanupTestCase()
    {
        m_withBots.stop();
        m_empty.stop();
    }

    void paneShowsBothServersAndTheSilentPort()
    {
        // A port nobody listens at: bound for a moment to learn a free one, then let go.
        quint16 deadPort = 0;
        {
            QUdpSocket probe;
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            deadPort = probe.localPort();
        }
        TestFolder folder;
        folder.writeConsoleIni(m_withBots.port(), m_withBots.password());
        folder.write(QStringLiteral("servers.ini"),
            "[server 2]\r\nName=Empty\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(m_empty.port())
                + "\r\n\r\n[server 3]\r\nName=Nobody\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(deadPort)
                + "\r\n");
        core::ServersFile servers(folder.path());
        servers.load();
        QCOMPARE(servers.servers().size(), 3);

        // The fixture asks from addresses of its own, so 127.0.0.1's allowance is the program's alone.
        core::RequestPacers::instance().forgetAllowances();
        core::ServerPoller poller(core::pacedGate());
        poller.setIntervalMs(3000);
        poller.setServers(core::pollerServers(servers.servers()));
        core::PasswordStore passwords(servers);
        FakeDialogs dialogs;
        ServerListPane pane(servers, poller, passwords, dialogs);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        auto* table = pane.findChild<QTreeView*>(QStringLiteral("serverTable"));
        QVERIFY(table);
        poller.start();

        const auto cell = [table](int row, int column, int role = Qt::DisplayRole) {
            return table->model()->index(row, column).data(role);
        };
        const int bots = 0, empty = 1, nobody = 2;
        QTRY_COMPARE_WITH_TIMEOUT(cell(bots, ServerListPane::StateColumn).toString(), QStringLiteral("up"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(empty, ServerListPane::StateColumn).toString(), QStringLiteral("up"), 10000);
        // console.ini's server has no name of its own: the one the server gives itself.
        QCOMPARE(cell(bots, ServerListPane::NameColumn).toString(), QStringLiteral("noname"));
        QCOMPARE(cell(empty, ServerListPane::NameColumn).toString(), QStringLiteral("Empty"));
        for (int up : {bots, empty}) {
            QCOMPARE(cell(up, ServerListPane::MapColumn).toString(), QString::fromLatin1(OpenArenaServer::mapName()));
            const QString ping = cell(up, ServerListPane::PingColumn).toString();
            QVERIFY2(QRegularExpression("^\\d+ ms$").match(ping).hasMatch(), qPrintable(ping));
            QVERIFY(cell(up, ServerListPane::StateColumn, Qt::ForegroundRole).isNull());
        }
        QCOMPARE(cell(bots, ServerListPane::PlayersColumn).toString(), QStringLiteral("0+2/32"));
        QCOMPARE(cell(empty, ServerListPane::PlayersColumn).toString(), QStringLiteral("0+0/32"));

        QTRY_VERIFY_WITH_TIMEOUT(
            cell(nobody, ServerListPane::StateColumn).toString().startsWith("no answer for "), 10000);
        QCOMPARE(cell(nobody, ServerListPane::NameColumn, Qt::ForegroundRole).value<QBrush>().color(),
            pane.palette().color(QPalette::Disabled, QPalette::Text));
        QCOMPARE(cell(nobody, ServerListPane::MapColumn).toString(), QString());
        QCOMPARE(cell(nobody, ServerListPane::PlayersColumn).toString(), QString());
        // Still answering, a period on: the pacer kept every query within the servers' limit.
        QTest::qWait(3500);
        QCOMPARE(cell(bots, ServerListPane::StateColumn).toString(), QStringLiteral("up"));
        QCOMPARE(cell(empty, ServerListPane::StateColumn).toString(), QStringLiteral("up"));
    }

private:
    TestFolder m_config;
    OpenArenaServer m_withBots;
    OpenArenaServer m_empty;
};

QTEST_MAIN(RealServerList)
#include "tst_serverlist.moc"
