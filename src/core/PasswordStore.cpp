#include "core/PasswordStore.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

#include "core/ServersFile.h"

namespace core {
namespace {

// Whether a job's failure means no keyring to be had (rather than an answer: the entry is not there).
bool keyringMissing(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

template <typename Job> Job* newJob(const QString& service, const QString& key, QObject* parent)
{
    auto* job = new Job(service, parent);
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
    const QString key = keyOf(*entry);
    auto* job = newJob<QKeychain::ReadPasswordJob>(m_service, key, this);
    connect(job, &QKeychain::Job::finished, this, [this, job, key, done] {
        if (job->error() == QKeychain::NoError) {
            m_keyring = Keyring::Answers;
            done(job->binaryData());
            return;
        }
        if (keyringMissing(job->error()))
            keyringFailed(job->errorString());
        else
            m_keyring = Keyring::Answers;
        const auto kept = m_memory.constFind(key);
        done(kept == m_memory.constEnd() ? std::nullopt : std::optional<QByteArray>(*kept));
    });
    job->start();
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

    if (place == PasswordPlace::SettingsFile) {
        ServerEntry with = *entry;
        with.password = password;
        QString error;
        const bool kept = m_servers.update(with, &error);
        if (kept) {
            m_memory.remove(key);
            // Whether there was an entry or a keyring at all does not matter here.
            newJob<QKeychain::DeletePasswordJob>(m_service, key, this)->start();
        }
        QTimer::singleShot(0, this, [done, kept, error] { done(kept, error); });
        return;
    }

    auto* job = newJob<QKeychain::WritePasswordJob>(m_service, key, this);
    job->setBinaryData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job, key, section, password, done] {
        if (job->error() == QKeychain::NoError) {
            m_keyring = Keyring::Answers;
            m_memory.remove(key);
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
