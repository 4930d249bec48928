#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QList>

#include "ui/ColourText.h"

// The console's output pane: a read-only view of a record of bytes that grows at its end. It draws straight
// from the record (Latin-1, one byte a character, colour codes drawn as colours) with an index of where each
// line starts, and paints only the lines in view, so a long session costs the bytes themselves and a few bytes
// a line, and an append costs the same whether the record holds ten lines or a million: bytes taken in once
// are never looked at again. CR, LF and CR LF each end a line. Lines past the line limit are dropped, oldest
// first.
class OutputView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kDefaultLineLimit = 200000;

    explicit OutputView(QWidget* parent = nullptr);

    // The record to show, taken in from its start. The view keeps a pointer: the record must outlive the
    // view, and may only grow at its end, or lose bytes at its start through dropFront().
    void setRecord(const QByteArray* record);
    // Takes in what the record gained since the last call, and brings its end into view.
    void catchUp();
    // The owner removed the first dropBytes() bytes of the record, passed as `bytes`.
    void dropFront(qsizetype bytes);
    // How many bytes at the record's start belong to lines no longer shown.
    qsizetype dropBytes() const;
    void setLineLimit(int lines);
    int lineLimit() const { return m_lineLimit; }
    // The line that starts at this place of the record is a typed command, drawn in a colour of its own.
    void markTypedLine(qsizetype recordOffset);
    bool isTypedLine(int line) const;
    // The line that starts here is the program's note on its own work, drawn dim.
    void markDimLine(qsizetype recordOffset);
    bool isDimLine(int line) const;

    void setColors(const QColor& back, const QColor& fore);
    QColor backColor() const { return m_back; }
    QColor foreColor() const { return m_fore; }
    QColor typedLineColor() const;
    // Colour codes drawn as colours (the default), or shown as the bytes they are.
    void setShowCodes(bool raw);
    bool showsCodes() const { return m_showCodes; }
    // Lines wider than the view go on in the rows below it (after a blank where there is one), instead of
    // past its right edge.
    void setWrapLines(bool wrap);
    bool wrapsLines() const { return m_wrap; }
    // The shown columns where each of the line's rows starts: {0} unless lines wrap.
    QList<int> rowStarts(int line) const;

    // What the view holds, as the record has it: the lines it has taken in, Latin-1 decoded and joined by
    // line feeds ("Ready ..." before anything arrived).
    QString text() const;
    int lineCount() const { return int(m_starts.size() - m_first); }
    QString lineText(int line) const;
    QByteArray lineBytes(int line) const;
    // A line as it is drawn: codes turned into colours are not part of it (unless codes are shown).
    QString shownLineText(int line) const;
    int firstVisibleLine() const;
    int lineHeight() const;

    // The selection as the record has it: colour codes kept.
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // Selects the next (or previous) place where the shown text holds `needle`, any letter case, from the
    // selection on, wrapping at the end; false when the text holds it nowhere.
    bool find(const QString& needle, bool backwards = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Position {
        int line = 0;
        int column = 0;
        bool operator<(const Position& o) const { return line != o.line ? line < o.line : column < o.column; }
        bool operator==(const Position&) const = default;
    };

    // The colours of one paint: the selection's, and the palettes of typed lines and dim notes.
    struct LineColours {
        QColor selectionBack;
        QColor selectionFore;
        ui::CodePalette typed;
        ui::CodePalette dim;
        const ui::CodePalette& forLine(bool isTyped, bool isDim, const ui::CodePalette& other) const
        {
            return isTyped ? typed : (isDim ? dim : other);
        }
    };
    LineColours lineColours() const;

    bool showingReady() const { return m_starts.isEmpty(); }
    Position positionAt(const QPoint& point) const;
    void updateScrollRanges();
    void scrollToEnd();
    void scrollToLine(int line);
    void enforceLineLimit();
    // Wrapping: the rows of lines from `first` on fill the view; the first line at which the last line's
    // last row is in view.
    int firstLineShowingEnd() const;
    int visibleRows() const;
    bool rawLine(int line) const { return m_showCodes || isTypedLine(line); }
    void paintWrapped(QPainter& painter);

    const QByteArray* m_record = nullptr;
    qsizetype m_indexed = 0; // bytes of the record taken in so far
    QList<qsizetype> m_starts; // where each line starts in the record, the dropped ones first
    qsizetype m_first = 0; // the first line still shown; those before it are dropped
    QList<qsizetype> m_typedStarts; // where typed lines start in the record, in order
    QList<qsizetype> m_dimStarts; // where dim notes start in the record, in order
    int m_lineLimit = kDefaultLineLimit;
    int m_widest = 0; // widest line painted so far, in pixels
    QColor m_back = Qt::black;
    QColor m_fore = Qt::black;
    ui::CodePalette m_palette{Qt::black, Qt::black};
    bool m_showCodes = false;
    bool m_wrap = false;
    Position m_anchor;
    Position m_cursor;
};
