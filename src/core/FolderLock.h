#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace core {

// One program per folder of files: two programs on one folder would each write back their own copy of
// servers.ini and messages.txt (one's change lost to the other's), say every scheduled message twice and each
// pace its requests alone. The first start holds a lock file in the folder and listens on a local socket beside
// it; a second start finds the lock held, asks the first to show its window, and ends. A lock left by a program
// that was killed is taken over (its process is gone).
class FolderLock : public QObject {
    Q_OBJECT
public:
    explicit FolderLock(const QString& folder, QObject* parent = nullptr);
    ~FolderLock() override;

    enum class Outcome { Owner, HeldByOther, Failed };
    // Takes the folder for this program. Failed: the lock file could not be made (a read-only folder, say):
    // the program then runs without the guard, as it did before it had one.
    Outcome acquire();
    // As a second start: asks the program that holds the folder to show its window. False when it did not
    // take the request (it does not listen, or is not there any more).
    bool askOwnerToShow() const;
    QString lockPath() const;

signals:
    // A second start on this folder asked for the window.
    void showRequested();

private:
    void listen();
    void acceptRequests();
    QString socketPath() const;

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    int m_listening = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace core
