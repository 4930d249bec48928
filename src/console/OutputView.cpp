/*
 * Shows a growing byte record as lines in a scroll area, drawing straight from the record through
 * m_starts, the offset of each line's start. catchUp scans only new bytes for breaks, drops lines
 * over the limit by moving m_first forward, then resizes the scroll ranges and scrolls to the end;
 * dropFront lets the owner cut the dropped bytes and rebases every stored offset. Lines paint one
 * row each, with the horizontal range following the widest line painted so far, or wrapped into
 * rows by rowStarts, with the scroll value still counting whole lines. Selections hold shown
 * columns; selectedText maps them back to record bytes.
 */
#include "console/OutputView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Pixels kept clear at each edge of the text; painting, the scroll ranges and positionAt all
// offset by it, so they stay in step when it changes.
constexpr int kMargin = 4;
// Shown, and returned by text(), while no line start exists: setRecord with an empty record leaves
// m_starts empty, since catchUp returns before appending the first start.
const QString kReady = QStringLiteral("Ready ...");
// Typed commands stand apart from what the server prints: a light blue, moved as needed to read on the
// console's background.
const QColor kTypedLineColour(110, 170, 255);

// A fixed font for the Ready text alone, so that paint does not depend on the widget's font.
QFont readyFont()
{
    QFont font(QStringLiteral("Courier"));
    font.setPointSize(10);
    return font;
}

} // namespace

OutputView::OutputView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Strong focus lets the view take keyboard focus, which the widget-context shortcuts below and
    // keyPressEvent need.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // No automatic fill: paintEvent fills the whole viewport with m_back itself.
    viewport()->setAutoFillBackground(false);
    // paintEvent() fills the whole view with its background first: while that colour is opaque, nothing
    // beneath the view (the console, its window frame) is painted again each time the view redraws.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, m_back.alpha() == 255);
    // The vertical value is the first line in view, so one step scrolls one line.
    verticalScrollBar()->setSingleStep(1);

    // The context menu shows the view's actions; the console adds its own after these.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each action gets a shortcut that fires only while this view has focus, and that shortcut is
    // shown beside its entry in the context menu.
    const auto addViewAction = [this](const QString& text, const char* name, QKeySequence::StandardKey key,
                                   const std::function<void()>& run) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
    };
    addViewAction(tr("&Copy"), "copyAction", QKeySequence::Copy, [this] { copy(); });
    addViewAction(tr("Select &All"), "selectAllAction", QKeySequence::SelectAll, [this] { selectAll(); });
}

// Forgets every index, mark and selection, then takes the record in from byte 0; m_indexed must be
// zeroed before catchUp, which starts scanning at it.
void OutputView::setRecord(const QByteArray* record)
{
    m_record = record;
    m_indexed = 0;
    m_starts.clear();
    m_first = 0;
    m_typedStarts.clear();
    m_dimStarts.clear();
    m_anchor = m_cursor = {};
    m_widest = 0;
    catchUp();
    // catchUp returns early on an empty record, so the ranges and the repaint are done here as
    // well.
    updateScrollRanges();
    viewport()->update();
}

