#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "core/AskedAnswers.h"
#include "core/ConnectionState.h"
#include "core/RconLink.h"
#include "core/RequestPacer.h"

namespace core {

// The conversation with the server, in one place and without widgets: the link, the request prefix, the count
// of bytes received, what is known of the server's state, and where each reply goes. Windows observe it and
// call its operations; none of them owns the socket.
//
// Every request leaves through the pacer of the server's address (RequestPacer), in the order of its priority;
// nothing here writes to the socket past it. After the server refuses the password, scheduled and background
// requests are held back (each wrong one uses up an allowance the server shares among all its admins) until
// an accepted answer comes or the password changes; what the admin asks for still goes.
//
// Each datagram goes, in this order: counted; shown (datagramArrived, for the console); offered as an answer
// (answerArrived, for the property browser) unless it was a refusal of the password; then to whoever asked
// for an answer (the player list's status request among them).
class ServerSession : public QObject {
    Q_OBJECT
public:
    explicit ServerSession(QObject* parent = nullptr);

    // Opens the link towards host:port; opened() or openFailed() follows. A link open (or opening) towards
    // another server is closed first: what is queued for the old one is dropped, never sent to the new one.
    void open(const QByteArray& host, double port);
    // open() was called: a server is set up for this session.
    bool openAsked() const { return m_openAsked; }
    // Why the last open() failed; empty while it has not (or not yet).
    const QString& openFailure() const { return m_openFailure; }
    // The password of every request from now on.
    void setPassword(const QByteArray& password);
    const QByteArray& prefix() const { return m_prefix; }
    // No password is known for the server (none kept anywhere, none given yet): no rcon request is queued
    // (send, sendRequest and ask return false), since an empty one is refused and every refusal uses up an
    // allowance all of the server's admins share. A password that is known to be empty still goes.
    void setPasswordMissing(bool missing) { m_passwordMissing = missing; }
    bool passwordMissing() const { return m_passwordMissing; }

    using Sent = std::function<void(bool sent)>;
    // A command as the admin or a window gives it: prefix + command, one datagram, once the pacer lets it go.
    // False, and nothing queued, when the link is not open. `sent`, when given, is told whether it left.
    bool send(const QByteArray& command, RequestPriority priority = RequestPriority::Admin, Sent sent = {});
    // A whole request as given (the prefix already in it).
    bool sendRequest(const QByteArray& request, RequestPriority priority = RequestPriority::Admin, Sent sent = {});
    // A command whose whole answer `done` receives (see AskedAnswers); every datagram still goes everywhere else.
    // An answer for the asker only (AskedAnswers::Audience) is not shown as datagramArrived; the rest of the
    // way (answerArrived, the refusal) is the same.
    bool ask(const QByteArray& command, AskedAnswers::Done done, QObject* context = nullptr,
        RequestPriority priority = RequestPriority::Admin,
        AskedAnswers::Audience audience = AskedAnswers::Audience::Everyone);
    AskedAnswers& askedAnswers() { return m_asked; }

    // Asks "status", as an asked answer (after any command already waiting for its answer), and keeps the
    // answer's table in `usersPath` once the answer has ended; playerListEnded() tells how it went and hands
    // the answer on. Each request is a new "status", so a list asked for after an event is answered after it.
    void requestPlayerList(const QString& usersPath, RequestPriority priority = RequestPriority::Admin,
        AskedAnswers::Audience audience = AskedAnswers::Audience::Everyone);
    bool playerListPending() const { return m_playerListsWanted > 0; }

