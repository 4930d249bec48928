// The frame: start-up order, title, menus, status bar, the console inside the frame, ":: Maps", the
// broadcast timer's wiring, and closing.
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "maps/MapsWindow.h"
#include "messages/ScheduleWindow.h"
#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "servers/ServerListPane.h"
#include "shell/StatusPanel.h"
#include "support/Harness.h"

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startUp();
    void menus();
    void keysShownAndWorking();
    void statusBarPanels();
    void serverStateNeverSqueezed();
    void mapsOpensOnce();
    void userListClearsSnapshotAndSendsStatus();
    void timerBroadcastsDueMessages();
    void consoleCannotBeClosedAlone();
    void scheduleWindowOpensOnce();
    void windowsOpenOnTheScreen();
    void closingFrameClosesOwnedWindows();
};

void TestMainWindow::startUp()
{
    Harness h;
    h.folder.write("messages.txt", "\"hello\",\"1\"\r\n");
    QVERIFY(h.start());
    QCOMPARE(h.frame->windowTitle(), QStringLiteral("Ashgrove Remote console"));
    QCOMPARE(h.frame->objectName(), QStringLiteral("main"));
    QCOMPARE(h.state().secondTick, qint16(1));
    QCOMPARE(h.state().scheduleRows, (core::MessTable{{"hello", "1"}}));
    QCOMPARE(h.state().messPath, h.folder.file("messages.txt"));
    QCOMPARE(h.state().iniPath, h.folder.file("console.ini"));
    QCOMPARE(h.state().usersPath, h.folder.file("users.txt"));

    // The console is the frame's only child, inside the frame, captioned "command console".
    QMdiArea* mdi = h.frame->findChild<QMdiArea*>();
    QVERIFY(mdi);
    QCOMPARE(mdi->subWindowList().size(), 1);
    QMdiSubWindow* sub = mdi->subWindowList().first();
    QCOMPARE(sub->widget()->objectName(), QStringLiteral("Form1"));
    QCOMPARE(sub->windowTitle(), QStringLiteral("command console"));
    QVERIFY(sub->isVisible());
    // The link belongs to the server's runtime, below the windows: no widget owns it.
    QCOMPARE(h.session().link().objectName(), QStringLiteral("WSClient"));
    QVERIFY(!h.frame->findChild<QObject*>("WSClient"));
    QVERIFY(h.frame->findChild<QWidget*>("Form1")->findChild<QWidget*>("comLine"));
    QVERIFY(h.frame->findChild<QWidget*>("Form1")->findChild<QWidget*>("cOutput"));

    // It opens at its own size, with the command line and the pane in view; not shrunk to a title bar.
    QWidget* console = sub->widget();
    QCOMPARE(console->size(), console->sizeHint());
    const QRect inside(QPoint(0, 0), console->size());
    QVERIFY(inside.contains(console->findChild<QWidget*>("comLine")->geometry()));
    QVERIFY(console->findChild<QWidget*>("cOutput")->height() > 0);
    // At the area's top left, where it fits whole: it is not pushed off to one side with a scroll bar to
    // reach it (it was built while the area was still small).
    QCOMPARE(sub->pos(), QPoint(0, 0));
    QVERIFY(mdi->viewport()->rect().contains(sub->geometry()));
    QTRY_VERIFY(!mdi->horizontalScrollBar()->isVisible());

    // With one server the list is out of sight; asked for from the Servers menu, it shows that server, its
    // schedule broadcasting.
    QDockWidget* dock = h.frame->findChild<QDockWidget*>("serverDock");
    QVERIFY(dock && !dock->isVisible());
    QMenu* servers = h.frame->findChild<QMenu*>("servers");
    QVERIFY(servers);
    servers->popup(h.frame->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(servers));
    QAction* showList = h.frame->findChild<QAction*>("showServerList");
    QTest::mouseClick(servers, Qt::LeftButton, {}, servers->actionGeometry(showList).center());
    QTRY_VERIFY(dock->isVisible());
    QTreeView* table = dock->findChild<QTreeView*>("serverTable");
    QVERIFY(table);
    QTRY_VERIFY(table->isVisible());
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, ServerListPane::AddressColumn).data().toString(),
        QStringLiteral("127.0.0.1:%1").arg(h.server.port()));
    QCOMPARE(table->model()->index(0, ServerListPane::BroadcastColumn).data().toString(), QStringLiteral("on"));
}

