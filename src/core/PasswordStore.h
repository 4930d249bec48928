#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace core {

class ServersFile;
struct ServerEntry;

// Where the admin keeps a server's rcon password.
enum class PasswordPlace {
    Keyring, // the desktop's keyring (Secret Service or KWallet); for this run only when no keyring answers
    SettingsFile, // Password in servers.ini (or console.ini, for the first server as it always was)
};

// The servers' rcon passwords. A password the settings file keeps is taken from there; otherwise the desktop's
// keyring is asked, through QtKeychain. When no keyring answers (no desktop session, no Secret Service), a
// password given is kept in memory for the rest of the run and keyringUnavailable() says why, once; it is
// never written anywhere else, and the library's own plain-file fallback is off.
//
// A password belongs to the server, not to its place in the list: the keyring's entry is keyed by the server's
// address and port, and labelled "Quillmark: <server name> (<address>)" so that the admin can tell it in the
// keyring's own manager; an entry made before labels (filed under "Quillmark" alone) is still read, and goes
// when the password is kept again. Nothing here logs a password.
class PasswordStore : public QObject {
    Q_OBJECT
public:
    explicit PasswordStore(ServersFile& servers, QObject* parent = nullptr);

    // The name the keyring files the passwords under ("Quillmark"); tests use one of their own.
    void setService(const QString& service) { m_service = service; }
    QString service() const { return m_service; }

    enum class Keyring { NotAskedYet, Answers, DoesNotAnswer };
    Keyring keyring() const { return m_keyring; }

    // The password of the server of `section`: the settings file's, else the keyring's, else the one kept in
    // memory this run; none (std::nullopt) when no place has one. `done` is called later, never from within.
    void password(const QByteArray& section, std::function<void(std::optional<QByteArray>)> done);

    // Asks the keyring once when it was not asked yet, so that keyring() says whether one answers; `done` is
    // called later, never from within.
    void probeKeyring(std::function<void()> done);

    // A server that left the list (as it was): its keyring entry and the memory's password go.
    void forget(const ServerEntry& entry);

    // The keyring entry's label for a server: "Quillmark: Alpha (127.0.0.1:27960)".
    QString labelOf(const ServerEntry& entry) const;

    // Keeps the password where the admin chose, and nowhere else: in the keyring (or memory) the settings
    // file's Password is removed; in the settings file the keyring's entry and the memory's are removed.
    // `done` says whether it was kept; the reason when not.
    void setPassword(const QByteArray& section, const QByteArray& password, PasswordPlace place,
        std::function<void(bool kept, const QString& error)> done);

signals:
    void keyringUnavailable(const QString& reason);

private:
    QString keyOf(const ServerEntry& entry) const;
    void readEntry(const QString& service, const QString& key, bool triedBareName, const QByteArray& section,
        std::function<void(std::optional<QByteArray>)> done);
    void deleteEntry(const QString& service, const QString& key);
    void keyringFailed(const QString& reason);
    bool dropFromFile(const QByteArray& section, QString* error);

    ServersFile& m_servers;
    QString m_service = QStringLiteral("Quillmark");
    Keyring m_keyring = Keyring::NotAskedYet;
    QHash<QString, QByteArray> m_memory;
    // Per server: the label and key its keyring entry was last found or kept under, to be removed when the
    // server's name or address changes.
    struct Filed {
        QString service;
        QString key;
    };
    QHash<QByteArray, Filed> m_filed;
};

} // namespace core
