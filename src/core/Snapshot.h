#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace core {

class ServerSession;

// One of a server's variables as read: its value in force (whole, colour codes kept) and, for a variable that
// can hold a change for the next map, that change when there is one.
struct ServerVariable {
    QByteArray name;
    QByteArray value;
    QByteArray flags; // the letters of cvarlist's flag column
    std::optional<QByteArray> latched;
    bool operator==(const ServerVariable&) const = default;
};

// Variables never written into a snapshot nor shown side by side: the rcon password (a snapshot loaded on
// another server would lock its admins out) and the password that reserves private slots.
bool isSecretVariable(const QByteArray& name);

// What a snapshot's header says.
struct SnapshotHeader {
    QByteArray server; // the server's name and address, as shown
    QDateTime time; // UTC
    QByteArray map;
};

// A snapshot is a config file the server can load (exec): a header in comments, then one
// `set <name> "<value>"` line per variable, in the server's order; a latched change follows its variable as a
// comment. Lines end in LF.
QByteArray snapshotText(const SnapshotHeader& header, const QList<ServerVariable>& variables);

struct Snapshot {
    SnapshotHeader header;
    QList<ServerVariable> variables;
};
// Reads a snapshot back (the header's comments, each `set` line: the value between the first double quote after
// the name and the line's last one); other lines are passed over.
Snapshot readSnapshot(const QByteArray& text);

// snapshots/<section>/ in the program's folder.
QString snapshotFolder(const QString& programFolder, const QByteArray& section);
// The file a snapshot taken at `time` goes to: YYYY-MM-DD_HH-MM-SS.cfg (UTC).
QString snapshotFileName(const QDateTime& time);
// Writes the snapshot (the owner's only, whole or not at all); false and `error` when it cannot.
bool saveSnapshot(const QString& programFolder, const QByteArray& section, const QDateTime& time, const QByteArray& text,
    QString* file, QString* error);

struct SnapshotFile {
    QString path;
    SnapshotHeader header;
};
// The server's snapshots, newest first.
QList<SnapshotFile> listSnapshots(const QString& programFolder, const QByteArray& section);

// Every variable of a server now, through its session: one cvarlist, then (when `askLatched`) each variable
// that may hold a change for the next map asked alone, as the property window asks it.
class VariablesReader : public QObject {
    Q_OBJECT
public:
    explicit VariablesReader(ServerSession& session, QObject* parent = nullptr);
    void read(bool askLatched);
    bool reading() const { return m_reading; }

signals:
    // `ok`: the list came (`why` says what went wrong otherwise).
    void variablesRead(bool ok, const QString& why, const QList<core::ServerVariable>& variables);

private:
    void askNextLatched();
    void finish();

    ServerSession& m_session;
    bool m_reading = false;
    int m_generation = 0;
    QList<ServerVariable> m_variables;
    QList<qsizetype> m_latchable;
};

} // namespace core
