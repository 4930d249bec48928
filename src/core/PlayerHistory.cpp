#include "core/PlayerHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "core/ColourCodes.h"
#include "core/SharedState.h"

namespace core {
namespace {

// A null string or byte array would be bound as SQL NULL, which the columns refuse: bound as empty instead.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QByteArray notNull(const QByteArray& bytes)
{
    return bytes.isNull() ? QByteArrayLiteral("") : bytes;
}

QSqlDatabase databaseOf(const QString& connection)
{
    return QSqlDatabase::database(connection, false);
}

// How long a statement waits for another program's write before it fails.
constexpr int kBusyMs = 3000;
// The write-ahead log: folded into the file once it holds this many pages (of 4 KB), and then cut back to this
// size. Not folded in at every write of the held times: a page those write again and again (the same players'
// rows) is then copied into the file once for several writes.
constexpr int kCheckpointPages = 128;
constexpr int kLogBytesKept = 512 * 1024;

// How a ban's state is kept in the file.
QString stateText(BanRecord::State state)
{
    switch (state) {
    case BanRecord::State::Active:
        return QStringLiteral("active");
    case BanRecord::State::Lifted:
        return QStringLiteral("lifted");
    case BanRecord::State::Gone:
        return QStringLiteral("gone");
    }
    return QStringLiteral("active");
}

BanRecord::State stateOf(const QString& text)
{
    if (text == QLatin1String("lifted"))
        return BanRecord::State::Lifted;
    if (text == QLatin1String("gone"))
        return BanRecord::State::Gone;
    return BanRecord::State::Active;
}

// Search text as a LIKE pattern: its own % and _ are matched as they are.
QString containsPattern(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

QString searchableName(const QByteArray& name)
{
    return toText(stripColourCodes(name)).toLower();
}

PlayerHistory::PlayerHistory(QObject* parent)
    : QObject(parent), m_connection(QStringLiteral("playerHistory-%1").arg(quintptr(this), 0, 16))
{
}

PlayerHistory::~PlayerHistory()
{
    closeFile();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

void PlayerHistory::closeFile()
{
    if (m_open)
        flush();
    m_open = false;
    m_present.clear();
    m_serversHeldBack.clear();
    m_allWrittenAt.reset();
    if (QSqlDatabase::contains(m_connection))
        databaseOf(m_connection).close();
}

bool PlayerHistory::fail(const QString& what, const QString& why)
{
    m_error = why.isEmpty() ? what : what + QStringLiteral(": ") + why;
    return false;
}

bool PlayerHistory::open(const QString& path)
{
    closeFile();
    m_path = path;
    m_error.clear();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(tr("Qt's SQLite driver is not installed"), QString());
    // SQLite would take a folder's name and fail only at the first statement, with a vaguer message.
    if (QFileInfo(path).isDir())
        return fail(tr("%1 is a folder, not a file").arg(QDir::toNativeSeparators(path)), QString());
    // Players' addresses are nobody else's business: a new file is the owner's only (SQLite gives its journal
    // files the same mode).
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(tr("%1 cannot be created").arg(QDir::toNativeSeparators(path)), file.errorString());
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? databaseOf(m_connection)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.close();
    db.setDatabaseName(path);
    // Another copy of the program may be writing: wait for it a moment rather than fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
    if (!db.open())
        return fail(tr("%1 cannot be opened").arg(QDir::toNativeSeparators(path)), db.lastError().text());
    if (!prepareSchema()) {
        db.close();
        return false;
    }
    m_open = true;
    return true;
}

bool PlayerHistory::prepareSchema()
{
    QSqlDatabase db = databaseOf(m_connection);
    QSqlQuery query(db);
    // The first read: a file that is not a database fails here.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(tr("%1 cannot be read").arg(QDir::toNativeSeparators(m_path)), query.lastError().text());
    const int version = query.value(0).toInt();
    query.finish();
    if (version > kSchemaVersion)
        return fail(tr("%1 was written by a later version of Quillmark (history version %2; this one knows %3)")
                        .arg(QDir::toNativeSeparators(m_path))
                        .arg(version)
                        .arg(kSchemaVersion),
            QString());
    // A write-ahead log: a write that a crash cuts off is never part of the file; synchronous NORMAL keeps
    // every committed answer across a killed program (only a power cut may lose the last few).
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return fail(tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)), query.lastError().text());
    // The log is folded into the file every so many pages, and then cut back, rather than left at its largest
    // size (SQLite keeps the file it had and reuses it, 4 MB by default).
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kCheckpointPages));
    query.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogBytesKept));
    if (version == kSchemaVersion)
        return true;

    if (!db.transaction())
        return fail(tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)), db.lastError().text());
    const QStringList statements = {
        // A server's name as last seen, for the results; servers are known by host:port.
        QStringLiteral("CREATE TABLE IF NOT EXISTS servers (server TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '')"),
        // One row per name used from one address (empty: none known) on one server.
        QStringLiteral("CREATE TABLE IF NOT EXISTS sightings ("
                       " server TEXT NOT NULL, address TEXT NOT NULL, name BLOB NOT NULL,"
                       " search_name TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
                       " PRIMARY KEY (server, address, name))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sightings_by_address ON sightings (address)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sightings_by_last_seen ON sightings (last_seen)"),
        // Bans put on from this program. An older file gains the table and keeps its rows.
        QStringLiteral("CREATE TABLE IF NOT EXISTS bans ("
                       " id INTEGER PRIMARY KEY, server TEXT NOT NULL, address TEXT NOT NULL,"
                       " name BLOB NOT NULL DEFAULT '', reason TEXT NOT NULL DEFAULT '',"
                       " banned_by TEXT NOT NULL DEFAULT '', banned_at INTEGER NOT NULL, ends_at INTEGER,"
                       " state TEXT NOT NULL DEFAULT 'active', settled_at INTEGER)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS bans_by_address ON bans (address)"),
        QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion),
    };
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            const QString why = query.lastError().text();
            db.rollback();
            return fail(tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)), why);
        }
    }
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        return fail(tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)), why);
    }
    return true;
}

