// The pacer: the server's allowance (ten at once, then one an interval), requests in order of priority,
// nothing dropped, askers that went away, one allowance per server.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/RequestPacer.h"
#include "core/SharedAllowance.h"

using core::RequestPriority;
using core::ServerRateLimit;

namespace {

constexpr qint64 kSpacing = ServerRateLimit::kIntervalMs + ServerRateLimit::kMarginMs;

struct FakeClock {
    qint64 now = 100000;
    core::RequestPacer::Clock clock()
    {
        return [this] { return now; };
    }
};

// A request of the table: when it is handed to the pacer, its priority, and its name.
struct Step {
    qint64 atMs;
    RequestPriority priority;
    QByteArray name;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestRequestPacer : public QObject {
    Q_OBJECT
private slots:
    void schedule_data();
    void schedule();
    void askerGone();
    void sendThatQueuesAnother();
    void oneAllowancePerServer();
    void timerReleasesOnItsOwn();
    void sharedWithOtherPrograms_data();
    void sharedWithOtherPrograms();
};

void TestRequestPacer::schedule_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // What leaves when: "name@ms", in the order it leaves; every request handed in leaves exactly once.
    QTest::addColumn<QList<QByteArray>>("sent");
    using A = RequestPriority;
    const qint64 T = kSpacing;
    auto burst = [](int count, qint64 at, A priority, const char* stem) {
        QList<Step> steps;
        for (int i = 0; i < count; ++i)
            steps.append({at, priority, stem + QByteArray::number(i)});
        return steps;
    };
    auto at = [](const char* name, qint64 ms) { return QByteArray(name) + '@' + QByteArray::number(ms); };

    QList<QByteArray> tenAtOnce;
    for (int i = 0; i < 10; ++i)
        tenAtOnce.append(at(("s" + std::to_string(i)).c_str(), 0));
    QTest::newRow("ten go at once") << burst(10, 0, A::Scheduled, "s") << tenAtOnce;
    QTest::newRow("twelve: the last two one interval apart")
        << burst(12, 0, A::Scheduled, "s") << tenAtOnce + QList<QByteArray>{at("s10", T), at("s11", 2 * T)};

    // After the burst, a request the admin types goes before background work that waited longer, and a
    // scheduled say before background work too.
    QList<Step> mixed = burst(10, 0, A::Background, "b");
    mixed += burst(2, 0, A::Background, "late");
    mixed += Step{100, A::Scheduled, "say"};
    mixed += Step{200, A::Admin, "typed"};
    QList<QByteArray> mixedOrder;
    for (int i = 0; i < 10; ++i)
        mixedOrder.append(at(("b" + std::to_string(i)).c_str(), 0));
    mixedOrder += {at("typed", T), at("say", 2 * T), at("late0", 3 * T), at("late1", 4 * T)};
    QTest::newRow("priorities: typed, then scheduled, then background") << mixed << mixedOrder;

    // Quiet time refills the allowance one request an interval, up to the burst.
    QList<Step> refill = burst(10, 0, A::Admin, "a");
    refill += burst(4, 3 * T, A::Admin, "r");
    QList<QByteArray> refillOrder = tenAtOnce;
    for (auto& name : refillOrder)
        name.replace('s', 'a');
    refillOrder += {at("r0", 3 * T), at("r1", 3 * T), at("r2", 3 * T), at("r3", 4 * T)};
    QTest::newRow("three intervals of quiet give three at once") << refill << refillOrder;

