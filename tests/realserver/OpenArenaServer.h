#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <vector>

// A real OpenArena dedicated server (Debian's openarena-server) for end-to-end tests.
//
// It listens on 127.0.0.1 only, at a free UDP port, with a configuration written into a temporary home
// folder: an rcon password, a map of the installed data, room for 32 players, bots enabled, no master
// server (it never sends a heartbeat or looks up a host name). Its console output (stdout and stderr) goes to
// a file in that folder, so a chatty server can never block on a full pipe, and can be read at any time.
// Only the one process it started is ever stopped, and the server dies with the test if the test dies.
//
// Things about the server that shape how a test talks to it:
//  - It answers at most 10 rcon requests in a burst from one source address and then about one a second;
//    the rest are dropped without an answer. The fixture therefore never sends from 127.0.0.1, which is
//    left to the program under test, but from addresses of its own, 127.0.0.2 to 127.0.0.9, taking them in
//    turn so that a test can ask as often as it needs. Requests with a wrong password share one further
//    allowance of the same size across all addresses.
//  - Bots added within one server frame flood each other's command queues and the first ones get dropped,
//    so addBots() lets the server run two frames between two bots.
class OpenArenaServer {
public:
    // Where Debian installs the engine and the game data.
    static QString enginePath();
    static QString gameDataPath();
    static const char* mapName() { return "oa_dm1"; }
    // Twenty bots of the game data, in alphabetical order: a few make a small game, all twenty a "status"
    // answer that the server cuts across datagrams.
    static const QStringList& botNames();

    // Every reply datagram starts with this; what follows is the server's console text.
    static const QByteArray& replyHeader();

    struct Reply {
        QList<QByteArray> datagrams; // exactly as received, in order
        QHostAddress from; // the fixture's address the request went out from
        // The console text the server printed: each datagram's payload after the header, joined up.
        QByteArray text() const;
        qint64 byteCount() const;
        bool answered() const { return !datagrams.isEmpty(); }
    };

    OpenArenaServer();
    ~OpenArenaServer();
    OpenArenaServer(const OpenArenaServer&) = delete;
    OpenArenaServer& operator=(const OpenArenaServer&) = delete;

    // Starts the server and waits until it answers an rcon request. On failure (no engine installed, no
    // game data, no answer in time) it returns false, errorString() tells why and the process is stopped.
    bool start(int timeoutMs = 30000);
    // Terminates the server, and kills it if it has not ended within `graceMs`.
    void stop(int graceMs = 5000);
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QByteArray password() const { return m_password; }
    QString homePath() const { return m_home.path(); }
    // Milliseconds from launch until the game socket was open / until the first rcon answer.
    qint64 msToSocket() const { return m_msToSocket; }
    qint64 msToReady() const { return m_msToReady; }

    // Everything the server printed so far (stdout and stderr together).
    QByteArray consoleOutput() const;
    // Waits (bounded, running the event loop) until `needle` shows in the console output at or after byte
    // `from` of it.
    bool waitForConsole(const QByteArray& needle, int timeoutMs, qsizetype from = 0) const;
    // The console output on the test log; printConsoleIfFailed() does it only when the running test failed.
    void printConsole() const;
    void printConsoleIfFailed() const;

    // One rcon request from the fixture's own address; collects datagrams until `quietMs` pass without one.
    // A request that gets no answer at all was dropped by the server's rate limit (every request the server
    // takes gets at least one datagram back), so it is sent again after a pause, at most 3 times in all.
    Reply rcon(const QByteArray& command, int quietMs = 300);
    Reply rconWithPassword(const QByteArray& password, const QByteArray& command, int quietMs = 300);
    // A connectionless request other than rcon ("getstatus <challenge>", "getinfo"), sent as given, the same way.
    Reply query(const QByteArray& datagram, int quietMs = 300);

    // Adds one bot per name with "addbot <name>" and waits (bounded) until "status" lists all of them.
    bool addBots(const QStringList& names, int timeoutMs = 20000);
    // The names "status" lists, in slot order (names without blanks, as the bots' are).
    QStringList playerNames();
    // Slot number -> name, as "status" lists them.
    QList<QPair<int, QString>> players();
    // The same, read from the text of a "status" answer.
    static QList<QPair<int, QString>> parseStatus(const QByteArray& text);

    // The port the server's console says it opened, -1 while it has not (yet).
    static int openedPort(const QByteArray& console);

    // Bytes as a C string literal would show them: \xff, \n, \r, \\ and \" escaped.
    static QByteArray escaped(const QByteArray& bytes);

private:
    Reply request(const QByteArray& datagram, int firstWaitMs, int quietMs, int attempts);
    bool fail(const QString& why);
    QString consoleTail(int lines) const;

    QTemporaryDir m_home;
    QProcess m_process;
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    size_t m_nextSocket = 0;
    QByteArray m_password = "quillmark-rcon";
    quint16 m_port = 0;
    QString m_error;
    qint64 m_msToSocket = -1;
    qint64 m_msToReady = -1;
    int m_botFiles = 0;
};
