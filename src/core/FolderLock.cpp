#include "core/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace core {

namespace {

constexpr char kRequest[] = "show\n";

// A local socket's address; false when the path does not fit (the system's limit is about 100 bytes).
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

} // namespace

FolderLock::FolderLock(const QString& folder, QObject* parent) : QObject(parent), m_folder(folder) {}

FolderLock::~FolderLock()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_listening >= 0) {
        ::close(m_listening);
        QFile::remove(socketPath());
    }
}

QString FolderLock::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral(".quillmark.lock"));
}

QString FolderLock::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral(".quillmark.socket"));
}

FolderLock::Outcome FolderLock::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // No age makes a lock stale: a program may run for weeks. A lock whose process is gone is stale at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Outcome::Owner;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    return error == QLockFile::LockFailedError ? Outcome::HeldByOther : Outcome::Failed;
}

void FolderLock::listen()
{
    sockaddr_un address;
    if (!socketAddress(socketPath(), address))
        return; // the window cannot be asked for; the lock still guards the folder
    // Left by a program that was killed: ours now, as the lock is.
    ::unlink(address.sun_path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor, 4) != 0) {
        ::close(descriptor);
        return;
    }
    m_listening = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderLock::acceptRequests);
}

void FolderLock::acceptRequests()
{
    // Each caller says one short line and goes; what it says beyond the request is not read.
    for (;;) {
        const int caller = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0)
            return;
        char buffer[sizeof kRequest] = {};
        timeval wait{1, 0};
        ::setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t got = ::recv(caller, buffer, sizeof buffer - 1, 0);
        ::close(caller);
        if (got == ssize_t(sizeof kRequest - 1) && std::memcmp(buffer, kRequest, sizeof kRequest - 1) == 0)
            emit showRequested();
    }
}

bool FolderLock::askOwnerToShow() const
{
    sockaddr_un address;
    if (!socketAddress(socketPath(), address))
        return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const bool told = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(descriptor, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1);
    ::close(descriptor);
    return told;
}

} // namespace core
