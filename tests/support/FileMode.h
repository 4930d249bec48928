#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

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
