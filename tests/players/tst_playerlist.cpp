// The player list out of users.txt: leading lines, player lines from old and current servers, names as the
// server lays them out, numbers, short and odd files, the address a ban can name; the bytes of the Info,
// Kick, Tell and Ban requests; and the server's ban list.
#include <QTest>

#include "core/Bans.h"
#include "core/Players.h"

namespace {

// A snapshot file as the program writes it: each line and CR, then the closing CR LF.
QByteArray snapshot(const QList<QByteArray>& lines)
{
    // Each line gets a lone CR and the file then ends with CR LF, as a snapshot is written; for
    // example {"a", "b"} becomes "a\rb\r\r\n". Tests that cut a file short chop these last two
    // bytes to drop the closing CR LF.
    QByteArray file;
    for (const QByteArray& line : lines)
        file += line + '\r';
    return file + "\r\n";
}

// The status heads of the two server generations met in the field.
const QList<QByteArray> kOldHead
    = {"map: oa_dm1", "num score ping name            lastmsg address               qport rate",
        "--- ----- ---- --------------- ------- --------------------- ----- -----"};
// The current head titles its first column "cl" and has no lastmsg column between name and
// address, while the older head has lastmsg there. That is why, on an older server, the address is
// the second column after the name rather than the first.
const QList<QByteArray> kNewHead
    = {"map: oa_dm1", "cl score ping name            address                                 rate ",
        "-- ----- ---- --------------- --------------------------------------- -----"};

// A row as "slot|score|ping|name".
QList<QByteArray> shown(const core::PlayerList& list)
{
    // Joins slot, score, ping and name with '|' so that one string compare checks all four fields.
    // The address is left out here and is checked apart in addressColumn.
    QList<QByteArray> rows;
    for (const core::PlayerRow& row : list.rows)
        rows.append(row.slot + '|' + row.score + '|' + row.ping + '|' + row.name);
    return rows;
}

} // namespace

// Each slot ending in _data feeds rows to the slot of the same name without it; missingFile stands
// alone and reads from the file system.
class TestPlayerList : public QObject {
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void missingFile();
    void requests_data();
    void requests();
    void addressColumn_data();
    void addressColumn();
    void bannableAddress_data();
    void bannableAddress();
    void banList_data();
    void banList();
};

