// The unauthenticated status query and its answer, read from answers captured from an OpenArena 0.8.8 server:
// no players, a colour-coded host and player name, twenty bots; then what must not be taken (another query's
// answer, another kind of datagram) and player lines of odd shapes.
#include <QTest>

#include "core/StatusQuery.h"
#include "support/Captures.h"

namespace {

// Reads a captured datagram from the folder named by the CAPTURES macro.
QByteArray capture(const char* name)
{
    return readCapture(QStringLiteral(CAPTURES), QString::fromLatin1(name));
}

// A status answer built around `players`, for shapes the real server was not seen to send.
QByteArray answerWith(const QByteArray& players, const QByteArray& challenge = "c")
{
    // Builds four 0xFF bytes and the statusResponse header, then an info string holding the
    // challenge, map oa_dm1 and sv_maxclients 8, then a line feed and the given player lines.
    return "\xff\xff\xff\xffstatusResponse\n\\challenge\\" + challenge + "\\mapname\\oa_dm1\\sv_maxclients\\8\n"
        + players;
}

} // namespace

class TestStatusQuery : public QObject {
    Q_OBJECT
private slots:
    void request();
    void capturedAnswers_data();
    void capturedAnswers();
    void capturedPlayersKeepTheirBytes();
    void notTaken_data();
    void notTaken();
    void playerLines_data();
    void playerLines();
};

// statusRequest puts four 0xFF bytes and "getstatus " in front of the challenge.
void TestStatusQuery::request()
{
    QCOMPARE(core::statusRequest("Ab9"), QByteArray("\xff\xff\xff\xffgetstatus Ab9"));
    // Two fresh challenges must differ from each other. Each must be non-empty, no longer than
    // kMaxChallenge, and made only of letters and digits.
    const QByteArray first = core::newChallenge();
    const QByteArray second = core::newChallenge();
    QVERIFY(first != second);
    for (const QByteArray& challenge : {first, second}) {
        QVERIFY(!challenge.isEmpty() && challenge.size() <= core::kMaxChallenge);
        // The cast to unsigned char keeps bytes above 127 valid input for std::isalnum. On failure
        // the offending challenge is printed.
        for (char c : challenge)
            QVERIFY2(std::isalnum(static_cast<unsigned char>(c)), challenge.constData());
    }
}

// Each capture is read with the challenge it echoes, and host names keep their colour codes as
// sent.
void TestStatusQuery::capturedAnswers_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<int>("players");
    QTest::addColumn<int>("bots");
    QTest::newRow("no players") << capture("getstatus-empty-1.dat") << QByteArray("quillmark1")
                                << QByteArray("noname") << 0 << 0;
    QTest::newRow("colour codes") << capture("getstatus-colours-1.dat") << QByteArray("quillmark2")
                                  << QByteArray("My ^1Cool^7 Server") << 1 << 1;
    QTest::newRow("twenty bots") << capture("getstatus-20-1.dat") << QByteArray("quillmark3")
                                 << QByteArray("My ^1Cool^7 Server") << 20 << 20;
}

void TestStatusQuery::capturedAnswers()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, hostName);
    QFETCH(int, players);
    QFETCH(int, bots);
    core::ServerStatus status;
    QCOMPARE(core::readStatusAnswer(datagram, challenge, &status), core::StatusAnswer::Taken);
    QCOMPARE(status.map(), QByteArray("oa_dm1"));
    QCOMPARE(status.hostName(), hostName);
    // maxClients comes from the answer: 32 in every capture here, against the 8 that answerWith
    // writes for playerLines.
    QCOMPARE(status.maxClients(), 32);
    QCOMPARE(status.players.size(), players);
    QCOMPARE(status.botCount(), bots);
    // Humans are the players that are not bots, so the two counts must add up to the size of the
    // player list.
    QCOMPARE(status.humanCount(), players - bots);
    // Every pair of the info string is kept: the last one is the server's time stamp.
    QCOMPARE(status.info.first(), qMakePair(QByteArray("challenge"), challenge));
    QCOMPARE(status.info.last().first, QByteArray("g_timestamp"));
    // value finds a key without regard to letter case.
    QCOMPARE(status.value("G_GAMETYPE"), QByteArray("0"));
}

// The first player row is compared whole, with both numbers at 0 and the name keeping its colour
// codes and double blank exactly as sent.
void TestStatusQuery::capturedPlayersKeepTheirBytes()
{
    core::ServerStatus status;
    QCOMPARE(core::readStatusAnswer(capture("getstatus-20-1.dat"), "quillmark3", &status), core::StatusAnswer::Taken);
    QCOMPARE(status.players.first(), (core::StatusPlayer{0, 0, "^1Red ^7Baron  the ^3Great"}));
    QCOMPARE(status.players[1].name, QByteArray("Angelyss"));
    QCOMPARE(status.players.last().name, QByteArray("Tanisha"));
}