void OutputView::catchUp()
{
    // No new bytes means no scroll to the end and no repaint.
    if (!m_record || m_record->size() == m_indexed)
        return;
    const char* data = m_record->constData();
    const qsizetype size = m_record->size();
    // The first line starts at 0; every break appends the offset after it, so the last start is
    // the open line, which is empty when the record ends in a break.
    if (m_starts.isEmpty())
        m_starts.append(0);
    // Line ends found with memchr, a CR and an LF search each kept until passed: most lines are server text
    // of some 70 bytes ending in CR, and a byte-by-byte scan was the larger part of taking a burst in.
    const auto next = [&](char c, qsizetype from) -> qsizetype {
        // A search that finds nothing answers size, which the loop reads as no more breaks of that
        // kind.
        const void* hit = from < size ? std::memchr(data + from, c, size_t(size - from)) : nullptr;
        return hit ? static_cast<const char*>(hit) - data : size;
    };
    qsizetype cr = next('\r', m_indexed);
    qsizetype lf = next('\n', m_indexed);
    // Worked example, "ab\r\ncd\n": the CR at 2 appends 3, the LF at 3 follows that CR and moves
    // that start to 4, and the LF at 6 appends 7, giving starts {0, 4, 7}: "ab", "cd" and an empty
    // last line.
    while (cr < size || lf < size) {
        // Breaks are taken in record order, the nearer of the two hits first. The CR LF test below
        // reads m_starts.last(), so a CR ending one burst and its LF opening the next still make
        // one break.
        if (cr < lf) {
            m_starts.append(cr + 1);
            cr = next('\r', cr + 1);
            continue;
        }
        // The LF of a CR LF belongs to the line end the CR began.
        if (lf > 0 && data[lf - 1] == '\r' && m_starts.last() == lf)
            m_starts.last() = lf + 1;
        else
            m_starts.append(lf + 1);
        lf = next('\n', lf + 1);
    }
    // Everything up to size is indexed now; later calls start here and never rescan these bytes.
    m_indexed = size;
    // Lines are dropped before the ranges are set, so the scroll maximum counts only kept lines.
    enforceLineLimit();
    updateScrollRanges();
    scrollToEnd();
    viewport()->update();
}

// Dropping only moves m_first; the starts and bytes of dropped lines stay until the owner calls
// dropFront.
void OutputView::enforceLineLimit()
{
    const qsizetype excess = lineCount() - m_lineLimit;
    if (excess <= 0)
        return;
    m_first += excess;
    const auto shift = [excess](Position& p) {
        p.line = int(p.line - excess);
        if (p.line < 0)
            p = {};
    };
    shift(m_anchor);
    shift(m_cursor);
}

qsizetype OutputView::dropBytes() const
{
    // The start of the first shown line is also the count of bytes in front of it. Example: starts
    // {0, 4, 7} with m_first 1 gives 4.
    return m_first > 0 ? m_starts[m_first] : 0;
}

void OutputView::dropFront(qsizetype bytes)
{
    // Exactly the lines no longer shown, whole: no shown line loses a byte.
    if (bytes == 0 || bytes != dropBytes())
        return;
    // Shifted within the same list, as the record is within its buffer (see ConsoleWindow::flushPane).
    const qsizetype kept = m_starts.size() - m_first;
    qsizetype* starts = m_starts.data();
    // Each kept start loses the cut bytes and moves down over the dropped ones. Example: starts
    // {0, 4, 7}, m_first 1 and bytes 4 give {0, 3}.
    for (qsizetype i = 0; i < kept; ++i)
        starts[i] = starts[m_first + i] - bytes;
    m_starts.resize(kept);
    m_first = 0;
    // Marks of dropped lines are erased up to lower_bound, which needs each list ascending as the
    // mark methods keep it; a mark at exactly `bytes` is the first kept line and becomes 0.
    for (QList<qsizetype>* marked : {&m_typedStarts, &m_dimStarts}) {
        marked->erase(marked->begin(), std::lower_bound(marked->begin(), marked->end(), bytes));
        for (qsizetype& start : *marked)
            start -= bytes;
    }
    // The next catchUp then resumes at the same record byte it had reached.
    m_indexed -= bytes;
}

void OutputView::setLineLimit(int lines)
{
    // At least one line. Lowering the limit drops lines at once; raising it restores no dropped
    // line.
    m_lineLimit = qMax(1, lines);
    enforceLineLimit();
    updateScrollRanges();
    viewport()->update();
}

void OutputView::markTypedLine(qsizetype recordOffset)
{
    // Only offsets beyond the last mark are kept, so the list stays strictly ascending for
    // binary_search and for lower_bound in dropFront; a repeated or earlier offset is ignored.
    if (m_typedStarts.isEmpty() || m_typedStarts.last() < recordOffset)
        m_typedStarts.append(recordOffset);
}

