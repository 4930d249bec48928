#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace core {

// Sends one command at a time and hands its whole answer to whoever asked: the texts of the datagrams that
// follow, joined (each header and the line feed after it removed, so a line the server cut across two
// datagrams is whole again). An answer ends with an empty datagram, or a short quiet spell after the last
// non-empty one (servers that cut an answer into datagrams send no closing empty one); no datagram at all
// within the answer time leaves it unanswered. A second command waits in a short queue until the first is
// answered. The datagrams still go wherever else they go: this only listens.
class AskedAnswers : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray command;
        QByteArray text;
        bool answered = false;
    };
    using Done = std::function<void(const Answer&)>;
    // Sends a command (without the request prefix); false when it could not go out.
    using Send = std::function<bool(const QByteArray& command)>;

    static constexpr int kQueueLimit = 16;

    explicit AskedAnswers(Send send, QObject* parent = nullptr);

    // Queues `command`; `done` runs once with its answer, unless `context` (when given) is gone by then.
    // `started`, when given, runs right before the command goes out. False, and nothing queued, when the
    // queue is full.
    bool ask(const QByteArray& command, Done done, QObject* context = nullptr, std::function<void()> started = {});
    // Every datagram from the server, as it arrives.
    void datagramArrived(const QByteArray& datagram);

    bool waiting() const { return m_current.has_value(); }
    qsizetype queued() const { return m_queue.size(); }
    void setTimings(int quietMs, int answerMs);

private:
    struct Ask {
        QByteArray command;
        Done done;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> started;
    };
    void startNext();
    void finish(bool answered);

    Send m_send;
    QList<Ask> m_queue;
    std::optional<Ask> m_current;
    QByteArray m_text;
    QTimer m_quiet;
    QTimer m_noAnswer;
};

} // namespace core
