// The schedule window's Tasks page, driven through the whole program with key and mouse clicks against a fake
// server: adding, changing, switching off and removing tasks (the file after each step), the question a command
// that changes the server raises once when the task is made and never when it runs, "Run now" sending once, the
// form's refusals, and a refused password pausing the tasks until the server takes it again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include "EditorSteps.h"
#include "core/TaskSchedule.h"
#include "messages/TasksTab.h"
#include "support/Harness.h"

namespace {

const QTimeZone kBerlin("Europe/Berlin");
const QString kTasksFile = QStringLiteral("tasks.txt");

// The program on the fake server, its tasks on a clock the test moves: Monday 15 December 2036, from 10:00 UTC
// (11:00 in Berlin). Far ahead of the real clock, which reads the tasks file at start: nothing in it is due yet.
struct TasksBench {
    Harness h;
    QDateTime clock = QDateTime(QDate(2036, 12, 15), QTime(10, 0), QTimeZone::utc());

    bool start(const QByteArray& tasks = {}, const QByteArray& password = "secret")
    {
        if (!tasks.isEmpty())
            h.folder.write(kTasksFile, tasks);
        if (!h.start(password))
            return false;
        h.messTimer().stop();
        schedule().setClock([this] { return clock; });
        schedule().setZone(kBerlin);
        schedule().timer().stop();
        return true;
    }
    core::TaskSchedule& schedule() const { return h.runtime().tasks(); }

    // Tools > ":: Server Message ", then a click on the Tasks tab.
    QWidget* openTasks()
    {
        QWidget* editor = openEditor(h);
        auto* tabs = control<QTabWidget>(editor, "scheduleTabs");
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        if (tabs->currentWidget()->objectName() != QStringLiteral("tasksPage"))
            qFatal("the Tasks tab did not open");
        return editor;
    }
    void tickAt(int hour, int minute, int second = 0)
    {
        clock = QDateTime(QDate(2036, 12, 15), QTime(hour, minute, second), QTimeZone::utc());
        schedule().tick();
    }
};

void typeInto(QWidget* editor, const char* field, const QString& text)
{
    auto* line = control<QLineEdit>(editor, field);
    QTest::mouseClick(line, Qt::LeftButton);
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, text);
}

// A spin box (minutes) given a value as a person types it.
void typeNumber(QWidget* editor, const char* field, int value)
{
    auto* spin = control<QAbstractSpinBox>(editor, field);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, QString::number(value));
}

// A date or time typed over, section by section, as a person does once Tab has brought the focus to it (its
// first section selected). The window must be the active one for the focus to come.
void typeOver(QWidget* editor, QDateTimeEdit* edit, const QString& digits)
{
    QApplication::setActiveWindow(editor);
    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(edit->hasFocus());
    QTest::keyClicks(edit, digits);
}

// The kind combo moved with the arrow keys to `index`.
void chooseKind(QWidget* editor, int index)
{
    auto* kind = control<QComboBox>(editor, "taskKind");
    kind->setFocus();
    while (kind->currentIndex() < index)
        QTest::keyClick(kind, Qt::Key_Down);
    while (kind->currentIndex() > index)
        QTest::keyClick(kind, Qt::Key_Up);
}

void click(QWidget* editor, const char* button)
{
    auto* b = control<QPushButton>(editor, button);
    QVERIFY2(b->isEnabled(), button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// A click in a row's cell, away from a check box it may hold (at its right end).
void clickRow(QWidget* editor, int row, int column = TasksTab::CommandColumn)
{
    auto* list = control<QTreeWidget>(editor, "taskList");
    QTreeWidgetItem* item = list->topLevelItem(row);
    QVERIFY(item);
    const QRect cell = list->visualRect(list->indexFromItem(item, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 3, cell.center().y()));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{item});
    QCOMPARE(list->currentIndex().column(), column);
}

QStringList rowTexts(QWidget* editor, int row)
{
    auto* list = control<QTreeWidget>(editor, "taskList");
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item)
        return {};
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts.append(column == TasksTab::EnabledColumn ? (item->checkState(column) == Qt::Checked ? "on" : "off")
                                                       : item->text(column));
    return texts;
}

int taskRows(QWidget* editor)
{
    return control<QTreeWidget>(editor, "taskList")->topLevelItemCount();
}

QList<QByteArray> rconRequests(const FakeServer& server)
{
    QList<QByteArray> requests;
    for (const QByteArray& datagram : server.received())
        requests.append(datagram.mid(4));
    return requests;
}

} // namespace

class TestTasksTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(kBerlin.isValid()); }
    void addChangeSwitchOffRemove();
    void changingCommandAsksOnceWhenMade();
    void runNowSendsOnce();
    void formRefusals_data();
    void formRefusals();
    void refusedPasswordPausesTasks();
    void noPasswordSendsNoTask();
};

void TestTasksTab::addChangeSwitchOffRemove()
{
    TasksBench bench;
    QVERIFY(bench.start());
    QWidget* editor = bench.openTasks();
    // The page has room: the window grew to show it whole, and it says in which zone times are read.
    auto* page = control<QWidget>(editor, "tasksPage");
    QVERIFY(page->width() >= page->minimumSizeHint().width());
    QVERIFY(page->height() >= page->minimumSizeHint().height());
    QVERIFY2(control<QLabel>(editor, "tasksZone")->text().contains(QStringLiteral("Europe/Berlin (UTC+01:00)")),
        qPrintable(control<QLabel>(editor, "tasksZone")->text()));
    QCOMPARE(taskRows(editor), 0);
    QVERIFY(!control<QPushButton>(editor, "runTaskNow")->isEnabled());

    typeInto(editor, "taskCommand", QStringLiteral("say hello there"));
    chooseKind(editor, 0);
    typeNumber(editor, "taskMinutes", 15);
    click(editor, "addTask");
    QCOMPARE(taskRows(editor), 1);
    QCOMPARE(
        rowTexts(editor, 0), (QStringList{"say hello there", "every 15 minutes", "on", "", "", "2036-12-15 11:15:00"}));
    QVERIFY(bench.h.dialogs.boxes.isEmpty()); // a say changes nothing: no question
    QVERIFY(bench.h.folder.read(kTasksFile).contains("command=say hello there\nwhen=every 15\nenabled=yes\n"));

    // Changed to daily at 06:30 on weekdays, in the form, then saved.
    clickRow(editor, 0);
    chooseKind(editor, 1);
    auto* time = control<QTimeEdit>(editor, "taskTime");
    typeOver(editor, time, QStringLiteral("0630"));
    QCOMPARE(time->time(), QTime(6, 30));
    QTest::mouseClick(control<QCheckBox>(editor, "taskDay6"), Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>(editor, "taskDay7"), Qt::LeftButton);
    click(editor, "saveTask");
    QCOMPARE(taskRows(editor), 1);
    QCOMPARE(rowTexts(editor, 0)[TasksTab::WhenColumn].left(15), QStringLiteral("daily at 06:30 "));
    // Monday 11:00 in Berlin: the next weekday at 06:30 is Tuesday.
    QCOMPARE(rowTexts(editor, 0)[TasksTab::NextRunColumn], QStringLiteral("2036-12-16 06:30:00"));
    QVERIFY(bench.h.folder.read(kTasksFile).contains("when=daily 06:30 mon,tue,wed,thu,fri\n"));

    // Switched off in the list's "On" column: written, and no next run.
    clickRow(editor, 0, TasksTab::EnabledColumn);
    QTest::keyClick(control<QTreeWidget>(editor, "taskList"), Qt::Key_Space);
    QCOMPARE(rowTexts(editor, 0)[TasksTab::EnabledColumn], QStringLiteral("off"));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::NextRunColumn], QStringLiteral("none"));
    QVERIFY(bench.h.folder.read(kTasksFile).contains("enabled=no\n"));
    QVERIFY(!control<QCheckBox>(editor, "taskEnabled")->isChecked());

    // Remove asks; No keeps it, Yes removes it.
    bench.h.dialogs.answers = {false, true};
    click(editor, "removeTask");
    QCOMPARE(taskRows(editor), 1);
    click(editor, "removeTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 2);
    QCOMPARE(bench.h.dialogs.boxes.first().text, QStringLiteral("Remove task \"say hello there\"?"));
    QCOMPARE(taskRows(editor), 0);
    QVERIFY(!bench.h.folder.read(kTasksFile).contains("say hello there"));
    QVERIFY(bench.h.server.received().isEmpty());

    // Opened again: the list is the file's.
    typeInto(editor, "taskCommand", QStringLiteral("kickbots"));
    chooseKind(editor, 3);
    QVERIFY(!control<QCheckBox>(editor, "taskEnabled")->isChecked()); // as the form last showed
    QTest::mouseClick(control<QCheckBox>(editor, "taskEnabled"), Qt::LeftButton);
    bench.h.dialogs.answers = {true};
    click(editor, "addTask");
    editor->close();
    QTRY_VERIFY(!bench.h.scheduleWindow());
    editor = bench.openTasks();
    QCOMPARE(
        rowTexts(editor, 0), (QStringList{"kickbots", "at each map change", "on", "", "", "at the next map change"}));
}

