#pragma once

#include <QFrame>
#include <QString>

// One panel of the status bar: a sunken frame with a line of text. The byte counter is rewritten on every
// datagram, so setting the text only stores it and asks for a repaint; the panel's size never depends on it.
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
};
