// Timed bans against a server stand-in: a ban kept in players.db is lifted when it ends by the number the
// server's list gives it then, a ban that someone else took off is marked and not put back, nothing goes out
// without a password, a timed ban that cannot be kept is not sent, and the Bans window shows what is kept.

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "core/PlayerHistory.h"
#include "core/ServerDirectory.h"
#include "core/TimedBans.h"
#include "players/BansWindow.h"
#include "support/Harness.h"

using core::BanRecord;

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

QString serverKey(const Harness& h)
{
    return QStringLiteral("127.0.0.1:%1").arg(h.server.port());
}

// A ban kept by an earlier run, as players.db holds it when the program starts.
qint64 keepBan(const Harness& h, const QByteArray& address, qint64 endsInSeconds, const QString& reason = {})
{
    core::PlayerHistory history;
    if (!history.open(h.folder.file(core::kHistoryFile)))
        return 0;
    BanRecord ban;
    ban.server = serverKey(h);
    ban.address = address;
    ban.reason = reason;
    ban.bannedBy = QStringLiteral("earlier");
    ban.bannedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    if (endsInSeconds != 0)
        ban.endsAt = QDateTime::currentDateTimeUtc().addSecs(endsInSeconds);
    return history.addBan(ban);
}

BanRecord::State stateOf(Harness& h, qint64 id)
{
    for (const BanRecord& ban : h.directory->history().bans())
        if (ban.id == id)
            return ban.state;
    return BanRecord::State::Active;
}

// The commands the server received, without the request prefix.
QList<QByteArray> commands(const Harness& h)
{
    QList<QByteArray> out;
    const QByteArray prefix = h.session().prefix();
    for (const QByteArray& request : h.server.received())
        out.append(request.startsWith(prefix) ? request.mid(prefix.size()) : request);
    return out;
}

} // namespace

class TestTimedBans : public QObject {
    Q_OBJECT
private slots:
    void dueBanLiftedAtStart_data();
    void dueBanLiftedAtStart();
    void nothingSentWithoutPassword();
    void timedBanLiftedWhenItEnds();
    void timedBanThatCannotBeKeptIsNotSent();
    void bansWindowShowsKeptBans();
    void removeMarksTheKeptBanLifted();
};

// A ban that ended while the program was not running is lifted soon after the start: the list is read, and
// the ban taken off by the number it has in it now. One not in the list was taken off by someone else: marked
// so, and nothing is sent (in particular no banaddr to put it back). An answer that is no list changes nothing.
void TestTimedBans::dueBanLiftedAtStart_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<int>("state");
    QTest::newRow("alone") << QByteArray("Ban #1: 10.1.2.3/32\n") << QList<QByteArray>{"listbans", "bandel 1"}
                           << int(BanRecord::State::Lifted);
    QTest::newRow("second of three") << QByteArray("Ban #1: 10.9.9.9/32\nBan #2: 10.1.2.3/32\nBan #3: 10.1.2.4/32\n")
                                     << QList<QByteArray>{"listbans", "bandel 2"} << int(BanRecord::State::Lifted);
    QTest::newRow("a wider ban is another") << QByteArray("Ban #1: 10.1.2.0/24\n") << QList<QByteArray>{"listbans"}
                                            << int(BanRecord::State::Gone);
    QTest::newRow("only an exception for it") << QByteArray("Ban #1: 10.9.9.9/32\nExcept #1: 10.1.2.3/32\n")
                                              << QList<QByteArray>{"listbans"} << int(BanRecord::State::Gone);
    QTest::newRow("empty list") << QByteArray() << QList<QByteArray>{"listbans"} << int(BanRecord::State::Gone);
    QTest::newRow("refused password") << QByteArray("Bad rconpassword.\n") << QList<QByteArray>{"listbans"}
                                      << int(BanRecord::State::Active);
}

