/*
 * Keeps the task file in memory, works out each enabled timed task's next run into m_next, and
 * sends due tasks through the injected send callback after checking the injected hold callback.
 * load reads the file and records runs missed while the program was off. tick, driven by a
 * one-second timer that runs only while m_next is non-empty, sends what has fallen due, and
 * mapSeen runs map-change tasks. Each edit saves at once and restores the previous file if that
 * save fails, then recomputes and emits changed. m_running and m_generation keep answers of runs
 * already sent from reaching a task after a remove.
 */
#include "core/TaskSchedule.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {
namespace {

// Example: (1, false) gives "1 run", (3, false) gives "3 runs", and (50, true) gives "More than 50
// runs".
QString runCount(int count, bool more)
{
    if (more)
        return TaskSchedule::tr("More than %1 runs").arg(count);
    return count == 1 ? TaskSchedule::tr("1 run") : TaskSchedule::tr("%1 runs").arg(count);
}

// Shown in the schedule's zone rather than UTC: weekday, day, month and 24-hour time.
QString shownTime(const QDateTime& time, const QTimeZone& zone)
{
    return time.toTimeZone(zone).toString(QStringLiteral("ddd d MMM HH:mm"));
}

} // namespace

// The clock and zone default to the system's and can be replaced through setClock and setZone. The
// timer is not started here; only updateTimer starts it.
TaskSchedule::TaskSchedule(const QString& path, Send send, HoldCheck hold, QObject* parent)
    : QObject(parent), m_path(path), m_send(std::move(send)), m_hold(std::move(hold)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }), m_zone(QTimeZone::systemTimeZone())
{
    m_timer.setObjectName(QStringLiteral("taskTimer"));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TaskSchedule::tick);
}

// A new clock or zone moves every next run, so m_next is rebuilt at once.
void TaskSchedule::setClock(Clock clock)
{
    m_clock = std::move(clock);
    recompute();
}

void TaskSchedule::setZone(const QTimeZone& zone)
{
    m_zone = zone;
    recompute();
}

QDateTime TaskSchedule::now() const
{
    // Whatever zone the clock returns, times are compared in UTC.
    return m_clock().toUTC();
}

// Quotes the command for told messages; characters outside Latin-1 show as '?'.
QString TaskSchedule::named(const Task& task) const
{
    return QStringLiteral("\"%1\"").arg(toText(task.command));
}

// Checks a file on disk without loading it. A missing or unreadable file counts as having none,
// and only enabled tasks whose time was understood count.
bool TaskSchedule::fileHasEnabledTasks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const Task& task : readTasksFile(file.readAll()).tasks())
        if (task.enabled && task.when)
            return true;
    return false;
}

bool TaskSchedule::load(QString* error)
{
    // Everything is reset before reading, so a missing file gives an empty schedule and a failed
    // reload leaves no stale tasks.
    m_file = {};
    m_next.clear();
    m_unreadable = false;
    QFile file(m_path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            // Never written over: what it holds is the admin's, even when this run cannot read it.
            m_unreadable = true;
            if (error)
                *error = file.errorString();
            // m_next was cleared above, so updateTimer stops the timer. save and tick refuse while
            // m_unreadable holds.
            updateTimer();
            emit changed();
            return false;
        }
        m_file = readTasksFile(file.readAll());
    }

    // What fell due while the program was not running is told, not sent late.
    const QDateTime at = now();
    bool marked = false;
    for (TasksFile::Block& block : m_file.blocks) {
        if (!block.task)
            continue;
        Task& task = *block.task;
        if (!task.made.isValid()) {
            // Written by hand without one: counted from now on.
            task.made = at;
            marked = true;
        }
        if (!task.enabled || !task.when || !task.when->timed())
            continue;
        // Each run counted here is recorded through lastDue and an explanatory lastResult, and
        // told; none of them is sent.
        const DueRuns due = dueBetween(*task.when, task.made, task.countedFrom(), at, m_zone);
        if (due.count == 0)
            continue;
        task.lastDue = due.last;
        task.lastResult = "skipped: the program was not running";
        marked = true;
        const QString count = runCount(due.count, due.more);
        emit told(tr("Task %1: %2 skipped while the program was not running (the last due %3).")
                      .arg(named(task), count, shownTime(due.last, m_zone)));
    }
    // Saved only when something changed. A failed save is told through saveQuietly and does not
    // fail the load.
    if (marked)
        saveQuietly();
    recompute();
    emit changed();
    return true;
}

