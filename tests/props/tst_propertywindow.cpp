// The property window driven as a user drives it: the three menu entries, clicks on variables, replies from
// the fake server, edits of values, and resizing.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

#include "props/PropertyWindow.h"
#include "support/Harness.h"
#include "support/Pixels.h"

namespace {

const QByteArray FF = QByteArrayLiteral("\xFF\xFF\xFF\xFF");

const QByteArray kGroups = "[Server info settings]\r\nsv_hostname=\r\nsv_maxclients=\r\n"
                           "[Game]\r\ng_gametype=\r\nfraglimit=\r\ng_interval=\r\n"
                           "[Weapons]\r\ng_rockets=\r\ng_grapple=\r\n";

int px(double twips)
{
    return int(std::lround(twips / 15.0));
}

// A group opened from its menu entry. Most cases here are about single clicks, so the group is not read
// whole as it opens (readAllOnOpen tests that).
void openGroup(Harness& h, const char* action)
{
    h.setReadGroupsOnOpen(false);
    QAction* entry = h.frame->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(entry, action);
    entry->trigger();
}

PropertyWindow* form2(Harness& h)
{
    return h.propertyWindow();
}

QTreeWidget* tree(Harness& h)
{
    return form2(h)->findChild<QTreeWidget*>(QStringLiteral("TreeMenu"));
}

// The program against the fake server with the test groups, one group opened from its menu entry: its tree,
// or null when the program did not start.
QTreeWidget* startInGroup(Harness& h, const char* action)
{
    if (!h.start("secret", kGroups))
        return nullptr;
    openGroup(h, action);
    return form2(h) ? tree(h) : nullptr;
}

QStringList topLevelNames(QTreeWidget* tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

QTreeWidgetItem* variable(Harness& h, const QString& name)
{
    const QList<QTreeWidgetItem*> found = tree(h)->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

void click(QTreeWidget* tree, QTreeWidgetItem* node)
{
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// Clicks a variable and waits for its query to reach the server (which so learns where to answer).
bool query(Harness& h, const QString& name)
{
    QTreeWidgetItem* node = variable(h, name);
    if (!node)
        return false;
    h.server.clearReceived();
    click(tree(h), node);
    return h.server.waitForDatagrams(1);
}

// Sends one reply and waits until the program has taken it in (its size shows in the byte counter).
bool deliver(Harness& h, const QByteArray& text)
{
    const QByteArray datagram = FakeServer::printDatagram(text);
    const qint64 expected = h.frame->panelText(2).toLongLong() + datagram.size();
    h.server.reply(datagram);
    return QTest::qWaitFor([&] { return h.frame->panelText(2).toLongLong() == expected; }, 3000);
}

// The value node under a variable, as "text" or null when there is none. A second child may only be the
// latched value, which is not editable; anything else is a fault.
QString valueOf(QTreeWidgetItem* node)
{
    if (node->childCount() > 2 || (node->childCount() == 2 && (node->child(1)->flags() & Qt::ItemIsEditable)))
        return QStringLiteral("<%1 value nodes>").arg(node->childCount());
    return node->childCount() ? node->child(0)->text(0) : QString();
}

// The latched value shown under a variable, null when none is.
QString latchedOf(QTreeWidgetItem* node)
{
    return node->childCount() == 2 ? node->child(1)->text(0) : QString();
}

QLineEdit* labelEditor(QTreeWidget* tree)
{
    return qobject_cast<QLineEdit*>(tree->indexWidget(tree->currentIndex()));
}

// Queries a variable, lets the server answer with `value` (and a change latched for the next map, when
// given), and returns the value node shown (null if none).
QTreeWidgetItem* showValue(Harness& h, const QString& name, const QByteArray& value, const QByteArray& latched = {})
{
    QByteArray answer = '"' + name.toLatin1() + "\" is:\"" + value + "^7\" default:\"0^7\"\n";
    if (!latched.isEmpty())
        answer += "latched: \"" + latched + "\"\n";
    if (!query(h, name) || !deliver(h, answer))
        return nullptr;
    QTreeWidgetItem* node = variable(h, name);
    return node->childCount() >= 1 ? node->child(0) : nullptr;
}

// Clicks a value node, as the only way to edit it, and returns the editor opened on its label (null if
// none). What the server received so far is forgotten.
QLineEdit* openLabel(Harness& h, QTreeWidgetItem* valueNode)
{
    h.server.clearReceived();
    click(tree(h), valueNode);
    return labelEditor(tree(h));
}

// Types `text` over the label and ends the edit with `key` (Return finishes it, Escape cancels it).
void endEdit(QLineEdit* editor, const QString& text, Qt::Key key)
{
    editor->setText(text);
    QTest::keyClick(editor, key);
}

// Whether any label of the tree is open for editing.
bool editing(QTreeWidget* tree)
{
    for (const QLineEdit* editor : tree->viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return true;
    return false;
}

} // namespace

class TestPropertyWindow : public QObject {
    Q_OBJECT
private slots:
    void keyList_data();
    void keyList();
    void groups_data();
    void groups();
    void reopeningRebuilds();
    void loadRereadsPassword();
    void queryBytes();
    void values_data();
    void values();
    void unknownVariableShownAsTheServerSaysIt();
    void answerLandsUnderItsOwnVariable();
    void replyWhileClosedOrNotAValue();
    void consoleQueryUpdatesTheTree();
    void editSendsSet_data();
    void editSendsSet();
    void cancelledEditSendsNothing();
    void onlyAClickOnAValueOpensTheLabel();
    void replyToASetIsNotAValue();
    void editEndsWhenAnotherVariableIsClicked();
    void lookingAtAValueSendsNothing();
    void readAllOnOpen();
    void setIsReadBack();
    void colouredValueDrawnAsColours();
    void programEndsWithALabelOpen();
    void images();
    void resizeRules();
};

void TestPropertyWindow::keyList_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("nodes");

    QTest::newRow("A, B, C in order") << QByteArray("[Game]\r\nA=\r\nB=1\r\nC=\r\n") << QStringList{"A", "B", "C"};
    QTest::newRow("limit then timelimit")
        << QByteArray("[Game]\r\nlimit=\r\ntimelimit=\r\n") << QStringList{"limit", "timelimit"};
    QTest::newRow("timelimit then limit")
        << QByteArray("[Game]\r\ntimelimit=\r\nlimit=\r\n") << QStringList{"timelimit", "limit"};
    QTest::newRow("one-character second key")
        << QByteArray("[Game]\r\ng_gametype=\r\nx=\r\nfraglimit=\r\n") << QStringList{"g_gametype", "x", "fraglimit"};
    QTest::newRow("a repeated key once, where it first stands")
        << QByteArray("[Game]\r\na=1\r\nb=\r\na=2\r\nc=\r\nb=\r\n") << QStringList{"a", "b", "c"};
    QTest::newRow("names as written") << QByteArray("[game]\r\n  Sv_Pure = 1\r\ng_doWarmup=0\r\n")
                                      << QStringList{"Sv_Pure", "g_doWarmup"};
    QTest::newRow("missing section") << QByteArray("[Weapons]\r\ng_rockets=\r\n") << QStringList{"empty"};
    QTest::newRow("empty section") << QByteArray("[Game]\r\n; nothing yet\r\n[Weapons]\r\ng_rockets=\r\n")
                                   << QStringList{"empty"};

    QByteArray many = "[Game]\r\n";
    QStringList manyNames;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("g_a_rather_long_variable_name_%1").arg(i, 3, 10, QLatin1Char('0'));
        manyNames << name;
        many += name.toLatin1() + "=\r\n";
    }
    QTest::newRow("200 keys, far past 1024 characters") << many << manyNames;
}

void TestPropertyWindow::keyList()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, nodes);

