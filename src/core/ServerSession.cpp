#include "core/ServerSession.h"

#include "core/Reply.h"
#include "core/SendToMany.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {

namespace {
// A request without any reply for this long is taken as unanswered (the server drops what it does not take).
constexpr qint64 kReplyTimeMs = 5000;
} // namespace

ServerSession::ServerSession(QObject* parent)
    : QObject(parent)
    , m_link(this)
    , m_asked([this](const QByteArray& command, RequestPriority priority,
                  Sent sent) { enqueue(m_prefix + command, m_prefix.size(), priority, true, std::move(sent)); })
{
    m_link.setObjectName(QStringLiteral("WSClient"));
    m_clock.start();
    connect(&m_link, &RconLink::datagramsReceived, this, &ServerSession::handleDatagrams);
    connect(&m_link, &RconLink::opened, this, [this](const QString& peer) {
        m_peerText = peer;
        m_pacer = RequestPacers::instance().forServer(m_link.peerAddress(), m_link.peerPort());
        connect(m_pacer, &RequestPacer::waitingChanged, this, &ServerSession::requestsWaitingChanged);
        m_connectionTimer.start();
        emit opened(peer);
        emit connectionChanged();
    });
    connect(&m_link, &RconLink::openFailed, this, [this](const QString& reason) {
        m_openFailure = reason;
        emit openFailed(reason);
    });
    connect(&m_link, &RconLink::unreachable, this, [this](const QString& reason) {
        m_connection.unreachable();
        emit connectionChanged();
        emit unreachable(reason);
        // The system's refusal stands for the requests out now: none of them reached a server, and none will
        // be answered. Told as refused, not later as unanswered. Asked answers tell their own.
        QList<SentRequest> refused;
        m_unanswered.removeIf([&refused](const SentRequest& request) {
            if (request.asked)
                return false;
            refused.append(request);
            return true;
        });
        for (const SentRequest& request : refused) {
            if (request.changes)
                emit changeSettled(request.command, request.sentAt, ChangeOutcome::NotDelivered, reason.toUtf8());
            emit requestRefused(request.command, reason);
        }
    });
    connect(&m_link, &RconLink::requestSent, this, [this] { m_connection.requestSent(m_clock.elapsed()); });
    m_connectionTimer.setInterval(1000);
    connect(&m_connectionTimer, &QTimer::timeout, this, [this] {
        forgetUnansweredBefore(m_clock.elapsed() - kReplyTimeMs);
        emit connectionChanged();
    });
    connect(&m_asked, &AskedAnswers::unanswered, this, [this](const QByteArray& command) {
        // An ask for its asker only is the asker's to tell (a group read counts what got no answer).
        if (m_asked.currentAudience() == AskedAnswers::Audience::Everyone)
            emit requestUnanswered(command);
    });
    connect(&m_asked, &AskedAnswers::answerCut, this, &ServerSession::answerCut);
}

void ServerSession::open(const QByteArray& host, double port)
{
    if (m_openAsked && (host != m_openHost || port != m_openPort)) {
        // What is queued or awaited belongs to the server the link stood for: none of it goes to the new one,
        // and no late reply of the old one is taken for an answer.
        if (m_pacer)
            disconnect(m_pacer, nullptr, this, nullptr);
        m_pacer = nullptr;
        ++m_linkGeneration;
        const QList<QByteArray> dropped = m_queued.values();
        m_queued.clear();
        if (!dropped.isEmpty())
            emit queuedDropped(dropped);
        // The old server's replies will not be read any more.
        for (const SentRequest& request : std::as_const(m_unanswered))
            if (request.changes)
                emit changeSettled(request.command, request.sentAt, ChangeOutcome::NoAnswer, {});
        m_unanswered.clear();
        m_matched.clear();
        m_link.close();
        m_peerText.clear();
        m_connection = ConnectionState();
        m_connectionTimer.stop();
        emit connectionChanged();
    }
    m_openAsked = true;
    m_openFailure.clear();
    m_openHost = host;
    m_openPort = port;
    m_link.open(host, port);
}

void ServerSession::setPassword(const QByteArray& password)
{
    const QByteArray prefix = rconPrefix(password);
    // Another password may be the right one: what was held back may go again.
    if (prefix != m_prefix)
        setBackgroundPaused(false);
    m_prefix = prefix;
}

bool ServerSession::send(const QByteArray& command, RequestPriority priority, Sent sent)
{
    return enqueue(m_prefix + command, m_prefix.size(), priority, false, std::move(sent));
}

