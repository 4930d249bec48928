// Workspaces of the servers in servers.ini, against fake servers: a server with messages broadcasts from the
// start without a tab and goes on when its tab is closed; a server without a kept password is asked for one
// once a run, and the answer takes effect in its open workspace.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include "core/Broadcast.h"
#include "messages/ScheduleWindow.h"
#include "players/BansWindow.h"
#include "servers/ServerListPane.h"
#include "support/Harness.h"

namespace {

QByteArray serverSection(int number, const QByteArray& name, quint16 port, const QByteArray& password = {})
{
    QByteArray section = "[server " + QByteArray::number(number) + "]\r\nName=" + name
        + "\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n";
    if (!password.isEmpty())
        section += "Password=" + password + "\r\n";
    return section;
}

// Starts the program with a second server, Bravo, whose schedule broadcasts, and waits until its runtime runs
// behind with its link open (no tab).
core::ServerRuntime* startWithBroadcastingBravo(Harness& h, FakeServer& bravo)
{
    bravo.keepStatusQueriesApart();
    h.folder.write("servers.ini", serverSection(2, "Bravo", bravo.port(), "pw2"));
    QDir().mkpath(h.folder.file("servers/server 2"));
    h.folder.write("servers/server 2/messages.txt", "\"hello from Bravo\",\"1\"\r\n");
    if (!h.start() || !QTest::qWaitFor([&h] { return h.runtimeOf("server 2") != nullptr; }, 3000))
        return nullptr;
    core::ServerRuntime* behind = h.runtimeOf("server 2");
    return QTest::qWaitFor([behind] { return behind->session().link().isOpen(); }, 3000) ? behind : nullptr;
}

} // namespace

class TestWorkspaces : public QObject {
    Q_OBJECT
private slots:
    void broadcastsWithoutATab();
    void passwordAskedOnceWhenNoneIsKept();
    void connectionStateFollowsThePoll();
    void byteCounterIsTheSessionsTotal();
    void unreadableServersFileIsTold();
    void removedServerStopsAtOnce();
    void renameReachesEveryTitleAtOnce();
    void listRowFollowsTheTabInFront();
};

void TestWorkspaces::broadcastsWithoutATab()
{
    Harness h;
    FakeServer bravo;
    // Running behind: a runtime with no view at all.
    core::ServerRuntime* behind = startWithBroadcastingBravo(h, bravo);
    QVERIFY(behind);
    QVERIFY(!h.workspaceOf("server 2"));
    QCOMPARE(h.workspaces().size(), 1);
    QCOMPARE(behind->state().messPath, h.folder.file("servers/server 2/messages.txt"));
    behind->messTimer().stop();
    behind->state().secondTick = 60;
    behind->messTick();
    QVERIFY(bravo.waitForDatagrams(1));
    QCOMPARE(bravo.received(), QList<QByteArray>{core::sayRequest(core::rconPrefix("pw2"), "hello from Bravo")});
    QVERIFY(h.server.received().isEmpty());

    // Opened, a view of the same runtime gets a tab; closed, the view goes and the runtime goes on behind.
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_VERIFY(h.workspaceOf("server 2"));
    Workspace* shown = h.workspaceOf("server 2");
    QCOMPARE(&shown->runtime(), behind);
    QCOMPARE(h.currentWorkspace(), shown);
    QCOMPARE(h.workspaces().size(), 2);
    auto* tabs = h.frame->findChild<QTabWidget*>("workspaces");
    QPointer<Workspace> closed = shown;
    emit tabs->tabCloseRequested(tabs->indexOf(shown));
    QCOMPARE(h.workspaces().size(), 1);
    QVERIFY(!closed);
    QCOMPARE(h.runtimeOf("server 2"), behind);
    QVERIFY(behind->session().link().isOpen());
}