    Harness h;
    QVERIFY(h.start("secret", ini));
    openGroup(h, "gp");
    QTreeWidget* t = tree(h);
    QCOMPARE(topLevelNames(t), nodes);
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = t->topLevelItem(i);
        QCOMPARE(node->data(0, PropertyWindow::ImageKeyRole).toString(), QStringLiteral("prop"));
        QCOMPARE(node->data(0, PropertyWindow::KeyRole).toString(), nodes[i]);
        QCOMPARE(node->childCount(), 0);
    }
}

void TestPropertyWindow::groups_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QStringList>("nodes");

    QTest::newRow("sp") << "sp"
                        << "Server info settings"
                        << "prop" << QStringList{"sv_hostname", "sv_maxclients"};
    QTest::newRow("gp") << "gp"
                        << "Game"
                        << "prop" << QStringList{"g_gametype", "fraglimit", "g_interval"};
    QTest::newRow("wp") << "wp"
                        << "Weapons"
                        << "gun1" << QStringList{"g_rockets", "g_grapple"};
}

void TestPropertyWindow::groups()
{
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, image);
    QFETCH(QStringList, nodes);

    Harness h;
    QVERIFY(h.start("secret", kGroups));
    QVERIFY(!h.propertyWindow());
    openGroup(h, action.toLatin1().constData());
    PropertyWindow* w = form2(h);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), h.frame.get());
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->groupName(), caption);
    QCOMPARE(w->iconKey(), image);
    QCOMPARE(topLevelNames(tree(h)), nodes);
    QCOMPARE(tree(h)->topLevelItem(0)->data(0, PropertyWindow::ImageKeyRole).toString(), image);
    QCOMPARE(h.state().iniPath, h.folder.file(QStringLiteral("console.ini")));
    // Opening asks the server nothing.
    QVERIFY(h.server.staysQuiet(100));
}

