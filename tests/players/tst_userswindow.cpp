// The player list against a server stand-in: the status cycle both ways servers answer it (one line a datagram
// with a closing empty one; one answer cut into datagrams anywhere, with no closing one), the Users window and
// its popup actions, and the cases without a list.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "core/TimedBans.h"
#include "players/UsersWindow.h"
#include "support/Captures.h"
#include "support/Harness.h"
#include "support/Pixels.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

QByteArray capture(const QString& name)
{
    return readCapture(QStringLiteral(STATUS_CAPTURES), name);
}

// The column of every row, top to bottom.
QStringList column(UsersWindow* window, int col)
{
    QStringList texts;
    QTreeWidget* list = window->findChild<QTreeWidget*>("Plist");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(col);
    return texts;
}

const QByteArray kHead = "map: oa_dm1\n"
                         "cl score ping name            address                                 rate \n"
                         "-- ----- ---- --------------- --------------------------------------- -----\n";

// A status answer of the current servers with these players, slot = position.
QByteArray statusText(const QList<QByteArray>& names)
{
    QByteArray text = kHead;
    for (int slot = 0; slot < names.size(); ++slot) {
        text += QByteArray::number(slot).rightJustified(2) + "     0   48 " + names[slot].leftJustified(15)
            + " ^7127.0.0.1:27960                         25000\n";
    }
    return text + '\n';
}

const QStringList kTwenty = {"Angelyss", "Arachna", "Major", "Sarge", "Grism", "Kyonshi", "Liz", "Merman", "Penguin",
    "Sorceress", "Tony", "Skelebot", "Ayumi", "Beret", "Gargoyle", "Sergei", "Jenna", "Assassin", "Dark", "Neko"};

// A status answer with these (slot, name) rows, for slots that are not in a row.
QByteArray statusWithSlots(const QList<QPair<int, QByteArray>>& players)
{
    QByteArray text = kHead;
    for (const auto& [slot, name] : players) {
        text += QByteArray::number(slot).rightJustified(2) + "     0   48 " + name.leftJustified(15)
            + " ^7127.0.0.1:27960                         25000\n";
    }
    return text + '\n';
}

// F5 as the admin presses it, in the list of the window in front.
void pressF5(UsersWindow* window)
{
    QApplication::setActiveWindow(window);
    QTRY_COMPARE(QApplication::activeWindow(), window);
    window->list()->setFocus();
    QTest::keyClick(window->list(), Qt::Key_F5);
}

} // namespace

class TestUsersWindow : public QObject {
    Q_OBJECT
private slots:
    void lineByLineServerWithClosingDatagram();
    void oneDatagramAnswer();
    void answerCutAcrossDatagrams();
    void infoAndKick();
    void refreshShowsTheNewListInPlace_data();
    void refreshShowsTheNewListInPlace();
    void refreshFromAnEmptyList();
    void infoAnswerShownInTheWindow();
    void popupActsForItsOwnWindowOnly();
    void tellPlayer();
    void banAddress_data();
    void banAddress();
    void kickOnAStaleRow_data();
    void kickOnAStaleRow();
    void infoSendsTheWholeName_data();
    void infoSendsTheWholeName();
    void colouredNamesDrawnAsColours();
    void actionsWithoutSelectedRow();
    void openWindowShowsTheNewList();
    void noPlayerList_data();
    void noPlayerList();
    void refusedPasswordShowsNoOldList();
    void unansweredRequest();
    void look();
    void buttonsUnderTheList();

private:
    // ":: User list" chosen; the request is checked and the server's answer played back.
    void requestUserList(Harness& h, const QList<QByteArray>& answer);
    // The program started with the asked-answer timings (150 ms quiet, `answerMs` at the longest) and a user
    // list asked and answered with `answer`: the Users window that opens, null if none did.
    UsersWindow* openWithList(Harness& h, const QList<QByteArray>& answer, int answerMs = 3000);
    // A click on a row, then on an entry of the popup it opens.
    void choose(UsersWindow* window, int row, const char* action);
    // A click on a row, the popup it opens closed with Escape: the row selected.
    void selectRow(UsersWindow* window, int row);
};

void TestUsersWindow::requestUserList(Harness& h, const QList<QByteArray>& answer)
{
    h.server.clearReceived();
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), h.prefix() + "status");
    h.server.clearReceived();
    for (const QByteArray& datagram : answer)
        h.server.reply(datagram);
}

UsersWindow* TestUsersWindow::openWithList(Harness& h, const QList<QByteArray>& answer, int answerMs)
{
    if (!h.start())
        return nullptr;
    h.askedAnswers().setTimings(150, answerMs);
    requestUserList(h, answer);
    if (QTest::currentTestFailed())
        return nullptr;
    if (!QTest::qWaitFor([&] { return h.usersWindow() != nullptr; }, 5000))
        return nullptr;
    return h.usersWindow();
}

void TestUsersWindow::choose(UsersWindow* window, int row, const char* action)
{
    QTreeWidget* list = window->findChild<QTreeWidget*>("Plist");
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QMenu* menu = window->popupMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction* entry = menu->findChild<QAction*>(action);
    QVERIFY(entry);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
}

void TestUsersWindow::selectRow(UsersWindow* window, int row)
{
    QTreeWidget* list = window->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
    QMenu* menu = window->popupMenu();
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->indexOfTopLevelItem(list->selectedItems().first()), row);
}

