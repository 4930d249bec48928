#pragma once

#include <QFrame>
#include <QString>

// One panel of the status bar: a sunken frame with a line of text. The byte counter is rewritten on every
// datagram, so a panel of fixed width only stores the text and repaints; one that is not fixed (the connection
// text) widens to show its whole text.
class StatusPanel : public QFrame {
    Q_OBJECT
public:
    StatusPanel(const QString& text, int width, bool fixedWidth, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_width;
    bool m_fixed;
};
