// users.txt: any bytes as the snapshot file, read into player rows; and a status answer laid out as a server
// lays it out (names of 1 to 32 characters, inner blanks and colour codes), cut into datagrams anywhere,
// written and read back row by row, and read whole as the player history reads it.
#include <QHash>

#include <charconv>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "core/Players.h"
#include "core/Reply.h"

namespace {

const QByteArray kRun = QByteArrayLiteral("    ");
const QByteArray kConnecting = QByteArrayLiteral("CNCT");
const QByteArray kZombie = QByteArrayLiteral("ZMBI");
const QByteArray kPlayerAddress = QByteArrayLiteral("127.0.0.1:27960");
const QByteArray kPlayerHost = QByteArrayLiteral("127.0.0.1");
const QByteArray kBotAddress = QByteArrayLiteral("^7bot");
const QByteArray kDefaultName = QByteArrayLiteral("player");

// Where a field stands in a text.
struct Span {
    qsizetype start = 0;
    qsizetype size = 0;
    QByteArrayView in(const QByteArray& text) const { return QByteArrayView(text).sliced(start, size); }
};

// A generated row as the readers must give it back.
struct ExpectedRow {
    Span slot;
    Span score;
    Span ping;
    Span name;
    bool bot = false; // the current layout's rows are bots, the older layout's players at 127.0.0.1:27960
};

// A number in decimal, as QByteArray::number() writes it, without a text of its own.
struct Digits {
    explicit Digits(int value) { size = std::to_chars(bytes, bytes + sizeof bytes, value).ptr - bytes; }
    QByteArrayView view() const { return QByteArrayView(bytes, size); }
    char bytes[16];
    qsizetype size = 0;
};

// `field` right-justified in `width` columns, as QByteArray::rightJustified() pads it; where it stands.
Span appendRightJustified(QByteArray& text, QByteArrayView field, qsizetype width)
{
    if (field.size() < width)
        text.append(width - field.size(), ' ');
    const Span span{text.size(), field.size()};
    text += field;
    return span;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number field as the list shows it: plain decimal, no plus, no leading or trailing zeros, no "-0"
// (-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?, checked by hand: a regular expression a row cost more than the reading).
bool plainDecimal(const QByteArray& text)
{
    qsizetype i = text.startsWith('-') ? 1 : 0;
    const qsizetype wholeStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const qsizetype whole = i - wholeStart;
    if (whole == 0 || (whole > 1 && text[wholeStart] == '0'))
        return false;
    if (i < text.size()) {
        if (text[i] != '.')
            return false;
        const qsizetype fractionStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i != text.size() || i == fractionStart || text[i - 1] == '0')
            return false;
    }
    return text != "-0";
}

void checkAnyFile(const QByteArray& file)
{
    const core::PlayerList list = core::readPlayerList(file);
    if (!list.hasList)
        FUZZ_CHECK(list.rows.isEmpty());
    FUZZ_CHECK(list.rows.size() <= qMax<qsizetype>(0, file.count('\r') - 3));
    // The same bytes as an asked answer: every player's name and address are bytes of it.
    for (const core::SeenPlayer& player : core::statusAnswerPlayers(file)) {
        FUZZ_CHECK(file.contains(player.name));
        FUZZ_CHECK(file.contains(player.address));
    }
    for (const core::PlayerRow& row : list.rows) {
        FUZZ_CHECK(plainDecimal(row.slot));
        for (const QByteArray* field : {&row.slot, &row.score, &row.ping, &row.name})
            FUZZ_CHECK(!field->contains('\r'));
        // The padding never belongs to the name, and the name is a part of its line.
        FUZZ_CHECK(!row.name.endsWith(' ') && !row.name.startsWith(' '));
        FUZZ_CHECK(file.contains(row.name));
    }
    // A file cut short keeps the rows of its whole lines: the rows of any beginning of the file are the first
    // rows of the whole file. One cut an input, placed by a hash of the input's bytes (seed 0, so a saved input
    // cuts the same way again): every change to a file moves the cut, so over a run every place is tried.
    if (!file.isEmpty()) {
        const qsizetype cut = qsizetype(qHash(file, 0) % size_t(file.size()));
        const core::PlayerList part = core::readPlayerList(file.first(cut));
        FUZZ_CHECK(!part.hasList || list.hasList);
        FUZZ_CHECK(list.rows.mid(0, part.rows.size()) == part.rows);
    }
}

// A name as a server keeps it: no line end, no blank at either end, at most three blanks in a row, 1 to 32
// characters. A comma that opens a name is read as the one that may follow the ping, as the field rules of the
// file have it: such a name is not generated.
QByteArray playerName(FuzzedDataProvider& fdp)
{
    QByteArray name = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(32));
    name.replace('\r', QByteArray()).replace('\n', QByteArray());
    while (name.contains(kRun))
        name.replace(kRun, " ");
    while (name.startsWith(' ') || name.startsWith(','))
        name.remove(0, 1);
    while (name.endsWith(' '))
        name.chop(1);
    return name.isEmpty() ? kDefaultName : name;
}

