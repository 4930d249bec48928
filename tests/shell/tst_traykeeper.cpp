// Closing the frame while something runs on its own: kept running in the tray (asked once, remembered, changed
// in the menu), or ended after saying what stops where the desktop has no tray. The tray's menu: open, what is
// due next, pause all schedules, quit. Starting with the desktop session: the autostart entry written and removed.

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QLocale>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "core/Autostart.h"
#include "core/PlayerHistory.h"
#include "core/ServerDirectory.h"
#include "core/TimedBans.h"
#include "shell/TrayKeeper.h"
#include "support/Harness.h"

// Registers WhenClosed with Qt's meta-type system so a value of it can be carried in a QVariant.
Q_DECLARE_METATYPE(TrayKeeper::WhenClosed)

namespace {

using WhenClosed = TrayKeeper::WhenClosed;

// A say every three seconds.
const QByteArray kQuickSchedule = "\"still here\",\"0.05\"\r\n";

// The kind of work a closeDecision row sets up before start; the data column holds it as an int,
// and closeDecision casts it back with Work(work).
enum class Work { None, Broadcast, TimedBan, Task };

// Writes a ban record into the history file in the harness folder, so it must run before h.start()
// for the program to find it. The ban names the loopback address with the fake server's port, and
// it ends endsInSeconds after now; 3600 gives a ban that is still due an hour later.
void keepTimedBan(const Harness& h, const QByteArray& address, qint64 endsInSeconds)
{
    // A QVERIFY failure here returns only from this helper; the calling test then goes on without
    // the ban.
    core::PlayerHistory history;
    QVERIFY(history.open(h.folder.file(core::kHistoryFile)));
    core::BanRecord ban;
    ban.server = QStringLiteral("127.0.0.1:%1").arg(h.server.port());
    ban.address = address;
    ban.bannedAt = QDateTime::currentDateTimeUtc();
    ban.endsAt = ban.bannedAt.addSecs(endsInSeconds);
    QVERIFY(history.addBan(ban) > 0);
}

// Counts the requests that end with the say of kQuickSchedule. Other traffic, such as status
// queries, and any prefix before the command do not count.
int saysReceived(const Harness& h)
{
    int says = 0;
    for (const QByteArray& request : h.server.received())
        says += request.endsWith("say \"still here\"") ? 1 : 0;
    return says;
}

} // namespace

class TestTrayKeeper : public QObject {
    Q_OBJECT
private slots:
    void closeDecision_data();
    void closeDecision();
    void keptRunningItsSaysGoOn();
    void trayMenu();
    void choiceChangedInTheMenu();
    void autostartEntry_data();
    void autostartEntry();
    void autostartWrittenAndRemoved();
};

// What closing the frame does, by what runs, whether the desktop has a tray, the choice kept, and the answer.
void TestTrayKeeper::closeDecision_data()
{
    // kept and keptAfter are raw WhenClosed values: kept is written to desktop.ini before start,
    // and keptAfter is what the file must hold after the close.
    QTest::addColumn<int>("work");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QByteArray>("kept"); // desktop.ini's WhenClosed, empty: none
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("told"); // what stops, said before the end
    QTest::addColumn<bool>("keptRunning");
    QTest::addColumn<QByteArray>("keptAfter");

    // Example trace for "timed ban, no tray": the remembered "tray" cannot be used, so the program
    // says what stops (told) and then ends. No question is asked, and the file still reads tray.
    QTest::newRow("nothing runs: ends, no box") << int(Work::None) << true << QByteArray() << true << false << false
                                                << false << QByteArray();
    QTest::newRow("broadcasts, no tray: told, ends") << int(Work::Broadcast) << false << QByteArray() << true << false
                                                     << true << false << QByteArray();
    QTest::newRow("timed ban, no tray: told, ends") << int(Work::TimedBan) << false << QByteArray("tray") << true
                                                    << false << true << false << QByteArray("tray");
    QTest::newRow("broadcasts, asked, Yes") << int(Work::Broadcast) << true << QByteArray() << true << true << false
                                            << true << QByteArray("tray");
    QTest::newRow("timed ban, asked, No") << int(Work::TimedBan) << true << QByteArray() << false << true << false
                                          << false << QByteArray("quit");
    // Here answer is false but no box opens, so the queued answer is never read; the remembered
    // choice alone keeps the program running.
    QTest::newRow("remembered: keep") << int(Work::Broadcast) << true << QByteArray("tray") << false << false << false
                                      << true << QByteArray("tray");
    QTest::newRow("remembered: quit") << int(Work::TimedBan) << true << QByteArray("quit") << true << false << false
                                      << false << QByteArray("quit");
    QTest::newRow("a task, asked, Yes") << int(Work::Task) << true << QByteArray() << true << true << false << true
                                        << QByteArray("tray");
    QTest::newRow("a task, no tray: told, ends") << int(Work::Task) << false << QByteArray() << true << false << true
                                                 << false << QByteArray();
    // An unknown value such as "maybe" counts as no choice: the question is asked, and the Yes
    // answer overwrites it with tray.
    QTest::newRow("choice unreadable: asked") << int(Work::Broadcast) << true << QByteArray("maybe") << true << true
                                              << false << true << QByteArray("tray");
}

