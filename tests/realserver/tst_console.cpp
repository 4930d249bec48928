// The program's console against a real OpenArena server: commands typed, echoed and answered in whole lines,
// and what a wrong password leaves the user with.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "players/UsersWindow.h"
#include "ui/NoticeBar.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

// The lines the server printed: its text with every datagram's header removed and the parts joined up,
// cut at its line feeds (the line feeds at the end left out).
QStringList answerLines(const OpenArenaServer::Reply& reply)
{
    QByteArray text = reply.text();
    while (text.endsWith('\n'))
        text.chop(1);
    QStringList lines;
    for (const QByteArray& line : text.split('\n'))
        lines << QString::fromLatin1(line);
    return lines;
}

} // namespace

class RealServerConsole : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, socket open after %lld ms, answering after %lld ms", m_server.port(),
            m_server.msToSocket(), m_server.msToReady());
        // Twenty players: a status answer the server cuts inside a row.
        QVERIFY2(m_server.addBots(OpenArenaServer::botNames()), qPrintable(m_server.errorString()));
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void answersAreShownInWholeLines_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("sameEachTime"); // false where the answer changes from one asking to the next
        QTest::newRow("serverinfo") << QByteArray("serverinfo") << true;
        QTest::newRow("cvarlist") << QByteArray("cvarlist") << true;
        QTest::newRow("status with 20 players") << QByteArray("status") << false;
    }

    void answersAreShownInWholeLines()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, sameEachTime);
        // What the server answers to this very command, fetched by the fixture for comparison.
        const OpenArenaServer::Reply expected = m_server.rcon(command);
        QVERIFY2(expected.datagrams.size() >= 2,
            ("the test wants an answer the server cuts into several datagrams; got "
                + OpenArenaServer::escaped(expected.text()))
                .constData());
        const QStringList expectedLines = QStringList{"]" + QString::fromLatin1(command)} + answerLines(expected);
        QStringList framing;
        for (const QByteArray& datagram : expected.datagrams)
            framing << QStringLiteral("%1%2")
                           .arg(datagram.size())
                           .arg(datagram.endsWith('\n') ? "" : " (cut inside a line)");
        qInfo("%s: %d lines in %s bytes, from \"%s\" to \"%s\"", command.constData(), int(expectedLines.size() - 1),
            qPrintable(framing.join(" + ")), qPrintable(expectedLines.value(1)), qPrintable(expectedLines.last()));

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        program.type(QString::fromLatin1(command));
        QVERIFY2(m_server.waitForConsole("Rcon from 127.0.0.1: " + command, 2000, consoleFrom),
            "the server did not log the program's request with the right password");
        QTRY_COMPARE_WITH_TIMEOUT(program.shownLines().size(), expectedLines.size(), 5000);
        QTest::qWait(ConsoleWindow::kBurstMs + 100); // nothing more may follow, and the last line is closed
        const QStringList shown = program.shownLines();
        QCOMPARE(shown.size(), expectedLines.size());
        QVERIFY(program.record().endsWith('\r'));
        if (sameEachTime) {
            QCOMPARE(shown, expectedLines);
            QCOMPARE(program.byteCounter()->text(), QString::number(expected.byteCount()));
        } else {
            // Scores and pings change between two askings; the rows are whole all the same.
            for (int line = 4; line < shown.size(); ++line)
                QVERIFY2(
                    shown[line].contains(QStringLiteral("^7bot")) && shown[line].endsWith(QStringLiteral(" 16384")),
                    qPrintable(shown[line]));
            QCOMPARE(shown.size(), 1 + 3 + 20);
        }
        QVERIFY(!program.record().contains("\xFF"));
        QVERIFY2(program.dialogs.boxes.isEmpty(), qPrintable(program.dialogs.boxes.value(0).text));
        QVERIFY2(program.window.panelText(1).contains(QStringLiteral(" - answering, last reply ")),
            qPrintable(program.window.panelText(1)));
    }

    void wrongPasswordIsToldOnceAndTheConsoleKeepsWorking()
    {
        const QByteArray wrong = "not-" + m_server.password();
        const OpenArenaServer::Reply refusal = m_server.rconWithPassword(wrong, "status");
        QCOMPARE(refusal.datagrams.size(), 1);
        QCOMPARE(refusal.text(), QByteArray("Bad rconpassword.\n"));
        const qint64 size = refusal.byteCount();

        Program program;
        QVERIFY(program.start(m_server.port(), wrong));
        const qsizetype consoleFrom = m_server.consoleOutput().size();

        program.type(QStringLiteral("status"));
        // The refusal as the server words it, then the program's line naming where the password is kept.
        QTRY_COMPARE_WITH_TIMEOUT(program.shownLines().mid(0, 2), (QStringList{"]status", "Bad rconpassword."}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(program.shownLines().size(), 3, 2000);
        const QString told = program.shownLines().last();
        QVERIFY2(told.contains(QStringLiteral("refuses the rcon password kept in the [server] section of "))
                && told.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.port())),
            qPrintable(told));
        QCOMPARE(program.byteCounter()->text(), QString::number(size));
        QVERIFY(m_server.waitForConsole("Bad rcon from 127.0.0.1: status", 2000, consoleFrom));
        QTRY_VERIFY_WITH_TIMEOUT(program.window.panelText(1).endsWith(QStringLiteral(" - wrong password")), 2000);

        // The console takes the next command and shows the next answer; the counter keeps adding up.
        program.type(QStringLiteral("serverinfo"));
        QTRY_COMPARE_WITH_TIMEOUT(program.byteCounter()->text(), QString::number(2 * size), 5000);
        QCOMPARE(program.record(),
            "]status\rBad rconpassword.\r(" + told.mid(1, told.size() - 2).toLatin1()
                + ")\r]serverinfo\rBad rconpassword.\r");
        QVERIFY(m_server.waitForConsole("Bad rcon from 127.0.0.1: serverinfo", 2000, consoleFrom));
        QVERIFY(program.comLine()->currentText().isEmpty());
        // Told once, whatever the number of refusals, and in no box: the command line keeps the keyboard.
        QVERIFY(program.consoleWindow()->noticeBar()->isVisible());
        QVERIFY2(program.consoleWindow()->noticeBar()->text().contains(QStringLiteral("Bad rconpassword.")),
            qPrintable(program.consoleWindow()->noticeBar()->text()));
        QVERIFY2(program.dialogs.boxes.isEmpty(), qPrintable(program.dialogs.boxes.value(0).text));
    }

    void wrongPasswordNeverBecomesAUserList()
    {
        // The refusal is all the status cycle gets: it is not saved as a player list, and no Users window
        // shows an older list as the server's answer.
        Program program;
        QVERIFY(program.start(m_server.port(), "not-" + m_server.password()));
        QVERIFY(program.choose("com_u"));
        QTRY_VERIFY_WITH_TIMEOUT(!program.session().playerListPending(), 8000);
        QVERIFY(!program.usersWindow());
        QVERIFY(!program.folder.exists(QStringLiteral("users.txt")));
        QVERIFY2(program.record().startsWith("Bad rconpassword.\r(") && program.record().count('\r') == 2,
            program.record().constData());
        QVERIFY(program.consoleWindow()->noticeBar()->isVisible());
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    // Tab completes from the server's own lists: one match completes, several are listed.
    void tabCompletesFromTheServersLists()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QLineEdit* edit = program.comLine()->lineEdit();
        program.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&program.window));
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("timel"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("timelimit "), 8000);

        edit->clear();
        const qsizetype before = program.record().size();
        QTest::keyClicks(edit, QStringLiteral("kick"));
        QTest::keyClick(edit, Qt::Key_Tab);
        const QByteArray listed = program.record().mid(before);
        for (const char* name : {"\r    kick\r", "\r    kickall\r", "\r    kickbots\r", "\r    kicknum\r"})
            QVERIFY2(listed.contains(name), listed.constData());
        QCOMPARE(edit->text(), QStringLiteral("kick"));
    }

    // Fifteen commands typed quickly: the server takes ten at once and then about one a second, dropping
    // the rest without a word. All fifteen reach it, in the order typed, and each typed past the allowance
    // is shown as waiting.
    void fifteenTypedCommandsAllArrive()
    {
        // Earlier tests' requests (same address) are forgotten by the server after ten quiet seconds.
        QTest::qWait(10500);
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        program.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&program.window));
        program.comLine()->lineEdit()->setFocus();
        const qsizetype from = m_server.consoleOutput().size();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 15; ++i)
            program.type(QStringLiteral("echo typed %1").arg(i));
        QVERIFY2(m_server.waitForConsole("Rcon from 127.0.0.1: echo typed 15\n", 10000, from),
            m_server.consoleOutput().mid(from).constData());
        qInfo("15 of 15 typed commands delivered, the last after %lld ms", clock.elapsed());
        qsizetype at = from;
        for (int i = 1; i <= 15; ++i) {
            const QByteArray line = "Rcon from 127.0.0.1: echo typed " + QByteArray::number(i) + '\n';
            const qsizetype found = m_server.consoleOutput().indexOf(line, at);
            QVERIFY2(found >= 0, line.constData());
            at = found + 1;
        }
        QCOMPARE(m_server.consoleOutput().mid(from).count("Rcon from 127.0.0.1: echo typed "), 15);
        QTRY_VERIFY_WITH_TIMEOUT(program.record().contains("\rtyped 15\r"), 3000);
        QVERIFY(program.record().contains("(waiting to send (the server takes about one request a second): echo typed 15)"));
        QVERIFY(!program.record().contains("(no answer from the server"));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerConsole)
#include "tst_console.moc"
