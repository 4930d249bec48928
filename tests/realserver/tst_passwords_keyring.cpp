// The first server's password against a real OpenArena server and a real Secret Service (gnome-keyring in a
// private D-Bus session, started by with_keyring.sh): moved from console.ini to the keyring with the server's
// Edit dialog, it is what the next start sends, and console.ini no longer holds it.
#include <QComboBox>
#include <QTest>

#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramRuns.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

class RealServerKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("QUILLMARK_TEST_KEYRING"))
            QFAIL("run through with_keyring.sh: it starts the Secret Service this test uses");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }
    void cleanup() { m_server.printConsoleIfFailed(); }
    void cleanupTestCase() { m_server.stop(); }

    void firstServerPasswordMovedToKeyringSurvivesRestart()
    {
        DesktopUmask umask;
        TestFolder folder;
        const QByteArray consoleIni = "; the admin's own note\r\n[server]\r\nIPAddress=127.0.0.1\r\nport="
            + QByteArray::number(m_server.port()) + "\r\nPassword=" + m_server.password()
            + "\r\n[console]\r\nbackcolor=0\r\nforecolor=10\r\nFontName=Monospace\r\nFontSize=10\r\n";
        folder.write(QStringLiteral("console.ini"), consoleIni);

        EntryDialogs dialogs;
        ProgramRuns program(folder.path(), dialogs);
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(program.runtime().session().link().isOpen(), 3000);

        // Edit the first server, untick "Keep the password in the settings file", OK (which tries the server).
        dialogs.drive = [](ServerSetupDialog& dialog) { keepPasswordInFile(dialog, false); };
        QVERIFY(program.edit(core::kFirstServerSection));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.serverEntryAsks.size(), 1, 5000);
        QCOMPARE(dialogs.serverEntryAsks.first().offered.server.password, m_server.password());
        QVERIFY(dialogs.serverEntryAsks.first().offered.passwordInFile);
        // The password left console.ini, whose other bytes stay as they were; the list's file holds none.
        QByteArray withoutPassword = consoleIni;
        withoutPassword.replace("Password=" + m_server.password() + "\r\n", "");
        QTRY_COMPARE_WITH_TIMEOUT(folder.read(QStringLiteral("console.ini")), withoutPassword, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!folder.read(QStringLiteral("servers.ini")).contains(m_server.password()), 5000);
        QVERIFY(folder.read(QStringLiteral("servers.ini")).contains("[server 1]"));
        QCOMPARE(fileMode(folder.file(QStringLiteral("console.ini"))), 0600);
        QVERIFY(dialogs.boxes.isEmpty());
        program.end();
        // The next start: the keyring's password goes with every request, and the server refuses none.
        const qsizetype from = m_server.consoleOutput().size();
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(program.runtime().session().link().isOpen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(program.state().serverAddr.password, m_server.password(), 5000);
        program.type(QStringLiteral("echo kept in the keyring"));
        QVERIFY2(m_server.waitForConsole("Rcon from 127.0.0.1: echo kept in the keyring", 5000, from),
            m_server.consoleOutput().mid(from).constData());
        // Edit offers the keyring's password, and says where it is kept.
        dialogs.drive = [expected = m_server.password()](ServerSetupDialog& dialog) {
            const auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("Password"));
            QVERIFY(password);
            QCOMPARE(password->text().toLatin1(), expected);
            dialog.reject();
        };
        QVERIFY(program.edit(core::kFirstServerSection));
        QTRY_COMPARE(dialogs.serverEntryAsks.size(), 2);
        QVERIFY(!dialogs.serverEntryAsks.last().offered.passwordInFile);
        QTest::qWait(500);
        QVERIFY2(
            !m_server.consoleOutput().mid(from).contains("Bad rcon"), m_server.consoleOutput().mid(from).constData());
        QVERIFY(dialogs.boxes.isEmpty());
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerKeyring)
#include "tst_passwords_keyring.moc"
