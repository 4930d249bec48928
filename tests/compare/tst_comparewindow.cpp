// The Compare window against a server stand-in and a snapshot file: only what differs is listed, a variable
// missing on one side reads as missing, and a value is copied to the server only after Yes, as a set the server
// can carry whole (a value it would change is refused with why), then read back.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "compare/CompareWindow.h"
#include "core/Rotation.h"
#include "core/Snapshot.h"
#include "support/Harness.h"

namespace {

// cvarlist, a value query and set, over variables kept in order.
QList<QByteArray> answer(QList<std::pair<QByteArray, QByteArray>>& variables, const QByteArray& command)
{
    // The reply text starts empty, so a set, an unknown command, or a query for a name not in the
    // list each answer with an empty print.
    QByteArray text;
    // The variable list prints every variable indented with its value in quotes, then the two
    // totals.
    if (command == "cvarlist") {
        for (const auto& [name, value] : variables)
            text += "          " + name + " \"" + value + "\"\n";
        // Both totals are the list size. Five variables give "5 total cvars" and "5 cvar indexes".
        text += QByteArray::number(variables.size()) + " total cvars\n" + QByteArray::number(variables.size()) + " cvar indexes\n";
    } else if (command.startsWith("set ")) {
        // Word 1 is the name and word 2 the value. The test below expects "35" to be stored
        // without its quotes. QList::value gives an empty array past the end instead of failing.
        const QList<QByteArray> words = core::commandWords(command);
        for (auto& [name, value] : variables)
            if (name == words.value(1))
                value = words.value(2);
    } else if (command.startsWith('"')) {
        // The asked name lies between the first quote and the next one, so "fraglimit" followed by
        // \r asks for fraglimit.
        const QByteArray asked = command.mid(1, command.indexOf('"', 1) - 1);
        for (const auto& [name, value] : variables)
            if (name == asked)
                text = "\"" + name + "\" is:\"" + value + "^7\" default:\"^7\"\n";
    }
    // The whole text, even when empty, goes back as a single print datagram.
    return {FakeServer::printDatagram(text)};
}

} // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT
private slots:
    void snapshotAgainstTheServerAndCopy();
    void oneServerAgainstMany();
};