bool OutputView::isTypedLine(int line) const
{
    // Matches the line's record offset, so a mark that is no line start never matches. The line
    // must lie in [0, lineCount()), unchecked here.
    const qsizetype start = m_starts[m_first + line];
    return std::binary_search(m_typedStarts.begin(), m_typedStarts.end(), start);
}

void OutputView::markDimLine(qsizetype recordOffset)
{
    if (m_dimStarts.isEmpty() || m_dimStarts.last() < recordOffset)
        m_dimStarts.append(recordOffset);
}

bool OutputView::isDimLine(int line) const
{
    // Skips the index lookup when nothing is marked dim.
    if (m_dimStarts.isEmpty())
        return false;
    const qsizetype start = m_starts[m_first + line];
    return std::binary_search(m_dimStarts.begin(), m_dimStarts.end(), start);
}

void OutputView::setColors(const QColor& back, const QColor& fore)
{
    m_back = back;
    m_fore = fore;
    // Opaque painting holds only while the new background is fully opaque; a translucent one must
    // let what lies beneath show.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, m_back.alpha() == 255);
    // Ordinary lines are drawn with a palette built from these two colours, so it is rebuilt along
    // with them.
    m_palette = ui::CodePalette(fore, back);
    viewport()->update();
}

QColor OutputView::typedLineColor() const
{
    return ui::readableOn(kTypedLineColour, m_back);
}

void OutputView::setShowCodes(bool raw)
{
    if (raw == m_showCodes)
        return;
    m_showCodes = raw;
    // Columns count shown characters, which just changed.
    m_anchor = m_cursor = {};
    // Shown widths changed as well; the widest line is measured again as lines are painted.
    m_widest = 0;
    updateScrollRanges();
    viewport()->update();
}

QByteArray OutputView::lineBytes(int line) const
{
    // A line out of range gives an empty array.
    if (line < 0 || line >= lineCount())
        return {};
    const qsizetype at = m_first + line;
    const qsizetype start = m_starts[at];
    // The last line has no break yet and runs to the end of what was indexed.
    qsizetype end = m_indexed;
    if (at + 1 < m_starts.size()) {
        end = m_starts[at + 1] - 1; // the break's last byte
        if ((*m_record)[end] == '\n' && end > start && (*m_record)[end - 1] == '\r')
            --end;
    }
    return m_record->mid(start, end - start);
}

QString OutputView::lineText(int line) const
{
    // Latin-1 maps each byte to one character.
    return QString::fromLatin1(lineBytes(line));
}

QString OutputView::shownLineText(int line) const
{
    return ui::shownText(lineBytes(line), m_showCodes);
}

QString OutputView::text() const
{
    if (showingReady())
        return kReady;
    QStringList lines;
    lines.reserve(lineCount());
    for (int i = 0; i < lineCount(); ++i)
        lines.append(lineText(i));
    // Lines are joined with LF whatever break the record had, CR and CR LF included.
    return lines.join(QLatin1Char('\n'));
}

int OutputView::lineHeight() const
{
    // Never zero: visibleRows, the paints and positionAt divide by it.
    return qMax(1, fontMetrics().lineSpacing());
}

int OutputView::firstVisibleLine() const
{
    // The scroll value counts whole lines in both modes; in wrap mode the line at the top shows
    // from its first row.
    return verticalScrollBar()->value();
}

int OutputView::visibleRows() const
{
    // Whole rows between the margins, at least one. Example: a 208-pixel viewport with 20-pixel
    // lines gives (208 - 8) / 20 = 10.
    return qMax(1, (viewport()->height() - 2 * kMargin) / lineHeight());
}