void TestPropertyWindow::reopeningRebuilds()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "wp");
    QVERIFY(query(h, "g_rockets"));
    QVERIFY(deliver(h, "\"g_rockets\" is:\"1^7\" default:\"1^7\"\n"));
    QCOMPARE(valueOf(variable(h, "g_rockets")), QStringLiteral("1"));

    openGroup(h, "gp");
    QCOMPARE(form2(h)->windowTitle(), QStringLiteral("Game"));
    QCOMPARE(topLevelNames(tree(h)), (QStringList{"g_gametype", "fraglimit", "g_interval"}));
    for (int i = 0; i < tree(h)->topLevelItemCount(); ++i) {
        QCOMPARE(tree(h)->topLevelItem(i)->childCount(), 0);
        QCOMPARE(tree(h)->topLevelItem(i)->data(0, PropertyWindow::ImageKeyRole).toString(), QStringLiteral("prop"));
    }
    QVERIFY(tree(h)->selectedItems().isEmpty());

    // The same group again, after the user closed the window: shown again, its values gone.
    QVERIFY(query(h, "fraglimit"));
    QVERIFY(deliver(h, "\"fraglimit\" is:\"20^7\" default:\"20^7\"\n"));
    QCOMPARE(valueOf(variable(h, "fraglimit")), QStringLiteral("20"));
    form2(h)->close();
    openGroup(h, "gp");
    QVERIFY(form2(h)->isVisible());
    QCOMPARE(valueOf(variable(h, "fraglimit")), QString());

    // console.ini is read again at every opening.
    h.folder.writeConsoleIni(h.server.port(), "secret", "[Game]\r\nnew_one=\r\n");
    openGroup(h, "gp");
    QCOMPARE(topLevelNames(tree(h)), QStringList{"new_one"});
}

void TestPropertyWindow::loadRereadsPassword()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    QCOMPARE(h.prefix(), FF + "rcon secret ");

    h.folder.writeConsoleIni(h.server.port(), "changed", kGroups);
    openGroup(h, "sp");
    QCOMPARE(h.state().serverAddr.password, QByteArray("changed"));
    QCOMPARE(h.prefix(), FF + "rcon changed ");
    QVERIFY(query(h, "sv_hostname"));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon changed \"sv_hostname\"\r"});
    // Every window sends with it from now on, the console too.
    h.server.clearReceived();
    h.console().send(h.prefix() + "status");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), FF + "rcon changed status");

    // A console.ini without a password key leaves the password in use: the reader's stand-in for a missing
    // key is never taken for a password.
    h.folder.write(QStringLiteral("console.ini"), "[server]\r\nIPAddress=127.0.0.1\r\n" + kGroups);
    openGroup(h, "sp");
    QCOMPARE(h.prefix(), FF + "rcon changed ");
}

void TestPropertyWindow::queryBytes()
{
    Harness h;
    QVERIFY(h.start("secret", "[Game]\r\ng_gametype=\r\nfraglimit=\r\ng_interval=\r\n[Weapons]\r\n"));
    openGroup(h, "gp");

    QVERIFY(query(h, "g_gametype"));
    QVERIFY(h.server.staysQuiet(100));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"g_gametype\"\r"});

    // A name ending in "val" is a variable like any other.
    QVERIFY(query(h, "g_interval"));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"g_interval\"\r"});
    QVERIFY(!editing(tree(h)));

    // Every click asks again, also once a value is shown.
    QVERIFY(deliver(h, "\"g_interval\" is:\"30^7\" default:\"30^7\"\n"));
    QCOMPARE(valueOf(variable(h, "g_interval")), QStringLiteral("30"));
    QVERIFY(query(h, "g_interval"));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"g_interval\"\r"});

    // The stand-in node of an empty section is queried by its text.
    openGroup(h, "wp");
    QCOMPARE(topLevelNames(tree(h)), QStringList{"empty"});
    QVERIFY(query(h, "empty"));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"empty\"\r"});
}

void TestPropertyWindow::values_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("value"); // null: no value node
    QTest::addColumn<QString>("latched"); // null: no latched value shown
    QTest::addColumn<bool>("expanded");
    using L = QList<QByteArray>;

    QTest::newRow("a server's answer") << L{"\"g_gametype\" is:\"4^7\" default:\"0^7\"\n"} << "4" << QString() << true;
    QTest::newRow("the answer in its short form")
        << L{"\"g_gametype\" is:\"0^7\", the default"} << "0" << QString() << true;
    QTest::newRow("a latched value shown apart from the value")
        << L{"\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n"} << "0"
        << "latched: 4" << true;
    QTest::newRow("the latched value goes once the server no longer reports it")
        << L{"\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n", "\"g_gametype\" is:\"4^7\" default:\"0^7\""}
        << "4" << QString() << true;
    QTest::newRow("empty value") << L{"\"g_gametype\" is:\"^7\" default:\"0^7\""} << "" << QString() << true;
    QTest::newRow("colour codes in the value kept whole")
        << L{"\"g_gametype\" is:\"^1red ^7and^3 more^7\""} << "^1red ^7and^3 more" << QString() << true;
    QTest::newRow("second reply replaces the value")
        << L{"\"g_gametype\" is:\"0^7\"", "\"g_gametype\" is:\"4^7\""} << "4" << QString() << true;
    QTest::newRow("the name in another letter case")
        << L{"\"G_GameType\" is:\"3^7\", the default"} << "3" << QString() << true;
    QTest::newRow("an answer for a variable not in the tree: nothing")
        << L{"\"timelimit\" is:\"20^7\" default:\"20^7\""} << QString() << QString() << false;
    QTest::newRow("a kick's broadcast after a value keeps it")
        << L{"\"g_gametype\" is:\"2^7\"", "broadcast: print \"Ayumi^7 was kicked\\n\""} << "2" << QString() << false;
    QTest::newRow("a form we do not know keeps the value")
        << L{"\"g_gametype\" is:\"5^7\"", "g_gametype 4^7"} << "5" << QString() << false;
    QTest::newRow("8-bit bytes shown as they are")
        << L{"\"g_gametype\" is:\"caf\xE9^7\""} << QStringLiteral("caf\u00e9") << QString() << true;
}

