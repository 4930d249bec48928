/*
 * Turns Latin-1 text with colour codes into coloured runs and paints them. core::colourRuns splits
 * the bytes, and shownRuns gives each run a CodePalette colour that readableOn has pushed to a
 * minimum contrast on the background. drawShownText paints the runs left to right, advancing by
 * shownWidth. shownText and byteOffsetOfColumn walk the same runs, so a column of the plain text
 * maps back to a byte offset. ColourCodeDelegate lets the style draw an empty cell, then paints
 * the runs on top in that cell's colour group.
 */
#include "ui/ColourText.h"

#include <QApplication>
#include <QPainter>

#include <array>
#include <cmath>

#include "core/ColourCodes.h"

namespace ui {
namespace {


double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QString shownSlice(QByteArrayView text, qsizetype start, qsizetype length)
{
    QString s = QString::fromLatin1(text.sliced(start, length));
    if (s.contains(QLatin1Char('\t')))
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s;
}

} // namespace

// Argument order does not matter. For white and black, luminances 1 and 0 give 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Blends in tenths towards whichever of white or black contrasts more, and returns the first blend
// that reaches minContrast. Step 10 is the target itself, and the target is also returned when no
// step is enough.
QColor readableOn(const QColor& colour, const QColor& background, double minContrast)
{
    if (contrastRatio(colour, background) >= minContrast)
        return colour;
    // A tie goes to white.
    const QColor target = contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background)
        ? QColor(Qt::white)
        : QColor(Qt::black);
    for (int step = 1; step <= 10; ++step) {
        const QColor moved = mixed(colour, target, step / 10.0);
        if (contrastRatio(moved, background) >= minContrast)
            return moved;
    }
    return target;
}

CodePalette::CodePalette(const QColor& foreground, const QColor& background, double minContrast)
    : m_foreground(foreground), m_background(background)
{
    // Each table entry is moved until it reads on the background, except the default code, which
    // takes the foreground unchanged.
    for (int code = 0; code < core::kColourCount; ++code) {
        const core::Rgb8 rgb = core::colourTableEntry(code);
        m_colours[size_t(code)]
            = code == core::kDefaultColour ? foreground
                                            : readableOn(QColor(rgb.red, rgb.green, rgb.blue), background, minContrast);
    }
}

QList<ShownRun> shownRuns(QByteArrayView text, const CodePalette& palette, bool showCodes)
{
    // With codes shown, the whole text is one foreground run. Empty text gives no runs rather than
    // one empty run.
    if (showCodes)
        return text.isEmpty() ? QList<ShownRun>{}
                              : QList<ShownRun>{{shownSlice(text, 0, text.size()), palette.foreground()}};
    QList<ShownRun> runs;
    for (const core::ColourRun& run : core::colourRuns(text))
        runs.append({shownSlice(text, run.start, run.length), palette.colour(run.colour)});
    return runs;
}

QString shownText(QByteArrayView text, bool showCodes)
{
    if (showCodes)
        return shownSlice(text, 0, text.size());
    QString shown;
    shown.reserve(text.size());
    for (const core::ColourRun& run : core::colourRuns(text))
        shown += shownSlice(text, run.start, run.length);
    return shown;
}

// Counts shown characters in passed, run by run, so any codes before the column are skipped. For
// example, with runs at bytes 2..4 and 7..9 and column 4, the first run covers columns up to 3 and
// the second gives 7 + (4 - 3) = 8. A column that ends a run maps to that run's end, and a column
// past all runs maps to the text's size.
qsizetype byteOffsetOfColumn(QByteArrayView text, qsizetype column, bool showCodes)
{
    if (column <= 0)
        return 0;
    if (showCodes)
        return qMin(column, text.size());
    qsizetype passed = 0;
    for (const core::ColourRun& run : core::colourRuns(text)) {
        if (column <= passed + run.length)
            return run.start + (column - passed);
        passed += run.length;
    }
    return text.size();
}

