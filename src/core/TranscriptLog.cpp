#include "core/TranscriptLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/Ini.h"
#include "core/FilesFolder.h"

namespace core {
namespace {

constexpr qsizetype kStampLength = 13; // "HH:mm:ss.zzz "
constexpr int kLatestPart = std::numeric_limits<int>::max(); // YYYY-MM-DD.log, after the day's numbered parts

// The day and part of a name this log gives its files, YYYY-MM-DD.log or YYYY-MM-DD.N.log written as it writes
// them; nothing for any other name, such a file is not the log's.
std::optional<std::pair<qint64, int>> logFileKey(const QString& name)
{
    if (name.size() < 14 || !name.endsWith(QLatin1String(".log")))
        return std::nullopt;
    const QString date = name.first(10);
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != date)
        return std::nullopt;
    const QStringView part = QStringView(name).sliced(10).chopped(4);
    if (part.isEmpty())
        return std::pair(day.toJulianDay(), kLatestPart);
    bool number = false;
    const int n = part.startsWith(u'.') ? part.sliced(1).toInt(&number) : 0;
    if (!number || n < 1 || n == kLatestPart || QString::number(n) != part.sliced(1))
        return std::nullopt;
    return std::pair(day.toJulianDay(), n);
}

} // namespace

TranscriptLog::TranscriptLog(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_clock([] { return QDateTime::currentDateTime(); })
{
}

TranscriptLog::~TranscriptLog()
{
    writeQueued();
}

QString TranscriptLog::dayFile(const QDate& day) const
{
    return QDir(m_folder).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
}

QString TranscriptLog::partFile(const PartKey& key) const
{
    const QString latest = dayFile(QDate::fromJulianDay(key.first));
    return key.second == kLatestPart ? latest : latest.chopped(4) + QStringLiteral(".%1.log").arg(key.second);
}

QByteArray withRconPasswordMasked(QByteArrayView line)
{
    // The server shows its password as `"rconPassword" is:"secret^7" default:"^7"` and, in cvarlist, as
    // `rconPassword "secret"`: a quoted value or "is:" after the name. Its refusals ("Bad rconpassword.", "No
    // rconpassword set on the server.") name it with no value and stay as they are.
    static const QByteArray name = "rconpassword";
    const QByteArray lower = line.toByteArray().toLower();
    const qsizetype at = lower.indexOf(name);
    if (at < 0)
        return line.toByteArray();
    qsizetype end = at + name.size();
    if (end < line.size() && line[end] == '"')
        ++end;
    const QByteArrayView rest = line.sliced(end).trimmed();
    if (!rest.startsWith('"') && !rest.startsWith(QByteArrayView("is:")))
        return line.toByteArray();
    return line.first(end).toByteArray() + " ********";
}

namespace {

// A command as the transcript keeps it: "rconpassword <new>" and "set rconpassword <new>" (seta, sets, setu
// alike) lose their value, as the command history leaves such lines out.
QByteArray commandMasked(const QByteArray& command)
{
    const QList<QByteArray> words = command.simplified().split(' ');
    const auto is = [&words](int i, const char* word) {
        return words.size() > i && words[i].compare(word, Qt::CaseInsensitive) == 0;
    };
    int nameAt = -1;
    if (is(0, "rconpassword"))
        nameAt = 0;
    else if (is(1, "rconpassword") && (is(0, "set") || is(0, "seta") || is(0, "sets") || is(0, "setu")))
        nameAt = 1;
    if (nameAt < 0 || words.size() <= nameAt + 1)
        return withRconPasswordMasked(command);
    // Already hidden by whoever logs it (with a mark of theirs after it, which stays).
    const QByteArray& value = words[nameAt + 1];
    if (std::all_of(value.begin(), value.end(), [](char c) { return c == '*'; }))
        return command;
    const qsizetype at = command.toLower().indexOf("rconpassword") + qsizetype(sizeof("rconpassword") - 1);
    return command.left(at) + " ********";
}

} // namespace

bool TranscriptLog::addCommand(const QByteArray& command)
{
    writeQueued();
    return addLines({']' + commandMasked(command)});
}

bool TranscriptLog::addText(const QByteArray& text)
{
    writeQueued();
    QByteArray body;
    appendLines(body, text);
    return writeStamped(body);
}

void TranscriptLog::queueText(const QByteArray& text)
{
    appendLines(m_queued, text);
    if (!std::exchange(m_writeScheduled, true))
        QMetaObject::invokeMethod(this, [this] { writeQueued(); }, Qt::QueuedConnection);
}

bool TranscriptLog::writeQueued()
{
    m_writeScheduled = false;
    if (m_queued.isEmpty())
        return true;
    // The two buffers take turns and keep their room: a flood's text is gathered in memory already in place,
    // not in a new allocation a turn (which the system hands out, and takes back, page by page).
    std::swap(m_queued, m_writing);
    const bool written = writeStamped(m_writing);
    m_writing.resize(0);
    return written;
}

bool TranscriptLog::addLines(const QList<QByteArray>& lines)
{
    QByteArray body;
    for (const QByteArray& line : lines)
        appendLines(body, line);
    return writeStamped(body);
}

// Each line of the text (cut at line feeds; empty ones too) with room for its stamp before it and a line feed
// after it: the stamps are written into that room when the lines are written, without a copy.
void TranscriptLog::appendLines(QByteArray& body, QByteArrayView text)
{
    // One search of the whole text ("rconPassword" and "rconpassword" both hold it) spares a flood's lines a
    // look each.
    const bool mayShowPassword = text.contains(QByteArrayView("assword"));
    for (;;) {
        body.append(kStampLength, ' ');
        const qsizetype end = text.indexOf('\n');
        const QByteArrayView line = end < 0 ? text : text.first(end);
        if (mayShowPassword)
            body.append(withRconPasswordMasked(line));
        else
            body.append(line);
        body.append('\n');
        if (end < 0)
            return;
        text = text.sliced(end + 1);
    }
}

// body: lines made by appendLines; each is written after the time stamp of now.
bool TranscriptLog::writeStamped(QByteArray& body)
{
    const QDateTime now = m_clock();
    const QTime time = now.time();
    char stamp[kStampLength + 1];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", time.hour(), time.minute(), time.second(), time.msec());
    char* const end = body.data() + body.size();
    for (char* line = body.data(); line < end;) {
        std::memcpy(line, stamp, kStampLength);
        line = static_cast<char*>(std::memchr(line + kStampLength, '\n', end - line - kStampLength)) + 1;
    }

    // Written in pieces of whole lines, each into the file it fits, so a batch splits at the size limit as
    // single lines do.
    QByteArrayView rest(body);
    bool written = true;
    while (!rest.isEmpty()) {
        const qsizetype firstLine = rest.indexOf('\n') + 1;
        QString reason;
        if (!openFor(now.date(), firstLine, &reason)) {
            written = fail(reason);
            break;
        }
        const qint64 size = m_file.size();
        const qint64 room = m_sizeLimit - size;
        qsizetype piece = firstLine;
        while (piece < rest.size()) {
            const qsizetype next = rest.indexOf('\n', piece) + 1;
            if (next > room)
                break;
            piece = next;
        }
        makeRoom(piece, now);
        if (!writeWhole(rest.first(piece), size, &reason)) {
            written = fail(reason);
            break;
        }
        rest = rest.sliced(piece);
    }
    if (written)
        m_failureReported = false;
    // Told after the write, not in the middle of it: a listener may write to the log itself.
    if (m_untoldFiles > 0)
        emit oldLogsRemoved(std::exchange(m_untoldFiles, 0), std::exchange(m_untoldBytes, 0));
    return written;
}

// Unbuffered: the lines are in the file when this returns, and a failure shows here, not at some later flush.
// A short write (a full disk, a size limit) is tried again for the rest, which then fails and gives the reason;
// the lines that went whole into the file are kept, and a line cut off is taken back off it.
bool TranscriptLog::writeWhole(QByteArrayView lines, qint64 fileSize, QString* reason)
{
    qint64 done = 0;
    while (done < lines.size()) {
        const qint64 n = m_file.write(lines.data() + done, lines.size() - done);
        if (n <= 0) {
            *reason = m_file.errorString();
            const qsizetype whole = lines.first(done).lastIndexOf('\n') + 1;
            const bool cutBack = whole == done || m_file.resize(fileSize + whole);
            m_total += cutBack ? whole : done;
            closeFile();
            return false;
        }
        done += n;
    }
    m_total += done;
    return true;
}

bool TranscriptLog::openFor(const QDate& day, qint64 incoming, QString* reason)
{
    // A new day, or the file moved or removed under the open handle (lines written there would be lost unseen;
    // the bytes are no longer the folder's to count).
    if (m_file.isOpen() && day != m_day) {
        closeFile();
    } else if (m_file.isOpen() && !QFileInfo::exists(m_file.fileName())) {
        m_total -= m_file.size();
        m_file.close();
    }
    if (m_file.isOpen() && m_file.size() > 0 && m_file.size() + incoming > m_sizeLimit) {
        closeFile();
        if (!rotate(day, reason))
            return false;
    }
    if (m_file.isOpen())
        return true;

    if (!makeOwnFolder(m_folder)) {
        *reason = tr("the folder %1 cannot be created").arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    if (m_total < 0)
        readFolder();
    m_day = day;
    m_file.setFileName(dayFile(day));
    // A day's file left from an earlier run may already be full.
    const qint64 size = QFileInfo(m_file.fileName()).size();
    if (size > 0 && size + incoming > m_sizeLimit && !rotate(day, reason))
        return false;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
        m_file.close();
        return false;
    }
    m_older.erase({day.toJulianDay(), kLatestPart});
    return true;
}

// The file being written becomes one of the older files, to be counted and in time removed.
void TranscriptLog::closeFile()
{
    m_older[{m_day.toJulianDay(), kLatestPart}] = m_file.size();
    m_file.close();
}

bool TranscriptLog::rotate(const QDate& day, QString* reason)
{
    const PartKey latestKey{day.toJulianDay(), kLatestPart};
    // Numbered after the day's highest part, not into the lowest free number: removing the oldest parts frees
    // the low numbers, and a part put there would be taken for the oldest and removed next.
    int part = 1;
    if (const auto after = m_older.lower_bound(latestKey);
        after != m_older.begin() && std::prev(after)->first.first == latestKey.first)
        part = std::prev(after)->first.second + 1;
    while (QFileInfo::exists(partFile({latestKey.first, part})))
        ++part;
    const QString latest = partFile(latestKey);
    const QString rotated = partFile({latestKey.first, part});
    if (!QFile::rename(latest, rotated)) {
        *reason = tr("%1 cannot be renamed to %2")
                      .arg(QDir::toNativeSeparators(latest), QDir::toNativeSeparators(QFileInfo(rotated).fileName()));
        return false;
    }
    qint64 size = 0;
    if (auto known = m_older.extract(latestKey)) {
        size = known.mapped();
    } else { // made after the folder was read, by something else
        size = QFileInfo(rotated).size();
        m_total += size;
    }
    m_older[{latestKey.first, part}] = size;
    return true;
}

// Once, before the first line: what the folder holds from earlier runs. Links are not counted (what they point
// to is kept somewhere else), nor folders.
void TranscriptLog::readFolder()
{
    m_total = 0;
    m_older.clear();
    const QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        if (const std::optional<PartKey> key = logFileKey(file.fileName())) {
            m_older[*key] = file.size();
            m_total += file.size();
        }
    }
}

