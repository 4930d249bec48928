#include "core/AskedAnswers.h"

#include "core/Reply.h"

namespace core {

AskedAnswers::AskedAnswers(Send send, QObject* parent) : QObject(parent), m_send(std::move(send))
{
    m_quiet.setSingleShot(true);
    m_noAnswer.setSingleShot(true);
    setTimings(500, 5000);
    connect(&m_quiet, &QTimer::timeout, this, [this] { finish(true); });
    connect(&m_noAnswer, &QTimer::timeout, this, [this] { finish(false); });
}

void AskedAnswers::setTimings(int quietMs, int answerMs)
{
    m_quiet.setInterval(quietMs);
    m_noAnswer.setInterval(answerMs);
}

bool AskedAnswers::ask(const QByteArray& command, Done done, QObject* context, std::function<void()> started)
{
    if (m_queue.size() >= kQueueLimit)
        return false;
    m_queue.append({command, std::move(done), context, context != nullptr, std::move(started)});
    if (!m_current)
        startNext();
    return true;
}

void AskedAnswers::startNext()
{
    while (!m_current && !m_queue.isEmpty()) {
        Ask next = m_queue.takeFirst();
        if (next.hasContext && !next.context)
            continue; // the asker is gone: its command is not sent at all
        m_current = std::move(next);
        m_text.clear();
        if (m_current->started)
            m_current->started();
        m_noAnswer.start();
        if (!m_send(m_current->command)) {
            // Reported after this call returns, as an answer would be: the asker may be in the middle of asking.
            m_noAnswer.stop();
            QTimer::singleShot(0, this, [this] { finish(false); });
            return;
        }
    }
}

void AskedAnswers::datagramArrived(const QByteArray& datagram)
{
    if (!m_current)
        return;
    if (replyText(datagram).isEmpty()) {
        m_text += statusChunk(datagram);
        finish(true);
        return;
    }
    m_text += statusChunk(datagram);
    m_noAnswer.stop();
    m_quiet.start();
}

void AskedAnswers::finish(bool answered)
{
    m_quiet.stop();
    m_noAnswer.stop();
    if (!m_current)
        return;
    Ask done = std::move(*m_current);
    m_current.reset();
    const Answer answer{done.command, answered ? std::exchange(m_text, {}) : QByteArray(), answered};
    m_text.clear();
    if (!done.hasContext || done.context)
        done.done(answer);
    // The next command goes out on the next turn of the event loop, so a handler that asks again does not
    // run inside this one.
    QTimer::singleShot(0, this, [this] { startNext(); });
}

} // namespace core
