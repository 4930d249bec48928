#pragma once

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <optional>

#include "core/ServerListModel.h"

class Dialogs;
struct ServerEntryFields;
class QAction;
class QIdentityProxyModel;
class QTreeView;

namespace core {
class PasswordStore;
class ServerPoller;
class ServersFile;
} // namespace core

// The list of servers: each server of servers.ini (console.ini's first) with what its last status answer told
// (map, players, ping) and whether it answers, kept up to date from the poller. Adds, edits, removes and
// reorders servers in the file, keeps their passwords where the admin chose, and gives the poller the new
// list. Opening a server is the frame's business: the pane only asks for it.
//
// The rows are the program's list of servers (core::ServerListModel), shown whole; the pane keeps one of its own
// until it is given the one the other views share.
class ServerListPane : public QWidget {
    Q_OBJECT
public:
    enum Column {
        NameColumn = core::ServerListModel::NameColumn,
        AddressColumn = core::ServerListModel::AddressColumn,
        MapColumn = core::ServerListModel::MapColumn,
        PlayersColumn = core::ServerListModel::PlayersColumn,
        PingColumn = core::ServerListModel::PingColumn,
        StateColumn = core::ServerListModel::StateColumn,
        BroadcastColumn = core::ServerListModel::BroadcastColumn,
    };

    ServerListPane(core::ServersFile& servers, core::ServerPoller& poller, core::PasswordStore& passwords,
        Dialogs& dialogs, QWidget* parent = nullptr);
    ~ServerListPane() override;

    // Shows `model`, a list over the same servers file and poller, in place of the pane's own (which goes);
    // the selection stays on the same server. nullptr, or the model going before the pane, gives the pane one
    // of its own again.
    void setModel(core::ServerListModel* model);
    core::ServerListModel* model() const { return m_model; }

    // The rows again from the servers file (after it was loaded anew): the model is reloaded.
    void refresh();
    // Marks a server whose scheduled messages are being broadcast (in the model, for every view of it).
    void setBroadcasting(const QByteArray& section, bool broadcasting);
    QSize sizeHint() const override;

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
    // The Edit dialog for the server closed (answered or not).
    void editFinished(const QByteArray& section);
    void serverRemoved(const QByteArray& section);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void showContextMenu(const QPoint& position);
    void updateActions();
    void rowsAboutToReset();
    void rowsReset();
    int currentIndex() const;
    void moveBy(int step);
    void askAndUpdate(const QByteArray& section, const QByteArray& password);
    void updateServer(const core::ServerEntry& old, const ServerEntryFields& fields);
    void keepPassword(const QByteArray& section, const ServerEntryFields& fields);
    void listChanged(const QByteArray& selected);
    void warn(const QString& what, const QString& error);

    core::ServersFile& m_servers;
    core::ServerPoller& m_poller;
    core::PasswordStore& m_passwords;
    Dialogs& m_dialogs;
    std::unique_ptr<core::ServerListModel> m_ownModel;
    core::ServerListModel* m_model = nullptr;
    // Between the model and the view: draws the rows of silent servers grey, in the pane's palette.
    QIdentityProxyModel* m_rows = nullptr;
    QTreeView* m_table = nullptr;
    QAction* m_open = nullptr;
    QAction* m_add = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_moveUp = nullptr;
    QAction* m_moveDown = nullptr;
    // The server selected when the rows were about to be read again.
    QByteArray m_selectedBeforeReset;
};
