#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "core/ServersFile.h"

namespace core {

class ServerSession;

// Whether a command changes the server it is sent to (its map, its players, its variables, whether it runs)
// rather than only reading or saying something: sent to many servers at once, such a command is asked about
// first. The command word counts in any letter case; a word the program does not know as a reader, followed
// by a value, sets a variable of that name. Every part of a line the server may take as a command of its own
// (after a ';' or a line break) is judged too.
bool changesServer(QByteArrayView command);

// The first `lines` lines of an answer (empty lines left out), for a row that shows an answer in brief;
// `more` tells whether the answer goes on past them.
QByteArray answerPreview(const QByteArray& answer, int lines, bool* more = nullptr);

// One command sent to many servers, each through its own session and so its own pacer, and what became of it
// on each. A server in use is sent to through its runtime's session (its console shows the answer too); any
// other is opened for the command by whoever owns the servers' runtimes (RuntimeOpener), with the password kept
// for it, and let go once its outcome is known. Nothing here opens a session or writes to a socket.
class SendToMany : public QObject {
    Q_OBJECT
public:
    enum class State {
        Waiting, // its password, its link or the command before it in its session's queue
        Sent, // on its way through the server's pacer, its answer awaited
        Answered,
        NoAnswer, // nothing came within the answer time (or within kLimitMs in all)
        PasswordRefused, // "Bad rconpassword." (or the server has no rcon password at all)
        NotSent, // no password kept, a link that could not open, a session full of requests (`reason`)
    };
    struct Server {
        QByteArray section;
        State state = State::Waiting;
        // The whole answer: each datagram's text after its header and the line feed that follows it.
        QByteArray answer;
        QString reason;
    };

    // The session of the server's open workspace, or nullptr when it has none.
    using OpenSession = std::function<ServerSession*(const QByteArray& section)>;
    // The password kept for a server (PasswordStore::password); `done` is called later, never from within.
    using PasswordLookup
        = std::function<void(const QByteArray& section, std::function<void(std::optional<QByteArray>)> done)>;

    // The session of a server not in use, opened for a command with `password` (`ready` is called later with
    // it, or with nullptr when it cannot be had); `release` lets it go once the command's outcome is known.
    using RuntimeOpener = std::function<void(
        const ServerEntry& entry, const QByteArray& password, std::function<void(ServerSession* session)> ready)>;
    using RuntimeRelease = std::function<void(const QByteArray& section)>;

    // Every server has an outcome within this long of the command going out, whatever its session is busy with.
    static constexpr int kLimitMs = 30000;

    SendToMany(OpenSession openSession, PasswordLookup passwords, QObject* parent = nullptr);
    // Must be given before the first send to a server that is not in use: until then such a server is told as
    // not sent.
    void setRuntimes(RuntimeOpener open, RuntimeRelease release);
    ~SendToMany() override;

    // Sends `command` (without the request prefix) once to each of `servers`. A command sent while earlier ones
    // still wait for answers goes behind them on each server (a session asks one command at a time), and every
    // command keeps its own outcomes: nothing is cancelled.
    void send(const QByteArray& command, const QList<ServerEntry>& servers);
    // Every command sent, oldest first, each with its own outcomes.
    struct Run {
        QByteArray command;
        QList<Server> servers;
    };
    int runCount() const { return int(m_runs.size()); }
    const Run& run(int index) const { return m_runs[index]->run; }
    // The latest command and its outcomes.
    const QByteArray& command() const;
    const QList<Server>& servers() const;
    // Some command still waits for an outcome.
    bool running() const;

    // The quiet spell and the answer time of the sessions opened for a command (tests use short ones).
    void setAnswerTimings(int quietMs, int answerMs);
    // The bound on each command's wait, from when it is sent.
    void setLimitMs(int ms) { m_limitMs = ms; }

signals:
    // Server `index` of run `run` changed state or answer.
    void runServerChanged(int run, int index);
    // Server `index` of the latest command's servers() changed state or answer.
    void serverChanged(int index);
    // Every command sent has an outcome on every server.
    void finished();
    // The command goes to the server of `section` through its open workspace's session.
    void sendingThroughOpenSession(const QByteArray& section, const QByteArray& command);

private:
    struct Running;
    void sendThrough(Running* running, int index, ServerSession* session);
    void openForCommand(Running* running, int index, const ServerEntry& entry, const QByteArray& password);
    void release(Running* running);
    void settle(Running* running, int index, State state, const QByteArray& answer = {}, const QString& reason = {});
    void noMoreWaiting(Running* running);
    static bool waiting(const Run& run);
    int indexOf(const Running* running) const;

    OpenSession m_openSession;
    PasswordLookup m_passwords;
    // A command on its way: its asks and callbacks are tied to `context`, which lives as long as the command.
    struct Running {
        Run run;
        QObject* context = nullptr;
        QTimer* limit = nullptr;
        // The servers opened for it, let go when its outcome is known.
        QList<QByteArray> held;
    };
    QList<std::shared_ptr<Running>> m_runs;
    int m_limitMs = kLimitMs;
    RuntimeOpener m_openRuntime;
    RuntimeRelease m_releaseRuntime;
    std::optional<std::pair<int, int>> m_timings;
};

} // namespace core
