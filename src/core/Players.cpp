#include "core/Players.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/AnswerShape.h"
#include "core/Bytes.h"
#include "core/ColourCodes.h"
#include "core/HostAddress.h"
#include "core/SharedState.h"

namespace core {
namespace {

// The most players a server lists (its client slots).
constexpr qsizetype kMostPlayers = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional sign, then digits with an optional decimal part (".5" and "5." count too).
bool spellsNumber(QByteArrayView view)
{
    const char* token = view.data();
    const qsizetype size = view.size();
    qsizetype i = 0;
    if (i < size && (token[i] == '+' || token[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < size && isDigit(token[i]))
        ++i, ++digits;
    if (i < size && token[i] == '.') {
        ++i;
        while (i < size && isDigit(token[i]))
            ++i, ++digits;
    }
    return digits > 0 && i == size;
}

// A number's plain decimal form, worked on the digits so nothing is lost to rounding: no plus sign, no
// leading zeros, no trailing zeros after the point, no point without digits after it, no minus on zero.
// The parts are cut out of the token in place and written once into the form.
QByteArray decimalForm(QByteArrayView token)
{
    const bool negative = token.startsWith('-');
    if (negative || token.startsWith('+'))
        token = token.sliced(1);
    const qsizetype point = token.indexOf('.');
    QByteArrayView whole = point < 0 ? token : token.first(point);
    QByteArrayView fraction = point < 0 ? QByteArrayView() : token.sliced(point + 1);
    while (whole.size() > 1 && whole.front() == '0')
        whole = whole.sliced(1);
    if (whole.isEmpty())
        whole = "0";
    while (fraction.endsWith('0'))
        fraction.chop(1);
    const bool minus = negative && !(whole == "0" && fraction.isEmpty());
    QByteArray form(qsizetype(minus) + whole.size() + (fraction.isEmpty() ? 0 : 1 + fraction.size()), Qt::Uninitialized);
    char* out = form.data();
    if (minus)
        *out++ = '-';
    out = std::copy(whole.begin(), whole.end(), out);
    if (!fraction.isEmpty()) {
        *out++ = '.';
        std::copy(fraction.begin(), fraction.end(), out);
    }
    return form;
}

// Eight bytes of blanks, the padding a status table is mostly made of.
constexpr quint64 kEightBlanks = 0x2020202020202020u;

// Past the blanks from `pos` on, eight at a time: a row's padding is passed in a few steps instead of a byte
// at a time. Stops at the first eight that are not all blanks; the caller goes on byte by byte.
qsizetype pastBlankRun(const char* data, qsizetype pos, qsizetype size)
{
    quint64 eight;
    while (size - pos >= 8 && (std::memcpy(&eight, data + pos, 8), eight == kEightBlanks))
        pos += 8;
    return pos;
}

// The same backwards: the start of the blanks that end at `end`, as far as whole eights go.
qsizetype beforeBlankRun(const char* data, qsizetype end)
{
    quint64 eight;
    while (end >= 8 && (std::memcpy(&eight, data + end - 8, 8), eight == kEightBlanks))
        end -= 8;
    return end;
}

// The fields of one line (the line holds no line end).
class FieldReader {
public:
    explicit FieldReader(QByteArrayView line) : m_data(line.data()), m_size(line.size()) { }

    // A field as it stands in the line; its value is made only when asked for.
    struct Field {
        QByteArrayView text;
        bool number = false;
        QByteArray value() const { return number ? decimalForm(text) : text.toByteArray(); }
    };

    // A slot, score or ping: a quoted text, a number, or else the word up to the next blank.
    Field general()
    {
        skipBlanks();
        Field field;
        if (m_pos < m_size && m_data[m_pos] == '"') {
            field.text = quoted();
        } else {
            qsizetype end = m_pos;
            while (end < m_size && m_data[end] != ' ' && m_data[end] != ',')
                ++end;
            field.text = QByteArrayView(m_data + m_pos, end - m_pos);
            field.number = spellsNumber(field.text);
            m_pos = end;
        }
        // Blanks, then a comma if one follows.
        skipBlanks();
        if (m_pos < m_size && m_data[m_pos] == ',')
            ++m_pos;
        return field;
    }

    // Everything after the fields read so far (blanks before it skipped).
    QByteArrayView rest()
    {
        skipBlanks();
        return QByteArrayView(m_data + m_pos, m_size - m_pos);
    }

private:
    // The line is read through its bytes directly: this runs for every byte of every row.
    void skipBlanks()
    {
        m_pos = pastBlankRun(m_data, m_pos, m_size);
        while (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos;
    }

    // Up to the closing quote, quotes excluded; without one, the rest of the line.
    QByteArrayView quoted()
    {
        const QByteArrayView line(m_data, m_size);
        const qsizetype close = line.indexOf('"', m_pos + 1);
        const qsizetype end = close < 0 ? m_size : close;
        const QByteArrayView value(m_data + m_pos + 1, end - m_pos - 1);
        m_pos = close < 0 ? end : close + 1;
        return value;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// The line that starts at `pos`, up to its line end (CR, or CR LF), as a view into the snapshot; `pos` moves
// past the line end. Without a line end the line was cut short: nullopt, and `pos` stays.
std::optional<QByteArrayView> nextLine(const QByteArray& snapshot, qsizetype& pos)
{
    const qsizetype cr = snapshot.indexOf('\r', pos);
    if (cr < 0)
        return std::nullopt;
    const QByteArrayView line(snapshot.constData() + pos, cr - pos);
    pos = cr + 1;
    if (pos < snapshot.size() && snapshot[pos] == '\n')
        ++pos;
    return line;
}

// Calls `word` with each white-space-separated word of `text` and its index, in order; stops when it returns
// false. Returns how many words were passed.
template <typename Word> qsizetype forEachWord(QByteArrayView text, Word word)
{
    const char* data = text.data();
    const qsizetype size = text.size();
    qsizetype count = 0;
    qsizetype pos = 0;
    while (pos < size) {
        pos = pastBlankRun(data, pos, size);
        while (pos < size && isAsciiSpace(data[pos]))
            ++pos;
        if (pos == size)
            break;
        const qsizetype start = pos;
        while (pos < size && !isAsciiSpace(data[pos]))
            ++pos;
        if (!word(QByteArrayView(data + start, pos - start), count++))
            break;
    }
    return count;
}

// The layout of the status table, read from its column titles: "cl score ping name address rate" on current
// servers, "num score ping name lastmsg address qport rate" on older ones.
struct TableColumns {
    // How many blank-separated columns follow the name. A table without a "name" title is taken to be a
    // current server's.
    int afterName = 2;
    // Where the address is among the columns after the name, -1 when the titles name none.
    int address = 0;
};

TableColumns tableColumns(QByteArrayView titles)
{
    qsizetype name = -1;
    qsizetype address = -1;
    // A line of nothing but white space is one empty word, as splitting the simplified line gives it.
    const qsizetype words = qMax<qsizetype>(1, forEachWord(titles, [&](QByteArrayView word, qsizetype index) {
        if (name < 0 && word == "name")
            name = index;
        if (address < 0 && word == "address")
            address = index;
        return true;
    }));
    if (name < 0)
        return {};
    return {int(words - name - 1), address > name ? int(address - name - 1) : -1};
}

// The name out of what follows the ping column: the server pads the name to its column width with blanks (one
// at least) and then prints the columns after it, none of which holds a blank. So the name is what is left once
// those columns and the padding are taken off the end. A name keeps its colour codes and inner blanks (servers
// allow up to three in a row), and may be longer than its column, which then pushes the rest of the row right.
// A row with fewer columns than the titles promise is not cut: its text is the name.
QByteArrayView nameBeforeColumns(QByteArrayView rest, int columnsAfter)
{
    const char* data = rest.data();
    qsizetype end = rest.size();
    const auto skipBlanks = [&] {
        end = beforeBlankRun(data, end);
        while (end > 0 && data[end - 1] == ' ')
            --end;
    };
    skipBlanks();
    const qsizetype whole = end;
    for (int column = 0; column < columnsAfter; ++column) {
        while (end > 0 && data[end - 1] != ' ')
            --end;
        skipBlanks();
        if (end == 0)
            return rest.first(whole);
    }
    return rest.first(end);
}

// The address column out of the columns after the name, when the row has exactly `columnsAfter` of them.
// A row with nothing after the name counts as one empty column.
QByteArrayView addressOf(QByteArrayView columns, int columnsAfter, int addressColumn)
{
    if (addressColumn < 0)
        return {};
    QByteArrayView address;
    const qsizetype count = forEachWord(columns, [&](QByteArrayView word, qsizetype index) {
        if (index == addressColumn)
            address = word;
        return index < columnsAfter; // more columns than the titles name: no need to count further
    });
    if (qMax<qsizetype>(count, 1) != columnsAfter)
        return {};
    return address;
}

// The parts of a player line, looked at in place: the slot is a number, or the line is no player's.
struct RowParts {
    FieldReader::Field slot;
    FieldReader::Field score;
    FieldReader::Field ping;
    QByteArrayView name;
    QByteArrayView columns; // what follows the name
};

std::optional<RowParts> rowParts(QByteArrayView line, int columnsAfter)
{
    FieldReader fields(line);
    RowParts parts;
    parts.slot = fields.general();
    if (!parts.slot.number)
        return std::nullopt;
    parts.score = fields.general();
    parts.ping = fields.general();
    const QByteArrayView rest = fields.rest();
    parts.name = nameBeforeColumns(rest, columnsAfter);
    parts.columns = rest.sliced(parts.name.size());
    return parts;
}

std::optional<PlayerRow> playerRow(QByteArrayView line, int columnsAfter, int addressColumn)
{
    const std::optional<RowParts> parts = rowParts(line, columnsAfter);
    if (!parts)
        return std::nullopt;
    PlayerRow row;
    row.slot = parts->slot.value();
    row.score = parts->score.value();
    row.ping = parts->ping.value();
    row.name = parts->name.toByteArray();
    // No column holds a blank, so the words after the name are the columns, when the row has them all.
    row.address = addressOf(parts->columns, columnsAfter, addressColumn).toByteArray();
    return row;
}

} // namespace

PlayerList readPlayerList(const QByteArray& snapshot)
{
    PlayerList list;
    // The closing CR LF that ends the file is not part of the snapshot.
    const qsizetype stop = snapshot.size() - 2;
    qsizetype pos = 0;
    QByteArrayView titles;
    for (int leading = 0; leading < 3; ++leading) {
        const std::optional<QByteArrayView> line = pos < stop ? nextLine(snapshot, pos) : std::nullopt;
        if (!line)
            return list;
        if (leading == 1)
            titles = *line;
    }
    const TableColumns columns = tableColumns(titles);
    list.hasList = true;
    // Room for a row a line, up to the most players a server holds: the list is not grown row by row.
    list.rows.reserve(qMin<qsizetype>(QByteArrayView(snapshot).sliced(pos).count('\r'), kMostPlayers));
    while (pos < stop) {
        const std::optional<QByteArrayView> line = nextLine(snapshot, pos);
        if (!line)
            break;
        // One player a slot: a row for a slot already listed (a datagram the network delivered twice) is
        // not a second player.
        std::optional<PlayerRow> row = playerRow(*line, columns.afterName, columns.address);
        if (row && std::none_of(list.rows.cbegin(), list.rows.cend(), [&](const PlayerRow& r) { return r.slot == row->slot; }))
            list.rows.append(std::move(*row));
    }
    return list;
}

namespace {

// The address column without its port: "1.2.3.4:27960" is 1.2.3.4, "[::1]:27960" is ::1. A player reconnects
// from another port each time, so only the host says who connects.
QByteArrayView addressWithoutPort(QByteArrayView column)
{
    if (column.startsWith('[')) {
        const qsizetype close = column.indexOf(']');
        return close < 0 ? column : column.sliced(1, close - 1);
    }
    const qsizetype colon = column.lastIndexOf(':');
    // One colon: host and port. More: an IPv6 address without brackets, all of it the host.
    if (colon >= 0 && column.indexOf(':') == colon)
        return column.first(colon);
    return column;
}

// Whether an address column reads "bot" once its colour codes are taken out, as a server shows a bot
// ("^7bot"); worked out in place, as stripColourCodes() would drop the codes.
bool isBotColumn(QByteArrayView column)
{
    static constexpr char kBot[] = "bot";
    qsizetype matched = 0;
    qsizetype pos = 0;
    while (pos < column.size()) {
        if (isColourCode(column, pos)) {
            pos += 2;
            continue;
        }
        if (matched == 3 || column[pos] != kBot[matched])
            return false;
        ++matched;
        ++pos;
    }
    return matched == 3;
}

// Whether one of the words of a line, between single blanks, is "name".
bool hasNameTitle(QByteArrayView line)
{
    qsizetype start = 0;
    while (start <= line.size()) {
        qsizetype end = line.indexOf(' ', start);
        if (end < 0)
            end = line.size();
        if (line.sliced(start, end - start) == "name")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

QList<SeenPlayer> statusAnswerPlayers(const QByteArray& answer)
{
    QList<SeenPlayer> players;
    int columnsAfter = -1;
    int addressColumn = -1; // counted from the first column after the name
    QList<QByteArray> seenSlots;
    // Line by line, each looked at in place.
    qsizetype start = 0;
    while (start <= answer.size()) {
        qsizetype end = answer.indexOf('\n', start);
        if (end < 0)
            end = answer.size();
        QByteArrayView line(answer.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (columnsAfter < 0) {
            // The titles: the first line with a "name" column.
            if (!hasNameTitle(line))
                continue;
            const TableColumns columns = tableColumns(line);
            columnsAfter = columns.afterName;
            addressColumn = columns.address;
            // Room for a player a line after the titles, up to the most players a server holds: the lists
            // are not grown row by row.
            const qsizetype room = qMin<qsizetype>(
                QByteArrayView(answer).sliced(qMin(start, answer.size())).count('\n') + 1, kMostPlayers);
            players.reserve(room);
            seenSlots.reserve(room);
            continue;
        }
        // Only the slot, the name and the address are kept: the score and ping are not copied out.
        const std::optional<RowParts> row = rowParts(line, columnsAfter);
        if (!row)
            continue;
        const QByteArray slot = row->slot.value();
        if (seenSlots.contains(slot))
            continue;
        seenSlots.append(slot);
        SeenPlayer player;
        player.name = row->name.toByteArray();
        const QByteArrayView address = addressOf(row->columns, columnsAfter, addressColumn);
        if (!address.isEmpty() && !isBotColumn(address))
            player.address = addressWithoutPort(address).toByteArray();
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
    const std::optional<HostAddress> parsed = HostAddress::fromText(QString::fromLatin1(address));
    if (!parsed || parsed->family() != HostAddress::Family::IPv4 || address.count('.') != 3)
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