void TestTrayKeeper::closeDecision()
{
    QFETCH(int, work);
    QFETCH(bool, tray);
    QFETCH(QByteArray, kept);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, told);
    QFETCH(bool, keptRunning);
    QFETCH(QByteArray, keptAfter);
    // Every file written below lands in the harness folder before h.start(), so the program's
    // first load reads it.
    Harness h;
    if (Work(work) == Work::Broadcast)
        h.folder.write("messages.txt", "\"hello\",\"1\"\r\n");
    if (Work(work) == Work::TimedBan)
        keepTimedBan(h, "10.1.2.3", 3600);
    if (Work(work) == Work::Task)
        h.folder.write("tasks.txt", "[task 1]\ncommand=say every hour\nwhen=every 60\nenabled=yes\n");
    if (!kept.isEmpty())
        h.folder.write("desktop.ini", "[desktop]\nWhenClosed=" + kept + "\n");
    QVERIFY(h.start());
    // Set after start but before close, because the tray check is made when the frame closes. The
    // lambda captures the row's value by copy.
    h.frame->trayKeeper().setTrayAvailable([tray] { return tray; });
    // Queued for a question box only; a told box is informational and takes no answer.
    h.dialogs.answers = {answer};

    // close() returns false when the close is refused to keep running in the tray. The frame is
    // hidden in both outcomes.
    const bool closed = h.frame->close();
    QCOMPARE(closed, !keptRunning);
    QVERIFY(!h.frame->isVisible());
    QCOMPARE(h.frame->trayKeeper().inTray(), keptRunning);
    QCOMPARE(h.frame->trayKeeper().trayIcon()->isVisible(), keptRunning);
    // At most one box opens: either the question or the no-tray notice, never both.
    QCOMPARE(h.dialogs.boxes.size(), (asked || told) ? 1 : 0);
    if (asked || told) {
        const FakeDialogs::Box& box = h.dialogs.boxes.first();
        QCOMPARE(box.question, asked);
        // Either box names what runs.
        const QString named = Work(work) == Work::Broadcast ? QStringLiteral("scheduled messages")
            : Work(work) == Work::Task                      ? QStringLiteral("task \"say every hour\"")
                                                            : QStringLiteral("lift the ban on 10.1.2.3");
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
        if (told)
            QVERIFY2(box.text.contains(QStringLiteral("no system tray")), qPrintable(box.text));
    }
    // A missing desktop.ini reads as empty, which is what rows with an empty keptAfter require.
    const QByteArray file = h.folder.exists("desktop.ini") ? h.folder.read("desktop.ini") : QByteArray();
    if (keptAfter.isEmpty())
        QVERIFY(file.isEmpty());
    else
        QVERIFY2(file.contains("WhenClosed=" + keptAfter), file.constData());
}

