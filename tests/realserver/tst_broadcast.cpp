// Scheduled messages against a real OpenArena server: the program reads messages.txt from its folder, the
// broadcast timer reaches a tick on which rows are due, and the server says them.

#include <QElapsedTimer>
#include <QTest>

#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

// One message every minute (tick 60, 120, ...) and one every two minutes (tick 120, 240, ...), in this order.
const QByteArray kEveryMinute = "Welcome, players: this is a Quillmark test";
const QByteArray kEveryTwoMinutes = "Next map in two minutes";
const QByteArray kSchedule = "\"" + kEveryMinute + "\",\"1\"\r\n\"" + kEveryTwoMinutes + "\",\"2\"\r\n";

// How the server logs a say that came from the program (the quotes around the message are gone).
QByteArray loggedSay(const QByteArray& message)
{
    return "Rcon from 127.0.0.1: say " + message + '\n';
}

} // namespace

class RealServerBroadcast : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void dueRowsAreSaidOnTheServer_data()
    {
        QTest::addColumn<int>("tick");
        QTest::addColumn<QList<QByteArray>>("said");
        using L = QList<QByteArray>;
        QTest::newRow("tick 60: the one-minute row") << 60 << L{kEveryMinute};
        QTest::newRow("tick 120: both rows, in table order") << 120 << L{kEveryMinute, kEveryTwoMinutes};
        QTest::newRow("tick 61: nothing due") << 61 << L{};
    }

    void dueRowsAreSaidOnTheServer()
    {
        QFETCH(int, tick);
        QFETCH(QList<QByteArray>, said);

        Program program;
        program.folder.write(QStringLiteral("messages.txt"), kSchedule);
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QCOMPARE(program.state().scheduleRows.size(), 2);

        const qsizetype from = m_server.consoleOutput().size();
        // The timer's next second is the due one.
        program.state().secondTick = qint16(tick);
        program.messTick();

        qsizetype at = from;
        for (const QByteArray& message : said) {
            QVERIFY2(m_server.waitForConsole(loggedSay(message), 3000, at), message.constData());
            // In order: each after the one before it.
            at = m_server.consoleOutput().indexOf(loggedSay(message), at) + 1;
            // The server's answer to the say comes back to the program's console.
            QTRY_VERIFY_WITH_TIMEOUT(program.record().contains("console: " + message + '\r'), 3000);
        }
        // Nothing else went out: no further say within a while (the timer keeps running meanwhile, and its
        // next due tick is a minute away).
        QTest::qWait(500);
        QCOMPARE(m_server.consoleOutput().mid(from).count("Rcon from 127.0.0.1: say "), said.size());
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    // Twelve rows due on one tick: the server takes ten at once, then one a second, and drops the rest
    // without a word. All twelve are said, in order, the last about two seconds after the first.
    void twelveDueOnOneTickAreAllSaid()
    {
        QByteArray schedule;
        QList<QByteArray> messages;
        for (int i = 1; i <= 12; ++i) {
            messages << "Quillmark row " + QByteArray::number(i) + " of twelve";
            schedule += '"' + messages.last() + "\",\"1\"\r\n";
        }
        // The allowance of earlier tests' requests (same address) is back in full after ten quiet seconds.
        QTest::qWait(10500);
        Program program;
        program.folder.write(QStringLiteral("messages.txt"), schedule);
        QVERIFY(program.start(m_server.port(), m_server.password()));
        const qsizetype from = m_server.consoleOutput().size();
        QElapsedTimer clock;
        clock.start();
        program.state().secondTick = 60;
        program.messTick();
        QVERIFY2(m_server.waitForConsole(loggedSay(messages.last()), 6000, from), "the twelfth say never came");
        const qint64 took = clock.elapsed();
        qInfo("12 of 12 says delivered, the last after %lld ms", took);
        QVERIFY(took >= 1900);
        qsizetype at = from;
        for (const QByteArray& message : messages) {
            const qsizetype found = m_server.consoleOutput().indexOf(loggedSay(message), at);
            QVERIFY2(found >= 0, message.constData());
            at = found + 1;
        }
        QTRY_VERIFY_WITH_TIMEOUT(program.record().contains("console: " + messages.last() + '\r'), 3000);
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerBroadcast)
#include "tst_broadcast.moc"
