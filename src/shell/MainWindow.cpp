#include "shell/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include <utility>

#include "actions/ActionsWindow.h"
#include "console/ConsoleWindow.h"
#include "core/ColourCodes.h"
#include "core/ConsoleCommand.h"
#include "core/MessageStore.h"
#include "core/ServerDirectory.h"
#include "core/TimedBans.h"
#include "history/DesktopNotifier.h"
#include "history/PlayersWindow.h"
#include "compare/CompareWindow.h"
#include "sendmany/SendToServersWindow.h"
#include "servers/ServerListPane.h"
#include "setup/FirstStart.h"
#include "shell/FrameStatusBar.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/TrayKeeper.h"
#include "shell/WorkspaceTabs.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"
#include "ui/WindowMemory.h"
#include "ui/WindowPlacement.h"
#include "workspace/Workspace.h"

MainWindow::MainWindow(core::ServerDirectory& directory, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_directory(directory), m_dialogs(dialogs), m_notifier(std::make_unique<DesktopNotifier>())
{
    setObjectName(QStringLiteral("main"));
    m_tabs = new WorkspaceTabs(m_directory, m_dialogs, this);
    setCentralWidget(m_tabs);
    resize(960, 640);

    m_trayKeeper = new TrayKeeper(*this, m_directory, m_dialogs, this);
    connect(m_trayKeeper, &TrayKeeper::quitRequested, this, [this] {
        const bool hidden = isHidden();
        close();
        // A hidden frame's close is not the last window closing: the program is ended outright.
        if (hidden)
            QCoreApplication::quit();
    });
    buildServerList();
    buildMenus();
    m_statusBar = new FrameStatusBar(this);
    setStatusBar(m_statusBar);
    // Set for the application, so that every window and box of the program carries it, not the frame only.
    QApplication::setWindowIcon(setup::programIcon());
    statusBar()->setToolTip(tr("Files (console.ini, messages.txt, users.txt): %1")
                                .arg(QDir::toNativeSeparators(m_directory.folder())));
    connect(m_tabs, &WorkspaceTabs::currentWorkspaceChanged, this, &MainWindow::showCurrentWorkspace);
    connect(m_tabs, &WorkspaceTabs::workspaceAdded, this, [this](Workspace* workspace) {
        connect(workspace, &Workspace::statusMessage, this, [this, workspace](const QString& text, int timeoutMs) {
            if (workspace == m_tabs->current())
                statusBar()->showMessage(text, timeoutMs);
        });
        connect(workspace, &Workspace::editServerWanted, this, &MainWindow::editServer);
    });
    connect(&m_directory, &core::ServerDirectory::statusMessage, statusBar(), &QStatusBar::showMessage);
    // Said once, as the keyring is found missing: passwords given from now on last this run only.
    connect(&m_directory.passwords(), &core::PasswordStore::keyringUnavailable, this, [this](const QString& reason) {
        statusBar()->showMessage(tr("no keyring: kept for this run only (%1)").arg(reason), 60000);
    });
    connect(&m_directory, &core::ServerDirectory::passwordNeeded, this, &MainWindow::askForPassword);
    connect(&m_directory, &core::ServerDirectory::watchedPlayerSeen, m_notifier.get(), &DesktopNotifier::notify);
    // A watched variable's change on any server in use, as a desktop notification.
    const auto notifyChanges = [this](core::ServerRuntime* runtime) {
        connect(runtime, &core::ServerRuntime::watchedVariableChanged, m_notifier.get(), &DesktopNotifier::notify);
    };
    for (core::ServerRuntime* runtime : m_directory.runtimes())
        notifyChanges(runtime);
    connect(&m_directory, &core::ServerDirectory::runtimeAdded, this, notifyChanges);
    connect(&m_directory.timedBans(), &core::TimedBans::bansChanged, this, [this] {
        if (m_playersWindow)
            m_playersWindow->showBansOfSelected();
    });
}

MainWindow::~MainWindow()
{
    // The tool windows go while this frame is still whole: the comparison lets go of the servers it opened
    // through the directory as it closes.
    delete m_compareWindow;
    delete m_sendWindow;
    delete m_playersWindow;
    delete m_actionsWindow;
    // The views go before the runtimes they show, which stay with the directory.
    disconnect(m_tabs, nullptr, this, nullptr);
    delete m_tabs;
    m_tabs = nullptr;
}

Workspace& MainWindow::current() const
{
    return *m_tabs->current();
}

void MainWindow::load()
{
    setWindowTitle(QStringLiteral("Ashgrove Remote console"));
    m_directory.load();
    // The frame as it was left: its place and size, the dock and its width.
    const WindowMemory memory(m_directory.folder());
    const bool restored = restoreGeometry(memory.value(QStringLiteral("frame/geometry")).toByteArray());
    if (restored) {
        // The dock's list is made when it shows, as restoring its state may do.
        restoreState(memory.value(QStringLiteral("frame/state")).toByteArray());
        placeInsideScreen(this, nullptr);
    } else if (m_directory.servers().servers().size() > 1) {
        // With one server the frame looks as it always has; the list shows itself (beside a console of the
        // usual size) once there are more.
        m_serverDock->show();
        resize(width() + serverList()->sizeHint().width(), height());
    }
    fillServerMenu(m_serverMenu);
    Workspace* first = m_tabs->show(m_directory.firstRuntime());
    // A servers.ini that cannot be read is left as it is (no change is written over it): told, not ignored.
    if (const QString problem = m_directory.servers().problem(); !problem.isEmpty()) {
        first->console()->appendNote(problem);
        statusBar()->showMessage(problem, 30000);
    }
    // The first server is console.ini's [server] until the admin edits it in the list. A first start has no
    // console.ini yet: it is asked for, and without one nothing is connected. One that names no server connects
    // nothing either; what is wrong with it is told once the frame is on screen.
    const QString ini = m_directory.iniPath();
    const QString settingsProblem
        = m_directory.servers().firstInFile() ? QString() : setup::settingsFileProblem(ini);
    if (!settingsProblem.isEmpty())
        first->console()->postBox(settingsProblem, Dialogs::Icon::Warning);
    else if (m_directory.servers().firstInFile() || setup::setUpSettings(m_directory.folder(), m_dialogs, this))
        connectFirstServer();
    m_directory.startBroadcastingServers();
    // Timed bans that ended while the program was not running are lifted now (once a password is there).
    m_directory.timedBans().start();
    m_directory.startPolling();
    showCurrentWorkspace();
    reopenTabs(memory);
}

void MainWindow::reopenTabs(const WindowMemory& memory)
{
    // The tabs open at the last end, in their order, and the one that was in front brought to the front again.
    const QStringList tabs = memory.value(QStringLiteral("frame/tabs")).toStringList();
    m_frontToRestore = core::toBytes(memory.value(QStringLiteral("frame/front")).toString());
    if (!m_frontToRestore.isEmpty() && !m_directory.servers().find(m_frontToRestore))
        m_frontToRestore.clear();
    for (const QString& tab : tabs) {
        const QByteArray section = core::toBytes(tab);
        if (!core::isFirstServer(section) && m_directory.servers().find(section) && !m_tabsToReopen.contains(section)) {
            m_tabsToReopen.insert(section);
            openServer(section);
        }
    }
}

void MainWindow::saveLayout()
{
    WindowMemory memory(m_directory.folder());
    memory.setValue(QStringLiteral("frame/geometry"), saveGeometry());
    memory.setValue(QStringLiteral("frame/state"), saveState());
    QStringList tabs;
    for (Workspace* workspace : m_tabs->workspaces())
        tabs << core::toText(workspace->section());
    memory.setValue(QStringLiteral("frame/tabs"), tabs);
    memory.setValue(QStringLiteral("frame/front"), m_tabs->current() ? core::toText(m_tabs->current()->section()) : QString());
}

void MainWindow::connectFirstServer()
{
    // A first start has just written console.ini: the list reads its server, and the menu names it so.
    m_directory.reloadServers();
    fillServerMenu(m_serverMenu);
    m_directory.connectRuntime(core::firstServerSection());
}

void MainWindow::openServer(const QByteArray& section)
{
    if (Workspace* open = m_tabs->workspaceOf(section)) {
        m_tabs->show(open->runtime());
        return;
    }
    m_directory.openRuntime(section, [this, section](core::ServerRuntime* runtime, bool passwordMissing) {
        if (!runtime)
            return; // gone meanwhile
        if (m_tabs->workspaceOf(section)) {
            m_directory.release(section); // opened meanwhile: its tab holds it already
            return;
        }
        m_tabs->show(*runtime);
        if (m_tabsToReopen.remove(section) && !m_frontToRestore.isEmpty()) {
            // Reopened at start: the tab that was in front comes to the front again whatever the order the
            // others open in.
            if (Workspace* front = m_tabs->workspaceOf(m_frontToRestore))
                m_tabs->show(front->runtime());
            if (m_tabsToReopen.isEmpty())
                m_frontToRestore.clear();
        }
        // A missing password is asked for through passwordNeeded, as for a server without a tab.
        Q_UNUSED(passwordMissing);
    });
}

void MainWindow::editServer(const QByteArray& section)
{
    m_serverDock->show();
    serverList()->setCurrentSection(section);
    serverList()->editServer();
}

void MainWindow::askForPassword(const QByteArray& section)
{
    // Asked once a run per server, one dialog at a time, through the server's own Edit dialog (after the
    // signal, never inside it), which keeps the password where the admin chooses.
    if (m_passwordAsked.contains(section))
        return;
    m_passwordAsked.insert(section);
    m_passwordQueue.append(section);
    if (m_passwordQueue.size() == 1)
        QMetaObject::invokeMethod(this, &MainWindow::askNextPassword, Qt::QueuedConnection);
}

void MainWindow::askNextPassword()
{
    if (m_passwordQueue.isEmpty())
        return;
    const QByteArray section = m_passwordQueue.first();
    const core::ServerEntry* entry = m_directory.servers().find(section);
    if (!entry) {
        m_passwordQueue.removeFirst();
        askNextPassword();
        return;
    }
    const core::ServerRuntime* runtime = m_directory.runtime(section);
    const QString name = runtime ? runtime->shownName() : core::toText(section);
    const bool noKeyring = m_directory.passwords().keyring() == core::PasswordStore::Keyring::DoesNotAnswer;
    statusBar()->showMessage(
        (noKeyring ? tr("no keyring: kept for this run only. ") : QString())
            + tr("No rcon password is known for %1: its scheduled messages and background reads wait for it.")
                  .arg(name),
        30000);
    m_serverDock->show();
    serverList()->setCurrentSection(section);
    serverList()->editServer();
}

void MainWindow::fillServerMenu(QMenu* menu)
{
    menu->clear();
    QAction* showList = m_serverDock->toggleViewAction();
    showList->setObjectName(QStringLiteral("showServerList"));
    showList->setText(tr("Server list"));
    menu->addAction(showList);
    menu->addSeparator();
    const core::ServerListModel& list = m_directory.listModel();
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex index = list.index(row, core::ServerListModel::NameColumn);
        QAction* open = menu->addAction(index.data(core::ServerListModel::TitleRole).toString());
        const QByteArray section = index.data(core::ServerListModel::SectionRole).toByteArray();
        open->setObjectName(QStringLiteral("open ") + core::toText(section));
        connect(open, &QAction::triggered, this, [this, section] { openServer(section); });
    }
}