    RconLink& link() { return m_link; }
    // When the datagram being handed on was read (milliseconds on a clock of the session's own): the datagrams
    // of one read share the reading, so an observer that times arrivals need not read a clock each.
    qint64 arrivalMs() const { return m_arrivalMs; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    // "socket open <address>:<port>", then what is known of the server; empty while the link is not open.
    QString connectionText() const;
    ConnectionState::Kind connectionKind() const { return m_connection.kind(m_clock.elapsed()); }

    // What the status query (polled apart from rcon) found: the server answered it, or has not answered for
    // `msSinceAnswer`. The connection state follows, with nothing typed.
    void statusPolled(bool answered, qint64 msSinceAnswer);

    // Scheduled and background requests are held back: the server refused the password.
    bool backgroundPaused() const { return m_backgroundPaused; }
    // Requests waiting for the server's allowance, and how long the last will wait.
    int requestsWaiting() const;
    qint64 waitOfLastMs() const;
    // How a status cycle ended.
    enum class PlayerList {
        Saved, // a whole status table came and is in users.txt
        PartlySaved, // a status table began and is in users.txt, but its end never came
        NotSaved, // it came, but users.txt could not be written (`reason` says why)
        NoList, // replies came, but no status table among them (a refused password, other answers)
        NoAnswer, // nothing came within the answer time (asked twice)
    };
    // What became of a request that changes the server (see changeSettled).
    enum class ChangeOutcome { Answered, PasswordRefused, NoAnswer, NotDelivered };
    // Requests that change the server which have left and have had no reply yet: each command and when it left.
    QList<std::pair<QByteArray, QDateTime>> changesAwaitingReply() const;

signals:
    void opened(const QString& peerText);
    void openFailed(const QString& reason);
    void unreachable(const QString& reason);
    // Every datagram but those of an answer for its asker only; `text` is what is left of it without headers
    // and outer line feeds (empty: an empty reply).
    void datagramArrived(const QByteArray& datagram, const QByteArray& text);
    // A non-empty reply that is not a refusal of the password.
    void answerArrived(const QByteArray& text);
    void passwordRefused(const QByteArray& text);
    // connectionText() has changed (also once a second while the server is silent, for its count of seconds).
    void connectionChanged();
    // A player list request (requestPlayerList) ended; `answer` is the whole text that came, whatever became
    // of the file.
    void playerListEnded(
        core::ServerSession::PlayerList outcome, const QString& reason, const QByteArray& answer);
    void backgroundPausedChanged(bool paused);
    void requestsWaitingChanged();
    // A request got no reply within the answer time: `command` without the prefix.
    void requestUnanswered(const QByteArray& command);
    // A reply was lost, but replies are matched to requests in the order they were sent, so which one is not
    // certain: the lost reply was that of one of `commands` (in the order sent; the others were answered).
    void oneOfUnanswered(const QList<QByteArray>& commands);
    // The system refused a request that had left (nothing listens at the server's port, or no way to it):
    // `command` without the prefix, `reason` as the system words it.
    void requestRefused(const QByteArray& command, const QString& reason);
    // An asked answer was cut at its bound.
    void answerCut(const QByteArray& command, qsizetype size);
    // The link moved to another server (an address or port edit) while these requests still waited their turn:
    // they are dropped, never sent to the new server. `commands` without the prefix, in the order queued.
    void queuedDropped(const QList<QByteArray>& commands);
    // A request that changes the server (a set, a kick, a ban, a map, ...: judged by changesServer()) left at
    // `sentAt` and this became of it: `text` is the reply taken for it (Answered, PasswordRefused) or the
    // system's reason (NotDelivered). Every such request passes here, whichever window or timer made it.
    void changeSettled(const QByteArray& command, const QDateTime& sentAt,
        core::ServerSession::ChangeOutcome outcome, const QByteArray& text);

private:
    void handleDatagrams(const QList<QByteArray>& datagrams);
    void handleDatagram(const QByteArray& datagram, qint64 now);
    void playerListAnswered(const AskedAnswers::Answer& answer, const QString& usersPath);
    bool enqueue(const QByteArray& request, qsizetype prefixSize, RequestPriority priority, bool asked, Sent sent);
    void setBackgroundPaused(bool paused);
    void forgetUnansweredBefore(qint64 now);

    // A request that has left and has had no reply since.
    struct SentRequest {
        QByteArray command;
        qint64 sentMs = 0;
        bool asked = false;
        bool changes = false; // it changes the server: what becomes of it is told (changeSettled)
        QDateTime sentAt;
    };
    QList<SentRequest> m_unanswered;
    // Requests a reply was taken for, and when: a reply taken for one may have been the answer of a later
    // request whose own reply was lost.
    struct MatchedRequest {
        QByteArray command;
        qint64 sentMs = 0;
        qint64 matchedMs = 0;
        bool asked = false;
    };
    QList<MatchedRequest> m_matched;
    QPointer<RequestPacer> m_pacer;
    bool m_backgroundPaused = false;

    RconLink m_link;
    QByteArray m_prefix;
    bool m_passwordMissing = false;
    qint64 m_bytesReceived = 0;
    ConnectionState m_connection;
    QElapsedTimer m_clock;
    qint64 m_arrivalMs = -1;
    QTimer m_connectionTimer;
    QString m_peerText;
    AskedAnswers m_asked;

    // Status requests asked and not yet answered.
    int m_playerListsWanted = 0;
    bool m_openAsked = false;
    QString m_openFailure;
    // Counts the servers the link has stood for: a request queued for an earlier one is dropped.
    int m_linkGeneration = 0;
    // The requests waiting at the pacer for the present server (without the prefix), by the number each was
    // queued under, so that those a move of the link drops can be told.
    QMap<quint64, QByteArray> m_queued;
    quint64 m_lastQueued = 0;
    QByteArray m_openHost;
    double m_openPort = 0;
};

} // namespace core
