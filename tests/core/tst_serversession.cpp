// The session alone, no window: for each order in which replies may arrive, what each of its listeners is
// handed (the console's datagrams, the property browser's answers, refusals, an asker's whole answer, the
// player list's table). Each datagram is decided once and reaches each listener at most once.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/RequestPacer.h"
#include "core/ServerSession.h"
#include "support/FakeServer.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

const QByteArray kHead = "map: oa_dm1\n"
                         "cl score ping name            address                                 rate \n"
                         "-- ----- ---- --------------- --------------------------------------- -----\n";
QByteArray row(int slot, const QByteArray& name)
{
    return QByteArray::number(slot).rightJustified(2) + "     0   48 " + name.leftJustified(15)
        + " 127.0.0.1:27960                         25000\n";
}

// What the program asks, in order: a plain command, an ask for everyone, an ask for its asker only, a player list.
enum class Request { Send, Ask, AskerOnly, PlayerList };
using Requests = QList<QPair<Request, QByteArray>>;
using Texts = QList<QByteArray>;

} // namespace

Q_DECLARE_METATYPE(Request)

class TestServerSession : public QObject {
    Q_OBJECT
private slots:
    void init() { core::RequestPacers::instance().forgetAllowances(); }
    void eachListenerGetsItsShare_data();
    void eachListenerGetsItsShare();
    void lostReplyIsNamedOnlyWhenCertain_data();
    void lostReplyIsNamedOnlyWhenCertain();
};

void TestServerSession::eachListenerGetsItsShare_data()
{
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<Texts>("replies");
    QTest::addColumn<Texts>("shown"); // datagramArrived: the console, the transcript
    QTest::addColumn<Texts>("answers"); // answerArrived: the property browser
    QTest::addColumn<int>("refusals");
    QTest::addColumn<QByteArray>("asked"); // the whole answer handed to the (last) asker
    QTest::addColumn<int>("players"); // rows of the player list's table; -1: no list asked

    const QByteArray cvars1 = "S     sv_hostname \"x\"\n";
    const QByteArray cvars2 = "      g_motd \"\"\n";
    const QByteArray cvarsEnd = "2 total cvars\n2 cvar indexes\n";

    QTest::newRow("a refusal goes to the console, never as an answer")
        << Requests{{Request::Ask, "status"}} << Texts{print("Bad rconpassword.\n")}
        << Texts{"Bad rconpassword."} << Texts{} << 1 << QByteArray() << -1;
    QTest::newRow("an empty datagram is shown as nothing and answers nothing")
        << Requests{{Request::Send, "say hi"}} << Texts{print("")} << Texts{QByteArray()} << Texts{} << 0
        << QByteArray() << -1;
    QTest::newRow("a cvarlist for its asker only stays out of the console")
        << Requests{{Request::AskerOnly, "cvarlist"}} << Texts{print(cvars1), print(cvars2), print(cvarsEnd)}
        << Texts{} << Texts{cvars1.chopped(1), cvars2.chopped(1), cvarsEnd.chopped(1)} << 0
        << (cvars1 + cvars2 + cvarsEnd) << -1;
    QTest::newRow("a datagram that comes twice adds nothing to the answer")
        << Requests{{Request::AskerOnly, "cvarlist"}} << Texts{print(cvars1), print(cvars1), print(cvarsEnd)}
        << Texts{} << Texts{cvars1.chopped(1), cvars1.chopped(1), cvarsEnd.chopped(1)} << 0 << (cvars1 + cvarsEnd)
        << -1;
    // (Whether the asker's text leaves the earlier reply out is the asked answers' own rule, tested there.)
    QTest::newRow("the late reply of an earlier command reaches the console")
        << Requests{{Request::Send, "echo early"}, {Request::AskerOnly, "cvarlist"}}
        << Texts{print("early\n"), print(cvars1), print(cvarsEnd)} << Texts{"early"}
        << Texts{"early", cvars1.chopped(1), cvarsEnd.chopped(1)} << 0 << QByteArray() << -1;
    QTest::newRow("a status table in three datagrams is one table")
        << Requests{{Request::PlayerList, "status"}}
        << Texts{print(kHead), print(row(0, "Sarge") + row(1, "Grism")), print("\n")}
        << Texts{kHead.chopped(1), row(0, "Sarge") + row(1, "Grism").chopped(1), QByteArray()}
        << Texts{kHead.chopped(1), row(0, "Sarge") + row(1, "Grism").chopped(1)} << 0 << QByteArray() << 2;
}