// Kept in the tray, the program goes on: its runtime keeps saying the scheduled message.
void TestTrayKeeper::keptRunningItsSaysGoOn()
{
    Harness h;
    h.folder.write("messages.txt", kQuickSchedule);
    h.folder.write("desktop.ini", "[desktop]\nWhenClosed=tray\n");
    QVERIFY(h.start());
    h.frame->trayKeeper().setTrayAvailable([] { return true; });
    // The remembered tray choice means close is refused without any box.
    QVERIFY(!h.frame->close());
    QVERIFY(h.frame->isHidden());
    // Cleared after the close, so only says sent while the frame is hidden count. At one say every
    // three seconds, two says arrive within about six seconds of the ten allowed.
    h.server.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(saysReceived(h) >= 2, 10000);
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// The tray's menu: what is due next (the timed ban with its time, then the broadcasting server), Pause all
// schedules holding the says back and letting them go again, Open bringing the window back, Quit ending it.
void TestTrayKeeper::trayMenu()
{
    Harness h;
    h.folder.write("messages.txt", kQuickSchedule);
    h.folder.write("desktop.ini", "[desktop]\nWhenClosed=tray\n");
    keepTimedBan(h, "10.1.2.3", 3600);
    QVERIFY(h.start());
    TrayKeeper& keeper = h.frame->trayKeeper();
    keeper.setTrayAvailable([] { return true; });
    QVERIFY(!h.frame->close());

    QMenu* menu = keeper.trayMenu();
    // The due entries are built when the menu is about to show, so the signal is emitted by hand
    // before the actions are read.
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    // Separators are listed as "-". The two trayDue entries come in order of what falls due first:
    // the ban, then the broadcasting server.
    QCOMPARE(entries, (QStringList{"trayOpen", "-", "trayDue", "trayDue", "-", "trayPause", "trayQuit"}));
    const QList<QAction*> due = menu->actions().mid(2, 2);
    QVERIFY2(due[0]->text().contains("lift the ban on 10.1.2.3"), qPrintable(due[0]->text()));
    // Now is read after the ban was kept. If a minute turned in between, the ban's end shows one
    // minute before now+3600, and now+3540 covers that case.
    QVERIFY2(due[0]->text().contains(QLocale().toString(QTime::currentTime().addSecs(3600), QLocale::ShortFormat))
            || due[0]->text().contains(QLocale().toString(QTime::currentTime().addSecs(3540), QLocale::ShortFormat)),
        qPrintable(due[0]->text()));
    QVERIFY2(due[1]->text().contains("scheduled messages"), qPrintable(due[1]->text()));
    // Due entries only inform; they are disabled so a click does nothing.
    QVERIFY(!due[0]->isEnabled());

    // Paused: no say for a period and a half; then they come again.
    keeper.pauseAction()->trigger();
    QVERIFY(h.directory->schedulesPaused());
    h.server.clearReceived();
    // 4500 ms is a period and a half of the three-second schedule, so an unpaused schedule would
    // have said at least once in that time.
    QTest::qWait(4500);
    QCOMPARE(saysReceived(h), 0);
    keeper.pauseAction()->trigger();
    QVERIFY(!h.directory->schedulesPaused());
    QTRY_VERIFY_WITH_TIMEOUT(saysReceived(h) >= 1, 8000);

    for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("trayOpen"))
            action->trigger();
    QVERIFY(h.frame->isVisible());
    QVERIFY(!keeper.inTray());
    QVERIFY(!keeper.trayIcon()->isVisible());

    // Quit ends it, without a question.
    QSignalSpy quit(&keeper, &TrayKeeper::quitRequested);
    for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("trayQuit"))
            action->trigger();
    QCOMPARE(quit.size(), 1);
    QVERIFY(!h.frame->isVisible());
    QVERIFY(!keeper.inTray());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// The choice is changed in Server > "When the window is closed", kept in desktop.ini, and read at the next start.
