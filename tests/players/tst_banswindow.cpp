// The Bans window against a server stand-in: the ban list as the server prints it, read when the window opens
// and after each change; Remove asks, finds the chosen address in the list as it is now, and only then sends
// the number the server gives it.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "players/BansWindow.h"
#include "support/Harness.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

const QByteArray kTwoBansAndAnException = "Ban #1: 10.1.2.3/32\nBan #2: 10.4.5.6/32\nExcept #1: 10.9.9.9/32\n";

// The table as "number|address|kind" rows.
QStringList rows(const BansWindow* window)
{
    QStringList shown;
    const QTreeWidget* table = window->findChild<QTreeWidget*>("bansTable");
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = table->topLevelItem(i);
        shown << row->text(0) + '|' + row->text(1) + '|' + row->text(2);
    }
    return shown;
}

QString statusLine(const BansWindow* window)
{
    return window->findChild<QLabel*>("bansStatus")->text();
}

} // namespace

class TestBansWindow : public QObject {
    Q_OBJECT
private slots:
    void listShownAsTable();
    void answersThatAreNoList();
    void removeChecksTheCurrentNumber_data();
    void removeChecksTheCurrentNumber();

private:
    // ":: Bans" chosen; the request is checked and `answer` played back.
    BansWindow* openBans(Harness& h, const QByteArray& answer);
    void clickRow(BansWindow* window, int row);
};

BansWindow* TestBansWindow::openBans(Harness& h, const QByteArray& answer)
{
    h.server.clearReceived();
    QAction* menuEntry = h.frame->findChild<QAction*>("com_bans");
    if (!menuEntry || !menuEntry->isEnabled())
        return nullptr;
    menuEntry->trigger();
    if (!h.server.waitForDatagrams(1) || h.server.received() != QList<QByteArray>{h.prefix() + "listbans"})
        return nullptr;
    h.server.clearReceived();
    h.server.reply(print(answer));
    return h.bansWindow();
}

void TestBansWindow::clickRow(BansWindow* window, int row)
{
    QTreeWidget* table = window->findChild<QTreeWidget*>("bansTable");
    QVERIFY(table->topLevelItem(row));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->topLevelItem(row)).center());
    QCOMPARE(table->selectedItems(), QList<QTreeWidgetItem*>{table->topLevelItem(row)});
}

void TestBansWindow::listShownAsTable()
{
    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 600);
    BansWindow* window = openBans(h, kTwoBansAndAnException);
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("bansWindow"));
    QVERIFY(window->isWindow());
    QTRY_COMPARE(rows(window), (QStringList{"1|10.1.2.3/32|ban", "2|10.4.5.6/32|ban", "1|10.9.9.9/32|exception"}));
    QCOMPARE(statusLine(window), QStringLiteral("2 bans, 1 exception"));
    // Remove needs a row.
    auto* remove = window->findChild<QPushButton*>("removeBan");
    QVERIFY(remove && !remove->isEnabled());
    clickRow(window, 0);
    QVERIFY(remove->isEnabled());
    // The window read the list for itself: one line in the console, not the list.
    QTRY_VERIFY(h.console().outputText().contains("read the ban list: 2 bans, 1 exception"));
    QVERIFY(!h.console().outputText().contains("Ban #1"));

    // Chosen again: the same window reads the list again, the selection kept on the same address.
    h.server.clearReceived();
    h.frame->findChild<QAction*>("com_bans")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "listbans"}));
    h.server.reply(print("Ban #1: 10.0.0.1/32\nBan #2: 10.1.2.3/32\n"));
    QTRY_COMPARE(rows(window), (QStringList{"1|10.0.0.1/32|ban", "2|10.1.2.3/32|ban"}));
    QCOMPARE(h.bansWindow(), window);
    QCOMPARE(window->table()->selectedItems().value(0)->text(1), QStringLiteral("10.1.2.3/32"));

    // No bans at all: the server answers with nothing.
    h.frame->findChild<QAction*>("com_bans")->trigger();
    QVERIFY(h.server.waitForDatagrams(2));
    h.server.reply(print(""));
    QTRY_VERIFY(rows(window).isEmpty());
    QCOMPARE(statusLine(window), QStringLiteral("No bans."));
    QVERIFY(!remove->isEnabled());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// A refused password and silence are no ban list: the table keeps what it showed and the window says why.
