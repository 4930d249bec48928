// The first-start Test against a real OpenArena server: its own words for a refused password are what the
// check reads them as, and the right password is taken as accepted.
#include <QSignalSpy>
#include <QTest>

#include "core/ServerSetup.h"
#include "realserver/OpenArenaServer.h"

using Outcome = core::ServerCheck::Outcome;

// Starts one real server for the whole class, then runs a ServerCheck against it with its own
// password, a wrong one and an empty one. Each row compares the reported Outcome and checks that
// the detail text begins with the row's expected words. The port and the right password both come
// from m_server, so a row only chooses between that password and the other bytes it names. After
// each row, cleanup passes the server's console to printConsoleIfFailed.
class TestServerCheckReal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_server.printConsoleIfFailed(); }
    void passwordAcceptedOrRefused_data();
    void passwordAcceptedOrRefused();

private:
    OpenArenaServer m_server;
};

void TestServerCheckReal::initTestCase()
{
    // A failure in initTestCase stops the whole class, and the server's errorString becomes the
    // message.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestServerCheckReal::passwordAcceptedOrRefused_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QByteArray>("otherPassword");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QString>("detailStart");
    QTest::newRow("right password") << true << QByteArray() << Outcome::Accepted << "map: oa_dm1";
    QTest::newRow("wrong password") << false << QByteArray("not-it") << Outcome::BadPassword << "Bad rconpassword.";
    // The empty row sends an empty password, which the real server must refuse in the same words
    // as a wrong one.
    QTest::newRow("empty password") << false << QByteArray() << Outcome::BadPassword << "Bad rconpassword.";
}

void TestServerCheckReal::passwordAcceptedOrRefused()
{
    QFETCH(bool, rightPassword);
    QFETCH(QByteArray, otherPassword);
    QFETCH(Outcome, expected);
    QFETCH(QString, detailStart);
    core::ServerCheck check;
    QSignalSpy finished(&check, &core::ServerCheck::finished);
    check.start({"127.0.0.1", m_server.port(), rightPassword ? m_server.password() : otherPassword});
    // The wait runs one second past the check's own limit, so even a check that gives up still
    // emits finished before the test stops waiting.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, core::ServerCheck::kCheckLimitMs + 1000);
    QCOMPARE(finished.first().at(0).value<Outcome>(), expected);
    // The full detail is printed on failure, because only its start is compared.
    QVERIFY2(finished.first().at(1).toString().startsWith(detailStart), qPrintable(finished.first().at(1).toString()));
}

QTEST_MAIN(TestServerCheckReal)
#include "tst_servercheck_real.moc"
