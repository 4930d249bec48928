// Scheduled commands and the actions log against a real OpenArena server: a task made in the Tasks tab runs
// each minute of the program's task clock and the server's variable follows its command, "Run now" sends it
// once, and the changes the program makes (a typed set, a checked kick from the Users window, a task's set)
// land in the actions log with what the server answered.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/ActionsLog.h"
#include "core/TaskSchedule.h"
#include "messages/TasksTab.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

template <typename T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// How the server logs a request from the program.
QByteArray logged(const QByteArray& command)
{
    return "Rcon from 127.0.0.1: " + command + '\n';
}

// The variable's value as the server reads it, asked from the fixture's own address.
QByteArray serverValue(OpenArenaServer& server, const QByteArray& name)
{
    const QByteArray text = server.rcon('"' + name + "\"\r").text();
    const qsizetype start = text.indexOf("is:\"");
    if (start < 0)
        return text;
    const qsizetype end = text.indexOf("^7\"", start);
    return text.mid(start + 4, end - start - 4);
}

QWidget* openTasks(Program& program)
{
    if (!program.choose("com_mess"))
        return nullptr;
    QWidget* editor = program.window.findChild<QWidget*>(QStringLiteral("Message"));
    auto* tabs = control<QTabWidget>(editor, "scheduleTabs");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    return editor;
}

void setCommand(QWidget* editor, const QString& command)
{
    auto* line = control<QLineEdit>(editor, "taskCommand");
    QTest::mouseClick(line, Qt::LeftButton);
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, command);
}

void click(QWidget* editor, const char* name)
{
    QTest::mouseClick(control<QPushButton>(editor, name), Qt::LeftButton);
}

QList<core::Action> actionsOf(Program& program)
{
    QList<core::Action> actions;
    core::readActionsFile(program.runtime().actionsLogPath(), actions);
    return actions;
}

const core::Action* findAction(const QList<core::Action>& actions, const QByteArray& command)
{
    for (const core::Action& action : actions)
        if (action.command == command)
            return &action;
    return nullptr;
}

} // namespace

