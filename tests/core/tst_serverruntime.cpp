// A server's runtime with no widget at all (this test links the core alone): it broadcasts its due says on its
// own, holds them back while the server refuses the password and tells what it skipped, and moves its link when
// the server's address changes, so that nothing queued for the old server reaches the new one.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/Broadcast.h"
#include "core/RequestPacer.h"
#include "core/ServerRuntime.h"
#include "core/TaskSchedule.h"
#include "support/FakeServer.h"

namespace {

const QByteArray H("\xFF\xFF\xFF\xFFprint\n", 10);

core::ServerEntry entryFor(const FakeServer& server, const QByteArray& section = "server 2")
{
    return {section, "Bravo", "127.0.0.1", double(server.port()), {}};
}

void writeSchedule(const QTemporaryDir& folder, const QByteArray& section, const QByteArray& content)
{
    const QString files = folder.filePath(QStringLiteral("servers/") + QString::fromLatin1(section));
    QVERIFY(QDir().mkpath(files));
    QFile file(files + QStringLiteral("/messages.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestServerRuntime : public QObject {
    Q_OBJECT
private slots:
    void init() { core::RequestPacers::instance().forgetAllowances(); }
    void broadcastsDueSaysWithoutAnyWindow();
    void refusedPasswordHoldsSaysBackAndTellsTheSkipped();
    void editedAddressMovesTheLink();
    void noPasswordSendsNothingOnItsOwn();
    void pausedSchedulesHoldTasks();
};

void TestServerRuntime::broadcastsDueSaysWithoutAnyWindow()
{
    QTemporaryDir folder;
    FakeServer server;
    writeSchedule(folder, "server 2", "\"every minute\",\"1\"\r\n\"every two\",\"2\"\r\n");
    core::ServerRuntime runtime(entryFor(server), folder.path());
    QVERIFY(runtime.broadcasts());
    QVERIFY(runtime.messTimer().isActive());
    runtime.connectTo(entryFor(server), "pw");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);

    runtime.messTimer().stop();
    runtime.state().secondTick = 60;
    runtime.messTick();
    QVERIFY(server.waitForDatagrams(1));
    QVERIFY(server.staysQuiet(200));
    QCOMPARE(server.received(), QList<QByteArray>{core::sayRequest(core::rconPrefix("pw"), "every minute")});

    server.clearReceived();
    runtime.state().secondTick = 120;
    runtime.messTick();
    QVERIFY(server.waitForDatagrams(2));
    QCOMPARE(server.received(), (QList<QByteArray>{core::sayRequest(core::rconPrefix("pw"), "every minute"),
                                    core::sayRequest(core::rconPrefix("pw"), "every two")}));
}

void TestServerRuntime::refusedPasswordHoldsSaysBackAndTellsTheSkipped()
{
    QTemporaryDir folder;
    FakeServer server;
    writeSchedule(folder, "server 2", "\"hello\",\"1\"\r\n");
    core::ServerRuntime runtime(entryFor(server), folder.path());
    runtime.messTimer().stop();
    runtime.connectTo(entryFor(server), "wrong");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);
    QSignalSpy notes(&runtime, &core::ServerRuntime::note);
    QSignalSpy paused(&runtime, &core::ServerRuntime::pausedReasonChanged);

    runtime.session().send("status");
    QVERIFY(server.waitForDatagrams(1));
    server.reply(H + "Bad rconpassword.\n");
    QTRY_VERIFY_WITH_TIMEOUT(!runtime.pausedReason().isEmpty(), 2000);
    server.clearReceived();

    // Two due says while refused: neither goes (each would be one more wrong password).
    for (int tick : {60, 120}) {
        runtime.state().secondTick = qint16(tick);
        runtime.messTick();
    }
    QVERIFY(server.staysQuiet(300));

    // Accepted again: the skipped says are told once, not sent late.
    runtime.session().send("status");
    QVERIFY(server.waitForDatagrams(1));
    server.reply(H + "map: oa_dm1\n");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.pausedReason().isEmpty(), 2000);
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes.at(0).at(0).toString().startsWith(QStringLiteral("2 scheduled message")));
    QCOMPARE(paused.size(), 2);
    QVERIFY(server.staysQuiet(300));
    QCOMPARE(server.received().size(), 1);
}

