// The schedule editor and the broadcasts it feeds, driven through the whole program: opening the window,
// adding, deleting and editing messages with the questions answered by script, the file bytes after each
// step, another writer's changes to the file kept through them, failed writes, the window's size rules, and the "say" requests that reach the fake server.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>

#include "EditorSteps.h"
#include "FileSizeLimit.h"
#include "core/MessageStore.h"
#include "messages/ScheduleWindow.h"
#include "support/Harness.h"
#include "support/Pixels.h"

using core::MessTable;

namespace {

// The schedule's file name inside the harness folder; `h.folder.file(kFile)` gives the full path,
// which reports must name.
const QString kFile = QStringLiteral("messages.txt");

QByteArray say(const QByteArray& message)
{
    // Builds the exact datagram the fake server should get for one broadcast of `message`: a fixed
    // prefix and command, then the message between double quotes with nothing escaped. A message
    // that holds quotes (the hand-typed row in deleteRow) goes out with its quotes as they are.
    return "\xFF\xFF\xFF\xFFrcon secret say \"" + message + '"';
}

// The program on a schedule file (none when `schedule` is null), with its broadcast timer held still so
// that only the test's own ticks send.
bool startStill(Harness& h, const QByteArray& schedule = QByteArray())
{
    // A null array writes nothing, so the program starts with no schedule file; a non-null empty
    // array such as `QByteArray("")` writes an empty file. The add and delete tables rely on that
    // difference.
    if (!schedule.isNull())
        h.folder.write(kFile, schedule);
    // Returns false when the program fails to start, so callers wrap this in QVERIFY and stop
    // there.
    if (!h.start())
        return false;
    // Stopped after start, so no tick fires while a test waits; every broadcast a test sees comes
    // from tickAt or from "send now".
    h.messTimer().stop();
    return true;
}

// Selects `row`, or with -1 leaves the list focused with nothing selected, so that Delete has no
// row to act on.
void selectRow(QWidget* editor, int row)
{
    auto* list = control<QTreeWidget>(editor, "MessList");
    // Focus first, because the Delete key that callers send goes to the list and needs it to have
    // focus.
    list->setFocus();
    if (row >= 0) {
        list->setCurrentItem(list->topLevelItem(row));
    } else if (list->topLevelItemCount() > 0) {
        // A row that has the focus but is no longer selected (Ctrl+click) is not "the selected row".
        list->setCurrentItem(list->topLevelItem(0));
        // The current item stays at row 0 while the selection is empty, so the editor can't fall
        // back on the current item.
        list->clearSelection();
    }
}

// The requests one tick of the broadcast timer sends, at the counter value `counter`.
QList<QByteArray> tickAt(Harness& h, qint16 counter)
{
    // Emptied first, so the returned list holds only what this one tick sent.
    h.server.clearReceived();
    // Going by the expectations below, a row is due when the counter is a multiple of its minutes
    // times 60, and each tick moves the counter on by one. For example, 3600 is due for intervals
    // of 1, 2 and 3, but 121 is due for none.
    h.state().secondTick = counter;
    h.messTick();
    // Waits so that every datagram of the tick has arrived before reading. Its result is ignored
    // because a tick may well send.
    h.server.staysQuiet(150);
    return h.server.received();
}

// A right click on a row, as a person opens its menu, then a click on one of the menu's entries.
void chooseFromRowMenu(QWidget* editor, int row, const char* action)
{
    // The row's on-screen centre is used for both the mouse click and the context-menu event, so
    // the menu opens over the row that was clicked.
    auto* list = control<QTreeWidget>(editor, "MessList");
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    // The test library's click brings no context-menu event with it: sent as the platform sends it.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    // Sent directly and synchronously to the viewport, where the list's context-menu handling
    // receives it.
    QApplication::sendEvent(list->viewport(), &rightClick);
    auto* menu = control<QMenu>(editor, "messMenu");
    // QTRY, because the menu may appear only after the event loop has run.
    QTRY_VERIFY(menu->isVisible());
    // The right click itself must leave exactly this row selected, since the menu's entries act on
    // the selection.
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(row)});
    // Entries are looked up by object name, such as "mess_remove" or "mess_send", and not by their
    // visible text.
    QAction* entry = menu->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(entry && entry->isEnabled(), action);
    // Clicked at the entry's own geometry inside the menu, as a person would click it, rather than
    // by triggering the action directly.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    // The menu closes after the click; waiting for that keeps later checks from running while it
    // is still open.
    QTRY_VERIFY(!menu->isVisible());
}

// A left click on a row, as a person selects it.
void clickRow(QWidget* editor, int row)
{
    auto* list = control<QTreeWidget>(editor, "MessList");
    // A single press and release at the row's centre; the check that follows requires the click to
    // select that row alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(row)});
}

int questionCount(const FakeDialogs& dialogs)
{
    int n = 0;
    // Each `question` flag adds 0 or 1, so the sum counts the questions among all boxes shown.
    for (const FakeDialogs::Box& box : dialogs.boxes)
        n += box.question;
    return n;
}

// The one message box (not a question) shown, checked for the file it names and the words of its reason.
void verifyReport(const FakeDialogs& dialogs, const QString& file, const QString& reason)
{
    // Exactly one box must have been shown, so callers remove the question boxes first when a
    // question came before the report.
    QCOMPARE(dialogs.boxes.size(), 1);
    const FakeDialogs::Box& box = dialogs.boxes.first();
    QVERIFY(!box.question);
    QCOMPARE(box.title, QStringLiteral("Quillmark"));
    QCOMPARE(box.icon, Dialogs::Icon::Warning);
    // An empty `file` or `reason` matches any text, because every string contains the empty
    // string. Callers pass QString() to skip checking the file name.
    QVERIFY2(box.text.contains(file) && box.text.contains(reason), qPrintable(box.text));
}

void verifyQuestion(const FakeDialogs::Box& box, const QString& text)
{
    QVERIFY(box.question);
    QCOMPARE(box.text, text);
    // Questions carry an empty title, unlike reports, which carry the program's name.
    QCOMPARE(box.title, QString(""));
    QCOMPARE(box.icon, Dialogs::Icon::Question);
}

} // namespace

