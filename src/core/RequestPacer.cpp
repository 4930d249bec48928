#include "core/RequestPacer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include "core/SharedAllowance.h"

namespace core {

namespace {
constexpr qint64 kSpacingMs = ServerRateLimit::kIntervalMs + ServerRateLimit::kMarginMs;
constexpr qint64 kBurstToleranceMs = (ServerRateLimit::kBurst - 1) * kSpacingMs;
} // namespace

RequestPacer::RequestPacer(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto steady = std::make_shared<QElapsedTimer>();
        steady->start();
        m_clock = [steady] { return steady->elapsed(); };
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RequestPacer::releaseDue);
}

void RequestPacer::enqueue(RequestPriority priority, std::function<void()> send, QObject* context)
{
    m_queues[std::size_t(priority)].append({std::move(send), context, context != nullptr});
    emit waitingChanged(waiting());
    releaseDue();
}

int RequestPacer::waiting() const
{
    int count = 0;
    for (const auto& queue : m_queues)
        count += int(queue.size());
    return count;
}

qint64 RequestPacer::waitOfLastMs() const
{
    const int count = waiting();
    if (count == 0)
        return 0;
    const qint64 now = m_clock();
    // The first waiting one goes when the allowance has room again, each later one an interval after it.
    const qint64 first = m_started ? qMax(now, m_nextFree - kBurstToleranceMs) : now;
    return first + (count - 1) * kSpacingMs - now;
}

void RequestPacer::forgetAllowance()
{
    m_started = false;
    m_nextFree = 0;
    releaseDue();
}

bool RequestPacer::allowanceHasRoom(qint64 now) const
{
    return !m_started || now >= m_nextFree - kBurstToleranceMs;
}

void RequestPacer::takeAllowance(qint64 now)
{
    m_nextFree = (m_started ? qMax(m_nextFree, now) : now) + kSpacingMs;
    m_started = true;
}

void RequestPacer::shareAllowance(const QString& path, const QByteArray& server)
{
    m_sharedPath = path;
    m_sharedServer = server;
}

void RequestPacer::releaseDue()
{
    // A request's send may enqueue another: the outer loop sends it in turn.
    if (m_releasing)
        return;
    m_releasing = true;
    bool changed = false;
    for (;;) {
        auto queue = std::find_if(m_queues.begin(), m_queues.end(), [](const auto& q) { return !q.isEmpty(); });
        if (queue == m_queues.end())
            break;
        const qint64 now = m_clock();
        Request next;
        {
            // Another program's requests to this server count too: what it took is taken here as well.
            SharedAllowance shared(m_sharedPath, m_sharedServer);
            const qint64 toSteady = m_sharedPath.isEmpty() ? 0 : SharedAllowance::steadyNowMs() - now;
            if (const auto other = shared.nextFree(now + toSteady + kBurstToleranceMs + kSpacingMs)) {
                m_nextFree = m_started ? qMax(m_nextFree, *other - toSteady) : *other - toSteady;
                m_started = true;
            }
            if (!allowanceHasRoom(now))
                break;
            next = queue->takeFirst();
            changed = true;
            if (next.hasContext && !next.context)
                continue; // its asker is gone: nothing is sent and the allowance is kept
            takeAllowance(now);
            shared.store(m_nextFree + toSteady, now + toSteady - kBurstToleranceMs);
        }
        next.send();
    }
    m_releasing = false;
    if (changed)
        emit waitingChanged(waiting());
    armTimer(m_clock());
}

void RequestPacer::armTimer(qint64 now)
{
    if (waiting() == 0) {
        m_timer.stop();
        return;
    }
    const qint64 due = m_nextFree - kBurstToleranceMs;
    m_timer.start(int(qBound<qint64>(0, due - now, kSpacingMs)));
}

namespace {
// How the shared file names a server: its address as the pacers key it, and the port.
QByteArray sharedName(const HostAddress& address, quint16 port)
{
    return address.withoutV4Mapping().toString().toLatin1() + ' ' + QByteArray::number(port);
}
} // namespace

RequestPacers& RequestPacers::instance()
{
    static RequestPacers pacers;
    return pacers;
}

RequestPacer* RequestPacers::forServer(const HostAddress& address, quint16 port)
{
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is the same server.
    RequestPacer*& pacer = m_pacers[{address.withoutV4Mapping(), port}];
    if (!pacer) {
        pacer = new RequestPacer(m_clock, QCoreApplication::instance());
        if (!m_sharedPath.isEmpty() && !m_clock)
            pacer->shareAllowance(m_sharedPath, sharedName(address, port));
    }
    return pacer;
}

void RequestPacers::shareWithFolder(const QString& folder)
{
    m_sharedPath = QDir(folder).filePath(QStringLiteral(".quillmark.pacing"));
    if (m_clock)
        return; // a test's clock is this process's alone
    for (auto it = m_pacers.cbegin(); it != m_pacers.cend(); ++it)
        it.value()->shareAllowance(m_sharedPath, sharedName(it.key().first, it.key().second));
}

void RequestPacers::forgetAllowances()
{
    for (RequestPacer* pacer : std::as_const(m_pacers))
        pacer->forgetAllowance();
}

} // namespace core