void TestMainWindow::menus()
{
    Harness h;
    QVERIFY(h.start());
    const QList<QAction*> top = h.frame->menuBar()->actions();
    QCOMPARE(top.size(), 5);
    QCOMPARE(top[0]->menu()->objectName(), QStringLiteral("main_set"));
    QCOMPARE(top[0]->text(), QStringLiteral("&Server"));
    QCOMPARE(top[1]->menu()->objectName(), QStringLiteral("com"));
    QCOMPARE(top[1]->text(), QStringLiteral("&Tools"));

    auto items = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->objectName() + '=' + a->text();
        return out;
    };
    QCOMPARE(items(top[0]->menu()), (QStringList{"sp=:: Properties", "gp=:: Game", "wp=:: Weapon", "com_bans=:: Bans",
                                        "saveSnapshot=Save snapshot", "=", "set_file=Settings file...",
                                        "=When the window is &closed", "=", "quitAction=&Quit"}));
    // The console in front: its actions, filled as the menu opens.
    QCOMPARE(top[2]->menu()->objectName(), QStringLiteral("consoleMenu"));
    emit top[2]->menu()->aboutToShow();
    QCOMPARE(items(top[2]->menu()),
        (QStringList{"findAction=&Find...", "findNextAction=Find &Next", "findPreviousAction=Find &Previous",
            "clearAction=C&lear", "saveTranscriptAction=&Save transcript as...", "zoomInAction=Larger &text",
            "zoomOutAction=S&maller text", "refreshNamesAction=Ask the server again for &command names",
            "showCodesAction=Show colour &codes", "wrapLinesAction=&Wrap long lines"}));
    // The list of servers, each to open in a tab; with console.ini alone, the one server it names.
    QCOMPARE(top[3]->menu()->objectName(), QStringLiteral("servers"));
    QCOMPARE(items(top[3]->menu()),
        (QStringList{"showServerList=Server list", "=",
            QStringLiteral("open server 1=server 1 (127.0.0.1:%1)").arg(h.server.port())}));
    QCOMPARE(top[4]->menu()->objectName(), QStringLiteral("help"));
    QCOMPARE(items(top[4]->menu()), (QStringList{"openLogs=Open log folder", "keyboardShortcuts=Keyboard shortcuts",
                                        "about=About Quillmark"}));
    QCOMPARE(
        items(top[1]->menu()), (QStringList{"com_u=:: User list", "com_m=:: Maps", "com_rotation=:: Map rotation", "com_mess=:: Server Message ",
                                   "showPlayers=:: Players", "showActions=Actions log...", "=", "sendToServers=Send to servers...",
                                   "compareServers=Compare servers..."}));
}

void TestMainWindow::keysShownAndWorking()
{
    Harness h;
    QVERIFY(h.start());
    h.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.frame.get()));
    const auto keyOf = [&h](const char* name) {
        QAction* action = h.frame->findChild<QAction*>(QString::fromLatin1(name));
        return action ? action->shortcut().toString(QKeySequence::PortableText) : QStringLiteral("(no action)");
    };
    // Every everyday action has its key, shown beside it in its menu.
    const QList<std::pair<const char*, QString>> keys{{"quitAction", "Ctrl+Q"}, {"com_u", "Ctrl+Shift+U"},
        {"com_m", "Ctrl+Shift+M"}, {"com_mess", "Ctrl+Shift+B"}, {"findAction", "Ctrl+F"}, {"clearAction", "Ctrl+L"},
        {"zoomInAction", "Ctrl++"}, {"zoomOutAction", "Ctrl+-"}};
    for (const auto& [name, key] : keys)
        QCOMPARE(keyOf(name), key);

    // Help > Keyboard shortcuts lists them with the command line's own keys.
    h.frame->findChild<QAction*>("keyboardShortcuts")->trigger();
    QCOMPARE(h.dialogs.boxes.size(), 1);
    const QString listed = h.dialogs.boxes.first().text;
    for (const auto& [name, key] : keys) {
        const QString native = QKeySequence(key).toString(QKeySequence::NativeText);
        QVERIFY2(listed.contains(native), qPrintable(native + " missing from:\n" + listed));
    }
    QVERIFY2(listed.contains("Tab") && listed.contains("Up"), qPrintable(listed));

    // The keys work from the command line, where the admin types.
    QLineEdit* line = h.console().commandLine()->lineEdit();
    line->setFocus();
    QTest::keyClick(line, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().last(), h.prefix() + "status");
    QTest::keyClick(line, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(h.console().outputText(), QByteArray());
    QVERIFY(h.frame->isVisible());
    QTest::keyClick(line, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!h.frame->isVisible());
}

