/*
 * Bans made here go out through a server's runtime and are kept in the player history before they
 * are sent; timed ones also wait in m_pending, sorted by end. While any are pending, a one-second
 * timer runs liftDue, which opens each due ban's server runtime, asks "listbans", finds the entry,
 * sends the removal command for it, and then settles the kept record. m_lifts holds each ban's
 * lift progress (busy, retry time, whether a removal went unanswered, whether the wait was
 * reported) until the ban is settled. m_sentAs and m_sendCount order sends against list requests,
 * so listSeen does not mark a ban gone that the server had not yet received. The timer starts only
 * after start() has set m_started.
 */
#include "core/TimedBans.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include "core/ActionsLog.h"
#include "core/Players.h"
#include "core/ServerDirectory.h"
#include "core/ServerRuntime.h"
#include "core/SharedState.h"

namespace core {
namespace {

// A monotonic clock started on first use: it gives milliseconds since then and ignores changes to
// the wall clock, so retry times stay right when the system time is set.
qint64 steadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Its "host:port" text is compared against BanRecord::server in sectionOf to find the server's
// section.
QString serverKeyOf(const ServerEntry& entry)
{
    return toText(entry.host) + QLatin1Char(':') + QString::number(entry.port);
}

} // namespace

bool banEntryIsFor(const BanEntry& entry, const QByteArray& address)
{
    // banaddr without a width bans the one address: the list prints it with /32.
    if (entry.exception)
        return false;
    return entry.address == address || (!address.contains('/') && entry.address == address + "/32");
}

TimedBans::TimedBans(ServerDirectory& directory, QObject* parent) : QObject(parent), m_directory(directory)
{
    m_tick.setObjectName(QStringLiteral("timedBansTick"));
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] { liftDue(); });
}

void TimedBans::start()
{
    // Set first, because scheduleNext starts the timer only once this is true.
    m_started = true;
    // No file, no bans: a first start that is cancelled leaves the folder as it found it.
    const QString file = programFile(m_directory.folder(), kHistoryFile);
    if (QFileInfo::exists(file) && m_directory.historyUsable()) {
        // Cleared only when the file is read; otherwise whatever was pending stays.
        m_pending.clear();
        for (const BanRecord& ban : m_directory.history().bans({}, {}, true))
            if (ban.timed())
                m_pending.append(ban);
    }
    scheduleNext();
}

void TimedBans::scheduleNext()
{
    // Ascending by end, so liftDue can stop at the first ban that is not yet due.
    std::sort(m_pending.begin(), m_pending.end(),
        [](const BanRecord& a, const BanRecord& b) { return a.endsAt < b.endsAt; });
    // Each second while a timed ban is on: its end is a time of the wall clock, which may be set meanwhile.
    if (m_started && !m_pending.isEmpty()) {
        if (!m_tick.isActive())
            m_tick.start();
    } else {
        m_tick.stop();
    }
}

QList<BanRecord> TimedBans::pending() const
{
    return m_pending;
}

bool TimedBans::ban(
    ServerRuntime& runtime, const QByteArray& address, const QByteArray& name, const BanTerms& terms, QString* why)
{
    const auto failed = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!runtime.serverSetUp())
        return failed(tr("No server is set up."));
    BanRecord record;
    record.server = runtime.serverKey();
    record.address = address;
    record.name = name;
    record.reason = terms.reason.trimmed();
    record.bannedBy = toText(desktopUser());
    record.bannedAt = QDateTime::currentDateTimeUtc();
    // A given duration of zero or less becomes one second: with seconds = 0 the ban ends at
    // bannedAt + 1 s and is still timed.
    if (terms.seconds)
        record.endsAt = record.bannedAt.addSecs(qMax<qint64>(1, *terms.seconds));
    // Kept before it is sent: a program killed in between leaves a kept ban that is lifted (or found gone) at
    // its end, never a timed ban that nothing lifts.
    if (m_directory.historyUsable())
        record.id = m_directory.history().addBan(record);
    // The id stays 0 when the history is unusable or refuses the record; a permanent ban still
    // goes out, unkept.
    if (record.id == 0 && record.timed())
        return failed(tr("Nothing was sent: a timed ban must be kept in %1 to be lifted, and it cannot be (%2). "
                         "A permanent ban can still be made.")
                          .arg(kHistoryFile, m_directory.history().errorString()));
    // The kept record is dropped again, so the history never shows a ban that was not sent.
    if (!runtime.banAddress(address)) {
        if (record.id != 0)
            m_directory.history().dropBan(record.id);
        return failed(tr("Nothing was sent: the server's link is not open."));
    }
    if (record.id != 0) {
        // Each kept ban sent gets the next count. If listAsked() returned 4 before a list was
        // requested and this ban gets 5, that list's answer cannot mark this ban gone.
        m_sentAs.insert(record.id, ++m_sendCount);
        if (record.timed()) {
            m_pending.append(record);
            scheduleNext();
        }
        emit bansChanged(record.server);
    }
    return true;
}