void TestPropertyWindow::values()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, value);
    QFETCH(QString, latched);
    QFETCH(bool, expanded);

    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");
    QVERIFY(query(h, "g_gametype"));
    QTreeWidgetItem* node = variable(h, "g_gametype");
    for (const QByteArray& reply : replies) {
        // The user may have folded the variable in between: an answer unfolds it again.
        node->setExpanded(false);
        QVERIFY(deliver(h, reply));
    }
    QCOMPARE(valueOf(node), value);
    QCOMPARE(latchedOf(node), latched);
    QCOMPARE(node->isExpanded(), expanded);
    if (!value.isNull()) {
        QTreeWidgetItem* valueNode = node->child(0);
        QCOMPARE(valueNode->data(0, PropertyWindow::KeyRole).toString(), QStringLiteral("g_gametype_val"));
        QCOMPARE(valueNode->data(0, PropertyWindow::ImageKeyRole).toString(), QStringLiteral("val"));
        QVERIFY(valueNode->flags() & Qt::ItemIsEditable);
    }
    if (!latched.isNull())
        QVERIFY(!(node->child(1)->flags() & Qt::ItemIsEditable));
    // Nothing else in the tree changed.
    QCOMPARE(valueOf(variable(h, "fraglimit")), QString());
    QCOMPARE(valueOf(variable(h, "g_interval")), QString());
    QCOMPARE(tree(h)->topLevelItemCount(), 3);
}

// The server's "unknown command" for a variable is shown as it is, not as a missing answer; a value shown before
// it gives way, and nothing under the variable can be edited and sent back.
void TestPropertyWindow::unknownVariableShownAsTheServerSaysIt()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");
    QVERIFY(query(h, "g_gametype"));
    QTreeWidgetItem* node = variable(h, "g_gametype");
    QVERIFY(deliver(h, "\"g_gametype\" is:\"0^7\", the default\n"));
    QVERIFY(query(h, "g_gametype"));
    QVERIFY(deliver(h, "unknown command: g_gametype\n"));
    QCOMPARE(node->childCount(), 1);
    QCOMPARE(node->child(0)->text(0), QStringLiteral("unknown command: g_gametype"));
    QVERIFY(!(node->child(0)->flags() & Qt::ItemIsEditable));
    // Another variable's unknown answer goes to that variable and leaves this one alone.
    QVERIFY(deliver(h, "unknown command: fraglimit\n"));
    QCOMPARE(node->child(0)->text(0), QStringLiteral("unknown command: g_gametype"));
    QCOMPARE(variable(h, "fraglimit")->childCount(), 1);
    QCOMPARE(variable(h, "fraglimit")->child(0)->text(0), QStringLiteral("unknown command: fraglimit"));
}

void TestPropertyWindow::answerLandsUnderItsOwnVariable()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");
    QVERIFY(query(h, "g_gametype"));
    QVERIFY(query(h, "fraglimit"));
    // The answer to the first query, late, while another variable is selected: it lands under its own
    // variable, never under the selected one (once it landed under fraglimit, ready to be sent back as
    // fraglimit's value).
    QVERIFY(deliver(h, "\"g_gametype\" is:\"4^7\" default:\"0^7\"\n"));
    QCOMPARE(valueOf(variable(h, "fraglimit")), QString());
    QCOMPARE(valueOf(variable(h, "g_gametype")), QStringLiteral("4"));
    QVERIFY(deliver(h, "\"fraglimit\" is:\"20^7\", the default\n"));
    QCOMPARE(valueOf(variable(h, "fraglimit")), QStringLiteral("20"));

    // A variable named like another's value node gets a value node of its own.
    h.folder.writeConsoleIni(h.server.port(), "secret", "[Game]\r\nx_val=\r\nx=\r\n");
    openGroup(h, "gp");
    QVERIFY(query(h, "x"));
    QVERIFY(deliver(h, "\"x\" is:\"1^7\"\n"));
    QVERIFY(query(h, "x_val"));
    QVERIFY(deliver(h, "\"x_val\" is:\"2^7\"\n"));
    QCOMPARE(valueOf(variable(h, "x")), QStringLiteral("1"));
    QCOMPARE(valueOf(variable(h, "x_val")), QStringLiteral("2"));
}

