/*
 * Ends a pending status cycle in one of three ways: on an empty reply, on the single-shot quiet
 * timer after a non-empty reply, or unanswered when the answer timer runs out first.
 */
#include "core/StatusCycle.h"

namespace core {

StatusCycle::StatusCycle(QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_noAnswer.setSingleShot(true);
    setTimings(500, 5000);
    connect(&m_quiet, &QTimer::timeout, this, [this] { finish(true); });
    connect(&m_noAnswer, &QTimer::timeout, this, [this] { finish(false); });
}

void StatusCycle::setTimings(int quietMs, int answerMs)
{
    m_quiet.setInterval(quietMs);
    m_noAnswer.setInterval(answerMs);
}

void StatusCycle::started()
{
    m_pending = true;
    m_quiet.stop();
    m_noAnswer.start();
}

void StatusCycle::replyArrived(bool empty)
{
    if (!m_pending)
        return;
    if (empty) {
        finish(true);
        return;
    }
    m_noAnswer.stop();
    m_quiet.start();
}

void StatusCycle::finish(bool answered)
{
    m_quiet.stop();
    m_noAnswer.stop();
    if (!m_pending)
        return;
    // Emitted before m_pending is cleared, so pending() is still true inside the slots.
    emit ended(answered);
    m_pending = false;
}

} // namespace core
