// users.txt: any bytes as the snapshot file, read into player rows; the name cut (parseStringX) on any text;
// and a status answer as a server sends it, cut into datagrams anywhere, written and read back row by row.
#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>

#include "FuzzCheck.h"
#include "core/Players.h"
#include "core/Reply.h"

namespace {

const QByteArray kRun = QByteArrayLiteral("    ");

// A number field as the list shows it: plain decimal, no plus, no leading or trailing zeros, no "-0".
bool plainDecimal(const QByteArray& text)
{
    static const QRegularExpression form(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?$"));
    return form.match(QString::fromLatin1(text)).hasMatch() && text != "-0";
}

void checkName(const QByteArray& text, const QByteArray& name)
{
    FUZZ_CHECK(text.startsWith(name));
    if (!text.contains(kRun)) {
        FUZZ_CHECK(name.isEmpty());
        return;
    }
    // The name and the first blank of the first run of four.
    FUZZ_CHECK(name.endsWith(' ') && !name.contains(kRun));
    FUZZ_CHECK(text.mid(name.size() - 1).startsWith(kRun));
}

void checkAnyFile(const QByteArray& file)
{
    const core::PlayerList list = core::readPlayerList(file);
    if (!list.hasList)
        FUZZ_CHECK(list.rows.isEmpty());
    FUZZ_CHECK(list.rows.size() <= qMax<qsizetype>(0, file.count('\r') - 3));
    for (const core::PlayerRow& row : list.rows) {
        FUZZ_CHECK(plainDecimal(row.slot));
        for (const QByteArray* field : {&row.slot, &row.score, &row.ping, &row.name})
            FUZZ_CHECK(!field->contains('\r'));
        FUZZ_CHECK(row.name.isEmpty() || (row.name.endsWith(' ') && !row.name.contains(kRun)));
    }
    // A file cut short keeps the rows of its whole lines: the rows of any beginning of the file are the first
    // rows of the whole file.
    for (qsizetype cut : {file.size() / 3, file.size() / 2, file.size() - 1}) {
        if (cut < 0)
            continue;
        const core::PlayerList part = core::readPlayerList(file.left(cut));
        FUZZ_CHECK(!part.hasList || list.hasList);
        FUZZ_CHECK(list.rows.mid(0, part.rows.size()) == part.rows);
    }

    for (qint16 nPos : {qint16(-1), qint16(0), qint16(2)})
        FUZZ_CHECK(core::parseStringX(file, nPos).isEmpty());
    checkName(file, core::parseStringX(file, 1));
}

// The name as a server pads it into its column: no line end, no blank at either end, no run of four blanks,
// short enough that four blanks follow it. A comma that opens a name is read as the one that may follow the
// ping, as the field rules of the file have it: such a name is not generated.
QByteArray playerName(FuzzedDataProvider& fdp)
{
    QByteArray name = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(12));
    name.replace('\r', QByteArray()).replace('\n', QByteArray());
    while (name.contains(kRun))
        name.replace(kRun, " ");
    while (name.startsWith(' ') || name.startsWith(','))
        name.remove(0, 1);
    while (name.endsWith(' '))
        name.chop(1);
    return name.isEmpty() ? QByteArray("player") : name;
}

void checkStatusAnswer(FuzzedDataProvider& fdp)
{
    QByteArray text = "map: oa_dm1\n"
                      "cl score ping name            address                                 rate \n"
                      "-- ----- ---- --------------- --------------------------------------- -----\n";
    QList<core::PlayerRow> expected;
    const int players = fdp.ConsumeIntegralInRange(0, 40);
    for (int slot = 0; slot < players; ++slot) {
        const QByteArray score = QByteArray::number(fdp.ConsumeIntegralInRange(-9999, 99999));
        const int pingChoice = fdp.ConsumeIntegralInRange(0, 1001);
        const QByteArray ping = pingChoice == 1000 ? "CNCT" : pingChoice == 1001 ? "ZMBI" : QByteArray::number(pingChoice);
        const QByteArray name = playerName(fdp);
        text += QByteArray::number(slot).rightJustified(2) + ' ' + score.rightJustified(5) + ' ' + ping.rightJustified(4)
                + ' ' + name.leftJustified(15) + " ^7bot                                     16384\n";
        expected.append({QByteArray::number(slot), score, ping, name + ' '});
    }
    text += '\n';
    if (text.contains(core::kReplyHeader))
        return; // a name spelled a header: the server would not send that as one answer

    // Cut anywhere, as a server fills its datagrams.
    QByteArray statusText;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype length = fdp.ConsumeIntegralInRange<qsizetype>(1, qMax<qsizetype>(1, 1007));
        statusText += core::statusChunk(core::kReplyHeader + '\n' + text.mid(pos, length));
        pos += length;
    }
    const QByteArray usersFile = core::snapshotLines(statusText) + "\r\n";
    const core::PlayerList list = core::readPlayerList(usersFile);
    FUZZ_CHECK(list.hasList);
    FUZZ_CHECK(list.rows == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkAnyFile(fuzzBytes(data, size));
    FuzzedDataProvider fdp(data, size);
    checkStatusAnswer(fdp);
    return 0;
}
