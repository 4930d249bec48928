#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

namespace core {
class ServerDirectory;
} // namespace core
class QDockWidget;
class QLabel;
class QMenu;
class ActionsWindow;
class Dialogs;
class CompareWindow;
class DesktopNotifier;
class FrameStatusBar;
class PlayersWindow;
class SendToServersWindow;
class ServerListPane;
class WindowMemory;
class TrayKeeper;
class Workspace;
class WorkspaceTabs;

// The frame "Ashgrove Remote console": menus, status bar, the server list in a dock, and the tabs. The menus act
// on the workspace in front; the status bar shows its server. The servers and their runtimes are the directory's.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(core::ServerDirectory& directory, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence: the servers read, the first server's tab (asking for it on a first start), the
    // servers that broadcast, the status poll.
    void load();
    // A server of the list in a tab of its own, brought to the front. Its password is looked up first, so this
    // may finish after it returns.
    void openServer(const QByteArray& section);
    WorkspaceTabs& tabs() const { return *m_tabs; }
    core::ServerDirectory& directory() const { return m_directory; }
    // The server list, made when first asked for or shown.
    ServerListPane* serverList();
    // The server list shown, with the Edit dialog of `section`'s server.
    void editServer(const QByteArray& section);
    // Tools > "Send to servers...": one command to many servers of the list, open in a tab or not.
    void openSendToServers();
    SendToServersWindow* sendToServersWindow() const;
    // Server > "Settings file...": console.ini in the desktop's editor, or the server question when there is none.
    void openSettingsFile();
    // Tools > "Players": the player history of every server and the watch list.
    void showPlayers();
    PlayersWindow* playersWindow() const;
    // Tools > "Compare servers...": the variables that differ between two servers or snapshots.
    void openCompare();
    CompareWindow* compareWindow() const;
    // Tools > "Actions log...": the changes the program made to the servers, the one in front chosen.
    void showActions();
    ActionsWindow* actionsWindow() const;
    DesktopNotifier& notifier() { return *m_notifier; }
    // Help > "About Quillmark": name, version, licence and the folder the files are in.
    void about();
    void showKeyboardShortcuts();
    // Every key the program answers to, menu by menu, and the command line's own.
    QString keyboardShortcutsText() const;
    // Keeping the program running in the tray when the window is closed, and starting with the desktop.
    TrayKeeper& trayKeeper() const { return *m_trayKeeper; }
    // A status-bar panel's text, by its number (panel1 to panel5).
    QString panelText(int panel) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Workspace& current() const;
    void buildMenus();
    void buildServerList();
    void connectFirstServer();
    void fillServerMenu(QMenu* menu);
    // A server with no password anywhere: its Edit dialog asks for one (once a run, one server at a time).
    void askForPassword(const QByteArray& section);
    void askNextPassword();
    // The frame's place, dock and open tabs, kept for the next start (windows.ini), and brought back.
    void saveLayout();
    void reopenTabs(const WindowMemory& memory);
    // The status bar and title follow the workspace in front.
    void showCurrentWorkspace();
    // Asks, then bans `address` on the server the history knows as `server` (a player seen there as `name`).
    void banAddress(const QString& server, const QByteArray& address, const QByteArray& name);

    core::ServerDirectory& m_directory;
    Dialogs& m_dialogs;

    WorkspaceTabs* m_tabs = nullptr;
    ServerListPane* m_serverList = nullptr;
    QDockWidget* m_serverDock = nullptr;
    QMenu* m_serverMenu = nullptr;
    QMenu* m_consoleMenu = nullptr;
    QSet<QByteArray> m_passwordAsked; // servers whose password was asked for this run
    QList<QByteArray> m_passwordQueue; // servers waiting for their password's question, the one asked first
    QByteArray m_frontToRestore; // the tab in front at the last end, while the tabs reopen
    QSet<QByteArray> m_tabsToReopen; // tabs of the last end not open yet
    QPointer<SendToServersWindow> m_sendWindow;
    QPointer<PlayersWindow> m_playersWindow;
    QPointer<CompareWindow> m_compareWindow;
    QPointer<ActionsWindow> m_actionsWindow;
    std::unique_ptr<DesktopNotifier> m_notifier;
    TrayKeeper* m_trayKeeper = nullptr;

    FrameStatusBar* m_statusBar = nullptr;
    QMetaObject::Connection m_renamedConnection; // to the server in front
};
