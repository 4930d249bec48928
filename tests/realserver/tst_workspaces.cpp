// Two real OpenArena servers on two ports, and a port where nothing answers, in one program: the first in
// console.ini, the others in servers.ini. Each server's workspace talks to its own server only.

#include <QDir>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QUdpSocket>

#include "realserver/ProgramUnderTest.h"
#include "realserver/ServerPair.h"
#include "servers/ServerListPane.h"
#include "ui/Dialogs.h"

class RealServerWorkspaces : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_servers.start({}, {QStringLiteral("Sarge"), QStringLiteral("Grism")}), qPrintable(m_servers.error));
        // A port nothing listens on: bound for a moment to learn a free one.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        m_deadPort = probe.localPort();
    }

    void cleanup() { m_servers.printConsoleIfFailed(); }
    void cleanupTestCase() { m_servers.stop(); }

    void eachWorkspaceTalksToItsOwnServer()
    {
        Program program;
        program.folder.write(
            QStringLiteral("servers.ini"), m_servers.bravoEntry() + ServerPair::iniEntry(3, "Dead", m_deadPort));
        QVERIFY(program.start(m_alpha.port(), m_alpha.password()));
        QCOMPARE(program.window.windowTitle(), QStringLiteral("Ashgrove Remote console"));
        const qsizetype alphaFrom = m_alpha.consoleOutput().size();
        const qsizetype bravoFrom = m_bravo.consoleOutput().size();

        // Opened from the Servers menu: a tab of its own in front, the frame and the console named after it,
        // the command line ready for typing.
        QVERIFY(program.choose("open server 2"));
        QTRY_VERIFY_WITH_TIMEOUT(program.currentWorkspace()->serverName() == QStringLiteral("Bravo"), 5000);
        Workspace* bravo = program.currentWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(bravo->runtime().session().link().isOpen(), 3000);
        QCOMPARE(program.window.windowTitle(), QStringLiteral("Ashgrove Remote console \u2014 Bravo"));
        QCOMPARE(bravo->console()->windowTitle(), QStringLiteral("command console \u2014 Bravo"));
        QCOMPARE(program.workspaces().size(), 2);
        program.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&program.window));
        QTRY_VERIFY(bravo->console()->commandLine()->lineEdit()->hasFocus());

        // Typed at once into Bravo's console: it reaches Bravo only.
        QTest::keyClicks(bravo->console()->commandLine()->lineEdit(), QStringLiteral("echo to bravo"));
        QTest::keyClick(bravo->console()->commandLine()->lineEdit(), Qt::Key_Return);
        QVERIFY2(m_bravo.waitForConsole("Rcon from 127.0.0.1: echo to bravo\n", 3000, bravoFrom),
            m_bravo.consoleOutput().mid(bravoFrom).constData());
        QTRY_VERIFY_WITH_TIMEOUT(bravo->console()->outputText().contains("\rto bravo\r"), 3000);
        QVERIFY(!m_alpha.consoleOutput().mid(alphaFrom).contains("echo to bravo"));
        QVERIFY(!program.record().isEmpty());

        // A kick in Bravo's Users window: the question names Bravo, and only Bravo kicks.
        QVERIFY(program.choose("com_u"));
        QTRY_VERIFY_WITH_TIMEOUT(bravo->usersWindow() != nullptr, 8000);
        UsersWindow* users = bravo->usersWindow();
        QCOMPARE(users->windowTitle(), QStringLiteral("Users \u2014 Bravo"));
        QCOMPARE(users->list()->topLevelItemCount(), 2);
        const QString kicked = users->list()->topLevelItem(1)->text(3);
        program.dialogs.answers = {true};
        actOnRow(users, 1, "u_kick");
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(program.dialogs.boxes.value(0).text,
            QStringLiteral("You are sure ? %1 (%2) on Bravo").arg(users->list()->topLevelItem(1)->text(0), kicked));
        QCOMPARE(program.dialogs.boxes.value(0).title, QStringLiteral("Warning \u2014 Bravo"));
        QVERIFY2(m_bravo.waitForConsole("Rcon from 127.0.0.1: ClientKick", 5000, bravoFrom),
            m_bravo.consoleOutput().mid(bravoFrom).constData());
        QTRY_COMPARE_WITH_TIMEOUT(m_bravo.playerNames().size(), 1, 5000);
        QVERIFY(!m_alpha.consoleOutput().mid(alphaFrom).contains("ClientKick"));
        QVERIFY(!m_alpha.consoleOutput().mid(alphaFrom).contains("Rcon from 127.0.0.1: status"));

        // Bravo's files are its own, and each console has its own transcript.
        QVERIFY(program.folder.exists(QStringLiteral("servers/server 2/users.txt")));
        QVERIFY(!program.folder.exists(QStringLiteral("users.txt")));
        const QDir bravoLogs(program.folder.file(QStringLiteral("logs/server 2")));
        const QStringList logFiles = bravoLogs.entryList(QDir::Files);
        QCOMPARE(logFiles.size(), 1);
        QVERIFY(program.folder.read(QStringLiteral("logs/server 2/") + logFiles.first()).contains("]echo to bravo\n"));

        // The server list shows both servers' maps and the dead port as not answering.
        ServerListPane* list = program.window.serverList();
        QVERIFY(list->isVisibleTo(&program.window));
        QTreeView* table = list->findChild<QTreeView*>(QStringLiteral("serverTable"));
        QVERIFY(table);
        const auto cell = [table](int row, int column) { return table->model()->index(row, column).data().toString(); };
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, ServerListPane::MapColumn), QStringLiteral("oa_dm1"), 12000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(0, ServerListPane::MapColumn), QStringLiteral("oa_dm1"), 12000);
        QTRY_VERIFY_WITH_TIMEOUT(cell(2, ServerListPane::StateColumn).startsWith(QStringLiteral("no answer")), 25000);

        // Back to the first tab: the first server's console, its title as it always was.
        QVERIFY(program.choose("open server 1"));
        QCOMPARE(program.currentWorkspace()->serverName(), QString());
        QCOMPARE(program.window.windowTitle(), QStringLiteral("Ashgrove Remote console"));
    }

    // A server's address edited in the list while its tab is open: the next command goes to the new address
    // with the new password, and the old server hears nothing more.
    void editedAddressMovesTheOpenLink()
    {
        Program program;
        program.folder.write(QStringLiteral("servers.ini"), m_servers.bravoEntry());
        // The first server stands where nothing answers: only the edited server may hear the commands below.
        QUdpSocket nobody;
        QVERIFY(nobody.bind(QHostAddress::LocalHost, 0));
        QVERIFY(program.start(nobody.localPort(), "none"));
        QVERIFY(program.choose("open server 2"));
        QTRY_VERIFY_WITH_TIMEOUT(program.currentWorkspace()->serverName() == QStringLiteral("Bravo"), 5000);
        Workspace* bravo = program.currentWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(bravo->runtime().session().link().isOpen(), 3000);

        ServerEntryFields moved;
        moved.name = "Bravo";
        moved.server = {"127.0.0.1", m_alpha.port(), m_alpha.password()};
        moved.passwordInFile = true;
        program.dialogs.serverEntryAnswers = {moved};
        ServerListPane* list = program.window.serverList();
        list->setCurrentSection("server 2");
        list->editServer();
        QTRY_COMPARE_WITH_TIMEOUT(bravo->runtime().session().link().peerPort(), m_alpha.port(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(program.window.panelText(1).contains(QString::number(m_alpha.port())), 3000);

        const qsizetype alphaFrom = m_alpha.consoleOutput().size();
        const qsizetype bravoFrom = m_bravo.consoleOutput().size();
        QTest::keyClicks(bravo->console()->commandLine()->lineEdit(), QStringLiteral("echo after the edit"));
        QTest::keyClick(bravo->console()->commandLine()->lineEdit(), Qt::Key_Return);
        QVERIFY2(m_alpha.waitForConsole("Rcon from 127.0.0.1: echo after the edit\n", 3000, alphaFrom),
            m_alpha.consoleOutput().mid(alphaFrom).constData());
        QTest::qWait(300);
        QVERIFY(!m_bravo.consoleOutput().mid(bravoFrom).contains("echo after the edit"));
        QVERIFY(!m_alpha.consoleOutput().mid(alphaFrom).contains("Bad rcon"));
    }

private:
    ServerPair m_servers;
    OpenArenaServer& m_alpha = m_servers.alpha;
    OpenArenaServer& m_bravo = m_servers.bravo;
    quint16 m_deadPort = 0;
};

QTEST_MAIN(RealServerWorkspaces)
#include "tst_workspaces.moc"
