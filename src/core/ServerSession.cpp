#include "core/ServerSession.h"

#include "core/Reply.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {

ServerSession::ServerSession(QObject* parent)
    : QObject(parent), m_link(this), m_asked([this](const QByteArray& command) { return send(command); })
{
    m_link.setObjectName(QStringLiteral("WSClient"));
    m_clock.start();
    connect(&m_link, &RconLink::datagramReceived, this, &ServerSession::handleDatagram);
    connect(&m_link, &RconLink::opened, this, [this](const QString& peer) {
        m_peerText = peer;
        m_connectionTimer.start();
        emit opened(peer);
        emit connectionChanged();
    });
    connect(&m_link, &RconLink::openFailed, this, &ServerSession::openFailed);
    connect(&m_link, &RconLink::unreachable, this, [this](const QString& reason) {
        m_connection.unreachable();
        emit connectionChanged();
        emit unreachable(reason);
    });
    connect(&m_link, &RconLink::requestSent, this, [this] { m_connection.requestSent(m_clock.elapsed()); });
    m_connectionTimer.setInterval(1000);
    connect(&m_connectionTimer, &QTimer::timeout, this, &ServerSession::connectionChanged);
}

void ServerSession::open(const QByteArray& host, double port)
{
    m_link.open(host, port);
}

void ServerSession::setPassword(const QByteArray& password)
{
    m_prefix = rconPrefix(password);
}

bool ServerSession::send(const QByteArray& command)
{
    return m_link.send(m_prefix + command);
}

bool ServerSession::sendRequest(const QByteArray& request)
{
    return m_link.send(request);
}

bool ServerSession::ask(const QByteArray& command, AskedAnswers::Done done, QObject* context)
{
    return m_asked.ask(command, std::move(done), context);
}

QString ServerSession::connectionText() const
{
    if (m_peerText.isEmpty())
        return {};
    const QString state = m_connection.describe(m_clock.elapsed(), QTime::currentTime());
    return QStringLiteral("socket open ") + m_peerText + (state.isEmpty() ? QString() : QStringLiteral(" - ") + state);
}

void ServerSession::requestPlayerList(const QString& usersPath)
{
    ++m_playerListsWanted;
    const bool asked = m_asked.ask(
        "status", [this](const AskedAnswers::Answer& answer) { playerListAnswered(answer.answered); }, this,
        [this, usersPath] {
            m_statusOut = true;
            m_statusText.clear();
            m_usersPath = usersPath;
            m_snapshotSaved = false;
            m_statusTextArrived = false;
            m_snapshotError = QString();
        });
    if (!asked) {
        --m_playerListsWanted;
        emit playerListEnded(PlayerList::NoAnswer, tr("too many requests are waiting for the server"));
    }
}

void ServerSession::handleDatagram(const QByteArray& datagram)
{
    m_bytesReceived += datagram.size();
    emit bytesReceivedChanged(m_bytesReceived);

    const QByteArray text = replyText(datagram);
    const qint64 now = m_clock.elapsed();
    const ConnectionState::Kind before = m_connection.kind(now);
    m_connection.replyArrived(text, now);
    if (m_connection.kind(now) != before)
        emit connectionChanged();

    emit datagramArrived(datagram, text);
    if (text.isEmpty()) {
        m_asked.datagramArrived(datagram);
        return;
    }
    // The refusal answers every request alike and holds nothing that was asked for: no property value and
    // no player list is made of it.
    const bool refusal = isPasswordRefusal(text);
    if (refusal)
        emit passwordRefused(text);
    else
        emit answerArrived(text);
    if (m_statusOut) {
        m_statusTextArrived = true;
        if (!refusal) {
            // Each reply rewrites the whole snapshot, so the last write decides what the file holds.
            m_statusText += statusChunk(datagram);
            QString reason;
            m_snapshotSaved = writeFile(m_usersPath, snapshotLines(m_statusText), &reason);
            m_snapshotError = m_snapshotSaved ? QString() : (reason.isEmpty() ? tr("unknown error") : reason);
        }
    }
    m_asked.datagramArrived(datagram);
}

void ServerSession::playerListAnswered(bool answered)
{
    m_statusOut = false;
    --m_playerListsWanted;
    if (!answered)
        emit playerListEnded(PlayerList::NoAnswer, {});
    else if (!m_snapshotError.isNull())
        emit playerListEnded(PlayerList::NotSaved, m_snapshotError);
    else if (m_snapshotSaved)
        emit playerListEnded(PlayerList::Saved, {});
    else if (m_statusTextArrived)
        emit playerListEnded(PlayerList::NoList, {});
    else
        emit playerListEnded(PlayerList::EmptyReply, {});
}

} // namespace core
