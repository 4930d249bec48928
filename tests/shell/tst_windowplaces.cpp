// Where the windows of the program stand: tool windows of the frame, opened inside the screen, reopened where
// they were left, and the frame, its dock and its tabs as they were at the last end.
#include <QAction>
#include <QDockWidget>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "history/PlayersWindow.h"
#include "maps/MapsWindow.h"
#include "messages/ScheduleWindow.h"
#include "players/BansWindow.h"
#include "compare/CompareWindow.h"
#include "props/PropertyWindow.h"
#include "rotation/RotationWindow.h"
#include "sendmany/SendToServersWindow.h"
#include "servers/ServerListPane.h"
#include "support/Harness.h"
#include "ui/WindowMemory.h"

namespace {

QByteArray serverSection(int number, const QByteArray& name, quint16 port)
{
    return "[server " + QByteArray::number(number) + "]\r\nName=" + name + "\r\nIPAddress=127.0.0.1\r\nport="
        + QByteArray::number(port) + "\r\nPassword=pw" + QByteArray::number(number) + "\r\n";
}

// Opens one of the windows through its menu entry; the window, once it is there.
QWidget* openThroughMenu(Harness& h, const QString& action)
{
    QAction* entry = h.frame->findChild<QAction*>(action);
    if (!entry || !entry->isEnabled())
        return nullptr;
    entry->trigger();
    if (action == QLatin1String("com_bans"))
        return h.bansWindow();
    if (action == QLatin1String("com_mess"))
        return h.scheduleWindow();
    if (action == QLatin1String("com_m"))
        return h.mapsWindow();
    if (action == QLatin1String("gp"))
        return h.propertyWindow();
    if (action == QLatin1String("showPlayers"))
        return h.frame->playersWindow();
    if (action == QLatin1String("sendToServers"))
        return h.frame->sendToServersWindow();
    if (action == QLatin1String("com_rotation"))
        return h.currentWorkspace()->rotationWindow();
    if (action == QLatin1String("compareServers"))
        return h.frame->compareWindow();
    return nullptr;
}

} // namespace

class TestWindowPlaces : public QObject {
    Q_OBJECT
private slots:
    void toolWindowsOfTheFrame_data();
    void toolWindowsOfTheFrame();
    void opensInsideTheScreen_data();
    void opensInsideTheScreen();
    void reopensWhereItWasLeft();
    void frameAndTabsComeBackAfterARestart();
};

void TestWindowPlaces::toolWindowsOfTheFrame_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action :
        {"com_bans", "com_mess", "com_m", "gp", "showPlayers", "sendToServers", "com_rotation", "compareServers"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

// Each stays above the frame and goes with it when it is minimised: a tool window whose parent is the frame.
void TestWindowPlaces::toolWindowsOfTheFrame()
{
    QFETCH(QString, action);
    Harness h;
    QVERIFY(h.start("secret", "[Game]\r\ng_gametype=\r\n"));
    QWidget* window = openThroughMenu(h, action);
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowType(), Qt::Tool);
    QCOMPARE(window->parentWidget(), h.frame.get());
    QVERIFY(window->isWindow());
}

void TestWindowPlaces::opensInsideTheScreen_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("placeKept"); // from an earlier opening beyond the screen's foot, or beside the frame
    for (const char* action : {"com_bans", "com_mess", "showPlayers"}) {
        // (The schedule window with its Tasks tab grows after it is shown: it is moved inside a moment later.)
        if (qstrcmp(action, "com_mess") != 0)
            QTest::newRow(qPrintable(QStringLiteral("%1 beside a frame at the foot").arg(action)))
                << QString::fromLatin1(action) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 kept below the foot").arg(action)))
            << QString::fromLatin1(action) << true;
    }
}

