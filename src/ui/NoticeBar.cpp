/*
 * Builds and drives a notice strip that never takes focus: the constructor lays out a wrapping
 * label, an action button and a close button, hidden until showNotice() fills them. m_kind names
 * the current notice; the action button reports it, dismiss() checks it, and text() uses it to
 * tell a live notice from a closed one.
 */
#include "ui/NoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

NoticeBar::NoticeBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 3, 3);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setWordWrap(true);
    // Plain text: a notice holding "<" or "&" shows them as typed, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setForegroundRole(QPalette::ToolTipText);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("noticeAction"));
    m_action->setFocusPolicy(Qt::NoFocus);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("noticeClose"));
    close->setText(QStringLiteral("x"));
    close->setToolTip(tr("Hide this notice"));
    close->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_action);
    layout->addWidget(close);
    // m_kind is read at click time, so the kind reported is that of the notice showing then.
    connect(m_action, &QPushButton::clicked, this, [this] { emit actionChosen(m_kind); });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        // Cleared so that kind() and text() report no notice, as dismiss() leaves them.
        m_kind.clear();
    });
    hide();
}

void NoticeBar::showNotice(const QString& kind, const QString& text, const QString& actionText)
{
    m_kind = kind;
    m_text->setText(text);
    m_action->setText(actionText);
    // Without action text the button is hidden rather than shown empty.
    m_action->setVisible(!actionText.isEmpty());
    // A child shown is never made active, nor given the focus.
    show();
    raise();
}

void NoticeBar::dismiss(const QString& kind)
{
    // A notice replaced by another kind stays: dismiss("a") while a "b" notice shows does nothing.
    if (m_kind != kind)
        return;
    hide();
    m_kind.clear();
}

QString NoticeBar::text() const
{
    // The label keeps its old text after hiding, so an empty kind is what reads as no notice.
    return m_kind.isEmpty() ? QString() : m_text->text();
}
