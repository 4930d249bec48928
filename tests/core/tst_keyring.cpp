// Passwords in a real Secret Service (gnome-keyring in a private D-Bus session, started by with_keyring.sh):
// kept there and read back by a store that has nothing in memory, moved to the settings file and back.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <qt6keychain/keychain.h>

#include "PasswordSteps.h"
#include "support/FileMode.h"

namespace {

// What the keyring itself holds for the key, asked without the store; nullopt when it has no entry.
std::optional<QByteArray> inKeyring(const QString& service, const QString& key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    if (!finished.wait(10000))
        qFatal("the keyring did not answer");
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        qFatal("the keyring failed: %s", qPrintable(job.errorString()));
    return job.binaryData();
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptInTheKeyring();
    void movedToTheSettingsFileAndBack();

private:
    QString m_service = QStringLiteral("Quillmark test %1").arg(QCoreApplication::applicationPid());
};

void TestKeyring::initTestCase()
{
    // Only ever beside the keyring the script made: never the user's own.
    if (qEnvironmentVariableIsEmpty("QUILLMARK_TEST_KEYRING"))
        QFAIL("run through with_keyring.sh: it starts the Secret Service this test uses");
}

void TestKeyring::keptInTheKeyring()
{
    PasswordFixture f(27964);
    core::PasswordStore store(f.servers);
    store.setService(m_service);
    QSignalSpy unavailable(&store, &core::PasswordStore::keyringUnavailable);
    bool answered = false;
    QCOMPARE(readPassword(store, f.second, &answered), std::nullopt);
    QVERIFY(answered);
    QCOMPARE(store.keyring(), core::PasswordStore::Keyring::Answers);

    const QByteArray password("keyring \xe4 ^1pw \"q\"", 19);
    QString error;
    QVERIFY2(keepPassword(store, f.second, password, core::PasswordPlace::Keyring, &error), qPrintable(error));
    QCOMPARE(inKeyring(m_service, "rcon 127.0.0.1:27964"), std::optional<QByteArray>(password));
    QVERIFY(!f.folder.read("servers.ini").contains("Password"));

    // The next run's store has nothing in memory: it comes from the keyring.
    core::PasswordStore nextRun(f.servers);
    nextRun.setService(m_service);
    QCOMPARE(readPassword(nextRun, f.second, &answered), std::optional<QByteArray>(password));
    QCOMPARE(unavailable.size(), 0);
}

void TestKeyring::movedToTheSettingsFileAndBack()
{
    DesktopUmask umask;
    PasswordFixture f(27965);
    core::PasswordStore store(f.servers);
    store.setService(m_service);
    QVERIFY(keepPassword(store, f.second, "first", core::PasswordPlace::Keyring));
    QVERIFY(keepPassword(store, f.second, "in the file", core::PasswordPlace::SettingsFile));
    QVERIFY(f.folder.read("servers.ini").contains("Password=in the file\r\n"));
    QCOMPARE(fileMode(f.folder.file("servers.ini")), 0600);
    // The keyring's entry goes: the password is kept in one place only.
    QTRY_COMPARE(inKeyring(m_service, "rcon 127.0.0.1:27965"), std::nullopt);

    QVERIFY(keepPassword(store, f.second, "back", core::PasswordPlace::Keyring));
    QVERIFY(!f.folder.read("servers.ini").contains("Password"));
    QCOMPARE(inKeyring(m_service, "rcon 127.0.0.1:27965"), std::optional<QByteArray>("back"));

    // The first server's password moves from console.ini to the keyring; console.ini stays as it was.
    QVERIFY(keepPassword(store, core::kFirstServerSection, "first in keyring", core::PasswordPlace::Keyring));
    core::ServersFile reread(f.folder.path());
    reread.load();
    core::PasswordStore nextRun(reread);
    nextRun.setService(m_service);
    bool answered = false;
    QCOMPARE(readPassword(nextRun, core::kFirstServerSection, &answered),
        std::optional<QByteArray>("first in keyring"));
    QVERIFY(f.folder.read("console.ini").contains("Password=from console.ini"));
}

QTEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