void TestUsersWindow::lineByLineServerWithClosingDatagram()
{
    Harness h;
    QVERIFY(h.start());
    // Only the closing datagram may end this cycle.
    h.askedAnswers().setTimings(10000, 10000);
    const QList<QByteArray> lines
        = {"map: oa_dm1", "num score ping name            lastmsg address               qport rate",
            "--- ----- ---- --------------- ------- --------------------- ----- -----",
            "  0    12   48 ^1Ann^7               0 127.0.0.1:27960   45123 25000",
            "  1     0 CNCT Bob^7              1200 127.0.0.1:27961    1234 25000",
            "  2    -3  999 Cid,the^7             0 127.0.0.1:27962    4321 25000"};
    QList<QByteArray> answer;
    for (const QByteArray& line : lines)
        answer << print(line + '\n');
    requestUserList(h, answer);

    QByteArray expected;
    for (const QByteArray& line : lines)
        expected += line + '\r';
    expected += "\r\n";
    // All the lines are in, yet the table is not known to be whole: nothing is written, nothing shown.
    QTRY_COMPARE(h.console().outputText().count('\r'), lines.size());
    QVERIFY(h.session().playerListPending());
    QVERIFY(!h.folder.exists("users.txt"));
    QVERIFY(!h.usersWindow());

    QElapsedTimer clock;
    clock.start();
    h.server.reply(print(""));
    QTRY_VERIFY(h.usersWindow());
    QVERIFY2(clock.elapsed() < 5000, "the closing datagram, not a timer, ended the cycle");
    QVERIFY(!h.session().playerListPending());
    QCOMPARE(h.folder.read("users.txt"), expected);
    UsersWindow* window = h.usersWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(column(window, 0), (QStringList{"0", "1", "2"}));
    QCOMPARE(column(window, 1), (QStringList{"12", "0", "-3"}));
    QCOMPARE(column(window, 2), (QStringList{"48", "CNCT", "999"}));
    QCOMPARE(column(window, 3), (QStringList{"^1Ann^7", "Bob^7", "Cid,the^7"}));
    // The snapshot is not touched once the cycle is over.
    h.server.reply(print("late line\n"));
    QTRY_VERIFY(h.console().outputText().contains("late line"));
    QCOMPARE(h.folder.read("users.txt"), expected);
}

void TestUsersWindow::oneDatagramAnswer()
{
    Harness h;
    UsersWindow* window = openWithList(h, {capture("status3.dat")});
    QVERIFY(window);
    QVERIFY(!h.session().playerListPending());
    QCOMPARE(column(window, 0), (QStringList{"0", "1", "2"}));
    QCOMPARE(column(window, 1), (QStringList{"7", "3", "0"}));
    QCOMPARE(column(window, 3), (QStringList{"Angelyss", "Arachna", "Major"}));
    QCOMPARE(h.folder.read("users.txt"),
        QByteArray("map: oa_dm1\r"
                   "cl score ping name            address                                 rate \r"
                   "-- ----- ---- --------------- --------------------------------------- -----\r"
                   " 0     7    0 Angelyss        ^7bot                                     16384\r"
                   " 1     3    0 Arachna         ^7bot                                     16384\r"
                   " 2     0    0 Major           ^7bot                                     16384\r"
                   "\r\n"));
}

void TestUsersWindow::answerCutAcrossDatagrams()
{
    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 3000);
    // Twenty bots: the server cut its answer in the middle of slot 10's line and sent nothing after it.
    const QByteArray first = capture("status20-1.dat");
    const QByteArray second = capture("status20-2.dat");
    QVERIFY(first.endsWith("^7bot                            "));
    QVERIFY(second.startsWith("\xFF\xFF\xFF\xFFprint\n         16384\n11 "));
    requestUserList(h, {first, second});

    QTRY_VERIFY(h.usersWindow());
    UsersWindow* window = h.usersWindow();
    QStringList ids;
    for (int slot = 0; slot < 20; ++slot)
        ids << QString::number(slot);
    QCOMPARE(column(window, 0), ids);
    QCOMPARE(column(window, 3), kTwenty);
    QCOMPARE(column(window, 2), QStringList(20, QStringLiteral("0")));
    const QByteArray users = h.folder.read("users.txt");
    QVERIFY(users.contains("\r10     1    0 Tony            ^7bot                                     16384\r11 "));
    QCOMPARE(users.count('\r'), 3 + 20 + 1);
    QVERIFY(users.endsWith("16384\r\r\n"));
}

