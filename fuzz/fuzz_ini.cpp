// console.ini: any bytes as the file, read the way the console and the property browser read it; and a
// section written by the rules of the format, between sections holding the same keys, reads back key by key.
#include <QHash>

#include <algorithm>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "core/Ini.h"
#include "core/PropValue.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool hasLineEnd(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

// The same name in other letter case, for the ASCII letters.
QByteArray otherCase(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

QByteArray withoutBytes(QByteArray text, const char* bytes)
{
    for (const char* b = bytes; *b; ++b)
        text.replace(*b, QByteArray());
    return text;
}

QByteArray trimmedBlanks(const QByteArray& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The sections the program reads, and the name of the first "[...]" of the input, if any.
QList<QByteArray> sectionsToRead(const QByteArray& content)
{
    QList<QByteArray> sections = {"server", "console", "Server info settings", "Game", "Weapons"};
    const qsizetype open = content.indexOf('[');
    const qsizetype close = open < 0 ? -1 : content.indexOf(']', open);
    if (close > open) {
        // A section already in the list (files open with [server]) would only be checked a second time.
        const QByteArray first = trimmedBlanks(content.mid(open + 1, close - open - 1));
        if (std::none_of(sections.cbegin(), sections.cend(), [&](const QByteArray& s) { return sameName(s, first); }))
            sections.append(first);
    }
    return sections;
}

void checkAnyFile(const QByteArray& content)
{
    const size_t pick = qHash(content, 0);
    for (const QByteArray& section : sectionsToRead(content)) {
        const QByteArray sectionOtherCase = otherCase(section);
        const QList<QByteArray> names = core::iniKeyNamesFrom(section, content);
        FUZZ_CHECK(core::iniKeyNamesFrom(sectionOtherCase, content) == names);
        // Each name once: no two alike once sorted (a sort shares the names, a set would copy and hash each).
        QList<QByteArray> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        FUZZ_CHECK(std::adjacent_find(sorted.cbegin(), sorted.cend()) == sorted.cend());
        bool anyNul = false;
        for (const QByteArray& name : names) {
            FUZZ_CHECK(!name.isEmpty() && !hasLineEnd(name) && !name.contains('='));
            FUZZ_CHECK(!isBlank(name.front()) && !isBlank(name.back()) && name.front() != ';');
            anyNul = anyNul || name.contains('\0');
        }
        // A value is read by walking the file up to its key, so reading every key's value made an input cost
        // its keys times its length, and the run went to the inputs with the most keys. The value of ONE key
        // a section is read, placed by a hash of the input's bytes (seed 0, so a saved input picks the same
        // key again): every change to a file moves the pick, so over a run every key of every file is read.
        if (!names.isEmpty()) {
            const QByteArray& name = names[qsizetype(pick % size_t(names.size()))];
            const QByteArray value = core::readIniFrom(section, name, content);
            FUZZ_CHECK(core::readIniFrom(sectionOtherCase, otherCase(name), content) == value);
            if (value != core::kMissingValue) {
                FUZZ_CHECK(value.size() <= core::kMaxIniValue && !hasLineEnd(value));
                // The first matching line wins: whatever follows the file cannot change a value found.
                FUZZ_CHECK(core::readIniFrom(section, name, content + "\n" + content) == value);
            }
        }
        // The window's NUL-separated list gives the names back (a NUL inside a name cannot survive it).
        if (!anyNul)
            FUZZ_CHECK(
                core::memberNames(core::memberList(names)) == (names.isEmpty() ? QList<QByteArray>{"empty"} : names));
    }
}

// A section written as a person would write it, with values in double quotes, between two sections that
// hold the same keys with other values.
void checkWrittenSection(FuzzedDataProvider& fdp)
{
    QByteArray section
        = trimmedBlanks(withoutBytes(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(40)), "\r\n]"));
    if (section.isEmpty() || sameName(section, "other"))
        section = "Game";
    QList<QByteArray> keys;
    QList<QByteArray> values;
    const int count = fdp.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < count; ++i) {
        const QByteArray key
            = trimmedBlanks(withoutBytes(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(40)), "\r\n="));
        const QByteArray value = withoutBytes(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(300)), "\r\n");
        if (key.isEmpty() || key.front() == ';' || key.front() == '[')
            continue;
        if (std::any_of(keys.begin(), keys.end(), [&](const QByteArray& k) { return sameName(k, key); }))
            continue;
        keys.append(key);
        values.append(value);
    }
    QByteArray file = "[other]\r\n";
    for (const QByteArray& key : keys)
        file += key + "=wrong\r\n";
    file += "[" + section + "]\r\n";
    for (qsizetype i = 0; i < keys.size(); ++i)
        file += keys[i] + "=\"" + values[i] + "\"\r\n";
    file += "[other]\r\n";
    for (const QByteArray& key : keys)
        file += key + "=wrong too\r\n";

    FUZZ_CHECK(core::iniKeyNamesFrom(section, file) == keys);
    for (qsizetype i = 0; i < keys.size(); ++i)
        FUZZ_CHECK(core::readIniFrom(section, keys[i], file) == values[i].left(core::kMaxIniValue));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkAnyFile(fuzzBytes(data, size));
    FuzzedDataProvider fdp(data, size);
    checkWrittenSection(fdp);
    return 0;
}
