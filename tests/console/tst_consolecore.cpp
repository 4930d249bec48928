// The console's byte rules, without windows: colour codes, lines joined across the datagrams of one answer,
// the connection state, and the command word the quit guard reads.
#include <QTest>

#include "core/ColourCodes.h"
#include "core/ConnectionState.h"
#include "core/ConsoleCommand.h"
#include "core/ReplyLines.h"

using core::ColourRun;
using Runs = QList<ColourRun>;
// Lets ColourRun, and so the Runs list built from it, be a QTest data column that QCOMPARE can
// check.
Q_DECLARE_METATYPE(core::ColourRun)

namespace {

// The header each reply datagram starts with in these tests; ReplyLines drops it, so the record
// holds only what follows it, and a datagram of H alone is an empty reply.
const QByteArray H = QByteArrayLiteral("\xFF\xFF\xFF\xFFprint\n");

// Reads a captured datagram from the directory QUILLMARK_PLAYER_DATA names; a missing or
// unreadable file gives an empty array.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QUILLMARK_PLAYER_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestConsoleCore : public QObject {
    Q_OBJECT
private slots:
    void colourRuns_data();
    void colourRuns();
    void manyCaretsStayLinear();
    void replyLines_data();
    void replyLines();
    void realTwentyBotStatusJoinsWhole();
    void connectionState();
    void commandWord_data();
    void commandWord();
    void passwordHidden_data();
    void passwordHidden();
    void serverReading_data();
    void serverReading();
};

void TestConsoleCore::colourRuns_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each run is {start, length, colour}, where start and length count bytes of the original text
    // with the codes still in it: "^1Red ^7Baron" gives "Red " at offset 2 in colour 1 and "Baron"
    // at 8 in the default colour 7.
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<QByteArray>("stripped");
    QTest::newRow("empty") << QByteArray() << Runs{} << QByteArray();
    QTest::newRow("no code") << QByteArray("plain") << Runs{{0, 5, 7}} << QByteArray("plain");
    QTest::newRow("name and reset") << QByteArray("^1Red ^7Baron") << Runs{{2, 4, 1}, {8, 5, 7}}
                                    << QByteArray("Red Baron");
    QTest::newRow("code first and last") << QByteArray("^2x^3") << Runs{{2, 1, 2}} << QByteArray("x");
    // Of two carets, the first is drawn as text and the second opens a code, so "a^" is one run of
    // 2 at offset 0 and "b" at offset 4 follows the "^1".
    QTest::newRow("caret caret is drawn, then the code")
        << QByteArray("a^^1b") << Runs{{0, 2, 7}, {4, 1, 1}} << QByteArray("a^b");
    // A caret followed by nothing, or by a byte that is neither letter nor digit, stays visible
    // text inside the current run.
    QTest::newRow("caret at the end") << QByteArray("50^") << Runs{{0, 3, 7}} << QByteArray("50^");
    QTest::newRow("caret alone") << QByteArray("^") << Runs{{0, 1, 7}} << QByteArray("^");
    QTest::newRow("caret before a blank") << QByteArray("a ^ b") << Runs{{0, 5, 7}} << QByteArray("a ^ b");
    // A code's colour is (byte - '0') & 7, so letters map too: 'a' is 49 & 7 = 1, 'Z' is 42 & 7 =
    // 2, and the digits 8 and 9 give 0 and 1.
    QTest::newRow("letters are codes too")
        << QByteArray("^aA^Zz") << Runs{{2, 1, 1}, {5, 1, ('Z' - '0') & 7}} << QByteArray("Az");
    QTest::newRow("digits 8 and 9 wrap") << QByteArray("^8x^9y") << Runs{{2, 1, 0}, {5, 1, 1}} << QByteArray("xy");
    // A code right after another code leaves no empty run; only the last colour applies.
    QTest::newRow("two codes in a row") << QByteArray("^1^4blue") << Runs{{4, 4, 4}} << QByteArray("blue");
    QTest::newRow("NUL after a caret") << QByteArray("^\0x", 3) << Runs{{0, 3, 7}} << QByteArray("^\0x", 3);
    QTest::newRow("0xFF after a caret") << QByteArray("^\xFFx") << Runs{{0, 3, 7}} << QByteArray("^\xFFx");
    QTest::newRow("punctuation is not a code") << QByteArray("^!^.") << Runs{{0, 4, 7}} << QByteArray("^!^.");
}