void OutputView::updateScrollRanges()
{
    if (lineCount() == 0) {
        // Nothing to scroll: the font's measures are not needed yet (a start shows "Ready" in a font of its
        // own, and looking the console's font up is a good part of the start).
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    const int visible = visibleRows();
    verticalScrollBar()->setPageStep(visible);
    if (m_wrap) {
        // Wrapped lines take different numbers of rows, so the maximum is the first line from
        // which the last line's final row still shows.
        verticalScrollBar()->setRange(0, firstLineShowingEnd());
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    // Example: 100 lines with 10 rows in view give a maximum of 90.
    verticalScrollBar()->setRange(0, qMax(0, lineCount() - visible));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // The width is only the widest line painted so far; paintEvent raises it as wider lines come
    // into view.
    horizontalScrollBar()->setRange(0, qMax(0, m_widest + 2 * kMargin - viewport()->width()));
}

void OutputView::setWrapLines(bool wrap)
{
    if (wrap == m_wrap)
        return;
    // Read before the range changes: the two modes give different maxima, and a view at the end
    // stays at the end.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    m_wrap = wrap;
    // Wrapped lines never pass the right edge, so the horizontal bar is hidden.
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateScrollRanges();
    if (atEnd)
        scrollToEnd();
    viewport()->update();
}

QList<int> OutputView::rowStarts(int line) const
{
    // Columns follow rawLine, so a typed line counts its codes as shown characters.
    if (!m_wrap || line < 0 || line >= lineCount())
        return {0};
    const QString text = ui::shownText(lineBytes(line), rawLine(line));
    const QFontMetricsF metrics(font());
    // At least one average character wide, so a very narrow view still splits lines.
    const qreal room = qMax<qreal>(metrics.averageCharWidth(), viewport()->width() - 2 * kMargin);
    QList<int> starts{0};
    int start = 0;
    qreal startX = 0;
    // Worked example, 10 pixels a character, room 100, "hello world again": the first row fits 10
    // columns and is cut after the blank at 5, so row 2 starts at 6; from there columns up to 16
    // fit, cut after the blank at 11; the 50 pixels left fit, giving {0, 6, 12}.
    while (true) {
        // The most columns from `start` that fit (advances only grow along a line): at least one.
        int low = start + 1;
        int high = int(text.size());
        if (metrics.horizontalAdvance(text.left(high)) - startX <= room)
            break;
        while (low < high) {
            // Rounding up makes `low = mid` always move, so the search ends.
            const int mid = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(text.left(mid)) - startX <= room)
                low = mid;
            else
                high = mid - 1;
        }
        int next = low;
        // After the row's last blank, when it has one: words stay whole.
        const int blank = int(text.lastIndexOf(QLatin1Char(' '), next - 1));
        // A blank at the row's own start is passed over, and a blank in the row's last column
        // already ends the row there.
        if (blank > start && blank + 1 < next)
            next = blank + 1;
        starts.append(next);
        start = next;
        // Later rows measure from this offset, so each row gets the full room.
        startX = metrics.horizontalAdvance(text.left(start));
    }
    return starts;
}

// Walks up from the last line, taking each line's rows from the budget, and stops once the line
// above no longer fits whole. Example: 10 rows and last lines of 5, 4 and 3 rows: 10 - 3 leaves 7,
// enough for 4; 7 - 4 leaves 3, too few for 5, so the 4-row line is answered. A last line with
// more rows than fit is answered itself.
int OutputView::firstLineShowingEnd() const
{
    int rows = visibleRows();
    int line = lineCount() - 1;
    while (line > 0) {
        rows -= int(rowStarts(line).size());
        if (rows < int(rowStarts(line - 1).size()))
            break;
        --line;
    }
    return qMax(0, line);
}

void OutputView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void OutputView::scrollToLine(int line)
{
    const int first = firstVisibleLine();
    const int visible = verticalScrollBar()->pageStep();
    // Only a line outside the page moves the view, which then centres it; the scroll bar clamps
    // the value near either end.
    if (line < first || line >= first + visible)
        verticalScrollBar()->setValue(line - visible / 2);
}

void OutputView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // Fill first, so each paint starts from the background.
    painter.fillRect(viewport()->rect(), m_back);
    if (showingReady()) {
        painter.setFont(readyFont());
        painter.setPen(m_fore);
        painter.drawText(QPointF(kMargin, kMargin + QFontMetricsF(readyFont()).ascent()), kReady);
        return;
    }
    if (m_wrap) {
        paintWrapped(painter);
        return;
    }
    const QFontMetricsF metrics(font());
    const int height = lineHeight();
    // Lines start at the margin, pulled left by the horizontal scroll.
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int first = firstVisibleLine();
    // One line past the last full row, so a partly shown bottom line is painted too.
    const int last = qMin(lineCount() - 1, first + viewport()->height() / height + 1);
    // qMin and qMax use Position's operator<, line then column, so a selection dragged upwards
    // still runs from `from` to `to`.
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    const LineColours colours = lineColours();
    int widest = m_widest;
    for (int line = first; line <= last; ++line) {
        const QByteArray bytes = lineBytes(line);
        const qreal top = kMargin + (line - first) * height;
        const qreal baseline = top + metrics.ascent();
        // A typed line is the admin's own text: one colour, codes as typed.
        const bool typed = isTypedLine(line);
        const bool dimmed = !typed && isDimLine(line);
        const qreal width = ui::drawShownText(painter, QPointF(x0, baseline), bytes,
            colours.forLine(typed, dimmed, m_palette), typed || m_showCodes,
            viewport()->width());
        widest = qMax(widest, int(std::ceil(width)));
        // The selected part is painted over in the selection's colours: a band, then its text
        // again.
        if (from < to && line >= from.line && line <= to.line) {
            const QString text = ui::shownText(bytes, typed || m_showCodes);
            const int startColumn = line == from.line ? qMin(from.column, int(text.size())) : 0;
            const int endColumn = line == to.line ? qMin(to.column, int(text.size())) : int(text.size());
            const qreal left = x0 + metrics.horizontalAdvance(text.left(startColumn));
            // A selection that goes on past this line gets one blank's width more, showing its
            // line break as selected.
            const qreal right = x0 + metrics.horizontalAdvance(text.left(endColumn))
                + (line == to.line ? 0 : metrics.horizontalAdvance(QLatin1Char(' ')));
            const QRectF band(left, top, right - left, height);
            painter.fillRect(band, colours.selectionBack);
            painter.setPen(colours.selectionFore);
            painter.drawText(QPointF(left, baseline), text.mid(startColumn, endColumn - startColumn));
        }
    }
    // m_widest only grows here; setRecord, setShowCodes and a font change reset it.
    if (widest != m_widest) {
        m_widest = widest;
        // A wider line came into view: the horizontal range grows after this paint.
        QMetaObject::invokeMethod(this, &OutputView::updateScrollRanges, Qt::QueuedConnection);
    }
}

