#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "core/Ini.h"

namespace core {

inline const QString kServersFile = QStringLiteral("servers.ini");
// The first server's section: console.ini's [server] until servers.ini has a section of this name.
inline const QByteArray kFirstServerSection = QByteArrayLiteral("server 1");
// The first server stays first and for the whole run: its files are the program folder's, it cannot be removed,
// and its tab cannot be closed.
inline bool isFirstServer(const QByteArray& section)
{
    return section.compare(kFirstServerSection, Qt::CaseInsensitive) == 0;
}
inline const QByteArray& firstServerSection()
{
    return kFirstServerSection;
}

// One server of the list, as servers.ini (or, for the first, console.ini) holds it.
struct ServerEntry {
    // "server 1", "server 2", ...: the section's name, which also names the server's folders. It stays with
    // the server for good: moving a server in the list moves its section, never renames it.
    QByteArray section;
    QByteArray name; // Name; empty when the file has none
    // IPAddress and port, read as console.ini's [server] is read: a missing address is readIni's missing
    // value, a port is the value's leading number.
    QByteArray host;
    double port = 0;
    // Password, only when the admin keeps it in the file (otherwise the keyring or the run's memory has it).
    std::optional<QByteArray> password;
    bool operator==(const ServerEntry&) const = default;
};

// The folder of a server's users.txt and messages.txt: the program folder for the first server, as it always
// was, and servers/<section>/ in it for every other one.
QString serverFilesFolder(const QString& programFolder, const QByteArray& section);
// The folder of a server's console transcripts: logs/<section>/ in the program folder, the first server's too.
QString transcriptFolder(const QString& programFolder, const QByteArray& section);

// The list of servers: console.ini's [server] first, then servers.ini's [server 2], [server 3], ... in the
// order they stand in the file. servers.ini sits beside console.ini; a [server 1] section there, once the first
// server has been edited, is read in place of console.ini's [server] as a whole (a key it lacks is missing, not
// taken from console.ini). console.ini is never written.
//
// Each change is written to servers.ini at once, atomically; when the write fails, nothing changes, neither the
// file nor the list. A file that holds a password is made readable by its owner only. What the program does not
// manage in the file (comments, other sections, other keys of a server's section) is written back as it was.
//
// Section names: a new server gets the number after the highest in the list, passing over any number whose
// folder (servers/<section>/ or logs/<section>/) is still there from a removed server, so a new server never
// takes over an old one's schedule, player list or transcripts. Removing a server leaves its folders alone.
class ServersFile {
public:
    explicit ServersFile(const QString& programFolder);

    // Reads console.ini and servers.ini again. A missing servers.ini holds no servers; one without a section of
    // the form [server <number>] holds none either. A servers.ini that is there but cannot be read is never
    // written over: every change fails until it can be read.
    void load();

    const QList<ServerEntry>& servers() const { return m_entries; }
    // servers.ini holds a [server 1] section, which stands for console.ini's [server].
    bool firstInFile() const { return m_firstInFile; }
    // The entry of that section, or nullptr.
    const ServerEntry* find(const QByteArray& section) const;
    QString filePath() const;

    // Adds a server at the end of the list under a new section name (which `entry.section` need not hold) and
    // makes its files folder. Returns the section name; empty, with `error` set, on failure.
    QByteArray add(ServerEntry entry, QString* error = nullptr);
    // Replaces the entry of `entry.section`. For the first server this writes a [server 1] section, which from
    // then on stands for console.ini's [server].
    bool update(const ServerEntry& entry, QString* error = nullptr);
    // Removes a server other than the first (console.ini's server cannot be removed from here).
    bool remove(const QByteArray& section, QString* error = nullptr);
    // Moves a server other than the first to position `index` (1 .. count - 1); the first stays first.
    bool move(const QByteArray& section, int index, QString* error = nullptr);

private:
    bool write(const QList<ServerEntry>& entries, bool firstInFile, QString* error);
    QByteArray fileContent(const QList<ServerEntry>& entries, bool firstInFile) const;
    QByteArray newSection() const;

    QString m_folder;
    QList<ServerEntry> m_entries;
    bool m_firstInFile = false; // servers.ini has [server 1]
    QString m_unreadable; // why servers.ini, which is there, could not be read
    // Kept as read, written back: lines before the first section, other lines of each server's section, other
    // sections whole.
    QList<IniLine> m_leadingLines;
    QList<QPair<QByteArray, QList<IniLine>>> m_otherLines;
    QList<IniLine> m_otherSections;
};

} // namespace core
