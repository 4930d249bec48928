#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

#include "core/RequestPacer.h"
#include "core/Tasks.h"

namespace core {

// One server's scheduled commands as they run: read from its tasks file, changed and written back at once, run
// when due through whatever `send` hands them to (the server's session, so through its pacer), their last run,
// result and next run kept. Time comes from a clock that tests replace, and wall-clock times are read in a zone
// that tests set.
//
// A run that fell due while the program was not running, or while it was held up far past its time (a computer
// that slept), is told as skipped and never sent late; several due at once run once at most. Nothing goes
// without a password, and while the server refuses the one given, scheduled runs are skipped (each would be one
// more wrong password against an allowance all of the server's admins share) and counted for one line later.
class TaskSchedule : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Why a task cannot go out now.
    enum class Hold {
        None,
        NoPassword, // no rcon password is kept for the server
        PasswordRefused, // the server refuses the one given
        NoLink, // no link to the server is open
        Paused, // the admin paused every schedule (the tray's "Pause all schedules")
    };
    using HoldCheck = std::function<Hold()>;
    using Done = std::function<void(bool answered, const QByteArray& text)>;
    // Hands a task's command on; `done` runs once with its answer. False when it could not even be queued.
    using Send = std::function<bool(const QByteArray& command, RequestPriority priority, Done done)>;

    // A run more than this far past its time is too late to send.
    static constexpr qint64 kLateMs = 60 * 1000;

    TaskSchedule(const QString& path, Send send, HoldCheck hold, QObject* parent = nullptr);

    void setClock(Clock clock);
    void setZone(const QTimeZone& zone);
    const QTimeZone& zone() const { return m_zone; }
    QDateTime now() const;
    const QString& path() const { return m_path; }

    // Whether the tasks file at `path` holds a task that is on (the server's runtime must run without a tab).
    static bool fileHasEnabledTasks(const QString& path);

    // Reads the file (none: no tasks). What fell due while the program was not running is told as skipped.
    // False, with the reason, when a file is there but cannot be read: then nothing runs and nothing is
    // written over it this run.
    bool load(QString* error = nullptr);

    QList<Task> tasks() const { return m_file.tasks(); }
    std::optional<Task> task(int id) const;
    // When the task runs next; none for one that is off, runs on an event, or will not run again.
    std::optional<QDateTime> nextRunOf(int id) const;
    // A run's answer is awaited.
    bool running(int id) const { return m_running.contains(id); }
    bool hasEnabledTasks() const;

    // Each change is written to the file at once; when the write fails nothing changes, and `error` says why.
    std::optional<int> add(const QByteArray& command, const TaskWhen& when, bool enabled, QString* error = nullptr);
    bool change(int id, const QByteArray& command, const TaskWhen& when, bool enabled, QString* error = nullptr);
    bool setEnabled(int id, bool enabled, QString* error = nullptr);
    bool remove(int id, QString* error = nullptr);
    // Runs the task once, now, as the admin asked (ahead of the schedule, which it leaves as it was). False, with
    // why, when it cannot go.
    bool runNow(int id, QString* why = nullptr);

    // Every timed task that is due runs once (or is told as skipped). The timer calls it each second while a
    // timed task is on; tests on a fake clock call it themselves.
    void tick();
    QTimer& timer() { return m_timer; }
    // The server was seen on `map` (the server list's poll, a status answer): tasks of each map change run when
    // it is another map than the one seen before.
    void mapSeen(const QByteArray& map);
    // The server may be another one from now on: its next map seen is not a change.
    void forgetMap() { m_mapWatch.forget(); }
    // Runs skipped while the server refused the password, since last taken.
    int takeSkippedWhilePaused() { return std::exchange(m_skippedWhilePaused, 0); }

signals:
    // The list, or a task's run, result or next run, changed.
    void changed();
    // A line for the server's console: runs skipped, and why; a file that could not be written.
    void told(const QString& line);
    // A task went to the server and this became of it.
    void ran(int id, const QByteArray& command, const QByteArray& result);

private:
    bool save(QString* error);
    // Saves after a run: a failure is told once, and the schedule runs on from memory.
    void saveQuietly();
    bool runTask(int id, RequestPriority priority);
    // A scheduled run that fell due now: sent, or its result says why not.
    void runDue(Task& task);
    void finished(int id, bool answered, const QByteArray& text);
    void recompute();
    void recompute(const Task& task);
    void updateTimer();
    QString named(const Task& task) const;

    QString m_path;
    Send m_send;
    HoldCheck m_hold;
    Clock m_clock;
    QTimeZone m_zone;
    TasksFile m_file;
    bool m_unreadable = false;
    bool m_saveFailureTold = false;
    bool m_noPasswordTold = false;
    QHash<int, QDateTime> m_next;
    QSet<int> m_running;
    MapWatch m_mapWatch;
    int m_skippedWhilePaused = 0;
    QDateTime m_lastTick;
    QTimer m_timer;
    // Tells a run's answer whether its task is still the one that was sent (it may have been removed meanwhile).
    int m_generation = 0;
};

} // namespace core
