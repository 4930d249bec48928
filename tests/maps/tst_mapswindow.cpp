// The Maps window against a server stand-in: the map list and current map from the server's answers (the
// captured OpenArena answer among them), the filter, a change of map and a restart only after Yes, and
// answers that hold no list or never come.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "maps/MapsWindow.h"
#include "support/Captures.h"
#include "support/Harness.h"

namespace {

// Wraps `text` as one server print datagram, the form every answer in these tests takes.
QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

// Reads a recorded server answer by file name from the CAPTURES folder, so the window parses real
// bytes rather than hand-written text.
QByteArray capture(const QString& name)
{
    return readCapture(QStringLiteral(CAPTURES), name);
}

// A status answer with oa_dm2 as the current map and an empty player table. The map-change test
// swaps in oa_dm1 to stand for the server confirming the change.
const QByteArray kStatus = "map: oa_dm2\ncl score ping name            address                                 rate \n"
                           "-- ----- ---- --------------- --------------------------------------- -----\n\n";

// The filter hides items rather than removing them, so count() stays the full total; only the
// unhidden names, in list order, show what the user sees.
QStringList visibleNames(QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            names << list->item(i)->text();
    return names;
}

} // namespace

class TestMapsWindow : public QObject {
    Q_OBJECT
private slots:
    void listAndCurrentMapFromTheServer();
    void filter();
    void changeMapOnlyAfterYes();
    void restartOnlyAfterYes();
    void answersWithoutAList_data();
    void answersWithoutAList();

private:
    // ":: Maps" chosen; answers the map list request with `mapAnswer` and the status request with `status`.
    MapsWindow* open(Harness& h, const QList<QByteArray>& mapAnswer, const QByteArray& status = print(kStatus));
    static QLabel* label(MapsWindow* w, const char* name) { return w->findChild<QLabel*>(name); }
    static QPushButton* button(MapsWindow* w, const char* name) { return w->findChild<QPushButton*>(name); }
    static void select(MapsWindow* w, const QString& name);
};

// Every step must match, or the helper returns nullptr; the tests then stop at QVERIFY(w).
MapsWindow* TestMapsWindow::open(Harness& h, const QList<QByteArray>& mapAnswer, const QByteArray& status)
{
    h.askedAnswers().setTimings(100, 600);
    // Cleared first, so the map list request must be the first datagram after the menu action.
    h.server.clearReceived();
    h.frame->findChild<QAction*>("com_m")->trigger();
    if (!h.server.waitForDatagrams(1) || h.server.received().first() != h.prefix() + "dir maps bsp")
        return nullptr;
    // Cleared before replying, so any later "dir maps bsp" in received() can only be a repeat
    // request.
    h.server.clearReceived();
    for (const QByteArray& datagram : mapAnswer)
        h.server.reply(datagram);
    // Without an answer the list is asked for once more (asking only reads), then the current map.
    if (!QTest::qWaitFor([&] { return h.server.received().contains(h.prefix() + "status"); }, 3000)
        || h.server.received().count(h.prefix() + "dir maps bsp") > (mapAnswer.isEmpty() ? 1 : 0))
        return nullptr;
    // Cleared so each test sees only what the window sends after its status query.
    h.server.clearReceived();
    // An empty `status` sends nothing, leaving the current map unanswered.
    if (!status.isEmpty())
        h.server.reply(status);
    return h.mapsWindow();
}

// Scrolling first keeps the item's rectangle inside the viewport, so the click lands on it; the
// check then requires this item, and only it, to be selected.
void TestMapsWindow::select(MapsWindow* w, const QString& name)
{
    const QList<QListWidgetItem*> found = w->list()->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    w->list()->scrollToItem(found.first());
    QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, w->list()->visualItemRect(found.first()).center());
    QCOMPARE(w->list()->selectedItems(), QList<QListWidgetItem*>{found.first()});
}