std::optional<Task> TaskSchedule::task(int id) const
{
    if (const Task* found = m_file.find(id))
        return *found;
    return std::nullopt;
}

std::optional<QDateTime> TaskSchedule::nextRunOf(int id) const
{
    const auto found = m_next.constFind(id);
    if (found == m_next.cend())
        return std::nullopt;
    return *found;
}

// Unlike the timer, this also counts map-change tasks, since only a parsed `when` is required.
bool TaskSchedule::hasEnabledTasks() const
{
    for (const TasksFile::Block& block : m_file.blocks)
        if (block.task && block.task->enabled && block.task->when)
            return true;
    return false;
}

bool TaskSchedule::save(QString* error)
{
    // The flag set by a failed load stops every later save from replacing a file this run never
    // read.
    if (m_unreadable) {
        if (error)
            *error = tr("the file could not be read at start, so it is not written over");
        return false;
    }
    // It holds commands: the owner's only, like the other files that do.
    return replaceFile(m_path, tasksFileBytes(m_file), error, Fallback::None, Access::OwnerOnly);
}

void TaskSchedule::saveQuietly()
{
    QString error;
    if (save(&error)) {
        m_saveFailureTold = false;
        return;
    }
    // std::exchange tells a failure only once in a row. A later successful save clears the flag,
    // so the next failure is told again.
    if (!std::exchange(m_saveFailureTold, true))
        emit told(tr("The tasks could not be saved to %1: %2. They run on as shown until the program ends.")
                      .arg(m_path, error));
}

std::optional<int> TaskSchedule::add(const QByteArray& command, const TaskWhen& when, bool enabled, QString* error)
{
    // The whole file is copied so that a failed save can restore it exactly.
    const TasksFile before = m_file;
    Task task;
    task.id = m_file.freeId();
    task.command = command;
    task.when = when;
    task.enabled = enabled;
    task.made = now();
    // A single run whose time has passed would never come: kept, but told, not run late.
    if (when.kind == TaskWhen::Kind::Once && !nextRun(when, task.made, task.made, m_zone)) {
        task.lastDue = task.made;
        task.lastResult = "skipped: its time had passed when it was made";
    }
    m_file.blocks.append({task, {}});
    if (!save(error)) {
        m_file = before;
        return std::nullopt;
    }
    if (!task.lastResult.isEmpty())
        emit told(tr("Task %1 will not run: %2 had passed when it was made.").arg(named(task), describeWhen(when)));
    recompute();
    emit changed();
    return task.id;
}

bool TaskSchedule::change(int id, const QByteArray& command, const TaskWhen& when, bool enabled, QString* error)
{
    const TasksFile before = m_file;
    Task* task = m_file.find(id);
    if (!task) {
        if (error)
            *error = tr("the task is no longer there");
        return false;
    }
    // Only a new command or a new time counts as rescheduling. Toggling enabled alone keeps made,
    // so setEnabled never resets it.
    const bool rescheduled = task->command != command || task->when != when;
    const bool switchedOn = enabled && !task->enabled;
    task->command = command;
    task->when = when;
    task->whenAsWritten.clear();
    task->enabled = enabled;
    if (rescheduled) {
        // Counted afresh from now: nothing before the change was due under it.
        task->made = now();
        task->lastDue = {};
    } else if (switchedOn) {
        task->lastDue = now();
    }
    if (!save(error)) {
        m_file = before;
        return false;
    }
    recompute();
    emit changed();
    return true;
}