bool PlayerHistory::record(const QString& server, const QString& serverName, const QList<SeenPlayer>& players,
    const QDateTime& at, bool whole)
{
    if (!m_open)
        return false;
    const qint64 seconds = at.toSecsSinceEpoch();
    // The answer is worked into a copy of this server's own part, kept once what it must write is written: a
    // copy of every server's would cost, at each answer, the size of the whole list.
    PresentServer here = m_present.value(server);
    const bool nameDue = !here.named || here.name != notNull(serverName);
    here.named = true;
    here.name = notNull(serverName);

    QSet<QString> listed;
    bool due = false;
    for (const SeenPlayer& player : players) {
        const QString who = searchableName(player.name.trimmed());
        listed.insert(who);
        const SightingKey key{player.address, player.name};
        auto sighting = here.sightings.find(key);
        if (sighting == here.sightings.end()) {
            // New to this run: written at once, so that no crash loses it.
            here.sightings.insert(key,
                Present{who, searchableName(player.name), toText(player.address), seconds, seconds, seconds, true});
            due = true;
            continue;
        }
        if (seconds < sighting->firstSeen) { // an answer that came late, from before the first one known
            sighting->firstSeen = seconds;
            sighting->due = due = true;
        }
        sighting->lastSeen = qMax(sighting->lastSeen, seconds);
    }
    // Those a whole answer no longer lists have left: their last time is final.
    QList<SightingKey> left;
    for (auto sighting = here.sightings.begin(); whole && sighting != here.sightings.end(); ++sighting) {
        if (listed.contains(sighting->who))
            continue;
        left.append(sighting.key());
        if (sighting->lastSeen > sighting->written)
            sighting->due = due = true;
    }

    // Every held time, once the first of them has waited its while.
    const bool othersHeldBack = m_serversHeldBack.size() > (m_serversHeldBack.contains(server) ? 1 : 0);
    const bool allDue = m_allWrittenAt && seconds - *m_allWrittenAt >= m_writeSeconds
        && (othersHeldBack || heldBack(here));
    // What is written: every server's part when all is due (rarely, once a while), else this one's alone.
    PresentMap present;
    if (allDue)
        present = m_present;
    present.insert(server, std::move(here));

    if (nameDue || due || allDue) {
        QSqlDatabase db = databaseOf(m_connection);
        if (!db.transaction())
            return fail(tr("The player history could not be written"), db.lastError().text());
        QString why;
        bool written = true;
        if (nameDue) {
            QSqlQuery serverRow(db);
            serverRow.prepare(QStringLiteral("INSERT INTO servers (server, name) VALUES (?, ?)"
                                             " ON CONFLICT (server) DO UPDATE SET name = excluded.name"));
            serverRow.addBindValue(notNull(server));
            serverRow.addBindValue(here.name);
            written = serverRow.exec();
            if (!written)
                why = serverRow.lastError().text();
        }
        if (written)
            written = writeSightings(present, nullptr, allDue, &why);
        if (!written || !db.commit()) {
            if (written)
                why = db.lastError().text();
            db.rollback();
            return fail(tr("The player history could not be written"), why);
        }
    }
    PresentServer& written = present[server];
    for (const SightingKey& key : std::as_const(left))
        written.sightings.remove(key);
    if (allDue) {
        m_present = std::move(present);
        m_serversHeldBack.clear();
    } else {
        m_present.insert(server, std::move(written));
    }
    if (heldBack(m_present[server]))
        m_serversHeldBack.insert(server);
    else
        m_serversHeldBack.remove(server);
    // The while starts again when nothing is held back (or the clock was set back).
    if (allDue || !m_allWrittenAt || seconds < *m_allWrittenAt || m_serversHeldBack.isEmpty())
        m_allWrittenAt = seconds;
    emit recorded();
    return true;
}

