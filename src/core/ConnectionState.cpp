#include "core/ConnectionState.h"

#include <QCoreApplication>

namespace core {

bool isPasswordRefusal(QByteArrayView replyText)
{
    return replyText == "Bad rconpassword." || replyText == "No rconpassword set on the server.";
}

void ConnectionState::requestSent(qint64 nowMs)
{
    if (m_waitingSince < 0)
        m_waitingSince = nowMs;
}

void ConnectionState::replyArrived(QByteArrayView replyText, qint64 nowMs)
{
    m_anyReply = true;
    m_unreachable = false;
    m_waitingSince = -1;
    m_lastReplyMs = nowMs;
    // An empty reply (a set, say) tells nothing about the password; any other one does.
    if (!replyText.isEmpty())
        m_passwordRefused = isPasswordRefusal(replyText);
}

void ConnectionState::silentSince(qint64 sinceMs)
{
    // A reply of the server's that came after the status query last had an answer is the later word: a server
    // that answers rcon but not the status query (or not yet) is answering, not silent.
    if (m_anyReply && m_lastReplyMs >= sinceMs)
        return;
    if (m_waitingSince < 0)
        m_waitingSince = sinceMs;
}

void ConnectionState::unreachable()
{
    m_unreachable = true;
}

ConnectionState::Kind ConnectionState::kind(qint64 nowMs) const
{
    if (m_unreachable)
        return Kind::Unreachable;
    if (m_waitingSince >= 0 && nowMs - m_waitingSince >= kSilenceMs)
        return Kind::Silent;
    if (m_passwordRefused)
        return Kind::WrongPassword;
    return m_anyReply ? Kind::Answering : Kind::Unknown;
}

QString ConnectionState::describe(qint64 nowMs, const QTime& wallClock) const
{
    switch (kind(nowMs)) {
    case Kind::Unknown:
        return {};
    case Kind::Answering:
        return QCoreApplication::translate("ConnectionState", "answering, last reply %1")
            .arg(wallClock.addMSecs(int(m_lastReplyMs - nowMs)).toString(QStringLiteral("HH:mm:ss")));
    case Kind::Silent:
        return QCoreApplication::translate("ConnectionState", "no answer for %1 s")
            .arg((nowMs - m_waitingSince) / 1000);
    case Kind::Unreachable:
        return QCoreApplication::translate("ConnectionState", "unreachable");
    case Kind::WrongPassword:
        return QCoreApplication::translate("ConnectionState", "wrong password");
    }
    return {};
}

} // namespace core