void TestBansWindow::answersThatAreNoList()
{
    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 600);
    BansWindow* window = openBans(h, "Ban #1: 10.1.2.3/32\n");
    QVERIFY(window);
    QTRY_COMPARE(rows(window), QStringList{"1|10.1.2.3/32|ban"});

    h.frame->findChild<QAction*>("com_bans")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(print("Bad rconpassword.\n"));
    QTRY_COMPARE(statusLine(window), QStringLiteral("The server's answer holds no ban list: Bad rconpassword."));
    QCOMPARE(rows(window), QStringList{"1|10.1.2.3/32|ban"});

    h.server.clearReceived();
    h.frame->findChild<QAction*>("com_bans")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    // listbans only reads: asked once more, then given up.
    QTRY_VERIFY_WITH_TIMEOUT(statusLine(window).startsWith(QStringLiteral("The server did not answer")), 5000);
    QCOMPARE(rows(window), QStringList{"1|10.1.2.3/32|ban"});
    for (const QByteArray& request : h.server.received())
        QCOMPARE(request, h.prefix() + "listbans");
}

// Remove on the second ban (10.4.5.6/32); the list the server gives at that moment decides what is sent.
void TestBansWindow::removeChecksTheCurrentNumber_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("fresh"); // the server's list when Remove asks; null: no answer
    QTest::addColumn<QByteArray>("sent"); // the removal sent, none when empty
    QTest::addColumn<QString>("told"); // part of the box that says why nothing was removed

    QTest::newRow("unchanged") << 1 << true << kTwoBansAndAnException << QByteArray("bandel 2") << QString();
    QTest::newRow("an earlier ban removed elsewhere: its number is 1 now")
        << 1 << true << QByteArray("Ban #1: 10.4.5.6/32\nExcept #1: 10.9.9.9/32\n") << QByteArray("bandel 1")
        << QString();
    QTest::newRow("an exception by its own number")
        << 2 << true << kTwoBansAndAnException << QByteArray("exceptdel 1") << QString();
    QTest::newRow("already gone") << 1 << true << QByteArray("Ban #1: 10.1.2.3/32\n") << QByteArray()
                                  << QStringLiteral("10.4.5.6/32 is no longer in the server's list");
    QTest::newRow("a refused password") << 1 << true << QByteArray("Bad rconpassword.\n") << QByteArray()
                                        << QStringLiteral("could not be had");
    QTest::newRow("no answer") << 1 << true << QByteArray() << QByteArray() << QStringLiteral("could not be had");
    QTest::newRow("answered No") << 1 << false << QByteArray() << QByteArray() << QString();
}

void TestBansWindow::removeChecksTheCurrentNumber()
{
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(QByteArray, fresh);
    QFETCH(QByteArray, sent);
    QFETCH(QString, told);

    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 600);
    BansWindow* window = openBans(h, kTwoBansAndAnException);
    QVERIFY(window);
    QTRY_COMPARE(rows(window).size(), 3);
    clickRow(window, row);
    const QString address = window->table()->topLevelItem(row)->text(1);

    h.server.clearReceived();
    h.dialogs.answers = {yes};
    QTest::mouseClick(window->findChild<QPushButton*>("removeBan"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes[0].question);
    QCOMPARE(h.dialogs.boxes[0].title, QStringLiteral("Warning"));
    QVERIFY2(h.dialogs.boxes[0].text.contains(address), qPrintable(h.dialogs.boxes[0].text));
    if (!yes) {
        QVERIFY(h.server.staysQuiet(400));
        return;
    }
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), h.prefix() + "listbans");
    h.server.clearReceived();
    if (!fresh.isNull())
        h.server.reply(print(fresh));

    if (sent.isEmpty()) {
        // One box says why (a refused password also has its own).
        const auto removalBox = [&h] { return h.dialogs.boxStartingWith(QStringLiteral("Nothing was removed")); };
        QTRY_VERIFY_WITH_TIMEOUT(removalBox(), 5000);
        QVERIFY(!removalBox()->question);
        QVERIFY2(removalBox()->text.contains(told), qPrintable(removalBox()->text));
        QVERIFY(h.server.staysQuiet(400));
        // Nothing but the list asked once more where it went unanswered.
        for (const QByteArray& request : h.server.received())
            QCOMPARE(request, h.prefix() + "listbans");
        return;
    }
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + sent});
    h.server.clearReceived();
    // Shown in the console as a typed command, with the server's answer after it.
    QTRY_VERIFY(h.console().outputText().contains(']' + sent + '\r'));
    h.server.reply(print("Deleting ban " + address.toLatin1() + '\n'));
    QTRY_VERIFY(h.console().outputText().contains("Deleting ban " + address.toLatin1()));
    // Then the list is read again.
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "listbans"});
    h.server.reply(print("Ban #1: 10.1.2.3/32\n"));
    QTRY_COMPARE(rows(window), QStringList{"1|10.1.2.3/32|ban"});
    QCOMPARE(h.dialogs.boxes.size(), 1);
}

QTEST_MAIN(TestBansWindow)
#include "tst_banswindow.moc"