void TestConsoleCore::colourRuns()
{
    QFETCH(QByteArray, text);
    QFETCH(Runs, runs);
    QFETCH(QByteArray, stripped);
    // The stripped text is the runs' bytes laid end to end, so these two checks must agree row by
    // row.
    QCOMPARE(core::colourRuns(text), runs);
    QCOMPARE(core::stripColourCodes(text), stripped);
}

void TestConsoleCore::manyCaretsStayLinear()
{
    // 10,000 carets, then a 64 KiB line with a code every 3 bytes: one pass each, nothing lost.
    const QByteArray carets(10000, '^');
    QCOMPARE(core::colourRuns(carets), (Runs{{0, 10000, 7}}));
    QByteArray coded;
    // Each piece is "^d" plus "x", 3 bytes; the loop stops after 21846 pieces (65538 bytes), so
    // stripping must leave 65538 / 3 = 21846 x's.
    for (int i = 0; coded.size() < 65536; ++i)
        coded += "^" + QByteArray::number(i % 10) + "x";
    QCOMPARE(core::stripColourCodes(coded), QByteArray(coded.size() / 3, 'x'));
    // Only the last of the 10,000 carets meets the '1': the first 9999 are drawn in colour 7, the
    // code takes offsets 9999 and 10000, and 'a' at 10001 is colour 1.
    QCOMPARE(core::colourRuns(carets + "1a"), (Runs{{0, 9999, 7}, {10001, 1, 1}}));
}

void TestConsoleCore::replyLines_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QList<bool>>("sameBurst"); // for each datagram after the first
    QTest::addColumn<QByteArray>("record"); // what all of them add, the burst closed at the end
    using D = QList<QByteArray>;
    using B = QList<bool>;
    // Line feeds inside a reply stay, and a datagram whose text ends on a line end closes with one
    // CR, so "a\nb\n" then "c\n" become "a\nb\rc\r".
    QTest::newRow("whole lines, one CR a datagram") << D{H + "a\nb\n", H + "c\n"} << B{true} << QByteArray("a\nb\rc\r");
    // A datagram that stops mid-line leaves the line open, and the next datagram of the same burst
    // goes on with it, blanks included: the 3 trailing and 2 leading blanks join as 5.
    QTest::newRow("line cut in its blanks")
        << D{H + "10 Liz   ", H + "  16384\n11 Major\n"} << B{true} << QByteArray("10 Liz     16384\n11 Major\r");
    QTest::newRow("cut right before the line feed")
        << D{H + "row one", H + "\nrow two\n"} << B{true} << QByteArray("row one\nrow two\r");
    QTest::newRow("colour code split") << D{H + "say ^", H + "1red\n"} << B{true} << QByteArray("say ^1red\r");
    QTest::newRow("three parts") << D{H + "a", H + "b", H + "c\n"} << B{true, true} << QByteArray("abc\r");
    // With sameBurst false, the open line is ended with a CR before the new reply starts.
    QTest::newRow("open line, then another burst")
        << D{H + "left open", H + "next\n"} << B{false} << QByteArray("left open\rnext\r");
    // An empty reply in the same burst ends the open line; empty replies, and here one of bare
    // line feeds, add nothing of their own.
    QTest::newRow("open line ended by an empty reply") << D{H + "open", H} << B{true} << QByteArray("open\r");
    QTest::newRow("empty replies add nothing") << D{H, H + "\n\n"} << B{true} << QByteArray();
    QTest::newRow("open line closed at the end") << D{H + "x"} << B{} << QByteArray("x\r");
    QTest::newRow("no header") << D{QByteArray("bare\n")} << B{} << QByteArray("bare\r");
}

void TestConsoleCore::replyLines()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QList<bool>, sameBurst);
    QFETCH(QByteArray, record);
    core::ReplyLines lines;
    QByteArray out;
    for (qsizetype i = 0; i < datagrams.size(); ++i)
        out += lines.take(datagrams[i], i > 0 && sameBurst[i - 1]);
    // close() ends any line still open with a CR, after which no line may be open.
    out += lines.close();
    QCOMPARE(out, record);
    QVERIFY(!lines.lineOpen());
}