void TestTasksTab::changingCommandAsksOnceWhenMade()
{
    TasksBench bench;
    QVERIFY(bench.start());
    QWidget* editor = bench.openTasks();
    typeInto(editor, "taskCommand", QStringLiteral("set g_testval 5"));
    typeNumber(editor, "taskMinutes", 1);

    bench.h.dialogs.answers = {false};
    click(editor, "addTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 1);
    const FakeDialogs::Box& box = bench.h.dialogs.boxes.first();
    QVERIFY(box.question);
    QCOMPARE(box.icon, Dialogs::Icon::Warning);
    QVERIFY2(box.text.startsWith(QStringLiteral("\"set g_testval 5\" changes the server.")), qPrintable(box.text));
    QCOMPARE(taskRows(editor), 0);
    QVERIFY(!bench.h.folder.exists(kTasksFile));

    bench.h.dialogs.answers = {true};
    click(editor, "addTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 2);
    QCOMPARE(taskRows(editor), 1);

    // Its time changed, the command kept: not asked again.
    clickRow(editor, 0);
    typeNumber(editor, "taskMinutes", 2);
    click(editor, "saveTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 2);
    QCOMPARE(rowTexts(editor, 0)[TasksTab::WhenColumn], QStringLiteral("every 2 minutes"));

    // It runs on its time and when asked, never asking.
    QVERIFY(bench.h.introduceAndAnswer());
    bench.tickAt(10, 2);
    QVERIFY(bench.h.server.waitForDatagrams(1));
    bench.h.server.reply(FakeServer::printDatagram(""));
    QTRY_COMPARE(rowTexts(editor, 0)[TasksTab::ResultColumn], QStringLiteral("(nothing printed)"));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::LastRunColumn], QStringLiteral("2036-12-15 11:02:00"));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::NextRunColumn], QStringLiteral("2036-12-15 11:04:00"));
    click(editor, "runTaskNow");
    QVERIFY(bench.h.server.waitForDatagrams(2));
    QCOMPARE(bench.h.dialogs.boxes.size(), 2);
    QCOMPARE(rconRequests(bench.h.server),
        (QList<QByteArray>{"rcon secret set g_testval 5", "rcon secret set g_testval 5"}));

    // A new command that changes the server is asked about when saved.
    bench.h.dialogs.answers = {false};
    typeInto(editor, "taskCommand", QStringLiteral("map oa_dm2"));
    click(editor, "saveTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 3);
    QVERIFY(bench.h.dialogs.boxes.last().text.startsWith(QStringLiteral("\"map oa_dm2\" changes the server.")));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::CommandColumn], QStringLiteral("set g_testval 5"));
}

void TestTasksTab::runNowSendsOnce()
{
    TasksBench bench;
    QVERIFY(bench.start("[task 1]\ncommand=say hi all\nwhen=daily 23:00\nmade=2036-12-15T09:00:00Z\n"));
    QVERIFY(bench.h.introduceAndAnswer());
    QWidget* editor = bench.openTasks();
    QCOMPARE(taskRows(editor), 1);
    clickRow(editor, 0);
    click(editor, "runTaskNow");
    QVERIFY(bench.h.server.waitForDatagrams(1));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::ResultColumn], QStringLiteral("waiting for the answer..."));
    bench.h.server.reply(FakeServer::printDatagram("console: hi all\n"));
    QTRY_COMPARE(rowTexts(editor, 0)[TasksTab::ResultColumn], QStringLiteral("console: hi all"));
    QVERIFY(bench.h.server.staysQuiet(300));
    QCOMPARE(rconRequests(bench.h.server), QList<QByteArray>{"rcon secret say hi all"});
    // The run the admin asked for shows in the console as a typed command does; the schedule is as it was.
    QTRY_VERIFY(bench.h.console().outputText().contains("]say hi all"));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::NextRunColumn], QStringLiteral("2036-12-15 23:00:00"));
    QVERIFY(bench.h.folder.read(kTasksFile).contains("last-result=console: hi all\n"));
}

void TestTasksTab::formRefusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("noWeekday");
    QTest::addColumn<QString>("told");
    QTest::newRow("no command") << QStringLiteral("   ") << 0 << false << QStringLiteral("A task needs a command.");
    QTest::newRow("daily on no weekday") << QStringLiteral("say x") << 1 << true
                                         << QStringLiteral("A daily task needs at least one weekday.");
    QTest::newRow("once, in the past") << QStringLiteral("say x") << 2 << false << QStringLiteral("has passed");
}

