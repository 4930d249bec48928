#include "shell/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <utility>

#include "core/ColourCodes.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/MessageStore.h"
#include "core/Reply.h"
#include "core/RequestPacer.h"
#include "sendmany/SendToServersWindow.h"
#include "history/DesktopNotifier.h"
#include "history/PlayersWindow.h"
#include "servers/ServerListPane.h"
#include "setup/FirstStart.h"
#include "shell/StatusPanel.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace {

// A server's name for titles and tabs, which cannot draw colour codes: without them; the section's name for a
// server without one.
QString plainName(const core::ServerEntry& entry)
{
    return core::toText(entry.name.isEmpty() ? entry.section : core::stripColourCodes(entry.name));
}

// Lock-key LEDs as Linux exposes them; other platforms give the program no way to read them.
bool ledOn(const char* name)
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList entries = leds.entryList({QStringLiteral("*::") + QLatin1String(name)}, QDir::Dirs);
    for (const QString& entry : entries) {
        QFile brightness(leds.filePath(entry + QStringLiteral("/brightness")));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed() != "0")
            return true;
    }
    return false;
}

} // namespace

MainWindow::MainWindow(core::SharedState& state, const QString& programFolder, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_folder(programFolder), m_dialogs(dialogs), m_servers(programFolder),
      m_passwords(m_servers), m_notifier(std::make_unique<DesktopNotifier>())
{
    setObjectName(QStringLiteral("main"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("workspaces"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabBarAutoHide(true);
    setCentralWidget(m_tabs);
    resize(960, 640);

    core::setProgramFolder(m_state, m_folder);
    m_first = new Workspace(m_state, m_folder, m_dialogs, QString());
    addWorkspace(m_first);
    m_tabs->addTab(m_first, tr("Server"));
    m_front = m_first;
    // Status queries share the server's allowance with rcon: they wait their turn in the same pacer, behind
    // everything the admin asked for.
    m_poller = std::make_unique<core::ServerPoller>(core::pacedGate());

    // A workspace's connection state follows the poll of its server, with nothing typed.
    connect(m_poller.get(), &core::ServerPoller::serverChanged, this, [this](const QByteArray& section) {
        Workspace* workspace = serverWorkspace(section);
        if (!workspace)
            return;
        const core::ServerPoller::State state = m_poller->state(section).state;
        if (state == core::ServerPoller::State::Up)
            workspace->session().statusPolled(true, 0);
        else if (state == core::ServerPoller::State::NoAnswer)
            workspace->session().statusPolled(false, m_poller->msSinceAnswer(section));
    });
    // The status query lists names only: what it finds goes to the history too, open tab or not.
    connect(m_poller.get(), &core::ServerPoller::serverChanged, this, [this](const QByteArray& section) {
        const core::ServerPoller::ServerState polled = m_poller->state(section);
        const core::ServerEntry* entry = m_servers.find(section);
        if (polled.state != core::ServerPoller::State::Up || !entry)
            return;
        QList<core::SeenPlayer> players;
        for (const core::StatusPlayer& player : polled.status.players)
            players.append({player.name, {}});
        Workspace* workspace = section == core::kFirstServerSection ? m_first : workspaceOf(section);
        const QString server = core::toText(entry->host) + QLatin1Char(':') + QString::number(entry->port);
        playersSeen(workspace, server, entry->name.isEmpty() ? QString() : plainName(*entry), players, true);
    });
    buildServerList();
    buildMenus();
    buildStatusBar();
    // Set for the application, so that every window and box of the program carries it, not the frame only.
    QApplication::setWindowIcon(setup::programIcon());
    statusBar()->setToolTip(
        tr("Files (console.ini, messages.txt, users.txt): %1").arg(QDir::toNativeSeparators(m_folder)));
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::showCurrentWorkspace);
    m_tabs->setTabsClosable(true);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this,
        [this](int index) { closeWorkspace(qobject_cast<Workspace*>(m_tabs->widget(index))); });
    m_keyTimer.setInterval(1000);
    connect(&m_keyTimer, &QTimer::timeout, this, &MainWindow::updateKeyIndicators);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The workspaces (and their sessions) go before the status bar they report to.
    m_tabs->disconnect(this);
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    qDeleteAll(std::exchange(m_behind, {}));
    m_poller.reset();
}

Workspace& MainWindow::current() const
{
    auto* workspace = qobject_cast<Workspace*>(m_tabs->currentWidget());
    return workspace ? *workspace : *m_first;
}

Workspace* MainWindow::currentWorkspace() const
{
    return &current();
}

QList<Workspace*> MainWindow::workspaces() const
{
    QList<Workspace*> all;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* workspace = qobject_cast<Workspace*>(m_tabs->widget(i)))
            all.append(workspace);
    return all;
}

void MainWindow::addWorkspace(Workspace* workspace)
{
    // Each workspace reports to the status bar; only the one in front is shown there. (Its tab comes apart:
    // a server that only broadcasts has none.)
    core::ServerSession& session = workspace->session();
    connect(&session, &core::ServerSession::datagramArrived, this,
        [this, workspace](const QByteArray& datagram) { addReceivedBytes(workspace, datagram.size()); });
    connect(&session, &core::ServerSession::connectionChanged, this, [this, workspace] {
        if (workspace == &current())
            m_connectionPanel->setText(workspace->session().connectionText());
    });
    connect(&session, &core::ServerSession::requestsWaitingChanged, this, [this, workspace] {
        if (workspace == &current())
            showRequestsWaiting();
    });
    connect(workspace, &Workspace::statusMessage, this, [this, workspace](const QString& text, int timeoutMs) {
        // A message of a workspace behind says whose it is.
        statusBar()->showMessage(workspace == &current() ? text : workspace->titled(text), timeoutMs);
    });
    connect(workspace, &Workspace::playersSeen, this,
        [this, workspace](const QList<core::SeenPlayer>& players, bool whole) {
            playersSeen(workspace, workspace->serverKey(), workspace->serverName(), players, whole);
        });
    connect(workspace, &Workspace::pausedReasonChanged, this, [this, workspace] {
        if (workspace == &current())
            showCurrentWorkspace();
    });
}

Workspace* MainWindow::workspaceOf(const QByteArray& section) const
{
    for (Workspace* workspace : workspaces() + m_behind)
        if (workspace->section() == section)
            return workspace;
    return nullptr;
}

Workspace* MainWindow::serverWorkspace(const QByteArray& section) const
{
    return section == core::kFirstServerSection ? m_first : workspaceOf(section);
}

Workspace* MainWindow::createWorkspace(const core::ServerEntry& entry, const QByteArray& password)
{
    // Each server but the first keeps its users.txt and messages.txt in a folder of its own; the console's
    // look and the property groups are console.ini's, shared by all.
    auto state = std::make_unique<core::SharedState>();
    const QString files = core::serverFilesFolder(m_folder, entry.section);
    QDir().mkpath(files);
    core::setProgramFolder(*state, files);
    state->iniPath = m_state.iniPath;
    auto* workspace = new Workspace(*state, m_folder, m_dialogs, plainName(entry), this);
    m_otherStates.push_back(std::move(state));
    workspace->setServer(entry, password);
    workspace->keepTranscript(entry.section);
    addWorkspace(workspace);
    workspace->load();
    return workspace;
}

void MainWindow::openServer(const QByteArray& section)
{
    if (Workspace* open = workspaceOf(section)) {
        showAsTab(open);
        return;
    }
    const core::ServerEntry* entry = m_servers.find(section);
    if (!entry)
        return;
    const core::ServerEntry server = *entry;
    m_passwords.password(section, [this, server](std::optional<QByteArray> password) {
        if (workspaceOf(server.section))
            return; // opened meanwhile
        showAsTab(createWorkspace(server, password.value_or(QByteArray())));
        if (!password && !m_passwordAsked.contains(server.section)) {
            // Neither the keyring nor the settings file has one: asked once a run, through the server's own
            // dialog (after this callback, never inside it), which keeps it where the admin chooses.
            m_passwordAsked.insert(server.section);
            statusBar()->showMessage(tr("No rcon password is kept for %1.")
                                         .arg(core::toText(server.name.isEmpty() ? server.section : server.name)),
                15000);
            QMetaObject::invokeMethod(
                this,
                [this, section = server.section] {
                    m_serverDock->show();
                    serverList()->setCurrentSection(section);
                    serverList()->editServer();
                },
                Qt::QueuedConnection);
        }
    });
}

void MainWindow::showAsTab(Workspace* workspace)
{
    m_behind.removeAll(workspace);
    workspace->setHistoryPollSeconds(m_historyPollSeconds);
    if (m_tabs->indexOf(workspace) < 0)
        m_tabs->addTab(workspace, workspace->serverName().isEmpty() ? tr("Server") : workspace->serverName());
    m_tabs->setCurrentWidget(workspace);
    showCurrentWorkspace();
}

void MainWindow::closeWorkspace(Workspace* workspace)
{
    if (!workspace || workspace == m_first)
        return;
    m_tabs->removeTab(m_tabs->indexOf(workspace));
    if (core::scheduleHasContent(workspace->state().messPath)) {
        // Its schedule goes on: the session stays open for it, without a tab (and without the history's asks).
        workspace->setHistoryPollSeconds(0);
        workspace->hide();
        m_behind.append(workspace);
        return;
    }
    delete workspace;
}

void MainWindow::startBroadcastingServers()
{
    for (const core::ServerEntry& entry : m_servers.servers()) {
        if (entry.section == core::kFirstServerSection)
            continue;
        const QString messages
            = core::programFile(core::serverFilesFolder(m_folder, entry.section), core::kMessagesFile);
        if (!core::scheduleHasContent(messages))
            continue;
        const core::ServerEntry server = entry;
        m_passwords.password(server.section, [this, server](std::optional<QByteArray> password) {
            if (workspaceOf(server.section))
                return;
            Workspace* workspace = createWorkspace(server, password.value_or(QByteArray()));
            workspace->hide();
            m_behind.append(workspace);
        });
    }
}

void MainWindow::fillServerMenu(QMenu* menu)
{
    menu->clear();
    QAction* showList = m_serverDock->toggleViewAction();
    showList->setObjectName(QStringLiteral("showServerList"));
    showList->setText(tr("Server list"));
    menu->addAction(showList);
    menu->addSeparator();
    for (const core::ServerEntry& entry : m_servers.servers()) {
        const QString name = plainName(entry);
        QAction* open = menu->addAction(QStringLiteral("%1 (%2:%3)").arg(name, core::toText(entry.host)).arg(entry.port));
        open->setObjectName(QStringLiteral("open ") + core::toText(entry.section));
        const QByteArray section = entry.section;
        connect(open, &QAction::triggered, this, [this, section] {
            if (section == core::kFirstServerSection)
                showAsTab(m_first);
            else
                openServer(section);
        });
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
    m_serverList = new ServerListPane(m_servers, *m_poller, m_passwords, m_dialogs);
    connect(m_serverList, &ServerListPane::openRequested, this, [this](const QByteArray& section) {
        if (section == core::kFirstServerSection)
            showAsTab(m_first);
        else
            openServer(section);
    });
    connect(m_serverList, &ServerListPane::serverEdited, this, &MainWindow::serverEdited);
    connect(m_serverList, &ServerListPane::serversChanged, this, [this] {
        if (m_sendWindow)
            m_sendWindow->refreshServers();
    });
    connect(m_serverList, &ServerListPane::serverRemoved, this,
        [this](const QByteArray& section) { closeWorkspace(workspaceOf(section)); });
    m_serverList->refresh();
    showBroadcasting();
    m_serverDock->setWidget(m_serverList);
    return m_serverList;
}

void MainWindow::serverEdited(const QByteArray& section)
{
    Workspace* workspace = serverWorkspace(section);
    const core::ServerEntry* entry = m_servers.find(section);
    if (!workspace || !entry)
        return;
    const core::ServerEntry server = *entry;
    QPointer<Workspace> target = workspace;
    m_passwords.password(section, [target, server](std::optional<QByteArray> password) {
        if (!target)
            return;
        // A wrong password or a moved server is mended in the program: the link opens anew.
        target->setServer(server, password.value_or(QByteArray()));
        target->connectToServer();
    });
}

void MainWindow::showBroadcasting()
{
    if (!m_serverList)
        return; // the list, when made, asks for its own
    for (const core::ServerEntry& entry : m_servers.servers()) {
        const QString folder = entry.section == core::kFirstServerSection
            ? m_folder
            : core::serverFilesFolder(m_folder, entry.section);
        m_serverList->setBroadcasting(
            entry.section, core::scheduleHasContent(core::programFile(folder, core::kMessagesFile)));
    }
}

void MainWindow::pollServers()
{
    showBroadcasting();
    connect(m_poller.get(), &core::ServerPoller::serverChanged, this, &MainWindow::showBroadcasting,
        Qt::UniqueConnection);

    QList<core::ServerPoller::Server> list;
    for (const core::ServerEntry& entry : m_servers.servers())
        list.append({entry.section, entry.host, entry.port});
    m_poller->setServers(list);
    m_poller->start();
}

void MainWindow::showCurrentWorkspace()
{
    Workspace& workspace = current();
    m_front = &workspace;
    setWindowTitle(workspace.titled(QStringLiteral("Ashgrove Remote console")));
    m_unshownBytes = 0;
    m_connectionPanel->setText(workspace.serverSetUp() ? workspace.session().connectionText() : tr("no server set up"));
    const qint64 bytes = workspace.session().bytesReceived();
    m_bytesPanel->setText(bytes > 0 ? QString::number(bytes) : QString());
    m_serverPanel->setText(workspace.serverName());
    m_serverPanel->setVisible(!workspace.serverName().isEmpty());
    m_pausedPanel->setText(workspace.pausedReason());
    m_pausedPanel->setVisible(!workspace.pausedReason().isEmpty());
    showRequestsWaiting();
    // The admin may type at once.
    if (workspace.console())
        workspace.console()->commandLine()->setFocus();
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
        connect(action, &QAction::triggered, this, [this, group, icon] { openPropertyGroup(group, icon); });
    }

    QAction* bans = server->addAction(QStringLiteral(":: Bans"));
    bans->setObjectName(QStringLiteral("com_bans"));
    connect(bans, &QAction::triggered, this, &MainWindow::showBans);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("com"));
    // Shift with the letter: a plain Ctrl+U is the command line's own "delete to the start".
    QAction* users = tools->addAction(QStringLiteral(":: User list"));
    users->setObjectName(QStringLiteral("com_u"));
    users->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    connect(users, &QAction::triggered, this, &MainWindow::requestUserList);
    QAction* maps = tools->addAction(QStringLiteral(":: Maps"));
    maps->setObjectName(QStringLiteral("com_m"));
    maps->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    connect(maps, &QAction::triggered, this, &MainWindow::showMaps);
    QAction* messages = tools->addAction(QStringLiteral(":: Server Message "));
    messages->setObjectName(QStringLiteral("com_mess"));
    messages->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(messages, &QAction::triggered, this, &MainWindow::openSchedule);
    QAction* players = tools->addAction(tr(":: Players"));
    players->setObjectName(QStringLiteral("showPlayers"));
    connect(players, &QAction::triggered, this, &MainWindow::showPlayers);
    tools->addSeparator();
    QAction* sendToServers = tools->addAction(tr("Send to servers..."));
    sendToServers->setObjectName(QStringLiteral("sendToServers"));
    connect(sendToServers, &QAction::triggered, this, &MainWindow::openSendToServers);

    server->addSeparator();
    QAction* settingsFile = server->addAction(QStringLiteral("Settings file..."));
    settingsFile->setObjectName(QStringLiteral("set_file"));
    connect(settingsFile, &QAction::triggered, this, &MainWindow::openSettingsFile);
    server->addSeparator();
    QAction* quit = server->addAction(tr("&Quit"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // The console in front: its own actions (find, clear, text size, transcript), with their keys shown.
    m_consoleMenu = menuBar()->addMenu(tr("&Console"));
    m_consoleMenu->setObjectName(QStringLiteral("consoleMenu"));
    connect(m_consoleMenu, &QMenu::aboutToShow, this, [this] {
        m_consoleMenu->clear();
        if (ConsoleWindow* shown = console())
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
        const QString folder = core::programFile(m_folder, QStringLiteral("logs"));
        QDir().mkpath(folder);
        if (!m_dialogs.openInEditor(folder))
            m_dialogs.inform(this, kProgramTitle,
                tr("No program to show %1 could be started.").arg(QDir::toNativeSeparators(folder)),
                Dialogs::Icon::Warning);
    });
    QAction* keys = help->addAction(tr("Keyboard shortcuts"));
    keys->setObjectName(QStringLiteral("keyboardShortcuts"));
    connect(keys, &QAction::triggered, this, &MainWindow::showKeyboardShortcuts);
    QAction* aboutAction = help->addAction(QStringLiteral("About Quillmark"));
    aboutAction->setObjectName(QStringLiteral("about"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const std::array<int, 5> widths = {2540, 2540, 1058, 1058, 1058};
    const std::array<const char*, 5> texts = {"", "", "NUM", "CAPS", "INS"};
    for (int i = 0; i < 5; ++i) {
        // The connection text may need more room than its panel's width; the others keep theirs.
        auto* panel = new StatusPanel(QString::fromLatin1(texts[i]), twipsToPixels(widths[i]), i != 0, bar);
        panel->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        bar->addPermanentWidget(panel);
        m_panels[i] = panel;
    }
    m_connectionPanel = m_panels[0];
    m_bytesPanel = m_panels[1];
    // Told only while the queue would take more than a minute to go, or while broadcasts are held back.
    m_waitingPanel = new QLabel(bar);
    m_waitingPanel->setObjectName(QStringLiteral("waitingPanel"));
    m_waitingPanel->hide();
    bar->addWidget(m_waitingPanel);
    m_serverPanel = new QLabel(bar);
    m_serverPanel->setObjectName(QStringLiteral("serverPanel"));
    m_serverPanel->hide();
    bar->addWidget(m_serverPanel);
    m_pausedPanel = new QLabel(bar);
    m_pausedPanel->setObjectName(QStringLiteral("pausedPanel"));
    m_pausedPanel->hide();
    bar->addWidget(m_pausedPanel);
    updateKeyIndicators();
}

void MainWindow::load()
{
    setWindowTitle(QStringLiteral("Ashgrove Remote console"));
    // The first server is console.ini's [server], or servers.ini's [server 1] once the admin edited it there.
    m_servers.load();
    if (m_serverList)
        m_serverList->refresh();
    // With one server the frame looks as it always has; the list shows itself (beside a console of the
    // usual size) once there are more.
    if (m_servers.servers().size() > 1) {
        m_serverDock->show();
        resize(width() + serverList()->sizeHint().width(), height());
    }
    fillServerMenu(m_serverMenu);
    const core::ServerEntry* first = m_servers.find(core::kFirstServerSection);
    if (first && m_servers.firstInFile()) {
        if (!first->name.isEmpty())
            m_first->setServerName(plainName(*first));
        m_first->setServer(*first, first->password.value_or(QByteArray()));
        m_first->keepTranscript(first->section);
    } else {
        m_first->keepTranscript(core::kFirstServerSection);
    }
    readHistorySettings();
    m_first->load();
    m_first->setHistoryPollSeconds(m_historyPollSeconds);
    // Named for the admin: its name, or where it is.
    m_tabs->setTabText(0, m_first->serverName().isEmpty() ? core::toText(m_state.serverAddr.host) + QLatin1Char(':')
                                                               + QString::number(m_state.serverAddr.port)
                                                         : m_first->serverName());
    // The first server's tab has no close button: it stays for the whole run.
    if (QWidget* button = m_tabs->tabBar()->tabButton(0, QTabBar::RightSide))
        button->hide();
    startBroadcastingServers();
    pollServers();
    showCurrentWorkspace();
    m_keyTimer.start();
}

void MainWindow::readHistorySettings()
{
    // Missing or not a number: once a minute; 0 turns the history's own asks off.
    const QByteArray poll = core::readIni("history", "PollSeconds", m_state.iniPath);
    m_historyPollSeconds = poll == core::kMissingValue ? 60 : qMax(0, int(core::leadingNumber(poll)));
    QString error;
    if (!m_watchList.load(core::programFile(m_folder, core::kWatchListFile), &error))
        statusBar()->showMessage(tr("The watch list could not be read: %1").arg(error), 15000);
}

bool MainWindow::historyUsable()
{
    // Opened when first needed, so that a first start that is cancelled leaves the folder as it found it.
    if (std::exchange(m_historyOpened, true))
        return m_history.isOpen();
    if (m_history.open(core::programFile(m_folder, core::kHistoryFile)))
        return true;
    // Told once a run, in the status bar as the console's log is; everything else works on without a history,
    // and the Players window says why it has none.
    m_historyFailureTold = true;
    statusBar()->showMessage(tr("The player history is not kept in this run: %1.").arg(m_history.errorString()), 30000);
    return false;
}

void MainWindow::playersSeen(
    Workspace* workspace, const QString& server, const QString& serverName, const QList<core::SeenPlayer>& players,
    bool whole)
{
    if (historyUsable() && !m_history.record(server, serverName, players) && !m_historyFailureTold) {
        m_historyFailureTold = true;
        statusBar()->showMessage(m_history.errorString(), 15000);
    }
    const QString shownServer = serverName.isEmpty() ? server : serverName;
    for (const core::WatchStays::Notice& notice : m_watchStays.observe(server, players, m_watchList, whole)) {
        const QString who = core::toText(core::stripColourCodes(notice.player.name)).trimmed()
            + (notice.player.address.isEmpty() ? QString() : QStringLiteral(" (") + core::toText(notice.player.address) + QLatin1Char(')'));
        if (workspace && workspace->console())
            workspace->console()->appendNote(
                tr("Watched player on this server: %1 (watching \"%2\")").arg(who, core::toText(notice.entry)));
        m_notifier->notify(tr("Watched player on %1").arg(shownServer), tr("%1 is on %2").arg(who, shownServer));
    }
}

PlayersWindow* MainWindow::playersWindow() const
{
    return m_playersWindow.data();
}

void MainWindow::showPlayers()
{
    if (m_playersWindow) {
        bringBack(m_playersWindow);
        return;
    }
    historyUsable();
    m_playersWindow = new PlayersWindow(
        m_history, m_watchList, core::programFile(m_folder, core::kWatchListFile), m_dialogs, this);
    m_playersWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_playersWindow, &PlayersWindow::banAddressWanted, this,
        [this](const QString& server, const QByteArray& address, const QByteArray& name) {
            for (Workspace* workspace : workspaces() + m_behind) {
                if (workspace->serverKey() == server) {
                    workspace->banAddress(address, name);
                    return;
                }
            }
            m_dialogs.inform(m_playersWindow, tr("Players"),
                tr("No connection to %1 is open: open the server (Servers menu), then ban the address from here.")
                    .arg(server),
                Dialogs::Icon::Information);
        });
    m_playersWindow->show();
    // The window system places a new window and adds its frame during the next turns of the event loop.
    QTimer::singleShot(0, m_playersWindow, [window = m_playersWindow] { keepOnScreen(window); });
}

void MainWindow::addReceivedBytes(Workspace* from, qint64 count)
{
    if (from != m_front)
        return;
    // Shown once per turn of the event loop: a burst of replies redraws the panel once, not once a datagram.
    m_unshownBytes += count;
    if (m_bytesUpdateQueued)
        return;
    m_bytesUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bytesUpdateQueued = false;
            m_bytesPanel->setText(QString::fromLatin1(
                core::counterAfter(m_bytesPanel->text().toLatin1(), std::exchange(m_unshownBytes, 0))));
        },
        Qt::QueuedConnection);
}

void MainWindow::showRequestsWaiting()
{
    const core::ServerSession& session = current().session();
    const int waiting = session.requestsWaiting();
    const bool long_ = session.waitOfLastMs() > kLongQueueMs;
    m_waitingPanel->setText(tr("%n request(s) waiting", "", waiting));
    m_waitingPanel->setVisible(long_ && waiting > 0);
}

void MainWindow::openSendToServers()
{
    if (!m_sendWindow) {
        // A server with an open workspace is sent to through its session, so its console shows the answer;
        // the window opens sessions of its own for the others, with the passwords kept for them.
        auto openSession = [this](const QByteArray& section) -> core::ServerSession* {
            Workspace* workspace = serverWorkspace(section);
            return workspace && workspace->serverSetUp() ? &workspace->session() : nullptr;
        };
        auto passwords = [this](const QByteArray& section, std::function<void(std::optional<QByteArray>)> done) {
            m_passwords.password(section, std::move(done));
        };
        m_sendWindow = new SendToServersWindow(m_servers, openSession, passwords, m_dialogs, this);
        connect(&m_sendWindow->sender(), &core::SendToMany::sendingThroughOpenSession, this,
            [this](const QByteArray& section, const QByteArray& command) {
                Workspace* workspace = serverWorkspace(section);
                if (workspace && workspace->console())
                    workspace->console()->echoCommand(command);
            });
    }
    m_sendWindow->refreshServers();
    m_sendWindow->show();
    m_sendWindow->raise();
    m_sendWindow->activateWindow();
}

void MainWindow::openSettingsFile()
{
    const QString& file = m_state.iniPath;
    Workspace& first = *m_first;
    if (!QFileInfo::exists(file)) {
        if (setup::setUpSettings(m_folder, m_dialogs, this))
            first.connectToServer();
        return;
    }
    if (!QFileInfo(file).isFile()) {
        // No editor opens a folder as the settings file: what is wrong is told again instead.
        m_dialogs.inform(this, kProgramTitle, setup::settingsFileProblem(file), Dialogs::Icon::Warning);
        return;
    }
    if (!m_dialogs.openInEditor(file)) {
        m_dialogs.inform(this, kProgramTitle,
            tr("No program to edit %1 could be started. Open it in a text editor.").arg(QDir::toNativeSeparators(file)),
            Dialogs::Icon::Warning);
        return;
    }
    statusBar()->showMessage(tr("The server and the console's look are read at start: start Quillmark again "
                                "after changing them."),
        15000);
}

QString MainWindow::keyboardShortcutsText() const
{
    // Made from the actions themselves, so the list cannot drift from the keys that work. A table, one
    // section a menu: keys in one column, what they do in the next.
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    const auto addSection = [&html](const QString& title, const QList<std::pair<QString, QString>>& rows) {
        if (rows.isEmpty())
            return;
        html += QStringLiteral("<tr><td colspan=\"2\"><b>%1</b></td></tr>").arg(title.toHtmlEscaped());
        for (const auto& [keys, meaning] : rows)
            html += QStringLiteral("<tr><td>&nbsp;&nbsp;%1&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
                        .arg(keys.toHtmlEscaped(), meaning.toHtmlEscaped());
    };
    const auto rowsOf = [](const QList<QAction*>& actions) {
        QList<std::pair<QString, QString>> rows;
        for (const QAction* action : actions) {
            if (action->isSeparator() || action->shortcut().isEmpty())
                continue;
            QString text = action->text();
            text.remove(QLatin1Char('&'));
            rows.append({action->shortcut().toString(QKeySequence::NativeText), text});
        }
        return rows;
    };
    for (QAction* menuAction : menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu || menu == m_consoleMenu)
            continue;
        QString title = menuAction->text();
        title.remove(QLatin1Char('&'));
        addSection(title, rowsOf(menu->actions()));
    }
    if (ConsoleWindow* shown = console())
        addSection(tr("Console"), rowsOf(shown->menuActions()));
    addSection(tr("Command line"),
        {{tr("Enter"), tr("send the command")}, {tr("Tab"), tr("complete a command or variable name")},
            {tr("Up, Down"), tr("earlier and later commands (kept from one run to the next)")}});
    addSection(tr("In the windows"),
        {{tr("F5"), tr("User list: read the list again")},
            {tr("Delete"), tr("Server Message: remove the chosen message (after a question)")},
            {tr("Enter"), tr("Servers: open the chosen server")}});
    return html + QStringLiteral("</table>");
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
            .arg(QStringLiteral(QUILLMARK_VERSION), QStringLiteral("MIT"), QDir::toNativeSeparators(m_folder)),
        Dialogs::Icon::Information);
}

QString MainWindow::panelText(int panel) const
{
    return (panel >= 1 && panel <= 5) ? m_panels[panel - 1]->text() : QString();
}

void MainWindow::updateKeyIndicators()
{
    m_panels[2]->setEnabled(ledOn("numlock"));
    m_panels[3]->setEnabled(ledOn("capslock"));
    m_panels[4]->setEnabled(m_insertMode);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key press travels from the focus widget up through its parents: count it once, where it starts.
        if (key->key() == Qt::Key_Insert && !key->isAutoRepeat() && watched == QApplication::focusWidget()) {
            m_insertMode = !m_insertMode;
            updateKeyIndicators();
        } else if (key->key() == Qt::Key_NumLock || key->key() == Qt::Key_CapsLock) {
            QTimer::singleShot(50, this, &MainWindow::updateKeyIndicators);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the frame ends the program together with the windows it owns.
    for (QWidget* owned : findChildren<QWidget*>())
        if (owned->isWindow())
            owned->close();
    event->accept();
}
