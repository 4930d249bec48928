#include "core/PlayerHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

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
    if (QSqlDatabase::contains(m_connection)) {
        databaseOf(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool PlayerHistory::fail(const QString& what, const QString& why)
{
    m_error = why.isEmpty() ? what : what + QStringLiteral(": ") + why;
    return false;
}

bool PlayerHistory::open(const QString& path)
{
    m_path = path;
    m_open = false;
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
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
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

bool PlayerHistory::record(
    const QString& server, const QString& serverName, const QList<SeenPlayer>& players, const QDateTime& at)
{
    if (!m_open)
        return false;
    QSqlDatabase db = databaseOf(m_connection);
    if (!db.transaction())
        return fail(tr("The player history could not be written"), db.lastError().text());
    const qint64 seconds = at.toSecsSinceEpoch();
    QSqlQuery serverRow(db);
    serverRow.prepare(QStringLiteral("INSERT INTO servers (server, name) VALUES (?, ?)"
                                     " ON CONFLICT (server) DO UPDATE SET name = excluded.name"));
    serverRow.addBindValue(notNull(server));
    serverRow.addBindValue(notNull(serverName));
    bool written = serverRow.exec();
    QString why = serverRow.lastError().text();

    QSqlQuery sighting(db);
    sighting.prepare(QStringLiteral(
        "INSERT INTO sightings (server, address, name, search_name, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (server, address, name) DO UPDATE SET"
        " first_seen = min(first_seen, excluded.first_seen), last_seen = max(last_seen, excluded.last_seen)"));
    for (const SeenPlayer& player : players) {
        if (!written)
            break;
        sighting.addBindValue(notNull(server));
        sighting.addBindValue(notNull(toText(player.address)));
        sighting.addBindValue(notNull(player.name));
        sighting.addBindValue(notNull(searchableName(player.name)));
        sighting.addBindValue(seconds);
        sighting.addBindValue(seconds);
        written = sighting.exec();
        if (!written)
            why = sighting.lastError().text();
    }
    if (!written || !db.commit()) {
        if (written)
            why = db.lastError().text();
        db.rollback();
        return fail(tr("The player history could not be written"), why);
    }
    emit recorded();
    return true;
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
    while (query.next()) {
        PlayerSighting sighting;
        sighting.name = query.value(0).toByteArray();
        sighting.address = toBytes(query.value(1).toString());
        sighting.server = query.value(2).toString();
        sighting.serverName = query.value(3).toString();
        sighting.firstSeen = QDateTime::fromSecsSinceEpoch(query.value(4).toLongLong(), Qt::UTC);
        sighting.lastSeen = QDateTime::fromSecsSinceEpoch(query.value(5).toLongLong(), Qt::UTC);
        found.append(sighting);
    }
    return found;
}

} // namespace core
