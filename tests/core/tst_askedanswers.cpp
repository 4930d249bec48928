// Asked answers: one command at a time, its datagrams joined into one answer, ended by its own form, an empty
// datagram, a quiet spell or the answer time; a queue for the next commands; askers that went away; harmless
// questions asked once more; duplicates and endless answers.
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "core/AskedAnswers.h"

namespace {

// Wraps text in the header bytes and the print line, the form every test here hands to
// datagramArrived as a server reply.
QByteArray print(const QByteArray& text)
{
    return "\xFF\xFF\xFF\xFFprint\n" + text;
}

// Plays the session: it records each command sent and collects each finished answer. Its lambdas
// capture this, so a Recorder must outlive the AskedAnswers built from it; each test declares the
// Recorder first so that it is destroyed last.
struct Recorder {
    QList<QByteArray> sent;
    bool sendWorks = true;
    QList<core::AskedAnswers::Answer> answers;

    core::AskedAnswers::Send sender()
    {
        // The priority is ignored. done is called inside the send itself, so a failed send
        // (sendWorks false) is reported before ask's sending step returns.
        return [this](const QByteArray& command, core::RequestPriority, std::function<void(bool)> done) {
            sent.append(command);
            done(sendWorks);
        };
    }
    core::AskedAnswers::Done taker()
    {
        return [this](const core::AskedAnswers::Answer& answer) { answers.append(answer); };
    }
};

} // namespace

class TestAskedAnswers : public QObject {
    Q_OBJECT
private slots:
    void answerEnds_data();
    void answerEnds();
    void emptyReplyOfAnEarlierRequest();
    void askedAgainOnlyWhenHarmless_data();
    void askedAgainOnlyWhenHarmless();
    void answerOnSecondAsking();
    void endlessAnswerIsCut();
    void oneAtATime();
    void queueIsShort();
    void askerGone();
    void sendFails();
    void datagramsWithoutAnAsk();
    void answersForTheAskerOnly_data();
    void answersForTheAskerOnly();
};

// Each datagram in turn, as the session would hand it on: whether it is kept from the console.
void TestAskedAnswers::answersForTheAskerOnly_data()
{
    using Audience = core::AskedAnswers::Audience;
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("audience");
    QTest::addColumn<QList<QByteArray>>("datagrams");
    // For each datagram: true means a request sent before the ask is still waiting, so the
    // datagram may be that request's reply.
    QTest::addColumn<QList<bool>>("earlier"); // a request sent before the ask still waits, for each datagram
    QTest::addColumn<QList<bool>>("hidden");
    using L = QList<QByteArray>;
    using B = QList<bool>;
    // The audience travels as an int because the column is typed int; the test casts it back to
    // Audience.
    const int askerOnly = int(Audience::AskerOnly);
    // cvarlist is not over until its count lines, so all three datagrams belong to the asker and
    // are kept from the console.
    QTest::newRow("a list in three datagrams")
        << QByteArray("cvarlist") << askerOnly
        << L{print("S     sv_hostname \"x\"\n"), print("      g_motd \"\"\n"), print("2 total cvars\n2 cvar indexes\n")}
        << B{false, false, false} << B{true, true, true};
    QTest::newRow("the same for everyone is shown")
        << QByteArray("cvarlist") << int(Audience::Everyone) << L{print("2 total cvars\n2 cvar indexes\n")}
        << B{false} << B{false};
    // Even for AskerOnly, a password refusal is shown, so the console still sees the refusal.
    QTest::newRow("a refused password is shown")
        << QByteArray("cvarlist") << askerOnly << L{print("Bad rconpassword.\n")} << B{false} << B{false};
    // With earlier true, the first reply is counted as the waiting request's and shown; only the
    // count line that follows is the asker's.
    QTest::newRow("the first reply while an earlier request waits is that request's")
        << QByteArray("cvarlist") << askerOnly << L{print("broadcast: print \"hi\\n\"\n"), print("1 cvar indexes\n")}
        << B{true, false} << B{false, true};
    // status waits for its table form, so a line of another form that comes first is shown, while
    // the table itself is hidden.
    QTest::newRow("a status table; a reply not of its form before it is shown")
        << QByteArray("status") << askerOnly
        << L{print("console: hi\n"), print("map: oa_dm1\nnum score ping name\n--- ----- ---- ----\n  0 5 0 Ann\n\n")}
        << B{false, false} << B{false, true};
    // An empty datagram before any text is shown; once the answer has its text, the closing empty
    // datagram is hidden with it.
    QTest::newRow("an empty datagram before anything came is shown, after the answer hidden")
        << QByteArray("dir maps bsp") << askerOnly
        << L{print(""), print("Directory of maps bsp\n---\noa_dm1.bsp\n"), print("")} << B{false, false, false}
        << B{false, true, true};
}