    QList<Step> longQuiet = burst(10, 0, A::Admin, "a");
    longQuiet += burst(12, 60000, A::Admin, "s");
    QList<QByteArray> longQuietOrder;
    for (int i = 0; i < 10; ++i)
        longQuietOrder.append(at(("a" + std::to_string(i)).c_str(), 0));
    for (int i = 0; i < 10; ++i)
        longQuietOrder.append(at(("s" + std::to_string(i)).c_str(), 60000));
    longQuietOrder += {at("s10", 60000 + T), at("s11", 60000 + 2 * T)};
    QTest::newRow("a long quiet refills no more than the burst") << longQuiet << longQuietOrder;
}

void TestRequestPacer::schedule()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<QByteArray>, sent);
    FakeClock clock;
    const qint64 start = clock.now;
    core::RequestPacer pacer(clock.clock());
    QList<QByteArray> left;
    // The clock moves a millisecond at a time up to the last step and well past the last request.
    qsizetype next = 0;
    for (qint64 t = 0; t <= steps.last().atMs + 20 * kSpacing; ++t) {
        clock.now = start + t;
        while (next < steps.size() && steps[next].atMs == t) {
            const Step step = steps[next++];
            pacer.enqueue(step.priority, [&left, &clock, start, name = step.name] {
                left.append(name + '@' + QByteArray::number(clock.now - start));
            });
        }
        pacer.releaseDue();
    }
    QCOMPARE(left, sent);
    QCOMPARE(pacer.waiting(), 0);
}

void TestRequestPacer::askerGone()
{
    FakeClock clock;
    core::RequestPacer pacer(clock.clock());
    QList<QByteArray> left;
    for (int i = 0; i < 10; ++i)
        pacer.enqueue(RequestPriority::Admin, [&left] { left.append("burst"); });
    auto window = std::make_unique<QObject>();
    pacer.enqueue(
        RequestPriority::Admin, [&left] { left.append("gone"); }, window.get());
    pacer.enqueue(RequestPriority::Admin, [&left] { left.append("kept"); });
    QCOMPARE(pacer.waiting(), 2);
    window.reset();
    clock.now += kSpacing;
    pacer.releaseDue();
    // The gone asker's request is not sent and takes no room: the next one goes in its place.
    QCOMPARE(left.size(), 11);
    QCOMPARE(left.last(), QByteArray("kept"));
    QCOMPARE(pacer.waiting(), 0);
}

void TestRequestPacer::sendThatQueuesAnother()
{
    FakeClock clock;
    core::RequestPacer pacer(clock.clock());
    QList<QByteArray> left;
    pacer.enqueue(RequestPriority::Admin, [&] {
        left.append("first");
        pacer.enqueue(RequestPriority::Admin, [&left] { left.append("second"); });
    });
    QCOMPARE(left, (QList<QByteArray>{"first", "second"}));
}

void TestRequestPacer::oneAllowancePerServer()
{
    // Each server process keeps an allowance for this machine's address: requests to one server share it,
    // whichever socket sends them; a second server on the same host, or one on another host, has its own.
    // An IPv4 address written as IPv6 is the same server.
    core::RequestPacers& pacers = core::RequestPacers::instance();
    // The pacers made here live as long as the program, and keep this clock: it must too. What they still
    // hold is dropped with `asker` when this function ends, before an event loop could send it.
    static FakeClock clock;
    pacers.setClock(clock.clock());
    QObject asker;
    const auto address = [](const char* text) { return *core::HostAddress::fromText(QLatin1String(text)); };
    core::RequestPacer* first = pacers.forServer(address("127.0.0.61"), 27960);
    QCOMPARE(pacers.forServer(address("::ffff:127.0.0.61"), 27960), first);
    core::RequestPacer* samehost = pacers.forServer(address("127.0.0.61"), 27961);
    core::RequestPacer* otherHost = pacers.forServer(address("127.0.0.62"), 27960);
    QVERIFY(samehost != first && otherHost != first && otherHost != samehost);
    int left = 0;
    for (int i = 0; i < 15; ++i)
        first->enqueue(
            RequestPriority::Admin, [&left] { ++left; }, &asker);
    QCOMPARE(left, 10);
    int othersLeft = 0;
    samehost->enqueue(
        RequestPriority::Admin, [&othersLeft] { ++othersLeft; }, &asker);
    otherHost->enqueue(
        RequestPriority::Admin, [&othersLeft] { ++othersLeft; }, &asker);
    QCOMPARE(othersLeft, 2);
    pacers.setClock({});
}