// Each slot that has a matching `_data` slot runs once per row of that table, with the row's
// values read through QFETCH.
class TestScheduleEditor : public QObject {
    Q_OBJECT
private slots:
    void opensOnceAndLoadsFromFile();
    void sliderLabel();
    void add_data();
    void add();
    void addButton();
    void textTheServerWouldChange_data();
    void textTheServerWouldChange();
    void unstorableTextRefused_data();
    void unstorableTextRefused();
    void deleteRow_data();
    void deleteRow();
    void editInPlace_data();
    void editInPlace();
    void editByDoubleClick_data();
    void editByDoubleClick();
    void removeByButtonOrMenu_data();
    void removeByButtonOrMenu();
    void sendNow_data();
    void sendNow();
    void sendNowWithoutServerTold();
    void coloursDrawnInList();
    void failedWriteReportedAndListFollowsFile_data();
    void failedWriteReportedAndListFollowsFile();
    void unreadableFileReported();
    void changeStartsFromTheFileOnDisk_data();
    void changeStartsFromTheFileOnDisk();
    void resizeRules_data();
    void resizeRules();
    void sayReachesServerExactly();
    void silentWithoutScheduleFile_data();
    void silentWithoutScheduleFile();
    void timerTicksEverySecond();
};

void TestScheduleEditor::opensOnceAndLoadsFromFile()
{
    Harness h;
    // The second record has an empty message; it must still load as a row of its own.
    QVERIFY(startStill(h, "\"Welcome, all\",\"5\"\r\n\"\",\"60\"\r\n"));
    QWidget* editor = openEditor(h);
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isWindow());
    // The editor is a separate top-level window that is owned by the main frame.
    QCOMPARE(editor->parentWidget(), h.frame.get());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Server messages schedule"));
    // Opening the editor records the schedule's full path in the shared state, and the broadcast
    // timer reads the file from that path.
    QCOMPARE(h.state().messPath, h.folder.file(kFile));

    auto* slider = control<QSlider>(editor, "Slider1");
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 60);
    // The slider gives the interval, in whole minutes from 1 to 60, for the next message added.
    QCOMPARE(slider->value(), 1);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->pageStep(), 10);
    QCOMPARE(control<QLabel>(editor, "Label1")->text(), QStringLiteral("1 min"));
    // The field starts empty, its hint shown, and Add waits for something typed.
    QCOMPARE(control<QLineEdit>(editor, "Text1")->text(), QString());
    QCOMPARE(control<QLineEdit>(editor, "Text1")->placeholderText(), QStringLiteral("New message"));
    // Add stays off while the field is empty.
    QVERIFY(!control<QPushButton>(editor, "addMessage")->isEnabled());
    auto* list = control<QTreeWidget>(editor, "MessList");
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Message"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Interval"));
    QCOMPARE(listRows(editor), (MessTable{{"Welcome, all", "5"}, {"", "60"}}));

    // Chosen again while open: the same window, not reloaded.
    h.folder.write(kFile, "\"changed\",\"1\"\r\n");
    control<QLineEdit>(editor, "Text1")->setText("typed");
    QCOMPARE(openEditor(h), editor);
    QCOMPARE(listRows(editor), (MessTable{{"Welcome, all", "5"}, {"", "60"}}));
    QCOMPARE(control<QLineEdit>(editor, "Text1")->text(), QStringLiteral("typed"));

    // Closed and chosen again: a fresh window, loaded afresh.
    editor->close();
    // QTRY, because closing may delete the window later, through the event loop.
    QTRY_VERIFY(!h.scheduleWindow());
    QWidget* again = openEditor(h);
    QVERIFY(again);
    // A new window reads the file that was changed on disk earlier in this test and starts with an
    // empty field.
    QCOMPARE(listRows(again), (MessTable{{"changed", "1"}}));
    QCOMPARE(control<QLineEdit>(again, "Text1")->text(), QString());
    // None of these steps may show any box.
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestScheduleEditor::sliderLabel()
{
    Harness h;
    QVERIFY(startStill(h));
    QWidget* editor = openEditor(h);
    auto* slider = control<QSlider>(editor, "Slider1");
    auto* label = control<QLabel>(editor, "Label1");
    // Worked steps from 1: Right gives 2, Page Up adds the page step of 10 to give 12, End gives
    // the maximum 60, Page Up at the maximum stays at 60, and Home gives 1. Captions after a
    // change begin with a space, unlike the "1 min" shown when the window opens.
    const QList<std::pair<Qt::Key, QString>> steps{{Qt::Key_Right, " 2 min"}, {Qt::Key_PageUp, " 12 min"},
        {Qt::Key_End, " 60 min"}, {Qt::Key_PageUp, " 60 min"}, {Qt::Key_Home, " 1 min"}};
    for (const auto& [key, caption] : steps) {
        QTest::keyClick(slider, key);
        QCOMPARE(label->text(), caption);
        // The caption shows whole, where the label always stands.
        QVERIFY(label->width() >= label->sizeHint().width());
        // The label keeps a fixed position whatever the caption's length.
        QCOMPARE(label->pos(), QPoint(141, 40));
    }
    // Moving the slider writes nothing to disk.
    QVERIFY(!h.folder.exists(kFile));
}

void TestScheduleEditor::add_data()
{
    // A null array means no file at start. The empty-file row passes a non-null empty array.
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("fileAfter"); // null: still no file
    QTest::addColumn<QString>("textAfter");

    const QByteArray one = "\"first\",\"1\"\r\n";
    QTest::newRow("blanks trimmed, interval from the slider")
        << one << "   Don't camp, please   " << 25 << true << "Add message Don't camp, please to schedule ?"
        << one + "\"Don't camp, please\",\"25\"\r\n"
        << "";
    QTest::newRow("answered No") << one << "  hello  " << 3 << false << "Add message hello to schedule ?" << one
                                 << "  hello  ";
    QTest::newRow("missing file is created")
        << QByteArray() << "first" << 1 << true << "Add message first to schedule ?" << one << "";
    QTest::newRow("answered No creates no file")
        << QByteArray() << "first" << 1 << false << "Add message first to schedule ?" << QByteArray() << "first";
    // Blanks alone trim to an empty message, which is still asked about and stored as an empty
    // field.
    QTest::newRow("all blanks: an empty message") << QByteArray() << "    " << 1 << true << "Add message  to schedule ?"
                                                  << QByteArray("\"\",\"1\"\r\n") << "";
    QTest::newRow("the hint's words typed, at 60")
        << one << "New message" << 60 << true << "Add message New message to schedule ?"
        << one + "\"New message\",\"60\"\r\n"
        << "";
    // An empty file is treated like a missing one: the new record becomes its only content.
    QTest::newRow("empty file") << QByteArray("") << "x" << 2 << true << "Add message x to schedule ?"
                                << QByteArray("\"x\",\"2\"\r\n") << "";
}

