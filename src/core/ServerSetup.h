#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace core {

class RconLink;

// The server a new console.ini names: what the first-start dialog asks for.
struct ServerSettings {
    QByteArray host = "127.0.0.1";
    quint16 port = 27960;
    QByteArray password;
    QByteArray name; // how the admin calls the server; none when empty
};

// Whether console.ini names a server to connect to, and if not, what stands in the way. Checked before the
// file is used: a file that cannot be read, or that lacks the keys, would otherwise give the missing-key value
// as the server's address and 0 as its port, and the user a box about a server nobody named.
struct SettingsFileCheck {
    enum class Problem {
        None, // a [server] section with IPAddress and port
        Missing, // nothing of that name: a first start
        NotAFile, // a folder, or anything else that is not a file, has its name
        Unreadable, // the system refuses to open it; `reason` gives its words
        Empty, // nothing in it but blanks and line ends
        NoServerSection, // no [server] section with a key in it
        NoAddress, // [server] without IPAddress
        NoPort, // [server] without port
    };
    Problem problem = Problem::None;
    bool folder = false; // NotAFile: the name is a folder's
    QString reason;
};
SettingsFileCheck checkSettingsFile(const QString& file);

// Whether readIni can give `value` back exactly: no line break, and no longer than it keeps.
bool storableIniValue(const QByteArray& value);

// `value` as console.ini must hold it for readIni to give it back unchanged: quoted when blanks at its ends
// or a pair of enclosing quotes would otherwise be taken off. The value must be storable.
QByteArray iniValue(const QByteArray& value);

// console.ini for `server`: the sample's bytes with the [server] section's address, port and password set, and
// its Name when it has one.
// Comments, the console's look, the variable groups and the line ends stay as the sample has them; a key or
// section the sample lacks is added.
QByteArray settingsFileFor(const QByteArray& sample, const ServerSettings& server);

// One try of a server's remote console before anything is saved: "status" is sent with the password, and the
// first answer says whether the server is there and whether it took the password. At most two datagrams go
// out (the second after a silence, as UDP may lose the first) and the check ends within kCheckLimitMs.
class ServerCheck : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Accepted, // the server ran the command
        BadPassword, // the server answered "Bad rconpassword."
        NoPasswordSet, // the server answered "No rconpassword set on the server.": it takes no commands
        NotAGameServer, // something answered, but not as a game server's remote console does
        NoAnswer, // nothing came back in time
        CannotReach, // the address cannot be used, or the system reported the server unreachable
    };
    Q_ENUM(Outcome)
    static constexpr int kResendMs = 1000;
    static constexpr int kCheckLimitMs = 3000;

    explicit ServerCheck(QObject* parent = nullptr);
    ~ServerCheck() override;

    // Starts a check; one that is still running is abandoned (its answer is not taken for this one's).
    void start(const ServerSettings& server);
    // Abandons a running check without an answer.
    void cancel();
    bool running() const { return m_link != nullptr; }

signals:
    // `detail`: the server's words for Accepted and the refusals, the system's reason for CannotReach.
    void finished(core::ServerCheck::Outcome outcome, const QString& detail);

private:
    void sendRequest();
    void datagramArrived(const QByteArray& datagram);
    void finish(Outcome outcome, const QString& detail);

    RconLink* m_link = nullptr;
    QByteArray m_request;
    QTimer m_resend;
    QTimer m_limit;
};

} // namespace core
