// The program's console against a real OpenArena server: commands typed and answers shown, and what a wrong
// password leaves the user with.

#include <QTest>
#include <QTreeWidget>

#include "players/UsersWindow.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

// The lines a server's answer consists of: the text of each datagram, cut at its line feeds, blank lines
// left out. A datagram boundary ends a line too, wherever the server happened to cut.
QStringList answerLines(const OpenArenaServer::Reply& reply)
{
    QStringList lines;
    for (const QByteArray& datagram : reply.datagrams) {
        const QByteArray text = datagram.mid(OpenArenaServer::replyHeader().size());
        for (const QByteArray& line : text.split('\n'))
            if (!line.isEmpty())
                lines << QString::fromLatin1(line);
    }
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
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void serverinfoIsShownLineByLine()
    {
        // What the server answers to this very command, fetched by the fixture for comparison.
        const OpenArenaServer::Reply expected = m_server.rcon("serverinfo");
        QVERIFY2(expected.datagrams.size() >= 2,
                 ("the test wants an answer the server cuts into several datagrams; got "
                  + OpenArenaServer::escaped(expected.text()))
                     .constData());
        const QStringList expectedLines = answerLines(expected);

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(program.form());
        QVERIFY(program.comLine());
        QVERIFY(program.pane());
        QVERIFY(program.byteCounter());

        const qsizetype consoleFrom = m_server.consoleOutput().size();
        program.type(QStringLiteral("serverinfo"));

        // Every byte of every datagram is counted, headers included.
        QTRY_COMPARE_WITH_TIMEOUT(program.byteCounter()->text(), QString::number(expected.byteCount()), 5000);
        QVERIFY2(m_server.waitForConsole("Rcon from 127.0.0.1: serverinfo", 2000, consoleFrom),
                 "the server did not log the program's request with the right password");
        QTRY_VERIFY_WITH_TIMEOUT(!program.shownLines().contains(QStringLiteral("Ready ...")), 2000);
        QTest::qWait(300); // nothing more may follow

        QCOMPARE(program.shownLines(), expectedLines);
        QCOMPARE(program.byteCounter()->text(), QString::number(expected.byteCount()));
        // Lines of both datagrams arrive whole, each on its own line.
        QVERIFY(program.shownLines().contains(QStringLiteral("mapname              oa_dm1")));
        QVERIFY(program.shownLines().contains(QStringLiteral("sv_maxclients        32")));
        QVERIFY(program.shownLines().last().startsWith(QStringLiteral("g_timestamp ")));
        QVERIFY(!program.record().contains("\xFF"));
        QVERIFY(!program.record().contains("print"));
        QVERIFY2(program.dialogs.boxes.isEmpty(), qPrintable(program.dialogs.boxes.value(0).text));
    }

    void wrongPasswordIsShownAndTheConsoleKeepsWorking()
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
        QTRY_COMPARE_WITH_TIMEOUT(program.shownLines(), QStringList{QStringLiteral("Bad rconpassword.")}, 5000);
        QCOMPARE(program.byteCounter()->text(), QString::number(size));
        QVERIFY(m_server.waitForConsole("Bad rcon from 127.0.0.1: status", 2000, consoleFrom));

        // The console takes the next command and shows the next answer; the counter keeps adding up.
        program.type(QStringLiteral("serverinfo"));
        QTRY_COMPARE_WITH_TIMEOUT(program.byteCounter()->text(), QString::number(2 * size), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(program.shownLines(),
                                  (QStringList{QStringLiteral("Bad rconpassword."), QStringLiteral("Bad rconpassword.")}),
                                  2000);
        QCOMPARE(program.record(), QByteArray("Bad rconpassword.\rBad rconpassword.\r"));
        QVERIFY(m_server.waitForConsole("Bad rcon from 127.0.0.1: serverinfo", 2000, consoleFrom));
        QVERIFY(program.comLine()->currentText().isEmpty());
        QVERIFY2(program.dialogs.boxes.isEmpty(), qPrintable(program.dialogs.boxes.value(0).text));
    }

    void wrongPasswordGivesAUserListWindowWithoutPlayers()
    {
        // The refusal is all the status cycle gets: the window opens and says there is no list.
        Program program;
        QVERIFY(program.start(m_server.port(), "not-" + m_server.password()));
        QVERIFY(program.choose("com_u"));
        QTRY_VERIFY_WITH_TIMEOUT(program.window.usersWindow(), 8000);
        UsersWindow* window = program.window.usersWindow();
        QVERIFY(window->isVisible());
        QVERIFY(!window->holdsPlayerList());
        QCOMPARE(window->list()->topLevelItemCount(), 0);
        QCOMPARE(program.folder.read(QStringLiteral("users.txt")), QByteArray("Bad rconpassword.\r\r\n"));
        QCOMPARE(program.record(), QByteArray("Bad rconpassword.\r"));
        QVERIFY2(program.dialogs.boxes.isEmpty(), qPrintable(program.dialogs.boxes.value(0).text));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerConsole)
#include "tst_console.moc"