void TestConsoleCore::realTwentyBotStatusJoinsWhole()
{
    const QByteArray first = fixture("status20-1.dat");
    const QByteArray second = fixture("status20-2.dat");
    // Both captured datagrams must have loaded, since fixture() gives empty arrays on failure.
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    core::ReplyLines lines;
    const QByteArray record = lines.take(first, false) + lines.take(second, true) + lines.close();
    // The record is the server's text, its two parts joined where the server cut them.
    const QByteArray serverText = first.mid(H.size()) + second.mid(H.size());
    // The joined text must match byte for byte, except that its last two bytes give way to the
    // single CR that ends the reply.
    QCOMPARE(record, serverText.chopped(2) + '\r');
    // Every player row whole, the one the cut fell into too.
    const QList<QByteArray> rows = record.chopped(1).split('\n').mid(3);
    QCOMPARE(rows.size(), 20);
    for (const QByteArray& row : rows)
        QVERIFY2(row.contains("^7bot") && row.endsWith(" 16384"), row.constData());
}

void TestConsoleCore::connectionState()
{
    using K = core::ConnectionState::Kind;
    core::ConnectionState state;
    const QTime wall(19, 30, 5); // the time of day at 20000 ms
    QCOMPARE(state.kind(0), K::Unknown);
    QCOMPARE(state.describe(0, wall), QString());

    state.requestSent(1000);
    // The state stays Unknown until 3000 ms after the first request: sent at 1000, it is Unknown
    // at 3999 and Silent at 4000.
    QCOMPARE(state.kind(3999), K::Unknown);
    QCOMPARE(state.kind(4000), K::Silent);
    // Seconds are counted from the first unanswered request and rounded down: 8500 - 1000 = 7500
    // ms gives 7 s.
    QCOMPARE(state.describe(8500, wall), QStringLiteral("no answer for 7 s"));
    state.requestSent(6000); // a later request does not restart the count
    QCOMPARE(state.describe(8500, wall), QStringLiteral("no answer for 7 s"));

    state.replyArrived("map: oa_dm1", 9000);
    QCOMPARE(state.kind(20000), K::Answering);
    // The reply time is put on the clock by stepping back from wall, which stands for 20000 ms:
    // 9000 is 11 s earlier, so 19:30:05 - 11 s = 19:29:54.
    QCOMPARE(state.describe(20000, wall), QStringLiteral("answering, last reply 19:29:54"));

    // Unreachable overrides the reply state until the next reply arrives.
    state.unreachable();
    QCOMPARE(state.describe(20000, wall), QStringLiteral("unreachable"));
    state.replyArrived("Bad rconpassword.", 21000);
    QCOMPARE(state.describe(21000, wall), QStringLiteral("wrong password"));
    state.replyArrived("", 22000); // an empty reply says nothing about the password
    QCOMPARE(state.kind(22000), K::WrongPassword);
    // The refusal texts are matched whole: both wordings here mean WrongPassword, while the one
    // with a trailing blank below counts as an ordinary answer.
    state.replyArrived("No rconpassword set on the server.", 23000);
    QCOMPARE(state.kind(23000), K::WrongPassword);
    state.replyArrived("Bad rconpassword. ", 24000); // not the refusal: something else
    QCOMPARE(state.kind(24000), K::Answering);

    // The status query unanswered since before the last reply that came: that reply is the later word (a
    // server may answer rcon and not the status query). Unanswered since after it: silent since then.
    state.silentSince(1000);
    // 1000 is before the last reply at 24000, so Answering holds; 25000 is after it, so 30000 -
    // 25000 gives 5 s of silence.
    QCOMPARE(state.kind(30000), K::Answering);
    state.silentSince(25000);
    QCOMPARE(state.describe(30000, wall), QStringLiteral("no answer for 5 s"));
    // Any reply after the silent mark, even an empty one, returns the state to Answering.
    state.replyArrived("", 31000);
    QCOMPARE(state.kind(31000), K::Answering);
}

