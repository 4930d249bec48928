/*
 * Reads and writes a server's tasks file, reads and prints the "when" of a task, and works out
 * from a zone and handed-in times when a task runs next and how many runs fell due in a span.
 * readTasksFile splits the bytes into lines that keep their ends, keeps what stands before the
 * first header as the head, and turns each section into a block. readTaskSection makes a block a
 * task, and any other section stays raw; tasksFileBytes writes the raw blocks back as read and the
 * tasks in one fixed form. nextRun builds on zoneInstant for wall-clock times, and dueBetween
 * builds on nextRun. MapWatch and taskResult stand apart: one tells map changes from what is seen,
 * the other shortens an answer into a result.
 */
#include "core/Tasks.h"

#include <QLocale>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include "core/ConnectionState.h"

namespace core {
namespace {

// Index 0 is Monday, so a Qt dayOfWeek minus one picks the name; readDays and whenText both use
// this order, which makes it part of the file format.
const char* const kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only the end is cut at a CR as well, so a line from a CRLF file loses its CR without trailing
// spaces inside a value being read as one.
QByteArray trimBlanks(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && (isBlank(text[end - 1]) || text[end - 1] == '\r'))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

// Any text that QTime cannot read as hours and minutes gives none, and the caller then rejects the
// whole when.
std::optional<QTime> readClockTime(QByteArrayView text)
{
    // HH:MM, as the window writes it; a time of day only.
    const QTime time = QTime::fromString(QString::fromLatin1(text.toByteArray()), QStringLiteral("HH:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Names are lowercased and trimmed one by one, and any name not in kDayNames fails the whole list;
// an empty one from a trailing comma fails too. For example "Mon,wed" gives dayBit(1)|dayBit(3) =
// 0x01|0x04 = 0x05.
std::optional<quint8> readDays(QByteArrayView text)
{
    quint8 days = 0;
    for (const QByteArray& name : text.toByteArray().toLower().split(',')) {
        const QByteArray day = trimBlanks(name);
        const auto found = std::find_if(
            std::begin(kDayNames), std::end(kDayNames), [&day](const char* known) { return day == known; });
        if (found == std::end(kDayNames))
            return std::nullopt;
        days |= TaskWhen::dayBit(int(found - std::begin(kDayNames)) + 1);
    }
    return days == 0 ? std::nullopt : std::optional<quint8>(days);
}

// The backslash is escaped first and on its own, so a value holding a real backslash followed by n
// is written "\\n" and never read back as a line feed.
QByteArray escapeValue(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray unescapeValue(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        if (next == 'r')
            out += '\r';
        else if (next == 'n')
            out += '\n';
        else if (next == '\\')
            out += '\\';
        else
            out += QByteArray{'\\', next}; // not ours: kept as written
    }
    return out;
}

// An invalid time gives empty text; tasksFileBytes only writes the times that are valid.
QByteArray timeText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate).toLatin1() : QByteArray();
}

// Text that cannot be read gives a null QDateTime, which the Task fields treat as never set.
QDateTime readTime(QByteArrayView text)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text.toByteArray()), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// A section header "[task <n>]": its number, or 0 when the line is another header or none.
int taskSectionNumber(const QByteArray& line)
{
    // "[task 12]" has size 9, so mid(6, 2) takes "12"; a number that is not positive, or is not a
    // number at all, gives 0 and the section is not read as a task.
    const QByteArray trimmed = trimBlanks(line);
    if (!trimmed.startsWith("[task ") || !trimmed.endsWith(']'))
        return 0;
    bool ok = false;
    const int number = trimmed.mid(6, trimmed.size() - 7).trimmed().toInt(&ok);
    return ok && number > 0 ? number : 0;
}

bool isSectionHeader(const QByteArray& line)
{
    // Any bracketed line starts a new block, so within a task section only key lines and other
    // text can follow its header.
    const QByteArray trimmed = trimBlanks(line);
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

// Everything a task section holds, its header's number given.
std::optional<Task> readTaskSection(int id, const QList<QByteArray>& lines)
{
    // The first command= and the first when= win. A later duplicate of either falls through to
    // otherLines and is written back after the managed keys. For enabled, made and the last-*
    // keys, the last line seen wins. Blank lines are dropped here because the writer adds one
    // after each section.
    Task task;
    task.id = id;
    bool hasCommand = false;
    bool hasWhen = false;
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = equals < 0 ? QByteArray() : trimBlanks(QByteArrayView(line).first(equals));
        QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1);
        if (value.endsWith('\r'))
            value.chop(1);
        if (key == "command" && !hasCommand) {
            task.command = unescapeValue(value);
            hasCommand = true;
        } else if (key == "when" && !hasWhen) {
            // A when that cannot be read leaves `when` empty but still counts as given, and the
            // raw value is kept so that the file keeps it.
            task.when = readWhen(value);
            if (!task.when)
                task.whenAsWritten = value;
            hasWhen = true;
        } else if (key == "enabled") {
            // Anything but "no", in any case, leaves the task on, and so does a missing key.
            task.enabled = trimBlanks(value).toLower() != "no";
        } else if (key == "made") {
            task.made = readTime(trimBlanks(value));
        } else if (key == "last-due") {
            task.lastDue = readTime(trimBlanks(value));
        } else if (key == "last-run") {
            task.lastRun = readTime(trimBlanks(value));
        } else if (key == "last-result") {
            task.lastResult = unescapeValue(value);
        } else if (!line.isEmpty()) {
            task.otherLines.append(line);
        }
    }
    // A when it does not understand leaves the task resting: it is never run on a guess.
    if (!hasCommand)
        return std::nullopt;
    return task;
}

} // namespace

