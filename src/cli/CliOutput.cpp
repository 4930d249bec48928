/*
 * Turns a server's answer bytes into text for a terminal or a pipe, and into JSON values.
 * terminalText walks the bytes once: each colour code becomes an ANSI colour or is dropped, and
 * control bytes are replaced. answerLines and statusFields build the JSON forms and strip colour
 * codes unless asked for raw text; statusFields reads the map and the players from the status
 * table through the shared player-list reader.
 */
#include "cli/CliOutput.h"

#include <QString>

#include "core/AnswerShape.h"
#include "core/ColourCodes.h"
#include "core/Players.h"
#include "core/Reply.h"

namespace cli {

namespace {

// The eight colours of the engine's table as the terminal's own: 30 + colour, white as the terminal's
// normal colour (a light or dark theme keeps its own).
QByteArray ansiColour(int colour)
{
    if (colour == core::kDefaultColour)
        return QByteArrayLiteral("\x1b[0m");
    // ANSI foreground colours are 30 to 37, so colour 1 gives ESC[31m.
    return "\x1b[" + QByteArray::number(30 + colour) + 'm';
}

// Line feed and tab pass. C0 controls (CR and ESC among them), DEL and 0x80 to 0x9F become '?'.
// Bytes from 0xA0 up stay as Latin-1 letters.
char safeByte(unsigned char c)
{
    if (c == '\n' || c == '\t')
        return char(c);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
        return '?';
    return char(c);
}

QString strippedText(QByteArrayView bytes)
{
    return QString::fromLatin1(core::stripColourCodes(bytes));
}

// A field that reads as an integer becomes a JSON number; anything else stays text.
QJsonValue numberOrText(const QByteArray& field)
{
    bool ok = false;
    const int n = field.toInt(&ok);
    return ok ? QJsonValue(n) : QJsonValue(QString::fromLatin1(field));
}

} // namespace

QByteArray terminalText(QByteArrayView answer, bool colours)
{
    QByteArray out;
    out.reserve(answer.size());
    bool coloured = false;
    // A colour code is two bytes: the ++i below skips the second one whether or not colours are
    // shown.
    for (qsizetype i = 0; i < answer.size(); ++i) {
        if (core::isColourCode(answer, i)) {
            if (colours) {
                const int colour = core::colourOfCode(answer[i + 1]);
                out += ansiColour(colour);
                // Remembers whether a reset is owed at the next line end or at the end of the
                // text.
                coloured = colour != core::kDefaultColour;
            }
            ++i;
            continue;
        }
        const char c = answer[i];
        // Each line starts in the normal colour, as the console shows it.
        if (c == '\n' && coloured) {
            out += ansiColour(core::kDefaultColour);
            coloured = false;
        }
        out += safeByte(static_cast<unsigned char>(c));
    }
    // The closing reset keeps a coloured last line from colouring the shell's prompt.
    if (coloured)
        out += ansiColour(core::kDefaultColour);
    // The bytes are read as Latin-1 and recoded for the locale, so 0xE9 becomes two bytes in a
    // UTF-8 locale.
    return QString::fromLatin1(out).toLocal8Bit();
}

QJsonArray answerLines(QByteArrayView answer, bool raw)
{
    QJsonArray lines;
    QByteArrayView rest = answer;
    // The closing line ends (a status table's empty last line among them) make no lines of their own.
    while (rest.endsWith('\n'))
        rest.chop(1);
    // An answer made only of line ends gives an empty array, not one empty line.
    if (rest.isEmpty())
        return lines;
    for (const QByteArray& line : rest.toByteArray().split('\n'))
        lines.append(raw ? QString::fromLatin1(line) : strippedText(line));
    return lines;
}

QJsonObject statusFields(const QByteArray& answer)
{
    const QByteArray table = core::statusTable(answer);
    if (table.isEmpty())
        return {};
    QJsonObject fields;
    // With no line end, indexOf gives -1 and left() returns the whole table.
    const QByteArray first = table.left(table.indexOf('\n'));
    if (first.startsWith("map:"))
        fields.insert(QStringLiteral("map"), strippedText(first.mid(4).trimmed()));
    QJsonArray players;
    // The appended CR LF ends the last line of the snapshot text before readPlayerList reads it.
    for (const core::PlayerRow& row : core::readPlayerList(core::snapshotLines(table) + "\r\n").rows) {
        players.append(QJsonObject{
            {QStringLiteral("slot"), numberOrText(row.slot)},
            {QStringLiteral("score"), numberOrText(row.score)},
            {QStringLiteral("ping"), numberOrText(row.ping)},
            {QStringLiteral("name"), strippedText(row.name)},
            {QStringLiteral("address"), strippedText(row.address)},
        });
    }
    // Once a table was found, "players" is always present, even as an empty array.
    fields.insert(QStringLiteral("players"), players);
    return fields;
}

} // namespace cli
