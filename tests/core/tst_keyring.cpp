// Passwords in a real Secret Service (gnome-keyring in a private D-Bus session, started by with_keyring.sh):
// kept there and read back by a store that has nothing in memory, moved to the settings file and back.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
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

// The labels of every item the Secret Service holds, as a keyring manager lists them. Plain method calls:
// an interface object would introspect the service and leave its description cached for good.
QStringList keyringLabels()
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage search = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>());
    const QDBusMessage found = QDBusConnection::sessionBus().call(search);
    QStringList labels;
    if (found.type() != QDBusMessage::ReplyMessage)
        qFatal("the keyring cannot be searched: %s", qPrintable(found.errorMessage()));
    for (const QVariant& list : found.arguments()) {
        for (const QDBusObjectPath& item : qdbus_cast<QList<QDBusObjectPath>>(list)) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                secrets, item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label");
            const QDBusReply<QDBusVariant> label = QDBusConnection::sessionBus().call(get);
            labels.append(label.value().variant().toString());
        }
    }
    labels.sort();
    return labels;
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptInTheKeyring();
    void movedToTheSettingsFileAndBack();
    void entriesFollowTheServer();
    void storeEndsWhileTheKeyringWorks();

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
    // Filed under a label that names the server, as the keyring's manager lists it.
    const QString label = m_service + QStringLiteral(": Second (127.0.0.1:27964)");
    QCOMPARE(store.labelOf(*f.servers.find(f.second)), label);
    QCOMPARE(inKeyring(label, "rcon 127.0.0.1:27964"), std::optional<QByteArray>(password));
    QVERIFY(keyringLabels().contains(label));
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
    const QString label = m_service + QStringLiteral(": Second (127.0.0.1:27965)");
    QVERIFY(keepPassword(store, f.second, "first", core::PasswordPlace::Keyring));
    QVERIFY(keepPassword(store, f.second, "in the file", core::PasswordPlace::SettingsFile));
    QVERIFY(f.folder.read("servers.ini").contains("Password=in the file\r\n"));
    QCOMPARE(fileMode(f.folder.file("servers.ini")), 0600);
    // The keyring's entry goes: the password is kept in one place only.
    QTRY_COMPARE(inKeyring(label, "rcon 127.0.0.1:27965"), std::nullopt);

    QVERIFY(keepPassword(store, f.second, "back", core::PasswordPlace::Keyring));
    QVERIFY(!f.folder.read("servers.ini").contains("Password"));
    QCOMPARE(inKeyring(label, "rcon 127.0.0.1:27965"), std::optional<QByteArray>("back"));

    // The first server's password moves from console.ini to the keyring, and leaves console.ini.
    QVERIFY(keepPassword(store, core::kFirstServerSection, "first in keyring", core::PasswordPlace::Keyring));
    core::ServersFile reread(f.folder.path());
    reread.load();
    core::PasswordStore nextRun(reread);
    nextRun.setService(m_service);
    bool answered = false;
    QCOMPARE(readPassword(nextRun, core::kFirstServerSection, &answered),
        std::optional<QByteArray>("first in keyring"));
    QCOMPARE(f.folder.read("console.ini"), QByteArray("[server]\r\nIPAddress=127.0.0.1\r\nport=27960\r\n"));
}

void TestKeyring::entriesFollowTheServer()
{
    PasswordFixture f(27966);
    const QString key = QStringLiteral("rcon 127.0.0.1:27966");
    // An entry kept before entries had labels, under the bare name: still read, and gone once kept again.
    {
        QKeychain::WritePasswordJob old(m_service);
        old.setAutoDelete(false);
        old.setKey(key);
        old.setBinaryData("from before");
        QSignalSpy finished(&old, &QKeychain::Job::finished);
        old.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(old.error(), QKeychain::NoError);
    }
    core::PasswordStore store(f.servers);
    store.setService(m_service);
    bool answered = false;
    QCOMPARE(readPassword(store, f.second, &answered), std::optional<QByteArray>("from before"));

    // Renamed and kept again (as Edit does): one entry, under the new label.
    core::ServerEntry renamed = *f.servers.find(f.second);
    renamed.name = "^1Red ^7Second";
    QVERIFY(f.servers.update(renamed));
    QVERIFY(keepPassword(store, f.second, "renamed", core::PasswordPlace::Keyring));
    const QString label = m_service + QStringLiteral(": Red Second (127.0.0.1:27966)");
    QCOMPARE(inKeyring(label, key), std::optional<QByteArray>("renamed"));
    QTRY_COMPARE(inKeyring(m_service, key), std::nullopt);
    QCOMPARE(keyringLabels().filter(QStringLiteral("27966")), QStringList{label});

    // Removed from the list: its entry goes too.
    const core::ServerEntry removed = *f.servers.find(f.second);
    QVERIFY(f.servers.remove(f.second));
    store.forget(removed);
    QTRY_COMPARE(inKeyring(label, key), std::nullopt);
    QVERIFY(keyringLabels().filter(QStringLiteral("27966")).isEmpty());
}

void TestKeyring::storeEndsWhileTheKeyringWorks()
{
    // The program ends (or a window with its store closes) while the keyring still works on what the store
    // asked. What the keyring answers afterwards must reach nothing that is gone, and what was asked still
    // happens: the write lands, the removals that follow a server out of the list take its entry away.
    PasswordFixture f(27967);
    const QString key = QStringLiteral("rcon 127.0.0.1:27967");
    const QString label = m_service + QStringLiteral(": Second (127.0.0.1:27967)");
    bool heard = false;
    {
        core::PasswordStore store(f.servers);
        store.setService(m_service);
        store.setPassword(f.second, "while ending", core::PasswordPlace::Keyring,
            [&heard](bool, const QString&) { heard = true; });
    }
    QTRY_COMPARE(inKeyring(label, key), std::optional<QByteArray>("while ending"));
    {
        core::PasswordStore store(f.servers);
        store.setService(m_service);
        store.password(f.second, [&heard](std::optional<QByteArray>) { heard = true; });
        store.forget(*f.servers.find(f.second));
    }
    QTest::qWait(500);
    QTRY_COMPARE(inKeyring(label, key), std::nullopt);
    QVERIFY(!heard);
}

QTEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