bool TaskSchedule::setEnabled(int id, bool enabled, QString* error)
{
    const Task* task = m_file.find(id);
    if (!task || !task->when) {
        if (error)
            *error = task ? tr("the task's time is not understood") : tr("the task is no longer there");
        return false;
    }
    // Passes the stored command and time unchanged, so change sees no rescheduling.
    return change(id, task->command, *task->when, enabled, error);
}

bool TaskSchedule::remove(int id, QString* error)
{
    const TasksFile before = m_file;
    const qsizetype removed
        = m_file.blocks.removeIf([id](const TasksFile::Block& block) { return block.task && block.task->id == id; });
    // Nothing matched: the task was already gone. That is not an error, and nothing is saved.
    if (removed == 0)
        return true;
    if (!save(error)) {
        m_file = before;
        return false;
    }
    // A run of it still out: its answer goes nowhere.
    m_running.remove(id);
    // Raising m_generation makes the callback of every run sent before now, for any task, ignore
    // its answer.
    ++m_generation;
    recompute();
    emit changed();
    return true;
}

bool TaskSchedule::runNow(int id, QString* why)
{
    const Task* task = m_file.find(id);
    if (!task) {
        if (why)
            *why = tr("the task is no longer there");
        return false;
    }
    const Hold hold = m_hold();
    // What the admin asks for goes even while the server refuses the password (it may be the test of a new
    // one), as a typed command does; never without any password.
    if (hold == Hold::NoPassword || hold == Hold::NoLink) {
        if (why)
            *why = hold == Hold::NoPassword ? tr("no rcon password is kept for this server")
                                            : tr("no link to the server is open");
        return false;
    }
    if (m_running.contains(id)) {
        if (why)
            *why = tr("its last run's answer is still awaited");
        return false;
    }
    const bool sent = runTask(id, RequestPriority::Admin);
    // Saves lastRun, or the not-sent result that runTask wrote, whether or not the send was
    // queued.
    saveQuietly();
    emit changed();
    if (!sent && why)
        *why = tr("too many requests wait for the server");
    return sent;
}

bool TaskSchedule::runTask(int id, RequestPriority priority)
{
    Task* task = m_file.find(id);
    if (!task)
        return false;
    // lastRun and m_running are set before the send, so the task counts as running from the moment
    // its request can be answered.
    task->lastRun = now();
    m_running.insert(id);
    // A send attempt re-arms the one-time no-password notice in runDue.
    m_noPasswordTold = false;
    const int generation = m_generation;
    // QPointer drops answers that come after the schedule is destroyed. The generation check drops
    // answers to runs sent before a remove.
    const QPointer<TaskSchedule> alive(this);
    const bool queued
        = m_send(task->command, priority, [this, alive, id, generation](bool answered, const QByteArray& text) {
              if (alive && generation == m_generation)
                  finished(id, answered, text);
          });
    if (!queued) {
        m_running.remove(id);
        task->lastResult = "not sent: too many requests wait for the server";
        return false;
    }
    return true;
}

void TaskSchedule::finished(int id, bool answered, const QByteArray& text)
{
    m_running.remove(id);
    Task* task = m_file.find(id);
    if (!task)
        return;
    // Held back at its turn: the server had begun to refuse the password meanwhile.
    if (!answered && m_hold() == Hold::PasswordRefused)
        task->lastResult = "refused password";
    else
        task->lastResult = taskResult(answered, text);
    saveQuietly();
    emit ran(id, task->command, task->lastResult);
    emit changed();
}