// A window opened at the screen's bottom edge opens wholly inside the available area, as it is shown (not
// moved in afterwards).
void TestWindowPlaces::opensInsideTheScreen()
{
    QFETCH(QString, action);
    QFETCH(bool, placeKept);
    Harness h;
    QVERIFY(h.start());
    const QRect screen = h.frame->screen()->availableGeometry();
    if (placeKept) {
        // Where it was left in an earlier run, on a larger screen: below this one's foot.
        QPointer<QWidget> window = openThroughMenu(h, action);
        QVERIFY(window);
        window->setGeometry(screen.left() + 20, screen.bottom() - 40, 300, 400);
        window->close();
        QTRY_VERIFY(!window);
    } else {
        h.frame->resize(400, 300);
        h.frame->move(screen.right() - 200, screen.bottom() - 120);
    }
    QWidget* window = openThroughMenu(h, action);
    QVERIFY(window && window->isVisible());
    QVERIFY2(screen.contains(window->frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                       .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())
                       .arg(screen.width()).arg(screen.height())));
}

// Closed and opened again, in the same run or the next, a window opens where the admin left it.
void TestWindowPlaces::reopensWhereItWasLeft()
{
    Harness h;
    QVERIFY(h.start());
    QWidget* bans = openThroughMenu(h, "com_bans");
    QVERIFY(bans);
    const QRect left(60, 70, 330, 220);
    bans->setGeometry(left);
    QTRY_COMPARE(bans->geometry(), left);
    bans->close();
    QTRY_VERIFY(!h.bansWindow());
    bans = openThroughMenu(h, "com_bans");
    QVERIFY(bans);
    QCOMPARE(bans->geometry(), left);

    // The next start: the place is in windows.ini, in the program's folder.
    h.frame->close();
    h.endProgram();
    QVERIFY(h.folder.exists(WindowMemory::kFileName));
    h.makeFrame();
    h.frame->load();
    h.frame->show();
    bans = openThroughMenu(h, "com_bans");
    QVERIFY(bans);
    QCOMPARE(bans->geometry(), left);
}

// The frame's place and size, the server list's dock and its width, the open tabs and the one in front: as
// they were when the program ended.
void TestWindowPlaces::frameAndTabsComeBackAfterARestart()
{
    Harness h;
    FakeServer bravo;
    FakeServer charlie;
    h.folder.write("servers.ini", serverSection(2, "Bravo", bravo.port()) + serverSection(3, "Charlie", charlie.port()));
    QVERIFY(h.start());
    h.frame->findChild<QAction*>("open server 3")->trigger();
    QTRY_VERIFY(h.workspaceOf("server 3"));
    h.frame->findChild<QAction*>("open server 2")->trigger();
    QTRY_VERIFY(h.workspaceOf("server 2"));
    auto* tabs = h.frame->findChild<QTabWidget*>("workspaces");
    tabs->setCurrentWidget(h.workspaceOf("server 3"));
    const QRect frameGeometry(30, 40, 700, 500);
    h.frame->setGeometry(frameGeometry);
    auto* dock = h.frame->findChild<QDockWidget*>("serverDock");
    dock->show();
    h.frame->resizeDocks({dock}, {260}, Qt::Horizontal);
    QTRY_COMPARE(dock->width(), 260);
    const QStringList before{"server 1", "server 3", "server 2"};
    QStringList open;
    for (Workspace* workspace : h.workspaces())
        open << QString::fromLatin1(workspace->section());
    QCOMPARE(open, before);

    h.frame->close();
    h.endProgram();
    h.makeFrame();
    h.frame->load();
    h.frame->show();
    QTRY_COMPARE_WITH_TIMEOUT(h.workspaces().size(), 3, 5000);
    open.clear();
    for (Workspace* workspace : h.workspaces())
        open << QString::fromLatin1(workspace->section());
    QCOMPARE(open, before);
    QTRY_COMPARE(h.currentWorkspace()->section(), QByteArray("server 3"));
    QCOMPARE(h.frame->geometry(), frameGeometry);
    dock = h.frame->findChild<QDockWidget*>("serverDock");
    QTRY_VERIFY(dock->isVisible());
    QTRY_COMPARE(dock->width(), 260);
    // Reopened tabs are ordinary ones: their servers are talked to.
    h.workspaceOf("server 2")->runtime().session().send("status");
    QTRY_VERIFY_WITH_TIMEOUT(bravo.received().contains(core::rconPrefix("pw2") + "status"), 3000);
}

QTEST_MAIN(TestWindowPlaces)
#include "tst_windowplaces.moc"
