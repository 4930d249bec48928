// The program over a lossy path: the server (a scripted stand-in) loses one answer of every five and sends
// another one of every five twice, as UDP may. Whatever the losses, no value the server
// does not hold is shown, nothing that changes the server is sent twice, and no player is listed twice.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QTreeWidget>

#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "support/Harness.h"

namespace {

const QByteArray kPrefix = "\xFF\xFF\xFF\xFFrcon secret ";
const QByteArray kGroup = "[Game]\r\ng_gametype=\r\ntimelimit=\r\nfraglimit=\r\ng_gravity=\r\nsv_hostname=\r\n";

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

// A server with a few variables and three players that answers as OpenArena's does, cutting the longer
// answers (status, cvarlist) into two datagrams inside a line.
struct LossyServer {
    QMap<QByteArray, QByteArray> variables{{"g_gametype", "0"}, {"timelimit", "15"}, {"fraglimit", "20"},
        {"g_gravity", "800"}, {"sv_hostname", "My ^1Cool^7 Server"}};
    int requests = 0;
    QMap<QByteArray, int> requestsOfKind;

    // Counted for each kind of request (its first word), so that every kind meets both faults: the first of
    // every five is answered twice, the second not at all.
    QList<QByteArray> answer(const QByteArray& request)
    {
        const QByteArray command = request.mid(kPrefix.size());
        const QList<QByteArray> datagrams = answerOf(command);
        ++requests;
        const int nth = ++requestsOfKind[command.left(command.indexOf(' '))];
        if (nth % 5 == 2)
            return {}; // lost
        if (nth % 5 == 1) {
            QList<QByteArray> twice;
            for (const QByteArray& datagram : datagrams)
                twice << datagram << datagram;
            return twice;
        }
        return datagrams;
    }

    QList<QByteArray> answerOf(const QByteArray& command)
    {
        if (command == "status") {
            const QByteArray table = "map: oa_dm1\ncl score ping name            address                                 "
                                     "rate \n-- ----- ---- --------------- --------------------------------------- -----\n"
                                     " 0     3   48 Ann             ^7127.0.0.1:27960                         25000\n"
                                     " 1     0   52 Bob             ^7127.0.0.1:27961                         25000\n"
                                     " 2    -1   60 Tony            ^7127.0.0.1:27962                         25000\n\n";
            return {print(table.left(200)), print(table.mid(200))};
        }
        if (command == "cvarlist") {
            QByteArray list;
            for (auto it = variables.cbegin(); it != variables.cend(); ++it)
                list += (it.key() == "g_gametype" ? "S U   L   " : "          ") + it.key() + " \"" + it.value() + "\"\n";
            list += "\n" + QByteArray::number(variables.size()) + " total cvars\n"
                + QByteArray::number(variables.size()) + " cvar indexes\n";
            return {print(list.left(60)), print(list.mid(60))};
        }
        if (command.startsWith('"') && command.endsWith("\"\r")) {
            const QByteArray name = command.mid(1, command.size() - 3);
            if (!variables.contains(name))
                return {print("unknown command: " + name + "\n")};
            return {print('"' + name + "\" is:\"" + variables[name] + "^7\", the default\n")};
        }
        if (command.endsWith("\"\r")) {
            const qsizetype blank = command.indexOf(' ');
            variables[command.left(blank)] = command.mid(blank + 2, command.size() - blank - 4);
            return {print("")};
        }
        if (command.startsWith("say "))
            return {print("console: " + command.mid(4) + "\n")};
        return {print("unknown command: " + command + "\n")};
    }
};

QTreeWidgetItem* variableNode(QTreeWidget* tree, const QString& name)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

void clickNode(QTreeWidget* tree, QTreeWidgetItem* node)
{
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

} // namespace

class TestLossyPath : public QObject {
    Q_OBJECT
private slots:
    void nothingWrongNothingTwice();
};

void TestLossyPath::nothingWrongNothingTwice()
{
    Harness h;
    LossyServer server;
    h.server.setResponder([&server](const QByteArray& request) { return server.answer(request); });
    QVERIFY(h.start("secret", kGroup));
    h.askedAnswers().setTimings(150, 500);
    h.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.frame.get()));

    // The group, read whole as it opens, then every variable clicked in turn.
    h.frame->findChild<QAction*>("gp")->trigger();
    PropertyWindow* props = h.propertyWindow();
    QVERIFY(props);
    QTRY_VERIFY_WITH_TIMEOUT(!props->reading(), 10000);
    auto* tree = props->findChild<QTreeWidget*>(QStringLiteral("TreeMenu"));
    for (const char* name : {"g_gametype", "timelimit", "fraglimit", "g_gravity", "sv_hostname"}) {
        clickNode(tree, variableNode(tree, QString::fromLatin1(name)));
        QTest::qWait(100);
    }
    // A change of the server: timelimit set through its value node.
    QTreeWidgetItem* timelimit = variableNode(tree, QStringLiteral("timelimit"));
    QTRY_VERIFY_WITH_TIMEOUT(timelimit->childCount() > 0 && (timelimit->child(0)->flags() & Qt::ItemIsEditable), 3000);
    clickNode(tree, timelimit->child(0));
    auto* editor = qobject_cast<QLineEdit*>(tree->indexWidget(tree->currentIndex()));
    QVERIFY(editor);
    editor->setText(QStringLiteral("25"));
    QTest::keyClick(editor, Qt::Key_Return);

    // Commands typed in the console, and the player list asked for three times.
    QLineEdit* line = h.console().findChild<QComboBox*>("comLine")->lineEdit();
    line->setFocus();
    for (const char* typed : {"say one", "say two", "say three"}) {
        QTest::keyClicks(line, QString::fromLatin1(typed));
        QTest::keyClick(line, Qt::Key_Return);
    }
    for (int i = 0; i < 3; ++i) {
        h.frame->findChild<QAction*>("com_u")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!h.session().playerListPending(), 5000);
    }
    QTest::qWait(800);
    QVERIFY2(server.requests >= 15, qPrintable(QString::number(server.requests)));

    // No command that changes the server went twice, however its answer fared.
    const QList<QByteArray>& received = h.server.received();
    QCOMPARE(received.count(kPrefix + "timelimit \"25\"\r"), 1);
    for (const char* say : {"say one", "say two", "say three"})
        QCOMPARE(received.count(kPrefix + say), 1);

    // Every value shown is the one the server holds now (a value asked for whose answer was lost twice may
    // show no value, never a wrong one).
    for (auto it = server.variables.cbegin(); it != server.variables.cend(); ++it) {
        QTreeWidgetItem* node = variableNode(tree, QString::fromLatin1(it.key()));
        QVERIFY(node);
        if (node->childCount() > 0 && (node->child(0)->flags() & Qt::ItemIsEditable))
            QCOMPARE(node->child(0)->text(0).toLatin1(), it.value());
    }

    // Each player once, in the window and in users.txt, whatever came twice.
    UsersWindow* users = h.usersWindow();
    QVERIFY(users);
    QStringList names;
    for (int i = 0; i < users->list()->topLevelItemCount(); ++i)
        names << users->list()->topLevelItem(i)->text(3);
    QCOMPARE(names, (QStringList{"Ann", "Bob", "Tony"}));
    const QByteArray snapshot = h.folder.read("users.txt");
    for (const char* name : {" Ann ", " Bob ", " Tony "})
        QCOMPARE(snapshot.count(name), 1);
}

QTEST_MAIN(TestLossyPath)
#include "tst_lossypath.moc"
