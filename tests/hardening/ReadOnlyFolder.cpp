/*
 * Makes a folder unwritable for the lifetime of an object and undoes it on destruction.
 * prepareProcess records in file-scope state whether the process has a mount namespace of its own,
 * which the constructor needs when running as root; for any other user, the constructor clears
 * write bits instead. Either way, the constructor then proves the result by trying to write, and
 * the destructor reverses only the steps that the flags record as done.
 */
#include "hardening/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_ownMountNamespace = false;
// This text stays if prepareProcess never ran, and the constructor quotes it in its error.
QString g_namespaceError = QStringLiteral("prepareProcess() was not called");

QString lastError(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void ReadOnlyFolder::prepareProcess()
{
    if (geteuid() != 0) {
        g_namespaceError = QStringLiteral("not needed: not root");
        return;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        g_namespaceError = lastError("unshare(CLONE_NEWNS)");
        return;
    }
    // Without this the new mounts would travel back to the namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_namespaceError = lastError("making / private");
        return;
    }
    g_ownMountNamespace = true;
}

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    if (geteuid() == 0) {
        m_technique = QStringLiteral("read-only bind mount");
        if (!g_ownMountNamespace) {
            m_error = QStringLiteral("no mount namespace of the process's own (%1)").arg(g_namespaceError);
            return;
        }
        // A bind mount ignores MS_RDONLY on its first call, so making it read-only takes the
        // second remount below.
        if (mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_error = lastError("bind mount");
            return;
        }
        // This is set before the remount, so the destructor still detaches the bind even if the
        // remount fails.
        m_mounted = true;
        if (mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            m_error = lastError("remount read-only");
            return;
        }
    } else {
        m_technique = QStringLiteral("permission bits");
        // This is set before any chmod, so even a partial change is undone.
        m_chmodded = true;
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden))
            chmod(QFile::encodeName(QDir(path).filePath(name)).constData(), 0444);
        if (chmod(native.constData(), 0555) != 0) {
            m_error = lastError("chmod");
            return;
        }
    }
    m_active = proveReadOnly();
}

bool ReadOnlyFolder::proveReadOnly()
{
    const QDir dir(m_path);
    QFile probe(dir.filePath(QStringLiteral("probe.tmp")));
    // If the probe opens, the folder is still writable; the probe is removed so no stray file
    // stays behind.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        m_error = QStringLiteral("a new file could still be made in %1").arg(m_path);
        return false;
    }
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile existing(dir.filePath(name));
        if (existing.open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_error = QStringLiteral("%1 could still be opened for writing").arg(existing.fileName());
            return false;
        }
    }
    return true;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // Undone before the temporary folder is removed, or its removal would fail.
    const QByteArray native = QFile::encodeName(m_path);
    // MNT_DETACH unmounts lazily, so a busy mount does not block this.
    if (m_mounted)
        umount2(native.constData(), MNT_DETACH);
    if (m_chmodded) {
        // Fixed modes are restored, not the ones the folder and files had before.
        chmod(native.constData(), 0755);
        for (const QString& name : QDir(m_path).entryList(QDir::Files | QDir::Hidden))
            chmod(QFile::encodeName(QDir(m_path).filePath(name)).constData(), 0644);
    }
}
