// The byte rules of a reply: header stripping, what the console shows, what the player snapshot keeps,
// and the received-bytes counter.
#include <QRandomGenerator>
#include <QTest>

#include "core/Reply.h"

namespace {
// H is the header the reply functions remove: four 0xFF bytes followed by lowercase print.
const QByteArray H = QByteArrayLiteral("\xFF\xFF\xFF\xFFprint");
}

class TestReplies : public QObject {
    Q_OBJECT
private slots:
    void replyText_data();
    void replyText();
    void statusSnapshot_data();
    void statusSnapshot();
    void strippingMatchesPlainReplacement();
    void counter_data();
    void counter();
};

void TestReplies::replyText_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("expected");
    // Across these rows every header is removed, then only line feeds are trimmed at both ends;
    // inner blank lines, CR, NUL and 0xFF stay, e.g. H + "\n\n\nA\n\nB\n\n" gives "A\n\nB".
    QTest::newRow("one line") << H + "\nhello\n" << QByteArray("hello");
    QTest::newRow("lines keep their inner line feeds") << H + "\nA\nB\n" << QByteArray("A\nB");
    QTest::newRow("several line feeds at both ends") << H + "\n\n\nA\n\nB\n\n" << QByteArray("A\n\nB");
    QTest::newRow("header and line feed only is empty") << H + "\n" << QByteArray();
    QTest::newRow("headers and line feeds only is empty") << H + "\n\n" + H + "\n" << QByteArray();
    QTest::newRow("nothing at all is empty") << QByteArray() << QByteArray();
    // A header in the middle is removed too, so "ab" and "cd" join into "abcd".
    QTest::newRow("header inside the text removed") << H + "\nab" + H + "cd\n" << QByteArray("abcd");
    // Matching is case-sensitive and needs all four 0xFF bytes, so near-headers such as this one
    // and the three-byte row below stay as text.
    QTest::newRow("capital PRINT is text")
        << QByteArray("\xFF\xFF\xFF\xFFPRINT\nx") << QByteArray("\xFF\xFF\xFF\xFFPRINT\nx");
    QTest::newRow("no header: only edge line feeds go") << QByteArray("\nplain\ntext\n") << QByteArray("plain\ntext");
    // Only line feeds are trimmed, so the CR before the final line feed remains.
    QTest::newRow("carriage returns stay") << H + "\nA\r\nB\r\n" << QByteArray("A\r\nB\r");
    QTest::newRow("a lone CR is not empty") << H + "\r" << QByteArray("\r");
    QTest::newRow("NUL and 0xFF survive") << H + QByteArray("\n\x00\xFF\x01", 4) << QByteArray("\x00\xFF\x01", 3);
    QTest::newRow("three 0xFF and print is text")
        << QByteArray("\xFF\xFF\xFFprint\n") << QByteArray("\xFF\xFF\xFFprint");
}

void TestReplies::replyText()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::replyText(datagram), expected);
}

void TestReplies::statusSnapshot_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QByteArray>("expectedLines");
    using L = QList<QByteArray>;

    // Per datagram, headers and the one line feed right after each header are dropped; the chunks
    // are joined, and snapshotLines ends every non-empty line with CR, treating LF and CR LF
    // alike.
    QTest::newRow("one line per datagram gives one line each")
        << L{H + "\nmap: oa_dm1\n", H + "\nnum score ping name\n", H + "\n--- ----- ---- ----\n",
               H + "\n  0    12   48 Ann            \n"}
        << QByteArray("map: oa_dm1\rnum score ping name\r--- ----- ---- ----\r  0    12   48 Ann            \r");
    QTest::newRow("one datagram with every line")
        << L{H + "\nmap: oa_dm1\nnum score\n--- -----\n  0 1 2 Ann    x\n\n"}
        << QByteArray("map: oa_dm1\rnum score\r--- -----\r  0 1 2 Ann    x\r");
    QTest::newRow("a line cut across two datagrams joins up")
        << L{H + "\nhead\n 10     0    0 Bot^7     0 127.0.0.1:27960", H + "\n         16384\n 11 ...\n"}
        << QByteArray("head\r 10     0    0 Bot^7     0 127.0.0.1:27960         16384\r 11 ...\r");
    QTest::newRow("CR LF line ends") << L{H + "\nA\r\nB\r\n"} << QByteArray("A\rB\r");
    QTest::newRow("only the line feed right after a header goes") << L{H + "\n\nA\n"} << QByteArray("A\r");
    // A last line without a line feed still gets its CR.
    QTest::newRow("an unfinished last line is kept") << L{H + "\nA\nB"} << QByteArray("A\rB\r");
    QTest::newRow("header inside the text") << L{QByteArray("A") + H + "\nB\n"} << QByteArray("AB\r");
    QTest::newRow("nothing") << L{H + "\n"} << QByteArray();
}

