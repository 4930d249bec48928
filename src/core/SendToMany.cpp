/*
 * Judges whether a command changes a server, trims answers into short previews, and sends one
 * command to many servers. send gives each command a Running record whose context object and limit
 * timer live as long as the run. Each server is reached either through its open workspace's
 * session, or through a password lookup and RuntimeOpener. Every outcome goes through settle,
 * which fixes the server's state, emits the run and latest-run signals, and lets held runtimes go
 * once nothing in the run waits. When the limit timer fires, noMoreWaiting marks whatever still
 * waits as NoAnswer. finished is emitted when the last outstanding run gets its outcome.
 */
#include "core/SendToMany.h"

#include <QSet>

#include "core/AskedAnswers.h"
#include "core/ConnectionState.h"
#include "core/ConsoleCommand.h"
#include "core/ServerSession.h"

namespace core {
namespace {

// Commands that change the server whatever follows them (in lower case, as compared).
const QSet<QByteArray>& changingCommands()
{
    static const QSet<QByteArray> commands{"map", "devmap", "spmap", "spdevmap", "map_restart", "killserver", "quit",
        "kick", "clientkick", "kicknum", "kickall", "kickbots", "banuser", "banclient", "addip", "removeip", "addbot",
        "forceteam", "mute", "unmute", "exec", "vstr", "set", "seta", "sets", "setu", "reset", "unset", "toggle",
        "cvar_restart", "cvaradd"};
    return commands;
}

// Commands that only read or say something, with whatever follows them.
const QSet<QByteArray>& readingCommands()
{
    static const QSet<QByteArray> commands{"say", "say_team", "tell", "echo", "status", "serverinfo", "systeminfo",
        "dumpuser", "cvarlist", "cmdlist", "dir", "fdir", "path", "version", "which", "meminfo", "listips",
        "bot_report", "heartbeat"};
    return commands;
}

bool partChangesServer(QByteArrayView part)
{
    // The word is lowered because both sets hold lower-case entries, so "MAP" and "Map" match
    // "map".
    const QByteArray word = commandWord(part).toLower();
    // An empty part, as between ";;" or after a trailing ';', changes nothing.
    if (word.isEmpty())
        return false;
    if (changingCommands().contains(word))
        return true;
    if (readingCommands().contains(word))
        return false;
    // A variable's name alone reads it; followed by a value it sets it. (An unknown command with words after
    // it is taken as a change too: asking once too often is the cheaper mistake.)
    return !commandArguments(part).isEmpty();
}

bool isRefusal(const QByteArray& answer)
{
    // A refusal on any one line of a multi-line answer marks the whole answer as refused.
    for (const QByteArray& line : answer.split('\n'))
        if (isPasswordRefusal(line))
            return true;
    return false;
}

} // namespace

bool changesServer(QByteArrayView command)
{
    qsizetype start = 0;
    // The loop runs up to i == size so that the last part is judged too. For "say hi;map q3dm17",
    // "say hi" gives false and "map q3dm17" gives true.
    for (qsizetype i = 0; i <= command.size(); ++i) {
        if (i == command.size() || command[i] == ';' || command[i] == '\n') {
            if (partChangesServer(command.sliced(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

QByteArray answerPreview(const QByteArray& answer, int lines, bool* more)
{
    QList<QByteArray> kept;
    bool beyond = false;
    // Each line is a copy, so chopping the '\r' of a CRLF ending leaves the answer itself
    // untouched.
    for (QByteArray line : answer.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // The limit is checked before appending. With lines = 2 and three non-empty lines, two are
        // kept and more is true; with exactly two lines, more stays false. With lines = 0, more is
        // true whenever any line has text.
        if (kept.size() == lines) {
            beyond = true;
            break;
        }
        kept.append(line);
    }
    if (more)
        *more = beyond;
    return kept.join('\n');
}

SendToMany::SendToMany(OpenSession openSession, PasswordLookup passwords, QObject* parent)
    : QObject(parent), m_openSession(std::move(openSession)), m_passwords(std::move(passwords))
{
}

SendToMany::~SendToMany()
{
    // Deleting each context also deletes its limit timer and the asks and callbacks tied to it,
    // and any runtimes the run held are let go.
    for (const std::shared_ptr<Running>& running : std::exchange(m_runs, {})) {
        delete running->context;
        release(running.get());
    }
}

void SendToMany::setRuntimes(RuntimeOpener open, RuntimeRelease release)
{
    m_openRuntime = std::move(open);
    m_releaseRuntime = std::move(release);
}

void SendToMany::release(Running* running)
{
    // Emptying held first means a later release of the same run, say from settle and then
    // noMoreWaiting, lets nothing go twice.
    for (const QByteArray& section : std::exchange(running->held, {}))
        if (m_releaseRuntime)
            m_releaseRuntime(section);
}

const QByteArray& SendToMany::command() const
{
    // The static empty value keeps the returned reference valid while there are no runs.
    static const QByteArray none;
    return m_runs.isEmpty() ? none : m_runs.last()->run.command;
}

const QList<SendToMany::Server>& SendToMany::servers() const
{
    static const QList<Server> none;
    return m_runs.isEmpty() ? none : m_runs.last()->run.servers;
}

// Only Waiting and Sent are outstanding. NoAnswer counts as an outcome even though settle may
// still replace it.
bool SendToMany::waiting(const Run& run)
{
    for (const Server& server : run.servers)
        if (server.state == State::Waiting || server.state == State::Sent)
            return true;
    return false;
}

bool SendToMany::running() const
{
    for (const std::shared_ptr<Running>& running : m_runs)
        if (waiting(running->run))
            return true;
    return false;
}

int SendToMany::indexOf(const Running* running) const
{
    for (int i = 0; i < m_runs.size(); ++i)
        if (m_runs[i].get() == running)
            return i;
    return -1;
}

void SendToMany::setAnswerTimings(int quietMs, int answerMs)
{
    m_timings = std::make_pair(quietMs, answerMs);
}

void SendToMany::send(const QByteArray& command, const QList<ServerEntry>& servers)
{
    // m_runs owns the record, and the raw `self` the lambdas capture stays valid because runs are
    // dropped only in the destructor.
    auto running = std::make_shared<Running>();
    running->run.command = command;
    running->context = new QObject(this);
    running->limit = new QTimer(running->context);
    running->limit->setSingleShot(true);
    running->limit->setInterval(m_limitMs);
    Running* self = running.get();
    connect(running->limit, &QTimer::timeout, this, [this, self] { noMoreWaiting(self); });
    for (const ServerEntry& entry : servers)
        running->run.servers.append({entry.section, State::Waiting, {}, {}});
    m_runs.append(running);
    // The timer starts before any server is asked, so the limit counts from send and not from each
    // server's turn.
    running->limit->start();
    QPointer<QObject> alive = running->context;
    for (int index = 0; index < servers.size(); ++index) {
        const ServerEntry entry = servers[index];
        // A server with an open workspace session gets no password lookup and no runtime of its
        // own.
        if (ServerSession* session = m_openSession ? m_openSession(entry.section) : nullptr) {
            emit sendingThroughOpenSession(entry.section, command);
            sendThrough(self, index, session);
            continue;
        }
        // The password is looked up each time: the admin may have changed it since the last command.
        m_passwords(entry.section, [this, alive, self, index, entry](std::optional<QByteArray> password) {
            if (!alive)
                return;
            // Without one the server would only refuse it, and each refusal counts against an allowance all
            // of the server's admins share.
            if (!password)
                settle(self, index, State::NotSent, {}, tr("no rcon password is kept for it"));
            else
                openForCommand(self, index, entry, *password);
        });
    }
    // With no servers, noMoreWaiting emits finished at once, since there is nothing left to wait
    // for.
    if (servers.isEmpty())
        noMoreWaiting(self);
}

void SendToMany::openForCommand(Running* running, int index, const ServerEntry& entry, const QByteArray& password)
{
    if (!m_openRuntime) {
        settle(running, index, State::NotSent, {}, tr("the server is not open in the program"));
        return;
    }
    // The section is held before opening, so release lets it go even when `ready` comes back with
    // nullptr.
    running->held.append(entry.section);
    QPointer<QObject> alive = running->context;
    m_openRuntime(entry, password, [this, alive, running, index](ServerSession* session) {
        if (!alive)
            return;
        if (!session) {
            settle(running, index, State::NotSent, {}, tr("the server is not in the list any more"));
            return;
        }
        // The timings are applied only to sessions opened here, never to an open workspace's
        // session.
        if (m_timings)
            session->askedAnswers().setTimings(m_timings->first, m_timings->second);
        if (session->link().isOpen()) {
            sendThrough(running, index, session);
            return;
        }
        if (!session->openFailure().isEmpty()) {
            settle(running, index, State::NotSent, {}, session->openFailure());
            return;
        }
        // Opening: the command goes once the link is there, or the server is told as not sent.
        auto* opening = new QObject(running->context);
        connect(session, &ServerSession::opened, opening, [this, running, index, session, opening] {
            opening->deleteLater();
            sendThrough(running, index, session);
        });
        connect(session, &ServerSession::openFailed, opening, [this, running, index, opening](const QString& reason) {
            opening->deleteLater();
            settle(running, index, State::NotSent, {}, reason);
        });
    });
}

void SendToMany::sendThrough(Running* running, int index, ServerSession* session)
{
    // An open workspace's session may exist while its link is down.
    if (!session->link().isOpen()) {
        settle(running, index, State::NotSent, {}, tr("the link to the server is not open"));
        return;
    }
    const bool queued = session->askedAnswers().ask(
        running->run.command,
        [this, running, index](const AskedAnswers::Answer& answer) {
            if (!answer.answered)
                settle(running, index, State::NoAnswer);
            else if (isRefusal(answer.text))
                settle(running, index, State::PasswordRefused, answer.text);
            else
                settle(running, index, State::Answered, answer.text);
        },
        running->context,
        [this, running, index, alive = QPointer<QObject>(running->context)] {
            // The state moves to Sent only from Waiting, so an outcome that was already settled is
            // never turned back.
            if (alive && running->run.servers[index].state == State::Waiting) {
                running->run.servers[index].state = State::Sent;
                // The run's position is looked up each time instead of being stored in the record.
                const int at = indexOf(running);
                emit runServerChanged(at, index);
                if (at == m_runs.size() - 1)
                    emit serverChanged(index);
            }
        },
        RequestPriority::Admin, AskedAnswers::Audience::Everyone);
    if (!queued)
        settle(running, index, State::NotSent, {}, tr("too many requests are waiting for the server"));
}

void SendToMany::settle(Running* running, int index, State state, const QByteArray& answer, const QString& reason)
{
    // This is read before the state changes, so finished is emitted only on the change from
    // running to not running.
    const bool wasRunning = this->running();
    Server& server = running->run.servers[index];
    // An answer that comes after the time ran out is still the server's answer.
    if (server.state != State::Waiting && server.state != State::Sent && server.state != State::NoAnswer)
        return;
    // The reason is replaced along with the answer, so a late answer after NoAnswer clears nothing
    // it should keep. Such an answer finds no run outstanding and emits no second finished.
    server.state = state;
    server.answer = answer;
    server.reason = reason;
    const int at = indexOf(running);
    emit runServerChanged(at, index);
    if (at == m_runs.size() - 1)
        emit serverChanged(index);
    // The timer stops and the held runtimes go only once every server of this run has an outcome.
    if (!waiting(running->run)) {
        running->limit->stop();
        release(running);
    }
    if (wasRunning && !this->running())
        emit finished();
}

void SendToMany::noMoreWaiting(Running* running)
{
    const bool wasRunning = this->running();
    const int at = indexOf(running);
    for (int index = 0; index < running->run.servers.size(); ++index) {
        Server& server = running->run.servers[index];
        if (server.state == State::Waiting || server.state == State::Sent) {
            server.state = State::NoAnswer;
            emit runServerChanged(at, index);
            if (at == m_runs.size() - 1)
                emit serverChanged(index);
        }
    }
    release(running);
    // A run with no servers emits finished even though no run was outstanding before.
    if ((wasRunning && !this->running()) || running->run.servers.isEmpty())
        emit finished();
}

} // namespace core