void MainWindow::buildServerList()
{
    // The dock only: its list is made when it first shows (most starts show one server and no list).
    m_serverDock = new QDockWidget(tr("Servers"), this);
    m_serverDock->setObjectName(QStringLiteral("serverDock"));
    m_serverDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_serverDock);
    m_serverDock->hide();
    connect(m_serverDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            serverList();
    });
}

ServerListPane* MainWindow::serverList()
{
    if (m_serverList)
        return m_serverList;
    m_serverList = new ServerListPane(
        m_directory.servers(), m_directory.poller(), m_directory.passwords(), m_dialogs);
    m_serverList->setModel(&m_directory.listModel());
    connect(m_serverList, &ServerListPane::openRequested, this, &MainWindow::openServer);
    // A wrong password or a moved server is mended in the program: the link opens anew, towards the new address.
    connect(m_serverList, &ServerListPane::serverEdited, &m_directory, &core::ServerDirectory::connectRuntime);
    connect(m_serverList, &ServerListPane::serversChanged, this, [this] {
        if (m_sendWindow)
            m_sendWindow->refreshServers();
    });
    connect(m_serverList, &ServerListPane::serverRemoved, &m_directory, &core::ServerDirectory::forget);
    connect(m_serverList, &ServerListPane::editFinished, this, [this](const QByteArray& section) {
        if (m_passwordQueue.isEmpty() || m_passwordQueue.first() != section)
            return;
        m_passwordQueue.removeFirst();
        QMetaObject::invokeMethod(this, &MainWindow::askNextPassword, Qt::QueuedConnection);
    });
    m_serverDock->setWidget(m_serverList);
    if (Workspace* front = m_tabs->current())
        m_serverList->setCurrentSection(front->section());
    return m_serverList;
}

