// No keyring on the desktop (no D-Bus session at all) and a real OpenArena server whose password was kept in
// the keyring: the program says the keyring is missing, asks once for the password, and sends the server
// nothing (no scheduled say, no history poll, no completion ask) until it is given; then all of it goes, and
// the server never logs a refused password.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramRuns.h"
#include "support/TestFolder.h"

class RealServerNoKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No session bus, whatever the machine has: a socket that is not there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_config.file("no-bus")));
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }
    void cleanup() { m_server.printConsoleIfFailed(); }
    void cleanupTestCase() { m_server.stop(); }

    void nothingSentUntilThePasswordIsGiven()
    {
        TestFolder folder;
        const QByteArray port = QByteArray::number(m_server.port());
        // The first server as it stands once its password moved to the keyring: in neither file.
        folder.write(QStringLiteral("console.ini"),
            "[server]\r\nIPAddress=127.0.0.1\r\nport=" + port
                + "\r\n[console]\r\nFontName=Monospace\r\nFontSize=10\r\n[history]\r\nPollSeconds=1\r\n");
        folder.write(
            QStringLiteral("servers.ini"), "[server 1]\r\nName=Alpha\r\nIPAddress=127.0.0.1\r\nport=" + port + "\r\n");
        folder.write(QStringLiteral("messages.txt"), "\"Held until the password comes\",\"1\"\r\n");

        EntryDialogs dialogs;
        ProgramRuns program(folder.path(), dialogs);
        const qsizetype from = m_server.consoleOutput().size();
        bool asked = false;
        dialogs.drive = [&](ServerSetupDialog& dialog) {
            asked = true;
            // While the question is open: the schedule's due say, the history's polls and a Tab's completion
            // all wait, and say so; nothing reaches the server.
            program.state().secondTick = 60;
            program.messTick();
            program.consoleWindow()->commandLine()->lineEdit()->setFocus();
            QTest::keyClick(program.consoleWindow()->commandLine()->lineEdit(), Qt::Key_Tab);
            // A command typed meanwhile is not sent with an empty password either: it is marked, and says why.
            program.type(QStringLiteral("echo typed while waiting"));
            QVERIFY(program.consoleWindow()->outputText().contains(
                "not sent: no rcon password is known for this server yet (Edit... in the server list gives it): "
                "echo typed while waiting"));
            QTest::qWait(1500);
            QVERIFY2(!m_server.consoleOutput().mid(from).contains("Rcon from 127.0.0.1"),
                m_server.consoleOutput().mid(from).constData());
            QVERIFY(!m_server.consoleOutput().mid(from).contains("Bad rcon"));
            QVERIFY(program.consoleWindow()->outputText().contains("Scheduled messages wait for the rcon password"));
            QVERIFY(program.mainWindow().statusBar()->currentMessage().contains(
                QStringLiteral("no keyring: kept for this run only")));
            // The dialog says where the password will be kept, and does not claim a keyring.
            auto* keyring = dialog.findChild<QLabel*>(QStringLiteral("keyringState"));
            QVERIFY(keyring && keyring->isVisible());
            QCOMPARE(keyring->text(), QStringLiteral("no keyring: kept for this run only"));
            const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
            for (const QLabel* label : labels)
                QVERIFY2(!label->text().contains(QStringLiteral("kept in the desktop's keyring")),
                    qPrintable(label->text()));
            // The list says why the server is idle.
            const core::ServerListModel& list = program.directory->listModel();
            QTRY_COMPARE_WITH_TIMEOUT(list.index(0, core::ServerListModel::StateColumn).data().toString(),
                QStringLiteral("no password"), 5000);

            QTest::keyClicks(
                dialog.findChild<QLineEdit*>(QStringLiteral("Password")), QString::fromLatin1(m_server.password()));
            keepPasswordInFile(dialog, false);
        };
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(asked, 5000);
        QCOMPARE(dialogs.serverEntryAsks.size(), 1);
        QCOMPARE(dialogs.serverEntryAsks.first().offered.keyring, ServerEntryFields::Keyring::DoesNotAnswer);

        // Given: kept for the run, and what waited goes out with it.
        QTRY_COMPARE_WITH_TIMEOUT(program.state().serverAddr.password, m_server.password(), 5000);
        program.state().secondTick = 60;
        program.messTick();
        QVERIFY2(m_server.waitForConsole("Rcon from 127.0.0.1: say Held until the password comes\n", 5000, from),
            m_server.consoleOutput().mid(from).constData());
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: status", 5000, from));
        QTRY_COMPARE_WITH_TIMEOUT(
            program.directory->listModel().index(0, core::ServerListModel::StateColumn).data().toString(),
            QStringLiteral("up"), 5000);
        // Written nowhere: neither file holds it.
        QVERIFY(!folder.read(QStringLiteral("servers.ini")).contains("Password"));
        QVERIFY(!folder.read(QStringLiteral("console.ini")).contains("Password"));
        QVERIFY(!m_server.consoleOutput().mid(from).contains("Bad rcon"));
        QCOMPARE(dialogs.serverEntryAsks.size(), 1); // once a run
        QVERIFY(dialogs.boxes.isEmpty());
    }

private:
    TestFolder m_config;
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerNoKeyring)
#include "tst_passwords_nokeyring.moc"