void TestUsersWindow::infoAndKick()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"^1Ann^7", "Bob", "Cid"}))});
    QVERIFY(window);
    QCOMPARE(column(window, 3), (QStringList{"^1Ann^7", "Bob", "Cid"}));

    // Info names the player.
    choose(window, 0, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"^1Ann^7\""}));
    QVERIFY(h.dialogs.boxes.isEmpty());

    // Kick asks first, naming slot and player; No sends nothing.
    h.server.clearReceived();
    h.dialogs.answers = {false};
    choose(window, 2, "u_kick");
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.server.staysQuiet(300));

    // Yes asks the server who is in the slot now; the kick, by slot, goes out once the answer shows Cid there.
    h.dialogs.answers = {true};
    choose(window, 2, "u_kick");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "status"}));
    h.server.clearReceived();
    h.server.reply(print(statusText({"^1Ann^7", "Bob", "Cid"})));
    // Right after the kick, the list is read again to show the player gone.
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "ClientKick \"2\"", h.prefix() + "status"}));
    h.server.clearReceived();
    QCOMPARE(h.dialogs.boxes.size(), 2);
    for (const FakeDialogs::Box& box : h.dialogs.boxes) {
        QVERIFY(box.question);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("You are sure ? 2 (Cid)"));
        QCOMPARE(box.icon, Dialogs::Icon::Critical);
    }
    QCOMPARE(column(window, 0), (QStringList{"0", "1", "2"}));

    // The server's answer to the kick is an ordinary reply: it shows in the console and is no list, so the
    // row stays until the list comes; then Cid is gone.
    h.server.reply(print("broadcast: print \"Cid^7 was kicked\\n\"\n"));
    QTRY_VERIFY(h.console().outputText().contains("Cid^7 was kicked"));
    QCOMPARE(column(window, 0), (QStringList{"0", "1", "2"}));
    const qsizetype consoleBefore = h.console().outputText().size();
    h.server.reply(print(statusWithSlots({{0, "^1Ann^7"}, {1, "Bob"}})));
    QTRY_COMPARE(column(window, 3), (QStringList{"^1Ann^7", "Bob"}));
    // The program read it for itself: one note in the console, not the table.
    QTRY_VERIFY(h.console().outputText().mid(consoleBefore).contains("read the player list for the Users window"));
    QVERIFY(!h.console().outputText().mid(consoleBefore).contains("map: oa_dm1"));
    QCOMPARE(h.dialogs.boxes.size(), 2);
    QVERIFY(h.server.staysQuiet(300));
}

// F5 and the popup's Refresh read the list again through the session, as ":: User list" does, and show it in
// place: the same window, the rows replaced, the selection kept on the same slot and name.
void TestUsersWindow::refreshShowsTheNewListInPlace_data()
{
    QTest::addColumn<bool>("byKey"); // F5 on the list, or the popup's entry
    QTest::newRow("F5") << true;
    QTest::newRow("popup entry") << false;
}

void TestUsersWindow::refreshShowsTheNewListInPlace()
{
    QFETCH(bool, byKey);
    Harness h;
    QPointer<UsersWindow> window = openWithList(h, {print(statusText({"Ann", "Bob", "Tony"}))});
    QVERIFY(window);
    QTreeWidget* list = window->list();
    QAction* refresh = window->findChild<QAction*>("refreshUsers");
    QVERIFY(refresh);
    QCOMPARE(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    QVERIFY(refresh->isEnabled());
    // Bob selected, as a click on his row leaves it.
    list->setCurrentItem(list->topLevelItem(1));
    h.server.clearReceived();

    if (byKey) {
        pressF5(window);
    } else {
        choose(window, 1, "u_refresh");
    }
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "status"}));
    // Ann left, Bob is still in slot 1, a newcomer came.
    const qsizetype consoleBefore = h.console().outputText().size();
    h.server.reply(print(statusWithSlots({{1, "Bob"}, {2, "Tony"}, {3, "Eve"}})));
    QTRY_COMPARE(column(window, 3), (QStringList{"Bob", "Tony", "Eve"}));
    QCOMPARE(column(window, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(h.usersWindow(), window.data());
    QCOMPARE(h.frame->findChildren<UsersWindow*>().size(), 1);
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("1"));
    QCOMPARE(list->selectedItems().first()->text(3), QStringLiteral("Bob"));
    // Asked for by the admin, like ":: User list": its answer is in the console.
    QTRY_VERIFY(h.console().outputText().mid(consoleBefore).contains("Eve"));
    QVERIFY(!h.session().playerListPending());

    // Again, now the selected slot holds someone else: the selection goes rather than land on a stranger.
    h.server.clearReceived();
    pressF5(window);
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(print(statusWithSlots({{1, "Dee"}, {2, "Tony"}})));
    QTRY_COMPARE(column(window, 3), (QStringList{"Dee", "Tony"}));
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// An empty list has no row to click: the context menu anywhere in it offers Refresh, and only that.
void TestUsersWindow::refreshFromAnEmptyList()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({}))});
    QVERIFY(window);
    QTreeWidget* list = window->list();
    QCOMPARE(list->topLevelItemCount(), 0);

    const QPoint at = list->viewport()->rect().center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &rightClick);
    QMenu* menu = window->popupMenu();
    QTRY_VERIFY(menu->isVisible());
    for (const char* name : {"u_info", "u_kick", "tellPlayer", "banAddress"})
        QVERIFY2(!menu->findChild<QAction*>(name)->isEnabled(), name);
    QAction* refresh = menu->findChild<QAction*>("u_refresh");
    QVERIFY(refresh->isEnabled());
    h.server.clearReceived();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(refresh).center());
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "status"});
    h.server.reply(print(statusText({"Ann"})));
    QTRY_COMPARE(column(window, 3), QStringList{"Ann"});
    QCOMPARE(h.usersWindow(), window);
}

