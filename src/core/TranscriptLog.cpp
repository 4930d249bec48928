#include "core/TranscriptLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/FilesFolder.h"

namespace core {
namespace {

constexpr qsizetype kStampLength = 13; // "HH:mm:ss.zzz "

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

bool TranscriptLog::addCommand(const QByteArray& command)
{
    writeQueued();
    return addLines({']' + command});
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
    for (;;) {
        body.append(kStampLength, ' ');
        const qsizetype end = text.indexOf('\n');
        if (end < 0) {
            body.append(text).append('\n');
            return;
        }
        body.append(text.first(end + 1));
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
    while (!rest.isEmpty()) {
        const qsizetype firstLine = rest.indexOf('\n') + 1;
        QString reason;
        if (!openFor(now.date(), firstLine, &reason))
            return fail(reason);
        const qint64 room = m_sizeLimit - m_file.size();
        qsizetype piece = firstLine;
        while (piece < rest.size()) {
            const qsizetype next = rest.indexOf('\n', piece) + 1;
            if (next > room)
                break;
            piece = next;
        }
        // Unbuffered: the lines are in the file when this returns, and a failure shows here, not at some later
        // flush.
        if (m_file.write(rest.data(), piece) != piece) {
            const QString why = m_file.errorString();
            m_file.close();
            return fail(why);
        }
        rest = rest.sliced(piece);
    }
    m_failureReported = false;
    return true;
}

bool TranscriptLog::openFor(const QDate& day, qint64 incoming, QString* reason)
{
    // A new day, or the file moved or removed under the open handle (lines written there would be lost unseen).
    if (m_file.isOpen() && (day != m_day || !QFileInfo::exists(m_file.fileName())))
        m_file.close();
    if (m_file.isOpen() && m_file.size() > 0 && m_file.size() + incoming > m_sizeLimit) {
        m_file.close();
        if (!rotate(day, reason))
            return false;
    }
    if (m_file.isOpen())
        return true;

    if (!makeOwnFolder(m_folder)) {
        *reason = tr("the folder %1 cannot be created").arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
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
    return true;
}

bool TranscriptLog::rotate(const QDate& day, QString* reason)
{
    const QString latest = dayFile(day);
    const QString base = latest.chopped(4);
    int part = 1;
    while (QFileInfo::exists(base + QStringLiteral(".%1.log").arg(part)))
        ++part;
    const QString rotated = base + QStringLiteral(".%1.log").arg(part);
    if (!QFile::rename(latest, rotated)) {
        *reason = tr("%1 cannot be renamed to %2")
                      .arg(QDir::toNativeSeparators(latest), QDir::toNativeSeparators(QFileInfo(rotated).fileName()));
        return false;
    }
    return true;
}

bool TranscriptLog::fail(const QString& reason)
{
    if (!m_failureReported) {
        m_failureReported = true;
        emit writeFailed(reason);
    }
    return false;
}

} // namespace core
