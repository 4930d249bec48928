#include "core/PasswordStore.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

#include "core/ColourCodes.h"
#include "core/ServersFile.h"

namespace core {
namespace {

// Whether a job's failure means no keyring to be had (rather than an answer: the entry is not there).
bool keyringMissing(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

// A job has no parent: the keyring library holds on to a started job until it answers, so deleting one that
// runs (as a parent's end would) leaves the library a pointer to freed memory. Each deletes itself once it has
// finished; the store hears of it only while the store is there (the connections' context).
template <typename Job> Job* newJob(const QString& service, const QString& key)
{
    auto* job = new Job(service);
    job->setAutoDelete(true);
    // Never a password in a plain file behind the admin's back.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

PasswordStore::PasswordStore(ServersFile& servers, QObject* parent) : QObject(parent), m_servers(servers) {}

QString PasswordStore::keyOf(const ServerEntry& entry) const
{
    return QStringLiteral("rcon %1:%2").arg(QString::fromLatin1(entry.host).trimmed()).arg(entry.port);
}

QString PasswordStore::labelOf(const ServerEntry& entry) const
{
    // The keyring files an entry under the name it is given, which its manager shows as the entry's label.
    const QString name = entry.name.isEmpty() ? QString::fromLatin1(entry.section)
                                              : QString::fromLatin1(stripColourCodes(entry.name)).trimmed();
    return QStringLiteral("%1: %2 (%3:%4)")
        .arg(m_service, name, QString::fromLatin1(entry.host).trimmed())
        .arg(entry.port);
}

void PasswordStore::keyringFailed(const QString& reason)
{
    if (m_keyring == Keyring::DoesNotAnswer)
        return;
    m_keyring = Keyring::DoesNotAnswer;
    emit keyringUnavailable(reason);
}

void PasswordStore::password(const QByteArray& section, std::function<void(std::optional<QByteArray>)> done)
{
    const ServerEntry* entry = m_servers.find(section);
    if (!entry || entry->password) {
        const std::optional<QByteArray> inFile = entry ? entry->password : std::nullopt;
        QTimer::singleShot(0, this, [done, inFile] { done(inFile); });
        return;
    }
    readEntry(labelOf(*entry), keyOf(*entry), false, section, std::move(done));
}

void PasswordStore::readEntry(const QString& service, const QString& key, bool triedBareName, const QByteArray& section,
    std::function<void(std::optional<QByteArray>)> done)
{
    auto* job = newJob<QKeychain::ReadPasswordJob>(service, key);
    connect(job, &QKeychain::Job::finished, this, [this, job, service, key, triedBareName, section, done] {
        if (job->error() == QKeychain::NoError) {
            m_keyring = Keyring::Answers;
            m_filed.insert(section, {service, key});
            done(job->binaryData());
            return;
        }
        if (keyringMissing(job->error())) {
            keyringFailed(job->errorString());
        } else {
            m_keyring = Keyring::Answers;
            // Not under its label: an entry kept before entries had labels is filed under the bare name.
            if (!triedBareName) {
                readEntry(m_service, key, true, section, done);
                return;
            }
        }
        const auto kept = m_memory.constFind(key);
        done(kept == m_memory.constEnd() ? std::nullopt : std::optional<QByteArray>(*kept));
    });
    job->start();
}

void PasswordStore::deleteEntry(const QString& service, const QString& key)
{
    // Whether there was an entry or a keyring at all does not matter here.
    newJob<QKeychain::DeletePasswordJob>(service, key)->start();
}

void PasswordStore::probeKeyring(std::function<void()> done)
{
    if (m_keyring != Keyring::NotAskedYet) {
        QTimer::singleShot(0, this, [done] { done(); });
        return;
    }
    auto* job = newJob<QKeychain::ReadPasswordJob>(m_service, QStringLiteral("probe"));
    connect(job, &QKeychain::Job::finished, this, [this, job, done] {
        if (keyringMissing(job->error()))
            keyringFailed(job->errorString());
        else
            m_keyring = Keyring::Answers;
        done();
    });
    job->start();
}

void PasswordStore::forget(const ServerEntry& server)
{
    const ServerEntry* entry = &server;
    const QByteArray& section = server.section;
    const QString key = keyOf(*entry);
    m_memory.remove(key);
    if (m_keyring == Keyring::DoesNotAnswer)
        return;
    deleteEntry(labelOf(*entry), key);
    deleteEntry(m_service, key);
    if (const auto filed = m_filed.constFind(section); filed != m_filed.constEnd())
        deleteEntry(filed->service, filed->key);
    m_filed.remove(section);
}

bool PasswordStore::dropFromFile(const QByteArray& section, QString* error)
{
    const ServerEntry* entry = m_servers.find(section);
    if (!entry || !entry->password)
        return true;
    ServerEntry without = *entry;
    without.password.reset();
    return m_servers.update(without, error);
}

void PasswordStore::setPassword(const QByteArray& section, const QByteArray& password, PasswordPlace place,
    std::function<void(bool, const QString&)> done)
{
    const ServerEntry* entry = m_servers.find(section);
    if (!entry) {
        const QString error = tr("no server %1").arg(QString::fromLatin1(section));
        QTimer::singleShot(0, this, [done, error] { done(false, error); });
        return;
    }
    const QString key = keyOf(*entry);

    const QString label = labelOf(*entry);
    // Entries the server had before: under an older label or address (renamed, moved), or under the bare name.
    QList<Filed> older = {{m_service, key}};
    if (const auto filed = m_filed.constFind(section);
        filed != m_filed.constEnd() && (filed->service != label || filed->key != key))
        older.append(*filed);

    if (place == PasswordPlace::SettingsFile) {
        ServerEntry with = *entry;
        with.password = password;
        QString error;
        const bool kept = m_servers.update(with, &error);
        if (kept) {
            m_memory.remove(key);
            m_filed.remove(section);
            older.append({label, key});
            for (const Filed& filed : older)
                deleteEntry(filed.service, filed.key);
        }
        QTimer::singleShot(0, this, [done, kept, error] { done(kept, error); });
        return;
    }

    auto* job = newJob<QKeychain::WritePasswordJob>(label, key);
    job->setBinaryData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job, key, label, older, section, password, done] {
        if (job->error() == QKeychain::NoError) {
            m_keyring = Keyring::Answers;
            m_memory.remove(key);
            m_filed.insert(section, {label, key});
            for (const Filed& filed : older)
                deleteEntry(filed.service, filed.key);
        } else {
            keyringFailed(job->errorString());
            m_memory.insert(key, password);
        }
        QString error;
        const bool dropped = dropFromFile(section, &error);
        done(dropped, error);
    });
    job->start();
}

} // namespace core