void TestCompareWindow::snapshotAgainstTheServerAndCopy()
{
    Harness h;
    // The server's side. net_port differs from the snapshot, yet it is absent from the expected
    // rows below. sv_hostname matches, so it is not listed either. g_new exists only here.
    QList<std::pair<QByteArray, QByteArray>> variables{
        {"fraglimit", "20"}, {"g_motd", "now"}, {"sv_hostname", "^1Alpha"}, {"net_port", "27960"}, {"g_new", ""}};
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60);
    QString file;
    // The snapshot is stored for "server 1" a minute in the past, holding g_old, which the server
    // lacks.
    QVERIFY(core::saveSnapshot(h.folder.path(), "server 1", time,
        core::snapshotText({"Alpha", time, "oa_dm1"},
            {{"fraglimit", "35", {}, {}}, {"g_motd", "say \"hi\"", {}, {}}, {"sv_hostname", "^1Alpha", {}, {}},
                {"net_port", "27999", {}, {}}, {"g_old", "1", {}, {}}}),
        &file, nullptr));
    QVERIFY(h.start());
    h.askedAnswers().setTimings(100, 600);
    const QByteArray prefix = h.prefix();
    QList<QByteArray> commands;
    // Each request is stripped of the rcon prefix and recorded, so the test can check exactly what
    // reached the server.
    h.server.setResponder([&](const QByteArray& request) {
        const QByteArray command = request.mid(prefix.size());
        commands.append(command);
        return answer(variables, command);
    });

    h.frame->findChild<QAction*>("compareServers")->trigger();
    CompareWindow* w = h.frame->compareWindow();
    QVERIFY(w);
    auto* left = w->findChild<QComboBox*>("leftSource");
    auto* right = w->findChild<QComboBox*>("rightSource");
    // Item 0 is the live server and item 1 the snapshot, labelled with its map.
    QCOMPARE(left->count(), 2);
    QVERIFY(left->itemText(1).contains(QStringLiteral("snapshot")));
    QVERIFY(left->itemText(1).contains(QStringLiteral("oa_dm1")));
    left->setFocus();
    // Down moves the left side onto the snapshot, while Up leaves the right side on the server at
    // index 0.
    QTest::keyClick(left, Qt::Key_Down);
    QCOMPARE(left->currentIndex(), 1);
    right->setFocus();
    QTest::keyClick(right, Qt::Key_Up);
    QCOMPARE(right->currentIndex(), 0);
    QTest::mouseClick(w->findChild<QPushButton*>("compareSources"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->comparing(), 5000);

    QTreeWidget* list = w->differences();
    QStringList rows;
    // Each row is read as name=left|right, the snapshot's value then the server's.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + '=' + list->topLevelItem(i)->text(1) + '|' + list->topLevelItem(i)->text(2);
    // Rows come in name order. g_new's empty server value leaves the right column blank.
    QCOMPARE(rows, (QStringList{"fraglimit=35|20", "g_motd=say \"hi\"|now", "g_new=(no such variable)|",
                       "g_old=1|(no such variable)"}));
    QCOMPARE(w->findChild<QLabel*>("compareStatus")->text(), QStringLiteral("4 variables differ."));
    // The left side is a snapshot: nothing can be set there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
    QVERIFY(!w->findChild<QPushButton*>("copyToLeft")->isEnabled());

    // A value with a quote inside cannot be set whole over rcon: told, nothing sent.
    commands.clear();
    // Row 1 is g_motd, whose snapshot value holds a quote, so the copy is refused with an
    // information box, not a question.
    QTest::mouseClick(w->findChild<QPushButton*>("copyToRight"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(!h.dialogs.boxes[0].question);
    QVERIFY(h.dialogs.boxes[0].text.contains(QStringLiteral("double quote")));
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(commands.isEmpty());

    // No leaves the server as it is; Yes sets the value and reads it back.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    // Answers are used in order: No for the first copy, then Yes for the second.
    h.dialogs.answers = {false, true};
    QTest::mouseClick(w->findChild<QPushButton*>("copyToRight"), Qt::LeftButton);
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(commands.isEmpty());
    QTest::mouseClick(w->findChild<QPushButton*>("copyToRight"), Qt::LeftButton);
    // Three boxes: the refusal, the declined question, and the accepted one, which shows the exact
    // set command.
    QCOMPARE(h.dialogs.boxes.size(), 3);
    QVERIFY(h.dialogs.boxes[2].text.contains(QStringLiteral("set fraglimit \"35\"")));
    // Once fraglimit is set and read back, it no longer differs, leaving three rows.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, 5000);
    // Exactly one set and one value query are sent, the query ending in \r.
    QCOMPARE(commands, (QList<QByteArray>{"set fraglimit \"35\"", "\"fraglimit\"\r"}));
    QCOMPARE(variables[0].second, QByteArray("35"));
    QVERIFY(w->findChild<QLabel*>("compareStatus")->text().contains(QStringLiteral("now holds the same fraglimit")));
}

// The harness server is compared with two more servers listed in servers.ini, whose passwords are
// b and c.
void TestCompareWindow::oneServerAgainstMany()
{
    Harness h;
    FakeServer bravo;
    FakeServer charlie;
    h.folder.write(QStringLiteral("servers.ini"),
        "[server 2]\r\nName=Bravo\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(bravo.port())
            + "\r\nPassword=b\r\n[server 3]\r\nName=Charlie\r\nIPAddress=127.0.0.1\r\nport="
            + QByteArray::number(charlie.port()) + "\r\nPassword=c\r\n");
    // fraglimit is equal on all three, so it should not appear. timelimit differs only on Bravo,
    // and g_motd only on Charlie, by its colour code.
    QList<std::pair<QByteArray, QByteArray>> alphaVariables{{"fraglimit", "20"}, {"timelimit", "15"}, {"g_motd", "^1hi"}};
    QList<std::pair<QByteArray, QByteArray>> bravoVariables{{"fraglimit", "20"}, {"timelimit", "10"}, {"g_motd", "^1hi"}};
    QList<std::pair<QByteArray, QByteArray>> charlieVariables{{"fraglimit", "20"}, {"timelimit", "15"}, {"g_motd", "^2hi"}};
    QVERIFY(h.start());
    // Each responder keeps its list by reference and its prefix by value, so the lists must
    // outlive the servers' use of them.
    const auto responder = [](QList<std::pair<QByteArray, QByteArray>>& variables, const QByteArray& prefix) {
        return [&variables, prefix](const QByteArray& request) { return answer(variables, request.mid(prefix.size())); };
    };
    h.server.setResponder(responder(alphaVariables, h.prefix()));
    // The prefix is built from the same password given for that server in servers.ini.
    bravo.setResponder(responder(bravoVariables, core::rconPrefix("b")));
    charlie.setResponder(responder(charlieVariables, core::rconPrefix("c")));

    h.frame->findChild<QAction*>("compareServers")->trigger();
    CompareWindow* w = h.frame->compareWindow();
    QVERIFY(w);
    QCOMPARE(w->findChild<QComboBox*>("leftSource")->currentIndex(), 0);
    QTest::mouseClick(w->findChild<QPushButton*>("compareAgainstAll"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->comparing(), 10000);
    QTableWidget* grid = w->grid();
    QVERIFY(grid->isVisible());
    QVERIFY(!w->differences()->isVisible());
    // One column for the left server and one for each other server.
    QCOMPARE(grid->columnCount(), 3);
    QVERIFY(grid->horizontalHeaderItem(1)->text().startsWith(QStringLiteral("Bravo")));
    QVERIFY(grid->horizontalHeaderItem(2)->text().startsWith(QStringLiteral("Charlie")));
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->verticalHeaderItem(0)->text(), QStringLiteral("g_motd"));
    QCOMPARE(grid->verticalHeaderItem(1)->text(), QStringLiteral("timelimit"));
    QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("15"));
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("10"));
    // Bold marks a value unlike the left column: Bravo's 10 against 15 is bold, while Charlie's
    // matching 15 is not.
    QVERIFY(grid->item(1, 1)->font().bold());
    QVERIFY(!grid->item(1, 2)->font().bold());
    QCOMPARE(grid->item(0, 2)->text(), QStringLiteral("^2hi"));
    // The filter keeps only rows whose name contains the text, hiding g_motd.
    QTest::keyClicks(w->findChild<QLineEdit*>("compareFilter"), QStringLiteral("time"));
    QVERIFY(grid->isRowHidden(0));
    QVERIFY(!grid->isRowHidden(1));

    // The servers opened for the comparison are held while the window shows them, and let go with it.
    QVERIFY(h.directory->runtime("server 2"));
    QVERIFY(h.directory->runtime("server 3"));
    w->close();
    QTRY_VERIFY(!h.frame->compareWindow());
    // The release may come after the window is gone, so it is waited for.
    QTRY_VERIFY(!h.directory->runtime("server 2"));
    QVERIFY(!h.directory->runtime("server 3"));
}

// A widget test needs the full application object, unlike the GUI-less CLI test.
QTEST_MAIN(TestCompareWindow)
#include "tst_comparewindow.moc"
