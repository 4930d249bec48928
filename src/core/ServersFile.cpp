#include "core/ServersFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "core/FilesFolder.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/ServerSetup.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {
namespace {

// The number of a server section's name: "server <number>", letter case aside, the number without leading
// zeros. 0 for any other name: such a section is not the program's to read or rewrite.
int serverNumber(const QByteArray& section)
{
    static const QRegularExpression form(
        QStringLiteral("^server ([1-9][0-9]{0,8})$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(section));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QByteArray sectionName(int number)
{
    return "server " + QByteArray::number(number);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isBlankLine(const IniLine& line)
{
    return std::all_of(line.text.begin(), line.text.end(), isBlank);
}

QByteArray joined(const QList<IniLine>& lines)
{
    QByteArray text;
    for (const IniLine& line : lines)
        text += line.text + line.end;
    return text;
}

// The key a line of a section sets as readIni sees it (blanks around it trimmed, letter case aside), with where
// its value starts, just past the '=' (-1 for a key without one). Null for a blank line or a comment.
QByteArray keyOfLine(const QByteArray& text, qsizetype* valueAt)
{
    qsizetype first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    *valueAt = -1;
    if (first == text.size() || text[first] == ';')
        return {};
    const qsizetype eq = text.indexOf('=', first);
    qsizetype last = eq < 0 ? text.size() : eq;
    while (last > first && isBlank(text[last - 1]))
        --last;
    if (eq >= 0)
        *valueAt = eq + 1;
    return text.mid(first, last - first);
}

bool sameKey(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line an INI file is made of: text (no control bytes but tabs) that is a section header, a key with a value
// or a comment. Random bytes seldom make one; a line of prose never does.
bool isIniLine(const QByteArray& text)
{
    if (std::any_of(text.begin(), text.end(),
            [](char c) { return c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == '\x7f'); }))
        return false;
    const QByteArray t = text.trimmed();
    if (t.startsWith(';') || t.startsWith('#') || !iniSectionOf(t).isNull())
        return true;
    qsizetype valueAt = -1;
    return !keyOfLine(t, &valueAt).isEmpty() && valueAt >= 0;
}

// A server section's values, by the rules console.ini's [server] is read with.
ServerEntry readEntry(const QByteArray& section, const QByteArray& content, const QByteArray& sectionInFile)
{
    ServerEntry entry;
    entry.section = section;
    const QByteArray name = readIniFrom(sectionInFile, "Name", content);
    entry.name = name == kMissingValue ? QByteArray() : name;
    entry.host = readIniFrom(sectionInFile, "IPAddress", content);
    entry.port = leadingNumber(readIniFrom(sectionInFile, "port", content));
    const QList<QByteArray> keys = iniKeyNamesFrom(sectionInFile, content);
    if (std::any_of(keys.begin(), keys.end(), [](const QByteArray& k) { return sameKey(k, "Password"); }))
        entry.password = readIniFrom(sectionInFile, "Password", content);
    return entry;
}

// Lines gathered for writing: a line given after one without an end (the file's last, moved up) gets one, and a
// section the program makes stands apart from what is around it by a blank line.
class LineWriter {
public:
    explicit LineWriter(const QByteArray& lineEnd) : m_lineEnd(lineEnd) {}
    void keep(const QList<IniLine>& lines)
    {
        for (const IniLine& line : lines) {
            if (m_apart && !isBlankLine(line))
                append({QByteArray(), m_lineEnd});
            m_apart = false;
            append(line);
        }
    }
    void make(const QList<IniLine>& lines)
    {
        if (!m_lines.isEmpty() && !isBlankLine(m_lines.last()))
            append({QByteArray(), m_lineEnd});
        m_apart = false;
        keep(lines);
        m_apart = true;
    }
    QByteArray bytes() const { return joined(m_lines); }

private:
    void append(const IniLine& line)
    {
        if (!m_lines.isEmpty() && m_lines.last().end.isEmpty())
            m_lines.last().end = m_lineEnd;
        m_lines.append(line);
    }
    QByteArray m_lineEnd;
    QList<IniLine> m_lines;
    bool m_apart = false;
};

// The lines of a section up to its last that is not blank; the blank lines after it are the file's layout and
// stay where they stand when the section moves.
qsizetype bodySize(const QList<IniLine>& lines)
{
    qsizetype size = lines.size();
    while (size > 1 && isBlankLine(lines[size - 1]))
        --size;
    return size;
}

// What a value may not be for readIni to give it back as it was written.
QString unstorable(const ServerEntry& entry)
{
    if (!storableIniValue(entry.name))
        return QObject::tr("the name holds a line break or is longer than %1 bytes").arg(kMaxIniValue);
    if (!storableIniValue(entry.host))
        return QObject::tr("the address holds a line break or is longer than %1 bytes").arg(kMaxIniValue);
    if (entry.password && !storableIniValue(*entry.password))
        return QObject::tr("the password holds a line break or is longer than %1 bytes").arg(kMaxIniValue);
    return {};
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

QString serverFilesFolder(const QString& programFolder, const QByteArray& section)
{
    if (isFirstServer(section))
        return programFolder;
    return QDir(programFolder).filePath(QStringLiteral("servers/") + QString::fromLatin1(section));
}

QString transcriptFolder(const QString& programFolder, const QByteArray& section)
{
    return QDir(programFolder).filePath(QStringLiteral("logs/") + QString::fromLatin1(section));
}

ServersFile::ServersFile(const QString& programFolder) : m_folder(programFolder) {}

QString ServersFile::filePath() const
{
    return programFile(m_folder, kServersFile);
}

QString ServersFile::readFile(QByteArray* content) const
{
    content->clear();
    QString cause;
    const QFileInfo info(filePath());
    if (info.exists()) {
        QFile file(filePath());
        if (info.isDir())
            cause = QObject::tr("it is a folder");
        else if (!info.isFile())
            cause = QObject::tr("it is not a file");
        else if (!file.open(QIODevice::ReadOnly))
            cause = file.errorString();
        else if (*content = file.readAll(); file.error() != QFileDevice::NoError)
            cause = file.errorString();
    }
    const QString where = QDir::toNativeSeparators(filePath());
    if (!cause.isEmpty()) {
        content->clear();
        return QObject::tr("%1 at %2 cannot be read: %3").arg(kServersFile, where, cause);
    }

    // A file with no server in it and not one line of an INI file (or a NUL byte, which no text holds) is not
    // the admin's list: rewritten, whatever it is would be lost among the program's lines.
    const QList<IniLine> lines = iniLines(*content);
    const bool servers
        = std::any_of(lines.begin(), lines.end(), [](const IniLine& l) { return serverNumber(iniSectionOf(l.text)) > 0; });
    if (!servers) {
        const bool blank = std::all_of(lines.begin(), lines.end(), isBlankLine);
        const bool ini = std::any_of(lines.begin(), lines.end(), [](const IniLine& l) { return isIniLine(l.text); });
        if (content->contains('\0') || (!blank && !ini))
            return QObject::tr("%1 at %2 holds no server sections and is not an INI file").arg(kServersFile, where);
    }
    return {};
}

void ServersFile::load()
{
    QByteArray content;
    m_problem = readFile(&content);
    take(m_problem.isEmpty() ? content : QByteArray());
}

// The list as servers.ini holds it now, for a change to start from: another writer may have changed the file
// since it was read. Nothing when it cannot be read or is not the admin's list: it is not to be written over.
std::optional<ServersFile> ServersFile::onDisk(QString* error) const
{
    QByteArray content;
    if (const QString problem = readFile(&content); !problem.isEmpty()) {
        fail(error, QObject::tr("%1; it is left as it is").arg(problem));
        return std::nullopt;
    }
    ServersFile now(m_folder);
    now.take(content);
    // console.ini's [server] is read once a run, as it always was; a [server 1] now stands for it.
    if (!now.m_firstInFile && !m_firstInFile && !m_entries.isEmpty())
        now.m_entries.first() = m_entries.first();
    return now;
}

void ServersFile::take(const QByteArray& content)
{
    m_entries.clear();
    m_firstInFile = false;
    m_leadingLines.clear();
    m_sections.clear();

    const QList<IniLine> lines = iniLines(content);
    m_lineEnd = "\r\n";
    for (const IniLine& line : lines)
        if (!line.end.isEmpty()) {
            m_lineEnd = line.end;
            break;
        }
    QSet<int> numbers;
    for (const IniLine& line : lines) {
        const QByteArray section = iniSectionOf(line.text);
        if (!section.isNull()) {
            Section next;
            next.number = serverNumber(section);
            next.read = next.number > 0 && !numbers.contains(next.number);
            numbers.insert(next.number);
            m_sections.append(next);
        }
        (m_sections.isEmpty() ? m_leadingLines : m_sections.last().lines).append(line);
    }

    QList<ServerEntry> others;
    for (Section& section : m_sections) {
        if (!section.read)
            continue;
        // From this section alone: what a later one of its name holds is not the server's.
        section.entry = readEntry(
            sectionName(section.number), joined(section.lines), iniSectionOf(section.lines.first().text));
        if (section.number == 1) {
            m_firstInFile = true;
            m_entries.prepend(section.entry);
        } else {
            others.append(section.entry);
        }
    }
    if (!m_firstInFile) {
        const QString ini = programFile(m_folder, kIniFile);
        QFile consoleIni(ini);
        const QByteArray settings = consoleIni.open(QIODevice::ReadOnly) ? consoleIni.readAll() : QByteArray();
        // As it always was read: a missing console.ini gives the missing values.
        m_entries.append(readEntry(kFirstServerSection, settings, "server"));
    }
    m_entries += others;
}

const ServerEntry* ServersFile::find(const QByteArray& section) const
{
    for (const ServerEntry& entry : m_entries)
        if (entry.section == section)
            return &entry;
    return nullptr;
}

const ServersFile::Section* ServersFile::sectionOf(const QByteArray& section) const
{
    const int number = serverNumber(section);
    for (const Section& s : m_sections)
        if (s.read && s.number == number)
            return &s;
    return nullptr;
}

int ServersFile::highestNumber() const
{
    int number = 1;
    for (const ServerEntry& entry : m_entries)
        number = std::max(number, serverNumber(entry.section));
    for (const Section& section : m_sections)
        number = std::max(number, section.number);
    return number;
}

QByteArray ServersFile::newSection(int above) const
{
    int number = std::max(above, highestNumber());
    QByteArray section;
    do
        section = sectionName(++number);
    while (QFileInfo::exists(serverFilesFolder(m_folder, section)) || QFileInfo::exists(transcriptFolder(m_folder, section)));
    return section;
}

QList<IniLine> ServersFile::newLines(const ServerEntry& entry) const
{
    QList<IniLine> lines = {{'[' + entry.section + ']', m_lineEnd}, {"Name=" + iniValue(entry.name), m_lineEnd},
        {"IPAddress=" + iniValue(entry.host), m_lineEnd},
        {"port=" + QByteArray::number(entry.port, 'g', 10), m_lineEnd}};
    if (entry.password)
        lines.append({"Password=" + iniValue(*entry.password), m_lineEnd});
    return lines;
}

// The section's lines with the values that changed rewritten in place, the key as it was spelt; a value that
// has no line gets one. An unchanged value keeps its line whole, however long: only 254 bytes of it were read.
QList<IniLine> ServersFile::edited(const Section& section, const ServerEntry& entry) const
{
    const ServerEntry& was = section.entry;
    QList<IniLine> lines = section.lines;
    // The line readIni takes a key's value from: the first of that key with an '='.
    const auto valueLine = [&lines](const QByteArray& key, qsizetype* valueAt) -> qsizetype {
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (sameKey(keyOfLine(lines[i].text, valueAt), key) && *valueAt >= 0)
                return i;
        return -1;
    };
    qsizetype insertAt = 1;
    const auto set = [&](const QByteArray& key, bool changed, const QByteArray& value) {
        qsizetype valueAt = -1;
        const qsizetype at = valueLine(key, &valueAt);
        if (at >= 0) {
            if (changed)
                lines[at].text = lines[at].text.left(valueAt) + value;
            insertAt = at + 1;
        } else if (changed) {
            lines.insert(insertAt++, {key + '=' + value, m_lineEnd});
        }
    };
    set("Name", entry.name != was.name, iniValue(entry.name));
    set("IPAddress", entry.host != was.host, iniValue(entry.host));
    set("port", entry.port != was.port, QByteArray::number(entry.port, 'g', 10));
    if (entry.password != was.password) {
        qsizetype valueAt = -1;
        qsizetype kept = -1;
        if (entry.password) {
            set("Password", true, iniValue(*entry.password));
            kept = valueLine("Password", &valueAt);
        }
        // Any other Password line of the section goes: an old password never stays behind in the file.
        for (qsizetype i = lines.size() - 1; i > 0; --i)
            if (i != kept && sameKey(keyOfLine(lines[i].text, &valueAt), "Password"))
                lines.removeAt(i);
    }
    return lines;
}

QByteArray ServersFile::fileContent(const QList<ServerEntry>& entries, bool firstInFile) const
{
    // The servers after the first that already have a section, in their new order: their sections fill the
    // places the file had for them, each with the blank lines that stood after it there.
    QList<const ServerEntry*> placed;
    QSet<int> listed;
    for (qsizetype i = 1; i < entries.size(); ++i) {
        listed.insert(serverNumber(entries[i].section));
        if (sectionOf(entries[i].section))
            placed.append(&entries[i]);
    }

    // The file's stretches in their new order: `server` the number of the server a stretch is read for, `later`
    // that of a later section of a server's name.
    struct Stretch {
        QList<IniLine> lines;
        bool made = false;
        int server = 0;
        int later = 0;
    };
    QList<Stretch> file;
    file.append({m_leadingLines});
    if (firstInFile && !sectionOf(kFirstServerSection))
        file.append({newLines(entries.first()), true, 1});
    qsizetype next = 0;
    for (const Section& section : m_sections) {
        if (section.number > 1 && !listed.contains(section.number))
            continue; // a removed server's: each section of its name goes, or a later one would bring it back
        if (!section.read) {
            file.append({section.lines, false, 0, section.number});
        } else if (section.number == 1) {
            file.append({edited(section, entries.first()), false, 1});
        } else {
            const ServerEntry& entry = *placed[next++];
            QList<IniLine> lines = edited(*sectionOf(entry.section), entry);
            lines.resize(bodySize(lines));
            lines += section.lines.sliced(bodySize(section.lines));
            file.append({lines, false, serverNumber(entry.section)});
        }
    }
    for (qsizetype i = 1; i < entries.size(); ++i)
        if (!sectionOf(entries[i].section))
            file.append({newLines(entries[i]), true, serverNumber(entries[i].section)});

    // A later section of a server's name stays where it stood while it stays after the server's own; one that a
    // move would leave before it goes along, whole, right after it: read first, it would stand for the server.
    for (qsizetype at = 0; at < file.size(); ++at) {
        if (file[at].server == 0)
            continue;
        QList<Stretch> along;
        for (qsizetype i = 0; i < at;) {
            if (file[i].later == file[at].server) {
                along.append(file.takeAt(i));
                --at;
            } else {
                ++i;
            }
        }
        for (qsizetype k = 0; k < along.size(); ++k)
            file.insert(at + 1 + k, along[k]);
    }

    LineWriter out(m_lineEnd);
    for (const Stretch& stretch : file) {
        if (stretch.made)
            out.make(stretch.lines);
        else
            out.keep(stretch.lines);
    }
    return out.bytes();
}

bool ServersFile::write(const QList<ServerEntry>& entries, bool firstInFile, QString* error)
{
    const QByteArray content = fileContent(entries, firstInFile);
    QString reason;
    // Servers' addresses (and maybe passwords): for the admin's eyes only.
    if (!replaceFile(filePath(), content, &reason, Fallback::None, Access::OwnerOnly))
        return fail(error, reason);
    // What was written, kept as the next start reads it; console.ini's server, read once, is kept as it was.
    take(content);
    if (!m_firstInFile)
        m_entries.first() = entries.first();
    return true;
}

// The change written over the file as read in `onDisk`; the list takes what was written only once it is there,
// so a failed write leaves it as it was.
bool ServersFile::commit(ServersFile&& onDisk, const QList<ServerEntry>& entries, bool firstInFile, QString* error)
{
    if (!onDisk.write(entries, firstInFile, error))
        return false;
    *this = std::move(onDisk);
    return m_firstInFile ? dropConsoleIniPassword(error) : true;
}

bool ServersFile::dropConsoleIniPassword(QString* error) const
{
    // Once [server 1] stands for the first server, console.ini's [server] is read for nothing: a password left
    // there would be a copy the admin believes moved (to the keyring, or to this file).
    const QString ini = programFile(m_folder, kIniFile);
    QFile file(ini);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return fail(error,
            QObject::tr("the old password could not be removed from %1: %2")
                .arg(QDir::toNativeSeparators(ini), file.errorString()));
    const QByteArray content = file.readAll();
    file.close();
    const QByteArray without = withoutIniKey(content, "server", "Password");
    if (without == content)
        return true;
    QString reason;
    if (!replaceFile(ini, without, &reason, Fallback::None, Access::OwnerOnly))
        return fail(error,
            QObject::tr("the old password could not be removed from %1: %2")
                .arg(QDir::toNativeSeparators(ini), reason));
    return true;
}

QByteArray ServersFile::add(ServerEntry entry, QString* error)
{
    std::optional<ServersFile> now = onDisk(error);
    if (!now)
        return {};
    if (const QString why = unstorable(entry); !why.isEmpty()) {
        fail(error, why);
        return {};
    }
    // Past every number the file has now and every one this list has had: a section another writer removed
    // is not given to a new server either.
    entry.section = now->newSection(highestNumber());
    const QString folder = serverFilesFolder(m_folder, entry.section);
    if (!makeOwnFolder(folder)) {
        fail(error, QObject::tr("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    QList<ServerEntry> next = now->m_entries;
    next.append(entry);
    const bool firstInFile = now->m_firstInFile;
    if (!commit(std::move(*now), next, firstInFile, error) && find(entry.section) == nullptr) {
        // Only an empty folder goes: it was made just now.
        QDir().rmdir(folder);
        return {};
    }
    return entry.section;
}

bool ServersFile::update(const ServerEntry& entry, QString* error)
{
    std::optional<ServersFile> now = onDisk(error);
    if (!now)
        return false;
    const ServerEntry* was = find(entry.section);
    if (!was)
        return fail(error, QObject::tr("no server %1").arg(QString::fromLatin1(entry.section)));
    const ServerEntry* current = now->find(entry.section);
    if (!current)
        return fail(error,
            QObject::tr("[%1] was removed from %2 by another program meanwhile; the change is not written")
                .arg(QString::fromLatin1(entry.section), kServersFile));
    if (const QString why = unstorable(entry); !why.isEmpty())
        return fail(error, why);
    // This change alone: a value the caller left as the list had it keeps what the file holds now.
    ServerEntry changed = *current;
    if (entry.name != was->name)
        changed.name = entry.name;
    if (entry.host != was->host)
        changed.host = entry.host;
    if (entry.port != was->port)
        changed.port = entry.port;
    if (entry.password != was->password)
        changed.password = entry.password;
    QList<ServerEntry> next = now->m_entries;
    next[current - now->m_entries.constData()] = changed;
    const bool firstInFile = now->m_firstInFile || entry.section == kFirstServerSection;
    return commit(std::move(*now), next, firstInFile, error);
}

bool ServersFile::remove(const QByteArray& section, QString* error)
{
    std::optional<ServersFile> now = onDisk(error);
    if (!now)
        return false;
    const ServerEntry* old = find(section);
    if (!old || old == m_entries.constData())
        return fail(error, QObject::tr("no server %1 that can be removed").arg(QString::fromLatin1(section)));
    const ServerEntry* current = now->find(section);
    if (!current) {
        // Another writer removed it already: gone, as asked.
        *this = std::move(*now);
        return true;
    }
    QList<ServerEntry> next = now->m_entries;
    next.removeAt(current - now->m_entries.constData());
    const bool firstInFile = now->m_firstInFile;
    return commit(std::move(*now), next, firstInFile, error);
}

bool ServersFile::move(const QByteArray& section, int index, QString* error)
{
    std::optional<ServersFile> now = onDisk(error);
    if (!now)
        return false;
    const ServerEntry* old = find(section);
    if (!old || old == m_entries.constData() || index < 1 || index >= m_entries.size())
        return fail(error, QObject::tr("server %1 cannot be moved there").arg(QString::fromLatin1(section)));
    const ServerEntry* current = now->find(section);
    if (!current)
        return fail(error,
            QObject::tr("[%1] was removed from %2 by another program meanwhile; it is not moved")
                .arg(QString::fromLatin1(section), kServersFile));
    // The server it is to follow, as this list shows them: servers added or removed elsewhere do not shift it.
    QList<ServerEntry> shown = m_entries;
    shown.move(old - m_entries.constData(), index);
    const QByteArray follows = shown[index - 1].section;

    QList<ServerEntry> next = now->m_entries;
    const ServerEntry moving = next.takeAt(current - now->m_entries.constData());
    qsizetype to = std::min<qsizetype>(index, next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        if (next[i].section == follows)
            to = i + 1;
    next.insert(std::max<qsizetype>(to, 1), moving);
    const bool firstInFile = now->m_firstInFile;
    return commit(std::move(*now), next, firstInFile, error);
}

} // namespace core