void TestPropertyWindow::replyWhileClosedOrNotAValue()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");

    // Open, nothing selected: another command's answer changes nothing.
    QVERIFY(h.introduce());
    QVERIFY(deliver(h, "g_gametype is 4, says a broadcast\n"));
    for (int i = 0; i < tree(h)->topLevelItemCount(); ++i)
        QCOMPARE(valueOf(tree(h)->topLevelItem(i)), QString());

    // Closed: replies still reach the window, which shows nothing of them.
    QVERIFY(query(h, "fraglimit"));
    form2(h)->close();
    QVERIFY(deliver(h, "\"fraglimit\" is:\"20^7\"\n"));
    QCOMPARE(form2(h)->groupName(), QStringLiteral("Game"));
    QTreeWidgetItem* node = variable(h, "fraglimit");
    QCOMPARE(valueOf(node), QString());
    QVERIFY(!node->isExpanded());
    // The console still echoes it.
    QVERIFY(h.console().outputText().contains("\"fraglimit\" is:\"20^7\""));
}

// A value asked in the console, not from the tree, still shows in the tree: the latched change the admin
// took back from the console goes from the tree too.
void TestPropertyWindow::consoleQueryUpdatesTheTree()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QVERIFY(showValue(h, "g_gametype", "0", "3"));
    QCOMPARE(latchedOf(variable(h, "g_gametype")), QStringLiteral("latched: 3"));
    QVERIFY(query(h, "fraglimit"));

    h.server.clearReceived();
    h.typeCommand(QStringLiteral("g_gametype 0"));
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().value(0), FF + "rcon secret g_gametype 0");
    QVERIFY(deliver(h, "\"g_gametype\" is:\"0^7\" default:\"0^7\"\n"));
    QCOMPARE(valueOf(variable(h, "g_gametype")), QStringLiteral("0"));
    QCOMPARE(latchedOf(variable(h, "g_gametype")), QString());
    // The selected variable is left as it was.
    QCOMPARE(valueOf(variable(h, "fraglimit")), QString());
}

void TestPropertyWindow::editSendsSet_data()
{
    QTest::addColumn<QByteArray>("latched"); // a change waiting for the next map, empty for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("a number") << QByteArray() << "5" << FF + "rcon secret g_gametype \"5\"\r";
    QTest::newRow("quotes sent unchanged")
        << QByteArray() << "a \"b\" c" << FF + "rcon secret g_gametype \"a \"b\" c\"\r";
    QTest::newRow("cleared to empty") << QByteArray() << "" << FF + "rcon secret g_gametype \"\"\r";
    QTest::newRow("unchanged text sends nothing") << QByteArray() << "0" << QByteArray();
    QTest::newRow("Latin-1 kept, others become ?")
        << QByteArray() << QStringLiteral("caf\u00e9 \u20ac") << FF + "rcon secret g_gametype \"caf\xE9 ?\"\r";
    // With 3 latched, the value in force typed again is a change: without it the next map switches to 3.
    QTest::newRow("the value in force takes a latched change back")
        << QByteArray("3") << "0" << FF + "rcon secret g_gametype \"0\"\r";
    QTest::newRow("the latched value typed again sends nothing") << QByteArray("3") << "3" << QByteArray();
    QTest::newRow("a third value with one latched") << QByteArray("3") << "4" << FF + "rcon secret g_gametype \"4\"\r";
}

void TestPropertyWindow::editSendsSet()
{
    QFETCH(QByteArray, latched);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);

    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "g_gametype", "0", latched);
    QVERIFY(valueNode);

    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    QVERIFY(h.server.staysQuiet(100)); // a click on a value asks nothing
    QCOMPARE(editor->text(), QStringLiteral("0"));
    endEdit(editor, typed, Qt::Key_Return);
    if (sent.isEmpty()) {
        QVERIFY(h.server.staysQuiet(200));
    } else {
        QVERIFY(h.server.waitForDatagrams(1));
        QVERIFY(h.server.staysQuiet(100));
        QCOMPARE(h.server.received(), QList<QByteArray>{sent});
    }
    QVERIFY(!editing(t));
    QCOMPARE(valueNode->text(0), typed);
    QCOMPARE(valueNode->data(0, PropertyWindow::KeyRole).toString(), QStringLiteral("g_gametype_val"));

    // Asking again shows the server's value in the same node.
    QVERIFY(query(h, "g_gametype"));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"g_gametype\"\r"});
    QVERIFY(deliver(h, "\"g_gametype\" is:\"7^7\" default:\"0^7\"\n"));
    QCOMPARE(variable(h, "g_gametype")->childCount(), 1);
    QCOMPARE(variable(h, "g_gametype")->child(0), valueNode);
    QCOMPARE(valueNode->text(0), QStringLiteral("7"));
}

