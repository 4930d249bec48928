#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/PasswordStore.h"
#include "core/PlayerHistory.h"
#include "core/ServerPoller.h"
#include "core/ServerListModel.h"
#include "core/ServerRuntime.h"
#include "core/ServersFile.h"
#include "core/WatchList.h"

#include <QDateTime>

namespace core {

class TimedBans;

// Something the program does on its own while it runs, window or not: what it is, and when it is next due
// (invalid: no set time, as a broadcast's).
struct RunningWork {
    QString what;
    QDateTime next;
};

// Every server the program knows and what spans them, with no widget, built once at start: the list of
// servers (console.ini's [server] as the first entry, like any other), their passwords, the status poller, the
// player history and the watch list, and one runtime per server in use. A runtime lives while its server has a
// tab or broadcasts; whatever needs a server's conversation (a tab, the history, send to many, a schedule) asks
// the directory for its runtime, and nothing else opens one.
class ServerDirectory : public QObject {
    Q_OBJECT
public:
    explicit ServerDirectory(const QString& programFolder, QObject* parent = nullptr);
    ~ServerDirectory() override;

    const QString& folder() const { return m_folder; }
    QString iniPath() const { return programFile(m_folder, kIniFile); }

    // Reads the list of servers, the history's settings and the watch list (what cannot be read is told
    // through statusMessage).
    void load();
    // The list read again (after a first start wrote console.ini): runtimes take their entries' new names.
    void reloadServers();

    ServersFile& servers() { return m_servers; }
    PasswordStore& passwords() { return m_passwords; }
    ServerPoller& poller() { return *m_poller; }
    // The servers as one item model, for every view that lists them (the server list, Send to servers, the
    // Servers menu); it follows the poller and the runtimes' schedules.
    ServerListModel& listModel() { return *m_listModel; }
    PlayerHistory& history() { return m_history; }
    WatchList& watchList() { return m_watchList; }
    // Opened when first needed, so that a first start that is cancelled leaves the folder as it found it;
    // false (told once) when it cannot be kept this run.
    bool historyUsable();
    // Seconds between the history's own "status" asks of each server with a tab ([history] PollSeconds).
    int historyPollSeconds() const { return m_historyPollSeconds; }

    // The first server's runtime: it is there from the start (its tab stays for the whole run), connected or not.
    ServerRuntime& firstRuntime();
    // The runtime of `section`, or nullptr when the server is not in use.
    ServerRuntime* runtime(const QByteArray& section) const;
    // The runtime of the server the history knows as `serverKey` ("host:port"), or nullptr.
    ServerRuntime* runtimeByKey(const QString& serverKey) const;
    QList<ServerRuntime*> runtimes() const;

    // The runtime of a server of the list, made and connected with its kept password when it has none, and held
    // for the caller until it calls release(); `ready` is called later, never from within (nullptr: the server
    // is not in the list, and nothing is held). `passwordMissing`: no place keeps a password for it.
    using Ready = std::function<void(ServerRuntime* runtime, bool passwordMissing)>;
    void openRuntime(const QByteArray& section, Ready ready);
    // Whether the server's schedule has messages it broadcasts (its runtime runs them).
    bool broadcasting(const QByteArray& section) const;
    // The server's actions log (the changes the program made to it), whether or not it is in use.
    QString actionsLogPath(const QByteArray& section) const;
    // The server's address and password (looked up again) go to its runtime, whose link opens or moves.
    void connectRuntime(const QByteArray& section);
    // A holder (a tab, a send to many servers) lets go of the runtime: it goes once nobody holds it, unless its
    // schedule has messages to broadcast.
    void release(const QByteArray& section);
    // A server removed from the list: its runtime goes.
    void forget(const QByteArray& section);
    // Every server of the list with messages to broadcast runs its schedule from the start, tab or not.
    void startBroadcastingServers();
    // The status poller asks every server of the list.
    void startPolling();

    // Timed bans: kept in the history, lifted when they end.
    TimedBans& timedBans() { return *m_timedBans; }
    // What would stop with the program: servers that broadcast, timed bans still to lift. Soonest first, those
    // without a time last.
    QList<RunningWork> runningWork() const;
    // Every server's broadcasts held (the tray's "Pause all schedules") or let go again.
    void setSchedulesPaused(bool paused);
    bool schedulesPaused() const { return m_schedulesPaused; }

    // Players of one answer from a server: into the history, and checked against the watch list.
    void playersSeen(const QByteArray& section, const QList<SeenPlayer>& players, bool whole);

signals:
    void runtimeAdded(core::ServerRuntime* runtime);
    void runtimeRemoved(const QByteArray& section);
    // A server's schedule started or stopped having messages to broadcast (see broadcasting()).
    void broadcastingChanged(const QByteArray& section, bool broadcasting);
    void statusMessage(const QString& text, int timeoutMs);
    // A server's runtime was connected with no password from any place (settings file, keyring, this run's
    // memory): its background and scheduled work waits until one is given.
    void passwordNeeded(const QByteArray& section);
    // A watched name or address is on a server (once a stay), for the desktop's notification.
    void watchedPlayerSeen(const QString& title, const QString& text);
    // A change made to a server was added to its actions log.
    void actionRecorded(const QByteArray& section);

private:
    ServerRuntime* addRuntime(const ServerEntry& entry);
    void makeRuntime(const QByteArray& section, std::function<void(ServerRuntime*, bool passwordMissing)> made);
    void dropIfUnheld(const QByteArray& section);
    void lookUpPassword(const ServerEntry& entry, std::function<void(std::optional<QByteArray>)> done);
    // The runtime connected with the password found; none found: the list says so and the frame asks for one.
    void connectWith(ServerRuntime& runtime, const ServerEntry& server, const std::optional<QByteArray>& password);
    void polled(const QByteArray& section);
    void readHistorySettings();

    QString m_folder;
    ServersFile m_servers;
    PasswordStore m_passwords;
    std::unique_ptr<ServerPoller> m_poller;
    std::unique_ptr<ServerListModel> m_listModel;
    QHash<QByteArray, ServerRuntime*> m_runtimes;
    QHash<QByteArray, int> m_holders; // per section: the holders of its runtime (tabs, sends to many)
    PlayerHistory m_history;
    bool m_historyOpened = false;
    bool m_historyFailureTold = false;
    WatchList m_watchList;
    WatchStays m_watchStays;
    bool m_watchStaysRead = false; // loaded at load(): never written over before it was read
    bool m_watchStaysFailureTold = false;
    int m_historyPollSeconds = 60;
    std::unique_ptr<TimedBans> m_timedBans;
    bool m_schedulesPaused = false;
};

} // namespace core