void checkStatusAnswer(FuzzedDataProvider& fdp)
{
    const bool older = fdp.ConsumeBool();
    QByteArray text = older ? "map: oa_dm1\n"
                              "num score ping name            lastmsg address               qport rate\n"
                              "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                            : "map: oa_dm1\n"
                              "cl score ping name            address                                 rate \n"
                              "-- ----- ---- --------------- --------------------------------------- -----\n";
    // Each row is written straight into the text, and what the readers must give back is kept as the place
    // where it stands there: a temporary a piece cost more than reading the rows.
    QList<ExpectedRow> expected;
    // Up to 20 players: every rule holds row by row, and 20 rows already fill three datagrams, so a run spent
    // on fuller servers would read more bytes and try no more.
    const int players = fdp.ConsumeIntegralInRange(0, 20);
    text.reserve(text.size() + players * 112 + 1);
    expected.reserve(players);
    for (int slot = 0; slot < players; ++slot) {
        const Digits score(fdp.ConsumeIntegralInRange(-9999, 99999));
        const int pingChoice = fdp.ConsumeIntegralInRange(0, 1001);
        const Digits pingDigits(pingChoice);
        const QByteArrayView ping = pingChoice == 1000 ? QByteArrayView(kConnecting)
            : pingChoice == 1001                       ? QByteArrayView(kZombie)
                                                       : pingDigits.view();
        const QByteArray name = playerName(fdp);
        ExpectedRow row;
        row.bot = !older;
        row.slot = appendRightJustified(text, Digits(slot).view(), older ? 3 : 2);
        text += ' ';
        row.score = appendRightJustified(text, score.view(), 5);
        text += ' ';
        row.ping = appendRightJustified(text, ping, 4);
        text += ' ';
        row.name = {text.size(), name.size()};
        text += name;
        if (older) {
            // The name as this server shows it ends in a colour code, and the address comes after it.
            text += "^7";
            row.name.size += 2;
            text.append(qMax<qsizetype>(1, 14 - name.size()), ' ');
            text += "     50 127.0.0.1:27960       12345 25000\n";
        } else {
            // The server pads a name to 16 characters, with one blank at least, and puts the address after it.
            text.append(qMax<qsizetype>(1, 16 - name.size()), ' ');
            text += "^7bot                                     16384\n";
        }
        expected.append(row);
    }
    text += '\n';
    if (text.contains(core::kReplyHeader))
        return; // a name spelled a header: the server would not send that as one answer

    // Cut anywhere, as a server fills its datagrams. Once the input is used up, the rest is cut as a server
    // cuts it, in full datagrams: read from an empty input every cut would be one byte long, and thousands of
    // one-byte datagrams would be the whole run.
    QByteArray statusText;
    statusText.reserve(text.size());
    QByteArray datagram;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype length
            = fdp.remaining_bytes() > 0 ? fdp.ConsumeIntegralInRange<qsizetype>(1, qMax<qsizetype>(1, 1007)) : 1007;
        datagram.truncate(0);
        datagram += core::kReplyHeader;
        datagram += '\n';
        datagram.append(text.constData() + pos, qMin(length, text.size() - pos));
        statusText += core::statusChunk(datagram);
        pos += length;
    }
    const QByteArray usersFile = core::snapshotLines(statusText) + "\r\n";
    const core::PlayerList list = core::readPlayerList(usersFile);
    FUZZ_CHECK(list.hasList);
    FUZZ_CHECK(list.rows.size() == expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const core::PlayerRow& row = list.rows[i];
        const ExpectedRow& want = expected[i];
        FUZZ_CHECK(QByteArrayView(row.slot) == want.slot.in(text));
        FUZZ_CHECK(QByteArrayView(row.score) == want.score.in(text));
        FUZZ_CHECK(QByteArrayView(row.ping) == want.ping.in(text));
        FUZZ_CHECK(QByteArrayView(row.name) == want.name.in(text));
        FUZZ_CHECK(row.address == (want.bot ? kBotAddress : kPlayerAddress));
    }
    // The answer as the history reads it, joined again: the same players, each with its address (a bot has
    // none).
    const std::optional<core::SeenPlayers> read = core::statusTablePlayers(text);
    FUZZ_CHECK(read && read->whole);
    FUZZ_CHECK(read->players.size() == expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const core::SeenPlayer& player = read->players[i];
        FUZZ_CHECK(QByteArrayView(player.name) == expected[i].name.in(text));
        FUZZ_CHECK(player.address == (expected[i].bot ? QByteArray() : kPlayerHost));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkAnyFile(fuzzBytes(data, size));
    FuzzedDataProvider fdp(data, size);
    checkStatusAnswer(fdp);
    return 0;
}
