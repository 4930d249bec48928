#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/AskedAnswers.h"
#include "core/ConnectionState.h"
#include "core/RconLink.h"

namespace core {

// The conversation with the server, in one place and without widgets: the link, the request prefix, the count
// of bytes received, what is known of the server's state, and where each reply goes. Windows observe it and
// call its operations; none of them owns the socket.
//
// Each datagram goes, in this order: counted; shown (datagramArrived, for the console); offered as an answer
// (answerArrived, for the property browser) unless it was a refusal of the password; added to the player-list
// snapshot while a status cycle is pending; then to the status cycle and to whoever asked for an answer.
class ServerSession : public QObject {
    Q_OBJECT
public:
    explicit ServerSession(QObject* parent = nullptr);

    // Opens the link towards host:port; opened() or openFailed() follows.
    void open(const QByteArray& host, double port);
    // The password of every request from now on.
    void setPassword(const QByteArray& password);
    const QByteArray& prefix() const { return m_prefix; }

    // A command as the admin or a window gives it: prefix + command, one datagram.
    bool send(const QByteArray& command);
    // A whole request as given (the prefix already in it).
    bool sendRequest(const QByteArray& request);
    // A command whose whole answer `done` receives (see AskedAnswers); every datagram still goes everywhere else.
    bool ask(const QByteArray& command, AskedAnswers::Done done, QObject* context = nullptr);
    AskedAnswers& askedAnswers() { return m_asked; }

    // Asks "status", as an asked answer (after any command already waiting for its answer), and keeps the
    // answer in `usersPath` as it comes, each reply rewriting the whole snapshot; playerListEnded() tells how
    // it went. Each request is a new "status", so a list asked for after an event is answered after it.
    void requestPlayerList(const QString& usersPath);
    bool playerListPending() const { return m_playerListsWanted > 0; }

    RconLink& link() { return m_link; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    // "socket open <address>:<port>", then what is known of the server; empty while the link is not open.
    QString connectionText() const;
    ConnectionState::Kind connectionKind() const { return m_connection.kind(m_clock.elapsed()); }

    // How a status cycle ended.
    enum class PlayerList {
        Saved, // the answer is in users.txt
        NotSaved, // it came, but users.txt could not be written (`reason` says why)
        NoList, // it came, but held nothing to keep (a refused password)
        EmptyReply, // only an empty reply came: users.txt is as it was
        NoAnswer, // nothing came within the answer time
    };

signals:
    void opened(const QString& peerText);
    void openFailed(const QString& reason);
    void unreachable(const QString& reason);
    // Every datagram; `text` is what is left of it without headers and outer line feeds (empty: an empty reply).
    void datagramArrived(const QByteArray& datagram, const QByteArray& text);
    // A non-empty reply that is not a refusal of the password.
    void answerArrived(const QByteArray& text);
    void passwordRefused(const QByteArray& text);
    void bytesReceivedChanged(qint64 total);
    // connectionText() has changed (also once a second while the server is silent, for its count of seconds).
    void connectionChanged();
    void playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason);

private:
    void handleDatagram(const QByteArray& datagram);
    void playerListAnswered(bool answered);

    RconLink m_link;
    QByteArray m_prefix;
    qint64 m_bytesReceived = 0;
    ConnectionState m_connection;
    QElapsedTimer m_clock;
    QTimer m_connectionTimer;
    QString m_peerText;
    AskedAnswers m_asked;

    // Status requests asked and not yet answered; the one out now (its datagrams make the snapshot).
    int m_playerListsWanted = 0;
    bool m_statusOut = false;
    // The answer of the status request out now, where it goes, and what became of it.
    QByteArray m_statusText;
    QString m_usersPath;
    bool m_snapshotSaved = false;
    bool m_statusTextArrived = false;
    QString m_snapshotError;
};

} // namespace core