// Removes the oldest files until `incoming` more bytes fit within the total limit, or only the file being written
// is left. A file that cannot be removed is still counted but not tried again; one already gone is no longer
// counted.
void TranscriptLog::makeRoom(qint64 incoming, const QDateTime& now)
{
    int files = 0;
    qint64 bytes = 0;
    while (m_total + incoming > m_totalLimit && !m_older.empty()) {
        const auto oldest = m_older.begin();
        const QString file = partFile(oldest->first);
        if (QFile::remove(file)) {
            ++files;
            bytes += oldest->second;
            m_total -= oldest->second;
        } else if (!QFileInfo::exists(file)) {
            m_total -= oldest->second;
        }
        m_older.erase(oldest);
    }
    if (files == 0)
        return;
    const bool runGoesOn
        = m_lastRemoval.isValid() && m_lastRemoval <= now && m_lastRemoval.msecsTo(now) < kRemovalRunGapMs;
    m_lastRemoval = now;
    // A run that starts in this write is told all this write removes.
    if (!runGoesOn || m_untoldFiles > 0) {
        m_untoldFiles += files;
        m_untoldBytes += bytes;
    }
}

bool TranscriptLog::fail(const QString& reason)
{
    if (!m_failureReported) {
        m_failureReported = true;
        emit writeFailed(reason);
    }
    return false;
}

qint64 transcriptTotalLimit(const QByteArray& consoleIni)
{
    bool isNumber = false;
    const qint64 megabytes = readIniFrom("console", "LogsTotalMB", consoleIni).trimmed().toLongLong(&isNumber);
    // Up to a petabyte: beyond that the product would not fit, and no disk holds it anyway.
    if (!isNumber || megabytes < 1 || megabytes > (qint64(1) << 30))
        return TranscriptLog::kDefaultTotalLimit;
    return megabytes * 1024 * 1024;
}

} // namespace core
