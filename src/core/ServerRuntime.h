#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/ActionsLog.h"
#include "core/Players.h"
#include "core/ServerSession.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"

namespace core {

class TaskSchedule;
class TimedBans;
class TranscriptLog;
class VariableWatch;

// One server's life, with no widget: its conversation (session), the broadcast schedule and its tick, "send
// now", the paused state after a refused password, the console's transcript log, the history's own status asks,
// the names for Tab completion and the player-list asks. It goes on whether or not a window shows it: a
// workspace is only a view of it, and the program's directory of servers keeps it while the server broadcasts
// or has a tab.
class ServerRuntime : public QObject {
    Q_OBJECT
public:
    // `programFolder` holds the program's files; the server's own (users.txt, messages.txt) are in its files
    // folder, which follows from its section. The schedule is read and its tick starts at once; the link opens
    // with connectTo().
    ServerRuntime(const ServerEntry& entry, const QString& programFolder, QObject* parent = nullptr);
    ~ServerRuntime() override;

    const QByteArray& section() const { return m_entry.section; }
    const ServerEntry& entry() const { return m_entry; }
    // The server's name for titles, tabs and boxes (colour codes left out); empty for a server without one.
    QString name() const;
    // Its name, or where it is when it has none.
    QString shownName() const;
    // "host:port", how the player history knows the server.
    QString serverKey() const;

    // The folder of the program's files (the server's own may be in a folder below it).
    const QString& programFolder() const { return m_programFolder; }
    ServerSession& session() { return m_session; }
    const ServerSession& session() const { return m_session; }
    // The server's file paths, address and schedule, as its windows read them.
    SharedState& state() { return m_state; }

    // The server's address and password: the link opens towards it (anew, when it stood elsewhere), and every
    // request from now on carries the password.
    // `passwordKnown` false: none is kept anywhere nor given yet, and no rcon request goes until it is.
    void connectTo(const ServerEntry& entry, const QByteArray& password, bool passwordKnown = true);
    // The entry's name changed, not its address: titles follow (serverRenamed).
    void rename(const ServerEntry& entry);
    // connectTo() was called: the link was asked to open.
    bool serverSetUp() const { return m_serverSetUp; }
    // The server's address and password come from console.ini's [server] (to be mended there), not from the
    // server list (mended with its Edit dialog).
    bool setInConsoleIni() const { return m_setInConsoleIni; }
    void setSetInConsoleIni(bool inConsoleIni) { m_setInConsoleIni = inConsoleIni; }

    // For a server of console.ini's [server]: its Password is read again (an admin may have changed it there);
    // it takes effect for every request from now on.
    void rereadConsoleIniPassword();

    // messages.txt into the broadcast table.
    void reloadSchedule();
    // One second of the broadcast timer.
    void messTick();
    QTimer& messTimer() { return m_messTimer; }
    // One message said on the server now, through the session as the timer says it; false when no link is open.
    bool broadcastNow(const QByteArray& message);
    // The schedule has messages to broadcast.
    bool broadcasts() const;
    // Why broadcasts and background reads are held back; empty while they run.
    const QString& pausedReason() const { return m_pausedReason; }

    // Each line of the console (what came, and the commands echoed) goes to logs/<section>/YYYY-MM-DD.log.
    void logCommand(const QByteArray& command);

    // Every `seconds` a "status" for the player history, while the server has a password; 0: none.
    void setHistoryPollSeconds(int seconds);
    int historyPollSeconds() const { return m_historyPoll.isActive() ? m_historyPoll.interval() / 1000 : 0; }

    // A "status" whose table is handed on (playersSeen, and users.txt once it is whole). `forAdmin`: the admin
    // asked for it (its answer shows in the console); otherwise it is a window's own look (a kick's check).
    void requestPlayerList(bool forAdmin);

    // The server's command and variable names for Tab completion, handed to `use` once known (asked of the
    // server the first time); an empty list when the server gives none.
    void withCompletionNames(std::function<void(const QList<QByteArray>&)> use);
    // The names are asked again at the next Tab (another map may bring others).
    void forgetCompletionNames();