// This must stay the inverse of readWhen. A daily task on every day leaves out the list; days 0x03
// at 03:30 give "daily 03:30 mon,tue".
QByteArray whenText(const TaskWhen& when)
{
    switch (when.kind) {
    case TaskWhen::Kind::EveryMinutes:
        return "every " + QByteArray::number(when.minutes);
    case TaskWhen::Kind::Daily: {
        QByteArray text = "daily " + when.time.toString(QStringLiteral("HH:mm")).toLatin1();
        if (when.days != TaskWhen::kEveryDay) {
            QList<QByteArray> names;
            for (int day = 1; day <= 7; ++day)
                if (when.days & TaskWhen::dayBit(day))
                    names.append(kDayNames[day - 1]);
            text += ' ' + names.join(',');
        }
        return text;
    }
    case TaskWhen::Kind::Once:
        return "once " + when.date.toString(Qt::ISODate).toLatin1() + ' '
            + when.time.toString(QStringLiteral("HH:mm")).toLatin1();
    case TaskWhen::Kind::MapChange:
        return "map change";
    }
    return {};
}

std::optional<TaskWhen> readWhen(QByteArrayView text)
{
    // Lowercasing and simplified() fold case and runs of whitespace, so "Every   5" reads as
    // ["every", "5"]. Since words are split on spaces, "daily 03:30 mon, tue" has four words and
    // is refused. Empty text gives [""], which matches no kind.
    const QList<QByteArray> words = trimBlanks(text).toLower().simplified().split(' ');
    if (words.isEmpty())
        return std::nullopt;
    TaskWhen when;
    const QByteArray& kind = words.first();
    if (kind == "every" && words.size() == 2) {
        bool ok = false;
        when.kind = TaskWhen::Kind::EveryMinutes;
        when.minutes = words[1].toInt(&ok);
        // 0 and anything above kMaxMinutes (10080) are refused, as is text that is not a number.
        if (!ok || when.minutes < 1 || when.minutes > TaskWhen::kMaxMinutes)
            return std::nullopt;
        return when;
    }
    if (kind == "daily" && (words.size() == 2 || words.size() == 3)) {
        when.kind = TaskWhen::Kind::Daily;
        const std::optional<QTime> time = readClockTime(words[1]);
        const std::optional<quint8> days = words.size() == 3 ? readDays(words[2]) : TaskWhen::kEveryDay;
        if (!time || !days)
            return std::nullopt;
        when.time = *time;
        when.days = *days;
        return when;
    }
    if (kind == "once" && words.size() == 3) {
        when.kind = TaskWhen::Kind::Once;
        when.date = QDate::fromString(QString::fromLatin1(words[1]), Qt::ISODate);
        const std::optional<QTime> time = readClockTime(words[2]);
        if (!when.date.isValid() || !time)
            return std::nullopt;
        when.time = *time;
        return when;
    }
    if (kind == "map" && words.size() == 2 && words[1] == "change") {
        when.kind = TaskWhen::Kind::MapChange;
        return when;
    }
    return std::nullopt;
}