void TestTimedBans::dueBanLiftedAtStart()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(int, state);
    Harness h;
    const qint64 id = keepBan(h, "10.1.2.3", -60, QStringLiteral("spam"));
    QVERIFY(id > 0);
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (request.endsWith(" listbans"))
            return {print(list)};
        if (request.contains(" bandel "))
            return {print("Deleting ban 10.1.2.3/32\n")};
        return {};
    });
    QVERIFY(h.start());
    QVERIFY(h.server.waitForDatagrams(expected.size(), 5000));
    QTRY_COMPARE_WITH_TIMEOUT(int(stateOf(h, id)), state, 3000);
    // Nothing more: no second lift, no ban put back.
    QVERIFY(h.server.staysQuiet(1500));
    QCOMPARE(commands(h), expected);
    if (BanRecord::State(state) == BanRecord::State::Active) {
        QCOMPARE(h.directory->timedBans().pending().size(), 1);
    } else {
        QVERIFY(h.directory->timedBans().pending().isEmpty());
        QTRY_VERIFY(h.console().outputText().contains(state == int(BanRecord::State::Lifted)
                ? QByteArray("The timed ban on 10.1.2.3 ended: lifted (bandel ")
                : QByteArray("someone else had already taken it off")));
    }
}

// Each lift would be refused without a password, and each refusal counts against the allowance all the
// server's admins share: nothing goes out, the ban stays kept, and the wait is told.
void TestTimedBans::nothingSentWithoutPassword()
{
    Harness h;
    const qint64 id = keepBan(h, "10.1.2.3", -60);
    QVERIFY(id > 0);
    h.folder.writeConsoleIni(h.server.port(), "");
    h.makeFrame();
    h.frame->load();
    h.frame->show();
    QVERIFY(h.server.staysQuiet(2500));
    QVERIFY(h.server.received().isEmpty());
    QCOMPARE(stateOf(h, id), BanRecord::State::Active);
    QCOMPARE(h.directory->timedBans().pending().size(), 1);
    QVERIFY2(h.frame->statusBar()->currentMessage().contains("no rcon password"),
        qPrintable(h.frame->statusBar()->currentMessage()));
}

// A ban of two seconds: banaddr at once, and after its end the list is read and the ban lifted. Until then it
// is among what would stop with the program.
void TestTimedBans::timedBanLiftedWhenItEnds()
{
    Harness h;
    QList<QByteArray> bans;
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (request.contains(" banaddr ")) {
            bans.append(request.mid(request.indexOf(" banaddr ") + 9) + "/32");
            return {print("Added ban: " + bans.last() + "\n")};
        }
        if (request.endsWith(" listbans")) {
            QByteArray list;
            for (int i = 0; i < bans.size(); ++i)
                list += "Ban #" + QByteArray::number(i + 1) + ": " + bans[i] + "\n";
            return {print(list)};
        }
        if (request.contains(" bandel ")) {
            const int number = request.mid(request.indexOf(" bandel ") + 8).toInt();
            const QByteArray gone = bans.takeAt(number - 1);
            return {print("Deleting ban " + gone + "\n")};
        }
        return {};
    });
    QVERIFY(h.start());
    QVERIFY(h.introduceAndAnswer());
    bans = {"10.9.9.9/32"};
    QString why;
    QVERIFY2(h.directory->timedBans().ban(h.serverDirectory().firstRuntime(), "10.1.2.3", "Ann",
                 core::BanTerms{2, QStringLiteral("flood")}, &why),
        qPrintable(why));
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(commands(h), QList<QByteArray>{"banaddr 10.1.2.3"});
    const QList<core::RunningWork> running = h.directory->runningWork();
    QCOMPARE(running.size(), 1);
    QVERIFY2(running[0].what.contains("10.1.2.3"), qPrintable(running[0].what));
    QVERIFY(running[0].next.isValid());

    QVERIFY(h.server.waitForDatagrams(3, 6000));
    QCOMPARE(commands(h), (QList<QByteArray>{"banaddr 10.1.2.3", "listbans", "bandel 2"}));
    QCOMPARE(bans, QList<QByteArray>{"10.9.9.9/32"});
    QTRY_COMPARE(h.directory->history().bans().value(0).state, BanRecord::State::Lifted);
    QVERIFY(h.directory->runningWork().isEmpty());
    QVERIFY(h.server.staysQuiet(1500));
}