// isForAskerOnly is asked before datagramArrived for each datagram, the order the session uses,
// because datagramArrived may end the answer and change what the next check returns.
void TestAskedAnswers::answersForTheAskerOnly()
{
    QFETCH(QByteArray, command);
    QFETCH(int, audience);
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QList<bool>, earlier);
    QFETCH(QList<bool>, hidden);

    // Background priority and no owner object; the audience comes from the row.
    Recorder recorder;
    core::AskedAnswers asked(recorder.sender());
    asked.ask(command, recorder.taker(), nullptr, {}, core::RequestPriority::Background,
        core::AskedAnswers::Audience(audience));
    QCOMPARE(recorder.sent, QList<QByteArray>{command});
    QList<bool> seen;
    for (int i = 0; i < datagrams.size(); ++i) {
        seen.append(asked.isForAskerOnly(datagrams[i], earlier[i]));
        asked.datagramArrived(datagrams[i], earlier[i]);
    }
    QCOMPARE(seen, hidden);
    // Nothing is kept from the console once no ask is out.
    QTRY_COMPARE(recorder.answers.size(), 1);
    QVERIFY(!asked.isForAskerOnly(print("late\n"), false));
}

void TestAskedAnswers::answerEnds_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("text");
    using L = QList<QByteArray>;
    // The closing empty line (the final "\n\n") is what ends a status answer by its form.
    const QByteArray table = "map: oa_dm1\ncl score ping name\n-- ----- ---- ----\n 0 5 0 Ann\n\n";
    QTest::newRow("one datagram, then quiet") << QByteArray("echo x") << L{print("map: oa_dm1\n")} << true
                                              << QByteArray("map: oa_dm1\n");
    QTest::newRow("a line cut across datagrams joins")
        << QByteArray("dir maps bsp") << L{print("Directory of maps bsp\n---\noa_d"), print("m1.bsp\n")} << true
        << QByteArray("Directory of maps bsp\n---\noa_dm1.bsp\n");
    // The empty datagram ends the answer at "a\n", so "late\n", which arrives after it, is not
    // part of it.
    QTest::newRow("an empty datagram closes a command of no known form")
        << QByteArray("echo x") << L{print("a\n"), print(""), print("late\n")} << true << QByteArray("a\n");
    // A quoted name ending in \r is a variable set here; an empty datagram alone still counts as
    // answered, with empty text.
    QTest::newRow("only an empty datagram") << QByteArray("g_motd \"x\"\r") << L{print("")} << true << QByteArray();
    // No datagram at all: the answer time runs out and the answer is reported not answered.
    QTest::newRow("nothing within the answer time") << QByteArray("echo x") << L{} << false << QByteArray();
    // The status table is known by its form: an empty datagram (a late answer to a variable set) or another
    // command's reply does not end it, and its closing empty line does, without waiting for a quiet spell.
    QTest::newRow("status: an empty datagram first does not end it")
        << QByteArray("status") << L{print(""), print(table), print("after\n")} << true << table;
    QTest::newRow("status: another reply before it is kept, the table still awaited")
        << QByteArray("status") << L{print("console: hi\n"), print(table)} << true << "console: hi\n" + table;
    // For status, an empty datagram alone is not taken as its answer, so the answer time ends it
    // unanswered.
    QTest::newRow("status: only an empty datagram is no answer")
        << QByteArray("status") << L{print("")} << false << QByteArray();
    QTest::newRow("status, line by line, closed by an empty datagram")
        << QByteArray("status") << L{print("map: x\n"), print("num score ping name\n"), print("--- -----\n"), print("")}
        << true << QByteArray("map: x\nnum score ping name\n--- -----\n");
    // Text of another form is not thrown away: when the answer time runs out, it becomes the
    // answer, marked answered.
    QTest::newRow("status: text of another form is the answer at the answer time")
        << QByteArray("status") << L{print("Server is not running.\n")} << true << QByteArray("Server is not running.\n");
    QTest::newRow("cvarlist: closed by its count, a cut line joined")
        << QByteArray("cvarlist") << L{print("S   a \"1\"\n  b \""), print("2\"\n\n2 total cvars\n2 cvar indexes\n")}
        << true << QByteArray("S   a \"1\"\n  b \"2\"\n\n2 total cvars\n2 cvar indexes\n");
    QTest::newRow("variable: its answer, the latched line with it")
        << QByteArray("\"g_gametype\"\r") << L{print(""), print("\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n")}
        << true << QByteArray("\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"\n");
    QTest::newRow("variable: the server does not know it")
        << QByteArray("\"nosuch\"\r") << L{print("unknown command: nosuch\n")} << true
        << QByteArray("unknown command: nosuch\n");
    QTest::newRow("a refused password ends any answer")
        << QByteArray("status") << L{print("Bad rconpassword.\n")} << true << QByteArray("Bad rconpassword.\n");
    // The second, identical datagram is dropped, and the third completes the cut name: "A" + "nn"
    // gives "Ann".
    QTest::newRow("a datagram twice adds nothing")
        << QByteArray("status") << L{print("map: x\ncl score ping name\n-- -\n 0 1 0 A"), print("map: x\ncl score ping name\n-- -\n 0 1 0 A"), print("nn\n\n")}
        << true << QByteArray("map: x\ncl score ping name\n-- -\n 0 1 0 Ann\n\n");
}

