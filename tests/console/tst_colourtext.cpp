// The shared colour-code drawing: a list cell with a coloured player name.
#include <QApplication>
#include <QFontDatabase>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

#include "ui/ColourText.h"

namespace {

// A list drawn by the delegate, in large bold letters, black on white, with one item; `highlight` may set the
// selection's colours. Returns the font.
QFont showColourList(QListWidget& list, const QString& item, const std::function<void(QPalette&)>& highlight = {})
{
    list.setItemDelegate(new ui::ColourCodeDelegate(&list));
    QFont font = list.font();
    font.setPixelSize(28);
    font.setBold(true);
    list.setFont(font);
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    if (highlight)
        highlight(palette);
    list.setPalette(palette);
    list.addItem(item);
    list.resize(400, 120);
    list.show();
    return font;
}

// A family Qt lays out as fixed-pitch, so that the console's own way of measuring is the one tested: the
// system's fixed font where Qt takes it for one, else the first installed; none if there is none. What
// "monospace" resolves to need not be one: fontconfig does not call Noto Sans Mono, a common fallback,
// monospaced. The database may call an alias such as "Monospace" fixed-pitch whatever it resolves to, so
// only what the resolved font says counts.
QString fixedPitchFamily()
{
    const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (system.fixedPitch())
        return system.family();
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)
            && QFontInfo(QFont(family, 10)).fixedPitch())
            return family;
    }
    return {};
}

} // namespace

class TestColourText : public QObject {
    Q_OBJECT
private slots:
    void delegateDrawsCodesAsColours();
    void selectedNameReadsOnTheHighlight_data();
    void selectedNameReadsOnTheHighlight();
    void shownWidthIsTheShapedWidth_data();
    void shownWidthIsTheShapedWidth();
};

void TestColourText::delegateDrawsCodesAsColours()
{
    QListWidget list;
    const QFont font = showColourList(list, QStringLiteral("^1Red ^7Baron"));
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect cell = list.visualItemRect(list.item(0));
    int red = 0, black = 0, caretLike = 0;
    int rightmostRed = -1, leftmostBlack = image.width();
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(255, 0, 0)) {
                ++red;
                rightmostRed = qMax(rightmostRed, x);
            } else if (c == QColor(0, 0, 0)) {
                ++black;
                leftmostBlack = qMin(leftmostBlack, x);
            } else if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                ++caretLike;
            }
        }
    }
    // "Red" in red, then "Baron" in the cell's own text colour, right of it; no code is drawn as text.
    QVERIFY2(red > 30, qPrintable(QString::number(red)));
    QVERIFY2(black > 30, qPrintable(QString::number(black)));
    QVERIFY2(rightmostRed < leftmostBlack, qPrintable(QStringLiteral("%1 %2").arg(rightmostRed).arg(leftmostBlack)));
    const int codeless = QFontMetrics(font).horizontalAdvance(QStringLiteral("Red Baron"));
    QVERIFY(list.itemDelegate()->sizeHint(QStyleOptionViewItem(), list.model()->index(0, 0)).width() < codeless + 40);
    // The item keeps the bytes as received.
    QCOMPARE(list.item(0)->text(), QStringLiteral("^1Red ^7Baron"));

    // The runs the delegate draws, for callers that draw text themselves.
    const ui::CodePalette onWhite(Qt::black, Qt::white);
    QCOMPARE(ui::shownRuns("^1Red ^7Baron", onWhite),
        (QList<ui::ShownRun>{{QStringLiteral("Red "), QColor(255, 0, 0)}, {QStringLiteral("Baron"), Qt::black}}));
    // A colour that would vanish on the background is moved until it reads: yellow and white on white.
    QVERIFY(ui::contrastRatio(onWhite.colour(3), Qt::white) >= 3.0);
    QVERIFY(ui::contrastRatio(ui::CodePalette(Qt::white, Qt::black).colour(0), Qt::black) >= 3.0);
    QVERIFY(ui::contrastRatio(ui::CodePalette(Qt::white, Qt::black).colour(4), Qt::black) >= 3.0);
}

void TestColourText::selectedNameReadsOnTheHighlight_data()
{
    QTest::addColumn<bool>("listHasFocus");
    QTest::newRow("window in front") << true;
    // Another window took the focus: the style draws the selection in the inactive highlight.
    QTest::newRow("window behind another") << false;
}

