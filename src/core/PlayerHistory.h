#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "core/Players.h"

namespace core {

inline const QString kHistoryFile = QStringLiteral("players.db");

// One name used from one address on one server, with when it was first and last seen there.
struct PlayerSighting {
    QByteArray name; // the server's bytes, colour codes kept
    QByteArray address; // empty: seen without an address (the status query, a bot)
    QString server; // host:port
    QString serverName; // the server's name when it had one, else empty
    QDateTime firstSeen;
    QDateTime lastSeen;
};

// Every player seen on every server, kept in an SQLite file (players.db in the program's folder) across runs.
//
// Each status answer is written in one transaction, so a program killed in the middle of a write leaves the
// file as it was before that answer or after it, never in between. The file carries its schema version; a
// file of a later version than this program knows is left untouched and not used. A file that cannot be
// opened (no right to it, a folder in its place, not a database) is not used either: open() says why, and the
// program works on without a history.
class PlayerHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;

    explicit PlayerHistory(QObject* parent = nullptr);
    ~PlayerHistory() override;

    // Opens (and creates or upgrades) the file; false, with errorString(), when it cannot be used.
    bool open(const QString& path);
    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    // The players of one answer from `server` (host:port), seen at `at`. Players without an address are kept
    // by name alone. False (errorString() says why) when the write failed; nothing of the answer is kept then.
    bool record(const QString& server, const QString& serverName, const QList<SeenPlayer>& players,
        const QDateTime& at = QDateTime::currentDateTimeUtc());

    // Every sighting whose name (colour codes left out, letter case ignored) or address holds `text`, on any
    // server, most recently seen first; at most `limit`. Empty text: the most recent ones.
    QList<PlayerSighting> search(const QString& text, int limit = 1000) const;

signals:
    // An answer was written.
    void recorded();

private:
    bool prepareSchema();
    bool fail(const QString& what, const QString& why);

    QString m_connection;
    QString m_path;
    QString m_error;
    bool m_open = false;
};

// How a name is searched: colour codes left out, lower case.
QString searchableName(const QByteArray& name);

} // namespace core
