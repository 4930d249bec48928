#include "core/Ini.h"

#include <QFile>
#include <QSet>

#include "core/Bytes.h"

namespace core {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& text)
{
    return trimmedBy(text, isBlank);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Walks the file line by line (LF or CR LF or a lone CR ends a line) and calls `entry` for every
// key line of a section whose name matches; stops when `entry` returns false.
template <typename Entry> void forEachEntry(const QByteArray& content, const QByteArray& section, Entry entry)
{
    bool inSection = false;
    qsizetype pos = 0;
    const qsizetype size = content.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && content[end] != '\n' && content[end] != '\r')
            ++end;
        const QByteArray line = trimBlanks(content.mid(pos, end - pos));
        pos = end;
        if (pos < size && content[pos] == '\r')
            ++pos;
        if (pos < size && content[pos] == '\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close > 0) {
                inSection = sameName(trimBlanks(line.mid(1, close - 1)), section);
                continue;
            }
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArray name = trimBlanks(eq < 0 ? line : line.left(eq));
        if (name.isEmpty())
            continue;
        const bool hasValue = eq >= 0;
        if (!entry(name, hasValue, hasValue ? trimBlanks(line.mid(eq + 1)) : QByteArray()))
            return;
    }
}

QByteArray readWholeFile(const QString& file, bool* ok)
{
    QFile f(file);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

} // namespace

QByteArray readIniFrom(const QByteArray& section, const QByteArray& key, const QByteArray& content)
{
    QByteArray result = kMissingValue;
    forEachEntry(content, section, [&](const QByteArray& name, bool hasValue, QByteArray value) {
        if (!hasValue || !sameName(name, key))
            return true;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        result = value.left(kMaxIniValue);
        return false;
    });
    return result;
}

QByteArray readIni(const QByteArray& section, const QByteArray& key, const QString& file)
{
    bool ok = false;
    const QByteArray content = readWholeFile(file, &ok);
    return ok ? readIniFrom(section, key, content) : kMissingValue;
}

QList<QByteArray> iniKeyNamesFrom(const QByteArray& section, const QByteArray& content)
{
    QList<QByteArray> names;
    QSet<QByteArray> seen;
    forEachEntry(content, section, [&](const QByteArray& name, bool, const QByteArray&) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
        return true;
    });
    return names;
}

QList<QByteArray> iniKeyNames(const QByteArray& section, const QString& file)
{
    bool ok = false;
    const QByteArray content = readWholeFile(file, &ok);
    return ok ? iniKeyNamesFrom(section, content) : QList<QByteArray>();
}

QList<IniLine> iniLines(const QByteArray& content)
{
    QList<IniLine> lines;
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = pos;
        while (end < content.size() && content[end] != '\n' && content[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < content.size() && content[next] == '\r')
            ++next;
        if (next < content.size() && content[next] == '\n')
            ++next;
        lines.append({content.mid(pos, end - pos), content.mid(end, next - end)});
        pos = next;
    }
    return lines;
}

QByteArray iniSectionOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    const qsizetype close = t.indexOf(']');
    return t.startsWith('[') && close > 0 ? t.mid(1, close - 1).trimmed() : QByteArray();
}

QByteArray iniKeyOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    return eq > 0 && !t.startsWith(';') ? t.left(eq).trimmed() : QByteArray();
}

} // namespace core