bool PlayerHistory::writeSightings(PresentMap& present, const QString* onlyServer, bool heldBack, QString* why)
{
    QSqlQuery sighting(databaseOf(m_connection));
    // The file's own times come back: it may know the player from an earlier run.
    sighting.prepare(QStringLiteral(
        "INSERT INTO sightings (server, address, name, search_name, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (server, address, name) DO UPDATE SET"
        " first_seen = min(first_seen, excluded.first_seen), last_seen = max(last_seen, excluded.last_seen)"
        " RETURNING first_seen, last_seen"));
    for (auto server = present.begin(); server != present.end(); ++server) {
        if (onlyServer && server.key() != *onlyServer)
            continue;
        for (auto seen = server->sightings.begin(); seen != server->sightings.end(); ++seen) {
            if (!seen->due && !(heldBack && seen->lastSeen > seen->written))
                continue;
            sighting.addBindValue(notNull(server.key()));
            sighting.addBindValue(notNull(seen->address));
            sighting.addBindValue(notNull(seen.key().second));
            sighting.addBindValue(notNull(seen->searchName));
            sighting.addBindValue(seen->firstSeen);
            sighting.addBindValue(seen->lastSeen);
            if (!sighting.exec() || !sighting.next()) {
                *why = sighting.lastError().text();
                return false;
            }
            seen->firstSeen = sighting.value(0).toLongLong();
            seen->written = sighting.value(1).toLongLong();
            seen->lastSeen = qMax(seen->lastSeen, seen->written);
            seen->due = false;
            sighting.finish();
        }
    }
    return true;
}

bool PlayerHistory::heldBack(const PresentServer& server)
{
    for (const Present& seen : server.sightings)
        if (seen.lastSeen > seen.written)
            return true;
    return false;
}

bool PlayerHistory::flush()
{
    if (!m_open)
        return false;
    if (m_serversHeldBack.isEmpty())
        return true;
    QSqlDatabase db = databaseOf(m_connection);
    if (!db.transaction())
        return fail(tr("The player history could not be written"), db.lastError().text());
    PresentMap present = m_present;
    QString why;
    const bool written = writeSightings(present, nullptr, true, &why);
    if (!written || !db.commit()) {
        if (written)
            why = db.lastError().text();
        db.rollback();
        return fail(tr("The player history could not be written"), why);
    }
    m_present = std::move(present);
    m_serversHeldBack.clear();
    checkpoint();
    return true;
}