// The expected hasList flag is true whenever the file holds three whole leading lines, even with
// no player after them. It is false for files shorter than that, whatever they hold.
void TestPlayerList::reader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<QList<QByteArray>>("rows");
    using L = QList<QByteArray>;

    // Three leading lines and nothing after them still count as a list, one that holds no players.
    QTest::newRow("three leading lines only") << snapshot(kOldHead) << true << L{};
    QTest::newRow("current server, three players in order")
        << snapshot(kNewHead
               + L{" 0     7    0 Angelyss        ^7bot                                     16384",
                   " 1     0    0 Arachna         ^7bot                                     16384",
                   "12    -2  999 Major           ^7bot                                     16384"})
        << true << L{"0|7|0|Angelyss", "1|0|0|Arachna", "12|-2|999|Major"};
    // Colour codes such as ^1 and ^7 stay in the name as the server printed them.
    QTest::newRow("older server, colour codes kept")
        << snapshot(kOldHead + L{"  0     0   48 ^1Ann^7               0 127.0.0.1:27960   45123 25000"}) << true
        << L{"0|0|48|^1Ann^7"};
    // A word in place of the ping number is kept as text, and it must not shift the columns of the
    // rows after it.
    QTest::newRow("CNCT and ZMBI in the ping column, the rows after stay in step")
        << snapshot(kOldHead
               + L{"  0     5   48 Ann^7               0 127.0.0.1:27960   45123 25000",
                   "  1     0 CNCT Bob^7            1200 127.0.0.1:27961    1234 25000",
                   "  2     0 ZMBI Cid^7            3400 127.0.0.1:27962    4321 25000",
                   "  3     1   20 Dee^7               0 127.0.0.1:27963    5678 25000"})
        << true << L{"0|5|48|Ann^7", "1|0|CNCT|Bob^7", "2|0|ZMBI|Cid^7", "3|1|20|Dee^7"};
    // Numbers come back in a plain form: "007" gives "7", "+4" gives "4", "1.50" gives "1.5", "-0"
    // gives "0", "-.5" gives "-0.5" and "3." gives "3".
    QTest::newRow("numbers in their plain decimal form")
        << snapshot(kNewHead + L{"007 +4 1.50 Eve             ^7bot       16384", " -0 -.5 3. Fay    ^7bot   16384"})
        << true << L{"7|4|1.5|Eve", "0|-0.5|3|Fay"};
    // For the second row the name is "\"Hal\"  ^7": its two blanks are inner blanks, and the wide
    // run after ^7 is the address column's padding.
    QTest::newRow("a comma or quotes in a name are part of it")
        << snapshot(kNewHead
               + L{" 4     0   10 Gus,the,Great   ^71.2.3.4:27960                            25000",
                   " 5     0   10 \"Hal\"  ^7        ^71.2.3.4:27961                            25000"})
        << true << L{"4|0|10|Gus,the,Great", "5|0|10|\"Hal\"  ^7"};
    // A name of 16 characters or more gets one blank of padding, so the address column's padding is the
    // first wide run of blanks on the row; the name's own blanks (up to three in a row) stay.
    QTest::newRow("names of 1 to 32 characters, inner blanks and colour codes")
        << snapshot(kNewHead
               + L{" 0     0    0 X               ^7bot                                     16384",
                   " 1     0    0 FifteenCharName ^7bot                                     16384",
                   " 2     0    0 LongPlayerName16 ^7bot                                     16384",
                   " 3     0    0 ^1Red ^7Baron       ^7bot                                     16384",
                   " 4     3   51 A   B ^2twenty chars ^7bot                                     16384",
                   " 5     0   49 ThirtyTwoCharacterNameForTheTest ^7127.0.0.1:27961                          25000"})
        << true
        << L{"0|0|0|X", "1|0|0|FifteenCharName", "2|0|0|LongPlayerName16", "3|0|0|^1Red ^7Baron",
               "4|3|51|A   B ^2twenty chars", "5|0|49|ThirtyTwoCharacterNameForTheTest"};
    // A name plus its ^7 that fills its column completely is read in full; the lastmsg column
    // after it is not taken as part of it.
    QTest::newRow("older server, a name as wide as its column")
        << snapshot(kOldHead + L{"  7     0   10 FourteenChars1^7       0 127.0.0.1:27960   45123 25000"}) << true
        << L{"7|0|10|FourteenChars1^7"};
    // When a slot number turns up a second time, that row is dropped even if its score differs, as
    // Arachna's 0 against 3 shows.
    QTest::newRow("a slot listed twice keeps its first row")
        << snapshot(kNewHead
               + L{" 0     7    0 Angelyss        ^7bot                                     16384",
                   " 1     0    0 Arachna         ^7bot                                     16384",
                   " 0     7    0 Angelyss        ^7bot                                     16384",
                   " 1     3    0 Arachna         ^7bot                                     16384"})
        << true << L{"0|7|0|Angelyss", "1|0|0|Arachna"};
    // A row that ends right after the name still gives a player; its address column comes back
    // empty, as addressColumn checks.
    QTest::newRow("a row with fewer columns than the titles: the rest is the name")
        << snapshot(kNewHead + L{" 9     0   10 Max"}) << true << L{"9|0|10|Max"};
    // Bytes above 127 pass through without any change of encoding, so the name compares byte for
    // byte.
    QTest::newRow("Latin-1 bytes kept as they are")
        << snapshot(kNewHead + L{" 1     0   10 J\xF6rg\xA7           ^7bot      16384"}) << true
        << L{"1|0|10|J\xF6rg\xA7"};
    // The broadcast line and the all-blank line give no row, and the players around them are still
    // read.
    QTest::newRow("lines that are not players give no row") << snapshot(kNewHead
        + L{" 0     0   10 Ann  ^7bot  1", "broadcast: print \"Ann^7 was kicked\\n\"", "   ",
            " 1     0   10 Bob  ^7bot  1"}) << true << L{"0|0|10|Ann", "1|0|10|Bob"};
    // CR LF line ends work as well as a lone CR, and the empty line at the end gives no row.
    QTest::newRow("CR LF line ends") << QByteArray(
        "map: x\r\ncl score ping name address rate\r\nrule\r\n  0 1 2 Ann    ^7bot 1\r\n"
        "  1 3 4 Bob    ^7bot 1\r\n\r\n")
                                     << true << L{"0|1|2|Ann", "1|3|4|Bob"};
    // The first three lines are taken as the head whatever they say. Titles that have no "name"
    // are read as a current server's layout.
    QTest::newRow("column titles without a name: taken as a current server's")
        << snapshot(L{"3 bots added", "head", "rule", "  0 1 2 Ann    ^7bot 1"}) << true << L{"0|1|2|Ann"};

    // Short and damaged files.
    QTest::newRow("empty file") << QByteArray() << false << L{};
    // A file holding only the closing CR LF has no leading lines at all.
    QTest::newRow("closing CR LF alone") << QByteArray("\r\n") << false << L{};
    // A refused password gives a single line, so no list.
    QTest::newRow("one line: a refused password") << snapshot(L{"Bad rconpassword."}) << false << L{};
    QTest::newRow("two leading lines") << snapshot(kOldHead.mid(0, 2)) << false << L{};
    // "ru" has no CR after it, so the third leading line is not whole, and the file is no list.
    QTest::newRow("third leading line cut short") << QByteArray("map: x\rhead\rru") << false << L{};
    // chopped(2) removes the closing CR LF, so Ann's line still ends in CR and is kept, while the
    // unfinished "  1 3 4 B" after it is dropped.
    QTest::newRow("cut short inside a player line: the whole lines before it stay")
        << snapshot(kOldHead + L{"  0 1 2 Ann   0 127.0.0.1:1 2 3"}).chopped(2) + "  1 3 4 B" << true << L{"0|1|2|Ann"};
    // Both player lines still end in their own CR, so losing only the closing CR LF costs no row.
    QTest::newRow("closing CR LF lost after the last player")
        << snapshot(kOldHead + L{"  0 1 2 Ann   0 127.0.0.1:1 2 3", "  1 3 4 Bob   0 127.0.0.1:1 2 3"}).chopped(2)
        << true << L{"0|1|2|Ann", "1|3|4|Bob"};
    // With no CR anywhere, the whole file is one line, so there are never three leading lines.
    QTest::newRow("line feeds alone are no line ends")
        << QByteArray("map: x\nhead\nrule\n  0 1 2 Ann    0\n") << false << L{};
}

