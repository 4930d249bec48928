#pragma once

#include <QList>
#include <QTabWidget>

namespace core {
class ServerDirectory;
class ServerRuntime;
} // namespace core
class Dialogs;
class Workspace;

// A tab per server in view, each a workspace showing one runtime of the directory. Closing a tab deletes its
// widgets only; the directory keeps the runtime while it broadcasts. The first server's tab stays for the run.
class WorkspaceTabs : public QTabWidget {
    Q_OBJECT
public:
    WorkspaceTabs(core::ServerDirectory& directory, Dialogs& dialogs, QWidget* parent = nullptr);
    ~WorkspaceTabs() override;

    // The workspace in front (the first server's while no other is open); nullptr before any.
    Workspace* current() const;
    // The workspace of `section`, or nullptr when it has no tab.
    Workspace* workspaceOf(const QByteArray& section) const;
    QList<Workspace*> workspaces() const;
    // The view of `runtime`, made when it has none, brought to the front.
    Workspace* show(core::ServerRuntime& runtime);
    void closeWorkspace(Workspace* workspace);

signals:
    void workspaceAdded(Workspace* workspace);
    void currentWorkspaceChanged(Workspace* workspace);

private:
    core::ServerDirectory& m_directory;
    Dialogs& m_dialogs;
};
