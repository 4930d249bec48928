#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>

#include "console/ConsoleWindow.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class Dialogs;
class PropertyWindow;
class UsersWindow;
class MapsWindow;
class ScheduleWindow;
class StatusPanel;

// The frame "Ashgrove Remote console": menus, status bar, the broadcast timer, and the console inside it.
class MainWindow : public QMainWindow, public ConsoleHost {
    Q_OBJECT
public:
    MainWindow(core::SharedState& state, const QString& programFolder, Dialogs& dialogs, QWidget* parent = nullptr);

    // The start-up sequence: tick counter, schedule, title, console (which reads console.ini and opens the link).
    void load();

    // messages.txt into the broadcast table.
    void reloadSchedule();

    // Menu commands.
    void openPropertyGroup(const QString& group, const QString& iconKey);
    void requestUserList();
    void showMaps();
    void openSchedule();
    // Server > "Settings file...": console.ini in the desktop's editor, or the server question when there is none.
    void openSettingsFile();
    // Help > "About Quillmark": name, version, licence and the folder the files are in.
    void about();
    // One second of MessTimer.
    void messTick();

    ConsoleWindow* console() const { return m_console; }
    QMdiSubWindow* consoleFrame() const { return m_consoleFrame; }
    PropertyWindow* propertyWindow() const { return m_props; }
    UsersWindow* usersWindow() const;
    ScheduleWindow* scheduleWindow() const;
    MapsWindow* mapsWindow() const;
    // Commands whose whole answer a window waits for (maps, a kick's check, completion lists).
    core::AskedAnswers& askedAnswers() { return m_session.askedAnswers(); }
    core::ServerSession& session() { return m_session; }
    // Whether a property group is read whole as it opens (on by default).
    void setReadGroupsOnOpen(bool on);
    QTimer& messTimer() { return m_messTimer; }

    // A status-bar panel's text, by its number (panel1 to panel5).
    QString panelText(int panel) const;

    // ConsoleHost
    void withCompletionNames(std::function<void(const QList<QByteArray>&)> use) override;
    void forgetCompletionNames() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void updateKeyIndicators();
    void playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason);
    void backgroundPausedChanged(bool paused);
    void showRequestsWaiting();
    void addReceivedBytes(qint64 count);
    // The password of console.ini's [server] section becomes the session's, for every request from now on.
    void reloadPassword();
    // The password, then the console's reading of the address and look, which opens the link.
    void connectToServer();
    // A status request for the Users window's own use (a kick's check): no window is opened for its answer.
    void askForPlayerList();
    static void keepOnScreenOnceShown(QWidget* window);

    core::SharedState& m_state;
    QString m_folder;
    Dialogs& m_dialogs;

    QMdiArea* m_mdi = nullptr;
    ConsoleWindow* m_console = nullptr;
    QMdiSubWindow* m_consoleFrame = nullptr;
    PropertyWindow* m_props = nullptr;
    QPointer<UsersWindow> m_users;
    QPointer<ScheduleWindow> m_schedule;
    QPointer<MapsWindow> m_maps;
    bool m_readGroupsOnOpen = true;
    // The server's command and variable names for Tab completion, asked once per connection and map.
    struct CompletionNames {
        bool known = false;
        bool asking = false;
        QList<QByteArray> names;
        QList<std::function<void(const QList<QByteArray>&)>> waiting;
    } m_completion;
    int m_completionGeneration = 0;

    std::array<StatusPanel*, 5> m_panels{};
    StatusPanel* m_connectionPanel = nullptr; // "socket open <address>:<port>" and the server's state
    StatusPanel* m_bytesPanel = nullptr; // bytes received
    QLabel* m_waitingPanel = nullptr; // "12 requests waiting", while the queue is long
    QLabel* m_pausedPanel = nullptr; // why broadcasts and background reads are held back
    // A queue that would take longer than this to go is shown in the status bar.
    static constexpr qint64 kLongQueueMs = 60000;
    int m_skippedBroadcasts = 0;
    qint64 m_unshownBytes = 0;
    bool m_bytesUpdateQueued = false;
    bool m_insertMode = false;
    QTimer m_messTimer;
    core::ServerSession m_session;
    // The pending status cycle was asked for from the menu: its answer opens or brings forward the Users window.
    bool m_showUsersWhenAnswered = false;
};