// Checks the flag and the rows apart, so a file that is no list must also give no rows.
void TestPlayerList::reader()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, hasList);
    QFETCH(QList<QByteArray>, rows);
    const core::PlayerList list = core::readPlayerList(file);
    QCOMPARE(list.hasList, hasList);
    QCOMPARE(shown(list), rows);
}

void TestPlayerList::missingFile()
{
    // A path that cannot be opened gives the same result as an empty file: no list and no rows,
    // with no error raised.
    const core::PlayerList list = core::loadPlayerList(QStringLiteral("/nonexistent/folder/users.txt"));
    QVERIFY(!list.hasList);
    QVERIFY(list.rows.isEmpty());
}

void TestPlayerList::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    // Every rcon request is this prefix followed by its command. The password is the word before
    // the last blank.
    const QByteArray prefix = QByteArrayLiteral("\xFF\xFF\xFF\xFFrcon secret ");

    // Only the name's outer blanks are trimmed, and the name then goes inside double quotes.
    QTest::newRow("info trims the name's blanks") << core::infoRequest(prefix, "Ann ") << prefix + "dumpuser \"Ann\"";
    QTest::newRow("info keeps colour codes and inner blanks")
        << core::infoRequest(prefix, "  ^1A n^7 ") << prefix + "dumpuser \"^1A n^7\"";
    // An empty name still gives a request, carrying an empty pair of quotes.
    QTest::newRow("info on an empty name") << core::infoRequest(prefix, "") << prefix + "dumpuser \"\"";
    // Trimming removes spaces only, so the tabs stay inside the quotes.
    QTest::newRow("info trims blanks only, not tabs")
        << core::infoRequest(prefix, "\tAnn\t") << prefix + "dumpuser \"\tAnn\t\"";
    QTest::newRow("kick by slot") << core::kickRequest(prefix, "3") << prefix + "ClientKick \"3\"";
    // The slot is trimmed before it is quoted, so " 12 " is sent as "12".
    QTest::newRow("kick trims the slot") << core::kickRequest(prefix, " 12 ") << prefix + "ClientKick \"12\"";
    // With an empty password the prefix ends in two blanks, and kickRequest keeps them unchanged.
    QTest::newRow("empty password") << core::kickRequest(QByteArrayLiteral("\xFF\xFF\xFF\xFFrcon  "), "0")
                                    << QByteArray("\xFF\xFF\xFF\xFFrcon  ClientKick \"0\"");
    // The slot is trimmed from " 3" to "3", while the name goes into the parentheses exactly as
    // given.
    QTest::newRow("kick question names the player")
        << core::kickQuestion(" 3", "^1Red ^7Baron") << QByteArray("You are sure ? 3 (^1Red ^7Baron)");
    // The slot " 2 " is trimmed to "2" and the text goes inside double quotes.
    QTest::newRow("tell quotes the text") << core::tellCommand(" 2 ", "hi there") << QByteArray("tell 2 \"hi there\"");
    // Outside quotes the server takes // for a comment; inside them it keeps it, and ; was never a separator.
    QTest::newRow("tell keeps // and ;") << core::tellCommand("0", "see http://x.org; ok")
                                         << QByteArray("tell 0 \"see http://x.org; ok\"");
    // A double quote would end the text early, a line end the request: neither reaches the server.
    QTest::newRow("tell makes quotes single, line ends blanks")
        << core::tellCommand("1", "say \"hi\"\r\nnow") << QByteArray("tell 1 \"say 'hi'  now\"");
    // Colour codes and Latin-1 bytes in the text are sent unchanged.
    QTest::newRow("tell keeps colour codes and Latin-1")
        << core::tellCommand("1", "^1red J\xF6rg") << QByteArray("tell 1 \"^1red J\xF6rg\"");
    // The address is sent bare, with no quotes.
    QTest::newRow("ban an address") << core::banAddressCommand("203.0.113.5") << QByteArray("banaddr 203.0.113.5");
    // The entry's flag chooses the command, bandel for a ban and exceptdel for an exception; only
    // the number is sent, and the address plays no part in the command.
    QTest::newRow("remove a ban by number")
        << core::removeBanCommand({2, false, "10.4.5.6/32"}) << QByteArray("bandel 2");
    QTest::newRow("remove an exception by number")
        << core::removeBanCommand({1, true, "10.9.9.9/32"}) << QByteArray("exceptdel 1");
}

