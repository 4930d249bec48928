#include "core/SharedAllowance.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace core {

qint64 SharedAllowance::steadyNowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

SharedAllowance::SharedAllowance(const QString& path, const QByteArray& server) : m_server(server)
{
    if (path.isEmpty())
        return;
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    // A file that cannot be locked shares nothing: the program then paces alone, as it did before.
    if (::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0 && m_content.size() < 64 * 1024)
        m_content.append(buffer, n);
    // One "<server> <milliseconds>" a line.
    for (const QByteArray& line : m_content.split('\n')) {
        const qsizetype blank = line.lastIndexOf(' ');
        bool ok = false;
        const qint64 time = line.mid(blank + 1).toLongLong(&ok);
        if (blank > 0 && ok && line.left(blank) == m_server)
            m_told = time;
    }
}

SharedAllowance::~SharedAllowance()
{
    if (m_fd >= 0)
        ::close(m_fd); // and so unlocked
}

void SharedAllowance::store(qint64 nextFree, qint64 forgetBefore)
{
    if (m_fd < 0)
        return;
    QByteArray content = m_server + ' ' + QByteArray::number(nextFree) + '\n';
    for (const QByteArray& line : m_content.split('\n')) {
        const qsizetype blank = line.lastIndexOf(' ');
        bool ok = false;
        const qint64 time = line.mid(blank + 1).toLongLong(&ok);
        if (blank > 0 && ok && line.left(blank) != m_server && time >= forgetBefore)
            content += line + '\n';
    }
    // In place, under the lock: the others read it only while they hold the lock.
    if (::pwrite(m_fd, content.constData(), size_t(content.size()), 0) == content.size())
        (void)!::ftruncate(m_fd, content.size());
}

} // namespace core
