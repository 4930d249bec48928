#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace core {

// A server's console appended to its transcript folder (logs/<section>/), one file a day, YYYY-MM-DD.log by the
// clock's local date. Each line is written as "HH:mm:ss.zzz " (the time it was written) followed by the line's
// bytes, exactly as the server sent them or the admin typed them (colour codes kept), and a line feed.
//
// A day's file that would pass the size limit is first renamed to YYYY-MM-DD.1.log (then .2.log, ...: the
// lowest number is the oldest part), and the day goes on in a new YYYY-MM-DD.log, which always holds the latest
// lines. The folder and files are made when the first line is written, readable by the owner only. The rcon
// password is never written: a line that names it keeps the name only (withRconPasswordMasked).
//
// The folder's log files together are kept within a total limit: before a write would pass it, the oldest are
// removed, by the day and part their names give (never by their times, which a copy or a clock resets), but
// never the file being written. Only names this log gives its files count and are removed: other files in the
// folder, links and folders are left alone, and other servers' folders are never looked at. The folder is read
// once, when the first line is written; after that the log keeps the count itself, so a write costs no listing.
// The file being written grows to the size limit whatever the total limit: with a total limit under the size
// limit the folder holds more than it says.
//
// A line that cannot be written is lost, never waited for: writeFailed() says why, once, and again only after a
// write has succeeded in between, so a full disk does not flood whoever listens. A line the disk took only part
// of is taken back off the file, so the file ends with a whole line and the next line starts on its own.
//
// A flood of replies is logged with queueText(): its lines are gathered and written together when the event
// loop next turns (one stamp, one write for a whole read of the socket) instead of a write and a clock reading
// a datagram. A command, and the log's end, write what is gathered first, so the file keeps the console's order.
// A line as the transcript keeps it: whatever follows the name "rconpassword" (any letter case) is the server's
// password, shown by the server or set by a command, and is replaced by asterisks.
QByteArray withRconPasswordMasked(QByteArrayView line);

class TranscriptLog : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSizeLimit = 5 * 1024 * 1024;
    static constexpr qint64 kDefaultTotalLimit = 100 * 1024 * 1024;
    // Removals closer together than this are one run, told once by oldLogsRemoved().
    static constexpr qint64 kRemovalRunGapMs = 10 * 60 * 1000;

    explicit TranscriptLog(const QString& folder, QObject* parent = nullptr);
    ~TranscriptLog() override;

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    // The most the folder's log files may hold together.
    void setTotalLimit(qint64 bytes) { m_totalLimit = bytes; }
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
    // Old files were removed to keep the folder within its total limit: `files` of them, `bytes` together.
    // Told when a run of removals starts (after the write that started it), not again until the log's clock has
    // gone kRemovalRunGapMs without one, so a flood, which removes a file every few megabytes, is told once.
    void oldLogsRemoved(int files, qint64 bytes);

private:
    // A log file by the order of its name: the day (as a Julian day), then the part, the day's latest file
    // after its numbered parts.
    using PartKey = std::pair<qint64, int>;

    bool addLines(const QList<QByteArray>& lines);
    static void appendLines(QByteArray& body, QByteArrayView text);
    bool writeStamped(QByteArray& body);
    bool writeWhole(QByteArrayView lines, qint64 fileSize, QString* reason);
    bool openFor(const QDate& day, qint64 incoming, QString* reason);
    void closeFile();
    bool rotate(const QDate& day, QString* reason);
    void readFolder();
    void makeRoom(qint64 incoming, const QDateTime& now);
    QString partFile(const PartKey& key) const;
    bool fail(const QString& reason);

    QString m_folder;
    std::function<QDateTime()> m_clock;
    qint64 m_sizeLimit = kDefaultSizeLimit;
    qint64 m_totalLimit = kDefaultTotalLimit;
    qint64 m_total = -1; // bytes in the folder's log files, the one being written too; -1 until the folder is read
    std::map<PartKey, qint64> m_older; // the folder's log files but the one being written, oldest first: sizes
    QDateTime m_lastRemoval;
    int m_untoldFiles = 0; // removed by this write, at the start of a run of removals
    qint64 m_untoldBytes = 0;
    QFile m_file;
    QDate m_day;
    bool m_failureReported = false;
    QByteArray m_queued; // lines of queued text, each ended by a line feed, not yet stamped
    QByteArray m_writing; // the queued lines being written
    bool m_writeScheduled = false;
};

// The most a server's transcript logs may hold together, from console.ini's content: [console] LogsTotalMB, a
// whole number of megabytes from 1 up; the default where it is missing or not such a number.
qint64 transcriptTotalLimit(const QByteArray& consoleIni);

} // namespace core