void TaskSchedule::tick()
{
    if (m_unreadable)
        return;
    const QDateTime at = now();
    // The clock was set back: the next runs are worked out again from the new time.
    if (m_lastTick.isValid() && at < m_lastTick)
        recompute();
    m_lastTick = at;
    QList<int> due;
    for (auto next = m_next.cbegin(); next != m_next.cend(); ++next)
        if (next.value() <= at)
            due.append(next.key());
    if (due.isEmpty())
        return;
    // Due tasks are handled in ascending id order, whatever order m_next iterates in.
    std::sort(due.begin(), due.end());
    for (int id : std::as_const(due)) {
        Task* task = m_file.find(id);
        if (!task || !task->enabled || !task->when)
            continue;
        const DueRuns runs = dueBetween(*task->when, task->made, task->countedFrom(), at, m_zone);
        if (runs.count == 0)
            continue;
        task->lastDue = runs.last;
        // Example: three runs are due and the last is within kLateMs of now. Two are told as
        // skipped and the last is sent. If the last is older than kLateMs, all three are skipped
        // and none is sent.
        const bool late = runs.last.msecsTo(at) > kLateMs;
        const int skipped = runs.count - (late ? 0 : 1);
        if (skipped > 0 || runs.more) {
            // When dueBetween stopped counting (more), the message gives "More than count" instead
            // of the skipped number.
            const QString count = runCount(runs.more ? runs.count : skipped, runs.more);
            emit told(tr("Task %1: %2 skipped, the program was held up past their time (the last due %3).")
                          .arg(named(*task), count, shownTime(runs.last, m_zone)));
        }
        if (late)
            task->lastResult = "skipped: the program was held up past its time";
        else
            runDue(*task);
    }
    saveQuietly();
    recompute();
    emit changed();
}

void TaskSchedule::mapSeen(const QByteArray& map)
{
    // Nothing happens unless m_mapWatch.seen accepts the map, or while the file is unreadable.
    if (!m_mapWatch.seen(map) || m_unreadable)
        return;
    const QDateTime at = now();
    bool any = false;
    for (const Task& task : m_file.tasks()) {
        if (!task.enabled || !task.when || task.when->kind != TaskWhen::Kind::MapChange)
            continue;
        any = true;
        // The loop's task is const, so find gives the stored one; lastDue and lastResult must land
        // in m_file to be saved.
        Task* live = m_file.find(task.id);
        live->lastDue = at;
        runDue(*live);
    }
    if (any) {
        saveQuietly();
        emit changed();
    }
}

void TaskSchedule::runDue(Task& task)
{
    if (m_running.contains(task.id)) {
        task.lastResult = "skipped: its last run's answer was still awaited";
        return;
    }
    // Only Hold::None sends. Every other hold records why the run was not sent and leaves it
    // unsent.
    switch (m_hold()) {
    case Hold::None:
        runTask(task.id, RequestPriority::Scheduled);
        return;
    case Hold::PasswordRefused:
        // Counted, and told in one line once the server takes the password again.
        ++m_skippedWhilePaused;
        task.lastResult = "skipped: the server refuses the password";
        return;
    case Hold::NoPassword:
        task.lastResult = "not sent: no rcon password is kept";
        // Emitted once, until a later runTask clears m_noPasswordTold.
        if (!std::exchange(m_noPasswordTold, true))
            emit told(tr("Tasks are not sent: no rcon password is kept for this server."));
        return;
    case Hold::NoLink:
        task.lastResult = "not sent: no link to the server";
        return;
    case Hold::Paused:
        task.lastResult = "skipped: schedules are paused";
        return;
    }
}

void TaskSchedule::recompute()
{
    // m_next is rebuilt from scratch, so tasks that were disabled, removed or are no longer timed
    // drop out.
    m_next.clear();
    for (const TasksFile::Block& block : m_file.blocks)
        if (block.task)
            recompute(*block.task);
    updateTimer();
}

void TaskSchedule::recompute(const Task& task)
{
    if (!task.enabled || !task.when || !task.when->timed() || m_unreadable)
        return;
    // Starting from the later of countedFrom and now keeps a rebuilt next run from landing before
    // now.
    const QDateTime from = qMax(task.countedFrom(), now());
    // When there is no next run, the task stays out of m_next and tick never considers it.
    if (const std::optional<QDateTime> next = nextRun(*task.when, task.made, from, m_zone))
        m_next.insert(task.id, *next);
}

void TaskSchedule::updateTimer()
{
    // A timer only while something runs at a time: a server with none costs nothing.
    if (m_next.isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

} // namespace core