OutputView::LineColours OutputView::lineColours() const
{
    // Halfway between the text and the background: there to be read, not to stand out.
    const QColor dim((m_fore.red() + m_back.red()) / 2, (m_fore.green() + m_back.green()) / 2,
        (m_fore.blue() + m_back.blue()) / 2);
    // Selection colours come from the widget's palette; the dim colour is the per-channel mean, so
    // white text on black gives (127, 127, 127).
    return {palette().color(QPalette::Highlight), palette().color(QPalette::HighlightedText),
        ui::CodePalette(typedLineColor(), m_back), ui::CodePalette(dim, m_back)};
}

// Starts at the first row of the first line in view and goes on, line by line and row by row,
// until the next row would begin below the viewport.
void OutputView::paintWrapped(QPainter& painter)
{
    const QFontMetricsF metrics(font());
    const int height = lineHeight();
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    const LineColours colours = lineColours();
    const int right = viewport()->width();
    qreal top = kMargin;
    for (int line = firstVisibleLine(); line < lineCount() && top < viewport()->height(); ++line) {
        const QByteArray bytes = lineBytes(line);
        const bool typed = isTypedLine(line);
        const bool dimmed = !typed && isDimLine(line);
        const bool raw = rawLine(line);
        const QString text = ui::shownText(bytes, raw);
        const QList<int> starts = rowStarts(line);
        const bool selected = from < to && line >= from.line && line <= to.line;
        // Selected columns of this line, clamped to its length; each row then draws the part that
        // falls inside it.
        const int startColumn = !selected ? 0 : line == from.line ? qMin(from.column, int(text.size())) : 0;
        const int endColumn = !selected ? 0 : line == to.line ? qMin(to.column, int(text.size())) : int(text.size());
        for (qsizetype row = 0; row < starts.size(); ++row, top += height) {
            const int rowStart = starts[row];
            const int rowEnd = row + 1 < starts.size() ? starts[row + 1] : int(text.size());
            // Pixels taken by the rows before this one, by which the whole line is drawn to the
            // left.
            const qreal shift = metrics.horizontalAdvance(text.left(rowStart));
            const qreal baseline = top + metrics.ascent();
            // The whole line drawn with its colours, moved left by the rows before and cut to this row: what
            // follows the row's last column is the next row's.
            const qreal rowRight
                = row + 1 < starts.size() ? kMargin + metrics.horizontalAdvance(text.left(rowEnd)) - shift : right;
            painter.save();
            // Clipped to this row's height and to where its last column ends, so neither the rows
            // above and below nor the next row's columns show.
            painter.setClipRect(QRectF(0, top, qMin<qreal>(rowRight, right), height));
            ui::drawShownText(painter, QPointF(kMargin - shift, baseline), bytes,
                colours.forLine(typed, dimmed, m_palette), raw, right + shift);
            painter.restore();
            // The selection's overlap with this row, in columns.
            const int bandStart = qMax(startColumn, rowStart);
            const int bandEnd = qMin(endColumn, rowEnd);
            if (selected && bandStart < bandEnd) {
                // Offset by shift, so the band sits where this row's columns are drawn.
                const qreal left = kMargin + metrics.horizontalAdvance(text.left(bandStart)) - shift;
                const qreal width = metrics.horizontalAdvance(text.mid(bandStart, bandEnd - bandStart));
                painter.fillRect(QRectF(left, top, width, height), colours.selectionBack);
                painter.setPen(colours.selectionFore);
                painter.drawText(QPointF(left, baseline), text.mid(bandStart, bandEnd - bandStart));
            }
        }
    }
}