// Each row gives a command, the datagrams fed at once, and the expected answered flag and text.
void TestAskedAnswers::answerEnds()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(bool, answered);
    QFETCH(QByteArray, text);
    Recorder r;
    core::AskedAnswers asked(r.sender());
    // Short timings keep every row, including the unanswered one, well inside the 2000 ms wait
    // below.
    asked.setTimings(100, 300);
    QVERIFY(asked.ask(command, r.taker()));
    QCOMPARE(r.sent, QList<QByteArray>{command});
    QVERIFY(asked.waiting());
    for (const QByteArray& datagram : datagrams)
        asked.datagramArrived(datagram);
    QTRY_COMPARE_WITH_TIMEOUT(r.answers.size(), 1, 2000);
    QCOMPARE(r.answers[0].command, command);
    QCOMPARE(r.answers[0].answered, answered);
    QCOMPARE(r.answers[0].text, text);
    // The 150 ms wait checks that no timer left running after the answer delivers a second answer.
    QVERIFY(!asked.waiting());
    QTest::qWait(150);
    QCOMPARE(r.answers.size(), 1);
}

// Covers the case where a request sent before the ask is still waiting.
void TestAskedAnswers::emptyReplyOfAnEarlierRequest()
{
    // A set's empty reply that belongs to a request sent before the asked one does not end it.
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(100, 1000);
    QVERIFY(asked.ask("echo x", r.taker()));
    // earlier is true, so this empty datagram is taken as the older request's reply and must not
    // close "echo x"; the 30 ms pause lets a wrong close show before the real reply arrives.
    asked.datagramArrived(print(""), true);
    QTest::qWait(30);
    QVERIFY(r.answers.isEmpty());
    asked.datagramArrived(print("x\n"));
    QTRY_COMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].text, QByteArray("x\n"));
}

// Read-only commands are sent a second time when nothing comes back; changes such as sets, say,
// map and kick are sent once only.
void TestAskedAnswers::askedAgainOnlyWhenHarmless_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("sends");
    QTest::newRow("status") << QByteArray("status") << 2;
    QTest::newRow("cvarlist") << QByteArray("cvarlist") << 2;
    QTest::newRow("a variable's value") << QByteArray("\"timelimit\"\r") << 2;
    QTest::newRow("maps") << QByteArray("dir maps bsp") << 2;
    QTest::newRow("a variable set") << QByteArray("timelimit \"15\"\r") << 1;
    QTest::newRow("say") << QByteArray("say \"hi\"") << 1;
    QTest::newRow("map") << QByteArray("map oa_dm2") << 1;
    QTest::newRow("kick") << QByteArray("ClientKick \"3\"") << 1;
}

