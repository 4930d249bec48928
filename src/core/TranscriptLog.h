#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

namespace core {

// A server's console appended to its transcript folder (logs/<section>/), one file a day, YYYY-MM-DD.log by the
// clock's local date. Each line is written as "HH:mm:ss.zzz " (the time it was written) followed by the line's
// bytes, exactly as the server sent them or the admin typed them (colour codes kept), and a line feed.
//
// A day's file that would pass the size limit is first renamed to YYYY-MM-DD.1.log (then .2.log, ...: the
// lowest number is the oldest part), and the day goes on in a new YYYY-MM-DD.log, which always holds the latest
// lines. The folder and files are made when the first line is written, readable by the owner only.
//
// A line that cannot be written is lost, never waited for: writeFailed() says why, once, and again only after a
// write has succeeded in between, so a full disk does not flood whoever listens.
//
// A flood of replies is logged with queueText(): its lines are gathered and written together when the event
// loop next turns (one stamp, one write for a whole read of the socket) instead of a write and a clock reading
// a datagram. A command, and the log's end, write what is gathered first, so the file keeps the console's order.
class TranscriptLog : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSizeLimit = 5 * 1024 * 1024;

    explicit TranscriptLog(const QString& folder, QObject* parent = nullptr);
    ~TranscriptLog() override;

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    QString folder() const { return m_folder; }

    // A command the admin sent, logged as the console echoes it: "]command".
    bool addCommand(const QByteArray& command);
    // Text the console shows, a line of the log for each of its lines (cut at line feeds; empty lines too).
    bool addText(const QByteArray& text);
    // The same, written when the event loop next turns, together with the text queued until then.
    void queueText(const QByteArray& text);
    // Writes the queued text now; false if it could not be written (then it is lost, and told once).
    bool writeQueued();

    // The file of a day's latest lines.
    QString dayFile(const QDate& day) const;

signals:
    void writeFailed(const QString& reason);

private:
    bool addLines(const QList<QByteArray>& lines);
    static void appendLines(QByteArray& body, QByteArrayView text);
    bool writeStamped(QByteArray& body);
    bool openFor(const QDate& day, qint64 incoming, QString* reason);
    bool rotate(const QDate& day, QString* reason);
    bool fail(const QString& reason);

    QString m_folder;
    std::function<QDateTime()> m_clock;
    qint64 m_sizeLimit = kDefaultSizeLimit;
    QFile m_file;
    QDate m_day;
    bool m_failureReported = false;
    QByteArray m_queued; // lines of queued text, each ended by a line feed, not yet stamped
    QByteArray m_writing; // the queued lines being written
    bool m_writeScheduled = false;
};

} // namespace core
