#include "console/OutputView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kMargin = 4;
const QString kReady = QStringLiteral("Ready ...");

QFont readyFont()
{
    QFont font(QStringLiteral("Courier"));
    font.setPointSize(10);
    return font;
}

// How a line is drawn: a tab as one blank, so that every character keeps one place on screen and a
// selection maps straight back onto the text.
QString drawnText(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

} // namespace

OutputView::OutputView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
}

void OutputView::setRecord(const QByteArray* record)
{
    m_record = record;
    m_indexed = 0;
    m_starts.clear();
    catchUp();
}

void OutputView::catchUp()
{
    if (!m_record || m_record->size() == m_indexed)
        return;
    const char* data = m_record->constData();
    const qsizetype size = m_record->size();
    if (m_starts.isEmpty())
        m_starts.append(0);
    for (qsizetype i = m_indexed; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            m_starts.append(i + 1);
        } else if (c == '\n') {
            // The LF of a CR LF belongs to the line end the CR began.
            if (i > 0 && data[i - 1] == '\r' && m_starts.last() == i)
                m_starts.last() = i + 1;
            else
                m_starts.append(i + 1);
        }
    }
    m_indexed = size;
    updateScrollRanges();
    scrollToEnd();
    viewport()->update();
}

void OutputView::setColors(const QColor& back, const QColor& fore)
{
    m_back = back;
    m_fore = fore;
    viewport()->update();
}

QByteArray OutputView::lineBytes(int line) const
{
    if (line < 0 || line >= m_starts.size())
        return {};
    const qsizetype start = m_starts[line];
    qsizetype end = m_indexed;
    if (line + 1 < m_starts.size()) {
        end = m_starts[line + 1] - 1; // the break's last byte
        if ((*m_record)[end] == '\n' && end > start && (*m_record)[end - 1] == '\r')
            --end;
    }
    return m_record->mid(start, end - start);
}

QString OutputView::lineText(int line) const
{
    return QString::fromLatin1(lineBytes(line));
}

QString OutputView::text() const
{
    if (showingReady())
        return kReady;
    QStringList lines;
    lines.reserve(m_starts.size());
    for (int i = 0; i < m_starts.size(); ++i)
        lines.append(lineText(i));
    return lines.join(QLatin1Char('\n'));
}

int OutputView::lineHeight() const
{
    return qMax(1, fontMetrics().lineSpacing());
}

int OutputView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void OutputView::updateScrollRanges()
{
    const int visible = qMax(1, (viewport()->height() - 2 * kMargin) / lineHeight());
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setRange(0, qMax(0, lineCount() - visible));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, qMax(0, m_widest + 2 * kMargin - viewport()->width()));
}

void OutputView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void OutputView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), m_back);
    if (showingReady()) {
        painter.setFont(readyFont());
        painter.setPen(m_fore);
        painter.drawText(QPointF(kMargin, kMargin + QFontMetricsF(readyFont()).ascent()), kReady);
        return;
    }
    const QFontMetricsF metrics(font());
    const int height = lineHeight();
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int first = firstVisibleLine();
    const int last = qMin(lineCount() - 1, first + viewport()->height() / height + 1);
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    const QColor selectionBack = palette().color(QPalette::Highlight);
    const QColor selectionFore = palette().color(QPalette::HighlightedText);
    int widest = m_widest;
    for (int line = first; line <= last; ++line) {
        const QString text = drawnText(lineText(line));
        const qreal top = kMargin + (line - first) * height;
        const qreal baseline = top + metrics.ascent();
        const qreal width = metrics.horizontalAdvance(text);
        widest = qMax(widest, int(std::ceil(width)));
        painter.setPen(m_fore);
        painter.drawText(QPointF(x0, baseline), text);
        if (from < to && line >= from.line && line <= to.line) {
            const int startColumn = line == from.line ? qMin(from.column, int(text.size())) : 0;
            const int endColumn = line == to.line ? qMin(to.column, int(text.size())) : int(text.size());
            const qreal left = x0 + metrics.horizontalAdvance(text.left(startColumn));
            const qreal right = x0 + metrics.horizontalAdvance(text.left(endColumn))
                + (line == to.line ? 0 : metrics.horizontalAdvance(QLatin1Char(' ')));
            const QRectF band(left, top, right - left, height);
            painter.fillRect(band, selectionBack);
            painter.setPen(selectionFore);
            painter.drawText(QPointF(left, baseline), text.mid(startColumn, endColumn - startColumn));
        }
    }
    if (widest != m_widest) {
        m_widest = widest;
        // A wider line came into view: the horizontal range grows after this paint.
        QMetaObject::invokeMethod(this, &OutputView::updateScrollRanges, Qt::QueuedConnection);
    }
}

void OutputView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    updateScrollRanges();
    if (atEnd)
        scrollToEnd();
}

void OutputView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_widest = 0;
        updateScrollRanges();
        viewport()->update();
    }
}

OutputView::Position OutputView::positionAt(const QPoint& point) const
{
    Position p;
    if (showingReady())
        return p;
    p.line = qBound(0, firstVisibleLine() + (point.y() - kMargin) / lineHeight(), lineCount() - 1);
    const QString text = drawnText(lineText(p.line));
    const QFontMetricsF metrics(font());
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    // The first column whose middle lies right of the point (widths only grow along a line).
    int low = 0;
    int high = int(text.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        const qreal middle = (metrics.horizontalAdvance(text.left(mid)) + metrics.horizontalAdvance(text.left(mid + 1))) / 2;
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
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_cursor = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    viewport()->update();
}

void OutputView::mouseMoveEvent(QMouseEvent* event)
{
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
    m_cursor = {at.line, int(lineText(at.line).size())};
    viewport()->update();
}

QString OutputView::selectedText() const
{
    const Position from = qMin(m_anchor, m_cursor);
    const Position to = qMax(m_anchor, m_cursor);
    if (!(from < to) || showingReady())
        return {};
    QStringList parts;
    for (int line = from.line; line <= to.line; ++line) {
        const QString text = lineText(line);
        const int start = line == from.line ? qMin(from.column, int(text.size())) : 0;
        const int end = line == to.line ? qMin(to.column, int(text.size())) : int(text.size());
        parts.append(text.mid(start, end - start));
    }
    return parts.join(QLatin1Char('\n'));
}

void OutputView::selectAll()
{
    if (showingReady())
        return;
    m_anchor = {0, 0};
    m_cursor = {lineCount() - 1, int(lineText(lineCount() - 1).size())};
    viewport()->update();
}

void OutputView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void OutputView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        scrollToEnd();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void OutputView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &OutputView::copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    menu.addAction(tr("Select &All"), this, &OutputView::selectAll);
    menu.exec(event->globalPos());
}