void TestWorkspaces::passwordAskedOnceWhenNoneIsKept()
{
    Harness h;
    FakeServer bravo;
    bravo.keepStatusQueriesApart();
    h.folder.write("servers.ini", serverSection(2, "Bravo", bravo.port()));
    QVERIFY(h.start());
    ServerEntryFields answer;
    answer.name = "Bravo";
    answer.server = {"127.0.0.1", bravo.port(), "given"};
    answer.passwordInFile = false;
    h.dialogs.serverEntryAnswers = {answer};

    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.serverEntryAsks.size(), 1, 3000);
    // The password given takes effect in the open workspace: its next request carries it.
    QTRY_VERIFY(h.workspaceOf("server 2"));
    core::ServerSession& session = h.workspaceOf("server 2")->runtime().session();
    QTRY_COMPARE_WITH_TIMEOUT(session.prefix(), core::rconPrefix("given"), 10000);
    QTRY_VERIFY(session.link().isOpen());
    session.send("status");
    QVERIFY(bravo.waitForDatagrams(1));
    QCOMPARE(bravo.received().last(), core::rconPrefix("given") + "status");
    QVERIFY(!h.folder.read("servers.ini").contains("given"));

    // Closed and opened again within the run: not asked again.
    emit h.frame->findChild<QTabWidget*>("workspaces")->tabCloseRequested(1);
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTest::qWait(300);
    QCOMPARE(h.dialogs.serverEntryAsks.size(), 1);
}

// With nothing typed, the status bar says within a poll period that the server stopped answering, and that it
// answers again once it does.
void TestWorkspaces::connectionStateFollowsThePoll()
{
    Harness h;
    QVERIFY(h.start());
    h.poller().stop();
    h.poller().setIntervalMs(300);
    h.poller().start();
    QTRY_VERIFY2_WITH_TIMEOUT(h.frame->panelText(1).contains(QStringLiteral(" - no answer for ")),
        qPrintable(h.frame->panelText(1) + QString::number(int(h.poller().state("server 1").state))), 5000);
    QVERIFY(h.server.received().isEmpty());

    h.server.setResponder([](const QByteArray& request) -> QList<QByteArray> {
        if (!request.startsWith("\xFF\xFF\xFF\xFFgetstatus "))
            return {};
        const QByteArray challenge = request.mid(14);
        return {"\xFF\xFF\xFF\xFFstatusResponse\n\\challenge\\" + challenge
            + "\\mapname\\oa_dm1\\sv_maxclients\\8\\sv_hostname\\x\n"};
    });
    QTRY_VERIFY_WITH_TIMEOUT(h.frame->panelText(1).contains(QStringLiteral(" - answering")), 5000);
    QVERIFY(h.server.received().isEmpty());
    QVERIFY(!h.server.statusQueries().isEmpty());
}

// The status bar's byte counter counts what the server in front sent, the program's own reads included (they
// are bytes received too), and reads the same after the admin looked at another tab and came back.
void TestWorkspaces::byteCounterIsTheSessionsTotal()
{
    Harness h;
    FakeServer bravo;
    bravo.keepStatusQueriesApart();
    h.folder.write("servers.ini", serverSection(2, "Bravo", bravo.port(), "pw2"));
    QVERIFY(h.start());
    QVERIFY(h.introduceAndAnswer());

    // A read of the program's own, which the console does not show.
    bool answered = false;
    QVERIFY(h.session().ask(
        "cvarlist", [&answered](const core::AskedAnswers::Answer&) { answered = true; }, h.frame.get(),
        core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly));
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(FakeServer::printDatagram("S     sv_hostname \"x\"\n"));
    h.server.reply(FakeServer::printDatagram("1 total cvars\n1 cvar indexes\n"));
    QTRY_VERIFY_WITH_TIMEOUT(answered, 3000);
    const QString total = QString::number(h.session().bytesReceived());
    QTRY_COMPARE_WITH_TIMEOUT(h.frame->panelText(2), total, 2000);

    // Another tab in front, then this one again, clicked as the admin clicks them.
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_VERIFY(h.workspaceOf("server 2"));
    QTRY_COMPARE(h.currentWorkspace(), h.workspaceOf("server 2"));
    auto* tabs = h.frame->findChild<QTabWidget*>("workspaces");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QTRY_COMPARE(tabs->currentIndex(), 0);
    QCOMPARE(h.frame->panelText(2), total);
}

