/*
 * Indexes watch-list entries for lookup by address (the entry as written) and by searchable name,
 * with entries of one name chained in list order. WatchStays records, for each server, which
 * entries were already announced for which player, so a stay is told once. WatchList keeps its
 * entries as plain text lines; WatchStays keeps its stays as JSON and marks loaded servers as
 * carried until their first answer of the run. Both files are written owner-only through
 * replaceFile.
 */
#include "core/WatchList.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

#include "core/ColourCodes.h"
#include "core/PlayerHistory.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {

void WatchList::setEntries(const QList<QByteArray>& entries)
{
    m_entries.clear();
    m_byName.clear();
    m_sameName.clear();
    m_byAddress.clear();
    m_entries.reserve(entries.size());
    m_sameName.reserve(entries.size());
    m_byName.reserve(size_t(entries.size()));
    m_byAddress.reserve(size_t(entries.size()));
    for (const QByteArray& entry : entries) {
        const QByteArray trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype at = m_entries.size();
        // m_byAddress holds every distinct entry as written, so it is also the repeat check; its
        // value is the position the entry is about to take.
        if (!m_byAddress.try_emplace(trimmed, at).second) // a repeat
            continue;
        m_entries.append(trimmed);
        m_sameName.append(-1);
        // A name's map value is its first and last position: two entries with the same searchable
        // name at 0 and 3 give m_byName {0, 3}, m_sameName[0] == 3 and m_sameName[3] == -1.
        const auto [name, first] = m_byName.try_emplace(searchableName(trimmed), at, at);
        if (!first) {
            m_sameName[name->second.second] = at;
            name->second.second = at;
        }
    }
}