// Info's answer shows in the window's own pane (and still in the console); the pane appears under the list
// with the first answer and shows the latest one.
void TestUsersWindow::infoAnswerShownInTheWindow()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"^1Ann^7", "Bob"}))}, 600);
    QVERIFY(window);
    auto* pane = window->findChild<QPlainTextEdit*>("playerInfo");
    QVERIFY(pane);
    QVERIFY(!pane->isVisible());
    const QRect fullList = window->list()->geometry();

    h.server.clearReceived();
    choose(window, 1, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"Bob\""}));
    const QByteArray userinfo = "userinfo\n--------\nsex                  male\nname                 Bob\n";
    h.server.reply(print(userinfo));
    QTRY_VERIFY(pane->isVisible());
    QCOMPARE(pane->toPlainText(), QStringLiteral("Info on Bob\nuserinfo\n--------\nsex                  male\n"
                                                 "name                 Bob"));
    QTRY_VERIFY(h.console().outputText().contains("sex                  male"));
    // Under the list, which gives up room for it and keeps its rows.
    QVERIFY(pane->isReadOnly());
    QCOMPARE(window->list()->geometry().topLeft(), fullList.topLeft());
    QVERIFY(window->list()->height() < fullList.height());
    QCOMPARE(pane->geometry().top(), window->list()->geometry().bottom() + 1);
    QCOMPARE(pane->width(), window->list()->width());
    QCOMPARE(column(window, 3), (QStringList{"^1Ann^7", "Bob"}));

    // A player not on the server: the server's answer says so, in the pane.
    h.server.clearReceived();
    choose(window, 0, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(print("Player ^1Ann^7 is not on the server\n"));
    QTRY_COMPARE(pane->toPlainText(), QStringLiteral("Info on ^1Ann^7\nPlayer ^1Ann^7 is not on the server"));

    // No answer at all: the pane says so rather than keep the last player's details under this name.
    h.server.clearReceived();
    choose(window, 1, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().startsWith(QStringLiteral("Info on Bob\n")), 5000);
    QCOMPARE(pane->toPlainText(), QStringLiteral("Info on Bob\nThe server did not answer."));
}

// A human player with an address on the internet, a bot, and a human on the server's own machine.
const QByteArray kMixedPlayers = kHead
    + " 0     3   51 Ann             ^7203.0.113.5:27960                       25000\n"
      " 1     0    0 Bot             ^7bot                                     16384\n"
      " 2     1   20 Cid             ^7localhost                               25000\n\n";

// Tell asks for the text and sends it to the slot; the console shows it as sent.
void TestUsersWindow::tellPlayer()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(kMixedPlayers)}, 600);
    QVERIFY(window);

    h.dialogs.textAnswers = {QStringLiteral("meet me at \"the\" base // now")};
    choose(window, 1, "tellPlayer");
    QCOMPARE(h.dialogs.textAsks.size(), 1);
    QVERIFY2(h.dialogs.textAsks[0].label.contains(QStringLiteral("Bot")), qPrintable(h.dialogs.textAsks[0].label));
    QCOMPARE(h.dialogs.textAsks[0].offered, QString());
    // As with a kick, the server's list is read first: the slot must still hold the player.
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "status"});
    h.server.clearReceived();
    h.server.reply(print(kMixedPlayers));
    QVERIFY(h.server.waitForDatagrams(1));
    const QByteArray command = "tell 1 \"meet me at 'the' base // now\"";
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + command});
    QTRY_VERIFY(h.console().outputText().contains(']' + command + '\r'));
    h.server.reply(print("console_tell: meet me at 'the' base // now\n"));
    QTRY_VERIFY(h.console().outputText().contains("console_tell: meet me"));

    // Cancelled, or nothing typed: nothing is sent.
    h.server.clearReceived();
    choose(window, 0, "tellPlayer");
    h.dialogs.textAnswers = {QString()};
    choose(window, 0, "tellPlayer");
    QCOMPARE(h.dialogs.textAsks.size(), 3);
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(h.dialogs.boxes.isEmpty());

    // Bot left and Dee took slot 1: the message is not sent to her.
    h.dialogs.textAnswers = {QStringLiteral("for Bot only")};
    choose(window, 1, "tellPlayer");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "status"});
    h.server.clearReceived();
    h.server.reply(print(statusWithSlots({{0, "Ann"}, {1, "Dee"}})));
    QTRY_COMPARE(h.dialogs.boxes.size(), 1);
    QCOMPARE(h.dialogs.boxes[0].text,
        QStringLiteral("The message was not sent: slot 1 now holds Dee, not Bot. The list shows the server's "
                       "current players."));
    QVERIFY(h.server.staysQuiet(400));
    QCOMPARE(column(window, 3), (QStringList{"Ann", "Dee"}));
    QVERIFY(!h.console().outputText().contains("for Bot only"));
}

// Ban address is offered for a player with an address only; it asks, bans the address, and kicks the player
// after the same check as Kick, then the list is read again.
void TestUsersWindow::banAddress_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("offered");
    QTest::newRow("player on the internet") << 0 << true;
    QTest::newRow("bot") << 1 << false;
    QTest::newRow("player on the server's machine") << 2 << false;
}