std::optional<BanRecord> TimedBans::activeBan(const QString& server, const QByteArray& address) const
{
    if (!m_directory.history().isOpen())
        return std::nullopt;
    const QList<BanRecord> found = m_directory.history().bans(server, address, true);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

void TimedBans::listSeen(const QString& server, const QList<BanEntry>& entries, quint64 askedAfter)
{
    if (!m_directory.history().isOpen())
        return;
    for (const BanRecord& ban : m_directory.history().bans(server, {}, true)) {
        // A ban sent after the list was asked may simply not have reached the server before it answered.
        const quint64 sentAs = m_sentAs.value(ban.id, 0);
        // A ban sent in an earlier run has no entry and reads as 0, so it is always checked; a ban
        // being lifted is left to its lift.
        if (sentAs > askedAfter || m_lifts.value(ban.id).busy)
            continue;
        const bool listed = std::any_of(
            entries.cbegin(), entries.cend(), [&ban](const BanEntry& entry) { return banEntryIsFor(entry, ban.address); });
        if (!listed)
            settle(ban, BanRecord::State::Gone);
    }
}

void TimedBans::removedByHand(const QString& server, const BanEntry& entry)
{
    for (const BanRecord& ban : activeBans(server))
        if (banEntryIsFor(entry, ban.address))
            settle(ban, BanRecord::State::Lifted);
}

QList<BanRecord> TimedBans::activeBans(const QString& server) const
{
    if (!m_directory.history().isOpen())
        return {};
    return m_directory.history().bans(server, {}, true);
}

void TimedBans::settle(const BanRecord& ban, BanRecord::State state)
{
    m_directory.history().settleBan(ban.id, state);
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                        [&ban](const BanRecord& pending) { return pending.id == ban.id; }),
        m_pending.end());
    // Dropping the Lift also resets waitTold and the retry time for that id.
    m_lifts.remove(ban.id);
    scheduleNext();
    emit bansChanged(ban.server);
}

QByteArray TimedBans::sectionOf(const QString& server) const
{
    for (const ServerEntry& entry : m_directory.servers().servers())
        if (serverKeyOf(entry) == server)
            return entry.section;
    return {};
}

void TimedBans::liftDue(const QDateTime& now)
{
    const qint64 nowMs = steadyMs();
    // Iterates over a copy, because a lift that finishes at once can settle a ban and erase it
    // from m_pending.
    const QList<BanRecord> pending = m_pending;
    for (const BanRecord& ban : pending) {
        if (ban.endsAt > now)
            break; // soonest first
        // operator[] adds a default Lift for a ban seen for the first time, with a retry time of
        // 0, so that ban is lifted at once.
        const Lift& state = m_lifts[ban.id];
        if (state.busy || nowMs < state.retryAfterMs)
            continue;
        lift(ban);
    }
}

void TimedBans::lift(const BanRecord& ban)
{
    const QByteArray section = sectionOf(ban.server);
    if (section.isEmpty()) {
        // The section is left empty, so nothing is released; the lift waits kRetryMs and is tried
        // again.
        finishLift(ban.id, {}, true, tr("%1 is not in the server list").arg(ban.server));
        return;
    }
    // Marked busy before the runtime is opened, so later ticks do not start a second lift while
    // this one waits.
    m_lifts[ban.id].busy = true;
    // The server's runtime, opened for the lift when nothing else holds it, and let go after.
    m_directory.openRuntime(section, [this, ban, section](ServerRuntime* runtime, bool) {
        if (!runtime) {
            finishLift(ban.id, {}, true, tr("%1 is not in the server list").arg(ban.server));
            return;
        }
        liftWithRuntime(ban, runtime, section);
    });
}