void TestPropertyWindow::cancelledEditSendsNothing()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "fraglimit", "20");
    QVERIFY(valueNode);

    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    endEdit(editor, QStringLiteral("99"), Qt::Key_Escape);
    QTRY_VERIFY(!editing(t));
    QVERIFY(h.server.staysQuiet(200));
    QCOMPARE(valueNode->text(0), QStringLiteral("20"));

    // The next edit is sent as usual.
    editor = openLabel(h, valueNode);
    QVERIFY(editor);
    endEdit(editor, QStringLiteral("30"), Qt::Key_Return);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret fraglimit \"30\"\r"});
}

void TestPropertyWindow::onlyAClickOnAValueOpensTheLabel()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "g_interval", "30");
    QVERIFY(valueNode);
    QTreeWidgetItem* var = variable(h, "g_interval");

    // The tree's own gestures open no label, on a value or on a variable.
    QApplication::setActiveWindow(form2(h));
    for (QTreeWidgetItem* node : {valueNode, var}) {
        for (const char* gesture : {"F2", "typing", "double click"}) {
            var->setExpanded(true);
            t->setCurrentItem(node);
            t->setFocus();
            if (qstrcmp(gesture, "F2") == 0)
                QTest::keyClick(t, Qt::Key_F2);
            else if (qstrcmp(gesture, "typing") == 0)
                QTest::keyClick(t, Qt::Key_A);
            else
                QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(node).center());
            QVERIFY2(!editing(t), qPrintable(node->text(0) + QLatin1String(": ") + QLatin1String(gesture)));
        }
    }
    QCOMPARE(var->text(0), QStringLiteral("g_interval"));

    // A click on the value does.
    click(t, valueNode);
    QVERIFY(editing(t));
    QVERIFY(labelEditor(t));
}

void TestPropertyWindow::replyToASetIsNotAValue()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "g_gametype", "0");
    QVERIFY(valueNode);
    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    // A value that reads like the variable's name must not be taken for it.
    endEdit(editor, QStringLiteral("g_gametype"), Qt::Key_Return);
    QVERIFY(h.server.waitForDatagrams(1));

    // With the edited value selected, what comes back is g_gametype's value, shown in its one value node:
    // nothing is added under the value, nor a variable to the tree.
    QVERIFY(deliver(h, "\"g_gametype\" is:\"4^7\" default:\"0^7\"\n"));
    QCOMPARE(valueNode->text(0), QStringLiteral("4"));
    QCOMPARE(valueNode->childCount(), 0);
    QCOMPARE(valueOf(variable(h, "g_gametype")), QStringLiteral("4"));
    QCOMPARE(t->topLevelItemCount(), 3);
}

void TestPropertyWindow::editEndsWhenAnotherVariableIsClicked()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "fraglimit", "20");
    QVERIFY(valueNode);
    QApplication::setActiveWindow(form2(h));
    QTRY_VERIFY(form2(h)->isActiveWindow());

    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    editor->setText(QStringLiteral("25"));
    click(t, variable(h, "g_gametype"));
    QVERIFY(h.server.waitForDatagrams(2));
    QVERIFY(h.server.staysQuiet(100));
    QCOMPARE(h.server.received(),
        (QList<QByteArray>{FF + "rcon secret fraglimit \"25\"\r", FF + "rcon secret \"g_gametype\"\r"}));
    QCOMPARE(valueOf(variable(h, "fraglimit")), QStringLiteral("25"));
    QVERIFY(!editing(t));
}

void TestPropertyWindow::lookingAtAValueSendsNothing()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "sp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "sv_hostname", "My ^1Cool^7 Server");
    QVERIFY(valueNode);
    QCOMPARE(valueNode->text(0), QStringLiteral("My ^1Cool^7 Server"));
    QApplication::setActiveWindow(form2(h));
    QTRY_VERIFY(form2(h)->isActiveWindow());

    // The admin opens the value, reads it, and clicks another variable: only that variable's query goes out.
    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("My ^1Cool^7 Server"));
    editor->setFocus();
    click(t, variable(h, "sv_maxclients"));
    QVERIFY(h.server.waitForDatagrams(1));
    QVERIFY(h.server.staysQuiet(200));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"sv_maxclients\"\r"});
    QVERIFY(!editing(t));
    QCOMPARE(valueNode->text(0), QStringLiteral("My ^1Cool^7 Server"));
}