void MainWindow::showCurrentWorkspace()
{
    Workspace* workspace = m_tabs->current();
    if (!workspace)
        return;
    core::ServerRuntime& runtime = workspace->runtime();
    // The status bar and the title follow the server in front, and that one only.
    m_statusBar->follow(runtime);
    disconnect(m_renamedConnection);
    m_renamedConnection = connect(&runtime, &core::ServerRuntime::renamed, this, &MainWindow::showCurrentWorkspace);
    setWindowTitle(workspace->titled(QStringLiteral("Ashgrove Remote console")));
    // The list's current row is the server in front: its Edit and Remove act on the server being looked at.
    if (m_serverList)
        m_serverList->setCurrentSection(workspace->section());
    // The admin may type at once.
    if (workspace->console())
        workspace->console()->commandLine()->setFocus();
}

void MainWindow::showPlayers()
{
    if (m_playersWindow) {
        bringBack(m_playersWindow);
        return;
    }
    m_directory.historyUsable();
    m_playersWindow = new PlayersWindow(m_directory.history(), m_directory.watchList(),
        core::programFile(m_directory.folder(), core::kWatchListFile), m_dialogs, this);
    m_playersWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_playersWindow, &PlayersWindow::banAddressWanted, this, &MainWindow::banAddress);
    openAsToolWindow(m_playersWindow, this, m_directory.folder());
    m_playersWindow->show();
}