QString describeWhen(const TaskWhen& when)
{
    // Meant for display only: the weekday names come from the default locale and are never read
    // back.
    const QLocale locale;
    switch (when.kind) {
    case TaskWhen::Kind::EveryMinutes:
        return when.minutes == 1 ? QStringLiteral("every minute")
                                 : QStringLiteral("every %1 minutes").arg(when.minutes);
    case TaskWhen::Kind::Daily: {
        const QString at = when.time.toString(QStringLiteral("HH:mm"));
        if (when.days == TaskWhen::kEveryDay)
            return QStringLiteral("daily at %1").arg(at);
        QStringList names;
        for (int day = 1; day <= 7; ++day)
            if (when.days & TaskWhen::dayBit(day))
                names.append(locale.dayName(day, QLocale::ShortFormat));
        return QStringLiteral("daily at %1 (%2)").arg(at, names.join(QStringLiteral(", ")));
    }
    case TaskWhen::Kind::Once:
        return QStringLiteral("once, %1 at %2")
            .arg(when.date.toString(QStringLiteral("d MMM yyyy")), when.time.toString(QStringLiteral("HH:mm")));
    case TaskWhen::Kind::MapChange:
        return QStringLiteral("at each map change");
    }
    return {};
}

QDateTime zoneInstant(const QDate& date, const QTime& time, const QTimeZone& zone)
{
    // The wall-clock time read as UTC, then moved by each offset the zone has around that day: a reading that
    // the zone shows as that very wall-clock time is an instant of it.
    const QDateTime asUtc(date, time, Qt::UTC);
    QList<int> offsets;
    for (const QDateTime& probe : {asUtc.addDays(-1), asUtc, asUtc.addDays(1)}) {
        const int offset = zone.offsetFromUtc(probe);
        if (!offsets.contains(offset))
            offsets.append(offset);
    }
    QDateTime first;
    for (int offset : std::as_const(offsets)) {
        const QDateTime instant = asUtc.addSecs(-offset);
        const QDateTime local = instant.toTimeZone(zone);
        // In an overlap, both offsets show the same wall-clock time, and the earlier instant is
        // kept, which is the first passing.
        if (local.date() == date && local.time() == time && (!first.isValid() || instant < first))
            first = instant;
    }
    if (first.isValid())
        return first;
    // In a gap: the clocks jump over this time, and the moment they jump is when it would have come.
    const QDateTime before = asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
    const QTimeZone::OffsetData jump = zone.previousTransition(before.addSecs(1));
    if (jump.atUtc.isValid() && jump.atUtc > before.addDays(-1))
        return jump.atUtc.toUTC();
    return before;
}