void TestRequestPacer::timerReleasesOnItsOwn()
{
    // On the real clock nothing needs to call the pacer: its timer lets the waiting requests go, and the
    // count of waiting ones is told as it changes.
    core::RequestPacer pacer;
    QSignalSpy waitingChanged(&pacer, &core::RequestPacer::waitingChanged);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> leftAt;
    for (int i = 0; i < 12; ++i)
        pacer.enqueue(RequestPriority::Scheduled, [&] { leftAt.append(clock.elapsed()); });
    QCOMPARE(leftAt.size(), 10);
    QCOMPARE(pacer.waiting(), 2);
    QVERIFY(pacer.waitOfLastMs() > kSpacing && pacer.waitOfLastMs() <= 2 * kSpacing);
    QTRY_COMPARE_WITH_TIMEOUT(leftAt.size(), 12, 5000);
    // Counted from the first of the burst, which set the allowance going (a millisecond for rounding).
    QVERIFY2(leftAt[10] - leftAt[0] >= kSpacing - 1, qPrintable(QString::number(leftAt[10] - leftAt[0])));
    QVERIFY2(leftAt[11] - leftAt[0] >= 2 * kSpacing - 1, qPrintable(QString::number(leftAt[11] - leftAt[0])));
    QCOMPARE(waitingChanged.last()[0].toInt(), 0);
}

void TestRequestPacer::sharedWithOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("firstServer"); // the other program's pacer: the server it paces
    QTest::addColumn<int>("firstSends");
    QTest::addColumn<qint64>("toldAheadMs"); // a time already in the file, this far ahead (0: none)
    QTest::addColumn<int>("secondAtOnce");

    QTest::newRow("alone") << QByteArray() << 0 << qint64(0) << 10;
    QTest::newRow("the other took seven") << QByteArray("127.0.0.1 27960") << 7 << qint64(0) << 3;
    QTest::newRow("the other took all") << QByteArray("127.0.0.1 27960") << 12 << qint64(0) << 0;
    QTest::newRow("another server's allowance") << QByteArray("127.0.0.1 27961") << 10 << qint64(0) << 10;
    // Five just taken by another program: room for the rest of the burst only.
    QTest::newRow("told in the file") << QByteArray() << 0 << qint64(5 * kSpacing) << 5;
    // Left from before the machine started again: the steady clock began anew, so the time lies far ahead.
    QTest::newRow("from before a restart") << QByteArray() << 0 << qint64(1000LL * 3600 * 24) << 10;
}

void TestRequestPacer::sharedWithOtherPrograms()
{
    // Two pacers on one file stand for two programs on one folder: they share nothing else.
    QFETCH(QByteArray, firstServer);
    QFETCH(int, firstSends);
    QFETCH(qint64, toldAheadMs);
    QFETCH(int, secondAtOnce);
    QTemporaryDir folder;
    const QString path = folder.filePath(".quillmark.pacing");
    if (toldAheadMs > 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1 27960 " + QByteArray::number(core::SharedAllowance::steadyNowMs() + toldAheadMs) + '\n');
    }
    core::RequestPacer first;
    core::RequestPacer second;
    first.shareAllowance(path, firstServer);
    second.shareAllowance(path, "127.0.0.1 27960");
    int firstSent = 0;
    for (int i = 0; i < firstSends; ++i)
        first.enqueue(RequestPriority::Admin, [&] { ++firstSent; });
    QCOMPARE(firstSent, std::min(firstSends, 10));
    int secondSent = 0;
    for (int i = 0; i < 10; ++i)
        second.enqueue(RequestPriority::Admin, [&] { ++secondSent; });
    QCOMPARE(secondSent, secondAtOnce);
    QCOMPARE(second.waiting(), 10 - secondAtOnce);
    // Made by the pacers, it is the owner's only (it tells which servers the owner talks to).
    if (toldAheadMs == 0)
        QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Those waiting go in turn on the shared clock, not all at once when this pacer's own count allows.
    if (secondAtOnce < 10) {
        QTest::qWait(int(kSpacing) + 100);
        QVERIFY2(secondSent <= secondAtOnce + 2, qPrintable(QString::number(secondSent)));
        QVERIFY(secondSent >= secondAtOnce + (firstSends > 10 ? 0 : 1));
    }
}

QTEST_GUILESS_MAIN(TestRequestPacer)
#include "tst_requestpacer.moc"
