// The Map rotation window against a server stand-in that keeps variables as a Quake III engine server does
// (a value query, set, cvarlist, dir maps bsp): the chain shown in order with the next level marked, edits,
// Apply only after Yes with the exact commands shown, a server that stops answering half-way, a chain that
// cannot be followed, the one-off next map and g_autonextmap.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/Rotation.h"
#include "core/RotationReader.h"
#include "rotation/RotationSteps.h"
#include "rotation/RotationWindow.h"
#include "support/Harness.h"

namespace {

// Variables kept by name (letter case ignored) and answered in the server's own forms. After `answerLimit`
// sets it answers nothing more, as a server that stops half-way.
struct CvarServer {
    // Kept in insertion order, so cvarlist and lookups see the variables in the order the test
    // gave them; a name appears once, as set() replaces before it appends.
    QList<std::pair<QByteArray, QByteArray>> variables;
    // What "dir maps bsp" reports, each with ".bsp" added; a level whose map is not here, such as
    // oa_dm33, is what the window flags as not on the server.
    QList<QByteArray> maps{"oa_dm1", "oa_dm2", "oa_dm3", "ctf_gate1"};
    // -1 means no limit; once setsAnswered reaches a value of zero or more, every later request,
    // queries included, goes unanswered.
    int answerLimit = -1;
    int setsAnswered = 0;
    // Recorded with any trailing carriage return, so value queries appear here as "\"nextmap\"\r".
    QList<QByteArray> commands; // every command, without the prefix

    // Linear search ignoring letter case; the first match wins, and a missing name gives nullopt
    // rather than an empty value.
    std::optional<QByteArray> value(const QByteArray& name) const
    {
        for (const auto& [n, v] : variables)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }
    // Replacing keeps the stored name's own letter case; only a name not yet kept is appended at
    // the end.
    void set(const QByteArray& name, const QByteArray& value)
    {
        for (auto& [n, v] : variables)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                return;
            }
        variables.append({name, value});
    }

    // Builds the datagrams the harness's fake server sends back; an empty list means the server
    // stays silent.
    QList<QByteArray> respond(const QByteArray& request, const QByteArray& prefix)
    {
        // Requests without the expected prefix are neither recorded nor answered.
        if (!request.startsWith(prefix))
            return {};
        QByteArray command = request.mid(prefix.size());
        // Recorded before the limit check, so a set that gets no answer still shows that it was
        // sent, which the half-way test depends on.
        commands.append(command);
        if (answerLimit >= 0 && setsAnswered >= answerLimit)
            return {};
        if (command.endsWith('\r'))
            command.chop(1);
        // The quoted value of a set is expected to arrive here as a single word, giving the three
        // words checked below.
        const QList<QByteArray> words = core::commandWords(command);
        if (words.isEmpty())
            return {FakeServer::printDatagram("")};
        // Only a three-word set counts towards answerLimit; a set of any other length falls
        // through to the empty print at the end.
        if (words[0] == "set" && words.size() == 3) {
            ++setsAnswered;
            set(words[1], words[2]);
            return {FakeServer::printDatagram("")};
        }
        if (words[0] == "cvarlist") {
            QByteArray text;
            for (const auto& [n, v] : variables)
                text += "          " + n + " \"" + v + "\"\n";
            text += QByteArray::number(variables.size()) + " total cvars\n" + QByteArray::number(variables.size())
                + " cvar indexes\n";
            return {FakeServer::printDatagram(text)};
        }
        if (words[0] == "dir") {
            QByteArray text = "Directory of maps bsp\n---------------\n";
            for (const QByteArray& map : maps)
                text += map + ".bsp\n";
            return {FakeServer::printDatagram(text)};
        }
        // A lone word is a value query: a known variable answers with "^7" after its value, and an
        // unknown one as an unknown command, which is how g_autonextmap reads as absent.
        if (words.size() == 1) {
            if (const std::optional<QByteArray> v = value(words[0]))
                return {FakeServer::printDatagram("\"" + words[0] + "\" is:\"" + *v + "^7\" default:\"^7\"\n")};
            return {FakeServer::printDatagram("unknown command: " + words[0] + "\n")};
        }
        // Anything else, such as a map or kick command, gets an empty print, so it counts as
        // answered without changing a variable.
        return {FakeServer::printDatagram("")};
    }
};