void PlayerHistory::checkpoint()
{
    // Folds the log into the file and empties it, without waiting for another reader of the file (what it
    // cannot fold in now, the next one will).
    QSqlQuery query(databaseOf(m_connection));
    query.exec(QStringLiteral("PRAGMA busy_timeout=0"));
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    query.finish();
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyMs));
}

qint64 PlayerHistory::rowsWritten() const
{
    if (!m_open)
        return 0;
    QSqlQuery query(databaseOf(m_connection));
    return query.exec(QStringLiteral("SELECT total_changes()")) && query.next() ? query.value(0).toLongLong() : 0;
}

QList<PlayerSighting> PlayerHistory::search(const QString& text, int limit) const
{
    QList<PlayerSighting> found;
    if (!m_open)
        return found;
    QSqlQuery query(databaseOf(m_connection));
    const QString wanted = toText(stripColourCodes(toBytes(text.trimmed()))).toLower();
    query.prepare(QStringLiteral(
        "SELECT s.name, s.address, s.server, coalesce(v.name, ''), s.first_seen, s.last_seen"
        " FROM sightings s LEFT JOIN servers v ON v.server = s.server"
        " WHERE s.search_name LIKE :name ESCAPE '\\' OR s.address LIKE :address ESCAPE '\\'"
        " ORDER BY s.last_seen DESC, s.search_name, s.server LIMIT :limit"));
    query.bindValue(QStringLiteral(":name"), containsPattern(wanted));
    query.bindValue(QStringLiteral(":address"), containsPattern(wanted));
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!query.exec())
        return found;
    // The file's times, with the later ones held in memory. A held sighting the file lists too far down to be
    // among these may belong among them by its held time: the held ones that match are added, and all sorted
    // again (whatever the file lists below its first `limit` is behind these in either case).
    QSet<const Present*> merged;
    bool moved = false;
    while (query.next()) {
        PlayerSighting sighting;
        sighting.name = query.value(0).toByteArray();
        sighting.address = toBytes(query.value(1).toString());
        sighting.server = query.value(2).toString();
        sighting.serverName = query.value(3).toString();
        qint64 firstSeen = query.value(4).toLongLong();
        qint64 lastSeen = query.value(5).toLongLong();
        const auto server = m_present.constFind(sighting.server);
        if (server != m_present.constEnd()) {
            const auto held = server->sightings.constFind(SightingKey{sighting.address, sighting.name});
            if (held != server->sightings.constEnd()) {
                merged.insert(&*held);
                firstSeen = qMin(firstSeen, held->firstSeen);
                moved = moved || held->lastSeen > lastSeen;
                lastSeen = qMax(lastSeen, held->lastSeen);
            }
        }
        sighting.firstSeen = QDateTime::fromSecsSinceEpoch(firstSeen, Qt::UTC);
        sighting.lastSeen = QDateTime::fromSecsSinceEpoch(lastSeen, Qt::UTC);
        found.append(sighting);
    }
    for (auto server = m_present.constBegin(); server != m_present.constEnd(); ++server) {
        for (auto held = server->sightings.constBegin(); held != server->sightings.constEnd(); ++held) {
            if (held->lastSeen <= held->written || merged.contains(&*held)
                || !(held->searchName.contains(wanted) || held->address.contains(wanted, Qt::CaseInsensitive)))
                continue;
            found.append({held.key().second, held.key().first, server.key(), server->name,
                QDateTime::fromSecsSinceEpoch(held->firstSeen, Qt::UTC),
                QDateTime::fromSecsSinceEpoch(held->lastSeen, Qt::UTC)});
            moved = true;
        }
    }
    if (moved) {
        // As the file orders them: latest first, then by name as searched, then by server.
        QList<std::pair<QString, PlayerSighting>> keyed;
        keyed.reserve(found.size());
        for (const PlayerSighting& sighting : std::as_const(found))
            keyed.append({searchableName(sighting.name), sighting});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (a.second.lastSeen != b.second.lastSeen)
                return a.second.lastSeen > b.second.lastSeen;
            if (a.first != b.first)
                return a.first < b.first;
            return a.second.server < b.second.server;
        });
        found.clear();
        for (const auto& [name, sighting] : std::as_const(keyed))
            found.append(sighting);
        if (limit >= 0 && found.size() > limit)
            found.resize(limit);
    }
    return found;
}