// A timed ban that players.db cannot keep would never be lifted: it is not sent, and the reason is given. A
// permanent one needs nothing kept and goes out.
void TestTimedBans::timedBanThatCannotBeKeptIsNotSent()
{
    Harness h;
    QVERIFY(QDir(h.folder.path()).mkdir(core::kHistoryFile));
    QVERIFY(h.start());
    QVERIFY(h.introduceAndAnswer());
    core::TimedBans& timed = h.directory->timedBans();
    QString why;
    QVERIFY(!timed.ban(h.serverDirectory().firstRuntime(), "10.1.2.3", {}, core::BanTerms{3600, {}}, &why));
    QVERIFY2(why.contains("players.db") && why.contains("Nothing was sent"), qPrintable(why));
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(timed.ban(h.serverDirectory().firstRuntime(), "10.1.2.3", {}, core::BanTerms{std::nullopt, {}}, &why));
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(commands(h), QList<QByteArray>{"banaddr 10.1.2.3"});
}

// The Bans window: each entry kept by this program shows its end, reason and who made it; one made elsewhere
// shows none. A kept ban the list no longer holds is marked as taken off by someone else.
void TestTimedBans::bansWindowShowsKeptBans()
{
    Harness h;
    const qint64 permanent = keepBan(h, "10.1.2.3", 0, QStringLiteral("aimbot"));
    const qint64 timed = keepBan(h, "10.4.5.6", 2 * 24 * 3600, QStringLiteral("spam"));
    const qint64 gone = keepBan(h, "10.8.8.8", 24 * 3600);
    QVERIFY(permanent > 0 && timed > 0 && gone > 0);
    QVERIFY(h.start());
    QVERIFY(h.introduceAndAnswer());
    h.frame->findChild<QAction*>("com_bans")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(commands(h), QList<QByteArray>{"listbans"});
    h.server.reply(print("Ban #1: 10.1.2.3/32\nBan #2: 10.4.5.6/32\nBan #3: 10.7.7.7/32\n"));
    BansWindow* window = h.bansWindow();
    QVERIFY(window);
    QTreeWidget* table = window->findChild<QTreeWidget*>("bansTable");
    QTRY_COMPARE(table->topLevelItemCount(), 3);
    const auto row = [table](int i) {
        QStringList columns;
        for (int c = 1; c < table->columnCount(); ++c)
            columns << table->topLevelItem(i)->text(c);
        return columns;
    };
    QCOMPARE(row(0), (QStringList{"10.1.2.3/32", "ban", "permanent", "aimbot", "earlier"}));
    const QString ends = QLocale().toString(
        h.directory->timedBans().activeBan(serverKey(h), "10.4.5.6")->endsAt.toLocalTime(), QLocale::ShortFormat);
    QCOMPARE(row(1), (QStringList{"10.4.5.6/32", "ban", ends, "spam", "earlier"}));
    QCOMPARE(row(2), (QStringList{"10.7.7.7/32", "ban", "", "", ""}));
    QTRY_COMPARE(stateOf(h, gone), BanRecord::State::Gone);
    QCOMPARE(stateOf(h, permanent), BanRecord::State::Active);
    QCOMPARE(stateOf(h, timed), BanRecord::State::Active);
    QCOMPARE(h.directory->timedBans().pending().size(), 1);
}

// Remove on a kept ban: it is lifted by the admin, not taken for someone else's removal by the list read after.
void TestTimedBans::removeMarksTheKeptBanLifted()
{
    Harness h;
    const qint64 id = keepBan(h, "10.4.5.6", 24 * 3600);
    QVERIFY(id > 0);
    QByteArray list = "Ban #1: 10.4.5.6/32\n";
    h.server.setResponder([&](const QByteArray& request) -> QList<QByteArray> {
        if (request.endsWith(" listbans"))
            return {print(list)};
        if (request.endsWith(" bandel 1")) {
            list.clear();
            return {print("Deleting ban 10.4.5.6/32\n")};
        }
        return {};
    });
    QVERIFY(h.start());
    h.frame->findChild<QAction*>("com_bans")->trigger();
    QTRY_VERIFY(h.bansWindow());
    QTreeWidget* table = h.bansWindow()->findChild<QTreeWidget*>("bansTable");
    QTRY_COMPARE(table->topLevelItemCount(), 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->topLevelItem(0)).center());
    h.dialogs.answers = {true};
    QTest::mouseClick(h.bansWindow()->findChild<QPushButton*>("removeBan"), Qt::LeftButton);
    QTRY_COMPARE(table->topLevelItemCount(), 0);
    QTRY_COMPARE(stateOf(h, id), BanRecord::State::Lifted);
    QVERIFY(h.directory->timedBans().pending().isEmpty());
}

QTEST_MAIN(TestTimedBans)
#include "tst_timedbans.moc"