// The request bytes are built in the data slot, so this slot only compares them.
void TestPlayerList::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request, expected);
}

// The address column of each row, as the server printed it, whatever the name before it.
void TestPlayerList::addressColumn_data()
{
    // Each expected address is the raw column text, in row order, with any colour code still in
    // front.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("addresses");
    using L = QList<QByteArray>;
    // The ^7 before each address is kept, and bot and localhost are returned the same way as real
    // addresses.
    QTest::newRow("current server: bots and players")
        << snapshot(kNewHead
               + L{" 0     0    0 Angelyss        ^7bot                                     16384",
                   " 1     3   51 A   B ^2twenty chars ^7203.0.113.5:27960                       25000",
                   " 2     0   49 ThirtyTwoCharacterNameForTheTest ^7198.51.100.7:1024                25000",
                   " 3     0   49 Gus,the,Great   ^7localhost                               25000"})
        << L{"^7bot", "^7203.0.113.5:27960", "^7198.51.100.7:1024", "^7localhost"};
    QTest::newRow("older server: the address is the second column after the name")
        << snapshot(kOldHead + L{"  0     0   48 ^1Ann^7               0 203.0.113.9:27960   45123 25000"})
        << L{"203.0.113.9:27960"};
    // Neither "Max" nor "Ned  16384" gives an address; Ned's one field after the name is not taken
    // as one.
    QTest::newRow("a row short of its columns has none")
        << snapshot(kNewHead + L{" 9     0   10 Max", " 8     0   10 Ned  16384"}) << L{"", ""};
    // When the titles have no address column, every row's address is empty.
    QTest::newRow("titles without an address column")
        << snapshot(L{"map: x", "cl score ping name rate", "rule", " 0 1 2 Ann  16384"}) << L{""};
}

// Runs the full reader and collects row.address in order, so a dropped or extra row also fails the
// compare.
void TestPlayerList::addressColumn()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, addresses);
    QList<QByteArray> read;
    for (const core::PlayerRow& row : core::readPlayerList(file).rows)
        read.append(row.address);
    QCOMPARE(read, addresses);
}