std::optional<QDateTime> nextRun(
    const TaskWhen& when, const QDateTime& anchor, const QDateTime& after, const QTimeZone& zone)
{
    switch (when.kind) {
    case TaskWhen::Kind::EveryMinutes: {
        if (when.minutes < 1)
            return std::nullopt;
        // Example: anchor 10:00, 15 minutes, after 10:20. since is 1200, 1200/900 + 1 = 2, so the
        // result is 10:30. When after equals the anchor, since is 0 and the result is anchor+15.
        // With no valid anchor, counting starts from `after`.
        const qint64 period = qint64(when.minutes) * 60;
        const QDateTime start = anchor.isValid() ? anchor.toUTC() : after.toUTC();
        const qint64 since = start.secsTo(after);
        // The first multiple of the period past `after`, and never the anchor itself.
        const qint64 periods = since < 0 ? 1 : since / period + 1;
        return start.addSecs(periods * period);
    }
    case TaskWhen::Kind::Daily: {
        if (when.days == 0)
            return std::nullopt;
        // The scan covers ten days from yesterday, and only the weekdays set in `days` are tried;
        // a time in a gap may have a zoneInstant before midnight UTC of its date.
        const QDate today = after.toTimeZone(zone).date();
        // From the day before (a time in a gap may stand for an instant of the evening before, in UTC) to a
        // week on, which holds every weekday.
        for (QDate day = today.addDays(-1); day <= today.addDays(8); day = day.addDays(1)) {
            if (!(when.days & TaskWhen::dayBit(day.dayOfWeek())))
                continue;
            const QDateTime instant = zoneInstant(day, when.time, zone);
            if (instant > after)
                return instant;
        }
        return std::nullopt;
    }
    case TaskWhen::Kind::Once: {
        // Once this instant is not after `after`, the task has no more runs, and a past date gives
        // none every time.
        const QDateTime instant = zoneInstant(when.date, when.time, zone);
        if (instant > after)
            return instant;
        return std::nullopt;
    }
    case TaskWhen::Kind::MapChange:
        return std::nullopt;
    }
    return std::nullopt;
}

DueRuns dueBetween(const TaskWhen& when, const QDateTime& anchor, const QDateTime& from, const QDateTime& to,
    const QTimeZone& zone, int limit)
{
    DueRuns due;
    // The span is (from, to], so from >= to holds no runs at all.
    if (!(from < to))
        return due;
    if (when.kind == TaskWhen::Kind::EveryMinutes) {
        // Counted, not walked: a minute's task over months off is a count, not half a million steps.
        const std::optional<QDateTime> first = nextRun(when, anchor, from, zone);
        if (!first || *first > to)
            return due;
        const qint64 period = qint64(when.minutes) * 60;
        // Example: first 10:15, to 11:00, period 15 minutes: 2700/900 + 1 = 4 runs (10:15, 10:30,
        // 10:45, 11:00), and last = first + 3×900 = 11:00. `last` is the true last one even when
        // the count stops at `limit`.
        const qint64 runs = first->secsTo(to) / period + 1;
        due.count = int(qMin<qint64>(runs, limit));
        due.more = runs > limit;
        due.last = first->addSecs((runs - 1) * period);
        return due;
    }
    QDateTime after = from;
    while (true) {
        const std::optional<QDateTime> next = nextRun(when, anchor, after, zone);
        if (!next || *next > to)
            break;
        if (due.count == limit) {
            due.more = true;
            // The last one before `to`, found without walking on: within a week of it.
            QDateTime last = *next;
            // The walk starts from whichever is later of to−8 days and the run that reached the
            // limit, so a weekly pattern is walked at most about a week's worth.
            QDateTime probe = to.addDays(-8) > last ? to.addDays(-8) : last;
            while (const std::optional<QDateTime> later = nextRun(when, anchor, probe, zone)) {
                if (*later > to)
                    break;
                last = *later;
                probe = *later;
            }
            due.last = last;
            break;
        }
        ++due.count;
        due.last = *next;
        after = *next;
    }
    return due;
}

bool MapWatch::seen(const QByteArray& map)
{
    // An empty name keeps the map known so far, so a failed poll between two sightings of one map
    // does not make a change. Example: "a" gives false, "a" again false, then "b" true.
    if (map.isEmpty())
        return false;
    const bool changed = !m_map.isEmpty() && map != m_map;
    m_map = map;
    return changed;
}

QList<Task> TasksFile::tasks() const
{
    // Copies in file order; sections kept raw are skipped.
    QList<Task> list;
    for (const Block& block : blocks)
        if (block.task)
            list.append(*block.task);
    return list;
}

Task* TasksFile::find(int id)
{
    for (Block& block : blocks)
        if (block.task && block.task->id == id)
            return &*block.task;
    return nullptr;
}

const Task* TasksFile::find(int id) const
{
    // The pointer points into `blocks`, so it is only good until `blocks` is changed.
    return const_cast<TasksFile*>(this)->find(id);
}

