#include "core/WatchList.h"

#include <QFile>

#include "core/ColourCodes.h"
#include "core/PlayerHistory.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {

void WatchList::setEntries(const QList<QByteArray>& entries)
{
    m_entries.clear();
    for (const QByteArray& entry : entries) {
        const QByteArray trimmed = entry.trimmed();
        if (!trimmed.isEmpty() && !m_entries.contains(trimmed))
            m_entries.append(trimmed);
    }
}

QList<QByteArray> WatchList::matches(const SeenPlayer& player) const
{
    QList<QByteArray> matched;
    const QString name = searchableName(player.name.trimmed());
    for (const QByteArray& entry : m_entries) {
        if ((!player.address.isEmpty() && entry == player.address) || searchableName(entry) == name)
            matched.append(entry);
    }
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
    return replaceFile(path, content, error, Fallback::None);
}

QList<WatchStays::Notice> WatchStays::observe(
    const QString& server, const QList<SeenPlayer>& players, const WatchList& watched, bool whole)
{
    QList<Notice> notices;
    const QHash<QString, QSet<QByteArray>> before = m_stays.value(server);
    QHash<QString, QSet<QByteArray>> now = whole ? QHash<QString, QSet<QByteArray>>() : before;
    for (const SeenPlayer& player : players) {
        const QString who = searchableName(player.name.trimmed());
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
    if (now.isEmpty())
        m_stays.remove(server);
    else
        m_stays.insert(server, now);
    return notices;
}

} // namespace core