void TestScheduleEditor::add()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(int, minutes);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QString, textAfter);

    Harness h;
    QVERIFY(startStill(h, file));
    const MessTable tableBefore = h.state().scheduleRows;
    QWidget* editor = openEditor(h);
    auto* text = control<QLineEdit>(editor, "Text1");
    control<QSlider>(editor, "Slider1")->setValue(minutes);
    text->setText(typed);
    // One scripted answer for the one question that Return triggers.
    h.dialogs.answers = {answer};
    QTest::keyClick(text, Qt::Key_Return);

    QCOMPARE(h.dialogs.boxes.size(), 1);
    verifyQuestion(h.dialogs.boxes.first(), question);
    QCOMPARE(h.folder.exists(kFile), !fileAfter.isNull());
    // When `fileAfter` is null the file must not exist, so reading it is expected to give a null
    // array too.
    QCOMPARE(h.folder.read(kFile), fileAfter);
    // File, list and table hold the same records.
    const MessTable records = core::readMessRecords(fileAfter);
    QCOMPARE(listRows(editor), records);
    // When nothing is on disk, the in-memory table keeps the rows it had before.
    QCOMPARE(h.state().scheduleRows, records.isEmpty() ? tableBefore : records);
    QCOMPARE(text->text(), textAfter);
    // The slider is left at the chosen interval after an add.
    QCOMPARE(control<QSlider>(editor, "Slider1")->value(), minutes);
}

void TestScheduleEditor::addButton()
{
    Harness h;
    QVERIFY(startStill(h, "\"first\",\"1\"\r\n"));
    QWidget* editor = openEditor(h);
    auto* text = control<QLineEdit>(editor, "Text1");
    auto* add = control<QPushButton>(editor, "addMessage");
    QVERIFY(add->isVisible());
    // The Add button must have a tooltip, whatever its words.
    QVERIFY(!add->toolTip().isEmpty());

    // Nothing typed: Enter asks nothing and adds nothing; Add is off.
    QTest::keyClick(text, Qt::Key_Return);
    QVERIFY(!add->isEnabled());
    QVERIFY(h.dialogs.boxes.isEmpty());

    // Typed straight into the empty field, then Add clicked: asked, kept, and the field empty again.
    auto* slider = control<QSlider>(editor, "Slider1");
    // One step right moves the interval from 1 to 2, which the stored record checks.
    QTest::keyClick(slider, Qt::Key_Right);
    // Typed key by key, so that Add becomes enabled through the field's own change signals and not
    // through setText.
    QTest::keyClicks(text, QStringLiteral("^3Welcome"));
    QVERIFY(add->isEnabled());
    h.dialogs.answers = {true};
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    verifyQuestion(h.dialogs.boxes.first(), QStringLiteral("Add message ^3Welcome to schedule ?"));
    // Appended after the existing record, in the same quoted, CR LF-ended form.
    QCOMPARE(h.folder.read(kFile), QByteArray("\"first\",\"1\"\r\n\"^3Welcome\",\"2\"\r\n"));
    QCOMPARE(listRows(editor), (MessTable{{"first", "1"}, {"^3Welcome", "2"}}));
    QCOMPARE(text->text(), QString());
    QVERIFY(!add->isEnabled());

    // Answered No: the typed text stays for another try.
    QTest::keyClicks(text, QStringLiteral("later"));
    h.dialogs.answers = {false};
    QTest::mouseClick(add, Qt::LeftButton);
    // The second question was shown, and nothing was written after the No.
    QCOMPARE(h.dialogs.boxes.size(), 2);
    QCOMPARE(text->text(), QStringLiteral("later"));
    QCOMPARE(listRows(editor).size(), 2);
}

void TestScheduleEditor::textTheServerWouldChange_data()
{
    QTest::addColumn<QString>("typed");
    // An empty QString means no warning: the first scripted answer then goes to the add question
    // itself.
    QTest::addColumn<QString>("warning"); // empty: no warning, straight to the usual question
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QByteArray>("fileAfter");
    // Said inside double quotes, "//" is no comment to the server: a link goes out whole.
    QTest::newRow("a link in quotes is said whole") << "visit http://example.org" << QString() << true
                                                     << QByteArray("\"visit http://example.org\",\"7\"\r\n");
    // The percent sign shows as a dot in the warning's preview, but the record keeps the text as
    // typed.
    QTest::newRow("percent, kept anyway") << "100% sure" << "It will say: 100. sure" << true
                                          << QByteArray("\"100% sure\",\"7\"\r\n");
    QTest::newRow("percent, not kept") << "100% sure" << "It will say: 100. sure" << false << QByteArray();
    QTest::newRow("outside Latin-1 stored as ?, after the warning")
        << QStringLiteral("caf\u00e9 \u20ac5") << "It will say: caf. ?5" << true << QByteArray("\"caf\xE9 ?5\",\"7\"\r\n");
}

void TestScheduleEditor::textTheServerWouldChange()
{
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    QFETCH(bool, keep);
    QFETCH(QByteArray, fileAfter);

    Harness h;
    // A null array, so no file exists unless the message is kept.
    QVERIFY(startStill(h, QByteArray()));
    QWidget* editor = openEditor(h);
    auto* text = control<QLineEdit>(editor, "Text1");
    control<QSlider>(editor, "Slider1")->setValue(7);
    text->setText(typed);
    // The first answer replies to the warning, when there is one, and the second to the add
    // question. With no warning, `keep` (true in that row) answers the add question.
    h.dialogs.answers = {keep, true};
    QTest::keyClick(text, Qt::Key_Return);

    if (warning.isEmpty()) {
        QCOMPARE(h.dialogs.boxes.size(), 1);
        QVERIFY(h.dialogs.boxes[0].text.startsWith(QStringLiteral("Add message")));
    } else {
        // Declining the warning ends the add before the add question is asked.
        QCOMPARE(h.dialogs.boxes.size(), keep ? 2 : 1);
        QVERIFY(h.dialogs.boxes[0].question);
        QVERIFY2(h.dialogs.boxes[0].text.contains(warning), qPrintable(h.dialogs.boxes[0].text));
    }
    // `fileAfter` is null when nothing is kept, which matches reading a file that doesn't exist.
    QCOMPARE(h.folder.read(kFile), fileAfter);
}

void TestScheduleEditor::unstorableTextRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("lone double quote") << "\"";
    QTest::newRow("pasted line break") << "two\nlines";
    QTest::newRow("carriage return") << "two\rlines";
}

