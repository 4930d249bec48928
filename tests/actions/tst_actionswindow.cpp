// The Actions window through the whole program: a change typed in the console appears in it as it is logged
// (a read does not), the server chosen and the filter narrow it, and "Export CSV..." writes what it shows to a
// file of the owner's only, or tells why it could not.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "actions/ActionsWindow.h"
#include "core/ActionsLog.h"
#include "support/FileMode.h"
#include "support/Harness.h"

namespace {

template <typename T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

ActionsWindow* openActions(Harness& h)
{
    QAction* entry = h.frame->findChild<QAction*>(QStringLiteral("showActions"));
    if (!entry || !entry->isEnabled())
        return nullptr;
    entry->trigger();
    return h.frame->findChild<ActionsWindow*>(QStringLiteral("actionsWindow"));
}

QList<QStringList> shownRows(QWidget* window)
{
    auto* list = control<QTreeWidget>(window, "actionsList");
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList texts;
        for (int column = ActionsWindow::ServerColumn; column < list->columnCount(); ++column)
            texts.append(list->topLevelItem(i)->text(column));
        rows.append(texts);
    }
    return rows;
}

// Answers every request as a real server does: a set with nothing, a kick with its broadcast.
QList<QByteArray> answer(const QByteArray& request)
{
    if (request.contains("clientkick"))
        return {FakeServer::printDatagram("broadcast: print \"Ayumi^7 was kicked\\n\"\n")};
    if (request.endsWith("status"))
        return {FakeServer::printDatagram("map: oa_dm1\n")};
    return {FakeServer::printDatagram("")};
}

} // namespace

class TestActionsWindow : public QObject {
    Q_OBJECT
private slots:
    void showsChangesAsTheyAreLogged();
    void exportWritesWhatIsShown();
};

void TestActionsWindow::showsChangesAsTheyAreLogged()
{
    Harness h;
    // A second server, with an action logged in an earlier run.
    h.folder.write(
        QStringLiteral("servers.ini"), "[server 2]\r\nName=^1Bravo\r\nIPAddress=127.0.0.1\r\nport=27999\r\n");
    QVERIFY(QDir().mkpath(h.folder.file(QStringLiteral("servers/server 2"))));
    const QString bravoLog = h.folder.file(QStringLiteral("servers/server 2/actions.log"));
    QVERIFY(core::appendAction(bravoLog,
        {QDateTime::currentDateTimeUtc().addDays(-1), "bob", "map oa_dm2", core::Action::Outcome::NoAnswer, {}}));
    QVERIFY(h.start());
    h.server.setResponder(answer);
    QCOMPARE(h.directory->actionsLogPath("server 2"), bravoLog);
    ActionsWindow* window = openActions(h);
    QVERIFY(window);
    // The server in front is chosen: its log is empty so far.
    QCOMPARE(control<QComboBox>(window, "actionsServer")->currentIndex(), 1);
    QCOMPARE(control<QTreeWidget>(window, "actionsList")->topLevelItemCount(), 0);
    QCOMPARE(control<QLabel>(window, "actionsCount")->text(), QStringLiteral("0 actions"));
    QVERIFY(!control<QPushButton>(window, "exportActions")->isEnabled());

    h.typeCommand(QStringLiteral("set g_testval 4"));
    h.typeCommand(QStringLiteral("status"));
    h.typeCommand(QStringLiteral("clientkick 3"));
    QTRY_COMPARE(shownRows(window).size(), 2);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(h.server.port());
    const QString user = QString::fromLatin1(core::desktopUser());
    // Newest first.
    QCOMPARE(shownRows(window),
        (QList<QStringList>{{server, user, "clientkick 3", "answered", "broadcast: print \"Ayumi was kicked\\n\""},
            {server, user, "set g_testval 4", "answered", ""}}));

    // The filter matches any column, in any letter case.
    QTest::keyClicks(control<QLineEdit>(window, "actionsFilter"), QStringLiteral("G_TEST"));
    QCOMPARE(shownRows(window).size(), 1);
    QCOMPARE(shownRows(window).first()[2], QStringLiteral("set g_testval 4"));
    QCOMPARE(control<QLabel>(window, "actionsCount")->text(), QStringLiteral("1 of 2 actions"));
    QTest::keyClick(control<QLineEdit>(window, "actionsFilter"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control<QLineEdit>(window, "actionsFilter"), Qt::Key_Delete);
    QCOMPARE(shownRows(window).size(), 2);

    // Every server: the other server's action too, under its name (colour codes left out), oldest last.
    auto* servers = control<QComboBox>(window, "actionsServer");
    servers->setFocus();
    QTest::keyClick(servers, Qt::Key_Home);
    QCOMPARE(servers->currentText(), QStringLiteral("All servers"));
    QCOMPARE(shownRows(window).size(), 3);
    QCOMPARE(shownRows(window).last(), (QStringList{"Bravo", "bob", "map oa_dm2", "no answer", ""}));
    QTest::keyClick(servers, Qt::Key_End);
    QCOMPARE(servers->currentText(), QStringLiteral("Bravo"));
    QCOMPARE(shownRows(window).size(), 1);
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestActionsWindow::exportWritesWhatIsShown()
{
    Harness h;
    QVERIFY(h.start());
    h.server.setResponder(answer);
    h.typeCommand(QStringLiteral("set g_testval 7"));
    h.typeCommand(QStringLiteral("set sv_hostname \"a, b\""));
    QTRY_COMPARE(core::readActions(h.folder.read(QStringLiteral("actions.log"))).size(), 2);
    QCOMPARE(fileMode(h.folder.file(QStringLiteral("actions.log"))), 0600);

    ActionsWindow* window = openActions(h);
    QVERIFY(window);
    QList<QString> offered;
    QString target = h.folder.file(QStringLiteral("export.csv"));
    window->setFileQuestion([&](QWidget*, const QString& proposed) {
        offered.append(proposed);
        return target;
    });
    QTest::keyClicks(control<QLineEdit>(window, "actionsFilter"), QStringLiteral("hostname"));
    QTest::mouseClick(control<QPushButton>(window, "exportActions"), Qt::LeftButton);
    QCOMPARE(offered.size(), 1);
    QVERIFY(offered.first().endsWith(QStringLiteral(".csv")));
    const QByteArray csv = h.folder.read(QStringLiteral("export.csv"));
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 3); // the title row, one action, and nothing after the last line end
    QVERIFY2(lines[1].contains(",\"set sv_hostname \"\"a, b\"\"\",answered,"), lines[1].constData());
    QCOMPARE(fileMode(target), 0600);
    QVERIFY(h.dialogs.boxes.isEmpty());

    // A file that cannot be written is told, with its name.
    target = h.folder.file(QStringLiteral("no/such/folder/export.csv"));
    QTest::mouseClick(control<QPushButton>(window, "exportActions"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes.first().text.contains(target));
    // Cancelled: nothing written, nothing told.
    target.clear();
    QTest::mouseClick(control<QPushButton>(window, "exportActions"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
}

QTEST_MAIN(TestActionsWindow)
#include "tst_actionswindow.moc"
