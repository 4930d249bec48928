// Tools > "Send to servers...", driven as the admin does, against two fake servers: the first in console.ini
// (its workspace open), the second in servers.ini with no workspace. The grid tells each server's state and
// the first lines of its answer and opens to the whole of it; a command that changes the servers is asked
// about first, naming both, and No sends nothing; only ticked servers get the command when so chosen, from the
// window's own list of servers or the one the server list pane shows.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "console/ConsoleWindow.h"
#include "core/ServerListModel.h"
#include "sendmany/SendToServersWindow.h"
#include "servers/ServerListPane.h"
#include "support/Harness.h"

namespace {

const QByteArray kFirstAnswer = "line one\nline two\nline three\nline four\n";

// A server that answers with `text` when the request carries `password`, and refuses it otherwise.
void answerWith(FakeServer& server, const QByteArray& password, const QByteArray& text)
{
    server.setResponder([password, text](const QByteArray& request) -> QList<QByteArray> {
        if (!request.startsWith(core::rconPrefix(password)))
            return {FakeServer::printDatagram("Bad rconpassword.\n")};
        return {FakeServer::printDatagram(text)};
    });
}

struct TwoServers {
    Harness h;
    FakeServer bravo;
    SendToServersWindow* window = nullptr;

    // Bravo is kept in servers.ini with `bravoPassword`; it answers only to "pw2".
    bool start(const QByteArray& bravoPassword = "pw2")
    {
        bravo.keepStatusQueriesApart();
        h.folder.write("servers.ini",
            "[server 2]\r\nName=Bravo\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(bravo.port())
                + "\r\nPassword=" + bravoPassword + "\r\n");
        if (!h.start())
            return false;
        answerWith(h.server, "secret", kFirstAnswer);
        answerWith(bravo, "pw2", "bravo here\n");
        QAction* open = h.frame->findChild<QAction*>("sendToServers");
        if (!open || !open->isEnabled())
            return false;
        open->trigger();
        window = h.frame->findChild<SendToServersWindow*>("sendToServersWindow");
        if (!window || !window->isVisible())
            return false;
        window->sender().setAnswerTimings(100, 500);
        h.askedAnswers().setTimings(100, 500);
        return true;
    }

    template <typename T> T* find(const char* name) const { return window->findChild<T*>(QLatin1String(name)); }
    QTreeWidget* results() const { return find<QTreeWidget>("sendResults"); }

    void sendCommand(const QString& command, bool withButton = true)
    {
        QLineEdit* line = find<QLineEdit>("sendCommand");
        line->selectAll();
        QTest::keyClicks(line, command);
        if (withButton)
            QTest::mouseClick(find<QPushButton>("sendButton"), Qt::LeftButton);
        else
            QTest::keyClick(line, Qt::Key_Return);
    }

    QString cell(int row, int column) const
    {
        QTreeWidgetItem* item = results()->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row %1>").arg(row);
    }
};

} // namespace

class TestSendToServers : public QObject {
    Q_OBJECT
private slots:
    void gridShowsEachServer();
    void changingCommandAsksFirst_data();
    void changingCommandAsksFirst();
    void onlyTickedServers_data();
    void onlyTickedServers();
};