void TestTrayKeeper::choiceChangedInTheMenu()
{
    Harness h;
    h.folder.write("messages.txt", "\"hello\",\"1\"\r\n");
    QVERIFY(h.start());
    QMenu* server = h.frame->findChild<QMenu*>("main_set");
    QMenu* whenClosed = h.frame->findChild<QMenu*>("whenClosedMenu");
    QVERIFY(server && whenClosed);
    QVERIFY(server->actions().contains(whenClosed->menuAction()));
    // With no desktop.ini written, the default choice is Ask.
    QVERIFY(h.frame->findChild<QAction*>("closeAsk")->isChecked());
    h.frame->findChild<QAction*>("closeQuit")->trigger();
    QVERIFY(h.frame->findChild<QAction*>("closeQuit")->isChecked());
    QVERIFY(!h.frame->findChild<QAction*>("closeAsk")->isChecked());
    QCOMPARE(h.frame->trayKeeper().whenClosed(), WhenClosed::Quit);

    // A new frame loads desktop.ini again, which proves the Quit choice was saved rather than only
    // held in memory.
    h.makeFrame();
    h.frame->load();
    QCOMPARE(h.frame->trayKeeper().whenClosed(), WhenClosed::Quit);
    QVERIFY(h.frame->findChild<QAction*>("closeQuit")->isChecked());
    h.frame->trayKeeper().setTrayAvailable([] { return true; });
    h.frame->show();
    // With Quit chosen, close ends the program even though a tray exists and messages broadcast,
    // and no box opens.
    QVERIFY(h.frame->close());
    QVERIFY(h.dialogs.boxes.isEmpty());

    h.makeFrame();
    h.frame->load();
    // The choice is written when the action is triggered; no close happens before the next frame
    // reads KeepRunning.
    h.frame->findChild<QAction*>("closeKeep")->trigger();
    h.makeFrame();
    h.frame->load();
    QCOMPARE(h.frame->trayKeeper().whenClosed(), WhenClosed::KeepRunning);
}

// The entry's Exec line: a path with blanks or the characters Exec reserves is quoted and escaped; % doubled.
void TestTrayKeeper::autostartEntry_data()
{
    // Trace for "dollar and quote": $ becomes \$, " becomes \", and the whole path is wrapped in
    // quotes. A percent sign is doubled, and a path with no blank stays unquoted.
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/quillmark") << QByteArray("Exec=/usr/bin/quillmark\n");
    QTest::newRow("blank") << QStringLiteral("/media/USB stick/quillmark")
                           << QByteArray("Exec=\"/media/USB stick/quillmark\"\n");
    QTest::newRow("dollar and quote") << QStringLiteral("/opt/a$b\"c/quillmark")
                                      << QByteArray("Exec=\"/opt/a\\$b\\\"c/quillmark\"\n");
    QTest::newRow("percent") << QStringLiteral("/opt/100%/quillmark") << QByteArray("Exec=/opt/100%%/quillmark\n");
}

void TestTrayKeeper::autostartEntry()
{
    QFETCH(QString, executable);
    QFETCH(QByteArray, exec);
    // A pure function of the path; it touches no file.
    const QByteArray entry = core::autostartEntry(executable);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    // The leading newline anchors the match at the start of a line, so Exec= must begin its own
    // line.
    QVERIFY2(entry.contains('\n' + exec), entry.constData());
}

// Checked in the menu, the entry is written under $XDG_CONFIG_HOME/autostart; unchecked, it is removed.
void TestTrayKeeper::autostartWrittenAndRemoved()
{
    QTemporaryDir config;
    // qgetenv gives a null array when the variable is unset. That null is how the guard tells
    // "unset" apart from "set but empty".
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // The guard restores the variable on every exit, including an early return from a failed
    // QVERIFY, so later tests see the environment as it was.
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    });
    const QString entry = config.filePath(QStringLiteral("autostart/org.quillmark.Quillmark.desktop"));
    // The autostart path follows XDG_CONFIG_HOME as it stands when the function is called, so it
    // lands inside the temporary directory.
    QCOMPARE(core::autostartFile(), entry);

    Harness h;
    QVERIFY(h.start());
    QAction* autostart = h.frame->findChild<QAction*>("autostart");
    QVERIFY(autostart && autostart->isCheckable());
    QVERIFY(!autostart->isChecked());
    // Triggering a checkable action toggles it to checked, which writes the entry.
    autostart->trigger();
    QVERIFY(QFile::exists(entry));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Exec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"));
    QVERIFY(core::autostartEnabled());
    // A new frame finds it checked.
    h.makeFrame();
    h.frame->load();
    autostart = h.frame->findChild<QAction*>("autostart");
    QVERIFY(autostart->isChecked());
    autostart->trigger();
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!core::autostartEnabled());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// Creates the application object and runs every private slot as a test. The .moc include is needed
// because the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestTrayKeeper)
#include "tst_traykeeper.moc"
