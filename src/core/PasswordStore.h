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
// A password belongs to the server, not to its place in the list: the keyring's entry is named by the server's
// address and port. Nothing here logs a password.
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

    // Keeps the password where the admin chose, and nowhere else: in the keyring (or memory) the settings
    // file's Password is removed; in the settings file the keyring's entry and the memory's are removed.
    // `done` says whether it was kept; the reason when not.
    void setPassword(const QByteArray& section, const QByteArray& password, PasswordPlace place,
        std::function<void(bool kept, const QString& error)> done);

signals:
    void keyringUnavailable(const QString& reason);

private:
    QString keyOf(const ServerEntry& entry) const;
    void keyringFailed(const QString& reason);
    bool dropFromFile(const QByteArray& section, QString* error);

    ServersFile& m_servers;
    QString m_service = QStringLiteral("Quillmark");
    Keyring m_keyring = Keyring::NotAskedYet;
    QHash<QString, QByteArray> m_memory;
};

} // namespace core
