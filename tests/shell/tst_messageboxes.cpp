// The real boxes: which icon a question carries, colour codes drawn rather than spelt, and showing the log
// folder when no file manager shows it.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "shell/MessageBoxDialogs.h"
#include "support/Harness.h"
#include "support/MenuClicks.h"

namespace {

// What the next box showed, read while it is open; then it is answered with a click on No (or OK).
struct SeenBox {
    // Stays false unless the poll found a box; each test checks it after the blocking call has
    // returned.
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QString shownText; // as its label shows it, markup left out
    QColor lead; // the colour of the text's first letter
    QColor word; // the colour of the word looked for
};

// Takes the first visible QMessageBox among the top-level widgets, or nullptr while none shows;
// the poll asks on each tick.
QMessageBox* openBox()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    return nullptr;
}

// Looks until a box shows (a modal box runs its own loop, so the timer goes on firing) and reads it.
void readNextBox(SeenBox& seen, const QString& word = {})
{
    // Built with no parent and deleted by deleteLater once a box is read; it must run before the
    // caller's blocking call, whose modal loop keeps it firing.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The lambda holds seen by reference, so seen must outlive the box; the callers declare it
    // before the blocking call and read it after.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, word] {
        QMessageBox* box = openBox();
        if (!box)
            return;
        // Stopped first, so a tick during the click below cannot read the box again.
        poll->stop();
        poll->deleteLater();
        seen.shown = true;
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.text = box->text();
        // Rebuilds the text as the label draws it: rich text is parsed as HTML so tags drop out,
        // anything else is taken as plain text.
        QTextDocument shown;
        if (box->textFormat() == Qt::RichText)
            shown.setHtml(box->text());
        else
            shown.setPlainText(box->text());
        seen.shownText = shown.toPlainText();
        auto colourAt = [&shown](int position) {
            QTextCursor cursor(&shown);
            // For example, colourAt(0) puts the cursor at 1, so it reads the format of character
            // 0, the text's first letter.
            cursor.setPosition(position + 1); // the format of the character before the cursor
            return cursor.charFormat().foreground().color();
        };
        seen.lead = colourAt(0);
        // The word's index in the plain text serves as its document position.
        if (!word.isEmpty() && seen.shownText.contains(word))
            seen.word = colourAt(int(seen.shownText.indexOf(word)));
        // A question is answered No, so askYesNo returns false; an inform box has only OK.
        QAbstractButton* no = box->button(QMessageBox::No);
        QTest::mouseClick(no ? no : box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll->start();
}

} // namespace

// Each test drives a real MessageBoxDialogs, while readNextBox reads and answers the box it
// raises.
class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void questionIcons_data();
    void questionIcons();
    void colourCodesDrawnInBoxes_data();
    void colourCodesDrawnInBoxes();
    void openFolderSaysWhetherItShowed_data();
    void openFolderSaysWhetherItShowed();
    void logFolderPathShownWhenNothingOpensIt();
};

void TestMessageBoxes::questionIcons_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    // A question that guards something that cannot be undone warns; never the error icon for a question.
    QTest::newRow("kick, map change, quit, send to many") << int(Dialogs::Icon::Critical) << int(QMessageBox::Warning);
    QTest::newRow("warning") << int(Dialogs::Icon::Warning) << int(QMessageBox::Warning);
    QTest::newRow("question") << int(Dialogs::Icon::Question) << int(QMessageBox::Question);
    // With no icon asked for, a question still shows the Question icon.
    QTest::newRow("no icon given") << int(Dialogs::Icon::None) << int(QMessageBox::Question);
}

void TestMessageBoxes::questionIcons()
{
    QFETCH(int, asked);
    QFETCH(int, shown);
    MessageBoxDialogs dialogs;
    SeenBox seen;
    readNextBox(seen);
    QVERIFY(!dialogs.askYesNo(nullptr, QStringLiteral("Warning"), QStringLiteral("Kick Ann?"), Dialogs::Icon(asked)));
    QVERIFY(seen.shown);
    QCOMPARE(int(seen.icon), shown);
}

