/*
 * Queues message boxes and opens them later from the event loop. post appends a box and
 * scheduleShowing queues a single showWaiting call; while the top window is hidden, an event
 * filter waits for its Show event to schedule again. showWaiting then opens the waiting boxes in
 * order.
 */
#include "console/QueuedBoxes.h"

#include <QEvent>
#include <QWidget>

QueuedBoxes::QueuedBoxes(Dialogs& dialogs, QWidget* owner) : QObject(owner), m_dialogs(dialogs), m_owner(owner)
{
}

void QueuedBoxes::post(const QString& title, const QString& text, Dialogs::Icon icon)
{
    m_waiting.append({title, text, icon});
    scheduleShowing();
}

void QueuedBoxes::scheduleShowing()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &QueuedBoxes::showWaiting, Qt::QueuedConnection);
}

void QueuedBoxes::showWaiting()
{
    m_scheduled = false;
    // A call run from within an open box's event loop returns on m_showing; the running loop below
    // takes any box posted meanwhile.
    if (m_showing || m_waiting.isEmpty())
        return;
    QWidget* top = m_owner->window();
    if (!top->isVisible()) {
        // A box before the main window would stand alone on the screen, unrelated to anything: wait for it.
        if (!m_watchingTopWindow) {
            top->installEventFilter(this);
            m_watchingTopWindow = true;
        }
        return;
    }
    m_showing = true;
    while (!m_waiting.isEmpty()) {
        const Box box = m_waiting.takeFirst();
        m_dialogs.inform(m_owner, box.title, box.text, box.icon);
    }
    m_showing = false;
}

bool QueuedBoxes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == m_owner->window())
        scheduleShowing();
    return QObject::eventFilter(watched, event);
}
