// Snapshot files and comparisons as data: a snapshot written and read back holds every value whole (colour
// codes, ';', quotes, latched changes) and never a password; saved files are the owner's, listed newest first;
// only differing variables are compared out, names matched as the server matches them.
#include <QDir>
#include <QFile>
#include <QTest>

#include "core/Compare.h"
#include "core/Snapshot.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

using core::ServerVariable;
using core::VariableDifference;
using Variables = QList<ServerVariable>;
using Differences = QList<VariableDifference>;

// Registering the two list types lets QTest use them as data columns, which QFETCH and addColumn
// need.
Q_DECLARE_METATYPE(Variables)
Q_DECLARE_METATYPE(Differences)

namespace {

// Builds a test variable from a name, a value and an optional latched value; left as nullopt, the
// variable has no latched change.
ServerVariable variable(const QByteArray& name, const QByteArray& value, std::optional<QByteArray> latched = std::nullopt)
{
    // The third member stays empty in every variable these tests build.
    return ServerVariable{name, value, {}, latched};
}

} // namespace

class SnapshotCompareTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs the variables written with those that must come back; only the password row
    // expects fewer.
    void snapshotReadsBackWhole_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<Variables>("expected");
        QTest::newRow("plain values, empty ones")
            << Variables{variable("sv_hostname", "My server"), variable("g_motd", "")}
            << Variables{variable("sv_hostname", "My server"), variable("g_motd", "")};
        QTest::newRow("colour codes, ';', '//' and quotes inside")
            << Variables{variable("sv_hostname", "^1Red^7 \"quoted\"; x // y")}
            << Variables{variable("sv_hostname", "^1Red^7 \"quoted\"; x // y")};
        QTest::newRow("Latin-1 bytes") << Variables{variable("g_motd", "caf\xe9")} << Variables{variable("g_motd", "caf\xe9")};
        QTest::newRow("a latched change kept beside its value")
            << Variables{variable("g_gametype", "0", QByteArray("4")), variable("fraglimit", "20")}
            << Variables{variable("g_gametype", "0", QByteArray("4")), variable("fraglimit", "20")};
        // The mixed-case "rconPassword" is dropped along with sv_privatepassword, while g_password
        // is kept, so not every name containing "password" is left out.
        QTest::newRow("passwords left out, in any letter case")
            << Variables{variable("rconPassword", "hunter2"), variable("sv_privatepassword", "p"), variable("g_password", "join")}
            << Variables{variable("g_password", "join")};
    }

    // Writes snapshot text with a fixed header, parses it back, and checks the header fields and
    // the variables after the round trip.
    void snapshotReadsBackWhole()
    {
        QFETCH(Variables, variables);
        QFETCH(Variables, expected);
        // A fixed UTC instant, so the time read back can be compared exactly.
        const QDateTime time(QDate(2026, 12, 14), QTime(2, 55, 10), Qt::UTC);
        // The header is given as server, time and map, in the order the checks below read them
        // back.
        const QByteArray text = core::snapshotText({"Alpha (127.0.0.1:27960)", time, "oa_dm1"}, variables);
        const core::Snapshot read = core::readSnapshot(text);
        QCOMPARE(read.variables, expected);
        QCOMPARE(read.header.server, QByteArray("Alpha (127.0.0.1:27960)"));
        QCOMPARE(read.header.time, time);
        QCOMPARE(read.header.map, QByteArray("oa_dm1"));
        // Checks the raw text as well as the parsed result, because a password written out and
        // then skipped on reading would still pass the comparison above.
        QVERIFY(!text.contains("hunter2"));
        // A config the server can load: comments and set lines only.
        for (const QByteArray& line : text.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("// ") || line.startsWith("set "), line.constData());
    }

    // Three saves go into one section: two an hour apart, then a second save at the later time.
    void savedOwnerOnlyAndListedNewestFirst()
    {
        TestFolder folder;
        const QDateTime first(QDate(2026, 12, 14), QTime(1, 0, 0), Qt::UTC);
        const QDateTime second = first.addSecs(3600);
        QString firstFile;
        QString secondFile;
        QString again;
        QString error;
        // QVERIFY2 prints the reported error if the save fails.
        QVERIFY2(core::saveSnapshot(folder.path(), "server 2", first,
                     core::snapshotText({"Bravo", first, "oa_dm1"}, {variable("a", "1")}), &firstFile, &error),
            qPrintable(error));
        QVERIFY(core::saveSnapshot(folder.path(), "server 2", second,
            core::snapshotText({"Bravo", second, "oa_dm2"}, {variable("a", "2")}), &secondFile, &error));
        // A second snapshot in the same second keeps the first.
        QVERIFY(core::saveSnapshot(folder.path(), "server 2", second,
            core::snapshotText({"Bravo", second, "oa_dm3"}, {variable("a", "3")}), &again, &error));
        // The file is named from its save time in year-month-day_hour-minute-second form, and it
        // sits in snapshots/<section> under the given root.
        QCOMPARE(QFileInfo(firstFile).fileName(), QStringLiteral("2026-12-14_01-00-00.cfg"));
        QCOMPARE(QFileInfo(firstFile).absolutePath(), QDir(folder.path()).filePath(QStringLiteral("snapshots/server 2")));
        // A save at a time that already has a file gets another name rather than overwriting that
        // file.
        QVERIFY(again != secondFile);
        // 0600 means only the owner can read and write each saved file.
        for (const QString& file : {firstFile, secondFile, again})
            QCOMPARE(fileMode(file), 0600);

        // Newest first, so the earliest save is last; each entry carries the header read from its
        // file, including the map.
        const QList<core::SnapshotFile> listed = core::listSnapshots(folder.path(), "server 2");
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.last().path, firstFile);
        QCOMPARE(listed.last().header.map, QByteArray("oa_dm1"));
        // A section with no saves lists nothing rather than failing.
        QVERIFY(core::listSnapshots(folder.path(), "server 3").isEmpty());
    }

    // A section cannot lead the files out of the snapshots folder.
    void sectionStaysInItsFolder()
    {
        TestFolder folder;
        const QString snapshots = QDir(folder.path()).filePath(QStringLiteral("snapshots"));
        // cleanPath resolves every "..", so each result must still lie under snapshots; the
        // trailing '/' also rules out the snapshots folder itself and a sibling such as
        // "snapshots2".
        for (const QByteArray& section : {QByteArray(".."), QByteArray("../x"), QByteArray("a/../../b")}) {
            const QString made = core::snapshotFolder(folder.path(), section);
            QVERIFY2(QDir::cleanPath(made).startsWith(snapshots + QLatin1Char('/')), qPrintable(made));
        }
    }

    // Each expected difference is {name, left value, right value}; nullopt means the variable is
    // absent on that side.
    void differences_data()
    {
        QTest::addColumn<Variables>("left");
        QTest::addColumn<Variables>("right");
        QTest::addColumn<Differences>("expected");
        const Variables base{variable("fraglimit", "20"), variable("sv_hostname", "^1A"), variable("timelimit", "15")};
        QTest::newRow("the same") << base << base << Differences{};
        // The copy differs from base only in fraglimit.
        Variables other = base;
        other[0].value = "35";
        QTest::newRow("one value differs") << base << other << Differences{{"fraglimit", "20", "35"}};
        // A variable present on one side only is reported with nullopt on the other side; an empty
        // value counts as present, not absent.
        QTest::newRow("only on one side, either side")
            << (base + Variables{variable("d1", "map oa_dm1")}) << (base + Variables{variable("g_new", "")})
            << Differences{{"d1", QByteArray("map oa_dm1"), std::nullopt}, {"g_new", std::nullopt, QByteArray("")}};
        // Names are matched without regard to letter case, so these two are one unchanged
        // variable.
        QTest::newRow("names in another letter case are the same variable")
            << Variables{variable("FragLimit", "20")} << Variables{variable("fraglimit", "20")} << Differences{};
        // Values are compared as raw bytes, so a different colour code is a difference.
        QTest::newRow("colour codes count") << Variables{variable("sv_hostname", "^1A")}
                                            << Variables{variable("sv_hostname", "^2A")}
                                            << Differences{{"sv_hostname", "^1A", "^2A"}};
        // By default, passwords and per-server names (net_port, sv_serverid, and session names
        // such as botsession3 and session1, even when present on one side only) are left out.
        QTest::newRow("passwords and what differs on every server left out")
            << Variables{variable("rconpassword", "a"), variable("net_port", "27960"), variable("sv_serverid", "1")}
            << Variables{variable("rconpassword", "b"), variable("net_port", "27961"), variable("sv_serverid", "2"),
                   variable("botsession3", "0 0 0"), variable("session1", "1 0")}
            << Differences{};
        // The result comes out sorted by name, whatever order the variables had on either side.
        QTest::newRow("sorted by name") << Variables{variable("b", "1"), variable("A", "1"), variable("c", "1")}
                                        << Variables{variable("c", "2"), variable("b", "2"), variable("A", "2")}
                                        << Differences{{"A", "1", "2"}, {"b", "1", "2"}, {"c", "1", "2"}};
    }

    void differences()
    {
        QFETCH(Variables, left);
        QFETCH(Variables, right);
        QFETCH(Differences, expected);
        // With two arguments, the per-server variables are left out.
        QCOMPARE(core::differingVariables(left, right), expected);
    }

    void oneAgainstMany()
    {
        const Variables first{variable("fraglimit", "20"), variable("timelimit", "15"), variable("net_port", "1")};
        const Variables same{variable("fraglimit", "20"), variable("timelimit", "15"), variable("net_port", "2")};
        // FRAGLIMIT is matched to fraglimit; timelimit is the same in all three lists and gets no
        // row, and net_port differs but is left out, which leaves two rows.
        const Variables other{variable("FRAGLIMIT", "30"), variable("timelimit", "15"), variable("g_extra", "")};
        const QList<core::VariableGridRow> grid = core::differenceGrid({first, same, other});
        QCOMPARE(grid.size(), 2);
        // The row takes the name as it is spelled in the first list.
        QCOMPARE(grid[0].name, QByteArray("fraglimit"));
        QCOMPARE(grid[0].values, (QList<std::optional<QByteArray>>{QByteArray("20"), QByteArray("20"), QByteArray("30")}));
        QCOMPARE(grid[1].name, QByteArray("g_extra"));
        // g_extra exists only in the third list: nullopt for the first two, and an empty but
        // present value for the third.
        QCOMPARE(grid[1].values, (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt, QByteArray("")}));
        // Two lists that differ only in net_port give an empty grid.
        QVERIFY(core::differenceGrid({first, same}).isEmpty());
    }

    // Passing true keeps variables that differ on every server, such as net_port, while the
    // password is still left out.
    void everyServerDifferencesWhenAsked()
    {
        const Differences found = core::differingVariables(
            {variable("net_port", "27960"), variable("rconpassword", "a")}, {variable("net_port", "27961"), variable("rconpassword", "b")}, true);
        QCOMPARE(found, (Differences{{"net_port", "27960", "27961"}}));
    }
};

// A test without widgets, so QCoreApplication is enough.
QTEST_GUILESS_MAIN(SnapshotCompareTest)
#include "tst_snapshotcompare.moc"
