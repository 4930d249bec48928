#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <array>

class QPainter;

namespace ui {

// The contrast ratio of two colours by their relative luminance: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The colour as it is when it reads on the background (a contrast of `minContrast` or more), else moved
// towards white or black, whichever stands out more on that background, until it does.
// The contrast the colours are moved to by default; on a selection's highlight, where the hue of the text is
// often close to the background's, they are held to the stricter one of body text.
inline constexpr double kReadableContrast = 3.0;
inline constexpr double kReadableOnHighlight = 4.5;
QColor readableOn(const QColor& colour, const QColor& background, double minContrast = kReadableContrast);

// The colours the codes select on one background: white stands for the text's own foreground (servers end
// every name with ^7 to mean "back to normal"), and no colour is left that would vanish on the background.
class CodePalette {
public:
    CodePalette(const QColor& foreground = Qt::black, const QColor& background = Qt::white,
        double minContrast = kReadableContrast);
    QColor colour(int code) const { return m_colours[size_t(code & 7)]; }
    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }

private:
    QColor m_foreground;
    QColor m_background;
    std::array<QColor, 8> m_colours;
};

// A stretch of shown text in one colour.
struct ShownRun {
    QString text;
    QColor colour;
    bool operator==(const ShownRun&) const = default;
};

// How Latin-1 bytes with colour codes are shown: the codes turned into colours, or, with `showCodes`,
// everything as it is in the foreground colour. Tabs are shown as one blank, so each character keeps one place.
QList<ShownRun> shownRuns(QByteArrayView text, const CodePalette& palette, bool showCodes = false);
// The shown characters of the text, without colours.
QString shownText(QByteArrayView text, bool showCodes = false);
// Where the shown character at `column` starts in the text, codes before it included (the end for the last).
qsizetype byteOffsetOfColumn(QByteArrayView text, qsizetype column, bool showCodes = false);

// The width of shown text in the font. In a fixed-pitch font it is the sum of its characters' own widths,
// measured once a font, rather than the text shaped anew: a console in a flood paints new lines every frame.
qreal shownWidth(const QFont& font, QStringView text);

// Draws the text from the baseline's left end; returns its width. Runs that start right of `clipRight`
// are not drawn (a line far wider than the view costs no more than one that fills it).
qreal drawShownText(QPainter& painter, const QPointF& baseline, QByteArrayView text, const CodePalette& palette,
    bool showCodes = false, qreal clipRight = 1e9);

// Draws a cell's text (its display text, Latin-1) with its colour codes as colours, on the cell's own
// background; selected cells keep the style's selected text colour. The item's data stays as received.
class ColourCodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace ui