void TestServerRuntime::editedAddressMovesTheLink()
{
    QTemporaryDir folder;
    FakeServer first;
    FakeServer second;
    core::ServerRuntime runtime(entryFor(first), folder.path());
    runtime.connectTo(entryFor(first), "one");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);
    runtime.session().send("status");
    QVERIFY(first.waitForDatagrams(1));
    // The server's allowance used up: the last two wait their turn at the pacer.
    for (int i = 1; i <= 11; ++i)
        runtime.session().send("say " + QByteArray::number(i));
    QVERIFY(first.waitForDatagrams(10));
    QSignalSpy notes(&runtime, &core::ServerRuntime::note);

    // Edited to another server with another password: the next command goes there, with that password; what
    // waited for the old server goes nowhere, and is told.
    runtime.connectTo(entryFor(second), "two");
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
        QStringLiteral("not sent, the server's address changed while they waited: say 10; say 11"));
    QTRY_COMPARE_WITH_TIMEOUT(runtime.session().link().peerPort(), second.port(), 3000);
    runtime.session().send("kick Sarge");
    QVERIFY(second.waitForDatagrams(1));
    QCOMPARE(second.received(), QList<QByteArray>{core::rconPrefix("two") + "kick Sarge"});
    QVERIFY(first.staysQuiet(1500));
    QCOMPARE(first.received().size(), 10);
    QCOMPARE(second.received().size(), 1);
    QCOMPARE(runtime.state().serverAddr.port, double(second.port()));
}

// A server for which no password is kept: the schedule and the completion lists send nothing (each would be a
// refusal counted against the allowance every admin of the server shares); the admin is told once.
void TestServerRuntime::noPasswordSendsNothingOnItsOwn()
{
    QTemporaryDir folder;
    FakeServer server;
    writeSchedule(folder, "server 2", "\"hello\",\"1\"\r\n");
    core::ServerRuntime runtime(entryFor(server), folder.path());
    runtime.messTimer().stop();
    runtime.connectTo(entryFor(server), {});
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);
    QSignalSpy notes(&runtime, &core::ServerRuntime::note);

    for (int tick : {60, 120}) {
        runtime.state().secondTick = qint16(tick);
        runtime.messTick();
    }
    bool handed = false;
    runtime.withCompletionNames([&handed](const QList<QByteArray>& names) { handed = names.isEmpty(); });
    QVERIFY(handed);
    QVERIFY(server.staysQuiet(300));
    QCOMPARE(notes.size(), 1);

    // Given one, the schedule goes on.
    runtime.connectTo(entryFor(server), "pw");
    runtime.state().secondTick = 60;
    runtime.messTick();
    QVERIFY(server.waitForDatagrams(1));
    QCOMPARE(server.received(), QList<QByteArray>{core::sayRequest(core::rconPrefix("pw"), "hello")});
}

// Every schedule paused (the tray's choice): a task that falls due is skipped and says so; once resumed, the
// next run goes.
void TestServerRuntime::pausedSchedulesHoldTasks()
{
    QTemporaryDir folder;
    FakeServer server;
    const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-5);
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("servers/server 2"))));
    QFile tasks(folder.filePath(QStringLiteral("servers/server 2/tasks.txt")));
    QVERIFY(tasks.open(QIODevice::WriteOnly));
    tasks.write("[task 1]\ncommand=say on time\nwhen=every 1\nenabled=yes\nmade="
        + made.toString(Qt::ISODate).toLatin1() + "\n");
    tasks.close();
    core::ServerRuntime runtime(entryFor(server), folder.path());
    runtime.messTimer().stop();
    QDateTime clock = made.addSecs(1);
    runtime.tasks().setClock([&clock] { return clock; });
    runtime.connectTo(entryFor(server), "pw");
    QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);

    runtime.setSchedulesPaused(true);
    clock = made.addSecs(61);
    runtime.tasks().tick();
    QVERIFY(server.staysQuiet(300));
    QCOMPARE(runtime.tasks().task(1)->lastResult, QByteArray("skipped: schedules are paused"));

    runtime.setSchedulesPaused(false);
    clock = clock.addSecs(60);
    runtime.tasks().tick();
    QVERIFY(server.waitForDatagrams(1));
    QCOMPARE(server.received().last(), core::rconPrefix("pw") + "say on time");
}

QTEST_GUILESS_MAIN(TestServerRuntime)
#include "tst_serverruntime.moc"
