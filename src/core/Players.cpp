#include "core/Players.h"

#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/AnswerShape.h"
#include "core/ColourCodes.h"
#include "core/SharedState.h"

namespace core {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional sign, then digits with an optional decimal part (".5" and "5." count too).
bool spellsNumber(const QByteArray& token)
{
    qsizetype i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < token.size() && isDigit(token[i]))
        ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && isDigit(token[i]))
            ++i, ++digits;
    }
    return digits > 0 && i == token.size();
}

// A number's plain decimal form, worked on the digits so nothing is lost to rounding: no plus sign, no
// leading zeros, no trailing zeros after the point, no point without digits after it, no minus on zero.
QByteArray decimalForm(const QByteArray& token)
{
    const bool negative = token.startsWith('-');
    QByteArray digits = (token.startsWith('-') || token.startsWith('+')) ? token.mid(1) : token;
    const qsizetype point = digits.indexOf('.');
    QByteArray whole = point < 0 ? digits : digits.left(point);
    QByteArray fraction = point < 0 ? QByteArray() : digits.mid(point + 1);
    while (whole.size() > 1 && whole.startsWith('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = "0";
    while (fraction.endsWith('0'))
        fraction.chop(1);
    QByteArray form = whole;
    if (!fraction.isEmpty())
        form += '.' + fraction;
    if (negative && form != "0")
        form.prepend('-');
    return form;
}

// The fields of one line (the line holds no line end).
class FieldReader {
public:
    explicit FieldReader(const QByteArray& line) : m_line(line) { }

    struct Field {
        QByteArray value;
        bool number = false;
    };

    // A slot, score or ping: a quoted text, a number, or else the word up to the next blank.
    Field general()
    {
        skipBlanks();
        Field field;
        if (at('"')) {
            field.value = quoted();
        } else {
            const qsizetype end = find(" ,");
            const QByteArray token = m_line.mid(m_pos, end - m_pos);
            field.number = spellsNumber(token);
            field.value = field.number ? decimalForm(token) : token;
            m_pos = end;
        }
        finishField();
        return field;
    }

    // Everything after the fields read so far (blanks before it skipped).
    QByteArray rest()
    {
        skipBlanks();
        return m_line.mid(m_pos);
    }

private:
    bool at(char c) const { return m_pos < m_line.size() && m_line[m_pos] == c; }

    void skipBlanks()
    {
        while (at(' '))
            ++m_pos;
    }

    // The first of `stops` from the current position, or the end of the line.
    qsizetype find(const char* stops) const
    {
        qsizetype end = m_pos;
        while (end < m_line.size() && !std::strchr(stops, m_line[end]))
            ++end;
        return end;
    }

    // Up to the closing quote, quotes excluded; without one, the rest of the line.
    QByteArray quoted()
    {
        const qsizetype close = m_line.indexOf('"', m_pos + 1);
        const qsizetype end = close < 0 ? m_line.size() : close;
        const QByteArray value = m_line.mid(m_pos + 1, end - m_pos - 1);
        m_pos = close < 0 ? end : close + 1;
        return value;
    }

    void finishField()
    {
        skipBlanks();
        if (at(','))
            ++m_pos;
    }

    const QByteArray& m_line;
    qsizetype m_pos = 0;
};

// The line that starts at `pos`, up to its line end (CR, or CR LF); `pos` moves past the line end. Without a
// line end the line was cut short: nullopt, and `pos` stays.
std::optional<QByteArray> nextLine(const QByteArray& snapshot, qsizetype& pos)
{
    const qsizetype cr = snapshot.indexOf('\r', pos);
    if (cr < 0)
        return std::nullopt;
    QByteArray line = snapshot.mid(pos, cr - pos);
    pos = cr + 1;
    if (pos < snapshot.size() && snapshot[pos] == '\n')
        ++pos;
    return line;
}

// How many blank-separated columns the status table has after the name, read from its column titles:
// "cl score ping name address rate" on current servers, "num score ping name lastmsg address qport rate" on
// older ones. A table without a "name" title is taken to be a current server's.
int columnsAfterName(const QByteArray& titles)
{
    const QList<QByteArray> words = titles.simplified().split(' ');
    const qsizetype name = words.indexOf("name");
    if (name < 0)
        return 2;
    return int(words.size() - name - 1);
}

// Where the address is among the columns after the name, -1 when the titles name none.
int addressAfterName(const QByteArray& titles)
{
    const QList<QByteArray> words = titles.simplified().split(' ');
    const qsizetype name = words.indexOf("name");
    const qsizetype address = words.indexOf("address");
    if (name < 0)
        return 0; // a current server's table, as columnsAfterName() takes it
    return address > name ? int(address - name - 1) : -1;
}

// The name out of what follows the ping column: the server pads the name to its column width with blanks (one
// at least) and then prints the columns after it, none of which holds a blank. So the name is what is left once
// those columns and the padding are taken off the end. A name keeps its colour codes and inner blanks (servers
// allow up to three in a row), and may be longer than its column, which then pushes the rest of the row right.
// A row with fewer columns than the titles promise is not cut: its text is the name.
QByteArray nameBeforeColumns(const QByteArray& rest, int columnsAfter)
{
    qsizetype end = rest.size();
    const auto skipBlanks = [&] {
        while (end > 0 && rest[end - 1] == ' ')
            --end;
    };
    skipBlanks();
    const qsizetype whole = end;
    for (int column = 0; column < columnsAfter; ++column) {
        while (end > 0 && rest[end - 1] != ' ')
            --end;
        skipBlanks();
        if (end == 0)
            return rest.left(whole);
    }
    return rest.left(end);
}

std::optional<PlayerRow> playerRow(const QByteArray& line, int columnsAfter, int addressColumn)
{
    FieldReader fields(line);
    const FieldReader::Field slot = fields.general();
    if (!slot.number)
        return std::nullopt;
    PlayerRow row;
    row.slot = slot.value;
    row.score = fields.general().value;
    row.ping = fields.general().value;
    const QByteArray rest = fields.rest();
    row.name = nameBeforeColumns(rest, columnsAfter);
    // No column holds a blank, so the words after the name are the columns, when the row has them all.
    const QList<QByteArray> columns = rest.mid(row.name.size()).simplified().split(' ');
    if (addressColumn >= 0 && columns.size() == columnsAfter)
        row.address = columns[addressColumn];
    return row;
}

} // namespace

PlayerList readPlayerList(const QByteArray& snapshot)
{
    PlayerList list;
    // The closing CR LF that ends the file is not part of the snapshot.
    const qsizetype stop = snapshot.size() - 2;
    qsizetype pos = 0;
    QByteArray titles;
    for (int leading = 0; leading < 3; ++leading) {
        const std::optional<QByteArray> line = pos < stop ? nextLine(snapshot, pos) : std::nullopt;
        if (!line)
            return list;
        if (leading == 1)
            titles = *line;
    }
    const int columnsAfter = columnsAfterName(titles);
    const int addressColumn = addressAfterName(titles);
    list.hasList = true;
    while (pos < stop) {
        const std::optional<QByteArray> line = nextLine(snapshot, pos);
        if (!line)
            break;
        // One player a slot: a row for a slot already listed (a datagram the network delivered twice) is
        // not a second player.
        const std::optional<PlayerRow> row = playerRow(*line, columnsAfter, addressColumn);
        if (row && std::none_of(list.rows.cbegin(), list.rows.cend(), [&](const PlayerRow& r) { return r.slot == row->slot; }))
            list.rows.append(*row);
    }
    return list;
}

namespace {

// The address column without its port: "1.2.3.4:27960" is 1.2.3.4, "[::1]:27960" is ::1. A player reconnects
// from another port each time, so only the host says who connects.
QByteArray addressWithoutPort(const QByteArray& column)
{
    if (column.startsWith('[')) {
        const qsizetype close = column.indexOf(']');
        return close < 0 ? column : column.mid(1, close - 1);
    }
    const qsizetype colon = column.lastIndexOf(':');
    // One colon: host and port. More: an IPv6 address without brackets, all of it the host.
    if (colon >= 0 && column.indexOf(':') == colon)
        return column.left(colon);
    return column;
}

} // namespace

QList<SeenPlayer> statusAnswerPlayers(const QByteArray& answer)
{
    QList<SeenPlayer> players;
    QList<QByteArray> lines = answer.split('\n');
    int columnsAfter = -1;
    int addressColumn = -1; // counted from the first column after the name
    QList<QByteArray> seenSlots;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (columnsAfter < 0) {
            // The titles: the first line with a "name" column.
            if (!line.split(' ').contains("name"))
                continue;
            columnsAfter = columnsAfterName(line);
            addressColumn = addressAfterName(line);
            continue;
        }
        const std::optional<PlayerRow> row = playerRow(line, columnsAfter, addressColumn);
        if (!row || seenSlots.contains(row->slot))
            continue;
        seenSlots.append(row->slot);
        SeenPlayer player;
        player.name = row->name;
        if (!row->address.isEmpty() && stripColourCodes(row->address) != "bot")
            player.address = addressWithoutPort(row->address);
        players.append(player);
    }
    return players;
}