    // Bans `address` on the server (banaddr); false when no link is open. A player on the server from it now
    // stays until kicked.
    bool banAddress(const QByteArray& address);

    // Where its bans with an end or a reason are kept (the directory's); nullptr for a runtime alone.
    void setTimedBans(TimedBans* bans) { m_timedBans = bans; }
    TimedBans* timedBans() const { return m_timedBans; }

    // A line for whoever shows this server's console, kept in its transcript too.
    void tell(const QString& line);

    // The server's scheduled commands (its tasks.txt), run through the session at the schedule's priority.
    TaskSchedule& tasks() { return *m_tasks; }
    // While paused, a task that falls due is skipped (and told so), not sent; "Run now" still sends.
    void setSchedulesPaused(bool paused) { m_schedulesPaused = paused; }
    // Whether this program runs the servers' timed tasks (on by default). A program beside the one that runs
    // them (the command line) turns it off before it makes a runtime: its runtimes then neither read nor write
    // the tasks file, and run no task, whatever map change they see.
    static void setTasksRunHere(bool run);
    // Some task is on: the runtime must go on without a tab.
    bool runsTasks() const;
    // The server was seen on `map` (the server list's poll): tasks of each map change may run.
    void serverMapSeen(const QByteArray& map);

    // The file where every change made to this server is logged (actions.log beside its messages.txt).
    const QString& actionsLogPath() const { return m_actionsLogPath; }

signals:
    // A message for the status bar, while this server is in front.
    void statusMessage(const QString& text, int timeoutMs);
    // A line for the console, and a dim one saying what the program read on its own.
    void note(const QString& line);
    void backgroundNote(const QString& line);
    void pausedReasonChanged(const QString& reason);
    // The players of an rcon "status" answer (the admin's, a window's or the history's own), with addresses.
    // `whole`: the table came whole.
    void playersSeen(const QList<core::SeenPlayer>& players, bool whole);
    // How a player-list ask ended; `forAdmin` as it was asked.
    void playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason, bool forAdmin);
    // A command the program sent for the admin (a ban), for the console to show.
    void commandSent(const QByteArray& command);
    // The server's name (and so its titles) changed.
    void renamed();
    // messages.txt was read again: whether the server broadcasts may have changed.
    void scheduleReloaded();
    // A watched variable (watched-variables.txt) changed between two polls, for the desktop's notification.
    void watchedVariableChanged(const QString& title, const QString& text);
    // The tasks or their state changed (whether the server runs tasks may have changed).
    void tasksChanged();
    // A change made to the server was logged.
    void actionRecorded(const core::Action& action);

private:
    void backgroundPausedChanged(bool paused);
    void pollForHistory();
    void buildTasks(const QString& filesFolder);
    void recordChange(const QByteArray& command, const QDateTime& sentAt, Action::Outcome outcome,
        const QByteArray& answer);

    ServerEntry m_entry;
    QString m_programFolder;
    SharedState m_state;
    ServerSession m_session;
    bool m_serverSetUp = false;
    bool m_setInConsoleIni = false;

    QTimer m_messTimer;
    QString m_pausedReason;
    int m_skippedBroadcasts = 0;
    bool m_noPasswordTold = false;

    QTimer m_historyPoll;
    bool m_historyAskOut = false;
    // Player-list asks out now, in the order asked: whether the admin asked for each.
    QList<bool> m_playerListsForAdmin;

    // The server's command and variable names for Tab completion, asked once per connection and map.
    struct CompletionNames {
        bool known = false;
        bool asking = false;
        QList<QByteArray> names;
        QList<std::function<void(const QList<QByteArray>&)>> waiting;
    } m_completion;
    int m_completionGeneration = 0;

    TimedBans* m_timedBans = nullptr;
    std::unique_ptr<TranscriptLog> m_transcript;
    std::unique_ptr<VariableWatch> m_variableWatch;
    bool m_transcriptFailureTold = false;

    std::unique_ptr<TaskSchedule> m_tasks;
    bool m_schedulesPaused = false;
    QString m_actionsLogPath;
    QByteArray m_desktopUser;
    bool m_actionsFailureTold = false;
};

} // namespace core