void TestSendToServers::gridShowsEachServer()
{
    TwoServers t;
    QVERIFY(t.start("an old password"));
    t.sendCommand(QStringLiteral("echo x"), false);
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(0, SendToServersWindow::StateColumn), QStringLiteral("answered"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(1, SendToServersWindow::StateColumn), QStringLiteral("refused password"), 3000);
    QVERIFY(t.h.dialogs.boxes.isEmpty());
    QCOMPARE(
        t.cell(0, SendToServersWindow::ServerColumn), QStringLiteral("server 1 (127.0.0.1:%1)").arg(t.h.server.port()));
    QCOMPARE(t.cell(1, SendToServersWindow::ServerColumn), QStringLiteral("Bravo (127.0.0.1:%1)").arg(t.bravo.port()));
    QCOMPARE(t.h.server.received(), QList<QByteArray>{core::rconPrefix("secret") + "echo x"});
    QCOMPARE(t.bravo.received(), QList<QByteArray>{core::rconPrefix("an old password") + "echo x"});
    // The first server's open workspace carried it, so its console shows it as typed, and its answer below;
    // Bravo got no workspace.
    QTRY_VERIFY(t.h.console().outputText().contains("line four"));
    const QByteArray shown = t.h.console().outputText();
    QVERIFY2(
        shown.indexOf("]echo x\r") >= 0 && shown.indexOf("]echo x\r") < shown.indexOf("line one"), shown.constData());
    QVERIFY(!t.h.workspaceOf("server 2"));
    QVERIFY(t.find<QLabel>("sendSummary")->text().contains(QStringLiteral("1 of 2 servers answered")));

    // A row shows the first lines; opened, the whole answer.
    QTreeWidget* grid = t.results();
    QTreeWidgetItem* first = grid->topLevelItem(0);
    QCOMPARE(first->text(SendToServersWindow::AnswerColumn), QStringLiteral("line one\nline two"));
    QCOMPARE(first->childCount(), 1);
    QVERIFY(!first->isExpanded());
    QCOMPARE(grid->topLevelItem(1)->text(SendToServersWindow::AnswerColumn), QStringLiteral("Bad rconpassword."));
    QCOMPARE(grid->topLevelItem(1)->childCount(), 0);
    grid->scrollToItem(first);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(first).center());
    QCOMPARE(grid->currentItem(), first);
    QTest::keyClick(grid, Qt::Key_Right);
    QVERIFY(first->isExpanded());
    QTreeWidgetItem* whole = first->child(0);
    QVERIFY(!grid->visualItemRect(whole).isEmpty());
    QCOMPARE(
        whole->text(SendToServersWindow::ServerColumn), QStringLiteral("line one\nline two\nline three\nline four"));

    // The same again with Bravo's password mended in the list, and the first server gone silent.
    t.h.server.setResponder([](const QByteArray&) { return QList<QByteArray>{}; });
    t.h.server.clearReceived();
    t.bravo.clearReceived();
    QVERIFY(t.h.servers().update({"server 2", "Bravo", "127.0.0.1", double(t.bravo.port()), "pw2"}));
    t.sendCommand(QStringLiteral("echo y"));
    // The new command's rows come below the first's, which keep what became of it.
    QCOMPARE(t.results()->topLevelItemCount(), 4);
    QCOMPARE(t.cell(2, SendToServersWindow::CommandColumn), QStringLiteral("echo y"));
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(3, SendToServersWindow::StateColumn), QStringLiteral("answered"), 3000);
    QCOMPARE(t.cell(3, SendToServersWindow::AnswerColumn), QStringLiteral("bravo here"));
    QCOMPARE(t.results()->topLevelItem(3)->childCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(2, SendToServersWindow::StateColumn), QStringLiteral("no answer"), 3000);
    QCOMPARE(t.cell(2, SendToServersWindow::AnswerColumn), QString());
    QCOMPARE(t.cell(0, SendToServersWindow::CommandColumn), QStringLiteral("echo x"));
    QCOMPARE(t.cell(0, SendToServersWindow::StateColumn), QStringLiteral("answered"));
    QCOMPARE(t.cell(1, SendToServersWindow::StateColumn), QStringLiteral("refused password"));
    QCOMPARE(t.h.server.received(), QList<QByteArray>{core::rconPrefix("secret") + "echo y"});
    QCOMPARE(t.bravo.received(), QList<QByteArray>{core::rconPrefix("pw2") + "echo y"});
}

void TestSendToServers::changingCommandAsksFirst_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("yes");
    QTest::newRow("map, No") << QStringLiteral("map oa_dm2") << false;
    QTest::newRow("map, Yes") << QStringLiteral("map oa_dm2") << true;
    QTest::newRow("variable set, No") << QStringLiteral("g_gametype 3") << false;
    QTest::newRow("kick, Yes") << QStringLiteral("kick Sarge") << true;
}

void TestSendToServers::changingCommandAsksFirst()
{
    QFETCH(QString, command);
    QFETCH(bool, yes);
    TwoServers t;
    QVERIFY(t.start());
    t.h.dialogs.answers = {yes};
    t.sendCommand(command);

    QCOMPARE(t.h.dialogs.boxes.size(), 1);
    const FakeDialogs::Box& box = t.h.dialogs.boxes.first();
    QVERIFY(box.question);
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QCOMPARE(box.icon, Dialogs::Icon::Critical);
    QVERIFY2(box.text.contains(QStringLiteral("\"%1\" to 2 servers").arg(command)), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("server 1 (127.0.0.1:%1)").arg(t.h.server.port())), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("Bravo (127.0.0.1:%1)").arg(t.bravo.port())), qPrintable(box.text));

    const QByteArray request = core::toBytes(command);
    if (!yes) {
        QVERIFY(t.h.server.staysQuiet(600));
        QVERIFY(t.bravo.staysQuiet(0));
        QVERIFY(t.h.server.received().isEmpty());
        QVERIFY(t.bravo.received().isEmpty());
        QCOMPARE(t.results()->topLevelItemCount(), 0);
        return;
    }
    QVERIFY(t.h.server.waitForDatagrams(1));
    QVERIFY(t.bravo.waitForDatagrams(1));
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(1, SendToServersWindow::StateColumn), QStringLiteral("answered"), 3000);
    QVERIFY(t.h.server.staysQuiet(300));
    QCOMPARE(t.h.server.received(), QList<QByteArray>{core::rconPrefix("secret") + request});
    QCOMPARE(t.bravo.received(), QList<QByteArray>{core::rconPrefix("pw2") + request});
}