qreal shownWidth(const QFont& font, QStringView text)
{
    // The widths of the last font asked about: a pane paints in one font. A character whose width between
    // others differs from its own (a tab, a control the layout joins to its neighbour) has none: a text that
    // holds one is laid out whole.
    struct Widths {
        QFont font;
        bool fixedPitch = false;
        std::array<qreal, 256> latin1{};
        std::array<bool, 256> own{};
    };
    static Widths widths;
    // The static cache is rebuilt whenever the font or its resolve mask differs from the last one
    // asked about.
    if (widths.font != font || widths.font.resolveMask() != font.resolveMask()) {
        widths.font = font;
        widths.fixedPitch = QFontInfo(font).fixedPitch();
        if (widths.fixedPitch) {
            const QFontMetricsF metrics(font);
            const QString x(QStringLiteral("x"));
            const qreal pair = metrics.horizontalAdvance(x + x);
            // Each Latin-1 character is measured alone and between two x's. It has a width of its
            // own only when both agree within 0.001, so kerning or joining sends the text to full
            // shaping.
            for (int c = 0; c < 256; ++c) {
                const qreal alone = metrics.horizontalAdvance(QString(QChar(c)));
                const qreal between = metrics.horizontalAdvance(x + QChar(c) + x) - pair;
                widths.latin1[size_t(c)] = alone;
                widths.own[size_t(c)] = qAbs(alone - between) < 0.001;
            }
        }
    }
    if (widths.fixedPitch) {
        qreal width = 0;
        bool measured = true;
        for (const QChar c : text) {
            // One character above 0xff, or one without its own width, abandons the sum and the
            // whole text is shaped below. Proportional fonts always go that way.
            if (c.unicode() > 0xff || !widths.own[c.unicode()]) {
                measured = false;
                break;
            }
            width += widths.latin1[c.unicode()];
        }
        if (measured)
            return width;
    }
    return QFontMetricsF(font).horizontalAdvance(text.toString());
}

qreal drawShownText(QPainter& painter, const QPointF& baseline, QByteArrayView text, const CodePalette& palette,
    bool showCodes, qreal clipRight)
{
    const QFont font = painter.font();
    qreal x = baseline.x();
    const QList<ShownRun> runs = shownRuns(text, palette, showCodes);
    for (const ShownRun& run : runs) {
        // The test is made at a run's start, so a run that begins left of clipRight is drawn whole
        // and the painter's clip trims it.
        if (x > clipRight) {
            // The rest is out of sight: only its width matters.
            QString rest;
            // &run - runs.data() is the current run's index. The remaining text is measured as one
            // string, so the returned width still covers the whole line.
            for (qsizetype i = &run - runs.data(); i < runs.size(); ++i)
                rest += runs[i].text;
            return x + shownWidth(font, rest) - baseline.x();
        }
        painter.setPen(run.colour);
        painter.drawText(QPointF(x, baseline.y()), run.text);
        x += shownWidth(font, run.text);
    }
    return x - baseline.x();
}

void ColourCodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QByteArray bytes = opt.text.toLatin1();
    opt.text.clear(); // the style draws the cell without its text; the runs come on top
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The text is inset 2 pixels on each side.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    // The group the style drew the cell in: a selection in a window without focus is drawn in the inactive
    // highlight, often light where the active one is dark, and the names' colours must read on that one.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)                               ? QPalette::Active
                                                                            : QPalette::Inactive;
    const QColor fore = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor back = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    painter->save();
    painter->setClipRect(textRect);
    painter->setFont(opt.font);
    const QFontMetricsF metrics(opt.font);
    // Centres one line vertically: with a height of 20, a font height of 14 and an ascent of 11,
    // the baseline is at top + 3 + 11.
    const qreal baseline = textRect.top() + (textRect.height() - metrics.height()) / 2 + metrics.ascent();
    // The returned width is unused, and clipping comes from setClipRect rather than clipRight.
    drawShownText(*painter, QPointF(textRect.left(), baseline), bytes,
        CodePalette(fore, back, selected ? kReadableOnHighlight : kReadableContrast));
    painter->restore();
}

QSize ColourCodeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The size is measured on the text without codes, so the codes' bytes add no width.
    opt.text = shownText(opt.text.toLatin1());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
}

} // namespace ui
