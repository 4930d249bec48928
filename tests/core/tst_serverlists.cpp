// Lists out of the server's own answers: maps ("dir maps bsp"), commands ("cmdlist"), variables ("cvarlist"),
// the current map, and Tab completion from them. Captured answers of an OpenArena 0.8.8 server are the
// fixtures; tables hold the odd cases.
#include <QFile>
#include <QTest>

#include "core/Reply.h"
#include "core/ServerLists.h"

namespace {

// A captured answer, its datagrams' texts joined as the server printed them.
QByteArray answer(const QString& name, int datagrams)
{
    // The datagrams' texts are joined in order after each passes through core::statusChunk, so a
    // line that one datagram cut off is whole again once the next is appended.
    QByteArray text;
    for (int i = 1; i <= datagrams; ++i) {
        // Captures are numbered from 1: answer("cvarlist", 10) reads CAPTURES/cvarlist-1.dat up to
        // cvarlist-10.dat, with CAPTURES supplied when the test is built.
        QFile file(QStringLiteral(CAPTURES "/%1-%2.dat").arg(name).arg(i));
        // A missing fixture stops the whole run with qFatal instead of failing one check, since
        // every captured case depends on the files being there.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing capture %s-%d", qPrintable(name), i);
        text += core::statusChunk(file.readAll());
    }
    return text;
}

using Names = QList<QByteArray>;

} // namespace

class TestServerLists : public QObject {
    Q_OBJECT
private slots:
    void capturedAnswers();
    void mapList_data();
    void mapList();
    void commandAndVariableLists_data();
    void commandAndVariableLists();
    void currentMap_data();
    void currentMap();
    void mapCommand();
    void completion_data();
    void completion();
    void manyNames();
};

void TestServerLists::capturedAnswers()
{
    // 72 maps over two datagrams, cut between two lines.
    const core::NameList maps = core::mapList(answer(QStringLiteral("dir-maps-bsp"), 2));
    // found tells whether the text was a map listing at all, while names holds what it listed; the
    // two are checked apart throughout.
    QVERIFY(maps.found);
    QCOMPARE(maps.names.size(), 72);
    QVERIFY(maps.names.contains("oa_dm1"));
    QCOMPARE(maps.names.first(), QByteArray("aggressor"));
    QCOMPARE(maps.names.last(), QByteArray("wrackdm17"));
    // The server's listing arrives unsorted across the two datagrams, so this holds only if
    // mapList sorts what it gathers.
    QVERIFY(std::is_sorted(maps.names.begin(), maps.names.end()));

    // The listing of another folder is no map list.
    QVERIFY(!core::mapList(answer(QStringLiteral("dir-maps-none"), 1)).found);

    const core::NameList commands = core::commandList(answer(QStringLiteral("cmdlist"), 1));
    QVERIFY(commands.found);
    QCOMPARE(commands.names.size(), 59);
    for (const char* name : {"status", "kick", "clientkick", "map", "map_restart", "dumpuser", "cvarlist"})
        QVERIFY2(commands.names.contains(name), name);
    // Commands keep the order the server printed them in, here kicknum before kick, unlike maps,
    // which come back sorted.
    QCOMPARE(core::commandList(answer(QStringLiteral("cmdlist-kick"), 1)).names,
        (Names{"kicknum", "kickall", "kickbots", "kick"}));

    // Ten datagrams, cut inside lines.
    const core::NameList variables = core::variableList(answer(QStringLiteral("cvarlist"), 10));
    QVERIFY(variables.found);
    QCOMPARE(variables.names.size(), 281);
    for (const char* name : {"timelimit", "fraglimit", "g_gametype", "sv_hostname", "sv_cheats", "version"})
        QVERIFY2(variables.names.contains(name), name);

    // The same map is found from two different answers, serverinfo over two datagrams and status
    // in one.
    QCOMPARE(core::currentMap(answer(QStringLiteral("serverinfo"), 2)), QByteArray("oa_dm1"));
    QCOMPARE(core::currentMap(answer(QStringLiteral("status0"), 1)), QByteArray("oa_dm1"));
    // One list is never taken for another.
    QVERIFY(!core::mapList(answer(QStringLiteral("cmdlist"), 1)).found);
    QVERIFY(!core::commandList(answer(QStringLiteral("dir-maps-bsp"), 2)).found);
    QVERIFY(!core::variableList(answer(QStringLiteral("cmdlist"), 1)).found);
}