void MainWindow::openCompare()
{
    if (m_compareWindow) {
        m_compareWindow->refillSources();
        bringBack(m_compareWindow);
        return;
    }
    // A server not in use is opened for the comparison by the directory, like any runtime, and let go after.
    auto open = [this](const QByteArray& section, std::function<void(core::ServerSession*)> ready) {
        m_directory.openRuntime(section, [this, section, ready](core::ServerRuntime* runtime, bool passwordMissing) {
            if (runtime && passwordMissing)
                m_directory.release(section);
            ready(runtime && !passwordMissing ? &runtime->session() : nullptr);
        });
    };
    auto release = [this](const QByteArray& section) { m_directory.release(section); };
    m_compareWindow = new CompareWindow(m_directory.servers(), m_directory.folder(), open, release, m_dialogs, this);
    m_compareWindow->setAttribute(Qt::WA_DeleteOnClose);
    openAsToolWindow(m_compareWindow, this, m_directory.folder());
    m_compareWindow->show();
}

CompareWindow* MainWindow::compareWindow() const
{
    return m_compareWindow;
}

void MainWindow::banAddress(const QString& server, const QByteArray& address, const QByteArray& name)
{
    core::ServerRuntime* runtime = m_directory.runtimeByKey(server);
    if (!runtime) {
        m_dialogs.inform(m_playersWindow, tr("Players"),
            tr("No connection to %1 is open: open the server (Servers menu), then ban the address from here.")
                .arg(server),
            Dialogs::Icon::Information);
        return;
    }
    const QString shown = runtime->name().isEmpty() ? runtime->serverKey() : runtime->name();
    const QString question = tr("Ban the address %1 (seen as %2) on %3?\nA player on the server from that address "
                                "now stays until kicked.")
                                 .arg(core::toText(address), core::toText(core::stripColourCodes(name)), shown);
    ServerNamedDialogs named(m_dialogs, runtime->name());
    core::BanTerms terms;
    if (!named.askBan(m_playersWindow, QStringLiteral("Warning"), question, terms))
        return;
    QString why;
    if (!m_directory.timedBans().ban(*runtime, address, name, terms, &why))
        named.inform(m_playersWindow, kProgramTitle, why, Dialogs::Icon::Warning);
}