void TestScheduleEditor::unstorableTextRefused()
{
    QFETCH(QString, typed);
    Harness h;
    const QByteArray file = "\"kept\",\"4\"\r\n";
    QVERIFY(startStill(h, file));
    QWidget* editor = openEditor(h);
    auto* text = control<QLineEdit>(editor, "Text1");
    text->setText(typed);
    // Any question would be answered Yes, so writing nothing can only come from the refusal
    // itself.
    h.dialogs.defaultAnswer = true;
    QTest::keyClick(text, Qt::Key_Return);

    // Refused before any question, with the reason; nothing written, the text kept for correction.
    QCOMPARE(questionCount(h.dialogs), 0);
    // Every row here expects the report to mention double quotes, line breaks included; the file
    // name isn't checked.
    verifyReport(h.dialogs, QString(), QStringLiteral("double quote"));
    QCOMPARE(h.folder.read(kFile), file);
    QCOMPARE(listRows(editor), (MessTable{{"kept", "4"}}));
    // The refused text stays in the field so it can be corrected.
    QCOMPARE(text->text(), typed);
}

void TestScheduleEditor::deleteRow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("row"); // -1: none selected
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<QByteArray>("fileAfter");
    // At counter 3600, intervals of 1, 2 and 3 minutes are all due, so the broadcast lists every
    // remaining row in file order.
    QTest::addColumn<QList<QByteArray>>("broadcastAfter"); // at counter 3600, where every row is due

    const QByteArray three = "\"a\",\"1\"\r\n\"  b c  \",\"2\"\r\n\"d\",\"3\"\r\n";
    using B = QList<QByteArray>;
    QTest::newRow("the only row") << QByteArray("\"only\",\"5\"\r\n") << 0 << true << "Delete message only"
                                  << QByteArray("") << B{};
    QTest::newRow("middle row, question trimmed")
        << three << 1 << true << "Delete message b c" << QByteArray("\"a\",\"1\"\r\n\"d\",\"3\"\r\n")
        << B{say("a"), say("d")};
    QTest::newRow("answered No") << three << 2 << false << "Delete message d" << three
                                 << B{say("a"), say("  b c  "), say("d")};
    // With nothing selected, Delete asks nothing and changes nothing.
    QTest::newRow("no row selected") << three << -1 << true << "" << three << B{say("a"), say("  b c  "), say("d")};
    QTest::newRow("empty list") << QByteArray("") << -1 << true << "" << QByteArray("") << B{};
    QTest::newRow("foreign lines: the rest rewritten as the program writes it")
        << QByteArray("\r\n  \"a\" , \"1\"\r\nnoise\r\nb,2\n\"c\",\"3\"") << 1 << true << "Delete message b"
        << QByteArray("\"a\",\"1\"\r\n\"c\",\"3\"\r\n") << B{say("a"), say("c")};
    QTest::newRow("a hand-typed message holding quotes survives the rewrite")
        << QByteArray("Don't say \"gg\" early, 5\r\n\"b\",\"2\"\r\n") << 1 << true << "Delete message b"
        << QByteArray("Don't say \"gg\" early,\"5\"\r\n") << B{say("Don't say \"gg\" early")};
}

void TestScheduleEditor::deleteRow()
{
    QFETCH(QByteArray, file);
    QFETCH(int, row);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QList<QByteArray>, broadcastAfter);

    Harness h;
    QVERIFY(startStill(h, file));
    const MessTable tableBefore = h.state().scheduleRows;
    QWidget* editor = openEditor(h);
    auto* list = control<QTreeWidget>(editor, "MessList");
    selectRow(editor, row);
    h.dialogs.answers = {answer};
    // Delete is sent to the focused list; selectRow has already given it focus.
    QTest::keyClick(list, Qt::Key_Delete);

    QCOMPARE(h.dialogs.boxes.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        verifyQuestion(h.dialogs.boxes.first(), question);
    QCOMPARE(h.folder.read(kFile), fileAfter);
    // The file still exists after every row, even when no row remains.
    QVERIFY(h.folder.exists(kFile));
    const MessTable records = core::readMessRecords(fileAfter);
    QCOMPARE(listRows(editor), records);
    // An emptied schedule keeps the table's old rows, which the timer ignores.
    QCOMPARE(h.state().scheduleRows, records.isEmpty() ? tableBefore : records);
    QCOMPARE(tickAt(h, 3600), broadcastAfter);
}

void TestScheduleEditor::editInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept"); // Return, or Escape
    QTest::addColumn<QByteArray>("firstTextAfter");
    QTest::addColumn<bool>("refused");

    // Edits in place keep commas, apostrophes and surrounding blanks exactly as typed.
    QTest::newRow("accepted as typed, not trimmed") << "  new, it's  " << true << QByteArray("  new, it's  ") << false;
    QTest::newRow("emptied") << "" << true << QByteArray("") << false;
    QTest::newRow("cancelled") << "never saved" << false << QByteArray("old text") << false;
    QTest::newRow("double quote refused") << "say \"hi\"" << true << QByteArray("old text") << true;
    QTest::newRow("line break refused") << "two\nlines" << true << QByteArray("old text") << true;
}

void TestScheduleEditor::editInPlace()
{
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QByteArray, firstTextAfter);
    QFETCH(bool, refused);

    Harness h;
    QVERIFY(startStill(h, "\"old text\",\"2\"\r\n\"other\",\"3\"\r\n"));
    QWidget* editor = openEditor(h);
    // startEdit returns the in-place editor's field for row 0, or null.
    QLineEdit* field = startEdit(editor, 0);
    QVERIFY(field);
    QCOMPARE(field->text(), QStringLiteral("old text"));
    field->setText(typed);
    QTest::keyClick(field, accept ? Qt::Key_Return : Qt::Key_Escape);
    // Gives any queued commit from the closing editor time to reach the file.
    QTest::qWait(50);

    const MessTable expected{{firstTextAfter, "2"}, {"other", "3"}};
    // Comparing against `messFile(expected)` also shows that the untouched second row is written
    // unchanged.
    QCOMPARE(h.folder.read(kFile), core::messFile(expected));
    QCOMPARE(listRows(editor), expected);
    QCOMPARE(h.state().scheduleRows, expected);
    // Edits in place never ask a question; a refusal shows a report only.
    QCOMPARE(questionCount(h.dialogs), 0);
    if (refused)
        verifyReport(h.dialogs, QString(), QStringLiteral("double quote"));
    else
        QCOMPARE(h.dialogs.boxes.size(), 0);

    // Reopened, the window shows what the file holds; the next broadcast of the row carries it.
    editor->close();
    QTRY_VERIFY(!h.scheduleWindow());
    // The reopened window reads from disk, so this shows that the edit was really stored.
    QCOMPARE(listRows(openEditor(h)), expected);
    // Counter 120 is due for the 2-minute row only, so exactly one broadcast carries the edited
    // text.
    QCOMPARE(tickAt(h, 120), QList<QByteArray>{say(firstTextAfter)});
}

