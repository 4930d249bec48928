#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <unordered_map>
#include <utility>

#include "core/Players.h"

namespace core {

inline const QString kWatchListFile = QStringLiteral("watchlist.txt");
// Who was announced on which server when the program last ran (see WatchStays::save).
inline const QString kWatchStaysFile = QStringLiteral("watchstays.json");

// Names and addresses to watch for, one an entry, kept in watchlist.txt in the program's folder (one entry a
// line). A name entry matches a player of that name whatever its colour codes and letter case; an address
// entry matches a player connecting from that address (any port).
class WatchList {
public:
    WatchList() = default;
    explicit WatchList(const QList<QByteArray>& entries) { setEntries(entries); }

    const QList<QByteArray>& entries() const { return m_entries; }
    // Blank entries and repeats are left out; blanks around an entry are not part of it.
    void setEntries(const QList<QByteArray>& entries);

    // The entries `player` matches.
    QList<QByteArray> matches(const SeenPlayer& player) const;

    // Reads the file; a missing file is an empty list. False (and `error`) when it is there but unreadable.
    bool load(const QString& path, QString* error = nullptr);
    // Replaces the file whole.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    QList<QByteArray> m_entries;
    // Where each entry is found by what a player shows (a list may hold tens of thousands of entries, and
    // every answer of every server is checked against it), as positions in m_entries. Entries of one name as
    // searched (other colour codes, other letter case) are chained in the list's order.
    // (The standard library's hash tables: several times quicker to fill than QHash with its seeded hash.)
    struct TextHash {
        size_t operator()(const QString& text) const noexcept;
        size_t operator()(const QByteArray& bytes) const noexcept;
    };
    std::unordered_map<QString, std::pair<qsizetype, qsizetype>, TextHash> m_byName; // its first and last entry
    QList<qsizetype> m_sameName; // the next entry of the same name as searched, -1 after the last
    std::unordered_map<QByteArray, qsizetype, TextHash> m_byAddress; // the entry as written (and repeats known)
};

// Whom the watch list has already announced on each server, so that a player is announced once a stay: when
// first seen while watched, and again only after an answer of that server no longer lists the player.
//
// A stay is known by the player's name (colour codes and letter case left out), since the status query lists
// names only: its answers keep a stay found through an address going, where they list the same name.
//
// A stay goes on across a restart of the program: what was announced is kept in a file, with when each server
// last answered, and a player still there at the first answer after the start is the same stay. Kept stays
// count only when that answer comes within kCarryOverMs of the last one before the end; after a longer gap the
// player may have left and come back meanwhile, and is announced again.
class WatchStays {
public:
    static constexpr qint64 kCarryOverMs = 15 * 60 * 1000;

    struct Notice {
        QByteArray entry; // the watch list entry matched
        SeenPlayer player;
    };
    // The players of one answer of `server`, at `nowMs` (milliseconds since the epoch; -1: now); returns the
    // notices due. An answer that came only in part (`whole` false) ends no stay: a player it does not list may
    // be in the part that was lost.
    QList<Notice> observe(const QString& server, const QList<SeenPlayer>& players, const WatchList& watched,
        bool whole = true, qint64 nowMs = -1);

    // The stays as the last run left them (a missing file: none). False (and `error`) when the file is there
    // but unreadable; it is then as if there were none.
    bool load(const QString& path, QString* error = nullptr);
    // Replaces the file whole (owner only: it holds players' names).
    bool save(const QString& path, QString* error = nullptr);
    // The stays changed since they were last loaded or saved.
    bool changed() const { return m_changed; }
    // When the stays were last saved or loaded (milliseconds since the epoch; 0: never).
    qint64 savedMs() const { return m_savedMs; }

private:
    QHash<QString, QHash<QString, QSet<QByteArray>>> m_stays; // server -> player -> entries announced
    QHash<QString, qint64> m_lastAnswerMs; // server -> when its last answer was observed
    // Servers whose stays come from the file and have not been confirmed by an answer of this run.
    QSet<QString> m_carried;
    bool m_changed = false;
    qint64 m_savedMs = 0;
};

} // namespace core
