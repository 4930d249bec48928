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
    const QByteArray word = commandWord(part).toLower();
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
    for (const QByteArray& line : answer.split('\n'))
        if (isPasswordRefusal(line))
            return true;
    return false;
}

} // namespace

bool changesServer(QByteArrayView command)
{
    qsizetype start = 0;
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
    for (QByteArray line : answer.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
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
    m_limit.setSingleShot(true);
    m_limit.setInterval(kLimitMs);
    connect(&m_limit, &QTimer::timeout, this, &SendToMany::noMoreWaiting);
}

SendToMany::~SendToMany()
{
    delete m_run;
    releaseHeld();
}

void SendToMany::setRuntimes(RuntimeOpener open, RuntimeRelease release)
{
    m_openRuntime = std::move(open);
    m_releaseRuntime = std::move(release);
}

void SendToMany::releaseHeld()
{
    for (const QByteArray& section : std::exchange(m_held, {}))
        if (m_releaseRuntime)
            m_releaseRuntime(section);
}

bool SendToMany::running() const
{
    for (const Server& server : m_servers)
        if (server.state == State::Waiting || server.state == State::Sent)
            return true;
    return false;
}

void SendToMany::setAnswerTimings(int quietMs, int answerMs)
{
    m_timings = std::make_pair(quietMs, answerMs);
}

void SendToMany::send(const QByteArray& command, const QList<ServerEntry>& servers)
{
    delete m_run;
    releaseHeld();
    m_run = new QObject(this);
    m_command = command;
    m_servers.clear();
    for (const ServerEntry& entry : servers)
        m_servers.append({entry.section, State::Waiting, {}, {}});
    m_limit.start();
    for (int index = 0; index < servers.size(); ++index) {
        const ServerEntry entry = servers[index];
        if (ServerSession* session = m_openSession ? m_openSession(entry.section) : nullptr) {
            emit sendingThroughOpenSession(entry.section, command);
            sendThrough(index, session);
            continue;
        }
        // The password is looked up each time: the admin may have changed it since the last command.
        m_passwords(
            entry.section, [this, run = QPointer<QObject>(m_run), index, entry](std::optional<QByteArray> password) {
                if (!run || run != m_run)
                    return;
                // Without one the server would only refuse it, and each refusal counts against an allowance all
                // of the server's admins share.
                if (!password)
                    settle(index, State::NotSent, {}, tr("no rcon password is kept for it"));
                else
                    openForCommand(index, entry, *password);
            });
    }
    if (servers.isEmpty())
        noMoreWaiting();
}

void SendToMany::openForCommand(int index, const ServerEntry& entry, const QByteArray& password)
{
    if (!m_openRuntime) {
        settle(index, State::NotSent, {}, tr("the server is not open in the program"));
        return;
    }
    m_held.append(entry.section);
    m_openRuntime(entry, password, [this, run = QPointer<QObject>(m_run), index](ServerSession* session) {
        if (!run || run != m_run)
            return;
        if (!session) {
            settle(index, State::NotSent, {}, tr("the server is not in the list any more"));
            return;
        }
        if (m_timings)
            session->askedAnswers().setTimings(m_timings->first, m_timings->second);
        if (session->link().isOpen()) {
            sendThrough(index, session);
            return;
        }
        if (!session->openFailure().isEmpty()) {
            settle(index, State::NotSent, {}, session->openFailure());
            return;
        }
        // Opening: the command goes once the link is there, or the server is told as not sent.
        auto* opening = new QObject(m_run);
        connect(session, &ServerSession::opened, opening, [this, index, session, opening] {
            opening->deleteLater();
            sendThrough(index, session);
        });
        connect(session, &ServerSession::openFailed, opening, [this, index, opening](const QString& reason) {
            opening->deleteLater();
            settle(index, State::NotSent, {}, reason);
        });
    });
}

void SendToMany::sendThrough(int index, ServerSession* session)
{
    if (!session->link().isOpen()) {
        settle(index, State::NotSent, {}, tr("the link to the server is not open"));
        return;
    }
    const bool queued = session->askedAnswers().ask(
        m_command,
        [this, index](const AskedAnswers::Answer& answer) {
            if (!answer.answered)
                settle(index, State::NoAnswer);
            else if (isRefusal(answer.text))
                settle(index, State::PasswordRefused, answer.text);
            else
                settle(index, State::Answered, answer.text);
        },
        m_run,
        [this, index, run = QPointer<QObject>(m_run)] {
            if (run && run == m_run && m_servers[index].state == State::Waiting) {
                m_servers[index].state = State::Sent;
                emit serverChanged(index);
            }
        },
        RequestPriority::Admin, AskedAnswers::Audience::Everyone);
    if (!queued)
        settle(index, State::NotSent, {}, tr("too many requests are waiting for the server"));
}

void SendToMany::settle(int index, State state, const QByteArray& answer, const QString& reason)
{
    const bool wasRunning = running();
    Server& server = m_servers[index];
    // An answer that comes after the time ran out is still the server's answer.
    if (server.state != State::Waiting && server.state != State::Sent && server.state != State::NoAnswer)
        return;
    server.state = state;
    server.answer = answer;
    server.reason = reason;
    emit serverChanged(index);
    if (wasRunning && !running()) {
        m_limit.stop();
        releaseHeld();
        emit finished();
    }
}

void SendToMany::noMoreWaiting()
{
    const bool wasRunning = running();
    for (int index = 0; index < m_servers.size(); ++index) {
        Server& server = m_servers[index];
        if (server.state == State::Waiting || server.state == State::Sent) {
            server.state = State::NoAnswer;
            emit serverChanged(index);
        }
    }
    releaseHeld();
    if (wasRunning || m_servers.isEmpty())
        emit finished();
}

} // namespace core
