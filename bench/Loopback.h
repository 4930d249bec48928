#pragma once

// Plain loopback UDP sockets for the benchmarks' fake servers and receivers (no Qt in their way).
#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// `address` in host order: 127.0.0.1 unless told; Linux takes all of 127/8 as the loopback's.
inline sockaddr_in loopback(quint16 port, in_addr_t address = INADDR_LOOPBACK)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// A loopback UDP socket bound to a free port of `address`; `bufferRequest` 0 keeps the system's default
// receive buffer.
struct LoopbackSocket {
    int fd = -1;
    quint16 port = 0;
    explicit LoopbackSocket(int bufferRequest = 0, int flags = SOCK_NONBLOCK, in_addr_t address = INADDR_LOOPBACK)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | flags, 0);
        sockaddr_in local = loopback(0, address);
        socklen_t length = sizeof local;
        if (fd < 0
            || (bufferRequest > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferRequest, sizeof bufferRequest) != 0)
            || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            qFatal("bench: cannot bind a loopback socket");
        port = ntohs(local.sin_port);
    }
    ~LoopbackSocket() { ::close(fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // One datagram to 127.0.0.1:to; true when the system took it whole.
    bool sendTo(const QByteArray& datagram, quint16 to) const
    {
        const sockaddr_in peer = loopback(to);
        return ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&peer),
                   sizeof peer)
            == datagram.size();
    }
};