bool ServerSession::sendRequest(const QByteArray& request, RequestPriority priority, Sent sent)
{
    const qsizetype prefixSize = request.startsWith(m_prefix) ? m_prefix.size() : 0;
    return enqueue(request, prefixSize, priority, false, std::move(sent));
}

bool ServerSession::enqueue(
    const QByteArray& request, qsizetype prefixSize, RequestPriority priority, bool asked, Sent sent)
{
    static const QByteArray rconStart = QByteArray(4, char(0xFF)) + "rcon ";
    if (!m_link.isOpen() || !m_pacer || (m_passwordMissing && request.startsWith(rconStart))) {
        if (sent)
            sent(false);
        return false;
    }
    const int generation = m_linkGeneration;
    const quint64 queued = ++m_lastQueued;
    m_queued.insert(queued, request.mid(prefixSize));
    m_pacer->enqueue(
        priority,
        [this, request, prefixSize, priority, asked, sent, generation, queued] {
            m_queued.remove(queued);
            // Held back since it was queued: the server refuses the password, and every wrong one counts
            // against an allowance that all of the server's admins share. Queued for a server the link has
            // since left: never sent to the one it stands for now.
            const bool heldBack = m_backgroundPaused && priority != RequestPriority::Admin;
            const bool left = !heldBack && generation == m_linkGeneration && m_link.send(request);
            if (left) {
                const QByteArray command = request.mid(prefixSize);
                const bool changes = changesServer(command);
                m_unanswered.append({command, m_clock.elapsed(), asked, changes,
                    changes ? QDateTime::currentDateTimeUtc() : QDateTime()});
            }
            if (sent)
                sent(left);
        },
        this);
    return true;
}

bool ServerSession::ask(const QByteArray& command, AskedAnswers::Done done, QObject* context, RequestPriority priority,
    AskedAnswers::Audience audience)
{
    return m_asked.ask(command, std::move(done), context, {}, priority, audience);
}

QList<std::pair<QByteArray, QDateTime>> ServerSession::changesAwaitingReply() const
{
    QList<std::pair<QByteArray, QDateTime>> awaiting;
    for (const SentRequest& request : m_unanswered)
        if (request.changes)
            awaiting.append({request.command, request.sentAt});
    return awaiting;
}

int ServerSession::requestsWaiting() const
{
    return m_pacer ? m_pacer->waiting() : 0;
}

qint64 ServerSession::waitOfLastMs() const
{
    return m_pacer ? m_pacer->waitOfLastMs() : 0;
}

QString ServerSession::connectionText() const
{
    if (m_peerText.isEmpty())
        return {};
    const QString state = m_connection.describe(m_clock.elapsed(), QTime::currentTime());
    return QStringLiteral("socket open ") + m_peerText + (state.isEmpty() ? QString() : QStringLiteral(" - ") + state);
}

void ServerSession::requestPlayerList(const QString& usersPath, RequestPriority priority, AskedAnswers::Audience audience)
{
    ++m_playerListsWanted;
    const bool asked = m_asked.ask(
        "status", [this, usersPath](const AskedAnswers::Answer& answer) { playerListAnswered(answer, usersPath); },
        this, {}, priority, audience);
    if (!asked) {
        --m_playerListsWanted;
        emit playerListEnded(PlayerList::NoAnswer, tr("too many requests are waiting for the server"), {});
    }
}

void ServerSession::statusPolled(bool answered, qint64 msSinceAnswer)
{
    const qint64 now = m_clock.elapsed();
    if (answered)
        m_connection.replyArrived({}, now); // an answer that says nothing of the password
    else
        m_connection.silentSince(now - qMax<qint64>(0, msSinceAnswer));
    emit connectionChanged();
}

void ServerSession::setBackgroundPaused(bool paused)
{
    if (m_backgroundPaused == paused)
        return;
    m_backgroundPaused = paused;
    emit backgroundPausedChanged(paused);
}

