#include "core/TranscriptLog.h"

#include <QDir>
#include <QFileInfo>

#include "core/FilesFolder.h"

namespace core {

TranscriptLog::TranscriptLog(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_clock([] { return QDateTime::currentDateTime(); })
{
}

TranscriptLog::~TranscriptLog() = default;

QString TranscriptLog::dayFile(const QDate& day) const
{
    return QDir(m_folder).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
}

bool TranscriptLog::addCommand(const QByteArray& command)
{
    return addLines({']' + command});
}

bool TranscriptLog::addText(const QByteArray& text)
{
    return addLines(text.split('\n'));
}

bool TranscriptLog::addLines(const QList<QByteArray>& lines)
{
    const QDateTime now = m_clock();
    const QByteArray stamp = now.time().toString(QStringLiteral("HH:mm:ss.zzz ")).toLatin1();
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += stamp + line + '\n';

    QString reason;
    if (!openFor(now.date(), bytes.size(), &reason))
        return fail(reason);
    // Unbuffered: the lines are in the file when this returns, and a failure shows here, not at some later flush.
    if (m_file.write(bytes) != bytes.size()) {
        const QString why = m_file.errorString();
        m_file.close();
        return fail(why);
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
