// Passwords with no keyring to be had (no D-Bus session at all, as on a server or under CI without one): kept in
// memory for the run and nowhere else, the admin told once; the settings file keeps working.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "PasswordSteps.h"
#include "support/FileMode.h"

class TestPasswordStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noKeyringKeepsItForTheRunOnly();
    void settingsFileWithoutKeyring();
    void unknownServer();

private:
    TestFolder m_config;
};

void TestPasswordStore::initTestCase()
{
    // No session bus whatever the machine has: a socket that is not there. The library's plain-file fallback,
    // were it on, would write below the configuration folder, watched here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_config.file("no-bus")));
    qunsetenv("DISPLAY");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("HOME", QFile::encodeName(m_config.path()));
}

void TestPasswordStore::noKeyringKeepsItForTheRunOnly()
{
    PasswordFixture f(27961);
    core::PasswordStore store(f.servers);
    QSignalSpy unavailable(&store, &core::PasswordStore::keyringUnavailable);
    bool answered = false;
    QCOMPARE(readPassword(store, f.second, &answered), std::nullopt);
    QVERIFY(answered);
    QCOMPARE(store.keyring(), core::PasswordStore::Keyring::DoesNotAnswer);
    QCOMPARE(unavailable.size(), 1);

    QString error;
    QVERIFY2(keepPassword(store, f.second, "typed \xe4 ^1pw", core::PasswordPlace::Keyring, &error), qPrintable(error));
    QCOMPARE(readPassword(store, f.second, &answered), std::optional<QByteArray>("typed \xe4 ^1pw"));
    QCOMPARE(unavailable.size(), 1);
    // Written nowhere: not in servers.ini, not in a file of the library's, and so not there for the next run.
    QVERIFY(!f.folder.read("servers.ini").contains("Password"));
    QVERIFY(QDir(m_config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    core::PasswordStore nextRun(f.servers);
    QCOMPARE(readPassword(nextRun, f.second, &answered), std::nullopt);
    QVERIFY(answered);

    // The first server: console.ini's password, until the admin keeps it elsewhere.
    QCOMPARE(readPassword(store, core::kFirstServerSection, &answered), std::optional<QByteArray>("from console.ini"));
    QVERIFY(keepPassword(store, core::kFirstServerSection, "new", core::PasswordPlace::Keyring));
    QCOMPARE(readPassword(store, core::kFirstServerSection, &answered), std::optional<QByteArray>("new"));
    QVERIFY(f.folder.read("servers.ini").startsWith("[server 1]\r\nName=\r\nIPAddress=127.0.0.1\r\nport=27960\r\n\r\n[server 2]"));
    // console.ini, read for nothing now, keeps no copy of the password that moved.
    QCOMPARE(f.folder.read("console.ini"), QByteArray("[server]\r\nIPAddress=127.0.0.1\r\nport=27960\r\n"));
}

void TestPasswordStore::settingsFileWithoutKeyring()
{
    DesktopUmask umask;
    PasswordFixture f(27962);
    core::PasswordStore store(f.servers);
    QVERIFY(keepPassword(store, f.second, "in memory", core::PasswordPlace::Keyring));
    QVERIFY(keepPassword(store, f.second, "in the file", core::PasswordPlace::SettingsFile));
    QVERIFY(f.folder.read("servers.ini").contains("Password=in the file\r\n"));
    QCOMPARE(fileMode(f.folder.file("servers.ini")), 0600);
    bool answered = false;
    QCOMPARE(readPassword(store, f.second, &answered), std::optional<QByteArray>("in the file"));

    // Taken out of the file again: the one kept in memory before is gone too.
    QVERIFY(keepPassword(store, f.second, "again in memory", core::PasswordPlace::Keyring));
    QVERIFY(!f.folder.read("servers.ini").contains("Password"));
    QCOMPARE(readPassword(store, f.second, &answered), std::optional<QByteArray>("again in memory"));
}

void TestPasswordStore::unknownServer()
{
    PasswordFixture f(27963);
    core::PasswordStore store(f.servers);
    QString error;
    QVERIFY(!keepPassword(store, "server 9", "x", core::PasswordPlace::SettingsFile, &error));
    QVERIFY(error.contains("server 9"));
    bool answered = false;
    QCOMPARE(readPassword(store, "server 9", &answered), std::nullopt);
    QVERIFY(answered);
}

QTEST_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