void TestMainWindow::statusBarPanels()
{
    Harness h;
    QVERIFY(h.start());
    QStatusBar* bar = h.frame->findChild<QStatusBar*>("StatusBar1");
    QVERIFY(bar);
    QStringList texts;
    for (int i = 1; i <= 5; ++i)
        texts << bar->findChild<StatusPanel*>(QStringLiteral("panel%1").arg(i))->text();
    QCOMPARE(texts,
        (QStringList{QStringLiteral("socket open 127.0.0.1:%1").arg(h.server.port()), "", "NUM", "CAPS", "INS"}));

    // Insert toggles the INS indicator.
    StatusPanel* ins = bar->findChild<StatusPanel*>("panel5");
    const bool before = ins->isEnabled();
    QWidget* line = h.console().findChild<QWidget*>("comLine");
    line->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    QCOMPARE(ins->isEnabled(), !before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    QCOMPARE(ins->isEnabled(), before);
}

void TestMainWindow::serverStateNeverSqueezed()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    // The frame's own first width.
    h.frame->resize(960, 640);
    QTRY_COMPARE(h.frame->width(), 960);
    auto* state = h.frame->findChild<StatusPanel*>("panel1");
    auto* paused = h.frame->findChild<QLabel*>("pausedPanel");
    QVERIFY(state && paused);
    // The whole of the state's text fits in its panel, and the window kept the width it was given.
    auto stateWhole = [&] {
        const int needed = state->fontMetrics().horizontalAdvance(state->text()) + 2 * state->frameWidth() + 6;
        return state->isVisible() && state->width() >= needed;
    };

    // The server refuses the password: the long note of what is held back appears beside the state.
    h.typeCommand(QStringLiteral("status"));
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(FakeServer::printDatagram("Bad rconpassword.\n"));
    QTRY_VERIFY(paused->isVisible());
    QVERIFY(paused->text().contains(QStringLiteral("paused")));
    QTest::qWait(50);
    QVERIFY2(stateWhole(), qPrintable(QStringLiteral("%1 px for \"%2\"").arg(state->width()).arg(state->text())));
    QCOMPARE(h.frame->width(), 960);
    // The note itself is shortened into the room left, whole in its tooltip.
    QVERIFY(paused->width() > 0);
    QCOMPARE(paused->toolTip(), paused->text());

    // A long message of the status bar's own, and a state text that grows.
    h.frame->statusBar()->showMessage(QString(300, QLatin1Char('m')));
    h.server.clearReceived();
    h.typeCommand(QStringLiteral("status"));
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    QTRY_VERIFY(!paused->isVisible());
    QTest::qWait(50);
    QVERIFY2(stateWhole(), qPrintable(QStringLiteral("%1 px for \"%2\"").arg(state->width()).arg(state->text())));
    QCOMPARE(h.frame->width(), 960);
}

void TestMainWindow::mapsOpensOnce()
{
    Harness h;
    QVERIFY(h.start());
    QAction* maps = h.frame->findChild<QAction*>("com_m");
    maps->trigger();
    QPointer<MapsWindow> first = h.mapsWindow();
    QVERIFY(first && first->isVisible());
    first->showMinimized();
    maps->trigger();
    QCOMPARE(h.mapsWindow(), first.data());
    QTRY_VERIFY(!first->isMinimized());
    QCOMPARE(h.frame->findChildren<MapsWindow*>().size(), 1);
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestMainWindow::userListClearsSnapshotAndSendsStatus()
{
    // A request in the middle of a cycle starts the snapshot over: what came before it is not kept.
    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(300, 3000);
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.session().playerListPending());
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(FakeServer::printDatagram("map: half a cycle\n"));
    QTRY_VERIFY(h.folder.read("users.txt").contains("half a cycle"));
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received(),
        (QList<QByteArray>{"\xFF\xFF\xFF\xFFrcon secret status", "\xFF\xFF\xFF\xFFrcon secret status"}));
    h.server.reply(
        FakeServer::printDatagram("map: oa_dm1\ncl score ping name address rate\n--\n 0 0 0 Ann  ^7bot 1\n"));
    QTRY_VERIFY(!h.session().playerListPending());
    QCOMPARE(h.folder.read("users.txt"),
        QByteArray("map: oa_dm1\rcl score ping name address rate\r--\r 0 0 0 Ann  ^7bot 1\r\r\n"));
}