// No datagram ever arrives, so every row ends unanswered. The sent list shows how many times the
// command went out, and unanswered is emitted once with the command as its first argument.
void TestAskedAnswers::askedAgainOnlyWhenHarmless()
{
    QFETCH(QByteArray, command);
    QFETCH(int, sends);
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(50, 100);
    QSignalSpy unanswered(&asked, &core::AskedAnswers::unanswered);
    QVERIFY(asked.ask(command, r.taker()));
    QTRY_COMPARE_WITH_TIMEOUT(r.answers.size(), 1, 2000);
    QCOMPARE(r.sent, QList<QByteArray>(sends, command));
    QVERIFY(!r.answers[0].answered);
    QCOMPARE(unanswered.size(), 1);
    QCOMPARE(unanswered[0][0].toByteArray(), command);
}

// cmdlist is sent twice, like the read-only commands above; the test then checks that a reply
// arriving after the second sending is still taken as the answer.
void TestAskedAnswers::answerOnSecondAsking()
{
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(50, 100);
    QVERIFY(asked.ask("cmdlist", r.taker()));
    QTRY_COMPARE(r.sent.size(), 2);
    // The count line closes the cmdlist answer without waiting for a quiet spell.
    asked.datagramArrived(print("kick\n1 commands\n"));
    QTRY_COMPARE(r.answers.size(), 1);
    QVERIFY(r.answers[0].answered);
    QCOMPARE(r.answers[0].text, QByteArray("kick\n1 commands\n"));
}

void TestAskedAnswers::endlessAnswerIsCut()
{
    // A server that never stops answering a list: the answer is cut at its bound and its asker told; what is
    // kept stays at the bound however long the flood goes on.
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(200, 1000);
    // The byte bound is 64 KiB. The second limit is large here, so that only the byte bound can
    // end this flood.
    asked.setLimits(64 * 1024, 60000);
    QSignalSpy cut(&asked, &core::AskedAnswers::answerCut);
    QVERIFY(asked.ask("cvarlist", r.taker()));
    // The line is 36 bytes and each datagram carries 25 of them (about 900 bytes), so the bound is
    // passed after roughly 73 datagrams, well inside the 400 the loop allows; the loop stops as
    // soon as the answer is out.
    const QByteArray line = "          session19 \"0 0 1 0 0 0 0\"\n";
    for (int i = 0; i < 400 && r.answers.isEmpty(); ++i)
        asked.datagramArrived(print(QByteArray::number(i) + line.repeated(25)));
    QCOMPARE(r.answers.size(), 1);
    QVERIFY(r.answers[0].cut);
    // The kept text is cut at exactly 65536 bytes, not at a datagram boundary.
    QCOMPARE(r.answers[0].text.size(), 64 * 1024);
    QCOMPARE(cut.size(), 1);

    // The time bound: a slow endless answer (each datagram within the quiet spell) ends as well.
    Recorder slow;
    core::AskedAnswers slowAsked(slow.sender());
    slowAsked.setTimings(200, 1000);
    // Forty datagrams of about 40 bytes never reach 1 MiB. They come 20 ms apart, below the 200 ms
    // quiet spell, so only the 300 ms time bound can end the answer.
    slowAsked.setLimits(1 << 20, 300);
    QVERIFY(slowAsked.ask("cvarlist", slow.taker()));
    for (int i = 0; i < 40 && slow.answers.isEmpty(); ++i) {
        slowAsked.datagramArrived(print(QByteArray::number(i) + line));
        QTest::qWait(20);
    }
    QCOMPARE(slow.answers.size(), 1);
    QVERIFY(slow.answers[0].cut);
}

