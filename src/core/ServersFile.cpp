#include "core/ServersFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/FilesFolder.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/ServerSetup.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {
namespace {

const QByteArray kLineEnd = "\r\n";
const QList<QByteArray> kServerKeys = {"Name", "IPAddress", "port", "Password"};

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

bool isServerKey(const QByteArray& key)
{
    return std::any_of(kServerKeys.begin(), kServerKeys.end(),
        [&key](const QByteArray& k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
}

bool hasKey(const QList<QByteArray>& keys, const QByteArray& key)
{
    return std::any_of(
        keys.begin(), keys.end(), [&key](const QByteArray& k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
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
    if (hasKey(iniKeyNamesFrom(sectionInFile, content), "Password"))
        entry.password = readIniFrom(sectionInFile, "Password", content);
    return entry;
}

// Lines kept as read, each with its own end; blank lines at the end left out (a blank line is written between
// sections), and a last line without an end given one.
QByteArray keptLines(const QList<IniLine>& lines)
{
    qsizetype count = lines.size();
    while (count > 0 && lines[count - 1].text.trimmed().isEmpty())
        --count;
    QByteArray text;
    for (qsizetype i = 0; i < count; ++i)
        text += lines[i].text + (lines[i].end.isEmpty() ? kLineEnd : lines[i].end);
    return text;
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

void ServersFile::load()
{
    m_entries.clear();
    m_firstInFile = false;
    m_unreadable.clear();
    m_leadingLines.clear();
    m_otherLines.clear();
    m_otherSections.clear();

    QByteArray content;
    QFile file(filePath());
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly) && QFileInfo(file).isFile())
            content = file.readAll();
        else
            m_unreadable = file.errorString().isEmpty() ? QObject::tr("it is not a file") : file.errorString();
    }

    // Each line goes to where it is kept: before any section, a server section's own lines, another section.
    QList<ServerEntry> entries;
    QList<IniLine>* target = &m_leadingLines;
    for (const IniLine& line : iniLines(content)) {
        const QByteArray section = iniSectionOf(line.text);
        if (!section.isNull()) {
            const int number = serverNumber(section);
            if (number == 0) {
                target = &m_otherSections;
            } else {
                const QByteArray name = sectionName(number);
                auto it = std::find_if(m_otherLines.begin(), m_otherLines.end(),
                    [&name](const auto& kept) { return kept.first == name; });
                if (it == m_otherLines.end()) {
                    entries.append(readEntry(name, content, section));
                    m_otherLines.append({name, {}});
                    it = m_otherLines.end() - 1;
                }
                target = &it->second;
                continue;
            }
        } else if (target != &m_leadingLines && target != &m_otherSections && isServerKey(iniKeyOf(line.text))) {
            continue;
        }
        target->append(line);
    }

    const auto first = std::find_if(entries.begin(), entries.end(),
        [](const ServerEntry& e) { return e.section == kFirstServerSection; });
    if (first != entries.end()) {
        m_firstInFile = true;
        m_entries.append(*first);
        entries.erase(first);
    } else {
        const QString ini = programFile(m_folder, kIniFile);
        QFile consoleIni(ini);
        const QByteArray settings = consoleIni.open(QIODevice::ReadOnly) ? consoleIni.readAll() : QByteArray();
        // As it always was read: a missing console.ini gives the missing values.
        m_entries.append(readEntry(kFirstServerSection, settings, "server"));
    }
    m_entries += entries;
}

const ServerEntry* ServersFile::find(const QByteArray& section) const
{
    for (const ServerEntry& entry : m_entries)
        if (entry.section == section)
            return &entry;
    return nullptr;
}

QByteArray ServersFile::newSection() const
{
    int number = 1;
    for (const ServerEntry& entry : m_entries)
        number = std::max(number, serverNumber(entry.section));
    for (const auto& kept : m_otherLines)
        number = std::max(number, serverNumber(kept.first));
    QByteArray section;
    do
        section = sectionName(++number);
    while (QFileInfo::exists(serverFilesFolder(m_folder, section)) || QFileInfo::exists(transcriptFolder(m_folder, section)));
    return section;
}

QByteArray ServersFile::fileContent(const QList<ServerEntry>& entries, bool firstInFile) const
{
    QList<QByteArray> blocks;
    if (const QByteArray leading = keptLines(m_leadingLines); !leading.isEmpty())
        blocks.append(leading);
    for (qsizetype i = firstInFile ? 0 : 1; i < entries.size(); ++i) {
        const ServerEntry& entry = entries[i];
        QByteArray block = '[' + entry.section + ']' + kLineEnd;
        block += "Name=" + iniValue(entry.name) + kLineEnd;
        block += "IPAddress=" + iniValue(entry.host) + kLineEnd;
        block += "port=" + QByteArray::number(entry.port, 'g', 10) + kLineEnd;
        if (entry.password)
            block += "Password=" + iniValue(*entry.password) + kLineEnd;
        for (const auto& [section, lines] : m_otherLines)
            if (section == entry.section)
                block += keptLines(lines);
        blocks.append(block);
    }
    if (const QByteArray other = keptLines(m_otherSections); !other.isEmpty())
        blocks.append(other);
    return blocks.join(kLineEnd);
}

bool ServersFile::write(const QList<ServerEntry>& entries, bool firstInFile, QString* error)
{
    if (!m_unreadable.isEmpty())
        return fail(error, QObject::tr("%1 cannot be read (%2); it is left as it is")
                               .arg(QDir::toNativeSeparators(filePath()), m_unreadable));
    const bool passwordKept = std::any_of(entries.begin() + (firstInFile ? 0 : 1), entries.end(),
        [](const ServerEntry& e) { return e.password.has_value(); });
    QString reason;
    if (!replaceFile(filePath(), fileContent(entries, firstInFile), &reason, Fallback::None,
            passwordKept ? Access::OwnerOnly : Access::Kept))
        return fail(error, reason);
    m_entries = entries;
    m_firstInFile = firstInFile;
    return true;
}

QByteArray ServersFile::add(ServerEntry entry, QString* error)
{
    if (const QString why = unstorable(entry); !why.isEmpty()) {
        fail(error, why);
        return {};
    }
    entry.section = newSection();
    const QString folder = serverFilesFolder(m_folder, entry.section);
    if (!makeOwnFolder(folder)) {
        fail(error, QObject::tr("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    QList<ServerEntry> next = m_entries;
    next.append(entry);
    if (!write(next, m_firstInFile, error)) {
        // Only an empty folder goes: it was made just now.
        QDir().rmdir(folder);
        return {};
    }
    return entry.section;
}

bool ServersFile::update(const ServerEntry& entry, QString* error)
{
    const ServerEntry* old = find(entry.section);
    if (!old)
        return fail(error, QObject::tr("no server %1").arg(QString::fromLatin1(entry.section)));
    if (const QString why = unstorable(entry); !why.isEmpty())
        return fail(error, why);
    QList<ServerEntry> next = m_entries;
    next[old - m_entries.constData()] = entry;
    return write(next, m_firstInFile || entry.section == kFirstServerSection, error);
}

bool ServersFile::remove(const QByteArray& section, QString* error)
{
    const ServerEntry* old = find(section);
    if (!old || old == m_entries.constData())
        return fail(error, QObject::tr("no server %1 that can be removed").arg(QString::fromLatin1(section)));
    QList<ServerEntry> next = m_entries;
    next.removeAt(old - m_entries.constData());
    return write(next, m_firstInFile, error);
}

bool ServersFile::move(const QByteArray& section, int index, QString* error)
{
    const ServerEntry* old = find(section);
    if (!old || old == m_entries.constData() || index < 1 || index >= m_entries.size())
        return fail(error, QObject::tr("server %1 cannot be moved there").arg(QString::fromLatin1(section)));
    QList<ServerEntry> next = m_entries;
    next.move(old - m_entries.constData(), index);
    return write(next, m_firstInFile, error);
}

} // namespace core
