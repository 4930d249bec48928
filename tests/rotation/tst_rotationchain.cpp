// The rotation chain as text: following nextmap through the variables it names (the classic circle, extra
// commands, loops, breaks, quoting), and the commands that write a new chain.
#include <QTest>

#include "core/Rotation.h"

using core::RotationChain;
using core::RotationEntry;
using Values = QList<std::pair<QByteArray, std::optional<QByteArray>>>;

// Lets the QTest data columns below carry the variable list, the expected entries and the chain
// kind; addColumn and QFETCH need these types registered.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(QList<RotationEntry>)
Q_DECLARE_METATYPE(RotationChain::Kind)

namespace {

// Builds the map that followRotation reads, with every name lowercased, so the reader finds "r1"
// when a link says "vstr R1". A std::nullopt value is kept as an entry and means the server has no
// such variable, which is not the same as a name that is absent and so not yet asked for.
core::RotationValues valuesOf(const Values& list)
{
    core::RotationValues values;
    for (const auto& [name, value] : list)
        values.insert(name.toLower(), value);
    return values;
}

// An entry as followRotation returns it or writeRotation takes it; an empty variable marks a level
// with no variable of its own, such as a one-off map or one still to be named.
RotationEntry entry(const QByteArray& variable, const QByteArray& map, const QList<QByteArray>& extras = {})
{
    return RotationEntry{variable, map, extras};
}

} // namespace