void ServerSession::forgetUnansweredBefore(qint64 limit)
{
    // Matches older than any request that can still go unanswered cannot make a note ambiguous.
    m_matched.removeIf([limit](const MatchedRequest& matched) { return matched.matchedMs < limit - kReplyTimeMs; });
    while (!m_unanswered.isEmpty() && m_unanswered.first().sentMs < limit) {
        const SentRequest lost = m_unanswered.takeFirst();
        if (lost.changes)
            emit changeSettled(lost.command, lost.sentAt, ChangeOutcome::NoAnswer, {});
        // Asked answers tell their own (they may ask again).
        if (lost.asked)
            continue;
        // A reply taken for an earlier request after this one left may have been this one's, the earlier one's
        // being the reply that was lost: then which went unanswered is not known, and the note says so rather
        // than name a command whose answer is on screen.
        QList<QByteArray> candidates;
        for (const MatchedRequest& matched : std::as_const(m_matched))
            if (!matched.asked && matched.matchedMs >= lost.sentMs)
                candidates.append(matched.command);
        if (candidates.isEmpty()) {
            emit requestUnanswered(lost.command);
        } else {
            candidates.append(lost.command);
            // Each lost reply is told once: what it stood in for is settled.
            m_matched.removeIf([&lost](const MatchedRequest& matched) { return matched.matchedMs >= lost.sentMs; });
            emit oneOfUnanswered(candidates);
        }
    }
}

void ServerSession::handleDatagrams(const QList<QByteArray>& datagrams)
{
    // One read took them all at once: they share its time. Each is handled whole before the next.
    const qint64 now = m_clock.elapsed();
    const QPointer<ServerSession> alive(this);
    for (const QByteArray& datagram : datagrams) {
        m_arrivalMs = now;
        handleDatagram(datagram, now);
        if (!alive)
            return;
    }
}

void ServerSession::handleDatagram(const QByteArray& datagram, qint64 now)
{
    m_bytesReceived += datagram.size();

    const QByteArray text = replyText(datagram);
    const ConnectionState::Kind before = m_connection.kind(now);
    m_connection.replyArrived(text, now);
    if (m_connection.kind(now) != before)
        emit connectionChanged();

    // The server answers requests in the order they came: this reply belongs to the oldest one still
    // without one. When that one is not the asked command, the reply is more likely that earlier request's.
    forgetUnansweredBefore(now - kReplyTimeMs);
    bool answersEarlierRequest = false;
    if (!m_unanswered.isEmpty()) {
        const SentRequest answered = m_unanswered.takeFirst();
        answersEarlierRequest = !answered.asked;
        if (answered.changes)
            emit changeSettled(answered.command, answered.sentAt,
                isPasswordRefusal(text) ? ChangeOutcome::PasswordRefused : ChangeOutcome::Answered, text);
        // Only where a later request is still waiting could this reply have been that one's.
        if (!m_unanswered.isEmpty())
            m_matched.append({answered.command, answered.sentMs, now, answered.asked});
    }

    if (!m_asked.isForAskerOnly(datagram, answersEarlierRequest))
        emit datagramArrived(datagram, text);
    if (text.isEmpty()) {
        // Only an accepted request is answered with nothing.
        setBackgroundPaused(false);
        m_asked.datagramArrived(datagram, answersEarlierRequest);
        return;
    }
    // The refusal answers every request alike and holds nothing that was asked for: no property value and
    // no player list is made of it.
    const bool refusal = isPasswordRefusal(text);
    if (refusal) {
        setBackgroundPaused(true);
        emit passwordRefused(text);
    } else {
        setBackgroundPaused(false);
        emit answerArrived(text);
    }
    m_asked.datagramArrived(datagram, answersEarlierRequest);
}

void ServerSession::playerListAnswered(const AskedAnswers::Answer& answer, const QString& usersPath)
{
    --m_playerListsWanted;
    if (!answer.answered) {
        emit playerListEnded(PlayerList::NoAnswer, {}, {});
        return;
    }
    bool complete = false;
    const QByteArray table = statusTable(answer.text, &complete);
    if (table.isEmpty()) {
        emit playerListEnded(PlayerList::NoList, {}, answer.text);
        return;
    }
    // Written once, when the answer has ended: the file never holds half a table that a reader takes for the
    // server's list.
    QString reason;
    // Players' names and addresses: for the admin's eyes only.
    if (!writeFile(usersPath, snapshotLines(table), &reason, Access::OwnerOnly)) {
        emit playerListEnded(
            PlayerList::NotSaved, reason.isEmpty() ? tr("unknown error") : reason, answer.text);
        return;
    }
    // A server that sends its table line by line closes it with an empty datagram instead of an empty line.
    complete = complete || answer.closed;
    emit playerListEnded(complete ? PlayerList::Saved : PlayerList::PartlySaved, {}, answer.text);
}

} // namespace core