void TestMapsWindow::listAndCurrentMapFromTheServer()
{
    Harness h;
    QVERIFY(h.start());
    // The captured map list arrives split across two datagrams, and the window must join them.
    MapsWindow* w = open(h, {capture("dir-maps-bsp-1.dat"), capture("dir-maps-bsp-2.dat")});
    QVERIFY(w);
    QTRY_COMPARE(w->currentMap(), QByteArray("oa_dm2"));
    // The capture holds 72 names, and "aggressor" comes first.
    QCOMPARE(w->list()->count(), 72);
    QCOMPARE(w->list()->item(0)->text(), QStringLiteral("aggressor"));
    QCOMPARE(label(w, "currentMap")->text(), QStringLiteral("Current map: oa_dm2"));
    QCOMPARE(label(w, "mapStatus")->text(), QStringLiteral("72 maps"));
    const QList<QListWidgetItem*> current = w->list()->findItems(QStringLiteral("oa_dm2"), Qt::MatchExactly);
    // Only the current map is shown in bold; oa_dm1 serves as a non-current example.
    QVERIFY(current.first()->font().bold());
    QVERIFY(!w->list()->findItems(QStringLiteral("oa_dm1"), Qt::MatchExactly).first()->font().bold());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestMapsWindow::filter()
{
    Harness h;
    QVERIFY(h.start());
    // Names arrive with ".bsp" and in mixed case; the list shows them without the suffix.
    MapsWindow* w
        = open(h, {print("Directory of maps bsp\n---\noa_dm1.bsp\noa_ctf4.bsp\nOA_DM2.bsp\nwrackdm17.bsp\n")});
    QVERIFY(w);
    QTRY_COMPARE(w->list()->count(), 4);
    QLineEdit* filter = w->findChild<QLineEdit*>("mapFilter");
    QLabel* count = w->findChild<QLabel*>("mapStatus");
    QCOMPARE(count->text(), QStringLiteral("4 maps"));
    // "dm" also matches OA_DM2, so matching ignores case; only oa_ctf4 is hidden, which gives "3
    // of 4 maps".
    QTest::keyClicks(filter, QStringLiteral("dm"));
    QCOMPARE(visibleNames(w->list()), (QStringList{"oa_dm1", "OA_DM2", "wrackdm17"}));
    QCOMPARE(count->text(), QStringLiteral("3 of 4 maps"));
    // The filter is now "dm1", which matches oa_dm1 and wrackdm17, so 2 of 4.
    QTest::keyClicks(filter, QStringLiteral("1"));
    QCOMPARE(visibleNames(w->list()), (QStringList{"oa_dm1", "wrackdm17"}));
    QCOMPARE(count->text(), QStringLiteral("2 of 4 maps"));
    // "dm1x" matches nothing, yet the label still shows the total.
    QTest::keyClicks(filter, QStringLiteral("x"));
    QCOMPARE(count->text(), QStringLiteral("0 of 4 maps"));
    // An empty filter shows everything, and the label goes back to the plain "N maps" form.
    filter->clear();
    QCOMPARE(visibleNames(w->list()).size(), 4);
    QCOMPARE(count->text(), QStringLiteral("4 maps"));
}

void TestMapsWindow::changeMapOnlyAfterYes()
{
    Harness h;
    QVERIFY(h.start());
    MapsWindow* w = open(h, {print("Directory of maps bsp\n---\noa_dm1.bsp\noa_dm2.bsp\nmy map.bsp\n")});
    QVERIFY(w);
    QTRY_COMPARE(w->currentMap(), QByteArray("oa_dm2"));
    // The first argument, 3, is the number of follow-up asks that the bound at the end of this
    // test counts.
    w->setChangeFollowUp(3, 50);

    // No: nothing goes out.
    select(w, QStringLiteral("oa_dm1"));
    // `answers` supplies the reply to the next question box; false means No.
    h.dialogs.answers = {false};
    QTest::mouseClick(button(w, "changeMap"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes[0].question);
    // The question is a critical box and names the chosen map, so the user sees what would change.
    QCOMPARE(h.dialogs.boxes[0].icon, Dialogs::Icon::Critical);
    QVERIFY(h.dialogs.boxes[0].text.contains(QStringLiteral("oa_dm1")));
    // After No, the server must receive nothing for 200 ms.
    QVERIFY(h.server.staysQuiet(200));

    // Yes (on a double click): the map command, then the current map is asked until the server names it.
    h.dialogs.answers = {true};
    const QListWidgetItem* item = w->list()->findItems(QStringLiteral("oa_dm1"), Qt::MatchExactly).first();
    QTest::mouseDClick(w->list()->viewport(), Qt::LeftButton, {}, w->list()->visualItemRect(item).center());
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "map oa_dm1"});
    h.server.clearReceived();
    h.server.reply(print("")); // the server is busy loading: the map command's answer is empty
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "status"});
    h.server.clearReceived();
    // Once the server names oa_dm1, the follow-up asks stop, as the quiet period after it checks.
    h.server.reply(print(QByteArray(kStatus).replace("oa_dm2", "oa_dm1")));
    QTRY_COMPARE(w->currentMap(), QByteArray("oa_dm1"));
    QVERIFY(h.server.staysQuiet(300));

    // A name with a blank goes in quotes, so the server takes it as one word.
    select(w, QStringLiteral("my map"));
    h.dialogs.answers = {true};
    QTest::mouseClick(button(w, "changeMap"), Qt::LeftButton);
    QVERIFY(h.server.waitForDatagrams(1));
    // The quotes keep "my map" as one argument on the server's command line.
    QCOMPARE(h.server.received().first(), h.prefix() + "map \"my map\"");
    // The server never says it runs that map: the window gives up after its attempts and says so.
    QTRY_VERIFY_WITH_TIMEOUT(label(w, "mapStatus")->text().contains(QStringLiteral("does not say")), 10000);
    // Each of its three asks may be asked once more when nothing comes: a status query only reads.
    QVERIFY(h.server.received().size() <= 1 + 2 * 3);
}

