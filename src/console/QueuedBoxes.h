#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "ui/Dialogs.h"

class QWidget;

// Message boxes that are never opened inside the call that asks for them. A box runs its own event loop until
// it is answered; opened inside a timer tick, a datagram arrival or a send, it would hold that handler open and
// Qt does not run a timer again while its handler runs, so one unanswered box would stop the broadcasts.
// Posted boxes open one after another from the event loop, and only once the owner's top window is on screen.
class QueuedBoxes : public QObject {
    Q_OBJECT
public:
    QueuedBoxes(Dialogs& dialogs, QWidget* owner);

    void post(const QString& title, const QString& text, Dialogs::Icon icon);
    // Boxes posted and not yet opened.
    qsizetype waiting() const { return m_waiting.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box {
        QString title;
        QString text;
        Dialogs::Icon icon;
    };

    void scheduleShowing();
    void showWaiting();

    Dialogs& m_dialogs;
    QWidget* m_owner;
    QList<Box> m_waiting;
    bool m_scheduled = false;
    bool m_showing = false; // a box is open: the next one waits for it
    bool m_watchingTopWindow = false;
};
