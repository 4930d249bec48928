#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The permission bits of a file or folder (0644, 0700, ...), -1 when it is not there.
inline int fileMode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The umask most desktops start programs with (022: files readable by every local user) for the life of the
// object, so a mode a test sees is the program's doing and not the test runner's umask.
class DesktopUmask {
public:
    DesktopUmask() : m_before(::umask(022)) {}
    ~DesktopUmask() { ::umask(m_before); }
    DesktopUmask(const DesktopUmask&) = delete;
    DesktopUmask& operator=(const DesktopUmask&) = delete;

private:
    mode_t m_before;
};

// While it lives, the permission bits bind the calling thread as they bind an ordinary user, so a file of mode
// 000 cannot be read. As root (CI runs as root) the capabilities that pass over them, CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, are put aside from the thread's effective set and given back afterwards; capabilities
// belong to a thread, so only what this thread opens is affected. active() is false when they could not be.
class PermissionBitsBind {
public:
    PermissionBitsBind()
    {
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_reduced = ::syscall(SYS_capset, &header, reduced) == 0;
        m_active = m_reduced;
    }
    ~PermissionBitsBind()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (m_reduced)
            ::syscall(SYS_capset, &header, m_saved);
    }
    PermissionBitsBind(const PermissionBitsBind&) = delete;
    PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

    bool active() const { return m_active; }

private:
    __user_cap_data_struct m_saved[2]{};
    bool m_reduced = false;
    bool m_active = false;
};
