// Watched variables: the file's names for one server, and a change between two of the history's polls told
// with the old and the new value (a dim console line and a desktop notification), nothing on the first read or
// when nothing changed.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/RequestPacer.h"
#include "core/ServerRuntime.h"
#include "core/VariableWatch.h"
#include "support/FakeServer.h"

class TestVariableWatch : public QObject {
    Q_OBJECT

private slots:
    // The pacers are one shared instance, so anything an earlier test function used up is
    // forgotten before each one runs.
    void init() { core::RequestPacers::instance().forgetAllowances(); }

    void namesForOneServer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("expected");
        // Both CRLF and LF line ends are accepted; a line without a server prefix applies to every
        // server.
        QTest::newRow("every server") << QByteArray("g_gametype\r\nfraglimit\n") << QList<QByteArray>{"g_gametype", "fraglimit"};
        // The server prefix matches regardless of letter case and of spaces before the colon;
        // lines for other servers are dropped.
        QTest::newRow("this server and another")
            << QByteArray("server 2: timelimit\nserver 3: sv_hostname\nSERVER 2 : g_motd\n")
            << QList<QByteArray>{"timelimit", "g_motd"};
        // Comments, blank lines, surrounding spaces, case-insensitive repeats, names of two words
        // and quoted names are all dropped; the first spelling of a name is kept.
        QTest::newRow("comments, blanks, each once, no two words")
            << QByteArray("# watched\n\n  fraglimit  \nFragLimit\ntwo words\n\"quoted\"\n") << QList<QByteArray>{"fraglimit"};
    }

    void namesForOneServer()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(core::watchedVariablesFor(text, "server 2"), expected);
    }

    void changeBetweenPollsIsTold()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("watched-variables.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One name for every server, one for server 2 and one for server 9; the runtime below is
        // server 2, so timelimit must never be asked.
        file.write("g_gametype\nserver 2: fraglimit\nserver 9: timelimit\n");
        file.close();

        FakeServer server;
        QByteArray gametype = "0";
        // Answers by the quoted name at the end of each request; gametype is captured by
        // reference, so changing it later changes the answers.
        server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
            if (request.endsWith("\"g_gametype\"\r"))
                return {FakeServer::printDatagram("\"g_gametype\" is:\"" + gametype + "^7\" default:\"0^7\"\n")};
            if (request.endsWith("\"fraglimit\"\r"))
                return {FakeServer::printDatagram("\"fraglimit\" is:\"20^7\" default:\"20^7\"\n")};
            return {FakeServer::printDatagram("")};
        });
        const core::ServerEntry entry{"server 2", "Bravo", "127.0.0.1", double(server.port()), {}};
        core::ServerRuntime runtime(entry, folder.path());
        runtime.session().askedAnswers().setTimings(100, 600);
        runtime.connectTo(entry, "pw");
        QTRY_VERIFY_WITH_TIMEOUT(runtime.session().link().isOpen(), 3000);
        QSignalSpy notes(&runtime, &core::ServerRuntime::backgroundNote);
        QSignalSpy changes(&runtime, &core::ServerRuntime::watchedVariableChanged);
        // A one-second poll, so each five-second wait below spans several polls.
        runtime.setHistoryPollSeconds(1);

        // Counts the requests that end in the quoted name followed by '\r', that is, the reads of
        // that variable.
        const auto asked = [&](const QByteArray& name) {
            int count = 0;
            for (const QByteArray& request : server.received())
                count += request.endsWith("\"" + name + "\"\r") ? 1 : 0;
            return count;
        };
        // The first poll only learns the values.
        QTRY_VERIFY_WITH_TIMEOUT(asked("fraglimit") >= 1, 5000);
        QCOMPARE(asked("timelimit"), 0);
        QVERIFY(changes.isEmpty());
        // A poll with nothing changed tells nothing.
        QTRY_VERIFY_WITH_TIMEOUT(asked("fraglimit") >= 2, 5000);
        // Gives a change signal, if one were coming, time to arrive after the second poll.
        QTest::qWait(200);
        QVERIFY(changes.isEmpty());

        gametype = "4";
        // Each signal carries a title naming the server and a line giving the old and the new
        // value.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 5000);
        QCOMPARE(changes[0][0].toString(), QStringLiteral("Variable changed on Bravo"));
        QCOMPARE(changes[0][1].toString(), QStringLiteral("g_gametype changed from \"0\" to \"4\""));
        // The console note carries the same line as the notification.
        QVERIFY(std::any_of(notes.cbegin(), notes.cend(), [](const QList<QVariant>& note) {
            return note[0].toString() == QStringLiteral("g_gametype changed from \"0\" to \"4\"");
        }));
        // Told once: the next poll finds it as last read.
        const int fraglimitAsks = asked("fraglimit");
        // After one more poll, the value it reads matches the last one seen, so the count stays at
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(asked("fraglimit") > fraglimitAsks, 5000);
        QTest::qWait(200);
        QCOMPARE(changes.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestVariableWatch)
#include "tst_variablewatch.moc"