// Shows that a second ask waits in the queue until the first command's answer is done.
void TestAskedAnswers::oneAtATime()
{
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(50, 1000);
    QVERIFY(asked.ask("cmdlist", r.taker()));
    QVERIFY(asked.ask("cvarlist", r.taker()));
    // The second waits for the first's answer.
    QTest::qWait(20);
    QCOMPARE(r.sent, QList<QByteArray>{"cmdlist"});
    QCOMPARE(asked.queued(), 1);
    // The count line ends cmdlist's answer; its text starting with "status" does not matter. Only
    // then is cvarlist sent.
    asked.datagramArrived(print("status\n1 commands\n"));
    QTRY_COMPARE(r.sent.size(), 2);
    QCOMPARE(r.sent[1], QByteArray("cvarlist"));
    QCOMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].text, QByteArray("status\n1 commands\n"));
    asked.datagramArrived(print("S a \"1\"\n1 total cvars\n"));
    QTRY_COMPARE(r.answers.size(), 2);
    QCOMPARE(r.answers[1].command, QByteArray("cvarlist"));
    QCOMPARE(r.answers[1].text, QByteArray("S a \"1\"\n1 total cvars\n"));
}

// The commands are of no known form and get no reply, so each one ends unanswered after the short
// answer time before the next is sent.
void TestAskedAnswers::queueIsShort()
{
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(20, 50);
    int accepted = 0;
    for (int i = 0; i < core::AskedAnswers::kQueueLimit + 5; ++i)
        accepted += asked.ask("x" + QByteArray::number(i), r.taker()) ? 1 : 0;
    // One going out and a full queue behind it; the rest refused, not sent later.
    QCOMPARE(accepted, core::AskedAnswers::kQueueLimit + 1);
    QTRY_COMPARE_WITH_TIMEOUT(r.answers.size(), accepted, 5000);
    QCOMPARE(r.sent.size(), accepted);
    for (const core::AskedAnswers::Answer& answer : r.answers)
        QVERIFY(!answer.answered);
}

// first and second are tied to owner objects; third has no owner.
void TestAskedAnswers::askerGone()
{
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(30, 200);
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    QVERIFY(asked.ask("first", r.taker(), first.get()));
    QVERIFY(asked.ask("second", r.taker(), second.get()));
    QVERIFY(asked.ask("third", r.taker()));
    // The first asker goes while its command is out: its answer is dropped. The second goes before its
    // command was sent: it is never sent.
    first.reset();
    second.reset();
    // This ends first's answer. It is dropped because its owner is gone; second is skipped without
    // sending, so third goes next.
    asked.datagramArrived(print("one\n"));
    QTRY_COMPARE(r.sent.size(), 2);
    QCOMPARE(r.sent, (QList<QByteArray>{"first", "third"}));
    asked.datagramArrived(print("three\n"));
    QTRY_COMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].command, QByteArray("third"));
}

// A failed send ends the ask at once. The 1000 ms wait, well under the 5000 ms answer time, shows
// it did not wait for a timer.
void TestAskedAnswers::sendFails()
{
    Recorder r;
    r.sendWorks = false;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(50, 5000);
    QVERIFY(asked.ask("status", r.taker()));
    QVERIFY(asked.ask("cmdlist", r.taker()));
    // Reported unanswered at once (not after the answer time), and the queue goes on.
    QTRY_COMPARE_WITH_TIMEOUT(r.answers.size(), 2, 1000);
    QVERIFY(!r.answers[0].answered && !r.answers[1].answered);
    QCOMPARE(r.sent, (QList<QByteArray>{"status", "cmdlist"}));
}

// The datagrams that come before any ask, including the empty one, are not carried into the next
// answer, and the empty one does not close it.
void TestAskedAnswers::datagramsWithoutAnAsk()
{
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(30, 200);
    asked.datagramArrived(print("broadcast: print \"hi\"\n"));
    asked.datagramArrived(print(""));
    QVERIFY(asked.ask("status", r.taker()));
    asked.datagramArrived(print("map: x\n"));
    QTRY_COMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].text, QByteArray("map: x\n"));
}

// No widgets are needed; the QTRY and qWait macros run the event loop that drives the timers.
QTEST_GUILESS_MAIN(TestAskedAnswers)
#include "tst_askedanswers.moc"