void TestMainWindow::timerBroadcastsDueMessages()
{
    Harness h;
    h.folder.write("messages.txt", "\"every minute\",\"1\"\r\n\"every two\",\"2\"\r\n");
    QVERIFY(h.start());
    QCOMPARE(h.messTimer().interval(), 1000);
    QVERIFY(h.messTimer().isActive());

    h.state().secondTick = 120;
    h.messTick();
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received(),
        (QList<QByteArray>{
            "\xFF\xFF\xFF\xFFrcon secret say \"every minute\"", "\xFF\xFF\xFF\xFFrcon secret say \"every two\""}));
    QCOMPARE(h.state().secondTick, qint16(121));
    h.messTick();
    QVERIFY(h.server.staysQuiet(100));
}

void TestMainWindow::consoleCannotBeClosedAlone()
{
    Harness h;
    QVERIFY(h.start());
    QMdiSubWindow* sub = h.consoleFrame();
    // No close button offered, and the console opens at a size to work in, not collapsed to its title.
    QVERIFY(!(sub->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
    QVERIFY(sub->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY2(h.console().width() >= 400 && h.console().height() >= 250,
        qPrintable(QStringLiteral("%1x%2").arg(h.console().width()).arg(h.console().height())));
    QVERIFY(!sub->close());
    QVERIFY(sub->isVisible());
    QCOMPARE(h.frame->findChild<QMdiArea*>()->subWindowList().size(), 1);

    sub->showMinimized();
    QVERIFY(sub->isMinimized());
    sub->showMaximized();
    QVERIFY(sub->isMaximized());
    sub->showNormal();
    QVERIFY(!sub->isMaximized() && !sub->isMinimized());

    // Still the same console with the same link.
    h.console().send(h.prefix() + "still here");
    QVERIFY(h.server.waitForDatagrams(1));
}

void TestMainWindow::scheduleWindowOpensOnce()
{
    Harness h;
    QVERIFY(h.start());
    QAction* open = h.frame->findChild<QAction*>("com_mess");
    open->trigger();
    ScheduleWindow* first = h.scheduleWindow();
    QVERIFY(first && first->isVisible());
    open->trigger();
    QCOMPARE(h.scheduleWindow(), first);
    QCOMPARE(h.frame->findChildren<ScheduleWindow*>().size(), 1);
    QCOMPARE(first->windowTitle(), QStringLiteral("Server messages schedule"));

    // Minimised, then chosen again: it comes back.
    first->showMinimized();
    QTRY_VERIFY(first->isMinimized());
    open->trigger();
    QTRY_VERIFY(!first->isMinimized());
    QVERIFY(first->isVisible());
}

// Windows the frame opens land wholly on the screen, wherever the frame stands: the Users window is centred
// over the frame, the others may be placed anywhere by the window system.
void TestMainWindow::windowsOpenOnTheScreen()
{
    Harness h;
    QVERIFY(h.start("secret", "[Game]\r\ng_gametype=\r\n"));
    const QRect screen = h.frame->screen()->availableGeometry();
    h.frame->resize(400, 300);
    h.frame->move(screen.right() - 250, screen.bottom() - 150);
    h.askedAnswers().setTimings(150, 3000);
    QVERIFY(h.introduce());
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(FakeServer::printDatagram("map: x\ncl score ping name address rate\n--\n 0 0 0 Ann  ^7bot 1\n"));
    QTRY_VERIFY(h.usersWindow());
    QTRY_VERIFY(screen.contains(h.usersWindow()->frameGeometry()));

    // Left partly off the screen and opened again.
    h.frame->findChild<QAction*>("gp")->trigger();
    QWidget* props = h.propertyWindow();
    QVERIFY(props && props->isVisible());
    props->move(screen.left() - 100, screen.bottom() - 30);
    h.frame->findChild<QAction*>("gp")->trigger();
    QTRY_VERIFY(screen.contains(props->frameGeometry()));
}

void TestMainWindow::closingFrameClosesOwnedWindows()
{
    Harness h;
    QVERIFY(h.start());
    h.frame->findChild<QAction*>("com_mess")->trigger();
    QPointer<ScheduleWindow> schedule = h.scheduleWindow();
    QVERIFY(schedule && schedule->isVisible());
    QVERIFY(h.frame->close());
    QTRY_VERIFY(!schedule || !schedule->isVisible());
    QVERIFY(!h.frame->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