void TestTasksTab::formRefusals()
{
    QFETCH(QString, command);
    QFETCH(int, kind);
    QFETCH(bool, noWeekday);
    QFETCH(QString, told);
    TasksBench bench;
    QVERIFY(bench.start());
    QWidget* editor = bench.openTasks();
    typeInto(editor, "taskCommand", command);
    chooseKind(editor, kind);
    if (noWeekday)
        for (int day = 1; day <= 7; ++day)
            QTest::mouseClick(control<QCheckBox>(editor, QByteArray("taskDay" + QByteArray::number(day)).constData()),
                Qt::LeftButton);
    if (kind == 2) {
        // Yesterday, at the hour offered.
        auto* date = control<QDateEdit>(editor, "taskDate");
        typeOver(editor, date, QStringLiteral("20361214"));
        QCOMPARE(date->date(), QDate(2036, 12, 14));
    }
    click(editor, "addTask");
    QCOMPARE(bench.h.dialogs.boxes.size(), 1);
    QVERIFY(!bench.h.dialogs.boxes.first().question);
    QVERIFY2(bench.h.dialogs.boxes.first().text.contains(told), qPrintable(bench.h.dialogs.boxes.first().text));
    QCOMPARE(taskRows(editor), 0);
    QVERIFY(!bench.h.folder.exists(kTasksFile));
}

void TestTasksTab::refusedPasswordPausesTasks()
{
    TasksBench bench;
    QVERIFY(bench.start("[task 1]\ncommand=set g_testval 3\nwhen=every 1\nmade=2036-12-15T10:00:00Z\n"));
    QVERIFY(bench.h.introduce());
    QWidget* editor = bench.openTasks();

    // A typed command is refused: tasks pause, as broadcasts do.
    bench.h.typeCommand(QStringLiteral("status"));
    QVERIFY(bench.h.server.waitForDatagrams(1));
    bench.h.server.reply(FakeServer::printDatagram("Bad rconpassword.\n"));
    QTRY_VERIFY(!bench.h.runtime().pausedReason().isEmpty());
    QVERIFY(bench.h.runtime().pausedReason().contains(QStringLiteral("tasks")));
    bench.h.server.clearReceived();
    bench.tickAt(10, 1);
    bench.tickAt(10, 2);
    QVERIFY(bench.h.server.staysQuiet(300));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::ResultColumn], QStringLiteral("skipped: the server refuses the password"));
    QCOMPARE(rowTexts(editor, 0)[TasksTab::LastRunColumn], QString());

    // Taken again: the skipped runs are told once, and the next due run goes.
    bench.h.typeCommand(QStringLiteral("status"));
    QVERIFY(bench.h.server.waitForDatagrams(1));
    bench.h.server.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    QTRY_VERIFY(bench.h.runtime().pausedReason().isEmpty());
    QTRY_VERIFY(
        bench.h.console().outputText().contains("2 task run(s) skipped while the server refused the password."));
    bench.h.server.clearReceived();
    bench.tickAt(10, 3);
    QVERIFY(bench.h.server.waitForDatagrams(1));
    QCOMPARE(rconRequests(bench.h.server), QList<QByteArray>{"rcon secret set g_testval 3"});
}

void TestTasksTab::noPasswordSendsNoTask()
{
    TasksBench bench;
    QVERIFY(bench.start("[task 1]\ncommand=set g_testval 3\nwhen=every 1\nmade=2036-12-15T10:00:00Z\n", ""));
    QWidget* editor = bench.openTasks();
    bench.tickAt(10, 1);
    bench.tickAt(10, 2);
    QVERIFY(bench.h.server.staysQuiet(300));
    QVERIFY(bench.h.server.received().isEmpty());
    QCOMPARE(rowTexts(editor, 0)[TasksTab::ResultColumn], QStringLiteral("not sent: no rcon password is kept"));
    clickRow(editor, 0);
    click(editor, "runTaskNow");
    QCOMPARE(bench.h.dialogs.boxes.size(), 1);
    QVERIFY(bench.h.dialogs.boxes.first().text.contains(QStringLiteral("no rcon password")));
    QVERIFY(bench.h.server.staysQuiet(200));
    QVERIFY(bench.h.server.received().isEmpty());
}

QTEST_MAIN(TestTasksTab)
#include "tst_taskstab.moc"
