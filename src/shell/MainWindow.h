#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <array>
#include <memory>

#include "core/PasswordStore.h"
#include "core/PlayerHistory.h"
#include "core/WatchList.h"
#include "core/ServerPoller.h"
#include "core/ServerSession.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "sendmany/SendToServersWindow.h"
#include "workspace/Workspace.h"

class QDockWidget;
class QLabel;
class ServerListPane;
class QMenu;
class QMdiSubWindow;
class QTabWidget;
class Dialogs;
class PropertyWindow;
class UsersWindow;
class MapsWindow;
class ScheduleWindow;
class StatusPanel;
class PlayersWindow;
class DesktopNotifier;

// The frame "Ashgrove Remote console": menus, status bar, and a tab per server's workspace. The menus act on
// the workspace in front; the status bar shows its server. With one server the tab bar stays hidden, so the
// frame looks as it always has.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(core::SharedState& state, const QString& programFolder, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence: the first server's workspace (its tick counter, schedule, console, link).
    void load();

    // The workspace of a server of the list (its section in servers.ini), opened as a tab and brought to the
    // front: its session opens, its schedule runs. A server already open (or broadcasting behind) is brought
    // to the front. Its password is looked up first, so this may finish after it returns.
    void openServer(const QByteArray& section);
    // The workspace of that section, open or broadcasting behind; nullptr when there is none.
    Workspace* workspaceOf(const QByteArray& section) const;
    core::ServersFile& servers() { return m_servers; }
    core::ServerPoller& poller() { return *m_poller; }
    // The server list, made when first asked for or shown.
    ServerListPane* serverList();
    Workspace* currentWorkspace() const;
    QList<Workspace*> workspaces() const;
    // Closes a workspace's tab. Its windows and link go with it, unless its schedule has messages to
    // broadcast: then it goes on behind, without a tab. The first server's tab stays.
    void closeWorkspace(Workspace* workspace);

    // Menu commands, on the workspace in front.
    void reloadSchedule() { current().reloadSchedule(); }
    void openPropertyGroup(const QString& group, const QString& iconKey) { current().openPropertyGroup(group, iconKey); }
    void requestUserList() { current().requestUserList(); }
    void showMaps() { current().showMaps(); }
    void showBans() { current().showBans(); }
    void openSchedule() { current().openSchedule(); }
    void messTick() { current().messTick(); }
    // Tools > "Send to servers...": one command to many servers of the list, open in a tab or not.
    void openSendToServers();
    SendToServersWindow* sendToServersWindow() const { return m_sendWindow; }
    // Server > "Settings file...": console.ini in the desktop's editor, or the server question when there is none.
    void openSettingsFile();
    // Tools > "Players": the player history of every server and the watch list.
    void showPlayers();
    PlayersWindow* playersWindow() const;
    core::PlayerHistory& playerHistory() { return m_history; }
    const core::WatchList& watchList() const { return m_watchList; }
    DesktopNotifier& notifier() { return *m_notifier; }
    // Help > "About Quillmark": name, version, licence and the folder the files are in.
    void about();
    void showKeyboardShortcuts();
    // Every key the program answers to, menu by menu, and the command line's own.
    QString keyboardShortcutsText() const;

    // The workspace in front, for what only one of them is shown at a time.
    ConsoleWindow* console() const { return current().console(); }
    QMdiSubWindow* consoleFrame() const { return current().consoleFrame(); }
    PropertyWindow* propertyWindow() const { return current().propertyWindow(); }
    UsersWindow* usersWindow() const { return current().usersWindow(); }
    ScheduleWindow* scheduleWindow() const { return current().scheduleWindow(); }
    MapsWindow* mapsWindow() const { return current().mapsWindow(); }
    BansWindow* bansWindow() const { return current().bansWindow(); }
    core::AskedAnswers& askedAnswers() { return current().session().askedAnswers(); }
    core::ServerSession& session() { return current().session(); }
    void setReadGroupsOnOpen(bool on) { current().setReadGroupsOnOpen(on); }
    QTimer& messTimer() { return current().messTimer(); }

    // A status-bar panel's text, by its number (panel1 to panel5).
    QString panelText(int panel) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Workspace& current() const;
    // The workspace of a server of the list, the first server's included (whose section it need not carry).
    Workspace* serverWorkspace(const QByteArray& section) const;
    void buildMenus();
    void buildStatusBar();
    void updateKeyIndicators();
    void addWorkspace(Workspace* workspace);
    void showAsTab(Workspace* workspace);
    Workspace* createWorkspace(const core::ServerEntry& entry, const QByteArray& password);
    // Every server of the list with messages to broadcast runs its schedule from the start, tab or not.
    void startBroadcastingServers();
    void fillServerMenu(QMenu* menu);
    void pollServers();
    void buildServerList();
    // A server edited in the list: an open workspace takes its new address and password at once.
    void serverEdited(const QByteArray& section);
    void showBroadcasting();
    // The status bar and title follow the workspace in front.
    void showCurrentWorkspace();
    void addReceivedBytes(Workspace* from, qint64 count);
    void showRequestsWaiting();
    // Players of one answer from a server: into the history, and checked against the watch list. `workspace`
    // is the server's when it has one open (its console gets the watch line).
    void playersSeen(Workspace* workspace, const QString& server, const QString& serverName,
        const QList<core::SeenPlayer>& players, bool whole);
    void readHistorySettings();
    bool historyUsable();

    core::SharedState& m_state;
    QString m_folder;
    Dialogs& m_dialogs;

    QTabWidget* m_tabs = nullptr;
    Workspace* m_first = nullptr;
    // The file paths of the workspaces the frame opened after the first, which live as long as them.
    std::vector<std::unique_ptr<core::SharedState>> m_otherStates;
    QList<Workspace*> m_behind; // broadcasting without a tab
    core::ServersFile m_servers;
    core::PasswordStore m_passwords;
    std::unique_ptr<core::ServerPoller> m_poller;
    ServerListPane* m_serverList = nullptr;
    QDockWidget* m_serverDock = nullptr;
    QMenu* m_serverMenu = nullptr;
    QMenu* m_consoleMenu = nullptr;
    QSet<QByteArray> m_passwordAsked; // servers whose password was asked for this run
    QPointer<SendToServersWindow> m_sendWindow;

    std::array<StatusPanel*, 5> m_panels{};
    StatusPanel* m_connectionPanel = nullptr; // "socket open <address>:<port>" and the server's state
    StatusPanel* m_bytesPanel = nullptr; // bytes received
    QLabel* m_serverPanel = nullptr; // the server of the workspace in front, when it has a name
    QLabel* m_waitingPanel = nullptr; // "12 requests waiting", while the queue is long
    QLabel* m_pausedPanel = nullptr; // why broadcasts and background reads are held back
    // A queue that would take longer than this to go is shown in the status bar.
    static constexpr qint64 kLongQueueMs = 60000;
    qint64 m_unshownBytes = 0;
    const Workspace* m_front = nullptr; // the workspace in front, kept as the tabs change: asked a datagram
    bool m_bytesUpdateQueued = false;
    bool m_insertMode = false;
    QTimer m_keyTimer;

    core::PlayerHistory m_history;
    bool m_historyOpened = false;
    bool m_historyFailureTold = false;
    core::WatchList m_watchList;
    core::WatchStays m_watchStays;
    std::unique_ptr<DesktopNotifier> m_notifier;
    QPointer<PlayersWindow> m_playersWindow;
    // Seconds between the history's own "status" asks of each server with a tab ([history] PollSeconds).
    int m_historyPollSeconds = 60;
};
