#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

#include "core/AnswerShape.h"
#include "core/RequestPacer.h"

namespace core {

// Sends one command at a time and hands its whole answer to whoever asked: the texts of the datagrams that
// follow, joined (each header and the line feed after it removed, so a line the server cut across two
// datagrams is whole again). The datagrams still go wherever else they go: this only listens.
//
// An answer is known by its form where the command has one (AnswerShape): it ends as soon as that form is
// complete, or after a quiet spell once the form has begun. Replies that do not fit (an earlier request's
// late answer) neither end it nor start the quiet spell. An empty datagram ends it once its form has begun
// (or at once, for a command of no known form), unless a request sent before it still waits for its reply:
// then the empty one is more likely that reply. Text not of its form ends it at the answer time; nothing at
// all leaves it unanswered, and a harmless question (it only reads) is then asked once more, anything else
// never. Each answer is bounded in size and time: one that never ends is
// cut, and its asker told. A datagram that arrives twice adds nothing the second time.
class AskedAnswers : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray command;
        QByteArray text;
        bool answered = false;
        // The answer went past the size or time bound: `text` holds what came up to it.
        bool cut = false;
        // The server closed it: its form came whole, or an empty datagram ended it (not a quiet spell).
        bool closed = false;
    };
    using Done = std::function<void(const Answer&)>;
    // Hands a command (without the request prefix) on to go out; `sent` is called once with whether it left.
    using Send = std::function<void(const QByteArray& command, RequestPriority priority, std::function<void(bool)> sent)>;

    static constexpr int kQueueLimit = 16;
    // The real server's longest answers (cvarlist: about 10 KB in ten datagrams, within a millisecond) fit
    // in these many times over.
    static constexpr qsizetype kSizeLimit = 1 << 20;
    static constexpr int kTimeLimitMs = 20000;

    explicit AskedAnswers(Send send, QObject* parent = nullptr);

    // Who sees an answer: everyone who shows the server's replies (the console, transcripts), or only the
    // asker, for the program's own asks that the admin did not type (completion lists, whole-group reads).
    enum class Audience { Everyone, AskerOnly };

    // Queues `command`; `done` runs once with its answer, unless `context` (when given) is gone by then.
    // `started`, when given, runs right before the command goes out. False, and nothing queued, when the
    // queue is full.
    bool ask(const QByteArray& command, Done done, QObject* context = nullptr, std::function<void()> started = {},
        RequestPriority priority = RequestPriority::Admin, Audience audience = Audience::Everyone);
    // Whether a datagram, about to be handed to datagramArrived, is part of the answer to an ask for its asker
    // only. Only what is of the answer's form counts: a password refusal, another request's reply, or the
    // first reply while an earlier request still waits for its own, is for everyone.
    bool isForAskerOnly(const QByteArray& datagram, bool answersEarlierRequest) const;
    // Every datagram from the server, as it arrives. `answersEarlierRequest`: a request sent before the one
    // out now has had no reply yet, so this datagram is more likely its answer.
    void datagramArrived(const QByteArray& datagram, bool answersEarlierRequest = false);

    bool waiting() const { return m_current.has_value(); }
    // Who sees the answer of the command out now (while its signals are emitted, too).
    Audience currentAudience() const { return m_current ? m_current->audience : Audience::Everyone; }
    qsizetype queued() const { return m_queue.size(); }
    void setTimings(int quietMs, int answerMs);
    void setLimits(qsizetype sizeLimit, int timeLimitMs);

signals:
    // The answer of the command out now grew (duplicates left out); `text` is all of it so far.
    void answerGrew(const QByteArray& command, const QByteArray& text);
    // A harmless question got nothing within the answer time and was asked once more.
    void askedAgain(const QByteArray& command);
    // No answer came to `command` (after its second asking, where it is asked again).
    void unanswered(const QByteArray& command);
    // An answer was cut at its size or time bound.
    void answerCut(const QByteArray& command, qsizetype size);

private:
    struct Ask {
        QByteArray command;
        Done done;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> started;
        RequestPriority priority = RequestPriority::Admin;
        AnswerForm form = AnswerForm::Any;
        bool askedAgain = false;
        Audience audience = Audience::Everyone;
    };
    void startNext();
    void sendCurrent();
    enum class Ending { Closed, Quiet, Cut, Unanswered };
    void finish(Ending ending);
    void noAnswerInTime();

    Send m_send;
    QList<Ask> m_queue;
    std::optional<Ask> m_current;
    bool m_out = false; // the current command has left (its answer may come)
    int m_sendGeneration = 0;
    QByteArray m_text;
    QSet<QByteArray> m_seenDatagrams;
    QTimer m_quiet;
    QTimer m_noAnswer;
    QTimer m_timeLimit;
    qsizetype m_sizeLimit = kSizeLimit;
};

} // namespace core
