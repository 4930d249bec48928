#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "core/SendToMany.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;
namespace core {
class ServerListModel;
class ServerPoller;
class ServersFile;
} // namespace core

// "Send to servers": one command to every server of the list, or to the ticked ones, each through its own
// session and pacer; a row a server tells what became of it and the first lines of its answer, and opens to
// the whole answer. A command that changes the servers goes only after the admin said yes to a question that
// names every server it will go to.
//
// The servers to tick are the rows of the program's list of servers (core::ServerListModel), each named by its
// title and ticked or not; ticks stay with their servers when the list is read again.
class SendToServersWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { ServerColumn, StateColumn, AnswerColumn, CommandColumn };
    // Lines of an answer a row shows before it is opened.
    static constexpr int kPreviewLines = 2;

    // `serverModel` is the list the program's views share (over the same servers file); without one, or once it
    // goes, the window keeps a list of its own, read from the file.
    SendToServersWindow(core::ServersFile& servers, core::SendToMany::OpenSession openSession,
        core::SendToMany::PasswordLookup passwords, Dialogs& dialogs, QWidget* owner = nullptr,
        core::ServerListModel* serverModel = nullptr);
    ~SendToServersWindow() override;

    // The servers to tick from `model` (nullptr: a list of the window's own); ticks are kept.
    void setServerModel(core::ServerListModel* model);
    // The window's own list of servers read again (servers may have come or gone); ticks are kept. A shared list
    // is read again by whoever changes the servers, for every view of it at once.
    void refreshServers();
    core::SendToMany& sender() { return m_sender; }

private:
    class ServerTicks;
    void send();
    // Server `index` of command `run` of the sender, in its row of the grid.
    void showServer(int run, int index);
    void showSummary();
    void tickedChanged();

    core::ServersFile& m_servers;
    Dialogs& m_dialogs;
    core::SendToMany m_sender;

    QLineEdit* m_commandLine = nullptr;
    QRadioButton* m_allServers = nullptr;
    QRadioButton* m_tickedServers = nullptr;
    // The list the window keeps when it is given none: the servers file's, with a poller that never asks.
    std::unique_ptr<core::ServerPoller> m_ownPoller;
    std::unique_ptr<core::ServerListModel> m_ownModel;
    QPointer<core::ServerListModel> m_model;
    QMetaObject::Connection m_modelGone;
    ServerTicks* m_ticks = nullptr;
    QListView* m_serverChoice = nullptr;
    QPushButton* m_sendButton = nullptr;
    QTreeWidget* m_results = nullptr;
    // The grid's first row of each command sent, in the sender's order: every command keeps its rows.
    QList<int> m_firstRows;
    QLabel* m_summary = nullptr;
};