void TestUsersWindow::banAddress()
{
    QFETCH(int, row);
    QFETCH(bool, offered);
    Harness h;
    UsersWindow* window = openWithList(h, {print(kMixedPlayers)}, 600);
    QVERIFY(window);
    h.server.clearReceived();

    // The popup on the row: the entry is there, enabled or not.
    QTreeWidget* list = window->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
    QMenu* menu = window->popupMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction* entry = menu->findChild<QAction*>("banAddress");
    QCOMPARE(entry->isEnabled(), offered);
    QVERIFY(menu->findChild<QAction*>("tellPlayer")->isEnabled());
    if (!offered) {
        // A click on it does nothing.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        menu->close();
        QVERIFY(h.dialogs.boxes.isEmpty());
        QVERIFY(h.server.staysQuiet(300));
        return;
    }
    // Cancel: nothing sent.
    h.dialogs.banAnswers = {std::nullopt, core::BanTerms{3 * 24 * 3600, QStringLiteral("spam")}};
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(h.dialogs.banAsks.size(), 1);
    QVERIFY(h.server.staysQuiet(300));

    // Three days: the ban, then the check, then the kick, then the list once more.
    choose(window, row, "banAddress");
    QCOMPARE(h.dialogs.banAsks.size(), 2);
    QCOMPARE(h.dialogs.banAsks[1].title, QStringLiteral("Warning"));
    QCOMPARE(h.dialogs.banAsks[1].text, QStringLiteral("Ban the address 203.0.113.5 and kick Ann (slot 0)?"));
    QVERIFY(h.dialogs.boxes.isEmpty());
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "banaddr 203.0.113.5", h.prefix() + "status"}));
    QTRY_VERIFY(h.console().outputText().contains("]banaddr 203.0.113.5\r"));
    // Kept with its terms, to be lifted in three days.
    const std::optional<core::BanRecord> kept = h.directory->timedBans().activeBan(
        QStringLiteral("127.0.0.1:%1").arg(h.server.port()), "203.0.113.5");
    QVERIFY(kept);
    QCOMPARE(kept->reason, QStringLiteral("spam"));
    QCOMPARE(kept->name, QByteArray("Ann"));
    QCOMPARE(kept->bannedAt.secsTo(kept->endsAt), 3 * 24 * 3600);
    QCOMPARE(h.directory->timedBans().pending().size(), 1);
    h.server.clearReceived();
    h.server.reply(print("Added ban: 203.0.113.5/32\n"));
    h.server.reply(print(kMixedPlayers));
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "ClientKick \"0\"", h.prefix() + "status"}));
    h.server.reply(print("ClientDisconnect: 0\n"));
    h.server.reply(print(kHead + " 1     0    0 Bot             ^7bot                                     16384\n\n"));
    QTRY_COMPARE(column(window, 3), QStringList{"Bot"});
    QVERIFY(h.dialogs.boxes.isEmpty());
}

// One popup holder serves the Users windows of all servers: an entry chosen in one window acts for that
// window's server only.
void TestUsersWindow::popupActsForItsOwnWindowOnly()
{
    Harness h;
    UsersWindow* first = openWithList(h, {print(statusText({"Ann", "Bob"}))});
    QVERIFY(first);
    // A second window on the same holder, as another server's workspace makes one.
    UsersWindow second(h.state(), h.session(), h.dialogs, h.frame.get());
    second.load();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    choose(&second, 0, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(print("userinfo\n--------\nname                 Ann\n"));
    QTRY_VERIFY(second.infoPane()->isVisible());
    h.server.clearReceived();
    second.list()->setCurrentItem(second.list()->topLevelItem(0));

    h.dialogs.answers = {false, false};
    choose(first, 1, "u_kick");
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes[0].text.contains(QStringLiteral("(Bob)")));
    choose(first, 1, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QVERIFY(h.server.staysQuiet(300));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"Bob\""}));
}

// A kick confirmed on a row that the server's list no longer matches: the player left and another took the
// slot, the slot emptied, the check went unanswered or was refused. Nothing is sent after the check.
void TestUsersWindow::kickOnAStaleRow_data()
{
    QTest::addColumn<QList<QByteArray>>("check"); // the server's answer to the check; empty: no answer
    QTest::addColumn<QString>("told"); // a part of the box that follows
    QTest::addColumn<QStringList>("namesAfter"); // the list once the check is over

    using L = QList<QByteArray>;
    QTest::newRow("another player in the slot")
        << L{print(statusWithSlots({{0, "Ann"}, {1, "Bob"}, {2, "Newcomer"}}))}
        << QStringLiteral("slot 2 now holds Newcomer, not Tony") << QStringList{"Ann", "Bob", "Newcomer"};
    // A late empty reply (a variable set's answer) comes first: it is no list, and the table after it is
    // the one the kick is checked against.
    QTest::newRow("an empty reply, then another player in the slot")
        << L{print(""), print(statusWithSlots({{0, "Ann"}, {1, "Bob"}, {2, "Newcomer"}}))}
        << QStringLiteral("slot 2 now holds Newcomer, not Tony") << QStringList{"Ann", "Bob", "Newcomer"};
    QTest::newRow("a table cut short") << L{print(QByteArray(statusWithSlots({{0, "Ann"}, {1, "Bob"}, {2, "Tony"}})).chopped(1))}
                                       << QStringLiteral("came only in part") << QStringList{"Ann", "Bob", "Tony"};
    QTest::newRow("the slot empty") << L{print(statusWithSlots({{0, "Ann"}, {1, "Bob"}}))}
                                    << QStringLiteral("Tony is no longer in slot 2") << QStringList{"Ann", "Bob"};
    QTest::newRow("the same name in another slot")
        << L{print(statusWithSlots({{0, "Ann"}, {1, "Bob"}, {2, "Cid"}, {3, "Tony"}}))}
        << QStringLiteral("slot 2 now holds Cid, not Tony") << QStringList{"Ann", "Bob", "Cid", "Tony"};
    QTest::newRow("a refused password") << L{print("Bad rconpassword.\n")} << QStringLiteral("could not be had")
                                        << QStringList{"Ann", "Bob", "Tony"};
    QTest::newRow("no answer") << L{} << QStringLiteral("could not be had") << QStringList{"Ann", "Bob", "Tony"};
}