void TestServerLists::mapList_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Names>("names");
    // A map listing starts with this heading and a rule line; only lines after the rule are read
    // as files.
    const QByteArray head = "Directory of maps bsp\n---------------\n";

    // Four lines give three names: the suffix is cut, the repeated oa_dm1 is kept once, and
    // Aggressor comes first.
    QTest::newRow("sorted, letter case ignored, each once")
        << head + "oa_dm2.bsp\nAggressor.bsp\noa_dm1.bsp\noa_dm1.bsp\n"
        << true << Names{"Aggressor", "oa_dm1", "oa_dm2"};
    QTest::newRow("a broadcast in between is no map")
        << head + "oa_dm1.bsp\nbroadcast: print \"Ann^7 connected\\n\"\noa_dm2.bsp\n"
        << true << Names{"oa_dm1", "oa_dm2"};
    QTest::newRow("names with blanks and Latin-1 bytes") << head + "my map.bsp\nk\xE4se.bsp\n"
                                                         << true << Names{"k\xE4se", "my map"};
    // Of the four lines only x.bsp gives a name; ".bsp" would leave an empty name and the others
    // are not .bsp files.
    QTest::newRow("other files are no maps") << head + "oa_dm1.aas\nreadme.txt\n.bsp\nx.bsp\n" << true << Names{"x"};
    QTest::newRow("CR LF line ends") << QByteArray("Directory of maps bsp\r\n---\r\na.bsp\r\n") << true << Names{"a"};
    // A heading with nothing after it is still a listing, so found is true with no names, unlike
    // the error text and the empty answer below.
    QTest::newRow("an empty folder") << head << true << Names{};
    QTest::newRow("not a directory answer") << QByteArray("unknown command: dir\n") << false << Names{};
    QTest::newRow("lines before the rule are not maps")
        << QByteArray("Directory of maps bsp\nx.bsp\n") << true << Names{};
    QTest::newRow("empty") << QByteArray() << false << Names{};
}

void TestServerLists::mapList()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, found);
    QFETCH(Names, names);
    const core::NameList list = core::mapList(answer);
    QCOMPARE(list.found, found);
    QCOMPARE(list.names, names);
}

void TestServerLists::commandAndVariableLists_data()
{
    QTest::addColumn<bool>("variables");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Names>("names");

    // The closing "3 commands" line marks the list as complete; without it, as in the next row,
    // found is false and no names are kept.
    QTest::newRow("commands in order") << false << QByteArray("status\nkick\nmap\n3 commands\n") << true
                                       << Names{"status", "kick", "map"};
    QTest::newRow("commands without their count: cut short")
        << false << QByteArray("status\nkick\n") << false << Names{};
    QTest::newRow("commands with a chat line in between")
        << false << QByteArray("status\nsay: Ann: hi there\nkick\n2 commands\n") << true << Names{"status", "kick"};
    QTest::newRow("no commands") << false << QByteArray("0 commands\n") << true << Names{};
    QTest::newRow("a wrong password") << false << QByteArray("Bad rconpassword.\n") << false << Names{};
    // Each variable line has flag columns, then the name, then its quoted value, which may hold
    // escaped quotes; the trailing count lines end the list.
    QTest::newRow("variables after their flags")
        << true
        << QByteArray("S    A    sv_hostname \"My \\\"box\\\"\"\n   RI     version \"ioq3\"\n"
                      "        ? my_own \"\"\n\n3 total cvars\n3 cvar indexes\n")
        << true << Names{"sv_hostname", "version", "my_own"};
    // Of these four lines only " S  a \"1\"" yields a name; the others are passed over without
    // ending the list.
    QTest::newRow("variable lines in other forms are passed over")
        << true << QByteArray("broadcast: print \"x\"\nno_flags_here \"1\"\nXY z \"1\"\n S  a \"1\"\n1 total cvars\n")
        << true << Names{"a"};
    QTest::newRow("variables without their count: cut short")
        << true << QByteArray("S    A    a \"1\"\n") << false << Names{};
}

void TestServerLists::commandAndVariableLists()
{
    QFETCH(bool, variables);
    QFETCH(QByteArray, answer);
    QFETCH(bool, found);
    QFETCH(Names, names);
    const core::NameList list = variables ? core::variableList(answer) : core::commandList(answer);
    QCOMPARE(list.found, found);
    QCOMPARE(list.names, names);
}