void MainWindow::openSendToServers()
{
    if (!m_sendWindow) {
        // A server in use is sent to through its runtime's session, so its console and log show the answer.
        auto openSession = [this](const QByteArray& section) -> core::ServerSession* {
            core::ServerRuntime* runtime = m_directory.runtime(section);
            return runtime && runtime->serverSetUp() ? &runtime->session() : nullptr;
        };
        auto passwords = [this](const QByteArray& section, std::function<void(std::optional<QByteArray>)> done) {
            m_directory.passwords().password(section, std::move(done));
        };
        m_sendWindow = new SendToServersWindow(
            m_directory.servers(), openSession, passwords, m_dialogs, this, &m_directory.listModel());
        // A server not in use is opened for the command by the directory, like any runtime, and let go after.
        m_sendWindow->sender().setRuntimes(
            [this](const core::ServerEntry& entry, const QByteArray&, std::function<void(core::ServerSession*)> ready) {
                m_directory.openRuntime(entry.section, [ready](core::ServerRuntime* runtime, bool) {
                    ready(runtime ? &runtime->session() : nullptr);
                });
            },
            [this](const QByteArray& section) { m_directory.release(section); });
        openAsToolWindow(m_sendWindow, this, m_directory.folder());
        connect(&m_sendWindow->sender(), &core::SendToMany::sendingThroughOpenSession, this,
            [this](const QByteArray& section, const QByteArray& command) {
                if (Workspace* workspace = m_tabs->workspaceOf(section))
                    workspace->console()->echoCommand(command);
                else if (core::ServerRuntime* runtime = m_directory.runtime(section))
                    runtime->logCommand(core::withPasswordHidden(command));
            });
    }
    m_sendWindow->refreshServers();
    m_sendWindow->show();
    m_sendWindow->raise();
    m_sendWindow->activateWindow();
}

void MainWindow::openSettingsFile()
{
    const QString ini = m_directory.iniPath();
    if (!QFileInfo::exists(ini)) {
        if (setup::setUpSettings(m_directory.folder(), m_dialogs, this))
            connectFirstServer();
        return;
    }
    if (!QFileInfo(ini).isFile()) {
        // No editor opens a folder as the settings file: what is wrong is told again instead.
        m_dialogs.inform(this, kProgramTitle, setup::settingsFileProblem(ini), Dialogs::Icon::Warning);
        return;
    }
    // The file that holds the server in front: console.ini's [server] stops counting once servers.ini has the
    // first server's own section, and every other server is in servers.ini from the start.
    const QByteArray section = m_tabs->current() ? current().section() : QByteArray(core::kFirstServerSection);
    const bool inServersFile = !core::isFirstServer(section) || m_directory.servers().firstInFile();
    const QString file = inServersFile ? m_directory.servers().filePath() : ini;
    if (!m_dialogs.openInEditor(file)) {
        m_dialogs.inform(this, kProgramTitle,
            tr("No program to edit %1 could be started. Open it in a text editor.").arg(QDir::toNativeSeparators(file)),
            Dialogs::Icon::Warning);
        return;
    }
    if (inServersFile)
        statusBar()->showMessage(tr("servers.ini holds the server in front (the console's look stays in console.ini); "
                                    "both are read at start: start Quillmark again after changing them."),
            15000);
    else
        statusBar()->showMessage(tr("The server and the console's look are read at start: start Quillmark again "
                                    "after changing them."),
            15000);
}

