/*
 * Turns addresses between text, the 16-byte form the class keeps and the sockets' address
 * structures, and resolves host names off the caller's thread. lookUpHost runs getaddrinfo on a
 * detached thread and hands the result back through a LookupReceiver made a child of the caller's
 * context object. The thread and that receiver share a LookupTarget: under its mutex the thread
 * posts only while the receiver still exists, so `done` runs on the context's thread or not at
 * all.
 */
#include "core/HostAddress.h"

#include <QMetaObject>
#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace core {

namespace {

// The twelve bytes that open an IPv4-mapped IPv6 address; withoutV4Mapping() compares against
// them, and asV4Mapped() writes them with the four IPv4 bytes following at offset 12.
constexpr quint8 kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

} // namespace

std::optional<HostAddress> HostAddress::fromText(const QString& text)
{
    // inet_pton reads up to a NUL, so an embedded NUL would let a valid prefix stand for the whole
    // text; such text is refused here.
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || bytes.contains('\0') || text.size() != bytes.size())
        return std::nullopt;
    HostAddress address;
    // An IPv6 address is written in brackets wherever a port may follow it, and admins type it so on its own
    // too. Only a whole IPv6 literal may stand inside: "[127.0.0.1]" is no way to write an IPv4 address.
    if (bytes.startsWith('[') && bytes.endsWith(']')) {
        // The size test refuses "[]"; mid() drops both brackets, so "[::1]" is parsed as "::1".
        if (bytes.size() > 2
            && ::inet_pton(AF_INET6, bytes.mid(1, bytes.size() - 2).constData(), address.m_bytes.data()) == 1) {
            address.m_family = Family::IPv6;
            return address;
        }
        return std::nullopt;
    }
    if (::inet_pton(AF_INET, bytes.constData(), address.m_bytes.data()) == 1) {
        address.m_family = Family::IPv4;
        return address;
    }
    if (::inet_pton(AF_INET6, bytes.constData(), address.m_bytes.data()) == 1) {
        address.m_family = Family::IPv6;
        return address;
    }
    return std::nullopt;
}

HostAddress HostAddress::localhost()
{
    HostAddress address;
    address.m_family = Family::IPv4;
    address.m_bytes[0] = 127;
    address.m_bytes[3] = 1;
    return address;
}

HostAddress HostAddress::localhostIPv6()
{
    HostAddress address;
    address.m_family = Family::IPv6;
    address.m_bytes[15] = 1;
    return address;
}

QString HostAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (m_family == Family::None
        || !::inet_ntop(m_family == Family::IPv4 ? AF_INET : AF_INET6, m_bytes.data(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

HostAddress HostAddress::withoutV4Mapping() const
{
    if (m_family != Family::IPv6 || std::memcmp(m_bytes.data(), kV4MappedPrefix, sizeof kV4MappedPrefix) != 0)
        return *this;
    HostAddress v4;
    v4.m_family = Family::IPv4;
    std::memcpy(v4.m_bytes.data(), m_bytes.data() + 12, 4);
    return v4;
}

HostAddress HostAddress::asV4Mapped() const
{
    if (m_family != Family::IPv4)
        return *this;
    HostAddress v6;
    v6.m_family = Family::IPv6;
    std::memcpy(v6.m_bytes.data(), kV4MappedPrefix, sizeof kV4MappedPrefix);
    std::memcpy(v6.m_bytes.data() + 12, m_bytes.data(), 4);
    return v6;
}

unsigned HostAddress::fillSockaddr(quint16 port, sockaddr_storage* into) const
{
    // Zeroing first leaves sin6_flowinfo, sin6_scope_id and any padding at zero rather than
    // whatever `into` held.
    std::memset(into, 0, sizeof *into);
    if (m_family == Family::IPv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(into);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, m_bytes.data(), 4);
        return sizeof(sockaddr_in);
    }
    if (m_family == Family::IPv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(into);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(&v6->sin6_addr, m_bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

HostAddress HostAddress::fromSockaddr(const sockaddr* from, quint16* port)
{
    HostAddress address;
    if (port)
        *port = 0;
    if (from->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(from);
        address.m_family = Family::IPv4;
        std::memcpy(address.m_bytes.data(), &v4->sin_addr, 4);
        if (port)
            *port = ntohs(v4->sin_port);
    } else if (from->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(from);
        address.m_family = Family::IPv6;
        std::memcpy(address.m_bytes.data(), &v6->sin6_addr, 16);
        if (port)
            *port = ntohs(v6->sin6_port);
    }
    return address;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

// Where a lookup's result goes: a child of the asker, so that it ends with it. The lookup's thread posts to
// it only while it exists (the lock keeps it from ending in between); a posted result it did not live to
// take is dropped with it.
struct LookupTarget {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

class LookupReceiver : public QObject {
public:
    LookupReceiver(std::shared_ptr<LookupTarget> target, QObject* parent) : QObject(parent), m_target(std::move(target))
    {
        m_target->receiver = this;
    }
    ~LookupReceiver() override
    {
        const std::lock_guard lock(m_target->mutex);
        m_target->receiver = nullptr;
    }

private:
    std::shared_ptr<LookupTarget> m_target;
};

} // namespace

void lookUpHost(const QString& name, QObject* context,
    std::function<void(const QList<HostAddress>& addresses, const QString& error)> done)
{
    // Held by both the receiver and the thread: the thread's copy keeps it alive after the
    // receiver and its context are gone.
    auto target = std::make_shared<LookupTarget>();
    // A child of `context`, so it is destroyed with it; its destructor clears target->receiver
    // under the mutex.
    auto* receiver = new LookupReceiver(target, context);
    const QByteArray host = name.toLatin1();
    const auto lookUp = [target, host, done] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        // An empty name, or one with a NUL, is answered as a name not found without asking the
        // resolver.
        const int result = host.isEmpty() || host.contains('\0') ? EAI_NONAME
                                                                 : ::getaddrinfo(host.constData(), nullptr, &hints, &found);
        QList<HostAddress> addresses;
        for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
            const HostAddress address = HostAddress::fromSockaddr(entry->ai_addr, nullptr);
            // Null results of unknown families and repeated addresses are dropped; the resolver's
            // order is kept.
            if (!address.isNull() && !addresses.contains(address))
                addresses.append(address);
        }
        if (found)
            ::freeaddrinfo(found);
        QString error;
        if (result != 0)
            error = result == EAI_SYSTEM ? systemErrorText(errno) : QString::fromLocal8Bit(::gai_strerror(result));
        else if (addresses.isEmpty())
            error = QStringLiteral("no address found");
        // The lock is held through the post so the receiver cannot be destroyed between the check
        // and invokeMethod.
        const std::lock_guard lock(target->mutex);
        if (QObject* receiver = target->receiver) {
            QMetaObject::invokeMethod(
                receiver,
                [receiver, done, addresses, error] {
                    // The receiver has served its one delivery; deleteLater lets this call finish
                    // first.
                    receiver->deleteLater();
                    done(addresses, error);
                },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(lookUp).detach();
    } catch (const std::system_error& failure) { // no thread to be had: told as a failed lookup
        // Posted rather than called, so `done` still runs later on the context's thread and never
        // inside lookUpHost.
        QMetaObject::invokeMethod(
            receiver,
            [receiver, done, reason = QString::fromLocal8Bit(failure.what())] {
                receiver->deleteLater();
                done({}, reason);
            },
            Qt::QueuedConnection);
    }
}

} // namespace core