// The expected challenge must equal the echoed one exactly, or the answer is refused as
// WrongChallenge. A datagram that is not a status answer at all is refused as NotStatus.
void TestStatusQuery::notTaken_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<core::StatusAnswer>("expected");
    const QByteArray twenty = capture("getstatus-20-1.dat");
    QTest::newRow("an earlier query's answer") << twenty << QByteArray("quillmark1") << core::StatusAnswer::WrongChallenge;
    QTest::newRow("challenge only begins the same") << twenty << QByteArray("quillmark") << core::StatusAnswer::WrongChallenge;
    QTest::newRow("challenge longer than echoed") << twenty << QByteArray("quillmark33") << core::StatusAnswer::WrongChallenge;
    // An empty expected challenge never matches, even when the answer echoes an empty one too, as
    // the row below checks.
    QTest::newRow("no challenge expected") << twenty << QByteArray() << core::StatusAnswer::WrongChallenge;
    QByteArray unchallenged = twenty;
    unchallenged.replace("\\challenge\\quillmark3", "");
    QTest::newRow("answer without a challenge") << unchallenged << QByteArray("quillmark3")
                                                << core::StatusAnswer::WrongChallenge;
    QTest::newRow("empty challenge echoed") << answerWith("", "") << QByteArray() << core::StatusAnswer::WrongChallenge;
    QTest::newRow("getinfo's answer, same challenge") << capture("getinfo-1.dat") << QByteArray("quillmark1")
                                                      << core::StatusAnswer::NotStatus;
    QTest::newRow("an rcon reply") << capture("status0-1.dat") << QByteArray("quillmark1") << core::StatusAnswer::NotStatus;
    // Four 0xFF bytes plus the 14 bytes of statusResponse make 18, so this cuts the datagram just
    // before the header's line feed.
    QTest::newRow("header without its line feed") << twenty.left(18) << QByteArray("quillmark3")
                                                   << core::StatusAnswer::NotStatus;
    // mid(4) drops the four leading 0xFF bytes.
    QTest::newRow("without the 0xFF bytes") << twenty.mid(4) << QByteArray("quillmark3") << core::StatusAnswer::NotStatus;
    QTest::newRow("empty") << QByteArray() << QByteArray("quillmark3") << core::StatusAnswer::NotStatus;
}

// status starts with one player and no info. After a refused datagram both must be as they were,
// so readStatusAnswer writes into status only when it takes the answer.
void TestStatusQuery::notTaken()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, challenge);
    QFETCH(core::StatusAnswer, expected);
    core::ServerStatus status;
    status.players.append({1, 2, "untouched"});
    QCOMPARE(core::readStatusAnswer(datagram, challenge, &status), expected);
    QCOMPARE(status.players.size(), 1);
    QVERIFY(status.info.isEmpty());
}

// Each player line holds two whole numbers and a name in double quotes. Lines of any other shape
// are dropped without failing the answer.
void TestStatusQuery::playerLines_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QList<core::StatusPlayer>>("expected");
    using Players = QList<core::StatusPlayer>;
    QTest::newRow("human and bot") << QByteArray("12 48 \"Human\"\n-3 0 \"Bot\"\n")
                                   << Players{{12, 48, "Human"}, {-3, 0, "Bot"}};
    QTest::newRow("connecting human") << QByteArray("0 999 \"New\"\n") << Players{{0, 999, "New"}};
    // The name is taken as raw bytes between the quotes, keeping the semicolon, the backslashes, a
    // byte above 127 and a control byte.
    QTest::newRow("odd bytes in a name") << QByteArray("1 5 \"a;b\\\\c \xe9\x19 \"\n")
                                         << Players{{1, 5, "a;b\\\\c \xe9\x19 "}};
    QTest::newRow("empty name") << QByteArray("1 5 \"\"\n") << Players{{1, 5, ""}};
    // A last line missing its line feed still counts, but a line cut off before its closing quote
    // is dropped.
    QTest::newRow("last line without its end") << QByteArray("1 5 \"A\"\n2 6 \"B\"") << Players{{1, 5, "A"}, {2, 6, "B"}};
    QTest::newRow("cut inside a name") << QByteArray("1 5 \"A\"\n2 6 \"Bo") << Players{{1, 5, "A"}};
    // Lines with a letter in place of a number, with three numbers, or with only one number are
    // all dropped.
    QTest::newRow("not numbers") << QByteArray("x 5 \"A\"\n1 y \"B\"\n1 2 3 \"C\"\n4 \"D\"\n") << Players{};
    QTest::newRow("CR LF line ends") << QByteArray("1 5 \"A\"\r\n") << Players{{1, 5, "A"}};
    QTest::newRow("no player part") << QByteArray() << Players{};
}

void TestStatusQuery::playerLines()
{
    QFETCH(QByteArray, lines);
    QFETCH(QList<core::StatusPlayer>, expected);
    core::ServerStatus status;
    // answerWith's default challenge is "c", which matches the one passed here.
    QCOMPARE(core::readStatusAnswer(answerWith(lines), "c", &status), core::StatusAnswer::Taken);
    QCOMPARE(status.players, expected);
    QCOMPARE(status.maxClients(), 8);
}

QTEST_MAIN(TestStatusQuery)
#include "tst_statusquery.moc"