void OutputView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Read before the ranges change, so a view following the output still follows it after a
    // resize.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    updateScrollRanges();
    if (atEnd)
        scrollToEnd();
}

void OutputView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Character widths and line height change with the font, so the measured width, both ranges
    // and the paint are redone.
    if (event->type() == QEvent::FontChange) {
        m_widest = 0;
        updateScrollRanges();
        viewport()->update();
    }
}

// The line, and in wrap mode the row, is found first, then the column as the gap nearest the
// point.
OutputView::Position OutputView::positionAt(const QPoint& point) const
{
    Position p;
    if (showingReady())
        return p;
    const QFontMetricsF metrics(font());
    // Plain mode: x in line coordinates, the horizontal scroll added back.
    qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    int low = 0;
    // Still -1 after the mode branch means the whole line is searched.
    int high = -1;
    if (m_wrap) {
        // Down the rows from the first line in view to the one under the point.
        int rowsLeft = qMax(0, (point.y() - kMargin) / lineHeight());
        p.line = firstVisibleLine();
        QList<int> starts = rowStarts(p.line);
        // Each line's rows are skipped until the point falls within one; the walk stops at the
        // last line.
        while (rowsLeft >= starts.size() && p.line + 1 < lineCount()) {
            rowsLeft -= int(starts.size());
            starts = rowStarts(++p.line);
        }
        const QString text = ui::shownText(lineBytes(p.line), rawLine(p.line));
        // A point below every row lands on the last row of the last line reached.
        const int row = qMin(rowsLeft, int(starts.size()) - 1);
        low = starts[row];
        high = row + 1 < starts.size() ? starts[row + 1] : int(text.size());
        // x measured from the line's start, adding the width of the rows before this one.
        x = point.x() - kMargin + metrics.horizontalAdvance(text.left(low));
    } else {
        p.line = qBound(0, firstVisibleLine() + (point.y() - kMargin) / lineHeight(), lineCount() - 1);
    }
    const QString text = ui::shownText(lineBytes(p.line), m_showCodes || isTypedLine(p.line));
    if (high < 0)
        high = int(text.size());
    // The first column whose middle lies right of the point (widths only grow along a line).
    while (low < high) {
        const int mid = (low + high) / 2;
        const qreal middle
            = (metrics.horizontalAdvance(text.left(mid)) + metrics.horizontalAdvance(text.left(mid + 1))) / 2;
        if (middle < x)
            low = mid + 1;
        else
            high = mid;
    }
    p.column = low;
    return p;
}