// Checks reading a rotation from nextmap and the variables it names, and writing a chain back as
// commands.
class RotationChainTest : public QObject {
    Q_OBJECT

private slots:
    // loopsTo is the index of the entry that the last level links back to, or -1 when the chain is
    // empty or unreadable; problemHas is a piece of text the problem must contain, empty when
    // there must be no problem.
    void follows_data()
    {
        QTest::addColumn<QByteArray>("nextmap");
        QTest::addColumn<Values>("values");
        QTest::addColumn<RotationChain::Kind>("kind");
        QTest::addColumn<QList<RotationEntry>>("entries");
        QTest::addColumn<int>("loopsTo");
        QTest::addColumn<QString>("problemHas");

        // d3 links back to d1, the first entry, so loopsTo is 0.
        const Values classic{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2 ; set nextmap vstr d3"},
            {"d3", "map oa_dm3 ; set nextmap vstr d1"}};
        QTest::newRow("classic circle") << QByteArray("vstr d1") << classic << RotationChain::Kind::Chain
                                        << QList<RotationEntry>{entry("d1", "oa_dm1"), entry("d2", "oa_dm2"), entry("d3", "oa_dm3")}
                                        << 0 << QString();
        // Entries come in the order they will be played from nextmap, so starting at d2 turns the
        // same circle: d2, d3, d1, still looping to index 0.
        QTest::newRow("read from the level that comes next")
            << QByteArray("vstr d2") << classic << RotationChain::Kind::Chain
            << QList<RotationEntry>{entry("d2", "oa_dm2"), entry("d3", "oa_dm3"), entry("d1", "oa_dm1")} << 0 << QString();
        // The variable is kept as the link spells it ("R1"), while the lookup goes through the
        // lowercased key r1. map and the nextmap link are taken out of the text, and the other
        // commands stay as extras in their order.
        QTest::newRow("extra commands per level, links quoted, letter case")
            << QByteArray("  VSTR R1 ")
            << Values{{"r1", "g_gametype 0; map oa_dm1; fraglimit 20; set nextmap \"vstr r2\""},
                   {"r2", "map ctf_gate1 ; g_gametype 4 ; capturelimit 8 ; seta nextmap vstr R1"}}
            << RotationChain::Kind::Chain
            << QList<RotationEntry>{entry("R1", "oa_dm1", {"g_gametype 0", "fraglimit 20"}),
                   entry("r2", "ctf_gate1", {"g_gametype 4", "capturelimit 8"})}
            << 0 << QString();
        // d3 links to d2, the entry at index 1, so d1 is played once and loopsTo is 1.
        QTest::newRow("loop not back to the first")
            << QByteArray("vstr d1")
            << Values{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2 ; set nextmap vstr d3"},
                   {"d3", "map oa_dm3 ; set nextmap vstr d2"}}
            << RotationChain::Kind::Chain
            << QList<RotationEntry>{entry("d1", "oa_dm1"), entry("d2", "oa_dm2"), entry("d3", "oa_dm3")} << 1 << QString();
        // d2 sets no new nextmap, so nextmap still runs d2 after it; loopsTo 1 is d2's own index.
        QTest::newRow("a level with no link plays again and again")
            << QByteArray("vstr d1") << Values{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2"}}
            << RotationChain::Kind::Chain << QList<RotationEntry>{entry("d1", "oa_dm1"), entry("d2", "oa_dm2")} << 1
            << QString();
        // d1 only runs d1a and holds no map, so it is no entry; d2's link to d1 therefore lands on
        // d1a at index 0.
        QTest::newRow("a jump between levels")
            << QByteArray("vstr d1")
            << Values{{"d1", "vstr d1a"}, {"d1a", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2 ; set nextmap vstr d1"}}
            << RotationChain::Kind::Chain << QList<RotationEntry>{entry("d1a", "oa_dm1"), entry("d2", "oa_dm2")} << 0
            << QString();
        // The one-off has no variable and is not played again: the loop closes on d2 at index 1.
        QTest::newRow("a one-off in nextmap, then the rotation")
            << QByteArray("map oa_dm5 ; set nextmap vstr d2") << classic << RotationChain::Kind::Chain
            << QList<RotationEntry>{entry({}, "oa_dm5"), entry("d2", "oa_dm2"), entry("d3", "oa_dm3"), entry("d1", "oa_dm1")}
            << 1 << QString();
        // dd3 given as nullopt: the levels read before the break are still returned, but the kind
        // is Unreadable and loopsTo is -1.
        QTest::newRow("broken by an unknown variable")
            << QByteArray("vstr d1")
            << Values{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2 ; set nextmap vstr dd3"}, {"dd3", std::nullopt}}
            << RotationChain::Kind::Unreadable << QList<RotationEntry>{entry("d1", "oa_dm1"), entry("d2", "oa_dm2")} << -1
            << QStringLiteral("d2 runs dd3, which the server does not have");
        // An empty text is a variable the server has but that holds nothing, unlike the nullopt
        // above.
        QTest::newRow("broken by an empty variable")
            << QByteArray("vstr d1") << Values{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", ""}}
            << RotationChain::Kind::Unreadable << QList<RotationEntry>{entry("d1", "oa_dm1")} << -1
            << QStringLiteral("d2, which is empty");
        // A ';' inside double quotes does not split commands, and quotes around the map name and
        // the link are taken off.
        QTest::newRow("quotes and ';' inside values")
            << QByteArray("vstr d1")
            << Values{{"d1", "map \"oa_dm1\" ; g_motd \"fast; no camping\" ; set nextmap \"vstr d2\""},
                   {"d2", "map oa_dm2;say \"next: oa_dm1; have fun\";set nextmap vstr d1"}}
            << RotationChain::Kind::Chain
            << QList<RotationEntry>{entry("d1", "oa_dm1", {"g_motd \"fast; no camping\""}),
                   entry("d2", "oa_dm2", {"say \"next: oa_dm1; have fun\""})}
            << 0 << QString();
        // An empty or blank nextmap is Empty, not Unreadable, and has no problem text.
        QTest::newRow("empty nextmap") << QByteArray("") << Values{} << RotationChain::Kind::Empty << QList<RotationEntry>{}
                                       << -1 << QString();
        QTest::newRow("blank nextmap") << QByteArray("  ") << Values{} << RotationChain::Kind::Empty
                                       << QList<RotationEntry>{} << -1 << QString();
        // Anything beyond one map, some extras and one link is a custom script, which the reader
        // refuses with no entries.
        QTest::newRow("custom script: two maps in one level")
            << QByteArray("vstr d1") << Values{{"d1", "map oa_dm1 ; map oa_dm2 ; set nextmap vstr d1"}}
            << RotationChain::Kind::Unreadable << QList<RotationEntry>{} << -1 << QStringLiteral("changes the map twice");
        QTest::newRow("custom script: a vstr inside a level")
            << QByteArray("vstr d1") << Values{{"d1", "map oa_dm1 ; vstr pickrandom ; set nextmap vstr d1"}}
            << RotationChain::Kind::Unreadable << QList<RotationEntry>{} << -1 << QStringLiteral("runs another variable");
        QTest::newRow("custom script: nextmap set to no vstr")
            << QByteArray("vstr d1") << Values{{"d1", "map oa_dm1 ; set nextmap \"map oa_dm2\""}}
            << RotationChain::Kind::Unreadable << QList<RotationEntry>{} << -1 << QStringLiteral("other than one vstr");
        QTest::newRow("no map at all") << QByteArray("exec rotation.cfg") << Values{} << RotationChain::Kind::Unreadable
                                       << QList<RotationEntry>{} << -1 << QStringLiteral("nextmap is not a level");
        QTest::newRow("jumps in a circle with no map")
            << QByteArray("vstr a") << Values{{"a", "vstr b"}, {"b", "vstr a"}} << RotationChain::Kind::Unreadable
            << QList<RotationEntry>{} << -1 << QStringLiteral("without a map between");
        // Needs no variables at all: the self-reference is caught from the nextmap text alone.
        QTest::newRow("nextmap runs itself") << QByteArray("vstr nextmap") << Values{} << RotationChain::Kind::Unreadable
                                             << QList<RotationEntry>{} << -1 << QStringLiteral("runs nextmap itself");
    }

    // Every variable is given in the data, so the reader must never ask for one; an unexpected
    // request fails with the name it wanted.
    void follows()
    {
        QFETCH(QByteArray, nextmap);
        QFETCH(Values, values);
        QFETCH(RotationChain::Kind, kind);
        QFETCH(QList<RotationEntry>, entries);
        QFETCH(int, loopsTo);
        QFETCH(QString, problemHas);

        // A step either names one variable still missing or carries the finished chain.
        const core::RotationStep step = core::followRotation(nextmap, valuesOf(values));
        QVERIFY2(!step.missing, step.missing ? step.missing->constData() : "");
        QCOMPARE(step.chain.kind, kind);
        QCOMPARE(step.chain.entries, entries);
        QCOMPARE(step.chain.loopsTo, loopsTo);
        if (problemHas.isEmpty())
            QVERIFY2(step.chain.problem.isEmpty(), qPrintable(step.chain.problem));
        else
            QVERIFY2(step.chain.problem.contains(problemHas), qPrintable(step.chain.problem));
        // What an unreadable chain shows: every text read, nextmap first.
        QCOMPARE(step.chain.texts.first().second, nextmap);
    }

    // The reader asks for one variable at a time, in the chain's order, and no more once the chain closes.
    void asksOneVariableAtATime()
    {
        // The test plays the server: each step names a variable, which is then added from `all`,
        // and the test stops once nothing is missing. With an empty map the first step asks for
        // d1; with d1 it asks for d2; with both the circle closes, so asked is d1, d2. The cap of
        // 5 keeps the loop finite if the reader keeps asking.
        const Values all{{"d1", "map oa_dm1 ; set nextmap vstr d2"}, {"d2", "map oa_dm2 ; set nextmap vstr d1"}};
        core::RotationValues known;
        QList<QByteArray> asked;
        for (int i = 0; i < 5; ++i) {
            const core::RotationStep step = core::followRotation("vstr d1", known);
            if (!step.missing)
                break;
            asked.append(*step.missing);
            for (const auto& [name, value] : all)
                if (name == *step.missing)
                    known.insert(name, value);
        }
        QCOMPARE(asked, (QList<QByteArray>{"d1", "d2"}));
    }

    // A chain longer than the bound is not followed further (nothing asked without end).
    void boundedLength()
    {
        // Builds kMaxRotationSteps + 6 variables, each linking to the next one. The last links to
        // a name that is not given, but the bound is reached first, so no variable is asked for.
        core::RotationValues values;
        for (int i = 0; i <= core::kMaxRotationSteps + 5; ++i)
            values.insert("v" + QByteArray::number(i), "map m" + QByteArray::number(i) + " ; set nextmap vstr v" + QByteArray::number(i + 1));
        const core::RotationStep step = core::followRotation("vstr v0", values);
        QVERIFY(!step.missing);
        QCOMPARE(step.chain.kind, RotationChain::Kind::Unreadable);
        QVERIFY(step.chain.problem.contains(QStringLiteral("longer than")));
    }

    void writesNewChain()
    {
        // The names the entries arrive with are not reused. "d2" and "D2" count as one variable,
        // so only three clears are expected.
        const QList<RotationEntry> entries{entry("d2", "oa_dm2"), entry("d3", "ctf_gate1", {"g_gametype 4", "capturelimit 8"}),
            entry({}, "oa_dm1")};
        // The names in use (rot1_2, sv_hostname) must not be overwritten; since one name of the
        // rot1 set is taken, all new names use the rot2 prefix.
        const core::RotationWrite write = core::writeRotation(entries, {"d1", "d2", "d3", "D2"}, {"rot1_2", "sv_hostname"});
        QVERIFY2(write.problem.isEmpty(), qPrintable(write.problem));
        // rot1_2 is in use on the server: the whole generation moves on.
        QCOMPARE(write.names, (QList<QByteArray>{"rot2_1", "rot2_2", "rot2_3"}));
        // Each level links to the next, and the last links back to the first; extras go between
        // the map and the link, joined by " ; ".
        QCOMPARE(write.sets, (QList<QByteArray>{
                                 "set rot2_1 \"map oa_dm2 ; set nextmap vstr rot2_2\"",
                                 "set rot2_2 \"map ctf_gate1 ; g_gametype 4 ; capturelimit 8 ; set nextmap vstr rot2_3\"",
                                 "set rot2_3 \"map oa_dm1 ; set nextmap vstr rot2_1\"",
                             }));
        QCOMPARE(write.nextmap, QByteArray("set nextmap \"vstr rot2_1\""));
        QCOMPARE(write.clears, (QList<QByteArray>{"set d1 \"\"", "set d2 \"\"", "set d3 \"\""}));
        // nextmap moves after every level is in, and before anything old is cleared.
        const QList<QByteArray> all = write.all();
        // all() is the three sets, then nextmap at index 3, then the three clears: 3 + 1 + 3 = 7
        // commands.
        QCOMPARE(all.indexOf(write.nextmap), 3);
        QCOMPARE(all.size(), 7);
    }

    // What is written reads back as the same chain.
    void writtenChainReadsBack()
    {
        // Entries with no variable get the generated names, which reading back must report as
        // their variables.
        const QList<RotationEntry> entries{entry({}, "oa_dm1", {"fraglimit 15"}), entry({}, "oa_dm2"), entry({}, "oa_dm3")};
        const core::RotationWrite write = core::writeRotation(entries, {}, {});
        core::RotationValues values;
        for (const QByteArray& set : write.sets) {
            // commandWords splits a set command into set, name and value, with the quotes taken
            // off the value; words[2] of the nextmap command is the text that nextmap would hold.
            const QList<QByteArray> words = core::commandWords(set);
            values.insert(words[1], words[2]);
        }
        const core::RotationStep step = core::followRotation(core::commandWords(write.nextmap)[2], values);
        QCOMPARE(step.chain.kind, RotationChain::Kind::Chain);
        QCOMPARE(step.chain.loopsTo, 0);
        QCOMPARE(step.chain.entries.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(step.chain.entries[i].map, entries[i].map);
            QCOMPARE(step.chain.entries[i].extras, entries[i].extras);
            QCOMPARE(step.chain.entries[i].variable, write.names[i]);
        }
    }

    // Each row makes the second entry bad, either its map or its one extra, and gives the words
    // the refusal must contain.
    void refusesWhatCannotBeWritten_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("problemHas");
        QTest::newRow("no map") << QByteArray() << QByteArray() << QStringLiteral("no map");
        QTest::newRow("a blank in the map") << QByteArray("oa dm1") << QByteArray() << QStringLiteral("a blank");
        QTest::newRow("a quote in an extra") << QByteArray("oa_dm1") << QByteArray("g_motd \"hi\"") << QStringLiteral("double quote");
        QTest::newRow("a percent sign") << QByteArray("oa_dm1") << QByteArray("say 100%") << QStringLiteral("'%'");
        QTest::newRow("a line break") << QByteArray("oa_dm1") << QByteArray("say a\nquit") << QStringLiteral("line break");
        QTest::newRow("a comment") << QByteArray("oa_dm1") << QByteArray("say http://x") << QStringLiteral("comment");
        QTest::newRow("a map change in an extra") << QByteArray("oa_dm1") << QByteArray("fraglimit 5; map oa_dm2")
                                                  << QStringLiteral("change the map");
        QTest::newRow("a link in an extra") << QByteArray("oa_dm1") << QByteArray("set nextmap vstr x")
                                            << QStringLiteral("rotation itself");
    }

    void refusesWhatCannotBeWritten()
    {
        QFETCH(QByteArray, map);
        QFETCH(QByteArray, extra);
        QFETCH(QString, problemHas);
        QList<QByteArray> extras;
        if (!extra.isEmpty())
            extras.append(extra);
        // The first entry is valid, so the refusal comes from the second. No sets and no clears
        // come out, so d1 stays as it is, and all() holds exactly one command.
        const core::RotationWrite write = core::writeRotation({entry({}, "oa_dm2"), entry({}, map, extras)}, {"d1"}, {});
        QVERIFY2(write.problem.contains(problemHas), qPrintable(write.problem));
        QVERIFY(write.all().size() == 1 && write.sets.isEmpty() && write.clears.isEmpty());
    }

    void emptyChainClearsNextmap()
    {
        // With no entries, nextmap is emptied first, and only then are the old variables cleared.
        const core::RotationWrite write = core::writeRotation({}, {"d1", "d2"}, {});
        QVERIFY(write.problem.isEmpty());
        QCOMPARE(write.all(), (QList<QByteArray>{"set nextmap \"\"", "set d1 \"\"", "set d2 \"\""}));
    }

    void oneOffGoesBackToTheRotation()
    {
        // The one-off sets nextmap back to the rotation after it is played; with no rotation
        // variable, only the map is left.
        QCOMPARE(core::nextMapCommand("oa_dm5", "d2"), QByteArray("set nextmap \"map oa_dm5 ; set nextmap vstr d2\""));
        QCOMPARE(core::nextMapCommand("oa_dm5", {}), QByteArray("set nextmap \"map oa_dm5\""));
    }
};

// Nothing here shows a window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(RotationChainTest)
#include "tst_rotationchain.moc"
