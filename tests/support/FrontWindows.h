/*
 * Gives a test its views into the program through the curiously recurring template pattern: each
 * accessor casts `this` to Owner to reach mainWindow() and serverDirectory(). Accessors for a
 * workspace, its runtime and its windows go through tabs().current() at the moment of the call, so
 * they follow whichever workspace is in front. Program-wide services come from the directory, and
 * they stay the same whichever workspace is in front.
 */
#pragma once

#include <QTimer>

#include "core/ServerDirectory.h"
#include "core/ServerRuntime.h"
#include "shell/MainWindow.h"
#include "shell/WorkspaceTabs.h"
#include "workspace/Workspace.h"

// What a test reads of the running program: the workspace in front and its windows, the runtimes and the
// program-wide services of the directory. `Owner` gives mainWindow() and serverDirectory().
template <class Owner>
struct FrontWindows {
    // Valid only when Owner derives from FrontWindows<Owner>, as Harness does.
    MainWindow& mainWindowOf() const { return static_cast<const Owner*>(this)->mainWindow(); }
    core::ServerDirectory& directoryOf() const { return static_cast<const Owner*>(this)->serverDirectory(); }

    Workspace* currentWorkspace() const { return mainWindowOf().tabs().current(); }
    QList<Workspace*> workspaces() const { return mainWindowOf().tabs().workspaces(); }
    Workspace* workspaceOf(const QByteArray& section) const { return mainWindowOf().tabs().workspaceOf(section); }
    void closeWorkspace(Workspace* workspace) const { mainWindowOf().tabs().closeWorkspace(workspace); }

    // runtime() belongs to the workspace in front; runtimeOf() asks the directory by section, so
    // it also reaches runtimes whose workspace is not in front.
    core::ServerRuntime& runtime() const { return currentWorkspace()->runtime(); }
    core::ServerRuntime* runtimeOf(const QByteArray& section) const { return directoryOf().runtime(section); }
    // session(), askedAnswers() and state() chain through runtime(), so switching the tab in front
    // switches all three.
    core::ServerSession& session() const { return runtime().session(); }
    core::AskedAnswers& askedAnswers() const { return session().askedAnswers(); }
    core::SharedState& state() const { return runtime().state(); }
    QTimer& messTimer() const { return runtime().messTimer(); }
    void messTick() const { runtime().messTick(); }

    // Each of these dereferences currentWorkspace() without a check, so a workspace must be open,
    // for example after Harness::start().
    ConsoleWindow* consoleWindow() const { return currentWorkspace()->console(); }
    QMdiSubWindow* consoleFrame() const { return currentWorkspace()->consoleFrame(); }
    PropertyWindow* propertyWindow() const { return currentWorkspace()->propertyWindow(); }
    UsersWindow* usersWindow() const { return currentWorkspace()->usersWindow(); }
    ScheduleWindow* scheduleWindow() const { return currentWorkspace()->scheduleWindow(); }
    MapsWindow* mapsWindow() const { return currentWorkspace()->mapsWindow(); }
    BansWindow* bansWindow() const { return currentWorkspace()->bansWindow(); }
    void setReadGroupsOnOpen(bool on) const { currentWorkspace()->setReadGroupsOnOpen(on); }

    // Taken from the directory, not from a workspace.
    core::ServersFile& servers() const { return directoryOf().servers(); }
    core::ServerPoller& poller() const { return directoryOf().poller(); }
    core::PlayerHistory& playerHistory() const { return directoryOf().history(); }
    const core::WatchList& watchList() const { return directoryOf().watchList(); }
};