int TasksFile::freeId() const
{
    // A raw "[task n]" section without a command keeps its number taken as well. Example: tasks 2
    // and 7 and a raw [task 9] give 10. Gaps are never filled.
    int highest = 0;
    for (const Block& block : blocks)
        highest = qMax(highest, block.task ? block.task->id : block.rawNumber);
    return highest + 1;
}

TasksFile readTasksFile(const QByteArray& content)
{
    TasksFile file;
    // The lines with their ends, so that what is kept is written back byte for byte.
    QList<QByteArray> lines;
    // A last line with no line feed is still taken, so the file's final bytes are kept.
    for (qsizetype start = 0; start < content.size();) {
        const qsizetype end = content.indexOf('\n', start);
        const qsizetype next = end < 0 ? content.size() : end + 1;
        lines.append(content.mid(start, next - start));
        start = next;
    }
    const auto bare = [](QByteArray line) {
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };

    qsizetype i = 0;
    // Everything up to the first bracketed line, comments included, becomes the head and goes back
    // unchanged.
    while (i < lines.size() && !isSectionHeader(bare(lines[i])))
        file.head += lines[i++];
    QSet<int> ids;
    QList<int> renumber; // blocks whose number another section had first
    while (i < lines.size()) {
        const QByteArray header = bare(lines[i]);
        QByteArray raw = lines[i++];
        QList<QByteArray> body;
        while (i < lines.size() && !isSectionHeader(bare(lines[i]))) {
            raw += lines[i];
            body.append(bare(lines[i++]));
        }
        TasksFile::Block block;
        const int number = taskSectionNumber(header);
        if (number > 0)
            block.task = readTaskSection(number, body);
        if (!block.task) {
            block.raw = raw;
            block.rawNumber = number;
            // A raw section's number is marked as taken, so a later task with that number is
            // renumbered.
            if (number > 0)
                ids.insert(number);
        } else if (ids.contains(number)) {
            renumber.append(int(file.blocks.size()));
        } else {
            ids.insert(number);
        }
        file.blocks.append(block);
    }
    // Renumbering waits until every section is read, so freeId sees every number; each new id
    // raises the highest, so two duplicates of one number get different ids.
    for (int index : std::as_const(renumber))
        file.blocks[index].task->id = file.freeId();
    return file;
}

QByteArray tasksFileBytes(const TasksFile& file)
{
    QByteArray out = file.head;
    // The head ends in a line end before the first header, which could otherwise run on after text
    // that had none.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    for (const TasksFile::Block& block : file.blocks) {
        if (!block.task) {
            out += block.raw;
            if (!out.endsWith('\n'))
                out += '\n';
            continue;
        }
        const Task& task = *block.task;
        // A task section is written in a fixed key order whatever order it had, with otherLines
        // after the keys and one blank line after the section. Its lines end in LF even in a CRLF
        // file.
        out += "[task " + QByteArray::number(task.id) + "]\n";
        out += "command=" + escapeValue(task.command) + '\n';
        // A when that was not understood goes back as read, so the admin's text is not lost.
        out += "when=" + (task.when ? whenText(*task.when) : task.whenAsWritten) + '\n';
        out += QByteArray("enabled=") + (task.enabled ? "yes" : "no") + '\n';
        if (task.made.isValid())
            out += "made=" + timeText(task.made) + '\n';
        if (task.lastDue.isValid())
            out += "last-due=" + timeText(task.lastDue) + '\n';
        if (task.lastRun.isValid())
            out += "last-run=" + timeText(task.lastRun) + '\n';
        if (!task.lastResult.isEmpty())
            out += "last-result=" + escapeValue(task.lastResult) + '\n';
        for (const QByteArray& line : task.otherLines)
            out += line + '\n';
        out += '\n';
    }
    return out;
}

QByteArray taskResult(bool answered, const QByteArray& text)
{
    // With no answer, the result is "no answer" whatever text came.
    if (!answered)
        return "no answer";
    // Blank lines are skipped, so the first line with text is the one judged. An empty text, or
    // one of blank lines only, gives "(nothing printed)".
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (isPasswordRefusal(line))
            return "refused password";
        return line.left(200);
    }
    return "(nothing printed)";
}

} // namespace core
