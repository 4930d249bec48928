#include "core/Ini.h"

#include <QByteArrayView>
#include <QFile>

#include <cstring>

#include "core/Bytes.h"

namespace core {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView text)
{
    // A lambda, not the function's address: the test is inlined instead of called for every byte.
    return trimmedViewBy(text, [](char c) { return isBlank(c); });
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Walks the file line by line (LF or CR LF or a lone CR ends a line) and calls `entry` for every
// key line of a section whose name matches; stops when `entry` returns false. Lines are looked at in place:
// only what `entry` keeps is copied.
template <typename Entry> void forEachEntry(const QByteArray& content, QByteArrayView section, Entry entry)
{
    bool inSection = false;
    qsizetype pos = 0;
    const qsizetype size = content.size();
    const char* data = content.constData();
    // The next CR and the next LF, each searched for with memchr and kept until passed.
    const auto next = [&](char c, qsizetype from) -> qsizetype {
        const void* hit = from < size ? std::memchr(data + from, c, size_t(size - from)) : nullptr;
        return hit ? static_cast<const char*>(hit) - data : size;
    };
    qsizetype cr = next('\r', 0);
    qsizetype lf = next('\n', 0);
    while (pos < size) {
        if (cr < pos)
            cr = next('\r', pos);
        if (lf < pos)
            lf = next('\n', pos);
        const qsizetype end = qMin(cr, lf);
        qsizetype first = pos;
        while (first < end && isBlank(data[first]))
            ++first;
        pos = end;
        if (pos < size && data[pos] == '\r')
            ++pos;
        if (pos < size && data[pos] == '\n')
            ++pos;

        // Most lines of a file lie outside the section asked for: only their first byte is looked at.
        if (first == end || data[first] == ';')
            continue;
        if (data[first] != '[' && !inSection)
            continue;
        // The blanks before the line are passed already: only those at its end are left to trim.
        qsizetype last = end;
        while (last > first && isBlank(data[last - 1]))
            --last;
        const QByteArrayView line(data + first, last - first);
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            if (close > 0) {
                inSection = sameName(trimBlanks(line.sliced(1, close - 1)), section);
                continue;
            }
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView name = trimBlanks(eq < 0 ? line : line.first(eq));
        if (name.isEmpty())
            continue;
        const bool hasValue = eq >= 0;
        // The value as it follows the "=", blanks not yet trimmed: most callers only want the names.
        if (!entry(name, hasValue, hasValue ? line.sliced(eq + 1) : QByteArrayView()))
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
    forEachEntry(content, section, [&](QByteArrayView name, bool hasValue, QByteArrayView value) {
        if (!hasValue || !sameName(name, key))
            return true;
        value = trimBlanks(value);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        result = value.first(qMin<qsizetype>(value.size(), kMaxIniValue)).toByteArray();
        return false;
    });
    return result;
}

QByteArray readIniFile(const QString& file)
{
    bool ok = false;
    return readWholeFile(file, &ok);
}

QByteArray readIni(const QByteArray& section, const QByteArray& key, const QString& file)
{
    bool ok = false;
    const QByteArray content = readWholeFile(file, &ok);
    return ok ? readIniFrom(section, key, content) : kMissingValue;
}

QList<QByteArray> iniKeyNamesFrom(const QByteArray& section, const QByteArray& content)
{
    DistinctNames names;
    forEachEntry(content, section, [&](QByteArrayView name, bool, QByteArrayView) {
        names.add(name);
        return true;
    });
    return names.names();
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

QByteArray withoutIniKey(const QByteArray& content, const QByteArray& section, const QByteArray& key)
{
    QByteArray kept;
    kept.reserve(content.size());
    bool inSection = false;
    for (const IniLine& line : iniLines(content)) {
        if (const QByteArray header = iniSectionOf(line.text); !header.isNull())
            inSection = header.compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && iniKeyOf(line.text).compare(key, Qt::CaseInsensitive) == 0)
            continue;
        kept += line.text + line.end;
    }
    return kept;
}

} // namespace core