// A servers.ini the program cannot read is told at start, where the admin looks, and left as it is.
void TestWorkspaces::unreadableServersFileIsTold()
{
    Harness h;
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    h.folder.write("servers.ini", noise);
    QVERIFY(h.start());
    QTRY_VERIFY(h.console().outputText().contains("servers.ini at "));
    QVERIFY(h.console().outputText().contains("is not an INI file"));
    QVERIFY(h.frame->statusBar()->currentMessage().contains("servers.ini"));
    QCOMPARE(h.folder.read("servers.ini"), noise);
}

// A server removed from the list while it broadcasts behind, with no tab: nothing of it goes out any more.
void TestWorkspaces::removedServerStopsAtOnce()
{
    Harness h;
    FakeServer bravo;
    QPointer<core::ServerRuntime> behind = startWithBroadcastingBravo(h, bravo);
    QVERIFY(behind);
    // Its say falls due at the timer's next second.
    behind->state().secondTick = 59;

    ServerListPane* list = h.frame->serverList();
    list->setCurrentSection("server 2");
    h.dialogs.answers = {true};
    list->removeServer();
    QVERIFY(!h.runtimeOf("server 2"));
    QTRY_VERIFY(!behind);
    QVERIFY(bravo.staysQuiet(1500));
    QVERIFY(bravo.received().isEmpty());
}

namespace {

// Clicks a button of the server list's tool bar, as the admin does.
bool clickListButton(ServerListPane* list, const char* action)
{
    auto* a = list->findChild<QAction*>(QString::fromLatin1(action));
    auto* tools = list->findChild<QToolBar*>(QStringLiteral("serverTools"));
    QWidget* button = a && tools ? tools->widgetForAction(a) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

QStringList serverMenuTexts(MainWindow& frame)
{
    auto* menu = frame.findChild<QMenu*>("servers");
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions())
        if (action->objectName().startsWith(QStringLiteral("open ")))
            texts << action->text();
    return texts;
}

} // namespace