void TestScheduleEditor::editByDoubleClick_data()
{
    QTest::addColumn<int>("column"); // 0 the message, 1 the interval
    QTest::addColumn<QString>("keys"); // typed over the whole of what the field held
    QTest::addColumn<bool>("accept"); // Return, or Escape
    QTest::addColumn<MessTable>("rowsAfter");

    const MessTable before{{"old text", "2"}, {"other", "3"}};
    QTest::newRow("message") << 0 << "Go ^1now" << true << MessTable{{"Go ^1now", "2"}, {"other", "3"}};
    QTest::newRow("interval") << 1 << "15" << true << MessTable{{"old text", "15"}, {"other", "3"}};
    // The spin box range ends at 60: after Ctrl+A, "7" is taken, and the following "5" would make
    // 75, so it is refused and 7 remains.
    QTest::newRow("interval kept within the slider's range")
        << 1 << "75" << true << MessTable{{"old text", "7"}, {"other", "3"}};
    QTest::newRow("interval edit cancelled") << 1 << "15" << false << before;
    QTest::newRow("message edit cancelled") << 0 << "never saved" << false << before;
}

void TestScheduleEditor::editByDoubleClick()
{
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(bool, accept);
    QFETCH(MessTable, rowsAfter);

    Harness h;
    QVERIFY(startStill(h, "\"old text\",\"2\"\r\n\"other\",\"3\"\r\n"));
    QWidget* editor = openEditor(h);
    auto* list = control<QTreeWidget>(editor, "MessList");
    // The window must be active for the double click's focus check below to hold.
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    // A double click as the platform gives it: a click, then the second press that makes it a double click.
    const QPoint at = list->visualRect(list->model()->index(0, column)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The release ends the press started by the double click, so the view sees a complete click
    // sequence.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QWidget* field = nullptr;
    if (column == 1)
        field = list->viewport()->findChild<QSpinBox*>();
    else
        field = list->viewport()->findChild<QLineEdit*>();
    QVERIFY(field);
    // A spin box passes focus to its inner line edit, hence the ancestor check. QTRY, because the
    // editor gets focus after the event loop runs.
    QTRY_VERIFY(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
    if (auto* minutes = qobject_cast<QSpinBox*>(field))
        QCOMPARE(minutes->value(), 2);
    // Ctrl+A selects everything, so the typed keys replace the old value rather than insert into
    // it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, keys);
    QTest::keyClick(field, accept ? Qt::Key_Return : Qt::Key_Escape);
    // Gives the editor's commit time to reach the file before it is read.
    QTest::qWait(50);

    // The file keeps its format: every field in double quotes, CR LF after each record.
    QCOMPARE(h.folder.read(kFile), core::messFile(rowsAfter));
    QVERIFY(h.folder.read(kFile).startsWith(
        '"' + rowsAfter.first().text + "\",\"" + rowsAfter.first().interval + "\"\r\n"));
    QCOMPARE(listRows(editor), rowsAfter);
    QCOMPARE(h.state().scheduleRows, rowsAfter);
    QVERIFY(h.dialogs.boxes.isEmpty());
    // The broadcast follows the new interval: due at its period, not at the old one's.
    const int minutes = rowsAfter.first().interval.toInt();
    // Example for the 15-minute row: it is due at 900 and not at 120. The check at 120 is skipped
    // when the interval is still 2.
    QVERIFY(tickAt(h, qint16(minutes * 60)).contains(say(rowsAfter.first().text)));
    if (minutes != 2)
        QVERIFY(!tickAt(h, 120).contains(say(rowsAfter.first().text)));
}

void TestScheduleEditor::removeByButtonOrMenu_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("answer");
    QTest::newRow("button, Yes") << false << true;
    QTest::newRow("button, No") << false << false;
    QTest::newRow("menu, Yes") << true << true;
    QTest::newRow("menu, No") << true << false;
}

void TestScheduleEditor::removeByButtonOrMenu()
{
    QFETCH(bool, byMenu);
    QFETCH(bool, answer);
    Harness h;
    const QByteArray file = "\"a\",\"1\"\r\n\"  b c  \",\"2\"\r\n\"d\",\"3\"\r\n";
    QVERIFY(startStill(h, file));
    QWidget* editor = openEditor(h);
    auto* remove = control<QPushButton>(editor, "removeMessage");
    // Nothing to remove until a row is chosen.
    QVERIFY(!remove->isEnabled());

    h.dialogs.answers = {answer};
    if (byMenu) {
        // The menu path also selects the row with its right click, which chooseFromRowMenu checks.
        chooseFromRowMenu(editor, 1, "mess_remove");
    } else {
        clickRow(editor, 1);
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
    }
    QCOMPARE(h.dialogs.boxes.size(), 1);
    // The question shows the trimmed text "b c", not the stored "  b c  ".
    verifyQuestion(h.dialogs.boxes.first(), "Delete message b c");
    const QByteArray fileAfter = answer ? QByteArray("\"a\",\"1\"\r\n\"d\",\"3\"\r\n") : file;
    QCOMPARE(h.folder.read(kFile), fileAfter);
    QCOMPARE(listRows(editor), core::readMessRecords(fileAfter));
    QCOMPARE(h.state().scheduleRows, core::readMessRecords(fileAfter));
}

void TestScheduleEditor::sendNow_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("button") << false;
    QTest::newRow("menu") << true;
}

void TestScheduleEditor::sendNow()
{
    QFETCH(bool, byMenu);
    Harness h;
    const QByteArray file = "\"other\",\"1\"\r\n\"Go ^1now, it's time\",\"60\"\r\n";
    QVERIFY(startStill(h, file));
    QWidget* editor = openEditor(h);
    auto* sendNow = control<QPushButton>(editor, "sendMessageNow");
    QVERIFY(!sendNow->isEnabled());
    // The counter is noted before sending, so the check below shows that "send now" leaves it
    // alone.
    const qint16 counter = h.state().secondTick;

    if (byMenu) {
        chooseFromRowMenu(editor, 1, "mess_send");
    } else {
        clickRow(editor, 1);
        QTest::mouseClick(sendNow, Qt::LeftButton);
    }
    // Exactly the request the timer sends for the row, once, and nothing for the other row.
    QVERIFY(h.server.waitForDatagrams(1));
    QVERIFY(h.server.staysQuiet(300));
    // Byte for byte the same request as the timer's, commas and colour codes included.
    QCOMPARE(h.server.received(), QList<QByteArray>{say("Go ^1now, it's time")});
    QVERIFY(h.dialogs.boxes.isEmpty());
    // The schedule is as it was, and so is the timer's count.
    QCOMPARE(h.folder.read(kFile), file);
    QCOMPARE(listRows(editor), core::readMessRecords(file));
    QCOMPARE(h.state().secondTick, counter);
}

