#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <vector>

#include "core/ServerPoller.h"

namespace core {

class ServersFile;
struct ServerEntry;

// "Name (host:port)": the admin's name without its colour codes (the section's name when there is none), as
// menus, questions and the results of Send to servers name a server.
QString serverTitle(const ServerEntry& entry);

// The list of servers every view of the program shows: one row per server of the servers file, in its order
// (console.ini's first), with what the poller last heard from each. The server list pane shows it whole, the
// Send to servers window ticks servers from it, a menu can name them from it.
//
// Kept up to date from ServerPoller::serverChanged: an answer redraws its own row only, found through a hash
// of sections, and costs nothing for the other servers. The texts of a row are worked out when its server
// changes, not each time a view paints. A server that does not answer shows how long it has been silent; a
// clock that runs only while one is silent redraws those rows' state once a second.
//
// The model does not watch the file: whoever adds, removes, moves or edits servers calls reload(), after the
// poller has been given the new list (so that a moved or edited server shows its fresh state). Whether a
// server broadcasts is told with setBroadcasting() when it changes; nothing here looks at a schedule file.
//
// Rows stay in the file's order: the order is the admin's, set with Move up and Move down.
class ServerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, MapColumn, PlayersColumn, PingColumn, StateColumn, BroadcastColumn };
    static constexpr int kColumnCount = BroadcastColumn + 1;

    enum Role {
        // The server's section (QByteArray), in every column: how views find a server and name it to the rest.
        SectionRole = Qt::UserRole,
        // True while the server does not answer (a query missed, or its host unknown): what the row shows is old
        // news, and views draw it grey.
        SilentRole,
        // serverTitle() of the server as the file had it at the last reload.
        TitleRole,
    };

    ServerListModel(ServersFile& servers, ServerPoller& poller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The rows again from the servers file (a model reset), each with the poller's state of its server.
    void reload();
    // Marks a server whose scheduled messages are being broadcast; kept across reloads.
    void setBroadcasting(const QByteArray& section, bool broadcasting);
    bool broadcasting(const QByteArray& section) const { return m_broadcasting.contains(section); }
    // What the server makes of its password, as its conversation found it: the State of a server that answers
    // says "wrong password" while it refuses the one given, "no password" while none is known; kept across
    // reloads.
    enum class Password { Taken, Refused, Missing };
    void setPasswordState(const QByteArray& section, Password password);

    // The row of a server, or -1.
    int rowOf(const QByteArray& section) const { return m_rowOf.value(section, -1); }
    // The section of a row; empty when there is no such row.
    QByteArray sectionAt(int row) const;

private:
    struct Row {
        QByteArray section;
        QByteArray ownName; // the admin's, as the file has it
        QString address; // host:port
        QString title;
        // What the poller last told, as shown.
        ServerPoller::State state = ServerPoller::State::Waiting;
        QString name;
        QString map;
        QString players;
        QString ping;
        QString problem;
        qint64 silentSinceMs = 0; // on m_clock, while the state is NoAnswer
        bool broadcasting = false;
    };

    void serverChanged(const QByteArray& section);
    void readState(int row);
    void updateSilenceClock();
    void showSilence();

    ServersFile& m_servers;
    ServerPoller& m_poller;
    std::vector<Row> m_rows;
    QHash<QByteArray, int> m_rowOf;
    QSet<QByteArray> m_broadcasting;
    QHash<QByteArray, Password> m_passwords; // servers whose password is refused or missing
    // The rows of servers that went unanswered, whose silence counts on, and the clock that redraws them.
    QSet<int> m_silentRows;
    QTimer m_silenceClock;
    QElapsedTimer m_clock;
};

} // namespace core
