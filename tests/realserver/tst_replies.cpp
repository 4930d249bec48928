// What a real OpenArena server sends back, byte for byte, for the requests the program makes. The program's
// reply handling is built on these facts (SERVER_NOTES.md beside this file has them in prose); when a newer
// server changes one, this test says which. Every capture is printed, escaped, so `ctest -V` shows the bytes.
//
// One server serves all functions, in order: the bots added by one are there for the next.

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include "realserver/OpenArenaServer.h"

namespace {

using Reply = OpenArenaServer::Reply;

// Room for 1007 bytes of console text after the 10-byte header.
constexpr int kLargestDatagram = 1017;

// The first three of the fixture's bot names join in initTestCase and the rest only in the
// twenty-bot status test, so each function sees the bots added by those that ran before it.
const QStringList kFirstBots = OpenArenaServer::botNames().mid(0, 3);
const QStringList kMoreBots = OpenArenaServer::botNames().mid(3);

// It only prints the datagram count and each datagram escaped, so the verbose output shows the raw
// bytes; it checks nothing.
void show(const char* what, const Reply& reply)
{
    qInfo("%s: %lld datagram(s)", what, qlonglong(reply.datagrams.size()));
    for (const QByteArray& d : reply.datagrams)
        qInfo("  [%lld bytes] \"%s\"", qlonglong(d.size()), OpenArenaServer::escaped(d).constData());
}

// The names, in slot order, of a "status" answer.
QStringList names(const QList<QPair<int, QString>>& players)
{
    // It keeps the name of each (slot, name) pair and drops the slot, so the result compares
    // directly with a plain list of bot names.
    QStringList list;
    for (const auto& p : players)
        list << p.second;
    return list;
}

// Every datagram carries the header and at most the largest payload; none is sent empty after a full one.
void checkFraming(const Reply& reply)
{
    // An unanswered reply fails here, because an empty datagram list would pass every check in the
    // loop below.
    QVERIFY(reply.answered());
    for (const QByteArray& d : reply.datagrams) {
        // The escaped datagram is the failure message, so a wrong header is shown byte for byte.
        QVERIFY2(d.startsWith(OpenArenaServer::replyHeader()), OpenArenaServer::escaped(d).constData());
        QVERIFY2(d.size() <= kLargestDatagram, QByteArray::number(d.size()).constData());
    }
    // The joined text must hold no carriage return: the server ends its lines with a bare line
    // feed.
    QVERIFY(!reply.text().contains('\r'));
}

} // namespace

