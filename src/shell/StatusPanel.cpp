#include "shell/StatusPanel.h"

#include <QPainter>

StatusPanel::StatusPanel(const QString& text, int width, bool fixedWidth, QWidget* parent)
    : QFrame(parent), m_text(text), m_width(width), m_fixed(fixedWidth)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    if (fixedWidth)
        setFixedSize(sizeHint());
    else
        setMinimumSize(sizeHint());
}

void StatusPanel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Never squeezed below its text by what else the status bar shows.
    if (!m_fixed)
        setMinimumSize(sizeHint());
    update();
}

QSize StatusPanel::sizeHint() const
{
    const int height = fontMetrics().height() + 2 * frameWidth() + 2;
    if (m_fixed)
        return {m_width, height};
    return {qMax(m_width, fontMetrics().horizontalAdvance(m_text) + 2 * frameWidth() + 8), height};
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // A disabled panel is a key indicator that is off: drawn greyed, as the platform draws disabled text.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect inside = contentsRect().adjusted(3, 0, -3, 0);
    painter.drawText(
        inside, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_text, Qt::ElideRight, inside.width()));
}