void MainWindow::buildMenus()
{
    QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
    server->setObjectName(QStringLiteral("main_set"));
    struct Group {
        const char* name;
        const char* caption;
        const char* group;
        const char* icon;
    };
    for (const Group& g : {Group{"sp", ":: Properties", "Server info settings", "prop"},
             Group{"gp", ":: Game", "Game", "prop"}, Group{"wp", ":: Weapon", "Weapons", "gun1"}}) {
        QAction* action = server->addAction(QString::fromLatin1(g.caption));
        action->setObjectName(QString::fromLatin1(g.name));
        const QString group = QString::fromLatin1(g.group);
        const QString icon = QString::fromLatin1(g.icon);
        connect(action, &QAction::triggered, this, [this, group, icon] { current().openPropertyGroup(group, icon); });
    }

    QAction* bans = server->addAction(QStringLiteral(":: Bans"));
    bans->setObjectName(QStringLiteral("com_bans"));
    connect(bans, &QAction::triggered, this, [this] { current().showBans(); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("com"));
    // Shift with the letter: a plain Ctrl+U is the command line's own "delete to the start".
    QAction* users = tools->addAction(QStringLiteral(":: User list"));
    users->setObjectName(QStringLiteral("com_u"));
    users->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    connect(users, &QAction::triggered, this, [this] { current().requestUserList(); });
    QAction* maps = tools->addAction(QStringLiteral(":: Maps"));
    maps->setObjectName(QStringLiteral("com_m"));
    maps->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    connect(maps, &QAction::triggered, this, [this] { current().showMaps(); });
    QAction* rotation = tools->addAction(tr(":: Map rotation"));
    rotation->setObjectName(QStringLiteral("com_rotation"));
    connect(rotation, &QAction::triggered, this, [this] { current().showRotation(); });
    QAction* messages = tools->addAction(QStringLiteral(":: Server Message "));
    messages->setObjectName(QStringLiteral("com_mess"));
    messages->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(messages, &QAction::triggered, this, [this] { current().openSchedule(); });
    QAction* players = tools->addAction(tr(":: Players"));
    players->setObjectName(QStringLiteral("showPlayers"));
    connect(players, &QAction::triggered, this, &MainWindow::showPlayers);
    QAction* actions = tools->addAction(tr("Actions log..."));
    actions->setObjectName(QStringLiteral("showActions"));
    connect(actions, &QAction::triggered, this, &MainWindow::showActions);
    tools->addSeparator();
    QAction* sendToServers = tools->addAction(tr("Send to servers..."));
    sendToServers->setObjectName(QStringLiteral("sendToServers"));
    connect(sendToServers, &QAction::triggered, this, &MainWindow::openSendToServers);
    QAction* compare = tools->addAction(tr("Compare servers..."));
    compare->setObjectName(QStringLiteral("compareServers"));
    connect(compare, &QAction::triggered, this, &MainWindow::openCompare);

    QAction* snapshot = server->addAction(tr("Save snapshot"));
    snapshot->setObjectName(QStringLiteral("saveSnapshot"));
    connect(snapshot, &QAction::triggered, this, [this] { current().saveSnapshot(); });
    server->addSeparator();
    QAction* settingsFile = server->addAction(QStringLiteral("Settings file..."));
    settingsFile->setObjectName(QStringLiteral("set_file"));
    connect(settingsFile, &QAction::triggered, this, &MainWindow::openSettingsFile);
    server->addMenu(m_trayKeeper->settingsMenu());
    server->addSeparator();
    QAction* quit = server->addAction(tr("&Quit"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // Quit ends the program; closing the window may keep it running in the tray.
    connect(quit, &QAction::triggered, m_trayKeeper, &TrayKeeper::quit);

    // The console in front: its own actions (find, clear, text size, transcript), with their keys shown.
    m_consoleMenu = menuBar()->addMenu(tr("&Console"));
    m_consoleMenu->setObjectName(QStringLiteral("consoleMenu"));
    connect(m_consoleMenu, &QMenu::aboutToShow, this, [this] {
        m_consoleMenu->clear();
        if (ConsoleWindow* shown = current().console())
            m_consoleMenu->addActions(shown->menuActions());
    });
    // Every server of the list, to open in a tab of its own (the Server and Tools menus act on the tab in front).
    m_serverMenu = menuBar()->addMenu(tr("S&ervers"));
    m_serverMenu->setObjectName(QStringLiteral("servers"));
    connect(m_serverMenu, &QMenu::aboutToShow, this, [this] { fillServerMenu(m_serverMenu); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("help"));
    QAction* logs = help->addAction(tr("Open log folder"));
    logs->setObjectName(QStringLiteral("openLogs"));
    connect(logs, &QAction::triggered, this, [this] {
        const QString folder = core::programFile(m_directory.folder(), QStringLiteral("logs"));
        QDir().mkpath(folder);
        QPointer<MainWindow> self(this);
        m_dialogs.openFolder(folder, [self, folder](bool shown) {
            // Nothing showed it (no file manager): the admin still learns where the logs are.
            if (self && !shown)
                self->m_dialogs.inform(self, tr("Log folder"),
                    tr("No file manager could show the log folder. The transcripts are in:\n%1")
                        .arg(QDir::toNativeSeparators(folder)),
                    Dialogs::Icon::Information);
        });
    });
    QAction* keys = help->addAction(tr("Keyboard shortcuts"));
    keys->setObjectName(QStringLiteral("keyboardShortcuts"));
    connect(keys, &QAction::triggered, this, &MainWindow::showKeyboardShortcuts);
    QAction* aboutAction = help->addAction(QStringLiteral("About Quillmark"));
    aboutAction->setObjectName(QStringLiteral("about"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);
}

QString MainWindow::keyboardShortcutsText() const
{
    ConsoleWindow* shown = current().console();
    return keyboardShortcutsTable(menuBar(), m_consoleMenu, shown ? shown->menuActions() : QList<QAction*>());
}

void MainWindow::showKeyboardShortcuts()
{
    m_dialogs.inform(this, tr("Keyboard shortcuts"), keyboardShortcutsText(), Dialogs::Icon::Information);
}

void MainWindow::about()
{
    m_dialogs.inform(this, tr("About Quillmark"),
        tr("Quillmark %1\nA remote console for Quake III engine game servers.\nLicence: %2\n\n"
           "Files (console.ini, messages.txt, users.txt) are in:\n%3")
            .arg(QStringLiteral(QUILLMARK_VERSION), QStringLiteral("MIT"), QDir::toNativeSeparators(m_directory.folder())),
        Dialogs::Icon::Information);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveLayout();
    const bool keepRunning = m_trayKeeper->keepRunningOnClose();
    // Closing the frame ends the program together with the windows it owns; kept running, the windows go and
    // the frame hides until the tray opens it again.
    for (QWidget* owned : findChildren<QWidget*>())
        if (owned->isWindow())
            owned->close();
    if (keepRunning) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

SendToServersWindow* MainWindow::sendToServersWindow() const
{
    return m_sendWindow;
}

PlayersWindow* MainWindow::playersWindow() const
{
    return m_playersWindow;
}

void MainWindow::showActions()
{
    const QByteArray front = m_tabs->current() ? m_tabs->current()->section() : QByteArray();
    if (m_actionsWindow) {
        m_actionsWindow->showServer(front);
        bringBack(m_actionsWindow);
        return;
    }
    auto servers = [this] {
        QList<ActionsWindow::Server> list;
        for (const core::ServerEntry& entry : m_directory.servers().servers()) {
            const QString name = entry.name.isEmpty()
                ? core::toText(entry.host) + QLatin1Char(':') + QString::number(entry.port)
                : core::toText(core::stripColourCodes(entry.name));
            list.append({entry.section, name, m_directory.actionsLogPath(entry.section)});
        }
        return list;
    };
    m_actionsWindow = new ActionsWindow(servers, m_dialogs, this);
    m_actionsWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(&m_directory, &core::ServerDirectory::actionRecorded, m_actionsWindow, &ActionsWindow::actionRecorded);
    m_actionsWindow->showServer(front);
    m_actionsWindow->show();
    QTimer::singleShot(0, m_actionsWindow, [window = m_actionsWindow] { keepOnScreen(window); });
}

ActionsWindow* MainWindow::actionsWindow() const
{
    return m_actionsWindow;
}

QString MainWindow::panelText(int panel) const
{
    return m_statusBar->panelText(panel);
}
