#include "core/ServerDirectory.h"

#include <QMetaObject>

#include <utility>

#include "core/ColourCodes.h"
#include "core/Ini.h"
#include "core/MessageStore.h"
#include "core/Number.h"
#include "core/TaskSchedule.h"
#include "core/TranscriptLog.h"

#include <QDateTime>
#include "core/TimedBans.h"

namespace core {

ServerDirectory::ServerDirectory(const QString& programFolder, QObject* parent)
    : QObject(parent), m_folder(programFolder), m_servers(programFolder), m_passwords(m_servers)
{
    // Status queries share the server's allowance with rcon: they wait their turn in the same pacer, behind
    // everything the admin asked for.
    m_poller = std::make_unique<ServerPoller>(pacedGate());
    connect(m_poller.get(), &ServerPoller::serverChanged, this, &ServerDirectory::polled);
    m_listModel = std::make_unique<ServerListModel>(m_servers, *m_poller);
    connect(this, &ServerDirectory::broadcastingChanged, m_listModel.get(), &ServerListModel::setBroadcasting);
    m_timedBans = std::make_unique<TimedBans>(*this);
    connect(m_timedBans.get(), &TimedBans::statusMessage, this, &ServerDirectory::statusMessage);
}

ServerDirectory::~ServerDirectory()
{
    // The stays as they stand at the end, for the next start to go on with.
    if (m_watchStaysRead && m_watchStays.changed())
        m_watchStays.save(programFile(m_folder, kWatchStaysFile));
    // The runtimes (and their sessions) go before the services they report to.
    const auto runtimes = std::exchange(m_runtimes, {});
    m_timedBans.reset();
    qDeleteAll(runtimes);
    m_listModel.reset();
    m_poller.reset();
}

void ServerDirectory::load()
{
    m_servers.load();
    m_listModel->reload();
    readHistorySettings();
}

void ServerDirectory::reloadServers()
{
    m_servers.load();
    m_listModel->reload();
    for (ServerRuntime* runtime : std::as_const(m_runtimes))
        if (const ServerEntry* entry = m_servers.find(runtime->section()))
            runtime->rename(*entry);
}

void ServerDirectory::readHistorySettings()
{
    // Missing or not a number: once a minute; 0 turns the history's own asks off.
    const QByteArray poll = readIni("history", "PollSeconds", iniPath());
    m_historyPollSeconds = poll == kMissingValue ? 60 : qMax(0, int(leadingNumber(poll)));
    QString error;
    if (!m_watchList.load(programFile(m_folder, kWatchListFile), &error))
        emit statusMessage(tr("The watch list could not be read: %1").arg(error), 15000);
    // Who was announced when the program last ran: a player who stayed is not announced again.
    m_watchStaysRead = true;
    if (!m_watchStays.load(programFile(m_folder, kWatchStaysFile), &error))
        emit statusMessage(tr("%1 could not be read: %2").arg(kWatchStaysFile, error), 15000);
}

bool ServerDirectory::historyUsable()
{
    if (std::exchange(m_historyOpened, true))
        return m_history.isOpen();
    if (m_history.open(programFile(m_folder, kHistoryFile)))
        return true;
    // Told once a run, in the status bar as the console's log is; everything else works on without a history,
    // and the Players window says why it has none.
    m_historyFailureTold = true;
    emit statusMessage(tr("The player history is not kept in this run: %1.").arg(m_history.errorString()), 30000);
    return false;
}

ServerRuntime& ServerDirectory::firstRuntime()
{
    if (ServerRuntime* first = runtime(firstServerSection()))
        return *first;
    const ServerEntry* entry = m_servers.find(firstServerSection());
    ServerEntry server = entry ? *entry : ServerEntry{firstServerSection(), {}, {}, 0, {}};
    ServerRuntime* first = addRuntime(server);
    first->setSetInConsoleIni(!m_servers.firstInFile());
    return *first;
}

ServerRuntime* ServerDirectory::runtime(const QByteArray& section) const
{
    return m_runtimes.value(section);
}

ServerRuntime* ServerDirectory::runtimeByKey(const QString& serverKey) const
{
    for (ServerRuntime* runtime : m_runtimes)
        if (runtime->serverSetUp() && runtime->serverKey() == serverKey)
            return runtime;
    return nullptr;
}

QList<ServerRuntime*> ServerDirectory::runtimes() const
{
    // In the order of the list, so that every caller sees them alike.
    QList<ServerRuntime*> inOrder;
    for (const ServerEntry& entry : m_servers.servers())
        if (ServerRuntime* runtime = m_runtimes.value(entry.section))
            inOrder.append(runtime);
    return inOrder;
}

ServerRuntime* ServerDirectory::addRuntime(const ServerEntry& entry)
{
    auto* runtime = new ServerRuntime(entry, m_folder, this);
    runtime->setTimedBans(m_timedBans.get());
    if (m_schedulesPaused) {
        runtime->messTimer().stop();
        runtime->setSchedulesPaused(true);
    }
    m_runtimes.insert(entry.section, runtime);
    const QByteArray section = entry.section;
    connect(runtime, &ServerRuntime::playersSeen, this,
        [this, section](const QList<SeenPlayer>& players, bool whole) { playersSeen(section, players, whole); });
    connect(runtime, &ServerRuntime::scheduleReloaded, this,
        [this, section, runtime] { emit broadcastingChanged(section, runtime->broadcasts()); });
    connect(runtime, &ServerRuntime::actionRecorded, this, [this, section] { emit actionRecorded(section); });
    // The list tells a server that refuses the password apart from one that is simply up.
    connect(&runtime->session(), &ServerSession::backgroundPausedChanged, this, [this, section](bool refused) {
        m_listModel->setPasswordState(
            section, refused ? ServerListModel::Password::Refused : ServerListModel::Password::Taken);
    });
    emit runtimeAdded(runtime);
    emit broadcastingChanged(section, runtime->broadcasts());
    return runtime;
}

void ServerDirectory::lookUpPassword(const ServerEntry& entry, std::function<void(std::optional<QByteArray>)> done)
{
    // One rule for every server, the first included: the settings file where the admin keeps it, else the
    // keyring, else what was given this run. A NUL would end the request early: it is never sent.
    m_passwords.password(entry.section, [done = std::move(done)](std::optional<QByteArray> password) {
        if (password)
            password->replace(QByteArray(1, '\0'), QByteArray());
        done(std::move(password));
    });
}

void ServerDirectory::makeRuntime(
    const QByteArray& section, std::function<void(ServerRuntime*, bool passwordMissing)> made)
{
    if (ServerRuntime* open = runtime(section)) {
        QMetaObject::invokeMethod(
            this, [made, open = QPointer<ServerRuntime>(open)] { made(open, false); }, Qt::QueuedConnection);
        return;
    }
    const ServerEntry* entry = m_servers.find(section);
    if (!entry) {
        QMetaObject::invokeMethod(this, [made] { made(nullptr, false); }, Qt::QueuedConnection);
        return;
    }
    const ServerEntry server = *entry;
    lookUpPassword(server, [this, server, made](std::optional<QByteArray> password) {
        ServerRuntime* runtime = this->runtime(server.section);
        if (!runtime) {
            if (!m_servers.find(server.section)) {
                made(nullptr, false);
                return; // removed meanwhile
            }
            runtime = addRuntime(server);
            connectWith(*runtime, server, password);
        }
        made(runtime, !password.has_value());
    });
}

void ServerDirectory::openRuntime(const QByteArray& section, Ready ready)
{
    if (runtime(section)) {
        // Held at once: a holder letting go meanwhile must not end the runtime this one is about to get.
        ++m_holders[section];
        makeRuntime(section, [ready](ServerRuntime* runtime, bool passwordMissing) {
            if (ready)
                ready(runtime, passwordMissing);
        });
        return;
    }
    makeRuntime(section, [this, ready](ServerRuntime* runtime, bool passwordMissing) {
        if (runtime)
            ++m_holders[runtime->section()];
        if (ready)
            ready(runtime, passwordMissing);
    });
}

bool ServerDirectory::broadcasting(const QByteArray& section) const
{
    const ServerRuntime* found = runtime(section);
    return found && found->broadcasts();
}

QString ServerDirectory::actionsLogPath(const QByteArray& section) const
{
    return programFile(serverFilesFolder(m_folder, section), kActionsLogFile);
}

void ServerDirectory::connectRuntime(const QByteArray& section)
{
    ServerRuntime* target = runtime(section);
    const ServerEntry* entry = m_servers.find(section);
    if (!target || !entry)
        return;
    target->setSetInConsoleIni(isFirstServer(section) && !m_servers.firstInFile());
    const ServerEntry server = *entry;
    QPointer<ServerRuntime> alive = target;
    lookUpPassword(server, [this, alive, server](std::optional<QByteArray> password) {
        if (!alive)
            return;
        connectWith(*alive, server, password);
    });
}

void ServerDirectory::connectWith(
    ServerRuntime& runtime, const ServerEntry& server, const std::optional<QByteArray>& password)
{
    runtime.connectTo(server, password.value_or(QByteArray()), password.has_value());
    m_listModel->setPasswordState(
        server.section, password ? ServerListModel::Password::Taken : ServerListModel::Password::Missing);
    if (!password)
        emit passwordNeeded(server.section);
}

void ServerDirectory::release(const QByteArray& section)
{
    auto holders = m_holders.find(section);
    if (holders != m_holders.end() && --holders.value() <= 0)
        m_holders.erase(holders);
    dropIfUnheld(section);
}

void ServerDirectory::dropIfUnheld(const QByteArray& section)
{
    ServerRuntime* released = runtime(section);
    // The first server's runtime stays for the whole run, as its tab does.
    if (!released || isFirstServer(section) || m_holders.contains(section))
        return;
    // Its schedule and tasks go on without a tab (and without the history's asks).
    released->setHistoryPollSeconds(0);
    if (released->broadcasts() || released->runsTasks())
        return;
    forget(section);
}

void ServerDirectory::forget(const QByteArray& section)
{
    if (isFirstServer(section))
        return;
    ServerRuntime* gone = m_runtimes.take(section);
    m_holders.remove(section);
    if (!gone)
        return;
    // Nothing of a server that went may go out any more: no say, no poll for the history.
    gone->messTimer().stop();
    gone->tasks().timer().stop();
    gone->setHistoryPollSeconds(0);
    emit runtimeRemoved(section);
    emit broadcastingChanged(section, false);
    m_listModel->setPasswordState(section, ServerListModel::Password::Taken);
    gone->deleteLater();
}

void ServerDirectory::startBroadcastingServers()
{
    for (const ServerEntry& entry : m_servers.servers()) {
        if (isFirstServer(entry.section) || runtime(entry.section))
            continue;
        const QString files = serverFilesFolder(m_folder, entry.section);
        // Its tasks run without a tab too.
        if (scheduleHasContent(programFile(files, kMessagesFile))
            || TaskSchedule::fileHasEnabledTasks(programFile(files, kTasksFile)))
            makeRuntime(entry.section, [](ServerRuntime*, bool) {});
    }
}

void ServerDirectory::startPolling()
{
    QList<ServerPoller::Server> list;
    for (const ServerEntry& entry : m_servers.servers())
        list.append({entry.section, entry.host, entry.port});
    m_poller->setServers(list);
    m_listModel->reload();
    m_poller->start();
}

void ServerDirectory::polled(const QByteArray& section)
{
    const ServerPoller::ServerState polled = m_poller->state(section);
    // A runtime's connection state follows the poll of its server, with nothing typed.
    if (ServerRuntime* runtime = this->runtime(section); runtime && runtime->serverSetUp()) {
        if (polled.state == ServerPoller::State::Up) {
            runtime->session().statusPolled(true, 0);
            runtime->serverMapSeen(polled.status.map());
        } else if (polled.state == ServerPoller::State::NoAnswer)
            runtime->session().statusPolled(false, m_poller->msSinceAnswer(section));
    }
    // The status query lists names only: what it finds goes to the history too, in use or not.
    if (polled.state != ServerPoller::State::Up || !m_servers.find(section))
        return;
    QList<SeenPlayer> players;
    for (const StatusPlayer& player : polled.status.players)
        players.append({player.name, {}});
    playersSeen(section, players, true);
}

void ServerDirectory::playersSeen(const QByteArray& section, const QList<SeenPlayer>& players, bool whole)
{
    const ServerEntry* entry = m_servers.find(section);
    if (!entry)
        return;
    const QString server = toText(entry->host) + QLatin1Char(':') + QString::number(entry->port);
    const QString serverName = entry->name.isEmpty() ? QString() : toText(stripColourCodes(entry->name));
    if (historyUsable() && !m_history.record(server, serverName, players, QDateTime::currentDateTimeUtc(), whole)
        && !m_historyFailureTold) {
        m_historyFailureTold = true;
        emit statusMessage(m_history.errorString(), 15000);
    }
    const QString shownServer = serverName.isEmpty() ? server : serverName;
    ServerRuntime* runtime = this->runtime(section);
    for (const WatchStays::Notice& notice : m_watchStays.observe(server, players, m_watchList, whole)) {
        const QString who = toText(stripColourCodes(notice.player.name)).trimmed()
            + (notice.player.address.isEmpty() ? QString()
                                                : QStringLiteral(" (") + toText(notice.player.address) + QLatin1Char(')'));
        const QString line = tr("Watched player on this server: %1 (watching \"%2\")").arg(who, toText(notice.entry));
        // In the server's console and its transcript; a server without a runtime has its transcript only.
        if (runtime)
            runtime->tell(line);
        else
            TranscriptLog(transcriptFolder(m_folder, section)).addText(toBytes(QStringLiteral("(") + line + QLatin1Char(')')));
        emit watchedPlayerSeen(tr("Watched player on %1").arg(shownServer), tr("%1 is on %2").arg(who, shownServer));
    }
    // Kept for the next start when they changed, and once a minute while they stand (the time of the last
    // answer tells the next start whether its first answer continues them).
    if (m_watchStaysRead
        && (m_watchStays.changed() || QDateTime::currentMSecsSinceEpoch() - m_watchStays.savedMs() > 60000)) {
        QString error;
        if (!m_watchStays.save(programFile(m_folder, kWatchStaysFile), &error) && !m_watchStaysFailureTold) {
            m_watchStaysFailureTold = true;
            emit statusMessage(tr("%1 could not be written: %2").arg(kWatchStaysFile, error), 15000);
        }
    }
}

QList<RunningWork> ServerDirectory::runningWork() const
{
    QList<RunningWork> work;
    for (ServerRuntime* runtime : runtimes()) {
        if (runtime->broadcasts())
            work.append({tr("%1: scheduled messages").arg(runtime->shownName()), {}});
        // Each task that is on, with its next run where it runs at a time (a map change has none).
        for (const Task& task : runtime->tasks().tasks()) {
            if (!task.enabled)
                continue;
            const std::optional<QDateTime> next = runtime->tasks().nextRunOf(task.id);
            work.append({tr("%1: task \"%2\"").arg(runtime->shownName(), toText(task.command)),
                next ? *next : QDateTime()});
        }
    }
    for (const BanRecord& ban : m_timedBans->pending()) {
        const ServerEntry* entry = nullptr;
        for (const ServerEntry& candidate : m_servers.servers())
            if (toText(candidate.host) + QLatin1Char(':') + QString::number(candidate.port) == ban.server)
                entry = &candidate;
        const QString server
            = entry && !entry->name.isEmpty() ? toText(stripColourCodes(entry->name)) : ban.server;
        work.append({tr("%1: lift the ban on %2").arg(server, toText(ban.address)), ban.endsAt});
    }
    std::stable_sort(work.begin(), work.end(), [](const RunningWork& a, const RunningWork& b) {
        if (a.next.isValid() != b.next.isValid())
            return a.next.isValid();
        return a.next < b.next;
    });
    return work;
}

void ServerDirectory::setSchedulesPaused(bool paused)
{
    m_schedulesPaused = paused;
    for (ServerRuntime* runtime : std::as_const(m_runtimes)) {
        runtime->setSchedulesPaused(paused);
        if (paused)
            runtime->messTimer().stop();
        else if (!runtime->messTimer().isActive())
            runtime->messTimer().start();
    }
}

} // namespace core
