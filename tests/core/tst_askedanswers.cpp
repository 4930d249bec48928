// Asked answers: one command at a time, its datagrams joined into one answer, ended by an empty datagram, a
// quiet spell or the answer time; a queue for the next commands; askers that went away.
#include <QTest>

#include <memory>

#include "core/AskedAnswers.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return "\xFF\xFF\xFF\xFFprint\n" + text;
}

struct Recorder {
    QList<QByteArray> sent;
    bool sendWorks = true;
    QList<core::AskedAnswers::Answer> answers;

    core::AskedAnswers::Send sender()
    {
        return [this](const QByteArray& command) {
            sent.append(command);
            return sendWorks;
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
    void oneAtATime();
    void queueIsShort();
    void askerGone();
    void sendFails();
    void datagramsWithoutAnAsk();
};

void TestAskedAnswers::answerEnds_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("text");
    using L = QList<QByteArray>;
    QTest::newRow("one datagram, then quiet") << L{print("map: oa_dm1\n")} << true << QByteArray("map: oa_dm1\n");
    QTest::newRow("a line cut across datagrams joins") << L{print("Directory of maps bsp\n---\noa_d"),
        print("m1.bsp\n")} << true << QByteArray("Directory of maps bsp\n---\noa_dm1.bsp\n");
    QTest::newRow("an empty datagram closes it")
        << L{print("a\n"), print(""), print("late\n")} << true << QByteArray("a\n");
    QTest::newRow("only an empty datagram") << L{print("")} << true << QByteArray();
    QTest::newRow("nothing within the answer time") << L{} << false << QByteArray();
}

void TestAskedAnswers::answerEnds()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(bool, answered);
    QFETCH(QByteArray, text);
    Recorder r;
    core::AskedAnswers asked(r.sender());
    asked.setTimings(100, 300);
    QVERIFY(asked.ask("dir maps bsp", r.taker()));
    QCOMPARE(r.sent, QList<QByteArray>{"dir maps bsp"});
    QVERIFY(asked.waiting());
    for (const QByteArray& datagram : datagrams)
        asked.datagramArrived(datagram);
    QTRY_COMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].command, QByteArray("dir maps bsp"));
    QCOMPARE(r.answers[0].answered, answered);
    QCOMPARE(r.answers[0].text, text);
    QVERIFY(!asked.waiting());
    QTest::qWait(150);
    QCOMPARE(r.answers.size(), 1);
}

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
    asked.datagramArrived(print("one\n"));
    QTRY_COMPARE(r.sent.size(), 2);
    QCOMPARE(r.sent, (QList<QByteArray>{"first", "third"}));
    asked.datagramArrived(print("three\n"));
    QTRY_COMPARE(r.answers.size(), 1);
    QCOMPARE(r.answers[0].command, QByteArray("third"));
}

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

QTEST_GUILESS_MAIN(TestAskedAnswers)
#include "tst_askedanswers.moc"