// The whole group read as it opens from one "cvarlist"; only what the list leaves out, and a variable whose
// change may be latched, is asked on its own. The server drops one of those (asked twice, as asking only
// reads). Read again from the window's "Read all", the list now holds it.
void TestPropertyWindow::readAllOnOpen()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    QVERIFY(h.introduceAndAnswer());
    h.askedAnswers().setTimings(20, 300);
    const qsizetype consoleBefore = h.console().outputText().size();
    h.frame->findChild<QAction*>("gp")->trigger();
    QVERIFY(form2(h)->reading());

    const QByteArray cvarlist = FF + "rcon secret cvarlist";
    const QByteArray gametype = FF + "rcon secret \"g_gametype\"\r";
    const QByteArray interval = FF + "rcon secret \"g_interval\"\r";
    // The list cut across two datagrams inside a line, as the server cuts it.
    const auto answerList = [&](bool withInterval) {
        h.server.reply(FakeServer::printDatagram("S U   L   g_gametype \"0\"\n S       fraglim"));
        h.server.reply(FakeServer::printDatagram(QByteArray("it \"0\"\n") + (withInterval ? "         g_interval \"30\"\n" : "")
            + "\n3 total cvars\n3 cvar indexes\n"));
    };

    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{cvarlist});
    answerList(false);
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received()[1], gametype);
    h.server.reply(FakeServer::printDatagram("\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!form2(h)->reading(), 3000);
    QCOMPARE(h.server.received(), (QList<QByteArray>{cvarlist, gametype, interval, interval}));
    QCOMPARE(valueOf(variable(h, "g_gametype")), QStringLiteral("0"));
    QCOMPARE(latchedOf(variable(h, "g_gametype")), QStringLiteral("latched: 4"));
    QCOMPARE(valueOf(variable(h, "fraglimit")), QStringLiteral("0"));
    QTreeWidgetItem* intervalNode = variable(h, "g_interval");
    QCOMPARE(intervalNode->childCount(), 1);
    QCOMPARE(intervalNode->child(0)->text(0), QStringLiteral("(no answer from the server)"));
    QVERIFY(!(intervalNode->child(0)->flags() & Qt::ItemIsEditable));
    QLabel* progress = form2(h)->findChild<QLabel*>("readProgress");
    QVERIFY(progress && progress->isVisible());
    QCOMPARE(progress->text(), QStringLiteral("2 of 3 values read; no answer for 1."));
    // Below the tree, not over its last rows.
    QTreeWidget* tree = form2(h)->findChild<QTreeWidget*>("TreeMenu");
    QCOMPARE(progress->parentWidget(), form2(h));
    QVERIFY(!progress->geometry().intersects(tree->geometry()));
    QVERIFY(progress->geometry().bottom() < form2(h)->height());
    QVERIFY(h.server.staysQuiet(300));
    // The list and the values went to the tree only; the console has one line saying what was read.
    QCOMPARE(h.console().outputText().mid(consoleBefore), QByteArray("read 2 of 3 variables of Game\r"));

    // Read all again: the list answers g_interval now. The value takes the note's place and can be edited.
    h.server.clearReceived();
    QAction* readAll = form2(h)->findChild<QAction*>("readAll");
    QVERIFY(readAll && readAll->isEnabled());
    readAll->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    answerList(true);
    QVERIFY(h.server.waitForDatagrams(2));
    h.server.reply(FakeServer::printDatagram("\"g_gametype\" is:\"0^7\", the default\n"));
    QTRY_VERIFY(!form2(h)->reading());
    QCOMPARE(h.server.received(), (QList<QByteArray>{cvarlist, gametype}));
    QCOMPARE(intervalNode->childCount(), 1);
    QCOMPARE(valueOf(intervalNode), QStringLiteral("30"));
    QVERIFY(intervalNode->child(0)->flags() & Qt::ItemIsEditable);
    QCOMPARE(latchedOf(variable(h, "g_gametype")), QString());
    QCOMPARE(progress->text(), QStringLiteral("3 of 3 values read."));
    QVERIFY(h.console().outputText().endsWith("\rread 3 variables of Game\r"));
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// After a set the variable is read back: the tree shows what the server holds, here a latched change.
void TestPropertyWindow::setIsReadBack()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "gp");
    QVERIFY(t);
    h.askedAnswers().setTimings(50, 1000);
    QTreeWidgetItem* valueNode = showValue(h, "g_gametype", "0");
    QVERIFY(valueNode);
    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    endEdit(editor, QStringLiteral("4"), Qt::Key_Return);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret g_gametype \"4\"\r"});
    h.server.clearReceived();
    h.server.reply(FakeServer::printDatagram("g_gametype will be changed upon restarting.\n"));
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{FF + "rcon secret \"g_gametype\"\r"});
    h.server.reply(FakeServer::printDatagram("\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n"));
    QTRY_COMPARE(latchedOf(variable(h, "g_gametype")), QStringLiteral("latched: 4"));
    QCOMPARE(valueNode->text(0), QStringLiteral("0"));
}