// A server renamed or moved in its Edit dialog: its tab, the title of every window of it, the frame's title, the
// status bar and the Servers menu show the new name at once, with no restart.
void TestWorkspaces::renameReachesEveryTitleAtOnce()
{
    Harness h;
    FakeServer bravo;
    bravo.keepStatusQueriesApart();
    FakeServer moved;
    moved.keepStatusQueriesApart();
    h.folder.write("servers.ini", serverSection(2, "Bravo", bravo.port(), "pw2"));
    QVERIFY(h.start());
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_VERIFY(h.workspaceOf("server 2"));
    Workspace* workspace = h.workspaceOf("server 2");
    QTRY_COMPARE(h.currentWorkspace(), workspace);
    workspace->openSchedule();
    workspace->showBans();
    QWidget* schedule = workspace->scheduleWindow();
    QWidget* bans = workspace->bansWindow();
    QVERIFY(schedule && bans);
    const QString scheduleTitle = schedule->windowTitle();
    QVERIFY2(scheduleTitle.endsWith(QStringLiteral(" \u2014 Bravo")), qPrintable(scheduleTitle));
    auto* tabs = h.frame->findChild<QTabWidget*>("workspaces");
    QCOMPARE(tabs->tabText(tabs->indexOf(workspace)), QStringLiteral("Bravo"));

    // Renamed, and moved to another port, through the list's Edit button.
    ServerListPane* list = h.frame->serverList();
    h.frame->findChild<QDockWidget*>("serverDock")->show();
    QCOMPARE(list->currentSection(), QByteArray("server 2"));
    ServerEntryFields answer;
    answer.name = "Charlie";
    answer.server = {"127.0.0.1", moved.port(), "pw2"};
    answer.passwordInFile = true;
    h.dialogs.serverEntryAnswers = {answer};
    QVERIFY(clickListButton(list, "editServer"));
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.serverEntryAsks.size(), 1, 3000);
    QCOMPARE(h.dialogs.serverEntryAsks.first().offered.name, QByteArray("Bravo"));

    const QString suffix = QStringLiteral(" \u2014 Charlie");
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(tabs->indexOf(workspace)), QStringLiteral("Charlie"), 3000);
    QCOMPARE(schedule->windowTitle(), scheduleTitle.chopped(QStringLiteral(" \u2014 Bravo").size()) + suffix);
    QVERIFY2(bans->windowTitle().endsWith(suffix) && !bans->windowTitle().contains("Bravo"),
        qPrintable(bans->windowTitle()));
    QVERIFY2(workspace->console()->windowTitle().endsWith(suffix), qPrintable(workspace->console()->windowTitle()));
    QCOMPARE(h.frame->windowTitle(), QStringLiteral("Ashgrove Remote console") + suffix);
    auto* serverPanel = h.frame->findChild<QLabel*>("serverPanel");
    QVERIFY(serverPanel && serverPanel->isVisibleTo(h.frame.get()));
    QCOMPARE(serverPanel->text(), QStringLiteral("Charlie"));
    QVERIFY2(serverMenuTexts(*h.frame).filter(QStringLiteral("Charlie")).size() == 1
            && serverMenuTexts(*h.frame).filter(QStringLiteral("Bravo")).isEmpty(),
        qPrintable(serverMenuTexts(*h.frame).join(QStringLiteral(", "))));
    // The status bar's connection names the new address, and commands go there.
    QTRY_VERIFY2_WITH_TIMEOUT(h.frame->panelText(1).contains(QStringLiteral(":%1").arg(moved.port())),
        qPrintable(h.frame->panelText(1)), 3000);
    h.typeCommand(QStringLiteral("status"));
    QTRY_VERIFY_WITH_TIMEOUT(moved.received().contains(core::rconPrefix("pw2") + "status"), 3000);
    QVERIFY(!bravo.received().contains(core::rconPrefix("pw2") + "status"));

    // Renamed again: titles never pile up names.
    answer.name = "Delta";
    h.dialogs.serverEntryAnswers = {answer};
    QVERIFY(clickListButton(list, "editServer"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(tabs->indexOf(workspace)), QStringLiteral("Delta"), 3000);
    QCOMPARE(schedule->windowTitle(), scheduleTitle.chopped(QStringLiteral(" \u2014 Bravo").size())
            + QStringLiteral(" \u2014 Delta"));
}

// The server list's current row is the server in front, so that its Edit and Remove act on that one.
void TestWorkspaces::listRowFollowsTheTabInFront()
{
    Harness h;
    FakeServer bravo;
    FakeServer charlie;
    h.folder.write("servers.ini",
        serverSection(2, "Bravo", bravo.port(), "pw2") + serverSection(3, "Charlie", charlie.port(), "pw3"));
    QVERIFY(h.start());
    ServerListPane* list = h.frame->serverList();
    QCOMPARE(list->currentSection(), QByteArray("server 1"));
    h.frame->findChild<QAction*>("open server 3")->trigger();
    QTRY_COMPARE(list->currentSection(), QByteArray("server 3"));
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_COMPARE(list->currentSection(), QByteArray("server 2"));

    // A click on another tab moves the row with it; Edit asks about the server in front.
    auto* tabs = h.frame->findChild<QTabWidget*>("workspaces");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(h.workspaceOf("server 3"))).center());
    QTRY_COMPARE(list->currentSection(), QByteArray("server 3"));
    h.frame->findChild<QDockWidget*>("serverDock")->show();
    QVERIFY(clickListButton(list, "editServer"));
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.serverEntryAsks.size(), 1, 3000);
    QCOMPARE(h.dialogs.serverEntryAsks.first().offered.name, QByteArray("Charlie"));
}

QTEST_MAIN(TestWorkspaces)
#include "tst_workspaces.moc"
