#include "core/TranscriptLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <cstring>
#include <utility>

#include "core/FilesFolder.h"

namespace core {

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
    return addLines(text.split('\n'));
}

void TranscriptLog::queueText(const QByteArray& text)
{
    m_queued += text;
    m_queued += '\n';
    if (!std::exchange(m_writeScheduled, true))
        QMetaObject::invokeMethod(this, [this] { writeQueued(); }, Qt::QueuedConnection);
}

bool TranscriptLog::writeQueued()
{
    m_writeScheduled = false;
    if (m_queued.isEmpty())
        return true;
    return writeStamped(std::exchange(m_queued, QByteArray()));
}

bool TranscriptLog::addLines(const QList<QByteArray>& lines)
{
    QByteArray body;
    for (const QByteArray& line : lines)
        body += line + '\n';
    return writeStamped(body);
}

// body: lines each ended by a line feed; each is written after the time stamp of now.
bool TranscriptLog::writeStamped(const QByteArray& body)
{
    const QDateTime now = m_clock();
    const QByteArray stamp = now.time().toString(QStringLiteral("HH:mm:ss.zzz ")).toLatin1();
    QByteArray bytes;
    // Room for a stamp every 40 bytes, more than a flood's lines need; longer lines leave some unused.
    bytes.reserve(body.size() + (body.size() / 40 + 1) * stamp.size());
    const char* const end = body.constData() + body.size();
    for (const char* line = body.constData(); line < end;) {
        const char* const next = static_cast<const char*>(std::memchr(line, '\n', end - line)) + 1;
        bytes.append(stamp).append(line, next - line);
        line = next;
    }

    // Written in pieces of whole lines, each into the file it fits, so a batch splits at the size limit as
    // single lines do.
    QByteArrayView rest(bytes);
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
