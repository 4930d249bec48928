#pragma once

#include <QByteArray>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class Dialogs;
struct ServerEntryFields;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class PasswordStore;
class ServerPoller;
class ServersFile;
} // namespace core

// The list of servers: each server of servers.ini (console.ini's first) with what its last status answer told
// (map, players, ping) and whether it answers, kept up to date from the poller. Adds, edits, removes and
// reorders servers in the file, keeps their passwords where the admin chose, and gives the poller the new
// list. Opening a server is the frame's business: the pane only asks for it.
class ServerListPane : public QWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, MapColumn, PlayersColumn, PingColumn, StateColumn, BroadcastColumn };

    ServerListPane(core::ServersFile& servers, core::ServerPoller& poller, core::PasswordStore& passwords,
        Dialogs& dialogs, QWidget* parent = nullptr);

    // The rows again from the servers file (after it was loaded anew).
    void refresh();
    // Marks a server whose scheduled messages are being broadcast.
    void setBroadcasting(const QByteArray& section, bool broadcasting);
    // The section of the selected server; empty when none is.
    QByteArray currentSection() const;
    void setCurrentSection(const QByteArray& section);

    // What the buttons, the context menu and the keys do; the frame's menus may call them too.
    void addServer();
    void editServer();
    void removeServer();
    void moveUp();
    void moveDown();

signals:
    // Double click or Enter on a server, or Open in its menu.
    void openRequested(const QByteArray& section);
    // A server was added, removed, edited or moved: the list in the servers file changed.
    void serversChanged();
    // A server's name, address, port or password changed (a workspace on it connects anew).
    void serverEdited(const QByteArray& section);
    void serverRemoved(const QByteArray& section);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void showContextMenu(const QPoint& position);
    void updateActions();
    void updateRow(const QByteArray& section);
    void updateSilentRows();
    QTreeWidgetItem* itemOf(const QByteArray& section) const;
    int currentIndex() const;
    void moveBy(int step);
    void askAndUpdate(const QByteArray& section, const QByteArray& password);
    void keepPassword(const QByteArray& section, const ServerEntryFields& fields);
    void listChanged(const QByteArray& selected);
    void warn(const QString& what, const QString& error);

    core::ServersFile& m_servers;
    core::ServerPoller& m_poller;
    core::PasswordStore& m_passwords;
    Dialogs& m_dialogs;
    QTreeWidget* m_table = nullptr;
    QAction* m_open = nullptr;
    QAction* m_add = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_moveUp = nullptr;
    QAction* m_moveDown = nullptr;
    QSet<QByteArray> m_broadcasting;
    // Counts the seconds of silence shown for servers that do not answer.
    QTimer m_silenceClock;
};
