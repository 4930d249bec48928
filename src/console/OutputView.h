#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QList>

// The console's output pane: a read-only view of a record of bytes that only grows. It draws straight from
// the record (Latin-1, one byte a character) with an index of where each line starts, and paints only the
// lines in view, so a long session costs the bytes themselves and a few bytes a line, and an append costs
// the same whether the record holds ten lines or a million. CR, LF and CR LF each end a line.
class OutputView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OutputView(QWidget* parent = nullptr);

    // The record to show. The view keeps a pointer: the record must outlive the view, and must only grow.
    void setRecord(const QByteArray* record);
    // Takes in what the record gained since the last call, and brings its end into view.
    void catchUp();

    void setColors(const QColor& back, const QColor& fore);
    QColor backColor() const { return m_back; }
    QColor foreColor() const { return m_fore; }

    // What the view shows, as text: the lines it has taken in, Latin-1 decoded and joined by line feeds
    // ("Ready ..." before anything arrived).
    QString text() const;
    int lineCount() const { return int(m_starts.size()); }
    QString lineText(int line) const;
    int firstVisibleLine() const;

    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Position {
        int line = 0;
        int column = 0;
        bool operator<(const Position& o) const { return line != o.line ? line < o.line : column < o.column; }
        bool operator==(const Position&) const = default;
    };

    bool showingReady() const { return m_starts.isEmpty(); }
    QByteArray lineBytes(int line) const;
    int lineHeight() const;
    Position positionAt(const QPoint& point) const;
    void updateScrollRanges();
    void scrollToEnd();

    const QByteArray* m_record = nullptr;
    qsizetype m_indexed = 0;    // bytes of the record taken in so far
    QList<qsizetype> m_starts;  // where each line starts in the record
    int m_widest = 0;           // widest line painted so far, in pixels
    QColor m_back = Qt::black;
    QColor m_fore = Qt::black;
    Position m_anchor;
    Position m_cursor;
};