// bannableAddress strips the leading colour codes and the port, and returns an empty result for
// anything that is not a single dotted IPv4 host address.
void TestPlayerList::bannableAddress_data()
{
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("player on the internet") << QByteArray("^7203.0.113.5:27960") << QByteArray("203.0.113.5");
    QTest::newRow("without colour code or port") << QByteArray("10.1.2.3") << QByteArray("10.1.2.3");
    QTest::newRow("several colour codes") << QByteArray("^1^710.1.2.3:1") << QByteArray("10.1.2.3");
    // Names such as bot and localhost give no address, so nothing can be banned for them.
    QTest::newRow("bot") << QByteArray("^7bot") << QByteArray();
    QTest::newRow("local player") << QByteArray("^7localhost") << QByteArray();
    QTest::newRow("empty column") << QByteArray() << QByteArray();
    // "banaddr 10" would ban the address of the player in slot 10.
    QTest::newRow("a bare number is no address") << QByteArray("10") << QByteArray();
    // 256 is outside the 0 to 255 range of one octet.
    QTest::newRow("out of range") << QByteArray("^7256.1.2.3:27960") << QByteArray();
    // The server resolves no IPv6 address ("Error: Invalid address ::1").
    QTest::newRow("IPv6") << QByteArray("^7[2001:db8::1]:27960") << QByteArray();
    // A second colon means the text is no address followed by a port.
    QTest::newRow("two ports") << QByteArray("1.2.3.4:5:6") << QByteArray();
    QTest::newRow("a subnet is not a player's address") << QByteArray("1.2.3.0/24") << QByteArray();
}

// Compares whole byte arrays, so any text left over, such as a port or a colour code, fails the
// row.
void TestPlayerList::bannableAddress()
{
    QFETCH(QByteArray, column);
    QFETCH(QByteArray, address);
    QCOMPARE(core::bannableAddress(column), address);
}

// Answers to "listbans" as the server gives them (its text, headers taken off).
void TestPlayerList::banList_data()
{
    // Each entry holds its number, whether it is an exception, and the address as the server
    // printed it.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<core::BanEntry>>("entries");
    using E = QList<core::BanEntry>;
    // An empty answer means no bans at all, which gives an empty list and no error.
    QTest::newRow("no bans: nothing at all") << QByteArray() << E{};
    QTest::newRow("one ban") << QByteArray("Ban #1: 10.1.2.3/32\n") << E{{1, false, "10.1.2.3/32"}};
    // Bans and exceptions are numbered separately, so Except #1 follows Ban #3 and keeps its own
    // number 1.
    QTest::newRow("bans and an exception, numbered apart")
        << QByteArray("Ban #1: 10.1.2.3/32\nBan #2: 10.4.5.6/32\nBan #3: 192.168.0.0/16\nExcept #1: 10.9.9.9/32\n")
        << E{{1, false, "10.1.2.3/32"}, {2, false, "10.4.5.6/32"}, {3, false, "192.168.0.0/16"},
               {1, true, "10.9.9.9/32"}};
    // A refused password is read like any other line without an entry, so it gives an empty list
    // as well.
    QTest::newRow("a refused password is no list") << QByteArray("Bad rconpassword.\n") << E{};
    // Only "Ban #1" is a valid entry. A number that is not digits, number 0, an empty address and
    // a missing colon each cause the line to be passed over.
    QTest::newRow("other lines among the entries are passed over")
        << QByteArray("broadcast: print \"Ann^7 connected\\n\"\nBan #1: 10.1.2.0/24\nBan #x: 1.1.1.1/32\n"
                      "Ban #0: 2.2.2.2/32\nBan #2: \nBan #3 3.3.3.3/32\n")
        << E{{1, false, "10.1.2.0/24"}};
    // CR LF line ends are accepted, and a last line with no line feed after it still counts.
    QTest::newRow("the last line without its line feed, CR LF line ends")
        << QByteArray("Ban #1: 10.1.2.3/32\r\nExcept #1: 10.9.9.9/32")
        << E{{1, false, "10.1.2.3/32"}, {1, true, "10.9.9.9/32"}};
}

// QCOMPARE on the two lists compares every BanEntry in turn, including its exception flag.
void TestPlayerList::banList()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<core::BanEntry>, entries);
    QCOMPARE(core::readBanList(answer), entries);
}

// Only core functions are tested, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPlayerList)
#include "tst_playerlist.moc"