class RealServerTasks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
    }
    void cleanup() { m_server.printConsoleIfFailed(); }
    void cleanupTestCase() { m_server.stop(); }

    // Made in the Tasks tab, the task runs at each minute of the task clock (moved by the test, so the test
    // takes seconds, not minutes) and the server's value follows the command; between its times nothing goes.
    void taskEveryMinuteAndTheValueFollows()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        core::TaskSchedule& schedule = program.runtime().tasks();
        QDateTime clock = QDateTime::currentDateTimeUtc();
        schedule.setClock([&clock] { return clock; });
        QWidget* editor = openTasks(program);
        QVERIFY(editor);

        setCommand(editor, QStringLiteral("set g_testval 1"));
        auto* minutes = control<QSpinBox>(editor, "taskMinutes");
        minutes->setFocus();
        QTest::keyClick(minutes, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(minutes, QStringLiteral("1"));
        program.dialogs.answers = {true}; // it changes the server: asked once, here
        click(editor, "addTask");
        QCOMPARE(program.dialogs.boxes.size(), 1);
        auto* list = control<QTreeWidget>(editor, "taskList");
        QCOMPARE(list->topLevelItemCount(), 1);

        const qsizetype from = m_server.consoleOutput().size();
        clock = clock.addSecs(30);
        schedule.tick();
        QTest::qWait(500);
        QVERIFY(!m_server.consoleOutput().mid(from).contains("set g_testval"));

        for (int value : {1, 2, 3}) {
            const QByteArray command = "set g_testval " + QByteArray::number(value);
            if (value > 1) {
                // The command edited between two runs: the next run sends the new one (asked again, as new).
                QTest::mouseClick(
                    list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
                setCommand(editor, QString::fromLatin1(command));
                program.dialogs.answers = {true};
                click(editor, "saveTask");
            }
            const qsizetype before = m_server.consoleOutput().size();
            clock = clock.addSecs(60);
            schedule.tick();
            QVERIFY2(m_server.waitForConsole(logged(command), 5000, before), command.constData());
            QTRY_COMPARE_WITH_TIMEOUT(
                list->topLevelItem(0)->text(TasksTab::ResultColumn), QStringLiteral("(nothing printed)"), 5000);
            QCOMPARE(serverValue(m_server, "g_testval"), QByteArray::number(value));
            // Sent once for its minute.
            QCOMPARE(m_server.consoleOutput().mid(before).count("Rcon from 127.0.0.1: set g_testval"), 1);
        }
        QCOMPARE(program.dialogs.boxes.size(), 3);

        // Each run is in the actions log, with the server's answer (it prints nothing for a set).
        const QList<core::Action> actions = actionsOf(program);
        for (const char* command : {"set g_testval 1", "set g_testval 2", "set g_testval 3"}) {
            const core::Action* action = findAction(actions, command);
            QVERIFY2(action, command);
            QCOMPARE(action->outcome, core::Action::Outcome::Answered);
        }
    }

    void runNowSendsOnce()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QWidget* editor = openTasks(program);
        QVERIFY(editor);
        setCommand(editor, QStringLiteral("say Quillmark run now"));
        auto* kind = control<QComboBox>(editor, "taskKind");
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Down); // daily: not due within the test
        click(editor, "addTask");
        QVERIFY(program.dialogs.boxes.isEmpty());
        auto* list = control<QTreeWidget>(editor, "taskList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());

        const qsizetype from = m_server.consoleOutput().size();
        click(editor, "runTaskNow");
        QVERIFY(m_server.waitForConsole(logged("say Quillmark run now"), 5000, from));
        QTRY_COMPARE_WITH_TIMEOUT(
            list->topLevelItem(0)->text(TasksTab::ResultColumn), QStringLiteral("console: Quillmark run now"), 5000);
        QTest::qWait(1000);
        QCOMPARE(m_server.consoleOutput().mid(from).count("say Quillmark run now"), 1);
        // The admin's run shows in the console as a typed command and its answer do.
        QTRY_VERIFY(program.record().contains("]say Quillmark run now"));
        QTRY_VERIFY(program.record().contains("console: Quillmark run now"));
    }

    // A set typed in the console and a kick from the Users window: both in the actions log with the server's
    // answer; the status reads around them are not.
    void actionsLogGetsKickAndSet()
    {
        QVERIFY2(m_server.addBots(OpenArenaServer::botNames().mid(0, 2)), qPrintable(m_server.errorString()));
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        program.type(QStringLiteral("set g_testval 42"));
        QVERIFY(m_server.waitForConsole(logged("set g_testval 42"), 5000));

        QVERIFY(program.choose("com_u"));
        QVERIFY(QTest::qWaitFor([&] { return program.usersWindow() != nullptr; }, 8000));
        UsersWindow* users = program.usersWindow();
        QVERIFY(users->list()->topLevelItemCount() >= 1);
        const QString slot = users->list()->topLevelItem(0)->text(0);
        const QString bot = users->list()->topLevelItem(0)->text(3);
        program.dialogs.answers = {true};
        actOnRow(users, 0, "u_kick");
        if (QTest::currentTestFailed())
            return;
        // The Users window's kick, with its slot in quotes.
        const QByteArray kickCommand = "ClientKick \"" + slot.toLatin1() + '"';
        QTRY_VERIFY_WITH_TIMEOUT(findAction(actionsOf(program), kickCommand), 8000);

        const QList<core::Action> actions = actionsOf(program);
        const core::Action* set = findAction(actions, "set g_testval 42");
        QVERIFY(set);
        QCOMPARE(set->outcome, core::Action::Outcome::Answered);
        QCOMPARE(set->user, core::desktopUser());
        const core::Action* kick = findAction(actions, kickCommand);
        QCOMPARE(kick->outcome, core::Action::Outcome::Answered);
        QVERIFY2(kick->answer.contains(bot.toLatin1() + "^7 was kicked"), kick->answer.constData());
        for (const core::Action& action : actions)
            QVERIFY2(action.command != "status", "a read was logged");

        // The Actions window shows them, newest first.
        QVERIFY(program.choose("showActions"));
        QWidget* window = program.window.findChild<QWidget*>(QStringLiteral("actionsWindow"));
        QVERIFY(window);
        auto* list = control<QTreeWidget>(window, "actionsList");
        QTRY_VERIFY(list->topLevelItemCount() >= 2);
        QCOMPARE(list->topLevelItem(0)->text(3), QString::fromLatin1(kickCommand));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerTasks)
#include "tst_tasks.moc"