void TestColourText::selectedNameReadsOnTheHighlight()
{
    QFETCH(bool, listHasFocus);
    QListWidget list;
    // A blue and a red name: blue all but vanishes on the blue highlight, red on the grey one.
    const QFont font = showColourList(list, QStringLiteral("^4Blue^1Red"), [](QPalette& palette) {
        // A mid blue highlight while the window is in front (the Fusion style's), a light grey one behind.
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(48, 140, 198));
        palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(225, 225, 225));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    });
    list.item(0)->setSelected(true);
    QListWidget other;
    if (listHasFocus) {
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
    } else {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QTest::qWait(50);

    const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect cell = list.visualItemRect(list.item(0));
    const QColor drawnBack = image.pixelColor(cell.left() + 1, cell.top() + 1);
    // (The style may shade its highlight a little.)
    const QColor expectedBack = listHasFocus ? QColor(48, 140, 198) : QColor(225, 225, 225);
    QVERIFY2(qAbs(drawnBack.red() - expectedBack.red()) + qAbs(drawnBack.green() - expectedBack.green())
                + qAbs(drawnBack.blue() - expectedBack.blue()) < 24,
        qPrintable(drawnBack.name()));
    // The strongest ink of each name stands out from the highlight drawn behind it as body text must.
    const int middle = cell.left() + 4 + QFontMetrics(font).horizontalAdvance(QStringLiteral("Blue"));
    double bestLeft = 1.0, bestRight = 1.0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const double contrast = ui::contrastRatio(image.pixelColor(x, y), drawnBack);
            (x < middle ? bestLeft : bestRight) = qMax(x < middle ? bestLeft : bestRight, contrast);
        }
    }
    QVERIFY2(bestLeft >= 4.4, qPrintable(QString::number(bestLeft)));
    QVERIFY2(bestRight >= 4.4, qPrintable(QString::number(bestRight)));
}

// The console measures its lines a character at a time in a fixed-pitch font; every Latin-1 character, the
// controls and the soft hyphen among them, must come out as wide as the text laid out whole. Any other font,
// a monospaced one Qt does not take for fixed-pitch among them, is measured whole, and must come out the same.
void TestColourText::shownWidthIsTheShapedWidth_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<bool>("fixedPitch");
    // (Without a fixed-pitch family these rows are skipped.)
    QFont fixed(fixedPitchFamily(), 10);
    QFont boldFixed = fixed;
    boldFixed.setBold(true);
    boldFixed.setPixelSize(23);
    QTest::newRow("fixed-pitch family at 10 points") << fixed << true;
    QTest::newRow("bold fixed-pitch family at 23 pixels") << boldFixed << true;
    // The console's usual font, whichever family it comes to and whether or not Qt flags it fixed-pitch.
    QFont monospace(QStringLiteral("Monospace"), 10);
    monospace.setStyleHint(QFont::TypeWriter);
    QFont boldMonospace = monospace;
    boldMonospace.setBold(true);
    boldMonospace.setPixelSize(23);
    QTest::newRow("monospace 10") << monospace << QFontInfo(monospace).fixedPitch();
    QTest::newRow("bold monospace at 23 pixels") << boldMonospace << QFontInfo(boldMonospace).fixedPitch();
    QTest::newRow("the application's font") << QApplication::font() << QFontInfo(QApplication::font()).fixedPitch();
}

void TestColourText::shownWidthIsTheShapedWidth()
{
    QFETCH(QFont, font);
    QFETCH(bool, fixedPitch);
    if (fixedPitch && fixedPitchFamily().isEmpty())
        QSKIP("no installed font is laid out as fixed-pitch");
    QCOMPARE(QFontInfo(font).fixedPitch(), fixedPitch);
    QString every;
    for (int c = 0; c < 256; ++c)
        every += QChar(c);
    const QFontMetricsF metrics(font);
    QStringList texts{every, every.mid(0x7f, 0x30), every.mid(0x20, 0x7c), QStringLiteral("map: oa_dm1 Red Baron \u00ff\u00ad."),
        QStringLiteral(" "), QString(), QStringLiteral("Ar\u0101b")};
    // Any neighbours: each character beside each other one.
    QRandomGenerator random(7);
    for (int i = 0; i < 300; ++i) {
        QString text;
        for (int c = 0; c < 40; ++c)
            text += QChar(int(random.bounded(256)));
        texts.append(text);
    }
    for (const QString& text : texts) {
        const qreal shaped = metrics.horizontalAdvance(text);
        QVERIFY2(qAbs(ui::shownWidth(font, text) - shaped) < 0.01,
            qPrintable(QStringLiteral("%1, %2: %3 against %4")
                           .arg(QFontInfo(font).family(), QString::fromLatin1(text.toLatin1().toHex(' ')))
                           .arg(ui::shownWidth(font, text))
                           .arg(shaped)));
    }
    // A font asked about after another is measured as itself, not with the other's widths.
    QFont wider = font;
    wider.setPixelSize(40);
    QVERIFY(qAbs(ui::shownWidth(wider, every) - QFontMetricsF(wider).horizontalAdvance(every)) < 0.01);
    QVERIFY(qAbs(ui::shownWidth(font, every) - metrics.horizontalAdvance(every)) < 0.01);
}

QTEST_MAIN(TestColourText)
#include "tst_colourtext.moc"