void TestConsoleCore::commandWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("quits");
    QTest::newRow("quit") << QByteArray("quit") << QByteArray("quit") << true;
    QTest::newRow("capitals and more words") << QByteArray("QUIT now") << QByteArray("QUIT") << true;
    // The word starts after blanks and tabs and ends at a blank or tab; a leading quote is
    // dropped, and when it is never closed the word runs to the end of the line.
    QTest::newRow("tab and blanks first") << QByteArray(" \t quit") << QByteArray("quit") << true;
    QTest::newRow("tab after") << QByteArray("Quit\tx") << QByteArray("Quit") << true;
    QTest::newRow("quoted") << QByteArray("\"quit\" 1") << QByteArray("quit") << true;
    QTest::newRow("quote never closed") << QByteArray("\"quit") << QByteArray("quit") << true;
    // isQuitCommand compares the whole word with quit in any letter case, so a longer word, a
    // later word or a trailing Latin-1 byte does not count.
    QTest::newRow("longer word") << QByteArray("quitter") << QByteArray("quitter") << false;
    QTest::newRow("second word") << QByteArray("say quit") << QByteArray("say") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("Latin-1 byte is part of the word") << QByteArray("quit\xE9") << QByteArray("quit\xE9") << false;
}

void TestConsoleCore::commandWord()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, word);
    QFETCH(bool, quits);
    QCOMPARE(core::commandWord(line), word);
    QCOMPARE(core::isQuitCommand(line), quits);
}

void TestConsoleCore::passwordHidden_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("shown");
    // The command word matches in any letter case, and everything after it, further words
    // included, becomes eight asterisks whatever the password's length.
    QTest::newRow("a new password") << QByteArray("rconpassword s3cret") << QByteArray("rconpassword ********");
    QTest::newRow("any letter case, blanks before") << QByteArray("  RconPassword s3cret x")
                                                   << QByteArray("  RconPassword ********");
    // With no argument there is nothing to hide, and a word other than exactly rconpassword is
    // left alone.
    QTest::newRow("asking for it shows nothing to hide") << QByteArray("rconpassword") << QByteArray("rconpassword");
    QTest::newRow("another command stays") << QByteArray("say rconpassword s3cret")
                                           << QByteArray("say rconpassword s3cret");
    QTest::newRow("a longer command word stays") << QByteArray("rconpasswords x") << QByteArray("rconpasswords x");
}

void TestConsoleCore::passwordHidden()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, shown);
    QCOMPARE(core::withPasswordHidden(command), shown);
}

void TestConsoleCore::serverReading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("asRead");
    QTest::addColumn<int>("changes");
    QTest::newRow("plain text goes as written") << QByteArray("say hello") << QByteArray("say hello") << 0;
    // asRead is what the server will act on: "//" outside quotes cuts off the rest, as a line feed
    // does, and each such cut counts as one change.
    QTest::newRow("a comment outside quotes") << QByteArray("say visit http://x.org") << QByteArray("say visit http:") << 1;
    QTest::newRow("inside quotes no comment") << QByteArray("say \"a//b\"") << QByteArray("say \"a//b\"") << 0;
    QTest::newRow("after a closing quote it is one") << QByteArray("say \"a\" b//c") << QByteArray("say \"a\" b") << 1;
    QTest::newRow("a line feed ends the request") << QByteArray("say a\nquit") << QByteArray("say a") << 1;
    // '%' and each byte above 127 become '.', here one change each.
    QTest::newRow("percent and bytes above 127")
        << QByteArray("say 100% s\xFBr") << QByteArray("say 100. s.r") << 2;
    // A carriage return is kept and not counted.
    QTest::newRow("a carriage return is no change") << QByteArray("\"g_motd\"\r") << QByteArray("\"g_motd\"\r") << 0;
}

void TestConsoleCore::serverReading()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, asRead);
    QFETCH(int, changes);
    // Only how many changes there are is checked, not what each one holds.
    const core::ServerReading reading = core::howServerReads(text);
    QCOMPARE(reading.asRead, asRead);
    QCOMPARE(reading.changes.size(), changes);
}

QTEST_GUILESS_MAIN(TestConsoleCore)
#include "tst_consolecore.moc"