class RealServerReplies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u: socket open after %lld ms, first rcon answer after %lld ms", m_server.port(),
            m_server.msToSocket(), m_server.msToReady());
        QElapsedTimer clock;
        clock.start();
        // These bots stay for the whole run, and the status test expects exactly them in slots 0
        // to 2.
        QVERIFY2(m_server.addBots(kFirstBots), qPrintable(m_server.errorString()));
        qInfo("%lld bots in after %lld ms", qlonglong(kFirstBots.size()), clock.elapsed());
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase()
    {
        QElapsedTimer clock;
        clock.start();
        m_server.stop();
        qInfo("server stopped %lld ms after SIGTERM", clock.elapsed());
    }

    void statusWithThreeBotsIsOneDatagram()
    {
        const Reply reply = m_server.rcon("status");
        show("status, 3 bots", reply);
        checkFraming(reply);
        // With three bots the whole table fits in one datagram.
        QCOMPARE(reply.datagrams.size(), 1);
        const QByteArray text = reply.text();
        QVERIFY(text.startsWith("map: oa_dm1\ncl score ping name "));
        QVERIFY(text.endsWith("\n\n")); // the table ends with a blank line
        const auto players = OpenArenaServer::parseStatus(text);
        QCOMPARE(names(players), kFirstBots);
        // QList::value gives a default pair for a missing index, so a short list fails this
        // comparison instead of crashing.
        QCOMPARE(players.value(0).first, 0);
        QCOMPARE(players.value(2).first, 2);
        // The pattern is slot 0, a score that may be negative, a number, the name Angelyss,
        // "^7bot", then a number; MultilineOption lets ^ and $ match at every line of the table.
        static const QRegularExpression botRow(
            QStringLiteral("^ 0 +-?\\d+ +\\d+ Angelyss +\\^7bot +\\d+$"), QRegularExpression::MultilineOption);
        QVERIFY2(botRow.match(QString::fromLatin1(text)).hasMatch(), OpenArenaServer::escaped(text).constData());
    }

    void statusWithTwentyBotsIsCutIntoFullDatagrams()
    {
        // The added bots stay for the functions that follow, and the kick test looks for one in
        // slot 3.
        QVERIFY2(m_server.addBots(kMoreBots), qPrintable(m_server.errorString()));
        const Reply reply = m_server.rcon("status");
        show("status, 20 bots", reply);
        checkFraming(reply);
        // There must be at least two datagrams, because the table no longer fits in one.
        QVERIFY(reply.datagrams.size() >= 2);
        // Every datagram but the last is filled up; the last one carries the end, no empty one follows.
        for (qsizetype i = 0; i + 1 < reply.datagrams.size(); ++i)
            QVERIFY2(reply.datagrams[i].size() > kLargestDatagram - 80, QByteArray::number(i).constData());
        // The last datagram must carry more than the header, which shows that no empty datagram
        // follows a full one.
        QVERIFY(reply.datagrams.last().size() > OpenArenaServer::replyHeader().size());
        QVERIFY(reply.text().endsWith("\n\n"));

        // Header (and the line feed in it) removed and the rest joined, the rows come out whole again.
        QCOMPARE(names(OpenArenaServer::parseStatus(reply.text())), kFirstBots + kMoreBots);
        // This loop only logs the seams, so the verbose output shows where the server cut a row;
        // nothing is checked here.
        for (qsizetype i = 0; i + 1 < reply.datagrams.size(); ++i) {
            const QByteArray& d = reply.datagrams[i];
            qInfo("datagram %lld ends with \"%s\", the next starts with \"%s\"", qlonglong(i + 1),
                OpenArenaServer::escaped(d.right(24)).constData(),
                OpenArenaServer::escaped(reply.datagrams[i + 1].left(30)).constData());
        }
    }

    void dumpuserListsTheBotsUserinfo()
    {
        // This relies on a bot named Beret having joined earlier; the userinfo keys are padded to
        // a column, so the expected lines keep their exact blanks.
        const Reply reply = m_server.rcon("dumpuser Beret");
        show("dumpuser Beret", reply);
        checkFraming(reply);
        QCOMPARE(reply.datagrams.size(), 1);
        const QByteArray text = reply.text();
        QVERIFY(text.startsWith("userinfo\n--------\n"));
        QVERIFY(text.contains("\nname                 Beret\n"));
        QVERIFY(text.contains("\nskill                 4.00\n"));
    }

    void oneLineAnswers_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        // This query form, a quoted name followed by a carriage return, is the one serverValue
        // sends in the properties test. The value ends in ^7, an unchanged variable says "the
        // default", and a changed one (fraglimit, 0 against 20) lists its default.
        QTest::newRow("cvar query") << QByteArray("\"g_gametype\"\r")
                                    << QByteArray("\"g_gametype\" is:\"0^7\", the default\n");
        QTest::newRow("cvar query, default")
            << QByteArray("\"timelimit\"\r") << QByteArray("\"timelimit\" is:\"0^7\", the default\n");
        QTest::newRow("cvar query, changed")
            << QByteArray("\"fraglimit\"\r") << QByteArray("\"fraglimit\" is:\"0^7\" default:\"20^7\"\n");
        QTest::newRow("unknown name") << QByteArray("\"quillmark_nosuch\"\r")
                                      << QByteArray("unknown command: quillmark_nosuch\n");
        QTest::newRow("dumpuser, nobody")
            << QByteArray("dumpuser Nobody") << QByteArray("Player Nobody is not on the server\n");
        // Only the first echo runs, and its argument takes in the rest of the line: the server
        // answers "one; echo two" rather than splitting the command at the semicolon.
        QTest::newRow("two commands") << QByteArray("echo one; echo two") << QByteArray("one; echo two\n");
    }

    void oneLineAnswers()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        const Reply reply = m_server.rcon(command);
        show(OpenArenaServer::escaped(command).constData(), reply);
        // Comparing the whole list checks the count, the header and the text at once, so each of
        // these commands must come back as exactly one datagram.
        QCOMPARE(reply.datagrams, QList<QByteArray>{OpenArenaServer::replyHeader() + answer});
    }

    void setCommandAnswersEmptyAndTakesEffect()
    {
        const qsizetype from = m_server.consoleOutput().size();
        const Reply set = m_server.rcon("timelimit \"15\"\r");
        show("timelimit \\\"15\\\"\\r", set);
        // A set is answered with the bare header and no text; the change shows only in the console
        // broadcast.
        QCOMPARE(set.datagrams, QList<QByteArray>{OpenArenaServer::replyHeader()});
        QVERIFY(m_server.waitForConsole("broadcast: print \"Server: timelimit changed to 15\\n\"", 2000, from));

        const Reply query = m_server.rcon("\"timelimit\"\r");
        show("\\\"timelimit\\\"\\r after the change", query);
        // After the change the query reports 15 and lists the default 0, the "changed" form seen
        // in oneLineAnswers.
        QCOMPARE(query.text(), QByteArray("\"timelimit\" is:\"15^7\" default:\"0^7\"\n"));
    }

    void sayIsAnsweredAndLogged()
    {
        const qsizetype from = m_server.consoleOutput().size();
        const Reply reply = m_server.rcon("say \"hello\"");
        show("say \\\"hello\\\"", reply);
        QCOMPARE(reply.text(), QByteArray("console: hello\n"));
        // The console names the sender's address as reply.from holds it, and gives the said text
        // without its quotes.
        QVERIFY(m_server.waitForConsole("Rcon from " + reply.from.toString().toLatin1() + ": say hello\n", 2000, from));
        qInfo("server console: \"%s\"", OpenArenaServer::escaped(m_server.consoleOutput().mid(from)).constData());
    }

    void kickBySlotRemovesThatBot()
    {
        // Slot numbers are not list positions, so the entry for slot 3 is searched for; it exists
        // only because earlier functions added the bots.
        const auto before = m_server.players();
        qsizetype at = -1;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i].first == 3)
                at = i;
        QVERIFY2(at >= 0, "no player in slot 3");
        const QString kicked = before[at].second;

        const Reply reply = m_server.rcon("ClientKick \"3\"");
        show("ClientKick \\\"3\\\"", reply);
        checkFraming(reply);
        // A kick answers with the broadcast and the disconnect line rather than an empty reply.
        QVERIFY(reply.text().startsWith("broadcast: print \"" + kicked.toLatin1() + "^7 was kicked\\n\"\n"));
        QVERIFY(reply.text().contains("ClientDisconnect: 3\n"));

        auto expected = before;
        expected.remove(at);
        // The remaining players must keep their slots, with only the kicked entry gone.
        QCOMPARE(m_server.players(), expected);
    }

    void wrongPasswordIsRefused()
    {
        const qsizetype from = m_server.consoleOutput().size();
        // A refused request still gets an answer, and it leaves a "Bad rcon" line in the console.
        const Reply reply = m_server.rconWithPassword("wrong", "status");
        show("wrong password", reply);
        QCOMPARE(reply.datagrams, QList<QByteArray>{OpenArenaServer::replyHeader() + "Bad rconpassword.\n"});
        QVERIFY(
            m_server.waitForConsole("Bad rcon from " + reply.from.toString().toLatin1() + ": status\n", 2000, from));
    }

    void burstBeyondTenIsDropped()
    {
        // From an address of its own, so nothing else has used its allowance.
        QUdpSocket socket;
        // A source address of its own keeps the burst apart from the fixture's requests; the
        // datagrams still go to LocalHost.
        QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.20")), 0));
        // Twelve requests are two more than the burst of ten that the expectation below allows.
        constexpr int kSent = 12;
        for (int i = 0; i < kSent; ++i) {
            // Each request starts with the first four bytes of the reply header, then carries the
            // password and a numbered echo, so every answer names the request it belongs to.
            const QByteArray request = OpenArenaServer::replyHeader().left(4) + "rcon " + m_server.password()
                + " echo burst-" + QByteArray::number(i);
            QCOMPARE(socket.writeDatagram(request, QHostAddress::LocalHost, m_server.port()), request.size());
        }
        QStringList answered;
        QElapsedTimer clock;
        clock.start();
        // Answers are collected for a full second; waitForReadyRead blocks for at most 100 ms, so
        // the clock is checked often.
        while (clock.elapsed() < 1000) {
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(100))
                continue;
            while (socket.hasPendingDatagrams())
                answered << QString::fromLatin1(socket.receiveDatagram().data().mid(10).trimmed());
        }
        qInfo("%d requests back to back, answered: %s", kSent, qPrintable(answered.join(u' ')));
        QStringList firstTen;
        for (int i = 0; i < 10; ++i)
            firstTen << QStringLiteral("burst-%1").arg(i);
        // Order counts as well as number: burst-0 to burst-9 in the order sent, with the eleventh
        // and twelfth unanswered.
        QCOMPARE(answered, firstTen);
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerReplies)
#include "tst_replies.moc"