// A two-level loop: nextmap starts at d1, d1 hands on to d2 and d2 back to d1, and only d2 carries
// a command beyond its map.
const QList<std::pair<QByteArray, QByteArray>> kTwoLevels{
    {"nextmap", "vstr d1"},
    {"d1", "map oa_dm1 ; set nextmap vstr d2"},
    {"d2", "map oa_dm2 ; g_gametype 0 ; set nextmap vstr d1"},
};

void selectRow(QTreeWidget* list, int row)
{
    QTreeWidgetItem* item = list->topLevelItem(row);
    QVERIFY(item);
    // Clicks at the centre of the row's rectangle, as a user would, then checks that the click
    // made that row current.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QCOMPARE(list->currentItem(), item);
}

} // namespace

class TestRotationWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheChainInOrder();
    void editsAndAppliesAfterYes();
    void noAnswerHalfWayLeavesNextmapOnTheOldChain();
    void unreadableChainIsShownAsText();
    void oneOffNextMapGoesBackToTheRotation();
    void toldWhenAutoNextMapIsOn();

private:
    // The program against `fake`, the window opened and its chain read.
    RotationWindow* open(Harness& h, CvarServer& fake);
};

RotationWindow* TestRotationWindow::open(Harness& h, CvarServer& fake)
{
    if (!h.start())
        return nullptr;
    // The harness's answer timings are set short so the waits below end well within their
    // timeouts.
    h.askedAnswers().setTimings(100, 600);
    const QByteArray prefix = h.prefix();
    // The responder keeps a reference to `fake`, so `fake` must stay alive for as long as the
    // server can still be asked.
    h.server.setResponder([&fake, prefix](const QByteArray& request) { return fake.respond(request, prefix); });
    h.frame->findChild<QAction*>("com_rotation")->trigger();
    RotationWindow* window = h.currentWorkspace()->rotationWindow();
    if (!window)
        return nullptr;
    // Waits for the reader to finish and for the map listing to have been asked, at most five
    // seconds; a null return lets each test fail with QVERIFY.
    if (!QTest::qWaitFor([&] { return !window->reader().reading() && fake.commands.contains("dir maps bsp"); }, 5000))
        return nullptr;
    // A short pause so that events still queued after the read reach the window before the test
    // looks at it.
    QTest::qWait(50);
    return window;
}