void TestServerLists::currentMap_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("map");
    // Status answers give the map after "map: " and serverinfo after a "mapname" column; the chat
    // row shows that "map:" inside a said line gives no map.
    QTest::newRow("status") << QByteArray("map: oa_dm2\ncl score ping name\n") << QByteArray("oa_dm2");
    QTest::newRow("serverinfo") << QByteArray("Server info settings:\nmapname              am_galmevish2\n")
                                << QByteArray("am_galmevish2");
    QTest::newRow("neither") << QByteArray("Bad rconpassword.\n") << QByteArray();
    QTest::newRow("a chat line that mentions a map") << QByteArray("say: Ann: map: no\n") << QByteArray();
}

void TestServerLists::currentMap()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, map);
    QCOMPARE(core::currentMap(answer), map);
}

void TestServerLists::mapCommand()
{
    QCOMPARE(core::mapCommand("oa_dm2"), QByteArray("map oa_dm2"));
    // A name with a blank is quoted so the server reads it as one argument.
    QCOMPARE(core::mapCommand("my map"), QByteArray("map \"my map\""));
}

void TestServerLists::completion_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<Names>("candidates");
    const Names names = {"timelimit", "kick", "kicknum", "kickall", "kickbots", "g_gametype", "g_gravity", "status"};

    // One match is written out whole with a blank after it: "timel" becomes "timelimit ", so the
    // cursor moves from 5 to 10.
    QTest::newRow("one match completes, with a blank")
        << QByteArray("timel") << 5 << QByteArray("timelimit ") << 10 << Names{};
    QTest::newRow("letter case ignored") << QByteArray("TIMEL") << 5 << QByteArray("timelimit ") << 10 << Names{};
    // Several matches sharing only the typed start leave the line and cursor as they were and
    // return the matches, sorted, as candidates.
    QTest::newRow("several: their common start, and the list")
        << QByteArray("g_g") << 3 << QByteArray("g_g") << 3 << Names{"g_gametype", "g_gravity"};
    QTest::newRow("several with a longer common start")
        << QByteArray("kickb") << 5 << QByteArray("kickbots ") << 9 << Names{};
    // "kick" is itself a name but also starts three others, so nothing is added and all four are
    // offered.
    QTest::newRow("a whole name that starts others")
        << QByteArray("kick") << 4 << QByteArray("kick") << 4 << Names{"kick", "kickall", "kickbots", "kicknum"};
    // Only the word ending at the cursor is completed: "say " plus "timelimit" reaches 13, and the
    // cursor lands at 14, past the blank already there rather than a new one.
    QTest::newRow("the word under the cursor, not the line's first")
        << QByteArray("say timel 5") << 9 << QByteArray("say timelimit 5") << 14 << Names{};
    QTest::newRow("no match leaves the line") << QByteArray("xyz") << 3 << QByteArray("xyz") << 3 << Names{};
    // With the cursor after a blank the word is empty, so nothing is matched even though every
    // name would start with it.
    QTest::newRow("an empty word completes nothing") << QByteArray("kick ") << 5 << QByteArray("kick ") << 5 << Names{};
    QTest::newRow("an empty line") << QByteArray() << 0 << QByteArray() << 0 << Names{};
}

void TestServerLists::completion()
{
    QFETCH(QByteArray, line);
    QFETCH(int, cursor);
    QFETCH(QByteArray, after);
    QFETCH(int, cursorAfter);
    QFETCH(Names, candidates);
    // The names every completion row above was written against; changing them changes which rows
    // have one match or several.
    const Names names = {"timelimit", "kick", "kicknum", "kickall", "kickbots", "g_gametype", "g_gravity", "status"};
    const core::Completion done = core::complete(line, cursor, names);
    QCOMPARE(done.line, after);
    // The cast makes both sides of QCOMPARE the same type as the int column.
    QCOMPARE(int(done.cursor), cursorAfter);
    QCOMPARE(done.candidates, candidates);
}

void TestServerLists::manyNames()
{
    // Ten thousand maps: read whole and sorted.
    QByteArray text = "Directory of maps bsp\n---------------\n";
    // Names are added from map09999 down to map00000, so the expected first and last hold only if
    // all ten thousand are read and sorted.
    for (int i = 9999; i >= 0; --i)
        text += "map" + QByteArray::number(i).rightJustified(5, '0') + ".bsp\n";
    const core::NameList maps = core::mapList(text);
    QCOMPARE(maps.names.size(), 10000);
    QCOMPARE(maps.names.first(), QByteArray("map00000"));
    QCOMPARE(maps.names.last(), QByteArray("map09999"));
}

// The readers need no widgets, so the test runs under QCoreApplication.
QTEST_GUILESS_MAIN(TestServerLists)
#include "tst_serverlists.moc"