std::optional<SeenPlayers> statusTablePlayers(const QByteArray& answer)
{
    SeenPlayers seen;
    const QByteArray table = statusTable(answer, &seen.whole);
    if (table.isEmpty())
        return std::nullopt;
    seen.players = statusAnswerPlayers(table);
    return seen;
}

PlayerList loadPlayerList(const QString& usersPath)
{
    QFile file(usersPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readPlayerList(file.readAll());
}

QByteArray infoRequest(const QByteArray& rconPrefix, const QByteArray& name)
{
    return rconPrefix + infoCommand(name);
}

QByteArray infoCommand(const QByteArray& name)
{
    return "dumpuser \"" + trimSpaces(name) + '"';
}

QByteArray tellCommand(const QByteArray& slot, const QByteArray& text)
{
    QByteArray message = text;
    message.replace('"', '\'');
    message.replace('\r', ' ');
    message.replace('\n', ' ');
    message.replace('\0', ' ');
    return "tell " + trimSpaces(slot) + " \"" + message + '"';
}

QByteArray bannableAddress(const QByteArray& addressColumn)
{
    QByteArray address = stripColourCodes(addressColumn).trimmed();
    const qsizetype colon = address.indexOf(':');
    if (colon >= 0 && address.indexOf(':', colon + 1) < 0)
        address.truncate(colon);
    QHostAddress parsed;
    if (!parsed.setAddress(QString::fromLatin1(address)) || parsed.protocol() != QAbstractSocket::IPv4Protocol
        || address.count('.') != 3)
        return {};
    return address;
}

QByteArray banAddressCommand(const QByteArray& address)
{
    return "banaddr " + address;
}

QByteArray kickRequest(const QByteArray& rconPrefix, const QByteArray& slot)
{
    return rconPrefix + "ClientKick \"" + trimSpaces(slot) + '"';
}

QByteArray kickQuestion(const QByteArray& slot, const QByteArray& name)
{
    return "You are sure ? " + trimSpaces(slot) + " (" + name + ')';
}

} // namespace core