void TestRotationWindow::showsTheChainInOrder()
{
    Harness h;
    CvarServer fake;
    fake.variables = kTwoLevels;
    RotationWindow* w = open(h, fake);
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("RotationWindow"));
    QCOMPARE(column(w->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm2"}));
    QCOMPARE(column(w->list(), RotationWindow::ExtrasColumn), (QStringList{"", "g_gametype 0"}));
    QCOMPARE(column(w->list(), RotationWindow::NoteColumn), (QStringList{"next", ""}));
    // Asked one at a time, following the links.
    QList<QByteArray> queries;
    // Value queries are the only commands sent with a leading quote, so this picks them out from
    // cvarlist, dir and sets.
    for (const QByteArray& command : fake.commands)
        if (command.startsWith('"'))
            queries.append(command);
    // The order shows each variable was asked only after the one before it named it, ending with
    // g_autonextmap.
    QCOMPARE(queries, (QList<QByteArray>{"\"nextmap\"\r", "\"d1\"\r", "\"d2\"\r", "\"g_autonextmap\"\r"}));
    // g_autonextmap is not kept here, so the fake answers "unknown command" and the label stays
    // hidden.
    QVERIFY(!w->findChild<QLabel*>("autoNextMap")->isVisible());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestRotationWindow::editsAndAppliesAfterYes()
{
    Harness h;
    CvarServer fake;
    fake.variables = kTwoLevels;
    fake.variables.append(std::pair<QByteArray, QByteArray>("rot1_3", "something of its own"));
    RotationWindow* w = open(h, fake);
    QVERIFY(w);

    // A third level after the first, a typo flagged as it is added, then put right.
    selectRow(w->list(), 0);
    QComboBox* choice = w->findChild<QComboBox*>("mapChoice");
    choice->lineEdit()->clear();
    QTest::keyClicks(choice->lineEdit(), QStringLiteral("oa_dm33"));
    click(w, "addLevel");
    QCOMPARE(column(w->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm33", "oa_dm2"}));
    QCOMPARE(column(w->list(), RotationWindow::NoteColumn), (QStringList{"next", "not on the server", ""}));
    QCOMPARE(w->unknownMaps(), QList<QByteArray>{"oa_dm33"});
    // Apply says so; No sends nothing.
    fake.commands.clear();
    h.dialogs.answers = {false};
    click(w, "applyRotation");
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes[0].text.contains(QStringLiteral("Not among the server's maps: oa_dm33")));
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(fake.commands.isEmpty());
    selectRow(w->list(), 1);
    click(w, "removeLevel");
    choice->lineEdit()->clear();
    QTest::keyClicks(choice->lineEdit(), QStringLiteral("ctf_gate1"));
    click(w, "addLevel");
    // Other commands for it; moved to the top, it is next.
    QCOMPARE(column(w->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm2", "ctf_gate1"}));
    h.dialogs.textAnswers = {QStringLiteral("g_gametype 4; capturelimit 8")};
    click(w, "editCommands");
    // ctf_gate1 was added as the third row, so two moves up bring it to the top, and the top row
    // is the one marked next.
    click(w, "moveLevelUp");
    click(w, "moveLevelUp");
    QCOMPARE(column(w->list(), RotationWindow::MapColumn), (QStringList{"ctf_gate1", "oa_dm1", "oa_dm2"}));
    QCOMPARE(column(w->list(), RotationWindow::ExtrasColumn), (QStringList{"g_gametype 4 ; capturelimit 8", "", "g_gametype 0"}));
    QCOMPARE(column(w->list(), RotationWindow::NoteColumn), (QStringList{"next", "", ""}));

    // rot1_3 is the server's own: the new chain takes the next names.
    const QList<QByteArray> expected{
        "set rot2_1 \"map ctf_gate1 ; g_gametype 4 ; capturelimit 8 ; set nextmap vstr rot2_2\"",
        "set rot2_2 \"map oa_dm1 ; set nextmap vstr rot2_3\"",
        "set rot2_3 \"map oa_dm2 ; g_gametype 0 ; set nextmap vstr rot2_1\"",
        "set nextmap \"vstr rot2_1\"",
        "set d1 \"\"",
        "set d2 \"\"",
    };
    h.dialogs.answers = {true};
    click(w, "applyRotation");
    // One box for the earlier No and one for this Apply, which lists the commands that will be
    // sent.
    QCOMPARE(h.dialogs.boxes.size(), 2);
    for (const QByteArray& command : expected)
        QVERIFY2(h.dialogs.boxes[1].text.contains(QString::fromLatin1(command)), command.constData());
    // The server takes ten requests at once, then one a second: the pacer spreads the rest.
    QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QLabel*>("rotationStatus")->text().startsWith(QStringLiteral("Written.")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->reader().reading(), 20000);
    QList<QByteArray> sets;
    for (const QByteArray& command : fake.commands)
        if (command.startsWith("set "))
            sets.append(command);
    // Levels first, then nextmap, then the old chain's variables emptied, each in the order shown
    // in the box.
    QCOMPARE(sets, expected);
    QCOMPARE(fake.value("nextmap"), QByteArray("vstr rot2_1"));
    QCOMPARE(fake.value("d1"), QByteArray());
    // Read back from the server: the same levels, under the new names.
    QCOMPARE(column(w->list(), RotationWindow::MapColumn), (QStringList{"ctf_gate1", "oa_dm1", "oa_dm2"}));
    QCOMPARE(w->entries().first().variable, QByteArray("rot2_1"));
    // Each command shows in the console as sent.
    QVERIFY(h.console().outputText().contains("]set nextmap \"vstr rot2_1\""));
}

void TestRotationWindow::noAnswerHalfWayLeavesNextmapOnTheOldChain()
{
    Harness h;
    CvarServer fake;
    fake.variables = kTwoLevels;
    RotationWindow* w = open(h, fake);
    QVERIFY(w);
    QComboBox* choice = w->findChild<QComboBox*>("mapChoice");
    choice->lineEdit()->clear();
    QTest::keyClicks(choice->lineEdit(), QStringLiteral("oa_dm3"));
    click(w, "addLevel");
    // Two of the three levels are answered, then nothing.
    fake.answerLimit = fake.setsAnswered + 2;
    h.dialogs.answers = {true};
    click(w, "applyRotation");
    QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QLabel*>("rotationStatus")->text().contains(QStringLiteral("stopped answering")), 20000);
    QVERIFY(w->findChild<QLabel*>("rotationStatus")->text().contains(QStringLiteral("nextmap was not changed")));
    // The third level went and got no answer; nothing after it went at all.
    QList<QByteArray> sets;
    for (const QByteArray& command : fake.commands)
        if (command.startsWith("set "))
            sets.append(command);
    // Three sets for the three levels; nextmap and the emptying of d1 and d2 would have come after
    // the third.
    QCOMPARE(sets.size(), 3);
    QVERIFY(sets.last().startsWith("set rot1_3 "));
    for (const QByteArray& command : fake.commands)
        QVERIFY2(!command.startsWith("set nextmap") && !command.startsWith("set d"), command.constData());
    // All three old variables keep their values, so the server still follows the old two-level
    // chain.
    QCOMPARE(fake.value("nextmap"), QByteArray("vstr d1"));
    QCOMPARE(fake.value("d1"), QByteArray("map oa_dm1 ; set nextmap vstr d2"));
    QCOMPARE(fake.value("d2"), QByteArray("map oa_dm2 ; g_gametype 0 ; set nextmap vstr d1"));
}

void TestRotationWindow::unreadableChainIsShownAsText()
{
    Harness h;
    CvarServer fake;
    // d1 runs another variable by vstr, which the window does not follow as a level, so the chain
    // cannot be shown as rows.
    fake.variables = {{"nextmap", "vstr d1"}, {"d1", "map oa_dm1 ; vstr pickrandom ; set nextmap vstr d1"}};
    RotationWindow* w = open(h, fake);
    QVERIFY(w);
    auto* text = w->findChild<QPlainTextEdit*>("unreadableChain");
    QTRY_VERIFY(text->isVisible());
    QVERIFY(text->isReadOnly());
    QVERIFY(!w->list()->isVisible());
    QVERIFY(text->toPlainText().contains(QStringLiteral("it runs another variable: vstr pickrandom")));
    QVERIFY(text->toPlainText().contains(QStringLiteral("d1 = \"map oa_dm1 ; vstr pickrandom ; set nextmap vstr d1\"")));
    // With no list to edit, every editing button and Apply stay disabled.
    for (const char* button : {"applyRotation", "addLevel", "removeLevel", "moveLevelUp", "editCommands"})
        QVERIFY2(!w->findChild<QPushButton*>(QLatin1String(button))->isEnabled(), button);
}

void TestRotationWindow::oneOffNextMapGoesBackToTheRotation()
{
    Harness h;
    CvarServer fake;
    fake.variables = kTwoLevels;
    // The server is partway through the loop, so the one-off has to hand back to d2, not to d1.
    fake.variables[0].second = "vstr d2"; // oa_dm2 comes next
    RotationWindow* w = open(h, fake);
    QVERIFY(w);
    QComboBox* choice = w->findChild<QComboBox*>("mapChoice");
    choice->lineEdit()->clear();
    QTest::keyClicks(choice->lineEdit(), QStringLiteral("oa_dm3"));
    h.dialogs.answers = {true};
    click(w, "setNextMap");
    QCOMPARE(h.dialogs.boxes.size(), 1);
    // The one-off sets only nextmap, to the chosen map followed by the link the rotation was on.
    QVERIFY(h.dialogs.boxes[0].text.contains(QStringLiteral("set nextmap \"map oa_dm3 ; set nextmap vstr d2\"")));
    QTRY_COMPARE_WITH_TIMEOUT(fake.value("nextmap"), QByteArray("map oa_dm3 ; set nextmap vstr d2"), 20000);
    // Read back: the one-off first, then the rotation from where it was.
    QTRY_COMPARE_WITH_TIMEOUT(column(w->list(), RotationWindow::MapColumn), (QStringList{"oa_dm3", "oa_dm2", "oa_dm1"}), 20000);
    QCOMPARE(fake.value("d1"), QByteArray("map oa_dm1 ; set nextmap vstr d2"));
}

void TestRotationWindow::toldWhenAutoNextMapIsOn()
{
    Harness h;
    CvarServer fake;
    fake.variables = kTwoLevels;
    // Any value the fake answers for g_autonextmap, here "1" with "^7" after it, is enough to show
    // the label.
    fake.variables.append(std::pair<QByteArray, QByteArray>("g_autonextmap", "1"));
    RotationWindow* w = open(h, fake);
    QVERIFY(w);
    QTRY_VERIFY(w->findChild<QLabel*>("autoNextMap")->isVisible());
}

QTEST_MAIN(TestRotationWindow)
#include "tst_rotationwindow.moc"