void TimedBans::liftWithRuntime(const BanRecord& ban, ServerRuntime* runtime, const QByteArray& section)
{
    // Never with an empty password, nor while the server refuses the one given: each refusal counts against
    // an allowance all of the server's admins share.
    if (!runtime->serverSetUp() || runtime->state().serverAddr.password.isEmpty()) {
        finishLift(ban.id, section, true, tr("no rcon password is kept for %1").arg(runtime->shownName()));
        return;
    }
    // A paused session is handled as a refusal, and nothing is asked, so no further refusal is
    // counted.
    if (runtime->session().backgroundPaused()) {
        finishLift(ban.id, section, true, tr("%1 refuses the password").arg(runtime->shownName()));
        return;
    }
    // A guarded pointer, so the answer sees null if the runtime is deleted meanwhile.
    QPointer<ServerRuntime> alive = runtime;
    // A removal elsewhere renumbers the list: the number goes out only once the list as it is now shows it.
    const bool asked = runtime->session().ask(
        "listbans",
        [this, ban, alive, section](const AskedAnswers::Answer& answer) {
            listForLift(ban, alive, section, answer.answered, answer.text);
        },
        this, RequestPriority::Scheduled, AskedAnswers::Audience::AskerOnly);
    if (!asked)
        finishLift(ban.id, section, true, tr("the server's link is not open"));
}

void TimedBans::listForLift(
    const BanRecord& ban, ServerRuntime* runtime, const QByteArray& section, bool answered, const QByteArray& text)
{
    if (!runtime) {
        // The runtime is gone, so the empty section means nothing is released; the lift is
        // retried.
        finishLift(ban.id, {}, true);
        return;
    }
    const QList<BanEntry> entries = readBanList(text);
    // An empty list is answered with nothing at all; other text without entries is no list (a refusal).
    if (!answered || (entries.isEmpty() && !text.trimmed().isEmpty())) {
        finishLift(ban.id, section, true, tr("its ban list could not be read"));
        return;
    }
    const auto found = std::find_if(
        entries.cbegin(), entries.cend(), [&ban](const BanEntry& entry) { return banEntryIsFor(entry, ban.address); });
    if (found == entries.cend()) {
        // After an unanswered removal, a missing entry means that removal worked (Lifted);
        // otherwise someone else took it off (Gone).
        const bool sentBefore = m_lifts.value(ban.id).bandelSent;
        runtime->tell(sentBefore ? tr("The timed ban on %1 is lifted.").arg(toText(ban.address))
                                 : tr("The timed ban on %1 ended, but someone else had already taken it off the "
                                      "server's list: it is not put back.")
                                       .arg(toText(ban.address)));
        settle(ban, sentBefore ? BanRecord::State::Lifted : BanRecord::State::Gone);
        // Released here because this path does not go through finishLift.
        m_directory.release(section);
        return;
    }
    // The command is built from the entry as it is listed now, so it carries the entry's current
    // number.
    const QByteArray command = removeBanCommand(*found);
    QPointer<ServerRuntime> alive = runtime;
    const bool asked = runtime->session().ask(
        command,
        [this, ban, alive, section, command](const AskedAnswers::Answer& answer) {
            if (!answer.answered) {
                // It may have gone through: the next read of the list tells.
                m_lifts[ban.id].bandelSent = true;
                finishLift(ban.id, section, true, tr("the server did not answer %1").arg(toText(command)));
                return;
            }
            if (alive)
                alive->tell(tr("The timed ban on %1 ended: lifted (%2).").arg(toText(ban.address), toText(command)));
            settle(ban, BanRecord::State::Lifted);
            m_directory.release(section);
        },
        this, RequestPriority::Scheduled);
    if (!asked)
        finishLift(ban.id, section, true, tr("the server's link is not open"));
}

// Every lift that does not settle ends here: busy is cleared so liftDue may try again once
// retryAfterMs has passed, and the runtime is released when a section was opened.
void TimedBans::finishLift(qint64 id, const QByteArray& section, bool retry, const QString& waitReason)
{
    Lift& state = m_lifts[id];
    state.busy = false;
    if (retry)
        state.retryAfterMs = steadyMs() + kRetryMs;
    if (!section.isEmpty())
        m_directory.release(section);
    // The wait is reported only the first time for each ban; waitTold stays set until settle
    // removes the Lift, and the message shows for 15000 ms.
    if (!waitReason.isEmpty() && !std::exchange(state.waitTold, true)) {
        const auto ban = std::find_if(
            m_pending.cbegin(), m_pending.cend(), [id](const BanRecord& pending) { return pending.id == id; });
        if (ban != m_pending.cend())
            emit statusMessage(
                tr("The timed ban on %1 is due but not lifted yet: %2. It is tried again.")
                    .arg(toText(ban->address), waitReason),
                15000);
    }
}

} // namespace core
