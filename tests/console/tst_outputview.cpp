// The console's output pane: how a record is cut into lines, taking in what the record gained, the end kept
// in view, and selecting and copying text.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "console/OutputView.h"

class TestOutputView : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void takesInOnlyWhatWasCaughtUp();
    void lineEndSplitAcrossAppends();
    void keepsTheEndInView();
    void selectAndCopy();
    void lineLimitDropsTheOldest();
};

void TestOutputView::lines_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("expected");
    // An empty record shows a placeholder line instead, so the line count is only checked for a
    // non-empty record below.
    QTest::newRow("nothing yet") << QByteArray() << QStringList{"Ready ..."};
    // CR, LF and CR LF each end a line, and the text after the last end is one more line, empty
    // when the record ends on a line end.
    QTest::newRow("replies end with CR") << QByteArray("A\rB\r") << QStringList{"A", "B", ""};
    QTest::newRow("line feeds inside a reply")
        << QByteArray("map: x\nnum score\r") << QStringList{"map: x", "num score", ""};
    QTest::newRow("CR LF is one line end") << QByteArray("A\r\nB\r") << QStringList{"A", "B", ""};
    // LF then CR is two line ends with an empty line between them.
    QTest::newRow("LF CR is two") << QByteArray("A\n\rB") << QStringList{"A", "", "B"};
    QTest::newRow("CR, LF and CR LF in turn")
        << QByteArray("A\rB\nC\r\nD\n\rE") << QStringList{"A", "B", "C", "D", "", "E"};
    QTest::newRow("empty lines kept") << QByteArray("\r\rA") << QStringList{"", "", "A"};
    // Each byte is shown as one Latin-1 character, NUL and control bytes included.
    QTest::newRow("Latin-1 and control bytes as they are") << QByteArray(
        "\xE9t\xE9 \xFF\x19\x00\t|", 9) << QStringList{QString::fromLatin1("\xE9t\xE9 \xFF\x19\x00\t|", 9)};
}

void TestOutputView::lines()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, expected);
    OutputView view;
    // The view keeps a pointer to the record and reads it in place, so later appends are seen
    // through it.
    view.setRecord(&record);
    QCOMPARE(view.text(), expected.join('\n'));
    if (!record.isEmpty()) {
        QCOMPARE(view.lineCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(view.lineText(i), expected[i]);
    }
}

void TestOutputView::takesInOnlyWhatWasCaughtUp()
{
    QByteArray record = "first\r";
    OutputView view;
    view.setRecord(&record);
    // Bytes appended to the record stay unseen until catchUp reads them.
    record += "second\r";
    QCOMPARE(view.text(), QStringLiteral("first\n"));
    view.catchUp();
    QCOMPARE(view.text(), QStringLiteral("first\nsecond\n"));
}

void TestOutputView::lineEndSplitAcrossAppends()
{
    QByteArray record = "A\r";
    OutputView view;
    view.setRecord(&record);
    // The CR ending one append and the LF starting the next make one line end: two lines, not
    // three with an empty one between.
    record += "\nB";
    view.catchUp();
    QCOMPARE(view.text(), QStringLiteral("A\nB"));
    QCOMPARE(view.lineCount(), 2);
}

void TestOutputView::keepsTheEndInView()
{
    QByteArray record;
    OutputView view;
    view.resize(300, 120);
    view.setRecord(&record);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 200; ++i) {
        record += "line " + QByteArray::number(i) + '\r';
        view.catchUp();
    }
    QScrollBar* bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The page step counts lines here, so first visible line plus page step minus one is the last
    // line shown, and it must reach the last line.
    const int lastShown = view.firstVisibleLine() + bar->pageStep() - 1;
    QVERIFY2(lastShown >= view.lineCount() - 1, qPrintable(QString::number(lastShown)));

    // Scrolled back to read, a new reply brings the end into view again.
    bar->setValue(0);
    // catchUp scrolls to the bottom even though the user had scrolled away.
    record += "new\r";
    view.catchUp();
    QCOMPARE(bar->value(), bar->maximum());
}

void TestOutputView::selectAndCopy()
{
    QByteArray record = "first line\rsecond line\rthird\r";
    OutputView view;
    view.resize(400, 200);
    view.setRecord(&record);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.selectAll();
    // The empty line after the last CR makes the selection end with a line feed.
    QCOMPARE(view.selectedText(), QStringLiteral("first line\nsecond line\nthird\n"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line\nthird\n"));

    // A double click takes the whole line under the pointer; a drag from its start takes part of it.
    const int lineHeight = view.fontMetrics().lineSpacing();
    // Aims at the middle of the second line, taking the text to begin 4 px from the viewport's
    // top.
    const QPoint secondLine(6, 4 + lineHeight + lineHeight / 2);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, secondLine);
    QCOMPARE(view.selectedText(), QStringLiteral("second line"));
    const int sixChars = view.fontMetrics().horizontalAdvance(QStringLiteral("second"));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, secondLine.y()));
    // Built by hand so the move carries the held left button, which extends the selection from the
    // press.
    QMouseEvent move(QEvent::MouseMove, QPointF(4 + sixChars, secondLine.y()),
        view.viewport()->mapToGlobal(QPointF(4 + sixChars, secondLine.y())), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QCOMPARE(view.selectedText(), QStringLiteral("second"));
}

void TestOutputView::lineLimitDropsTheOldest()
{
    QByteArray record;
    OutputView view;
    view.setRecord(&record);
    // The limit counts the empty line after the last line end, so three lines hold two lines of
    // text.
    view.setLineLimit(3);
    for (int i = 0; i < 6; ++i) {
        if (i == 4)
            view.markTypedLine(record.size());
        record += "line " + QByteArray::number(i) + '\r';
        view.catchUp();
    }
    // Three lines: "line 4", "line 5" and the empty one after the last line end.
    QCOMPARE(view.text(), QStringLiteral("line 4\nline 5\n"));
    QVERIFY(view.isTypedLine(0));
    QVERIFY(!view.isTypedLine(1));

    // The owner takes the dropped lines out of the record; the view goes on where it was.
    const qsizetype dropped = view.dropBytes();
    QCOMPARE(record.left(dropped), QByteArray("line 0\rline 1\rline 2\rline 3\r"));
    record.remove(0, dropped);
    view.dropFront(dropped);
    QCOMPARE(view.dropBytes(), 0);
    QCOMPARE(view.text(), QStringLiteral("line 4\nline 5\n"));
    QVERIFY(view.isTypedLine(0));
    record += "line 6\r";
    view.catchUp();
    QCOMPARE(view.text(), QStringLiteral("line 5\nline 6\n"));
    QVERIFY(!view.isTypedLine(0));
}

QTEST_MAIN(TestOutputView)
#include "tst_outputview.moc"
