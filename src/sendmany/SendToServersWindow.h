#pragma once

#include <QWidget>

#include "core/SendToMany.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;
namespace core {
class ServersFile;
}

// "Send to servers": one command to every server of the list, or to the ticked ones, each through its own
// session and pacer; a row a server tells what became of it and the first lines of its answer, and opens to
// the whole answer. A command that changes the servers goes only after the admin said yes to a question that
// names every server it will go to.
class SendToServersWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { ServerColumn, StateColumn, AnswerColumn };
    // Lines of an answer a row shows before it is opened.
    static constexpr int kPreviewLines = 2;

    SendToServersWindow(core::ServersFile& servers, core::SendToMany::OpenSession openSession,
        core::SendToMany::PasswordLookup passwords, Dialogs& dialogs, QWidget* owner = nullptr);

    // The list of servers to choose from, read again (servers may have come or gone); ticks are kept.
    void refreshServers();
    core::SendToMany& sender() { return m_sender; }

private:
    void send();
    void showServer(int index);
    void showSummary();
    void tickedChanged();

    core::ServersFile& m_servers;
    Dialogs& m_dialogs;
    core::SendToMany m_sender;

    QLineEdit* m_commandLine = nullptr;
    QRadioButton* m_allServers = nullptr;
    QRadioButton* m_tickedServers = nullptr;
    QListWidget* m_serverChoice = nullptr;
    QPushButton* m_sendButton = nullptr;
    QTreeWidget* m_results = nullptr;
    QLabel* m_summary = nullptr;
};
