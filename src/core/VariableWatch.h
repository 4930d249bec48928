#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

namespace core {

class ServerSession;

// The file of watched variables in the program's folder: one name a line for every server, or
// "<section>: <name>" for one server; blank lines and lines starting with '#' are passed over.
inline constexpr auto kWatchedVariablesFile = "watched-variables.txt";
// The names the file's text watches on the server of `section`, each once (letter case ignored).
QList<QByteArray> watchedVariablesFor(const QByteArray& text, const QByteArray& section);

// Reads watched variables on a server at each poll, through its session (background, for the asker only),
// one at a time; a value that differs from the one the last poll read is told with both.
class VariableWatch : public QObject {
    Q_OBJECT
public:
    explicit VariableWatch(ServerSession& session, QObject* parent = nullptr);

    void setNames(const QList<QByteArray>& names) { m_names = names; }
    const QList<QByteArray>& names() const { return m_names; }
    // Asks every name once; nothing while the previous poll is still out.
    void poll();

signals:
    void changed(const QByteArray& name, const QByteArray& before, const QByteArray& now);

private:
    void askNext();

    ServerSession& m_session;
    QList<QByteArray> m_names;
    QList<QByteArray> m_toAsk;
    bool m_polling = false;
    // The value each name held at the last read, by name in lower case; absent before the first read.
    QHash<QByteArray, QByteArray> m_known;
};

} // namespace core
