#pragma once

#include <QString>

// Makes a test's program folder one that nothing can be written to, the superuser included (CI runs as root,
// for whom the permission bits stop nothing):
// - as root, the folder is mounted over itself read-only (a bind mount) in a mount namespace of the test
//   process's own, so every write fails with EROFS and nothing outside the process sees the mount;
// - otherwise the folder and its files lose their write permission.
// Call prepareProcess() first thing in the process, before any thread exists (the test's initMain).
class ReadOnlyFolder {
public:
    static void prepareProcess();

    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // True once the folder is proven read-only: a new file cannot be made there nor an old one opened for
    // writing. Otherwise `error()` says what failed.
    bool active() const { return m_active; }
    QString error() const { return m_error; }
    // How it was made so: "read-only bind mount" or "permission bits".
    QString technique() const { return m_technique; }

private:
    bool proveReadOnly();

    QString m_path;
    bool m_mounted = false;
    bool m_chmodded = false;
    bool m_active = false;
    QString m_error;
    QString m_technique;
};