void TestScheduleEditor::sendNowWithoutServerTold()
{
    // A console.ini that names no server: the program runs with nothing connected.
    Harness h;
    // Written before the frame loads, so the program reads this file at start-up.
    h.folder.write("console.ini", "[console]\r\nbackcolor=7\r\n");
    const QByteArray file = "\"hello\",\"5\"\r\n";
    h.folder.write(kFile, file);
    // Built and loaded step by step instead of through startStill, so that the console.ini report
    // shown during loading is allowed for rather than failing the start.
    h.makeFrame();
    h.frame->load();
    h.frame->show();
    h.messTimer().stop();
    QTRY_COMPARE(h.dialogs.boxes.size(), 1); // what is wrong with console.ini
    // Cleared, so that the count below sees only the box from the send.
    h.dialogs.boxes.clear();
    QWidget* editor = openEditor(h);
    clickRow(editor, 0);
    QTest::mouseClick(control<QPushButton>(editor, "sendMessageNow"), Qt::LeftButton);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QCOMPARE(h.dialogs.boxes.first().icon, Dialogs::Icon::Warning);
    // With no server, the send is reported as not sent, and nothing reaches the fake server.
    QVERIFY2(h.dialogs.boxes.first().text.contains("not sent"), qPrintable(h.dialogs.boxes.first().text));
    QVERIFY(h.server.staysQuiet(200));
    QCOMPARE(h.folder.read(kFile), file);
    QCOMPARE(listRows(editor), core::readMessRecords(file));
}

void TestScheduleEditor::coloursDrawnInList()
{
    Harness h;
    QVERIFY(startStill(h, "\"^1Red ^7alert\",\"5\"\r\n\"Plain\",\"5\"\r\n"));
    QWidget* editor = openEditor(h);
    auto* list = control<QTreeWidget>(editor, "MessList");
    // Both calls prepare the list for drawing before its pixels are counted.
    usePlainLargeLook(list);
    list->setColumnWidth(0, 300);
    const auto redPixels = [&](int row) { return reddishPixels(list, list->visualRect(list->model()->index(row, 0))); };
    // More than 20 reddish pixels in the first row shows that its colour codes are drawn as
    // colour, and the count is printed if it fails.
    QVERIFY2(redPixels(0) > 20, qPrintable(QString::number(redPixels(0))));
    // A message without codes must draw no reddish pixel at all.
    QCOMPARE(redPixels(1), 0);
    // Drawn in colour, kept as written: the row still holds the codes the file holds.
    QCOMPARE(listRows(editor), (MessTable{{"^1Red ^7alert", "5"}, {"Plain", "5"}}));
}

void TestScheduleEditor::failedWriteReportedAndListFollowsFile_data()
{
    QTest::addColumn<int>("operation"); // 0 add, 1 delete, 2 edit
    QTest::newRow("add") << 0;
    QTest::newRow("delete") << 1;
    QTest::newRow("edit in place") << 2;
}

void TestScheduleEditor::failedWriteReportedAndListFollowsFile()
{
    QFETCH(int, operation);
    Harness h;
    const QByteArray file = "\"first message\",\"1\"\r\n\"second message\",\"2\"\r\n\"third message\",\"3\"\r\n";
    QVERIFY(startStill(h, file));
    const MessTable rows = core::readMessRecords(file);
    QWidget* editor = openEditor(h);
    auto* text = control<QLineEdit>(editor, "Text1");
    auto* list = control<QTreeWidget>(editor, "MessList");
    // Text is typed even for delete and edit, so the last check shows that a failed write never
    // clears the field.
    text->setText("added");
    // Every question is answered Yes, so the write is really attempted.
    h.dialogs.defaultAnswer = true;
    // The edit field is opened before the size limit applies.
    QLineEdit* field = operation == 2 ? startEdit(editor, 1) : nullptr;
    // The row is selected before the limit applies, so only the write itself meets it.
    if (operation == 1)
        selectRow(editor, 1);

    {
        // Any file of the program may hold 8 bytes at most now: the new schedule cannot be written.
        FileSizeLimit limit(8);
        // If the limit can't be set, the test fails here rather than pass without any write
        // failing.
        QVERIFY(limit.active());
        if (operation == 0) {
            QTest::keyClick(text, Qt::Key_Return);
        } else if (operation == 1) {
            QTest::keyClick(list, Qt::Key_Delete);
        } else {
            field->setText("edited");
            QTest::keyClick(field, Qt::Key_Return);
            // The commit must happen while the limit is still in force.
            QTest::qWait(50);
        }
    }

    // Add and delete ask one question each; the edit in place asks none.
    QCOMPARE(questionCount(h.dialogs), operation == 2 ? 0 : 1);
    // Questions are removed so that verifyReport sees only the one failure report.
    h.dialogs.boxes.removeIf([](const FakeDialogs::Box& box) { return box.question; });
    // The report must name the file and carry the system's own text for a file that grew too
    // large.
    verifyReport(h.dialogs, h.folder.file(kFile), QString::fromLocal8Bit(std::strerror(EFBIG)));
    // The file on disk is unchanged, so nothing was left half-written.
    QCOMPARE(h.folder.read(kFile), file);
    QCOMPARE(listRows(editor), rows);
    // Both the list and the shared table stay as they were before the failed write.
    QCOMPARE(h.state().scheduleRows, rows);
    QCOMPARE(text->text(), QStringLiteral("added"));
}

void TestScheduleEditor::unreadableFileReported()
{
    Harness h;
    // A directory where the file should be makes every read and write of the path fail.
    QVERIFY(QDir(h.folder.path()).mkdir(kFile)); // a folder where the schedule file should be
    QVERIFY(startStill(h));
    QWidget* editor = openEditor(h);
    // Opening the window reports the failed read, and the list starts empty.
    verifyReport(h.dialogs, h.folder.file(kFile), QStringLiteral("directory"));
    QCOMPARE(listRows(editor), MessTable{});

    h.dialogs.boxes.clear();
    h.dialogs.answers = {true};
    QTest::keyClicks(control<QLineEdit>(editor, "Text1"), QStringLiteral("hello"));
    QTest::keyClick(control<QLineEdit>(editor, "Text1"), Qt::Key_Return);
    // The add question is still asked before the write is attempted.
    QCOMPARE(questionCount(h.dialogs), 1);
    // The question comes first, so removing it leaves only the report for verifyReport.
    h.dialogs.boxes.removeFirst();
    verifyReport(h.dialogs, h.folder.file(kFile), QStringLiteral("directory"));
    // The failed add leaves the list empty rather than showing a row that isn't on disk.
    QCOMPARE(listRows(editor), MessTable{});
}

