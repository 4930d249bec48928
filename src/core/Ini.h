#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace core {

// What console.ini yields for a key that is not there; used as such (a missing host is this very text).
inline const QByteArray kMissingValue = QByteArrayLiteral("bghl hgq");
inline constexpr int kMaxIniValue = 254;

// One value of an INI file. Section and key match regardless of letter case; the first matching line wins;
// blanks around the value are trimmed and one pair of enclosing quotes removed; at most 254 bytes are kept.
// A missing file, section or key gives kMissingValue; a key with an empty value gives the empty text.
QByteArray readIni(const QByteArray& section, const QByteArray& key, const QString& file);
QByteArray readIniFrom(const QByteArray& section, const QByteArray& key, const QByteArray& content);
// The whole file, for several readIniFrom() calls on one reading; empty when it cannot be read, which
// readIniFrom() answers as it answers a missing file.
QByteArray readIniFile(const QString& file);

// The key names of a section in file order, each exactly as written and each once. Empty when the
// file or section is missing or the section holds no keys.
QList<QByteArray> iniKeyNames(const QByteArray& section, const QString& file);
QList<QByteArray> iniKeyNamesFrom(const QByteArray& section, const QByteArray& content);

// A file's lines as written, for rewriting part of a file and keeping the rest byte for byte: each line's
// content without its end, and the end ("\r\n", "\n", "\r" or none at the file's end).
struct IniLine {
    QByteArray text;
    QByteArray end;
};
QList<IniLine> iniLines(const QByteArray& content);
// The section a header line opens, or a null array when the line is no header.
QByteArray iniSectionOf(const QByteArray& line);
// The key a line sets, or a null array when it sets none (a comment, a header, a line without '=').
QByteArray iniKeyOf(const QByteArray& line);
// `content` without the lines that set `key` in any section named `section` (letter case aside); every other
// byte, line ends included, stays as it was.
QByteArray withoutIniKey(const QByteArray& content, const QByteArray& section, const QByteArray& key);

} // namespace core