void TestUsersWindow::kickOnAStaleRow()
{
    QFETCH(QList<QByteArray>, check);
    QFETCH(QString, told);
    QFETCH(QStringList, namesAfter);

    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"Ann", "Bob", "Tony"}))}, 600);
    QVERIFY(window);

    h.server.clearReceived();
    h.dialogs.answers = {true};
    choose(window, 2, "u_kick");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "status"}));
    h.server.clearReceived();
    for (const QByteArray& datagram : check)
        h.server.reply(datagram);

    // One box says why nobody was kicked (a refused password also has its own box).
    const auto kickBox = [&h] { return h.dialogs.boxStartingWith(QStringLiteral("Nobody was kicked")); };
    QTRY_VERIFY_WITH_TIMEOUT(kickBox(), 3000);
    QVERIFY(!kickBox()->question);
    QVERIFY2(kickBox()->text.contains(told), qPrintable(kickBox()->text));
    QVERIFY(h.server.staysQuiet(500));
    // Nothing but the check itself once more, where it went unanswered (asking only reads).
    for (const QByteArray& request : h.server.received())
        QCOMPARE(request, h.prefix() + "status");
    QVERIFY(h.server.received().size() <= (check.isEmpty() ? 1 : 0));
    QCOMPARE(column(window, 3), namesAfter);
    QCOMPARE(h.usersWindow(), window);
}

// Info on names as the server lays them out: shorter and longer than their column, with blanks and codes.
void TestUsersWindow::infoSendsTheWholeName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("one character") << QByteArray("X");
    QTest::newRow("fifteen characters") << QByteArray("FifteenCharName");
    QTest::newRow("twenty, with blanks and colour codes") << QByteArray("^1Red ^7Baron  ^3Twenty");
    QTest::newRow("thirty-two") << QByteArray("ThirtyTwoCharacterNameForTheTest");
}

void TestUsersWindow::infoSendsTheWholeName()
{
    QFETCH(QByteArray, name);
    // Laid out as the server does: padded to 16 with one blank at least, then the address column.
    const QByteArray row = " 3     0    0 " + name + QByteArray(qMax<qsizetype>(1, 16 - name.size()), ' ')
        + "^7bot                                     16384\n";
    Harness h;
    UsersWindow* window = openWithList(h, {print(kHead + row + '\n')});
    QVERIFY(window);
    QCOMPARE(column(window, 3), QStringList{QString::fromLatin1(name)});
    h.server.clearReceived();
    choose(window, 0, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"" + name + '"'}));
}

// A name's colour codes are drawn as colours in the list; the row keeps the server's bytes.
void TestUsersWindow::colouredNamesDrawnAsColours()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"^1Red ^7Baron", "Plain"}))});
    QVERIFY(window);
    QTreeWidget* list = window->list();
    usePlainLargeLook(list);
    list->setColumnWidth(3, 300);
    QCOMPARE(column(window, 3), (QStringList{"^1Red ^7Baron", "Plain"}));
    const auto redPixels = [&](int row) { return reddishPixels(list, list->visualRect(list->model()->index(row, 3))); };
    QVERIFY2(redPixels(0) > 20, qPrintable(QString::number(redPixels(0))));
    QCOMPARE(redPixels(1), 0);
}

void TestUsersWindow::actionsWithoutSelectedRow()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"Ann", "Bob"}))});
    QVERIFY(window);
    QMenu* menu = window->popupMenu();
    window->list()->clearSelection();
    h.dialogs.defaultAnswer = true;
    menu->findChild<QAction*>("u_info")->trigger();
    menu->findChild<QAction*>("u_kick")->trigger();
    QVERIFY(h.server.staysQuiet(300));
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestUsersWindow::openWindowShowsTheNewList()
{
    Harness h;
    QPointer<UsersWindow> first = openWithList(h, {print(statusText({"Ann", "Bob", "Tony"}))});
    QVERIFY(first);
    // A popup once opened stays with the frame for the next windows.
    choose(first, 1, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    // Info waits for its answer before the next asked request goes (one answer at a time).
    h.server.reply(print("userinfo\n--------\nname                 Bob\n"));
    first->showMinimized();

    // A new cycle while it is open: the same window shows the new list, back from minimised, with the
    // selection still on Bob (same slot, same name) although the rows around him changed.
    requestUserList(h, {print(statusWithSlots({{1, "Bob"}, {2, "Cid"}, {3, "Eve"}}))});
    QTRY_VERIFY(!h.session().playerListPending());
    QCOMPARE(h.usersWindow(), first.data());
    QCOMPARE(h.frame->findChildren<UsersWindow*>().size(), 1);
    QCOMPARE(column(first, 3), (QStringList{"Bob", "Cid", "Eve"}));
    QVERIFY(!first->isMinimized());
    QCOMPARE(first->list()->selectedItems().size(), 1);
    QCOMPARE(first->list()->selectedItems().first()->text(3), QStringLiteral("Bob"));

    // A list in which the selected player's slot holds someone else: no selection.
    requestUserList(h, {print(statusWithSlots({{1, "Dee"}, {2, "Cid"}}))});
    QTRY_COMPARE(column(first, 3), (QStringList{"Dee", "Cid"}));
    QVERIFY(first->list()->selectedItems().isEmpty());

    // Closed and asked again: a fresh window.
    first->close();
    QTRY_VERIFY(first.isNull());
    requestUserList(h, {print(statusWithSlots({{1, "Dee"}, {2, "Cid"}}))});
    QTRY_VERIFY(h.usersWindow());
    UsersWindow* second = h.usersWindow();
    QCOMPARE(column(second, 3), (QStringList{"Dee", "Cid"}));
    QCOMPARE(h.frame->findChildren<QMenu*>("mnuPop").size(), 1);
    choose(second, 1, "u_info");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"Cid\""}));
}