void TestScheduleEditor::changeStartsFromTheFileOnDisk_data()
{
    QTest::addColumn<QByteArray>("elsewhere"); // the file another writer left while the window was open
    QTest::addColumn<int>("operation"); // 0 add "new", 1 delete, 2 edit the text to "edited"
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("fileAfter");
    // Empty means no report; otherwise the words the one report must contain.
    QTest::addColumn<QString>("told"); // in the one report; empty: none

    const QByteArray a = "\"a\",\"1\"\r\n", b = "\"b\",\"2\"\r\n", c = "\"c\",\"3\"\r\n";
    QTest::newRow("added elsewhere, then an add: both kept and shown")
        << a + b + c << 0 << -1 << a + b + c + "\"new\",\"5\"\r\n" << QString();
    QTest::newRow("added elsewhere, then a delete") << a + b + c << 1 << 0 << b + c << QString();
    QTest::newRow("added before it elsewhere, then an edit")
        << "\"z\",\"9\"\r\n" + a + b << 2 << 1 << "\"z\",\"9\"\r\n" + a + "\"edited\",\"2\"\r\n" << QString();
    // The deleted row is b, the one the window showed at that index; the other writer's "A" stays.
    QTest::newRow("another edited elsewhere, then a delete") << "\"A\",\"1\"\r\n" + b << 1 << 1
                                                             << QByteArray("\"A\",\"1\"\r\n") << QString();
    // Row 0 in the window is a, which now stands second on disk; the edit finds it there by its
    // text and keeps its interval.
    QTest::newRow("reordered elsewhere, then an edit") << b + a << 2 << 0 << b + "\"edited\",\"1\"\r\n" << QString();
    // The other writer's text is not overwritten by an edit of what it replaced.
    QTest::newRow("the same edited elsewhere, then an edit: refused")
        << a + "\"bee\",\"2\"\r\n" << 2 << 1 << a + "\"bee\",\"2\"\r\n" << "no longer in the file";
    // b is already gone, so deleting it leaves the file as the other writer left it, with no
    // report.
    QTest::newRow("removed elsewhere, then a delete: gone as asked") << a + c << 1 << 1 << a + c << QString();
    const QByteArray binary = a + QByteArray("\x00\x01,\x02\r\n", 6);
    // The six bytes include a NUL byte, so the file is not read as text and stays untouched, while
    // the report names the NUL byte.
    QTest::newRow("made no text elsewhere, then a delete: left as it is") << binary << 1 << 0 << binary << "NUL byte";
}

void TestScheduleEditor::changeStartsFromTheFileOnDisk()
{
    QFETCH(QByteArray, elsewhere);
    QFETCH(int, operation);
    QFETCH(int, row);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QString, told);

    Harness h;
    QVERIFY(startStill(h, "\"a\",\"1\"\r\n\"b\",\"2\"\r\n"));
    QWidget* editor = openEditor(h);
    QCOMPARE(listRows(editor), (MessTable{{"a", "1"}, {"b", "2"}}));
    // Written after the window has loaded, so the list still shows the old two rows while the file
    // has changed.
    h.folder.write(kFile, elsewhere);
    h.dialogs.defaultAnswer = true;
    if (operation == 0) {
        control<QSlider>(editor, "Slider1")->setValue(5);
        auto* text = control<QLineEdit>(editor, "Text1");
        text->setText("new");
        QTest::keyClick(text, Qt::Key_Return);
    } else if (operation == 1) {
        selectRow(editor, row);
        QTest::keyClick(control<QTreeWidget>(editor, "MessList"), Qt::Key_Delete);
    } else {
        QLineEdit* field = startEdit(editor, row);
        QVERIFY(field);
        field->setText("edited");
        QTest::keyClick(field, Qt::Key_Return);
        QTest::qWait(50);
    }

    // Questions are dropped so that only reports remain to be checked.
    h.dialogs.boxes.removeIf([](const FakeDialogs::Box& box) { return box.question; });
    if (told.isEmpty())
        QCOMPARE(h.dialogs.boxes.size(), 0);
    else
        verifyReport(h.dialogs, h.folder.file(kFile), told);
    QCOMPARE(h.folder.read(kFile), fileAfter);
    // The list and the broadcasts follow the file, with what the other writer put there.
    const MessTable records = core::readMessRecords(fileAfter);
    QCOMPARE(listRows(editor), records);
    // The shared table follows the file too, so broadcasts carry the other writer's rows.
    QCOMPARE(h.state().scheduleRows, records);
}

void TestScheduleEditor::resizeRules_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("listHeightFollows");
    QTest::newRow("roomy") << QSize(600, 400) << true;
    // At 110 pixels high the rule would give the list too little height, so it keeps its earlier
    // height.
    QTest::newRow("too low for the list") << QSize(500, 110) << false;
    // The window is narrower than the margins: widths that would be negative clamp to 0 in px.
    QTest::newRow("narrower than the margins") << QSize(15, 300) << true;
}

