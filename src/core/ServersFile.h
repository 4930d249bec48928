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
// taken from console.ini). console.ini is written only to take its [server] Password out once [server 1] stands
// for the first server (atomically, every other byte as it was): a password is kept in one place only.
//
// Each change is written to servers.ini at once, atomically; when the write fails, nothing changes, neither the
// file nor the list. A change starts from the file as it is on disk at that moment, not from the list as it was
// read: another writer (a second program on the same folder, quillmark-cli, a text editor) may have changed it
// since, and what it changed stays. Only the one change is applied to what is read (for an update, only the
// values that differ from the list's entry), and the list then holds the file as written, servers added
// elsewhere included. A file that cannot be read then, or that is no INI file, is not written: the change fails
// with the reason, and the list stays as it was. The file (addresses, maybe passwords) is made readable by its owner only. What the program
// does not manage in the file (comments, blank lines, other sections, other keys of a server's section, a second
// section of a server's name, a value longer than the 254 bytes read of it, letter case and line ends) is written
// back byte for byte: a change rewrites only the lines of the values it changes, and a move moves sections whole.
//
// Section names: a new server gets the number after the highest in the list, passing over any number whose
// folder (servers/<section>/ or logs/<section>/) is still there from a removed server, so a new server never
// takes over an old one's schedule, player list or transcripts. Removing a server leaves its folders alone.
class ServersFile {
public:
    explicit ServersFile(const QString& programFolder);

    // Reads console.ini and servers.ini again. A missing servers.ini holds no servers; one without a section of
    // the form [server <number>] holds none either. A servers.ini that is there but cannot be read, or that holds
    // no server section and is no INI file at all (random bytes, another program's data), is never written over:
    // every change fails, with problem() as its reason, until it reads as an INI file.
    void load();
    // Why servers.ini is not read and left alone: "servers.ini at <path> cannot be read: <cause>" or
    // "servers.ini at <path> holds no server sections and is not an INI file". Empty when it was read or is
    // missing.
    QString problem() const { return m_problem; }

    const QList<ServerEntry>& servers() const { return m_entries; }
    // servers.ini holds a [server 1] section, which stands for console.ini's [server].
    bool firstInFile() const { return m_firstInFile; }
    // The entry of that section, or nullptr.
    const ServerEntry* find(const QByteArray& section) const;
    QString filePath() const;

    // Adds a server at the end of the list under a new section name (which `entry.section` need not hold) and
    // makes its files folder. Returns the section name; empty, with `error` set, on failure.
    QByteArray add(ServerEntry entry, QString* error = nullptr);
    // Replaces the entry of `entry.section`: the values in which `entry` differs from the list's entry are
    // written, the others stay as the file has them now. For the first server this writes a [server 1] section,
    // which from then on stands for console.ini's [server]. A server whose section another writer removed
    // meanwhile is not brought back: the update fails and says so.
    bool update(const ServerEntry& entry, QString* error = nullptr);
    // Removes a server other than the first (console.ini's server cannot be removed from here). One that another
    // writer removed already is gone as asked: true, with the list as the file holds it.
    bool remove(const QByteArray& section, QString* error = nullptr);
    // Moves a server other than the first to position `index` (1 .. count - 1) of the list as it stands; the
    // first stays first. Servers another writer added or removed meanwhile do not shift it: it goes right after
    // the server it would follow in this list (to `index` when that one is gone from the file).
    bool move(const QByteArray& section, int index, QString* error = nullptr);

private:
    // A section of servers.ini as read, from its header up to the next one, its lines byte for byte.
    struct Section {
        QList<IniLine> lines;
        int number = 0; // N of a [server N] section; 0 for any other
        // The section a server is read from: the first of its number. A later section of the same number is kept
        // byte for byte and read for nothing: where it stood, unless a move would put it before the server's own
        // (it would then be read in its place), when it goes along right after it; it goes when its server goes.
        bool read = false;
        ServerEntry entry; // the server as read from it, to tell which of its values a change changes
    };

    QString readFile(QByteArray* content) const;
    std::optional<ServersFile> onDisk(QString* error) const;
    void take(const QByteArray& content);
    const Section* sectionOf(const QByteArray& section) const;
    QList<IniLine> edited(const Section& section, const ServerEntry& entry) const;
    QList<IniLine> newLines(const ServerEntry& entry) const;
    bool write(const QList<ServerEntry>& entries, bool firstInFile, QString* error);
    bool commit(ServersFile&& onDisk, const QList<ServerEntry>& entries, bool firstInFile, QString* error);
    bool dropConsoleIniPassword(QString* error) const;
    QByteArray fileContent(const QList<ServerEntry>& entries, bool firstInFile) const;
    int highestNumber() const;
    QByteArray newSection(int above) const;

    QString m_folder;
    QList<ServerEntry> m_entries;
    bool m_firstInFile = false; // servers.ini has [server 1]
    QString m_problem; // why servers.ini, which is there, is not read and not written
    // servers.ini as read, written back as it was but for the lines of the servers a change changes: the lines
    // before the first section, then every section in file order.
    QList<IniLine> m_leadingLines;
    QList<Section> m_sections;
    QByteArray m_lineEnd = "\r\n"; // the file's own, for lines the program adds
};

} // namespace core