// Answers that hold no status table: an empty reply, a server without a game. No window opens on whatever
// users.txt held before (it would pass an old list off as the server's answer); the status bar says why.
void TestUsersWindow::noPlayerList_data()
{
    QTest::addColumn<QByteArray>("usersBefore"); // null: no users.txt
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<QString>("said");
    using L = QList<QByteArray>;
    const QByteArray older = "map: oa_dm1\rnum score ping name\r--- -----\r  0 1 2 Old\r\r\n";
    QTest::newRow("no users.txt and an empty reply") << QByteArray() << L{print("")}
                                                   << QStringLiteral("The server did not answer the player list request.");
    QTest::newRow("an older list and an empty reply") << older << L{print("")}
                                                      << QStringLiteral("The server did not answer the player list request.");
    QTest::newRow("a server without a game running")
        << older << L{print("Server is not running.\n")} << QStringLiteral("The server's answer holds no player list.");
}

void TestUsersWindow::noPlayerList()
{
    QFETCH(QByteArray, usersBefore);
    QFETCH(QList<QByteArray>, answer);
    QFETCH(QString, said);
    Harness h;
    if (!usersBefore.isNull())
        h.folder.write("users.txt", usersBefore);
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 400);
    requestUserList(h, answer);
    QTRY_VERIFY_WITH_TIMEOUT(!h.session().playerListPending(), 3000);
    QCOMPARE(h.frame->statusBar()->currentMessage(), said);
    QVERIFY(!h.usersWindow());
    QCOMPARE(h.folder.read("users.txt"), usersBefore);
}

// A refused password answers the status request with one line and no list: an older users.txt must not be
// shown as the server's answer.
void TestUsersWindow::refusedPasswordShowsNoOldList()
{
    Harness h;
    h.folder.write("users.txt", "map: oa_dm1\rcl score ping name address rate\r--\r 0 0 0 Ann  ^7bot 1\r\r\n");
    QVERIFY(h.start());
    h.askedAnswers().setTimings(150, 3000);
    requestUserList(h, {print("Bad rconpassword.\n")});
    QTRY_VERIFY(!h.session().playerListPending());
    QVERIFY(h.server.staysQuiet(200));
    QVERIFY(!h.usersWindow());
    QCOMPARE(h.frame->statusBar()->currentMessage(), QStringLiteral("The server's answer holds no player list."));
    QVERIFY(h.folder.read("users.txt").contains("Ann"));
}

void TestUsersWindow::unansweredRequest()
{
    Harness h;
    QVERIFY(h.start());
    h.askedAnswers().setTimings(100, 300);
    requestUserList(h, {});
    QTRY_VERIFY(!h.session().playerListPending());
    QVERIFY(!h.usersWindow());
    QVERIFY(h.frame->statusBar()->currentMessage().contains(QStringLiteral("did not answer")));
    // A reply that comes in later is only a console line.
    h.server.reply(print(statusText({"Ann"})));
    QTRY_VERIFY(h.console().outputText().contains("Ann"));
    QVERIFY(!h.folder.exists("users.txt"));
    QVERIFY(!h.usersWindow());
}

