#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// A line of news across the top of a window, in place of a box: it never takes the keyboard (nothing in it
// takes focus, and showing it activates nothing), so what the admin types goes on to where it was going.
// One notice at a time; a newer one replaces the text. The action button shows only when one is offered.
class NoticeBar : public QFrame {
    Q_OBJECT
public:
    explicit NoticeBar(QWidget* parent = nullptr);

    // Shows `text`; `actionText` names the button (empty: none). `kind` says what the notice is about, so
    // that only the news that ends it takes it away (dismiss()).
    void showNotice(const QString& kind, const QString& text, const QString& actionText = {});
    // Hides the notice if it is still one of `kind`.
    void dismiss(const QString& kind);
    QString kind() const { return m_kind; }
    QString text() const;

signals:
    void actionChosen(const QString& kind);

private:
    QLabel* m_text = nullptr;
    QPushButton* m_action = nullptr;
    QString m_kind;
};
