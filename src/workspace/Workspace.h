#pragma once

#include <QPointer>

#include <optional>
#include <QTimer>
#include <QWidget>

#include "console/ConsoleWindow.h"
#include "core/Players.h"
#include "core/ServerSession.h"
#include "core/ServersFile.h"
#include "core/TranscriptLog.h"
#include "core/SharedState.h"
#include "props/PropertyWindow.h"
#include "ui/Dialogs.h"

class QMdiArea;
class QMdiSubWindow;
class Dialogs;
class PropertyWindow;
class UsersWindow;
class MapsWindow;
class BansWindow;
class ScheduleWindow;

// One server's workspace: its own session (link, password, counter, connection state), its console in the
// tab's window area, and the windows it opens (property groups, Users, Maps, the schedule), with the
// broadcast timer of its schedule. It knows nothing of other workspaces; the frame around it shows its state
// and routes the menus to the workspace in front.
class Workspace : public QWidget, public ConsoleHost {
    Q_OBJECT
public:
    // `state` holds the server's file paths (set by the frame); `serverName` names the server in titles and
    // boxes, empty for a server without a name (the titles stay as they always were).
    Workspace(core::SharedState& state, const QString& programFolder, Dialogs& dialogs, const QString& serverName,
        QWidget* parent = nullptr);
    ~Workspace() override;

    // The start-up sequence: tick counter, schedule, console; asks for the server on a first start, then
    // opens the link.
    void load();
    // The password of console.ini's [server] section becomes the session's, then the console reads the
    // address and look, and the link opens.
    void connectToServer();
    // A server of servers.ini (or the first server, once servers.ini holds it): its address and password are
    // the entry's, not console.ini's [server]; the console still takes its look from console.ini. Called
    // before load().
    void setServer(const core::ServerEntry& entry, const QByteArray& password);
    const QByteArray& section() const { return m_section; }
    // Each line of the console is appended to logs/<section>/YYYY-MM-DD.log; `section` names the folder.
    void keepTranscript(const QByteArray& section);

    // messages.txt into the broadcast table.
    void reloadSchedule();

    // Menu commands, for this server.
    void openPropertyGroup(const QString& group, const QString& iconKey);
    void requestUserList();
    void showMaps();
    // The server's ban list; read again when it is already open.
    void showBans();
    // Asks, then bans `address` on this server (a player found in the history as `name`); a player on the
    // server from it now stays until kicked.
    void banAddress(const QByteArray& address, const QByteArray& name);
    void openSchedule();
    // One second of MessTimer.
    void messTick();
    // One message said on the server now, through the session as the timer says it; false when no link is open.
    bool broadcastNow(const QByteArray& message);

    const QString& serverName() const { return m_serverName; }
    // Before load(): the windows it opens carry the name.
    void setServerName(const QString& name)
    {
        m_serverName = name;
        m_namedDialogs.setServerName(name);
    }
    // "<text> — <server name>", or the text alone for a server without a name.
    QString titled(const QString& text) const;

    ConsoleWindow* console() const { return m_console; }
    QMdiSubWindow* consoleFrame() const { return m_consoleFrame; }
    PropertyWindow* propertyWindow() const { return m_props; }
    UsersWindow* usersWindow() const;
    ScheduleWindow* scheduleWindow() const;
    MapsWindow* mapsWindow() const;
    BansWindow* bansWindow() const;
    core::ServerSession& session() { return m_session; }
    core::SharedState& state() { return m_state; }
    void setReadGroupsOnOpen(bool on) { m_readGroupsOnOpen = on; }
    QTimer& messTimer() { return m_messTimer; }
    // Why broadcasts and background reads are held back; empty while they run.
    const QString& pausedReason() const { return m_pausedReason; }
    // Set up: the link was asked to open (false after a first start's question was cancelled).
    bool serverSetUp() const { return m_serverSetUp; }

    // "host:port", how the player history knows the server.
    QString serverKey() const;
    // Every `seconds` a "status" for the player history, while the server has a password; 0: none.
    void setHistoryPollSeconds(int seconds);
    int historyPollSeconds() const { return m_historyPoll.isActive() ? m_historyPoll.interval() / 1000 : 0; }

    // ConsoleHost
    void withCompletionNames(std::function<void(const QList<QByteArray>&)> use) override;
    void forgetCompletionNames() override;

signals:
    // A message for the status bar, shown while this workspace is in front.
    void statusMessage(const QString& text, int timeoutMs);
    void pausedReasonChanged(const QString& reason);
    // The players of an rcon "status" answer (the Users window's or the history's own), with addresses.
    // `whole`: the table came whole.
    void playersSeen(const QList<core::SeenPlayer>& players, bool whole);

private:
    void playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason);
    void backgroundPausedChanged(bool paused);
    void reloadPassword();
    // A status request for the Users window's own use (a kick's check): no window is opened for its answer.
    void askForPlayerList();
    static void keepOnScreenOnceShown(QWidget* window);
    void pollForHistory();

    core::SharedState& m_state;
    QString m_folder;
    QString m_serverName;
    // Every box of the workspace's windows names the server.
    ServerNamedDialogs m_namedDialogs;
    Dialogs& m_dialogs;

    QMdiArea* m_mdi = nullptr;
    ConsoleWindow* m_console = nullptr;
    QMdiSubWindow* m_consoleFrame = nullptr;
    QPointer<PropertyWindow> m_props;
    QPointer<UsersWindow> m_users;
    QPointer<ScheduleWindow> m_schedule;
    QPointer<MapsWindow> m_maps;
    QPointer<BansWindow> m_bans;
    bool m_readGroupsOnOpen = true;
    bool m_serverSetUp = false;
    // The server's command and variable names for Tab completion, asked once per connection and map.
    struct CompletionNames {
        bool known = false;
        bool asking = false;
        QList<QByteArray> names;
        QList<std::function<void(const QList<QByteArray>&)>> waiting;
    } m_completion;
    int m_completionGeneration = 0;

    QTimer m_messTimer;
    QTimer m_historyPoll;
    bool m_historyAskOut = false;
    core::ServerSession m_session;
    // The pending status cycle was asked for from the menu: its answer opens or brings forward the Users window.
    bool m_showUsersWhenAnswered = false;
    QString m_pausedReason;
    int m_skippedBroadcasts = 0;
    QByteArray m_section;
    std::optional<core::ServerEntry> m_entry;
    QByteArray m_entryPassword;
    std::unique_ptr<core::TranscriptLog> m_transcript;
    bool m_transcriptFailureTold = false;
};
