#pragma once

#include <QObject>
#include <QTimer>

namespace core {

// The "status" cycle of the player list. It is pending from the request until the server has finished
// answering: an empty reply, or a short quiet spell after the last non-empty reply (servers that cut their
// answer into datagrams send no closing empty one). No reply at all within the answer time ends it unanswered.
class StatusCycle : public QObject {
    Q_OBJECT
public:
    explicit StatusCycle(QObject* parent = nullptr);

    // The request has gone out: the cycle is pending from now on.
    void started();
    // A datagram arrived; `empty` when nothing was left of it after the headers and line feeds.
    void replyArrived(bool empty);
    bool pending() const { return m_pending; }

    void setTimings(int quietMs, int answerMs);

signals:
    // The cycle is over. `answered` is false when the server sent nothing within the answer time.
    // pending() is still true while this is emitted and false right after.
    void ended(bool answered);

private:
    void finish(bool answered);

    bool m_pending = false;
    QTimer m_quiet;
    QTimer m_noAnswer;
};

} // namespace core
