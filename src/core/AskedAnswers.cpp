#include "core/AskedAnswers.h"

#include "core/ConnectionState.h"
#include "core/Reply.h"

namespace core {

AskedAnswers::AskedAnswers(Send send, QObject* parent) : QObject(parent), m_send(std::move(send))
{
    m_quiet.setSingleShot(true);
    m_noAnswer.setSingleShot(true);
    m_timeLimit.setSingleShot(true);
    setTimings(500, 5000);
    setLimits(kSizeLimit, kTimeLimitMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { finish(Ending::Quiet); });
    connect(&m_noAnswer, &QTimer::timeout, this, &AskedAnswers::noAnswerInTime);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        emit answerCut(m_current ? m_current->command : QByteArray(), m_text.size());
        finish(Ending::Cut);
    });
}

void AskedAnswers::setTimings(int quietMs, int answerMs)
{
    m_quiet.setInterval(quietMs);
    m_noAnswer.setInterval(answerMs);
}

void AskedAnswers::setLimits(qsizetype sizeLimit, int timeLimitMs)
{
    m_sizeLimit = sizeLimit;
    m_timeLimit.setInterval(timeLimitMs);
}

bool AskedAnswers::ask(const QByteArray& command, Done done, QObject* context, std::function<void()> started,
    RequestPriority priority, Audience audience)
{
    if (m_queue.size() >= kQueueLimit)
        return false;
    m_queue.append({command, std::move(done), context, context != nullptr, std::move(started), priority,
        answerFormOf(command), false, audience});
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
        if (m_current->started)
            m_current->started();
        sendCurrent();
    }
}

void AskedAnswers::sendCurrent()
{
    m_out = false;
    m_text.clear();
    m_seenDatagrams.clear();
    const int generation = ++m_sendGeneration;
    // The command may wait for the server's allowance: its answer time starts when it leaves.
    m_send(m_current->command, m_current->priority, [this, generation](bool sent) {
        if (generation != m_sendGeneration || !m_current)
            return;
        if (!sent) {
            // Reported after this call returns, as an answer would be: the asker may be in the middle of asking.
            QTimer::singleShot(0, this, [this, generation] {
                if (generation == m_sendGeneration)
                    finish(Ending::Unanswered);
            });
            return;
        }
        m_out = true;
        m_noAnswer.start();
        m_timeLimit.start();
    });
}

void AskedAnswers::noAnswerInTime()
{
    if (!m_current)
        return;
    // Something came, if not in the form expected (a server not running a game, a refusal): that is the
    // server's answer, for the asker to judge.
    if (!m_text.isEmpty()) {
        finish(Ending::Quiet);
        return;
    }
    if (!m_current->askedAgain && isHarmlessQuestion(m_current->command)) {
        // A lost request or a lost answer: asking again only reads, so it can do no harm.
        m_current->askedAgain = true;
        m_timeLimit.stop();
        emit askedAgain(m_current->command);
        sendCurrent();
        return;
    }
    emit unanswered(m_current->command);
    finish(Ending::Unanswered);
}

bool AskedAnswers::isForAskerOnly(const QByteArray& datagram, bool answersEarlierRequest) const
{
    if (!m_current || !m_out || m_current->audience != Audience::AskerOnly)
        return false;
    // Until something of the answer came, a reply may still be an earlier request's.
    if (m_text.isEmpty() && answersEarlierRequest)
        return false;
    const QByteArray text = replyText(datagram);
    if (text.isEmpty())
        return !m_text.isEmpty(); // the empty datagram that closes it
    if (isPasswordRefusal(text))
        return false;
    if (m_seenDatagrams.contains(datagram))
        return true;
    return answerProgress(m_current->form, m_current->command, m_text + statusChunk(datagram)) != AnswerProgress::Nothing;
}

void AskedAnswers::datagramArrived(const QByteArray& datagram, bool answersEarlierRequest)
{
    if (!m_current || !m_out)
        return;
    const bool empty = replyText(datagram).isEmpty();
    if (empty) {
        // Some servers close an answer with an empty datagram; but an empty reply that more likely answers an
        // earlier request (a variable set) must not end this one, nor may one that comes before anything of
        // this answer's form.
        const bool begun = m_current->form == AnswerForm::Any
            || answerProgress(m_current->form, m_current->command, m_text) != AnswerProgress::Nothing;
        if (begun && !answersEarlierRequest)
            finish(Ending::Closed);
        return;
    }
    // UDP may deliver a datagram twice: a copy would list every line of it twice.
    if (m_seenDatagrams.contains(datagram))
        return;
    m_seenDatagrams.insert(datagram);
    m_text += statusChunk(datagram);
    if (isPasswordRefusal(replyText(datagram))) {
        // The server answers every request so while it refuses the password: nothing more will come.
        emit answerGrew(m_current->command, m_text);
        finish(Ending::Closed);
        return;
    }
    if (m_text.size() > m_sizeLimit) {
        m_text.truncate(m_sizeLimit);
        emit answerCut(m_current->command, m_text.size());
        finish(Ending::Cut);
        return;
    }
    emit answerGrew(m_current->command, m_text);
    const AnswerProgress now = answerProgress(m_current->form, m_current->command, m_text);
    if (now == AnswerProgress::Complete) {
        finish(Ending::Closed);
        return;
    }
    // Text not of this answer's form (an earlier request's late answer) leaves the answer time running.
    if (now == AnswerProgress::Started) {
        m_noAnswer.stop();
        m_quiet.start();
    }
}

void AskedAnswers::finish(Ending ending)
{
    m_quiet.stop();
    m_noAnswer.stop();
    m_timeLimit.stop();
    ++m_sendGeneration;
    m_out = false;
    if (!m_current)
        return;
    Ask done = std::move(*m_current);
    m_current.reset();
    const bool answered = ending != Ending::Unanswered;
    const Answer answer{done.command, answered ? std::exchange(m_text, {}) : QByteArray(), answered,
        ending == Ending::Cut, ending == Ending::Closed};
    m_text.clear();
    m_seenDatagrams.clear();
    if (!done.hasContext || done.context)
        done.done(answer);
    // The next command goes out on the next turn of the event loop, so a handler that asks again does not
    // run inside this one.
    QTimer::singleShot(0, this, [this] { startNext(); });
}

} // namespace core
