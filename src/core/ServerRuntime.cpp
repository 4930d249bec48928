#include "core/ServerRuntime.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <utility>

#include "core/Bans.h"
#include "core/Broadcast.h"
#include "core/ColourCodes.h"
#include "core/Ini.h"
#include "core/MessageStore.h"
#include "core/ServerLists.h"
#include "core/TaskSchedule.h"
#include "core/TranscriptLog.h"
#include "core/VariableWatch.h"

namespace core {

namespace {
bool tasksRunHere = true;
} // namespace

void ServerRuntime::setTasksRunHere(bool run)
{
    tasksRunHere = run;
}

ServerRuntime::ServerRuntime(const ServerEntry& entry, const QString& programFolder, QObject* parent)
    : QObject(parent), m_entry(entry), m_programFolder(programFolder), m_session(this)
{
    // Each server but the first keeps its users.txt and messages.txt in a folder of its own; the console's
    // look and the property groups are console.ini's, shared by all.
    const QString files = serverFilesFolder(programFolder, entry.section);
    if (files != programFolder)
        QDir().mkpath(files);
    setProgramFolder(m_state, files);
    m_state.iniPath = programFile(programFolder, kIniFile);
    m_state.secondTick = 1;
    reloadSchedule();
    buildTasks(files);

    m_transcript = std::make_unique<TranscriptLog>(transcriptFolder(programFolder, entry.section));
    m_transcript->setTotalLimit(transcriptTotalLimit(readIniFile(m_state.iniPath)));
    connect(m_transcript.get(), &TranscriptLog::writeFailed, this, [this](const QString& reason) {
        // Told once in the status bar: the console works on without its log.
        if (!std::exchange(m_transcriptFailureTold, true))
            emit statusMessage(tr("The console's log could not be written: %1").arg(reason), 15000);
    });
    connect(m_transcript.get(), &TranscriptLog::oldLogsRemoved, this, [this](int files, qint64 bytes) {
        emit statusMessage(tr("The console's log reached its limit: %n older file(s) (%1 MB) removed.", "", files)
                               .arg(double(bytes) / (1024 * 1024), 0, 'f', 1),
            15000);
    });
    connect(&m_session, &ServerSession::datagramArrived, m_transcript.get(),
        [this](const QByteArray&, const QByteArray& text) {
            if (!text.isEmpty())
                m_transcript->queueText(text);
        });

    m_messTimer.setObjectName(QStringLiteral("MessTimer"));
    m_messTimer.setInterval(1000);
    connect(&m_messTimer, &QTimer::timeout, this, &ServerRuntime::messTick);
    m_messTimer.start();

    m_historyPoll.setObjectName(QStringLiteral("historyPoll"));
    connect(&m_historyPoll, &QTimer::timeout, this, &ServerRuntime::pollForHistory);
    connect(&m_session, &ServerSession::backgroundPausedChanged, this, &ServerRuntime::backgroundPausedChanged);
    connect(&m_session, &ServerSession::queuedDropped, this, [this](const QList<QByteArray>& commands) {
        QStringList shown;
        for (const QByteArray& command : commands)
            shown.append(toText(command.trimmed()));
        tell(tr("not sent, the server's address changed while they waited: %1").arg(shown.join(QStringLiteral("; "))));
    });
    connect(&m_session, &ServerSession::playerListEnded, this,
        [this](ServerSession::PlayerList outcome, const QString& reason, const QByteArray& answer) {
            const bool forAdmin = m_playerListsForAdmin.isEmpty() ? false : m_playerListsForAdmin.takeFirst();
            m_tasks->mapSeen(currentMap(answer));
            // The table is parsed once, here, and handed on to whoever keeps or checks players.
            if (const std::optional<SeenPlayers> seen = statusTablePlayers(answer))
                emit playersSeen(seen->players, seen->whole);
            emit playerListEnded(outcome, reason, forAdmin);
        });

    // Watched variables are read with the history's poll; the list is read once, at start.
    m_variableWatch = std::make_unique<VariableWatch>(m_session);
    QFile watched(programFile(programFolder, QString::fromLatin1(kWatchedVariablesFile)));
    if (watched.open(QIODevice::ReadOnly))
        m_variableWatch->setNames(watchedVariablesFor(watched.readAll(), entry.section));
    connect(m_variableWatch.get(), &VariableWatch::changed, this,
        [this](const QByteArray& name, const QByteArray& before, const QByteArray& now) {
            const QString change = tr("%1 changed from \"%2\" to \"%3\"").arg(toText(name), toText(before), toText(now));
            emit backgroundNote(change);
            emit watchedVariableChanged(tr("Variable changed on %1").arg(shownName()), change);
        });
}

ServerRuntime::~ServerRuntime()
{
    // Changes whose reply has not come yet are logged as they stand: the log holds every change that left.
    for (const auto& [command, sentAt] : m_session.changesAwaitingReply())
        recordChange(command, sentAt, Action::Outcome::Unsettled, {});
}

void ServerRuntime::buildTasks(const QString& filesFolder)
{
    m_desktopUser = desktopUser();
    m_actionsLogPath = programFile(filesFolder, kActionsLogFile);
    connect(&m_session, &ServerSession::changeSettled, this,
        [this](const QByteArray& command, const QDateTime& sentAt, ServerSession::ChangeOutcome outcome,
            const QByteArray& text) {
            switch (outcome) {
            case ServerSession::ChangeOutcome::Answered: {
                const QByteArray line = taskResult(true, text);
                recordChange(
                    command, sentAt, Action::Outcome::Answered, line == "(nothing printed)" ? QByteArray() : line);
                break;
            }
            case ServerSession::ChangeOutcome::PasswordRefused:
                recordChange(command, sentAt, Action::Outcome::PasswordRefused, {});
                break;
            case ServerSession::ChangeOutcome::NoAnswer:
                recordChange(command, sentAt, Action::Outcome::NoAnswer, {});
                break;
            case ServerSession::ChangeOutcome::NotDelivered:
                recordChange(command, sentAt, Action::Outcome::NotDelivered, text);
                break;
            }
        });

    const auto send = [this](const QByteArray& command, RequestPriority priority, TaskSchedule::Done done) {
        // A run the admin asked for shows in the console like a typed command; scheduled ones say one dim line.
        const bool forAdmin = priority == RequestPriority::Admin;
        const bool asked = m_session.ask(
            command, [done](const AskedAnswers::Answer& answer) { done(answer.answered, answer.text); }, this,
            priority, forAdmin ? AskedAnswers::Audience::Everyone : AskedAnswers::Audience::AskerOnly);
        if (asked && forAdmin)
            emit commandSent(command);
        return asked;
    };
    const auto hold = [this] {
        // Never while the admin has paused every schedule, never without a password (each refusal uses up an
        // allowance the server's admins share), and not while the server refuses the one given.
        if (m_schedulesPaused)
            return TaskSchedule::Hold::Paused;
        if (m_state.serverAddr.password.isEmpty())
            return TaskSchedule::Hold::NoPassword;
        if (!m_session.link().isOpen())
            return TaskSchedule::Hold::NoLink;
        if (m_session.backgroundPaused())
            return TaskSchedule::Hold::PasswordRefused;
        return TaskSchedule::Hold::None;
    };
    m_tasks = std::make_unique<TaskSchedule>(programFile(filesFolder, kTasksFile), send, hold);
    // Queued: what the first look at the schedule tells reaches a console shown for the runtime right after.
    connect(m_tasks.get(), &TaskSchedule::told, this, &ServerRuntime::note, Qt::QueuedConnection);
    connect(m_tasks.get(), &TaskSchedule::changed, this, &ServerRuntime::tasksChanged);
    connect(m_tasks.get(), &TaskSchedule::ran, this, [this](int, const QByteArray& command, const QByteArray& result) {
        emit backgroundNote(tr("task \"%1\": %2").arg(toText(command), toText(result)));
    });
    if (!tasksRunHere)
        return;
    QString error;
    if (!m_tasks->load(&error)) {
        const QString told
            = tr("The tasks in %1 could not be read: %2. None of them runs in this run.").arg(m_tasks->path(), error);
        QMetaObject::invokeMethod(this, [this, told] { emit note(told); }, Qt::QueuedConnection);
    }
}

void ServerRuntime::recordChange(
    const QByteArray& command, const QDateTime& sentAt, Action::Outcome outcome, const QByteArray& answer)
{
    const Action action{sentAt, m_desktopUser, loggedCommand(command), outcome, answer};
    QString error;
    if (!appendAction(m_actionsLogPath, action, &error) && !std::exchange(m_actionsFailureTold, true))
        emit statusMessage(tr("The actions log %1 could not be written: %2").arg(m_actionsLogPath, error), 15000);
    emit actionRecorded(action);
}

bool ServerRuntime::runsTasks() const
{
    return m_tasks->hasEnabledTasks();
}

void ServerRuntime::serverMapSeen(const QByteArray& map)
{
    m_tasks->mapSeen(map);
}

QString ServerRuntime::name() const
{
    // Titles cannot draw colour codes. A server of the list without a name is known by its section; the first
    // server without one keeps the titles it always had.
    if (m_entry.name.isEmpty())
        return isFirstServer(m_entry.section) ? QString() : toText(m_entry.section);
    return toText(stripColourCodes(m_entry.name));
}

QString ServerRuntime::shownName() const
{
    const QString plain = name();
    if (!plain.isEmpty())
        return plain;
    return m_serverSetUp ? serverKey() : tr("Server");
}

QString ServerRuntime::serverKey() const
{
    return toText(m_entry.host) + QLatin1Char(':') + QString::number(m_entry.port);
}

void ServerRuntime::connectTo(const ServerEntry& entry, const QByteArray& password, bool passwordKnown)
{
    const bool moved = m_serverSetUp && (entry.host != m_entry.host || entry.port != m_entry.port);
    const bool renamedNow = entry.name != m_entry.name;
    m_entry = entry;
    m_serverSetUp = true;
    m_state.serverAddr.host = entry.host;
    m_state.serverAddr.port = entry.port;
    m_state.serverAddr.password = password;
    m_session.setPassword(password);
    m_session.setPasswordMissing(!passwordKnown);
    m_noPasswordTold = false;
    if (moved) {
        // The names the old server gave may not be this one's, nor its map.
        forgetCompletionNames();
        m_tasks->forgetMap();
    }
    // Towards the new address when it moved: a request must never reach the server it no longer means.
    m_session.open(entry.host, entry.port);
    if (renamedNow)
        emit renamed();
}

void ServerRuntime::tell(const QString& line)
{
    emit note(line);
    // As the console shows it: in brackets, the program's own words.
    m_transcript->addText(toBytes(QStringLiteral("(") + line + QLatin1Char(')')));
}

void ServerRuntime::rename(const ServerEntry& entry)
{
    if (entry.name == m_entry.name)
        return;
    m_entry.name = entry.name;
    emit renamed();
}

void ServerRuntime::rereadConsoleIniPassword()
{
    if (!m_setInConsoleIni || !m_serverSetUp)
        return;
    // A Password taken out of console.ini (kept in the keyring now) leaves the one in use as it is.
    const QByteArray content = readIniFile(m_state.iniPath);
    const QList<QByteArray> keys = iniKeyNamesFrom("server", content);
    if (std::none_of(keys.begin(), keys.end(),
            [](const QByteArray& k) { return k.compare("Password", Qt::CaseInsensitive) == 0; }))
        return;
    QByteArray password = readIniFrom("server", "Password", content);
    password.replace(QByteArray(1, '\0'), QByteArray());
    m_state.serverAddr.password = password;
    m_session.setPassword(password);
    m_session.setPasswordMissing(false);
}

void ServerRuntime::reloadSchedule()
{
    loadSchedule(m_state);
    emit scheduleReloaded();
}

bool ServerRuntime::broadcasts() const
{
    return scheduleHasContent(m_state.messPath);
}

void ServerRuntime::messTick()
{
    const QList<QByteArray> requests = broadcastTick(
        m_state.secondTick, m_state.scheduleRows, scheduleHasContent(m_state.messPath), m_session.prefix());
    if (m_session.backgroundPaused()) {
        // Each would be one more wrong password: counted, and told once the server takes the password again,
        // rather than sent in a burst then.
        m_skippedBroadcasts += int(requests.size());
    } else if (!requests.isEmpty() && m_state.serverAddr.password.isEmpty()) {
        // No password is kept for the server: each say would be refused, and each refusal uses up an allowance
        // all of the server's admins share. Told once, not sent.
        if (!std::exchange(m_noPasswordTold, true))
            emit note(tr("Scheduled messages wait for the rcon password: none is known for this server yet "
                         "(give it with Edit... in the server list)."));
    } else {
        for (const QByteArray& request : requests)
            m_session.sendRequest(request, RequestPriority::Scheduled);
    }
}

bool ServerRuntime::broadcastNow(const QByteArray& message)
{
    // The very request the timer sends for the row, asked for by the admin: it goes ahead of the schedule.
    return m_session.sendRequest(sayRequest(m_session.prefix(), message), RequestPriority::Admin);
}

void ServerRuntime::backgroundPausedChanged(bool paused)
{
    m_pausedReason = paused ? tr("Scheduled messages, tasks and background reads are paused: the server refuses "
                                 "the password. What you type is still sent.")
                            : QString();
    emit pausedReasonChanged(m_pausedReason);
    if (paused)
        return;
    const int skipped = std::exchange(m_skippedBroadcasts, 0);
    if (skipped > 0) {
        const QString told = tr("%n scheduled message(s) skipped while the server refused the password.", "", skipped);
        emit statusMessage(told, 15000);
        emit note(told);
    }
    if (const int skippedTasks = m_tasks->takeSkippedWhilePaused(); skippedTasks > 0)
        emit note(tr("%n task run(s) skipped while the server refused the password.", "", skippedTasks));
}

void ServerRuntime::logCommand(const QByteArray& command)
{
    m_transcript->addCommand(command);
}

void ServerRuntime::setHistoryPollSeconds(int seconds)
{
    if (seconds <= 0) {
        m_historyPoll.stop();
        return;
    }
    if (m_historyPoll.isActive() && m_historyPoll.interval() == seconds * 1000)
        return;
    m_historyPoll.start(seconds * 1000);
}

void ServerRuntime::pollForHistory()
{
    // Without a password every ask would be refused, and each refusal uses up the server's allowance; while
    // it refuses the one given, background asks wait anyway. One ask at a time: a slow server is not flooded.
    if (m_state.serverAddr.password.isEmpty() || m_session.backgroundPaused() || m_historyAskOut)
        return;
    // Harmless (it only reads), for the history only: the admin did not ask, so the console does not show it.
    m_historyAskOut = true;
    const bool asked = m_session.ask(
        "status",
        [this](const AskedAnswers::Answer& answer) {
            m_historyAskOut = false;
            m_tasks->mapSeen(currentMap(answer.text));
            if (const std::optional<SeenPlayers> seen = statusTablePlayers(answer.text))
                emit playersSeen(seen->players, seen->whole);
        },
        this, RequestPriority::Background, AskedAnswers::Audience::AskerOnly);
    if (!asked)
        m_historyAskOut = false;
    m_variableWatch->poll();
}

void ServerRuntime::requestPlayerList(bool forAdmin)
{
    m_playerListsForAdmin.append(forAdmin);
    // A window's own look at the list (a kick's check, the list after a kick) is for the window, not the console.
    if (forAdmin)
        m_session.requestPlayerList(m_state.usersPath);
    else
        m_session.requestPlayerList(m_state.usersPath, RequestPriority::Admin, AskedAnswers::Audience::AskerOnly);
}

void ServerRuntime::withCompletionNames(std::function<void(const QList<QByteArray>&)> use)
{
    if (m_completion.known) {
        use(m_completion.names);
        return;
    }
    // Without a password both lists would only be refused, each refusal counting against the server's allowance.
    if (m_state.serverAddr.password.isEmpty()) {
        use({});
        return;
    }
    m_completion.waiting.append(std::move(use));
    if (m_completion.asking)
        return;
    m_completion.asking = true;
    // Both lists are asked in turn; the second's answer hands the names on. A server that gives neither
    // (a refused password) leaves them empty for this connection: Tab then does nothing.
    const int generation = m_completionGeneration;
    auto commands = std::make_shared<NameList>();
    // Some 350 lines the admin never asked to read: they go to completion only, with one line saying so.
    m_session.ask(
        "cmdlist", [commands](const AskedAnswers::Answer& answer) { *commands = commandList(answer.text); }, this,
        RequestPriority::Background, AskedAnswers::Audience::AskerOnly);
    m_session.ask(
        "cvarlist",
        [this, commands, generation](const AskedAnswers::Answer& answer) {
            if (generation != m_completionGeneration)
                return;
            const NameList variables = variableList(answer.text);
            m_completion.asking = false;
            m_completion.known = answer.answered || commands->found;
            m_completion.names = commands->names + variables.names;
            if (m_completion.known)
                emit backgroundNote(tr("fetched %1 commands and %2 variables for completion")
                                        .arg(commands->names.size())
                                        .arg(variables.names.size()));
            const auto waiting = std::exchange(m_completion.waiting, {});
            for (const auto& use : waiting)
                use(m_completion.names);
        },
        this, RequestPriority::Background, AskedAnswers::Audience::AskerOnly);
}

void ServerRuntime::forgetCompletionNames()
{
    ++m_completionGeneration;
    m_completion = {};
}

bool ServerRuntime::banAddress(const QByteArray& address)
{
    const QByteArray command = banAddressCommand(address);
    if (!m_session.send(command))
        return false;
    emit commandSent(command);
    return true;
}

} // namespace core
