#include "core/ServerLists.h"

#include <QSet>

#include <algorithm>

namespace core {
namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithNoCase(const QByteArray& text, const QByteArray& start)
{
    return text.size() >= start.size()
        && std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

bool lessNoCase(const QByteArray& a, const QByteArray& b)
{
    const auto byLower = [](char x, char y) { return quint8(lower(x)) < quint8(lower(y)); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower))
        return false;
    return a < b;
}

// Lines of an answer; a CR before the line feed is part of the line end.
QList<QByteArray> linesOf(const QByteArray& answer)
{
    QList<QByteArray> lines = answer.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

bool isDigits(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<N> <word>": the closing line of a list.
bool isCountLine(const QByteArray& line, const QByteArray& word)
{
    const qsizetype blank = line.indexOf(' ');
    return blank > 0 && isDigits(line.left(blank)) && line.mid(blank + 1) == word;
}

void addOnce(NameList& list, QSet<QByteArray>& seen, const QByteArray& name)
{
    if (!name.isEmpty() && !seen.contains(name)) {
        seen.insert(name);
        list.names.append(name);
    }
}

// A list of one name a line (`nameOf` gives a line's name, empty when the line is something else), closed by
// "<N> <countWord>"; without that line the answer was cut short and gives no list.
template <typename NameOf>
NameList listClosedByCount(const QByteArray& answer, const QByteArray& countWord, NameOf nameOf)
{
    NameList list;
    QList<QByteArray> names;
    for (const QByteArray& line : linesOf(answer)) {
        if (isCountLine(line, countWord)) {
            list.found = true;
            break;
        }
        names.append(nameOf(line));
    }
    if (list.found) {
        QSet<QByteArray> seen;
        for (const QByteArray& name : names)
            addOnce(list, seen, name);
    }
    return list;
}

} // namespace

NameList mapList(const QByteArray& answer)
{
    NameList list;
    QSet<QByteArray> seen;
    bool inList = false;
    for (const QByteArray& line : linesOf(answer)) {
        if (line.startsWith("Directory of maps ")) {
            list.found = true;
            continue;
        }
        if (!list.found)
            continue;
        if (!inList) {
            inList = line.startsWith("---");
            continue;
        }
        // Only "<name>.bsp" lines are maps; anything else came in between.
        if (line.size() > 4 && line.endsWith(".bsp") && !line.contains('/') && !line.contains('"'))
            addOnce(list, seen, line.chopped(4));
    }
    std::sort(list.names.begin(), list.names.end(), lessNoCase);
    return list;
}

NameList commandList(const QByteArray& answer)
{
    return listClosedByCount(answer, "commands", [](const QByteArray& line) {
        // A command name is one word; a line with a blank or a colon is some other message.
        const bool name = !line.isEmpty() && !line.contains(' ') && !line.contains(':') && !line.contains('"');
        return name ? line : QByteArray();
    });
}

namespace {

// A line of "cvarlist": a flag column of letters and blanks, a blank, the name, a blank and the value in
// double quotes. False for any other line.
bool readVariableLine(const QByteArray& line, ListedVariable* variable)
{
    static const QByteArray flags = QByteArrayLiteral(" SsURIALC?");
    const qsizetype valueStart = line.indexOf(" \"");
    if (valueStart < 0 || !line.endsWith('"') || line.size() < valueStart + 3)
        return false;
    const QByteArray head = line.left(valueStart);
    const qsizetype nameStart = head.lastIndexOf(' ') + 1;
    // The flag column must be there (a blank before the name) and hold only flags.
    if (nameStart == 0 || !std::all_of(head.begin(), head.begin() + nameStart, [](char c) { return flags.contains(c); }))
        return false;
    variable->flags = head.left(nameStart).replace(' ', QByteArray());
    variable->name = head.mid(nameStart);
    variable->value = line.mid(valueStart + 2, line.size() - valueStart - 3);
    return true;
}

} // namespace

NameList variableList(const QByteArray& answer)
{
    return listClosedByCount(answer, "total cvars", [](const QByteArray& line) {
        ListedVariable variable;
        return readVariableLine(line, &variable) ? variable.name : QByteArray();
    });
}

QList<ListedVariable> listedVariables(const QByteArray& answer)
{
    QList<ListedVariable> variables;
    for (const QByteArray& line : linesOf(answer)) {
        ListedVariable variable;
        if (readVariableLine(line, &variable))
            variables.append(variable);
    }
    return variables;
}

const ListedVariable* findVariable(const QList<ListedVariable>& variables, const QByteArray& name)
{
    for (const ListedVariable& variable : variables)
        if (variable.name.compare(name, Qt::CaseInsensitive) == 0)
            return &variable;
    return nullptr;
}

QByteArray currentMap(const QByteArray& answer)
{
    for (const QByteArray& line : linesOf(answer)) {
        if (line.startsWith("map: "))
            return line.mid(5).trimmed();
        if (line.startsWith("mapname "))
            return line.mid(8).trimmed();
    }
    return {};
}

QByteArray mapCommand(const QByteArray& name)
{
    return name.contains(' ') ? "map \"" + name + '"' : "map " + name;
}

Completion complete(const QByteArray& line, qsizetype cursor, const QList<QByteArray>& names)
{
    cursor = qBound<qsizetype>(0, cursor, line.size());
    Completion result{line, cursor, {}};
    qsizetype start = cursor;
    while (start > 0 && line[start - 1] != ' ')
        --start;
    const QByteArray word = line.mid(start, cursor - start);
    if (word.isEmpty())
        return result;

    QList<QByteArray> matches;
    QSet<QByteArray> seen;
    for (const QByteArray& name : names)
        if (startsWithNoCase(name, word) && !seen.contains(name)) {
            seen.insert(name);
            matches.append(name);
        }
    if (matches.isEmpty())
        return result;

    if (matches.size() == 1) {
        // The word is whole: the cursor goes past a blank after it, which is added when there is none.
        const bool blankFollows = cursor < line.size() && line[cursor] == ' ';
        result.line = line.left(start) + matches.first() + (blankFollows ? "" : " ") + line.mid(cursor);
        result.cursor = start + matches.first().size() + 1;
        return result;
    }

    std::sort(matches.begin(), matches.end(), lessNoCase);
    result.candidates = matches;
    QByteArray common = matches.first();
    for (const QByteArray& other : matches) {
        qsizetype length = 0;
        while (length < common.size() && length < other.size() && lower(common[length]) == lower(other[length]))
            ++length;
        common.truncate(length);
    }
    // Nothing longer in common: the typed letters stay as they were typed.
    if (common.size() > word.size()) {
        result.line = line.left(start) + common + line.mid(cursor);
        result.cursor = start + common.size();
    }
    return result;
}

} // namespace core