void TestServerSession::eachListenerGetsItsShare()
{
    QFETCH(Requests, requests);
    QFETCH(Texts, replies);
    QFETCH(Texts, shown);
    QFETCH(Texts, answers);
    QFETCH(int, refusals);
    QFETCH(QByteArray, asked);
    QFETCH(int, players);

    QTemporaryDir folder;
    FakeServer server;
    core::ServerSession session;
    session.askedAnswers().setTimings(200, 1500);
    session.setPassword("pw");
    session.open("127.0.0.1", server.port());
    QTRY_VERIFY_WITH_TIMEOUT(session.link().isOpen(), 3000);

    Texts shownTexts, answerTexts;
    int refused = 0;
    connect(&session, &core::ServerSession::datagramArrived, this,
        [&](const QByteArray&, const QByteArray& text) { shownTexts.append(text); });
    connect(&session, &core::ServerSession::answerArrived, this, [&](const QByteArray& text) { answerTexts.append(text); });
    connect(&session, &core::ServerSession::passwordRefused, this, [&] { ++refused; });
    QSignalSpy lists(&session, &core::ServerSession::playerListEnded);
    std::optional<core::AskedAnswers::Answer> answer;
    const QString users = folder.filePath(QStringLiteral("users.txt"));

    for (const auto& [kind, command] : requests) {
        switch (kind) {
        case Request::Send:
            QVERIFY(session.send(command));
            break;
        case Request::Ask:
        case Request::AskerOnly:
            QVERIFY(session.ask(
                command, [&answer](const core::AskedAnswers::Answer& a) { answer = a; }, this,
                core::RequestPriority::Admin,
                kind == Request::Ask ? core::AskedAnswers::Audience::Everyone : core::AskedAnswers::Audience::AskerOnly));
            break;
        case Request::PlayerList:
            session.requestPlayerList(users);
            break;
        }
    }
    QVERIFY(server.waitForDatagrams(int(requests.size())));
    for (const QByteArray& reply : replies)
        server.reply(reply);

    QTRY_COMPARE_WITH_TIMEOUT(shownTexts.size() + answerTexts.size(), shown.size() + answers.size(), 3000);
    if (!asked.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 3000);
    if (players >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, 3000);
    QTest::qWait(300); // nothing more may come

    QCOMPARE(shownTexts, shown);
    QCOMPARE(answerTexts, answers);
    QCOMPARE(refused, refusals);
    if (!asked.isEmpty())
        QCOMPARE(answer->text, asked);
    if (players >= 0) {
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.at(0).at(0).value<core::ServerSession::PlayerList>(), core::ServerSession::PlayerList::Saved);
        QFile file(users);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count("127.0.0.1:27960"), players);
    } else {
        QCOMPARE(lists.size(), 0);
        QVERIFY(!QFile::exists(users));
    }
}

// Replies are taken for requests in the order sent: when one is lost, a later request's reply is taken for an
// earlier one. A note then names a command as unanswered only when no other could have been the lost one.
void TestServerSession::lostReplyIsNamedOnlyWhenCertain_data()
{
    QTest::addColumn<QStringList>("steps"); // "send <command>" or "reply"
    QTest::addColumn<Texts>("certain");
    QTest::addColumn<QList<Texts>>("oneOf");

    QTest::newRow("nothing came back") << QStringList{"send say one"} << Texts{"say one"} << QList<Texts>{};
    QTest::newRow("answered before the next was sent")
        << QStringList{"send say one", "reply", "send say two"} << Texts{"say two"} << QList<Texts>{};
    QTest::newRow("two replies for three requests")
        << QStringList{"send say one", "send say two", "send say three", "reply", "reply"} << Texts{}
        << QList<Texts>{{"say one", "say two", "say three"}};
}

void TestServerSession::lostReplyIsNamedOnlyWhenCertain()
{
    QFETCH(QStringList, steps);
    QFETCH(Texts, certain);
    QFETCH(QList<Texts>, oneOf);

    FakeServer server;
    core::ServerSession session;
    session.setPassword("pw");
    session.open("127.0.0.1", server.port());
    QTRY_VERIFY_WITH_TIMEOUT(session.link().isOpen(), 3000);
    Texts named;
    QList<Texts> ambiguous;
    connect(&session, &core::ServerSession::requestUnanswered, this, [&](const QByteArray& command) { named.append(command); });
    connect(&session, &core::ServerSession::oneOfUnanswered, this,
        [&](const QList<QByteArray>& commands) { ambiguous.append(commands); });

    int sent = 0;
    qint64 received = 0;
    for (const QString& step : steps) {
        if (step.startsWith(QStringLiteral("send "))) {
            QVERIFY(session.send(step.mid(5).toLatin1()));
            QVERIFY(server.waitForDatagrams(++sent));
        } else {
            server.reply(print("ok\n"));
            received += print("ok\n").size();
            QTRY_COMPARE_WITH_TIMEOUT(session.bytesReceived(), received, 2000);
        }
    }
    // The answer time (5 s) passes with nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(named.size() + ambiguous.size(), certain.size() + oneOf.size(), 8000);
    QTest::qWait(200);
    QCOMPARE(named, certain);
    QCOMPARE(ambiguous, oneOf);
}

QTEST_MAIN(TestServerSession)
#include "tst_serversession.moc"