// A value's colour codes are drawn as colours in the tree; its label and editor keep them.
void TestPropertyWindow::colouredValueDrawnAsColours()
{
    Harness h;
    QTreeWidget* t = startInGroup(h, "sp");
    QVERIFY(t);
    QTreeWidgetItem* valueNode = showValue(h, "sv_hostname", "My ^1Cool^7 Server");
    QVERIFY(valueNode);
    usePlainLargeLook(t);
    form2(h)->resize(600, 400);
    const int red = reddishPixels(t, t->visualItemRect(valueNode));
    QVERIFY2(red > 20, qPrintable(QString::number(red)));
    QCOMPARE(reddishPixels(t, t->visualItemRect(variable(h, "sv_maxclients"))), 0);
    QCOMPARE(valueNode->text(0), QStringLiteral("My ^1Cool^7 Server"));
}

void TestPropertyWindow::programEndsWithALabelOpen()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");
    QTreeWidgetItem* valueNode = showValue(h, "fraglimit", "20");
    QVERIFY(valueNode);
    QLineEdit* editor = openLabel(h, valueNode);
    QVERIFY(editor);
    editor->setText(QStringLiteral("99"));

    // The windows go while the edit is open: the edit ends with them and sets nothing. (Its end once ran
    // the window's code after the window's members were destroyed; the sanitizer build stops on that.)
    h.endProgram();
    QVERIFY(h.server.staysQuiet(200));
}

void TestPropertyWindow::images()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "wp");
    const QHash<QString, QIcon>& icons = form2(h)->images();
    QCOMPARE(icons.size(), 3);
    QList<QImage> pictures;
    for (const char* key : {"gun1", "prop", "val"}) {
        const QIcon icon = icons.value(QLatin1String(key));
        QVERIFY2(!icon.isNull(), key);
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
        const QImage picture = icon.pixmap(24, 24).toImage();
        // Drawn on a transparent ground, not blank.
        QCOMPARE(picture.pixelColor(0, 23).alpha(), 0);
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                inked += picture.pixelColor(x, y).alpha() > 0;
        QVERIFY2(inked > 60, key);
        QVERIFY2(!pictures.contains(picture), key);
        pictures << picture;
    }
    QCOMPARE(tree(h)->iconSize(), QSize(24, 24));
    QTreeWidgetItem* rockets = variable(h, "g_rockets");
    QCOMPARE(rockets->icon(0).pixmap(24, 24).toImage(), icons.value("gun1").pixmap(24, 24).toImage());
    QVERIFY(query(h, "g_rockets"));
    QVERIFY(deliver(h, "\"g_rockets\" is:\"1^7\"\n"));
    QCOMPARE(rockets->child(0)->icon(0).pixmap(24, 24).toImage(), icons.value("val").pixmap(24, 24).toImage());
}

void TestPropertyWindow::resizeRules()
{
    Harness h;
    QVERIFY(h.start("secret", kGroups));
    openGroup(h, "gp");
    PropertyWindow* w = form2(h);
    QTreeWidget* t = tree(h);
    // The rules read the outer size, frame and title bar included.
    const QSize frame = w->frameGeometry().size() - w->size();
    const auto resizeOuter = [w, frame](int width, int height) {
        w->resize(QSize(width, height) - frame);
        return QTest::qWaitFor([&] { return w->frameGeometry().size() == QSize(width, height); }, 2000);
    };
    const auto treeFor = [](int outerWidth, int outerHeight) {
        return QRect(0, 0, px(outerWidth * 15.0 - 128), px(outerHeight * 15.0 - 384));
    };

    // Opened with a client area of 3744 x 4668 twips.
    QCOMPARE(w->size(), QSize(px(3744), px(4668)));
    QCOMPARE(t->geometry(), treeFor(w->frameGeometry().width(), w->frameGeometry().height()));

    // 3000 x 4005 twips outside: the tree 2872 x 3621, at the top left corner.
    QVERIFY(resizeOuter(200, 267));
    QCOMPARE(t->geometry(), QRect(0, 0, px(2872), px(3621)));

    // 375 twips high: the height stays, the width follows.
    QVERIFY(resizeOuter(300, 25));
    QCOMPARE(t->geometry(), QRect(0, 0, px(4500 - 128), px(3621)));
    // 390 twips gives less than half a pixel: not a positive height either.
    QVERIFY(resizeOuter(300, 26));
    QCOMPARE(t->height(), px(3621));
    // 405 twips: one pixel.
    QVERIFY(resizeOuter(300, 27));
    QCOMPARE(t->height(), 1);

    // 120 twips wide: the width stays, the height follows.
    QVERIFY(resizeOuter(8, 250));
    QCOMPARE(t->geometry(), QRect(0, 0, px(4500 - 128), px(3750 - 384)));

    // Re-opening a group opens the window at its first size again.
    QVERIFY(resizeOuter(400, 400));
    openGroup(h, "wp");
    QCOMPARE(w->size(), QSize(px(3744), px(4668)));
    QCOMPARE(t->geometry(), treeFor(w->frameGeometry().width(), w->frameGeometry().height()));
}

QTEST_MAIN(TestPropertyWindow)
#include "tst_propertywindow.moc"
