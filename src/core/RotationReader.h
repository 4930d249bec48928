#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

#include "core/Rotation.h"

namespace core {

class ServerSession;

// A server's map rotation over rcon, through its session (and so its pacer), one asked answer at a time.
//
// Reading asks nextmap, then each variable the chain names, then g_autonextmap (OpenArena picks from its map
// pools instead of running nextmap while it is on) and the names of the server's variables (fresh names for a
// new chain must be none of them). Writing sends each command of a RotationWrite in order and goes on only
// once the one before was answered: nextmap moves only after every entry of the new chain is in, and a server
// that stops answering half-way leaves nextmap on the old chain.
class RotationReader : public QObject {
    Q_OBJECT
public:
    explicit RotationReader(ServerSession& session, QObject* parent = nullptr);

    // Reads the chain anew; chainRead() follows (or readFailed()).
    void read();
    bool reading() const { return m_reading; }
    const RotationChain& chain() const { return m_chain; }
    // g_autonextmap is on (non-zero); nothing when the server has no such variable or did not say.
    std::optional<bool> autoNextMap() const { return m_autoNextMap; }
    // Names of the server's variables in lower case, as the last read found them with a value.
    const QSet<QByteArray>& takenNames() const { return m_taken; }

    // Sends the commands in order; written() tells how far it came.
    void write(const RotationWrite& write);
    // The one command of a one-off next map: the level, then back to the level that would have come next.
    QByteArray oneOffCommand(const QByteArray& map) const;
    void setNextMap(const QByteArray& map);
    bool writing() const { return m_writing; }

signals:
    void chainRead(const core::RotationChain& chain);
    // A read got no answer: `what` is the variable it asked for.
    void readFailed(const QString& why);
    // A command went out for the admin, for the console to show.
    void commandSent(const QByteArray& command);
    // Writing ended: `answered` commands of `total` were answered; `switched`: nextmap now holds the new chain.
    void written(int answered, int total, bool switched);

private:
    void askValue(const QByteArray& name);
    void step();
    void askExtras();
    void sendNext();

    ServerSession& m_session;
    int m_generation = 0;
    bool m_reading = false;
    std::optional<QByteArray> m_nextmap;
    RotationValues m_values;
    RotationChain m_chain;
    std::optional<bool> m_autoNextMap;
    QSet<QByteArray> m_taken;

    bool m_writing = false;
    QList<QByteArray> m_toSend;
    int m_sent = 0;
    int m_total = 0;
    int m_nextmapAt = -1; // the index of the command that moves nextmap
    bool m_switched = false;
};

} // namespace core