void TestMessageBoxes::colourCodesDrawnInBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Empty means no code colours anything, and the box must then use plain text.
    QTest::addColumn<QString>("colouredWord"); // a word drawn in another colour than the text's start
    QTest::newRow("a message's codes") << "Delete message ^3Welcome ^7to ^1Alpha?"
                                       << "Delete message Welcome to Alpha?" << "Welcome";
    QTest::newRow("two lines") << "Kick ^1Red^4Fox^7?\nThe player may come back."
                               << "Kick RedFox?\nThe player may come back." << "Red";
    // With no colour codes the angle brackets must still read as text, not as a tag.
    QTest::newRow("markup-like text stays text") << "<quit> command terminate remote server ! You are sure ?"
                                                  << "<quit> command terminate remote server ! You are sure ?"
                                                  << QString();
    // Codes turn the box into rich text, yet the tags must still show literally.
    QTest::newRow("markup and codes") << "Say \"^2<b>hi</b>\"?" << "Say \"<b>hi</b>\"?" << "<b>hi";
    QTest::newRow("a lone caret") << "2^ is not a code" << "2^ is not a code" << QString();
    // A code after a character beyond Latin-1 is left spelt out and the box stays plain.
    QTest::newRow("beyond Latin-1 stays plain") << QString::fromUtf8("Kick \u4e2d^1x?") << QString::fromUtf8("Kick \u4e2d^1x?")
                                                << QString();
}

void TestMessageBoxes::colourCodesDrawnInBoxes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, colouredWord);
    MessageBoxDialogs dialogs;
    // Questions and notices must draw the same text the same way.
    for (const bool question : {true, false}) {
        SeenBox seen;
        readNextBox(seen, colouredWord);
        if (question)
            dialogs.askYesNo(nullptr, QString(), text, Dialogs::Icon::Question);
        else
            dialogs.inform(nullptr, QString(), text, Dialogs::Icon::Information);
        QVERIFY(seen.shown);
        QCOMPARE(seen.shownText, shown);
        if (colouredWord.isEmpty()) {
            QCOMPARE(seen.format, Qt::PlainText);
        } else {
            QVERIFY(seen.word.isValid());
            QVERIFY2(seen.word != seen.lead, qPrintable(seen.text));
        }
    }
}

void TestMessageBoxes::openFolderSaysWhetherItShowed_data()
{
    // Written as a script named xdg-open; its exit status and whether it keeps running decide each
    // row.
    QTest::addColumn<QByteArray>("opener"); // the desktop's opener as a script; empty: there is none
    QTest::addColumn<bool>("shown");
    QTest::newRow("a file manager showed it") << QByteArray("#!/bin/sh\nexit 0\n") << true;
    QTest::newRow("nothing to open folders with") << QByteArray("#!/bin/sh\necho 'no method' >&2\nexit 3\n") << false;
    QTest::newRow("no opener at all") << QByteArray() << false;
    // An opener that is still running after a while counts as having shown the folder.
    QTest::newRow("still showing it") << QByteArray("#!/bin/sh\nexec /bin/sleep 5\n") << true;
}

void TestMessageBoxes::openFolderSaysWhetherItShowed()
{
    QFETCH(QByteArray, opener);
    QFETCH(bool, shown);
    QTemporaryDir bin;
    if (!opener.isEmpty()) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(opener);
        script.close();
        // The owner must be able to execute it, or the PATH lookup would not run it.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the temporary folder, so the script is the only opener found, or none at
    // all; it is restored as soon as openFolder returns.
    qputenv("PATH", bin.path().toLocal8Bit());
    MessageBoxDialogs dialogs;
    int answers = 0;
    // Starts at the opposite of the expected answer, so a callback that never fires cannot pass.
    bool answer = !shown;
    dialogs.openFolder(bin.path(), [&](bool showed) {
        ++answers;
        answer = showed;
    });
    qputenv("PATH", path);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 8000);
    QCOMPARE(answer, shown);
    // The extra wait shows the callback is not called a second time.
    QTest::qWait(200);
    QCOMPARE(answers, 1);
}

void TestMessageBoxes::logFolderPathShownWhenNothingOpensIt()
{
    Harness h;
    QVERIFY(h.start());
    const QString logs = h.folder.file(QStringLiteral("logs"));
    // The fake dialogs report that nothing opened the folder, so its path must be shown in a box.
    h.dialogs.editorOpens = false;
    QVERIFY(chooseFromMenu(*h.frame, QStringLiteral("help"), QStringLiteral("openLogs")));
    QTRY_COMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY2(h.dialogs.boxes.first().text.contains(QDir::toNativeSeparators(logs)), qPrintable(h.dialogs.boxes.first().text));
    QCOMPARE(h.dialogs.editedFiles, QStringList{logs});

    // Shown: nothing more to say.
    h.dialogs.editorOpens = true;
    QVERIFY(chooseFromMenu(*h.frame, QStringLiteral("help"), QStringLiteral("openLogs")));
    QCOMPARE(h.dialogs.editedFiles.size(), 2);
    QTest::qWait(100);
    QCOMPARE(h.dialogs.boxes.size(), 1);
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