void TestReplies::statusSnapshot()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QByteArray, expectedLines);
    QByteArray statusText;
    for (const QByteArray& d : datagrams)
        statusText += core::statusChunk(d);
    QCOMPARE(core::snapshotLines(statusText), expectedLines);
}

void TestReplies::strippingMatchesPlainReplacement()
{
    // Datagrams made of header fragments, so that whole, partial and overlapping headers all occur; the
    // quick search must remove exactly what a plain left-to-right replacement removes.
    const QList<QByteArray> pieces{"\xFF", "\xFF\xFF\xFF\xFF", "print", "pr", "int", "\n", "x", H};
    // A fixed seed makes the 5000 rounds repeat exactly, so a failure can be reproduced.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 5000; ++round) {
        QByteArray datagram;
        // bounded(12) gives 0 to 11 pieces, so empty datagrams are tested as well.
        const int count = random.bounded(12);
        for (int i = 0; i < count; ++i)
            datagram += pieces[random.bounded(int(pieces.size()))];
        QByteArray expected = datagram;
        // replace removes matches left to right and never rescans what the removal joins, e.g.
        // four 0xFF bytes, then H, then print leaves a new header that must stay.
        expected.replace(H, QByteArray());
        QCOMPARE(core::stripHeaders(datagram), expected);
        // This trim repeats replyText's rule: line feeds only, at both ends, after stripping.
        qsizetype start = 0, end = expected.size();
        while (start < end && expected[start] == '\n')
            ++start;
        while (end > start && expected[end - 1] == '\n')
            --end;
        QCOMPARE(core::replyText(datagram), expected.mid(start, end - start));
    }
}

void TestReplies::counter_data()
{
    QTest::addColumn<QByteArray>("panel");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("expected");
    // counterAfter reads the panel text as a number and returns the sum with the datagram size as
    // text; an empty panel counts as 0.
    QTest::newRow("empty panel") << QByteArray() << qint64(10) << QByteArray("10");
    QTest::newRow("1500 plus 99") << QByteArray("1500") << qint64(99) << QByteArray("1599");
    QTest::newRow("empty datagram") << QByteArray("7") << qint64(0) << QByteArray("7");
    // 4294967295 + 65507 = 4295032802, which needs more than 32 bits.
    QTest::newRow("beyond 32 bits") << QByteArray("4294967295") << qint64(65507) << QByteArray("4295032802");
    // 9007199254740991 is 2^53 − 1, so the sum must stay exact up to that bound.
    QTest::newRow("last whole number a double holds")
        << QByteArray("9007199254740990") << qint64(1) << QByteArray("9007199254740991");
    // Panel text that is not a number counts as 0, so "socket" plus 3 gives "3".
    QTest::newRow("text panel counts as 0") << QByteArray("socket") << qint64(3) << QByteArray("3");
}

void TestReplies::counter()
{
    QFETCH(QByteArray, panel);
    QFETCH(qint64, size);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::counterAfter(panel, size), expected);
}

QTEST_GUILESS_MAIN(TestReplies)
#include "tst_replies.moc"
