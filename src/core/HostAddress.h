#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

struct sockaddr;
struct sockaddr_storage;

namespace core {

// An IPv4 or IPv6 address, as the system's sockets take it. The program speaks to game servers through the
// system's UDP sockets directly: Qt's network module, with the libraries it brings (Kerberos, the proxy
// library), cost more at every start than everything else the program builds before its window shows.
class HostAddress {
public:
    enum class Family { None, IPv4, IPv6 };

    HostAddress() = default;
    // A literal address ("127.0.0.1", "::1", "::ffff:10.0.0.1", or an IPv6 one in brackets: "[::1]"); none for
    // a host name or anything else.
    static std::optional<HostAddress> fromText(const QString& text);
    static HostAddress localhost(); // 127.0.0.1
    static HostAddress localhostIPv6(); // ::1

    Family family() const { return m_family; }
    bool isNull() const { return m_family == Family::None; }
    // "127.0.0.1", "::1"; empty for a null address.
    QString toString() const;
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) as the IPv4 address it is; any other unchanged.
    HostAddress withoutV4Mapping() const;
    // An IPv4 address as IPv6 (::ffff:a.b.c.d), as a socket of both families sends to it; any other unchanged.
    HostAddress asV4Mapped() const;

    // The address and `port` as the system's calls take them; the length, 0 for a null address.
    unsigned fillSockaddr(quint16 port, sockaddr_storage* into) const;
    // The address and port of a socket address the system filled in (an unknown family gives a null address).
    static HostAddress fromSockaddr(const sockaddr* from, quint16* port);

    friend bool operator==(const HostAddress&, const HostAddress&) = default;
    friend size_t qHash(const HostAddress& address, size_t seed = 0)
    {
        return qHashBits(address.m_bytes.data(), address.m_bytes.size(), seed ^ size_t(address.m_family));
    }

private:
    Family m_family = Family::None;
    std::array<quint8, 16> m_bytes{}; // network order; an IPv4 address in the first four
};

// Looks a host name up (the system's resolver, on a thread of its own: a lookup may take seconds). `done` is
// called on `context`'s thread with the addresses found, or none and the reason; not at all once `context`
// is gone.
void lookUpHost(const QString& name, QObject* context,
    std::function<void(const QList<HostAddress>& addresses, const QString& error)> done);

// The system's text for an error number of a socket call.
QString systemErrorText(int error);

} // namespace core