size_t WatchList::TextHash::operator()(const QString& text) const noexcept
{
    // Hashes the UTF-16 code units directly with the standard string_view hash.
    return std::hash<std::u16string_view>()(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

size_t WatchList::TextHash::operator()(const QByteArray& bytes) const noexcept
{
    return std::hash<std::string_view>()(std::string_view(bytes.constData(), bytes.size()));
}

QList<QByteArray> WatchList::matches(const SeenPlayer& player) const
{
    QList<QByteArray> matched;
    qsizetype byAddress = -1;
    if (!player.address.isEmpty()) {
        const auto address = m_byAddress.find(player.address);
        if (address != m_byAddress.end())
            byAddress = address->second;
    }
    const auto byName = m_byName.find(searchableName(player.name.trimmed()));
    // In the list's order; an entry that matches both ways is told once.
    for (qsizetype at = byName == m_byName.end() ? -1 : byName->second.first; at >= 0; at = m_sameName.at(at)) {
        if (byAddress >= 0 && byAddress <= at) {
            if (byAddress < at)
                matched.append(m_entries.at(byAddress));
            byAddress = -1;
        }
        matched.append(m_entries.at(at));
    }
    // Left over when it comes after every name match, or when no name matched.
    if (byAddress >= 0)
        matched.append(m_entries.at(byAddress));
    return matched;
}

bool WatchList::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        m_entries.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    // CR LF line ends lose their CR; the empty piece after a final line feed is dropped as blank
    // by setEntries.
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    setEntries(lines);
    return true;
}

bool WatchList::save(const QString& path, QString* error) const
{
    QByteArray content;
    for (const QByteArray& entry : m_entries)
        content += entry + '\n';
    // Names and addresses of players: for the admin's eyes only.
    return replaceFile(path, content, error, Fallback::None, Access::OwnerOnly);
}

QList<WatchStays::Notice> WatchStays::observe(const QString& server, const QList<SeenPlayer>& players,
    const WatchList& watched, bool whole, qint64 nowMs)
{
    if (nowMs < 0)
        nowMs = QDateTime::currentMSecsSinceEpoch();
    // A server stays in m_carried only until its first answer of this run. Saved at 1,000,000 ms
    // and answered at 1,600,000 ms is a 600,000 ms gap, under kCarryOverMs, so the loaded stays
    // are kept; a negative gap drops them too.
    if (m_carried.remove(server)) {
        // The first answer of this run: the last run's stays go on only when it answered a short while ago.
        const qint64 gap = nowMs - m_lastAnswerMs.value(server, 0);
        if (gap < 0 || gap > kCarryOverMs)
            m_stays.remove(server);
    }
    m_lastAnswerMs.insert(server, nowMs);
    QList<Notice> notices;
    const QHash<QString, QSet<QByteArray>> before = m_stays.value(server);
    // A whole answer starts from nothing, so players it no longer lists lose their stays; a
    // partial one starts from the previous stays, so none ends.
    QHash<QString, QSet<QByteArray>> now = whole ? QHash<QString, QSet<QByteArray>>() : before;
    for (const SeenPlayer& player : players) {
        const QString who = searchableName(player.name.trimmed());
        // Each listed player's set starts from what was already announced to them; an entry gives
        // a notice only when it is not in that set yet.
        QSet<QByteArray>& announced = now[who];
        if (announced.isEmpty())
            announced = before.value(who);
        for (const QByteArray& entry : watched.matches(player)) {
            if (!announced.contains(entry)) {
                announced.insert(entry);
                notices.append({entry, player});
            }
        }
    }
    if (now != before)
        m_changed = true;
    // A server with no stays left is removed entirely, so the saved file lists only servers that
    // have stays.
    if (now.isEmpty())
        m_stays.remove(server);
    else
        m_stays.insert(server, now);
    return notices;
}

bool WatchStays::load(const QString& path, QString* error)
{
    m_stays.clear();
    m_lastAnswerMs.clear();
    m_carried.clear();
    m_changed = false;
    m_savedMs = QDateTime::currentMSecsSinceEpoch();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parsed.errorString();
        return false;
    }
    // {"<server>": {"answered": <ms>, "players": {"<name as searched>": ["<entry>", ...]}}}
    const QJsonObject servers = document.object();
    for (auto server = servers.begin(); server != servers.end(); ++server) {
        const QJsonObject kept = server.value().toObject();
        QHash<QString, QSet<QByteArray>> players;
        const QJsonObject names = kept.value(QStringLiteral("players")).toObject();
        for (auto name = names.begin(); name != names.end(); ++name) {
            QSet<QByteArray> entries;
            for (const QJsonValue& entry : name.value().toArray())
                entries.insert(toBytes(entry.toString()));
            if (!entries.isEmpty())
                players.insert(name.key(), entries);
        }
        // Servers without stays are skipped, so they are neither carried nor given an answer time.
        if (players.isEmpty())
            continue;
        m_stays.insert(server.key(), players);
        // JSON numbers are doubles, which hold millisecond epoch times exactly.
        m_lastAnswerMs.insert(server.key(), qint64(kept.value(QStringLiteral("answered")).toDouble()));
        m_carried.insert(server.key());
    }
    return true;
}

bool WatchStays::save(const QString& path, QString* error)
{
    QJsonObject servers;
    for (auto server = m_stays.cbegin(); server != m_stays.cend(); ++server) {
        QJsonObject players;
        for (auto player = server.value().cbegin(); player != server.value().cend(); ++player) {
            QJsonArray entries;
            for (const QByteArray& entry : player.value())
                entries.append(toText(entry));
            players.insert(player.key(), entries);
        }
        QJsonObject kept;
        kept.insert(QStringLiteral("answered"), double(m_lastAnswerMs.value(server.key())));
        kept.insert(QStringLiteral("players"), players);
        servers.insert(server.key(), kept);
    }
    if (!replaceFile(path, QJsonDocument(servers).toJson(QJsonDocument::Compact) + '\n', error, Fallback::None,
            Access::OwnerOnly))
        return false;
    // Only a successful write clears changed() and moves savedMs().
    m_changed = false;
    m_savedMs = QDateTime::currentMSecsSinceEpoch();
    return true;
}

} // namespace core