void TestMapsWindow::restartOnlyAfterYes()
{
    Harness h;
    QVERIFY(h.start());
    MapsWindow* w = open(h, {print("Directory of maps bsp\n---\noa_dm1.bsp\n")});
    QVERIFY(w);
    QTRY_COMPARE(w->currentMap(), QByteArray("oa_dm2"));
    // A restart, like a map change, goes out only after Yes; No must leave the server quiet.
    h.dialogs.answers = {false};
    QTest::mouseClick(button(w, "restartMap"), Qt::LeftButton);
    QVERIFY(h.server.staysQuiet(200));
    h.dialogs.answers = {true};
    QTest::mouseClick(button(w, "restartMap"), Qt::LeftButton);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "map_restart"});
    // One box for the No answer and one for the Yes; the second names the map being restarted.
    QCOMPARE(h.dialogs.boxes.size(), 2);
    QVERIFY(h.dialogs.boxes[1].text.contains(QStringLiteral("oa_dm2")));
}

// Each row pairs the list answer with the status text the window must show.
void TestMapsWindow::answersWithoutAList_data()
{
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<QString>("said");
    using L = QList<QByteArray>;
    QTest::newRow("wrong password") << L{print("Bad rconpassword.\n")}
                                    << QStringLiteral("The server's answer holds no map list: Bad rconpassword.");
    // An empty answer list means the server never replies; open() then expects one repeat of the
    // request.
    QTest::newRow("no answer") << L{} << QStringLiteral("The server did not answer the request for its maps.");
    QTest::newRow("an empty maps folder") << L{print("Directory of maps bsp\n---------------\n")}
                                          << QStringLiteral("The server has no maps in its maps folder.");
}

void TestMapsWindow::answersWithoutAList()
{
    QFETCH(QList<QByteArray>, answer);
    QFETCH(QString, said);
    Harness h;
    QVERIFY(h.start());
    // No status reply either, so the current map must stay unknown.
    MapsWindow* w = open(h, answer, {});
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(label(w, "mapStatus")->text(), said, 3000);
    QCOMPARE(w->list()->count(), 0);
    QCOMPARE(label(w, "currentMap")->text(), QStringLiteral("Current map: not known"));
}

// Creates the application and runs each private slot as a test.
QTEST_MAIN(TestMapsWindow)
#include "tst_mapswindow.moc"