void TestUsersWindow::look()
{
    Harness h;
    UsersWindow* window = openWithList(h, {print(statusText({"Ann"}))});
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("Form3"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Users"));
    QVERIFY(window->isWindow());
    QCOMPARE(window->parentWidget(), h.frame.get());
    QVERIFY(window->holdsPlayerList());
    QVERIFY(!window->findChild<QLabel*>("noList")->isVisible());
    QTreeWidget* list = window->list();
    QCOMPARE(list->objectName(), QStringLiteral("Plist"));
    QStringList titles;
    for (int i = 0; i < list->columnCount(); ++i)
        titles << list->headerItem()->text(i);
    QCOMPARE(titles, (QStringList{"ID", "score", "ping", "name"}));
    // First shown centred over the frame.
    QVERIFY((window->frameGeometry().center() - h.frame->frameGeometry().center()).manhattanLength() <= 2);

    // Layout, in twips, on the window's outer size: the list at the corner, 128 short of the window each way;
    // ID, score and ping each a tenth of the list's width, the name seven tenths less 64. An outer size of
    // 600 x 300 pixels is 9000 x 4500 twips.
    const QSize decorations = window->frameGeometry().size() - window->size();
    window->resize(QSize(600, 300) - decorations);
    QTRY_COMPARE(window->frameGeometry().size(), QSize(600, 300));
    // The row of buttons takes its height (the button's and a 4-pixel gap over and under it) from the list's.
    auto* refresh = window->findChild<QPushButton*>("usersRefresh");
    QVERIFY(refresh);
    QCOMPARE(list->geometry(), QRect(0, 0, 591, 291 - (refresh->height() + 8))); // 8872 x 4372 twips, less the row
    int left = 0;
    for (const char* name : {"usersRefresh", "usersInfo", "usersTell", "usersKick", "usersBan"}) {
        auto* button = window->findChild<QPushButton*>(name);
        QCOMPARE(button->y(), list->geometry().bottom() + 1 + 4);
        QVERIFY2(button->x() > left, name);
        QVERIFY(button->width() >= button->sizeHint().width());
        left = button->geometry().right();
    }
    QCOMPARE(list->columnWidth(0), 59); // 887.2 twips
    QCOMPARE(list->columnWidth(1), 59);
    QCOMPARE(list->columnWidth(2), 59);
    QCOMPARE(list->columnWidth(3), 410); // 6146.4 twips

    // Too small for the rules: nothing goes negative.
    window->resize(5, 5);
    QTRY_COMPARE(list->width(), 0);
    QCOMPARE(list->columnWidth(3), 0);
}

// The popup's actions as buttons under the list, clicked: each acts on the selected row, and Ban address says in
// its tooltip why it is off.
void TestUsersWindow::buttonsUnderTheList()
{
    Harness h;
    const QByteArray players = kHead
        + " 0     0   48 Ann             ^7127.0.0.1:27960                         25000\n"
          " 1     0    0 Sarge           bot                                       16384\n"
          " 2     0    0 Host            loopback                                  25000\n"
          " 3     0   40 Six             [::1]:27960                               25000\n\n";
    UsersWindow* window = openWithList(h, {print(players)}, 600);
    QVERIFY(window);
    QCOMPARE(column(window, 3), (QStringList{"Ann", "Sarge", "Host", "Six"}));
    QHash<QByteArray, QPushButton*> buttons;
    for (const char* name : {"usersRefresh", "usersInfo", "usersTell", "usersKick", "usersBan"}) {
        buttons[name] = window->findChild<QPushButton*>(name);
        QVERIFY2(buttons[name] && buttons[name]->isVisible(), name);
        QVERIFY2(!buttons[name]->toolTip().isEmpty(), name);
    }
    QCOMPARE(buttons["usersRefresh"]->text(), QStringLiteral("Refresh"));
    QCOMPARE(buttons["usersInfo"]->text(), QStringLiteral("Info"));
    QCOMPARE(buttons["usersBan"]->text(), QStringLiteral("Ban address..."));
    auto enabled = [&] {
        QList<bool> on;
        for (const char* name : {"usersRefresh", "usersInfo", "usersTell", "usersKick", "usersBan"})
            on << buttons[name]->isEnabled();
        return on;
    };

    // Nothing selected: only Refresh, and Ban address says what it waits for.
    window->list()->clearSelection();
    QCOMPARE(enabled(), (QList<bool>{true, false, false, false, false}));
    QCOMPARE(buttons["usersBan"]->toolTip(), QStringLiteral("Select a player first"));

    // Rows without an address to ban: the row's actions on, Ban address off with the reason.
    const QList<QPair<int, QString>> unbannable
        = {{1, QStringLiteral("a bot has no address")}, {2, QStringLiteral("the server's own machine")},
            {3, QStringLiteral("IPv4 addresses only")}};
    for (const auto& [row, why] : unbannable) {
        selectRow(window, row);
        QCOMPARE(enabled(), (QList<bool>{true, true, true, true, false}));
        QVERIFY2(buttons["usersBan"]->toolTip().contains(why), qPrintable(buttons["usersBan"]->toolTip()));
    }
    selectRow(window, 0);
    QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true}));
    QVERIFY(buttons["usersBan"]->toolTip().startsWith(QStringLiteral("Bans the selected player's address")));

    // Info asks the server about the selected player.
    h.server.clearReceived();
    QTest::mouseClick(buttons["usersInfo"], Qt::LeftButton);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), (QList<QByteArray>{h.prefix() + "dumpuser \"Ann\""}));
    h.server.reply(print("userinfo\n--------\nname                 Ann\n"));
    QTRY_VERIFY(window->infoPane()->isVisible());

    // Kick, Tell and Ban address ask first; answered No or Cancel, nothing goes.
    h.server.clearReceived();
    QTest::mouseClick(buttons["usersKick"], Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes.first().question);
    QVERIFY2(h.dialogs.boxes.first().text.startsWith(QStringLiteral("You are sure ? 0 (Ann)")),
        qPrintable(h.dialogs.boxes.first().text));
    QTest::mouseClick(buttons["usersTell"], Qt::LeftButton);
    QCOMPARE(h.dialogs.textAsks.size(), 1);
    QVERIFY(h.dialogs.textAsks.first().label.contains(QStringLiteral("Ann")));
    QTest::mouseClick(buttons["usersBan"], Qt::LeftButton);
    QCOMPARE(h.dialogs.banAsks.size(), 1);
    QVERIFY(h.dialogs.banAsks.first().text.contains(QStringLiteral("127.0.0.1")));
    QVERIFY(h.server.staysQuiet(300));

    // Refresh reads the list again, with the same request as F5.
    QTest::mouseClick(buttons["usersRefresh"], Qt::LeftButton);
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), h.prefix() + "status");
    h.server.reply(print(kHead + " 4     0   48 Eve             ^7127.0.0.1:27961                         25000\n\n"));
    QTRY_COMPARE(column(window, 3), QStringList{"Eve"});
    // The list came anew with nothing selected: the row's buttons are off again.
    QCOMPARE(enabled(), (QList<bool>{true, false, false, false, false}));
}

QTEST_MAIN(TestUsersWindow)
#include "tst_userswindow.moc"