qint64 PlayerHistory::addBan(const BanRecord& ban)
{
    if (!m_open) {
        fail(tr("The player history is not open"), QString());
        return 0;
    }
    // One statement, so one transaction: a program killed while it writes leaves the ban whole or not at all.
    QSqlQuery query(databaseOf(m_connection));
    query.prepare(QStringLiteral("INSERT INTO bans (server, address, name, reason, banned_by, banned_at, ends_at, state)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(notNull(ban.server));
    query.addBindValue(notNull(toText(ban.address)));
    query.addBindValue(notNull(ban.name));
    query.addBindValue(notNull(ban.reason));
    query.addBindValue(notNull(ban.bannedBy));
    query.addBindValue(ban.bannedAt.toSecsSinceEpoch());
    query.addBindValue(ban.timed() ? QVariant(ban.endsAt.toSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong)));
    query.addBindValue(stateText(ban.state));
    if (!query.exec()) {
        fail(tr("The ban could not be kept in the player history"), query.lastError().text());
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

bool PlayerHistory::settleBan(qint64 id, BanRecord::State state, const QDateTime& at)
{
    if (!m_open)
        return fail(tr("The player history is not open"), QString());
    QSqlQuery query(databaseOf(m_connection));
    query.prepare(QStringLiteral("UPDATE bans SET state = ?, settled_at = ? WHERE id = ?"));
    query.addBindValue(stateText(state));
    query.addBindValue(state == BanRecord::State::Active ? QVariant(QMetaType(QMetaType::LongLong))
                                                         : QVariant(at.toSecsSinceEpoch()));
    query.addBindValue(id);
    if (!query.exec())
        return fail(tr("The ban could not be written in the player history"), query.lastError().text());
    return true;
}

bool PlayerHistory::dropBan(qint64 id)
{
    if (!m_open)
        return false;
    QSqlQuery query(databaseOf(m_connection));
    query.prepare(QStringLiteral("DELETE FROM bans WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        return fail(tr("The ban could not be written in the player history"), query.lastError().text());
    return true;
}

QList<BanRecord> PlayerHistory::bans(const QString& server, const QByteArray& address, bool activeOnly) const
{
    QList<BanRecord> found;
    if (!m_open)
        return found;
    QSqlQuery query(databaseOf(m_connection));
    query.prepare(QStringLiteral(
        "SELECT id, server, address, name, reason, banned_by, banned_at, ends_at, state, settled_at FROM bans"
        " WHERE (? = '' OR server = ?) AND (? = '' OR address = ?) AND (? = 0 OR state = 'active')"
        " ORDER BY banned_at DESC, id DESC"));
    for (int twice = 0; twice < 2; ++twice)
        query.addBindValue(notNull(server));
    for (int twice = 0; twice < 2; ++twice)
        query.addBindValue(notNull(toText(address)));
    query.addBindValue(activeOnly ? 1 : 0);
    if (!query.exec())
        return found;
    while (query.next()) {
        BanRecord ban;
        ban.id = query.value(0).toLongLong();
        ban.server = query.value(1).toString();
        ban.address = toBytes(query.value(2).toString());
        ban.name = query.value(3).toByteArray();
        ban.reason = query.value(4).toString();
        ban.bannedBy = query.value(5).toString();
        ban.bannedAt = QDateTime::fromSecsSinceEpoch(query.value(6).toLongLong(), Qt::UTC);
        if (!query.value(7).isNull())
            ban.endsAt = QDateTime::fromSecsSinceEpoch(query.value(7).toLongLong(), Qt::UTC);
        ban.state = stateOf(query.value(8).toString());
        if (!query.value(9).isNull())
            ban.settledAt = QDateTime::fromSecsSinceEpoch(query.value(9).toLongLong(), Qt::UTC);
        found.append(ban);
    }
    return found;
}

} // namespace core