void TestSendToServers::onlyTickedServers_data()
{
    // The servers to tick from the window's own list, or from the list the server list pane shows (and the frame
    // shares), which the pane reads again itself when a server is added there.
    QTest::addColumn<bool>("paneList");
    QTest::newRow("window's own list") << false;
    QTest::newRow("pane's list") << true;
}

void TestSendToServers::onlyTickedServers()
{
    QFETCH(bool, paneList);
    TwoServers t;
    QVERIFY(t.start());
    if (paneList)
        t.window->setServerModel(t.h.frame->serverList()->model());
    auto* choice = t.find<QListView>("sendServerChoice");
    QAbstractItemModel* servers = choice->model();
    const auto tick
        = [servers](int row) { return servers->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(); };
    QCOMPARE(servers->rowCount(), 2);
    QVERIFY(t.find<QRadioButton>("sendAll")->isChecked());

    // Ticked servers chosen, none ticked: told so, nothing sent.
    QTest::mouseClick(t.find<QRadioButton>("sendTicked"), Qt::LeftButton);
    QVERIFY(t.find<QRadioButton>("sendTicked")->isChecked());
    t.sendCommand(QStringLiteral("echo nobody"));
    QCOMPARE(t.h.dialogs.boxes.size(), 1);
    QVERIFY(!t.h.dialogs.boxes.first().question);
    QVERIFY(t.h.server.staysQuiet(300));
    QVERIFY(t.h.server.received().isEmpty());
    QVERIFY(t.bravo.received().isEmpty());

    // Bravo ticked with the keyboard (All servers chosen again first: ticking chooses the ticked ones).
    QTest::mouseClick(t.find<QRadioButton>("sendAll"), Qt::LeftButton);
    QTest::mouseClick(choice->viewport(), Qt::LeftButton, {}, choice->visualRect(servers->index(1, 0)).center());
    QTest::keyClick(choice, Qt::Key_Space);
    QCOMPARE(tick(1), Qt::Checked);
    QVERIFY(t.find<QRadioButton>("sendTicked")->isChecked());
    t.h.dialogs.answers = {true};
    t.sendCommand(QStringLiteral("map oa_dm2"));
    QCOMPARE(t.h.dialogs.boxes.size(), 2);
    QVERIFY(t.h.dialogs.boxes.last().text.contains(QStringLiteral("to 1 server?")));
    QVERIFY(!t.h.dialogs.boxes.last().text.contains(QStringLiteral("server 1 (")));
    QVERIFY(t.bravo.waitForDatagrams(1));
    QTRY_COMPARE_WITH_TIMEOUT(t.cell(0, SendToServersWindow::StateColumn), QStringLiteral("answered"), 3000);
    QCOMPARE(t.results()->topLevelItemCount(), 1);
    QVERIFY(t.h.server.staysQuiet(300));
    QVERIFY(t.h.server.received().isEmpty());
    QCOMPARE(t.bravo.received(), QList<QByteArray>{core::rconPrefix("pw2") + "map oa_dm2"});

    // Opened again from the menu: the same window, the tick kept.
    t.window->close();
    t.h.frame->findChild<QAction*>("sendToServers")->trigger();
    QCOMPARE(t.h.frame->findChildren<SendToServersWindow*>().size(), 1);
    QVERIFY(t.window->isVisible());
    QCOMPARE(tick(1), Qt::Checked);
    QCOMPARE(tick(0), Qt::Unchecked);

    // A server added to the list meanwhile is offered at once, unticked; the tick stays where it was.
    t.h.dialogs.serverEntryAnswers = {ServerEntryFields{"Charlie", {"127.0.0.1", 27977, "pw3"}, true}};
    t.h.frame->serverList()->findChild<QAction*>("addServer")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(servers->rowCount(), 3, 3000);
    QCOMPARE(servers->index(2, 0).data().toString(), QStringLiteral("Charlie (127.0.0.1:27977)"));
    QCOMPARE(tick(2), Qt::Unchecked);
    QCOMPARE(tick(1), Qt::Checked);

    // Bravo removed: the server after it, in its row now, does not take its tick.
    t.h.frame->serverList()->setCurrentSection("server 2");
    t.h.dialogs.answers = {true};
    t.h.frame->serverList()->findChild<QAction*>("removeServer")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(servers->rowCount(), 2, 3000);
    QCOMPARE(servers->index(1, 0).data().toString(), QStringLiteral("Charlie (127.0.0.1:27977)"));
    QCOMPARE(tick(0), Qt::Unchecked);
    QCOMPARE(tick(1), Qt::Unchecked);
}

QTEST_MAIN(TestSendToServers)
#include "tst_sendtoservers.moc"
