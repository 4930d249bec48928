#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTime>

namespace core {

// True when a reply's text is nothing but the server's refusal of the password: the answer to every request
// is then this line, and it holds nothing the request asked for.
bool isPasswordRefusal(QByteArrayView replyText);

// What the program knows of the server from the traffic: answering, silent since a request, unreachable, or
// refusing the password. Times are milliseconds of one steady clock, passed in.
class ConnectionState {
public:
    enum class Kind { Unknown, Answering, Silent, Unreachable, WrongPassword };

    // The server is silent once a request has waited this long without any reply.
    static constexpr qint64 kSilenceMs = 3000;

    void requestSent(qint64 nowMs);
    // A datagram arrived; `replyText` is what is left of it without headers (may be empty).
    void replyArrived(QByteArrayView replyText, qint64 nowMs);
    void unreachable();
    // Another way of asking (the status query) has had no answer since `sinceMs`: silent since then, unless
    // a reply came since (the server answers rcon, whatever its status query does).
    void silentSince(qint64 sinceMs);

    Kind kind(qint64 nowMs) const;
    // The state in words, for after "socket open <address>:<port>"; empty while nothing is known.
    // `wallClock` is the time of day at `nowMs`.
    QString describe(qint64 nowMs, const QTime& wallClock) const;

private:
    bool m_anyReply = false;
    bool m_passwordRefused = false;
    bool m_unreachable = false;
    qint64 m_waitingSince = -1; // the first request after the last reply, -1 when none waits
    qint64 m_lastReplyMs = 0;
};

} // namespace core
