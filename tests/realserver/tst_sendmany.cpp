// "Send to servers..." against two real OpenArena servers on two ports: the first in console.ini (its workspace
// open), the second in servers.ini twice, once with its password and once with a wrong one, and no workspace.
// A read goes to all without a question and each answers; a variable set is asked about first and then set
// on both servers, while the wrong password is refused.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "realserver/ProgramUnderTest.h"
#include "realserver/ServerPair.h"
#include "sendmany/SendToServersWindow.h"

class RealServerSendMany : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_servers.start(), qPrintable(m_servers.error)); }

    void cleanup() { m_servers.printConsoleIfFailed(); }
    void cleanupTestCase() { m_servers.stop(); }

    void oneCommandToBothServers()
    {
        Program program;
        program.folder.write(QStringLiteral("servers.ini"),
            m_servers.bravoEntry() + ServerPair::iniEntry(3, "Bravo wrong", m_bravo.port(), "not-the-password"));
        QVERIFY(program.start(m_alpha.port(), m_alpha.password()));
        const qsizetype alphaFrom = m_alpha.consoleOutput().size();
        const qsizetype bravoFrom = m_bravo.consoleOutput().size();

        QVERIFY(program.choose("sendToServers"));
        auto* window = program.window.findChild<SendToServersWindow*>(QStringLiteral("sendToServersWindow"));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        auto* command = window->findChild<QLineEdit*>(QStringLiteral("sendCommand"));
        auto* grid = window->findChild<QTreeWidget*>(QStringLiteral("sendResults"));
        auto state = [grid](int row) {
            QTreeWidgetItem* item = grid->topLevelItem(row);
            return item ? item->text(SendToServersWindow::StateColumn) : QString();
        };
        auto answer = [grid](int row) {
            QTreeWidgetItem* item = grid->topLevelItem(row);
            return item ? item->text(SendToServersWindow::AnswerColumn) : QString();
        };

        // A read: no question, and each server answers with its own value.
        QTest::keyClicks(command, QStringLiteral("g_gametype"));
        QTest::keyClick(command, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(state(0), QStringLiteral("answered"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(state(1), QStringLiteral("answered"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(state(2), QStringLiteral("refused password"), 15000);
        QVERIFY(program.dialogs.boxes.isEmpty());
        QVERIFY2(answer(0).startsWith(QStringLiteral("\"g_gametype\" is:\"0\"")), qPrintable(answer(0)));
        QVERIFY2(answer(1).startsWith(QStringLiteral("\"g_gametype\" is:\"0\"")), qPrintable(answer(1)));
        QCOMPARE(answer(2), QStringLiteral("Bad rconpassword."));
        QVERIFY(m_alpha.waitForConsole("Rcon from 127.0.0.1: g_gametype", 3000, alphaFrom));
        QVERIFY(m_bravo.waitForConsole("Rcon from 127.0.0.1: g_gametype", 3000, bravoFrom));
        // The first server's console shows its answer; Bravo was sent to without a workspace.
        QTRY_VERIFY_WITH_TIMEOUT(program.record().contains("\"g_gametype\" is:"), 3000);
        QVERIFY(!program.workspaceOf("server 2"));

        // A change: asked about first, naming every server, then made on both.
        program.dialogs.answers = {true};
        command->selectAll();
        QTest::keyClicks(command, QStringLiteral("g_motd sent-to-many"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
        QCOMPARE(program.dialogs.boxes.size(), 1);
        const QString question = program.dialogs.boxes.first().text;
        QVERIFY2(question.contains(QStringLiteral("\"g_motd sent-to-many\" to 3 servers?")), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("Bravo (127.0.0.1:%1)").arg(m_bravo.port())), qPrintable(question));
        QVERIFY2(
            question.contains(QStringLiteral("Bravo wrong (127.0.0.1:%1)").arg(m_bravo.port())), qPrintable(question));
        QVERIFY2(
            question.contains(QStringLiteral("server 1 (127.0.0.1:%1)").arg(m_alpha.port())), qPrintable(question));
        // Its rows come below the first command's, which keep that one's answers.
        QTRY_COMPARE_WITH_TIMEOUT(state(3), QStringLiteral("answered"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(state(4), QStringLiteral("answered"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(state(5), QStringLiteral("refused password"), 15000);
        // A set is answered with a header and nothing after it.
        QCOMPARE(answer(3), QString());
        QCOMPARE(answer(4), QString());
        QVERIFY(answer(0).startsWith(QStringLiteral("\"g_gametype\" is:")));
        QCOMPARE(answer(2), QStringLiteral("Bad rconpassword."));
        QVERIFY2(m_alpha.rcon("g_motd").text().contains("sent-to-many"), m_alpha.rcon("g_motd").text().constData());
        QVERIFY2(m_bravo.rcon("g_motd").text().contains("sent-to-many"), m_bravo.rcon("g_motd").text().constData());
    }

private:
    ServerPair m_servers;
    OpenArenaServer& m_alpha = m_servers.alpha;
    OpenArenaServer& m_bravo = m_servers.bravo;
};

QTEST_MAIN(RealServerSendMany)
#include "tst_sendmany.moc"