void OutputView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons keep the base behaviour.
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_cursor = positionAt(event->position().toPoint());
    // Shift keeps the anchor, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    viewport()->update();
}

void OutputView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag with the left button moves the selection's end.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = positionAt(event->position().toPoint());
    viewport()->update();
}

void OutputView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click selects the whole line: server lines are records (a player, a cvar, a message).
    const Position at = positionAt(event->position().toPoint());
    m_anchor = {at.line, 0};
    // Anchor at column 0 and cursor after the line's last shown column.
    m_cursor = {at.line, int(ui::shownText(lineBytes(at.line), m_showCodes || isTypedLine(at.line)).size())};
    viewport()->update();
}

QString OutputView::selectedText() const
{
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    // Nothing is selected while anchor and cursor are equal.
    if (!(from < to) || showingReady())
        return {};
    QStringList parts;
    for (int line = from.line; line <= to.line; ++line) {
        const QByteArray bytes = lineBytes(line);
        const bool raw = m_showCodes || isTypedLine(line);
        // Shown columns are turned back into byte offsets, so colour codes hidden on screen are
        // copied too; lines are joined with LF.
        const qsizetype start = line == from.line ? ui::byteOffsetOfColumn(bytes, from.column, raw) : 0;
        const qsizetype end = line == to.line ? ui::byteOffsetOfColumn(bytes, to.column, raw) : bytes.size();
        parts.append(QString::fromLatin1(bytes.mid(start, end - start)));
    }
    return parts.join(QLatin1Char('\n'));
}

void OutputView::selectAll()
{
    if (showingReady())
        return;
    m_anchor = {0, 0};
    const int last = lineCount() - 1;
    // Cursor after the last line's final shown column.
    m_cursor = {last, int(ui::shownText(lineBytes(last), m_showCodes || isTypedLine(last)).size())};
    viewport()->update();
}

void OutputView::copy() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool OutputView::find(const QString& needle, bool backwards)
{
    if (needle.isEmpty() || showingReady())
        return false;
    const int lines = lineCount();
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    // Forwards from the end of the selection (a match is not found again), backwards from its start.
    const Position start = backwards ? from : to;
    // lines + 1 steps: the starting line is searched a second time, whole, after the wrap.
    for (int step = 0; step <= lines; ++step) {
        const int line = backwards ? ((start.line - step) % lines + lines) % lines : (start.line + step) % lines;
        const QString text = shownLineText(line);
        qsizetype at = -1;
        if (backwards) {
            // On the starting line a match must lie wholly before the selection; after the wrap, anywhere.
            const QString part = step == 0 ? text.left(start.column) : text;
            // From -1 the search starts at the end of the text.
            at = part.lastIndexOf(needle, -1, Qt::CaseInsensitive);
        } else {
            // On the starting line the search begins at the selection's end column; on any other
            // line it begins at the line's start.
            at = text.indexOf(needle, step == 0 ? start.column : 0, Qt::CaseInsensitive);
        }
        if (at >= 0) {
            m_anchor = {line, int(at)};
            // The match becomes the selection, in shown columns, and is scrolled into view.
            m_cursor = {line, int(at + needle.size())};
            scrollToLine(line);
            viewport()->update();
            return true;
        }
    }
    return false;
}

void OutputView::keyPressEvent(QKeyEvent* event)
{
    // Copy and Select All are matched here as well as by the actions' shortcuts.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Ctrl+Home and Ctrl+End jump to the first and the last line.
    if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        scrollToEnd();
        return;
    }
    // Other keys go to the scroll area, which scrolls by them.
    QAbstractScrollArea::keyPressEvent(event);
}
