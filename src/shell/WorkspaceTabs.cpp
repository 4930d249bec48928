/*
 * Keeps one tab per opened server runtime, each page a Workspace built on that runtime and found
 * again by its section. show() reuses or makes the page, keeps its tab text in step with renames
 * and session openings, and brings it to the front. closeWorkspace() deletes a page and then hands
 * its section back with release(). A runtime the directory removes takes its page along through
 * runtimeRemoved. The first server's page can never be closed, so current() can fall back to the
 * first tab.
 */
#include "shell/WorkspaceTabs.h"

#include <QTabBar>

#include "core/ServerDirectory.h"
#include "workspace/Workspace.h"

WorkspaceTabs::WorkspaceTabs(core::ServerDirectory& directory, Dialogs& dialogs, QWidget* parent)
    : QTabWidget(parent), m_directory(directory), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("workspaces"));
    setDocumentMode(true);
    // With one server the tab bar stays hidden, so the frame looks as it always has.
    setTabBarAutoHide(true);
    setTabsClosable(true);
    connect(this, &QTabWidget::currentChanged, this, [this] { emit currentWorkspaceChanged(current()); });
    // A page that is not a Workspace casts to nullptr, which closeWorkspace ignores.
    connect(this, &QTabWidget::tabCloseRequested, this,
        [this](int index) { closeWorkspace(qobject_cast<Workspace*>(widget(index))); });
    // A runtime that goes (its server removed) takes its view with it.
    connect(&m_directory, &core::ServerDirectory::runtimeRemoved, this,
        [this](const QByteArray& section) { delete workspaceOf(section); });
}

WorkspaceTabs::~WorkspaceTabs()
{
    // The views go before the runtimes they show.
    disconnect(this, nullptr, this, nullptr);
    // The disconnect before this loop stops currentChanged from emitting currentWorkspaceChanged
    // while pages go. Each page leaves the bar before it is deleted.
    while (count() > 0) {
        QWidget* page = widget(0);
        removeTab(0);
        delete page;
    }
}

Workspace* WorkspaceTabs::current() const
{
    // A current page that is not a Workspace falls back to the first tab. With no tabs the result
    // is nullptr.
    if (auto* workspace = qobject_cast<Workspace*>(currentWidget()))
        return workspace;
    return count() > 0 ? qobject_cast<Workspace*>(widget(0)) : nullptr;
}

Workspace* WorkspaceTabs::workspaceOf(const QByteArray& section) const
{
    // A linear search. Sections stay unique because show() reuses an existing page.
    for (Workspace* workspace : workspaces())
        if (workspace->section() == section)
            return workspace;
    return nullptr;
}

QList<Workspace*> WorkspaceTabs::workspaces() const
{
    QList<Workspace*> all;
    for (int i = 0; i < count(); ++i)
        if (auto* workspace = qobject_cast<Workspace*>(widget(i)))
            all.append(workspace);
    return all;
}

Workspace* WorkspaceTabs::show(core::ServerRuntime& runtime)
{
    Workspace* workspace = workspaceOf(runtime.section());
    if (!workspace) {
        workspace = new Workspace(runtime, m_dialogs);
        const int index = addTab(workspace, runtime.shownName());
        // Named for the admin: its name, or where it is; a rename shows at once.
        connect(&runtime, &core::ServerRuntime::renamed, workspace, [this, workspace] {
            setTabText(indexOf(workspace), workspace->runtime().shownName());
        });
        connect(&runtime.session(), &core::ServerSession::opened, workspace, [this, workspace] {
            setTabText(indexOf(workspace), workspace->runtime().shownName());
        });
        // The first server's close button is hidden, which matches closeWorkspace refusing that
        // page.
        if (core::isFirstServer(runtime.section()))
            if (QWidget* button = tabBar()->tabButton(index, QTabBar::RightSide))
                button->hide();
        emit workspaceAdded(workspace);
    }
    // This applies on every show, also to a page that already existed.
    runtime.setHistoryPollSeconds(m_directory.historyPollSeconds());
    setCurrentWidget(workspace);
    // When the page was already current, setCurrentWidget emits nothing, so this emit still tells
    // listeners.
    emit currentWorkspaceChanged(current());
    return workspace;
}

void WorkspaceTabs::closeWorkspace(Workspace* workspace)
{
    if (!workspace || core::isFirstServer(workspace->section()))
        return;
    // The section is copied because the workspace is deleted before release() needs it.
    const QByteArray section = workspace->section();
    removeTab(indexOf(workspace));
    delete workspace;
    m_directory.release(section);
}
