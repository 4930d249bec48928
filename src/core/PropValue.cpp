#include "core/PropValue.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace core {

QByteArray memberList(const QList<QByteArray>& names)
{
    // Written into one text, not through a temporary a name.
    qsizetype size = kNoMembers.size() + 2;
    for (const QByteArray& name : names)
        size += name.size() + 1;
    QByteArray list;
    list.reserve(size);
    for (const QByteArray& name : names) {
        list += name;
        list += '\0';
    }
    if (list.isEmpty()) {
        list += kNoMembers;
        list += '\0';
    }
    list += '\0';
    return list;
}

QList<QByteArray> memberNames(const QByteArray& list)
{
    // Looked at in place; a name is copied once it is known to be new.
    DistinctNames names;
    const char* data = list.constData();
    qsizetype start = 0;
    while (start <= list.size()) {
        const void* nul = start < list.size() ? std::memchr(data + start, '\0', size_t(list.size() - start)) : nullptr;
        const qsizetype end = nul ? static_cast<const char*>(nul) - data : list.size();
        const QByteArrayView name(data + start, end - start);
        start = end + 1;
        if (!name.isEmpty())
            names.add(name);
    }
    return names.names();
}

namespace {

// What closes a value: the server appends the colour code for white and the closing quote.
const QByteArray kValueEnd = QByteArrayLiteral("^7\"");

// The value out of what follows `is:"` on an answer's line, or nothing when the line ends in no known form.
std::optional<QByteArray> valueOf(const QByteArray& rest)
{
    static const QByteArray theDefault = kValueEnd + ", the default";
    static const QByteArray withDefault = kValueEnd + " default:\"";
    if (rest.endsWith(theDefault))
        return rest.chopped(theDefault.size());
    if (!rest.endsWith(kValueEnd))
        return std::nullopt;
    // A default that differs is printed after the value; the value is what comes before it.
    const qsizetype other = rest.indexOf(withDefault);
    if (other >= 0)
        return rest.left(other);
    return rest.chopped(kValueEnd.size());
}

// Variable names as the server compares them: ASCII letters in any case, every other byte as it is.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::optional<CvarAnswer> cvarAnswer(const QByteArray& reply, const QByteArray& name)
{
    static const QByteArray is = QByteArrayLiteral("\" is:\"");
    static const QByteArray latched = QByteArrayLiteral("latched: \"");
    // Line by line in place: only the line that answers is copied out.
    const QByteArrayView text(reply);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        if (!line.startsWith('"'))
            continue;
        const qsizetype nameEnd = line.indexOf(is, 1);
        if (nameEnd < 0)
            continue;
        const QByteArrayView answered = line.sliced(1, nameEnd - 1);
        if (answered.contains('"') || !sameName(answered, name))
            continue;
        const std::optional<QByteArray> value = valueOf(line.sliced(nameEnd + is.size()).toByteArray());
        if (!value)
            continue;
        CvarAnswer answer{answered.toByteArray(), *value, std::nullopt};
        if (start <= text.size()) {
            qsizetype nextEnd = text.indexOf('\n', start);
            if (nextEnd < 0)
                nextEnd = text.size();
            const QByteArrayView next = text.sliced(start, nextEnd - start);
            if (next.startsWith(latched) && next.endsWith('"') && next.size() > latched.size())
                answer.latched = next.sliced(latched.size(), next.size() - latched.size() - 1).toByteArray();
        }
        return answer;
    }
    return std::nullopt;
}

std::optional<QByteArray> unknownVariable(const QByteArray& reply, const QByteArray& name)
{
    static const QByteArray kUnknown = QByteArrayLiteral("unknown command: ");
    for (const QByteArray& line : reply.split('\n'))
        if (line.startsWith(kUnknown) && line.mid(kUnknown.size()).compare(name, Qt::CaseInsensitive) == 0)
            return line;
    return std::nullopt;
}

QByteArray valueKey(const QByteArray& name)
{
    return name + "_val";
}

QByteArray valueQuery(const QByteArray& prefix, const QByteArray& name)
{
    return prefix + '"' + name + "\"\r";
}

QByteArray setCommand(const QByteArray& prefix, const QByteArray& name, const QByteArray& value)
{
    return prefix + name + " \"" + value + "\"\r";
}

} // namespace core