void TestScheduleEditor::resizeRules()
{
    QFETCH(QSize, size);
    QFETCH(bool, listHeightFollows);
    Harness h;
    QVERIFY(startStill(h));
    QWidget* editor = openEditor(h);
    auto* slider = control<QSlider>(editor, "Slider1");
    auto* label = control<QLabel>(editor, "Label1");
    auto* text = control<QLineEdit>(editor, "Text1");
    auto* list = control<QTreeWidget>(editor, "MessList");
    auto* remove = control<QPushButton>(editor, "removeMessage");
    auto* sendNow = control<QPushButton>(editor, "sendMessageNow");
    // Converts twips at 15 per pixel and rounds to nearest, with negative values clamped to 0; for
    // example px(6444) = lround(429.6) = 430 and px(1320) = 88.
    const auto px = [](double twips) { return int(std::lround(qMax(0.0, twips) / 15.0)); };
    // The buttons stand under the list: the list and their row share the height the rule gives the list.
    const auto buttonRow = [&] { return remove->geometry().bottom() - list->geometry().bottom(); };
    const auto verifyButtonsUnderList = [&] {
        QVERIFY(buttonRow() > remove->height());
        QCOMPARE(sendNow->y(), remove->y());
        QVERIFY(sendNow->x() > remove->geometry().right());
        QCOMPARE(remove->x(), list->x());
        // Within the window's height (a window narrower than its margins has no room for their width).
        QVERIFY(remove->geometry().bottom() < editor->height());
    };

    // The messages page stands for the window's client area (the tabs are around it), and the outer size adds
    // the window's frame. The first showing already follows the rules: the page is 6444 x 3552 twips.
    auto* page = control<QWidget>(editor, "messagesPage");
    QCOMPARE(page->size(), QSize(px(6444), px(3552)));
    // The frame is the difference between the outer and inner size; the rule works on the outer
    // size in twips, so it is added back here.
    const QSize frame = editor->frameGeometry().size() - editor->size();
    // The list starts at px(128) = 9, px(1320) = 88; its width is the outer width less 384 twips,
    // and its height is the outer height less 1832 twips, minus the button row.
    QCOMPARE(list->geometry(),
        QRect(px(128), px(1320), px(6444 + frame.width() * 15.0 - 384),
            px(3552 + frame.height() * 15.0 - 1832) - buttonRow()));
    verifyButtonsUnderList();

    const int listHeightBefore = list->height();
    const QRect labelBefore = label->geometry();
    editor->resize(size);
    // QTRY, because the window manager may apply the new size later.
    QTRY_COMPARE(editor->size(), size);
    const double W = (page->width() + frame.width()) * 15.0;
    const double H = (page->height() + frame.height()) * 15.0;

    // When the list keeps its height, the buttons are not checked, since the window may cut them
    // off.
    const int listHeight = listHeightFollows ? px(H - 1832) - buttonRow() : listHeightBefore;
    QCOMPARE(list->geometry(), QRect(px(128), px(1320), px(W - 384), listHeight));
    if (listHeightFollows)
        verifyButtonsUnderList();
    // Example: if W - 384 is 6000 twips, column 0 is px(4800) = 320 and column 1 is px(1136) =
    // lround(75.7) = 76.
    QCOMPARE(list->columnWidth(0), px((W - 384) * 4 / 5));
    QCOMPARE(list->columnWidth(1), px((W - 384) / 5 - 64));
    // The field and its Add button share the field's row.
    auto* add = control<QPushButton>(editor, "addMessage");
    // The field's height is px(372) = 25, and its width is the list's width less the Add button's
    // width and a 4-pixel gap, never below 0.
    QCOMPARE(text->geometry(), QRect(px(128), px(840), qMax(0, px(W - 384) - add->width() - 4), px(372)));
    // Add starts 4 pixels after the field's last pixel, at its own size hint's width.
    QCOMPARE(add->geometry(), QRect(text->geometry().right() + 1 + 4, px(840), add->sizeHint().width(), px(372)));
    // The slider gets the outer width less 256 twips, at px(32) = 2, px(120) = 8, with height
    // px(492) = 33.
    QCOMPARE(slider->geometry(), QRect(px(32), px(120), px(W - 256), px(492)));
    // The label neither moves nor resizes with the window.
    QCOMPARE(label->geometry(), labelBefore);
}

void TestScheduleEditor::sayReachesServerExactly()
{
    Harness h;
    QVERIFY(startStill(h,
        "\" Don't camp, please \",\"1\"\r\n\"a,b,,c\",\"2\"\r\n\"\",\"1\"\r\n"
        "\"later\",\"3\"\r\n\"caf\xE9 \xFF\",\"1\"\r\n"));
    // At 60 only the 1-minute rows are due, in file order: "a,b,,c" needs 120 and "later" needs
    // 180. Blanks, commas, the empty message and the bytes 0xE9 and 0xFF go out as stored.
    QCOMPARE(tickAt(h, 60), (QList<QByteArray>{say(" Don't camp, please "), say(""), say("caf\xE9 \xFF")}));
    QCOMPARE(
        tickAt(h, 120), (QList<QByteArray>{say(" Don't camp, please "), say("a,b,,c"), say(""), say("caf\xE9 \xFF")}));
    // 121 is a multiple of no interval's period, so nothing is sent.
    QCOMPARE(tickAt(h, 121), QList<QByteArray>{});
    // The tick at 121 left the counter one higher.
    QCOMPARE(h.state().secondTick, qint16(122));
    // The timer does not write its requests to the console.
    QCOMPARE(h.console().outputText(), QByteArray());
}

void TestScheduleEditor::silentWithoutScheduleFile_data()
{
    QTest::addColumn<bool>("emptyFile");
    QTest::newRow("missing file") << false;
    QTest::newRow("empty file") << true;
}

void TestScheduleEditor::silentWithoutScheduleFile()
{
    QFETCH(bool, emptyFile);
    Harness h;
    QVERIFY(startStill(h, "\"stale\",\"1\"\r\n"));
    // The table was loaded at start; the steps below change only the file.
    QCOMPARE(h.state().scheduleRows, (MessTable{{"stale", "1"}}));
    if (emptyFile)
        h.folder.write(kFile, "");
    else
        QVERIFY(QFile::remove(h.folder.file(kFile)));
    // With the file empty or gone, the timer sends nothing, even though the table still holds
    // "stale".
    QCOMPARE(tickAt(h, 60), QList<QByteArray>{});
    // The counter still moves on when nothing is sent.
    QCOMPARE(h.state().secondTick, qint16(61));
}

void TestScheduleEditor::timerTicksEverySecond()
{
    Harness h;
    h.folder.write(kFile, "\"on time\",\"1\"\r\n");
    QVERIFY(h.start());
    QTimer& timer = h.messTimer();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 1000);
    QCOMPARE(timer.objectName(), QStringLiteral("MessTimer"));
    // Two ticks before the message is due: it goes out on the second one, not before.
    timer.stop();
    // Two ticks from 59: the first, at 59, sends nothing, and the second, at 60, sends the
    // 1-minute row.
    h.state().secondTick = 59;
    QElapsedTimer clock;
    clock.start();
    timer.start();
    // The 3000 ms limit leaves time for both ticks, which come about 2000 ms after the restart.
    QVERIFY(h.server.waitForDatagrams(1, 3000));
    // Under 1500 ms would mean the message went out on the first tick.
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.server.received(), QList<QByteArray>{say("on time")});
    // Both ticks advanced the counter, from 59 to 61.
    QCOMPARE(h.state().secondTick, qint16(61));
}

// Creates the application object and runs the slots above in their declared order.
QTEST_MAIN(TestScheduleEditor)
#include "tst_scheduleeditor.moc"
