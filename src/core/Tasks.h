#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace core {

inline const QString kTasksFile = QStringLiteral("tasks.txt");

// A server's scheduled commands ("tasks"): what each runs and when, the file that keeps them, and the rule
// that says when a task runs next. Nothing here reads a clock: every time is handed in, so the rules can be
// driven through days and daylight-saving changes in a test.

// When a task runs.
struct TaskWhen {
    enum class Kind {
        EveryMinutes, // every `minutes`, counted from when the task was made or last changed
        Daily, // at `time` on the weekdays of `days`, in the desktop's time zone
        Once, // at `date` `time`, in the desktop's time zone
        MapChange, // each time the server is seen on another map
    };
    // Weekday bits, Monday first (Qt::Monday is 1).
    static constexpr quint8 kEveryDay = 0x7F;
    static constexpr quint8 dayBit(int dayOfWeek) { return quint8(1u << (dayOfWeek - 1)); }
    // A week: the longest period a task is given (longer ones are better said as daily on one weekday).
    static constexpr int kMaxMinutes = 7 * 24 * 60;

    Kind kind = Kind::EveryMinutes;
    int minutes = 60;
    QTime time = QTime(0, 0);
    quint8 days = kEveryDay;
    QDate date;

    bool operator==(const TaskWhen&) const = default;
    // Whether the task runs at times (not on an event).
    bool timed() const { return kind != Kind::MapChange; }
};

// How the file writes `when`: "every 5", "daily 03:30 mon,tue", "daily 03:30" (every day), "once 2026-12-24 18:00",
// "map change".
QByteArray whenText(const TaskWhen& when);
// Reads that form back; none when it does not make a valid when (a minute count out of range, no weekday, a
// date that is no date).
std::optional<TaskWhen> readWhen(QByteArrayView text);
// For the window: "every 5 minutes", "daily at 03:30 (Mon, Tue)", "once, 24 Dec 2026 at 18:00", "at each map change".
QString describeWhen(const TaskWhen& when);

// The instant a wall-clock time `date` `time` stands for in `zone`. A time the clocks skip that day (it lies in
// a daylight-saving gap) stands for the moment they skip; a time they pass twice stands for its first passing.
QDateTime zoneInstant(const QDate& date, const QTime& time, const QTimeZone& zone);

// The first time the task runs strictly after `after`; none for a task that runs on an event, or that has no
// more run (a single run already past). Every N minutes counts from `anchor`: anchor + N, anchor + 2N, ...
std::optional<QDateTime> nextRun(
    const TaskWhen& when, const QDateTime& anchor, const QDateTime& after, const QTimeZone& zone);

// The times a task was due in (`from`, `to`]: how many (counted up to `limit`), and the last of them.
struct DueRuns {
    int count = 0;
    bool more = false; // more than `limit` were due
    QDateTime last;
};
DueRuns dueBetween(const TaskWhen& when, const QDateTime& anchor, const QDateTime& from, const QDateTime& to,
    const QTimeZone& zone, int limit = 1000);

// Tells when a server changed maps, from what is seen of it: the status query of the server list, or a "status"
// answer. The first map seen is where the server stands, not a change; the same map seen again (by the next
// poll, or by an answer right after it) is no change either.
class MapWatch {
public:
    // True when `map` differs from the map seen before; an empty name (nothing known) changes nothing.
    bool seen(const QByteArray& map);
    // The server may be another from now on (its address changed): the next map seen is a first one.
    void forget() { m_map.clear(); }
    const QByteArray& map() const { return m_map; }

private:
    QByteArray m_map;
};

// One task as the file keeps it.
struct Task {
    int id = 0; // its section, [task <id>]: unique within the file
    QByteArray command;
    bool enabled = true;
    // What its "when" says; none when the file's text is not understood (then `whenAsWritten` is kept, and the
    // task never runs until it is given a when again).
    std::optional<TaskWhen> when;
    QByteArray whenAsWritten;
    QDateTime made; // UTC: when it was made or its command or time last changed (every N minutes counts from it)
    QDateTime lastDue; // UTC: the last time it was due that was dealt with (run, or told as skipped)
    QDateTime lastRun; // UTC: when it last went to the server
    QByteArray lastResult; // what became of its last run (or of the last one skipped, and why)
    // Lines of its section the program does not manage (other keys, comments), kept in order as read.
    QList<QByteArray> otherLines;

    bool operator==(const Task&) const = default;
    // The instant from which missed runs are counted.
    QDateTime countedFrom() const { return lastDue.isValid() && lastDue > made ? lastDue : made; }
};

// A whole tasks file: what stands before the first section and the sections the program does not manage are
// kept as read and written back in their places.
struct TasksFile {
    struct Block {
        std::optional<Task> task; // a task section
        QByteArray raw; // otherwise the section's lines as read (with their line ends)
        int rawNumber = 0; // the number of a "[task <n>]" section kept raw (its number is taken)
    };
    QByteArray head;
    QList<Block> blocks;

    QList<Task> tasks() const;
    Task* find(int id);
    const Task* find(int id) const;
    // A number no task of the file has.
    int freeId() const;
};

// The file's bytes read: one section a task, "[task <n>]", then key=value lines (command, when, enabled, made,
// last-due, last-run, last-result). Values keep every byte but a line end; a backslash, CR and LF are written
// "\\", "\r" and "\n". A task section without a command is kept as written, not as a task. Two sections with one
// number: the second gets a free one.
TasksFile readTasksFile(const QByteArray& content);
QByteArray tasksFileBytes(const TasksFile& file);

// The first line of a command's answer for a task's result: "no answer", "refused password", "(nothing printed)"
// for an empty answer, or the line (cut at 200 bytes).
QByteArray taskResult(bool answered, const QByteArray& text);

} // namespace core
