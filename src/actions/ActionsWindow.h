#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/ActionsLog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class Dialogs;

// "Actions": every change the program made to the servers, as their actions logs keep it (newest first), with
// the server, the desktop user, the command and what became of it. A server chosen and a filter typed narrow the
// list; "Export CSV..." writes the rows shown to a file.
class ActionsWindow : public QWidget {
    Q_OBJECT
public:
    struct Server {
        QByteArray section;
        QString name; // as titles show it
        QString logPath;
    };
    // The servers of the list, asked again at each reading.
    using Servers = std::function<QList<Server>()>;
    // Where to export: a file name, or an empty one when the question is cancelled.
    using FileQuestion = std::function<QString(QWidget* parent, const QString& proposed)>;

    enum Column { TimeColumn, ServerColumn, UserColumn, CommandColumn, OutcomeColumn, AnswerColumn };

    ActionsWindow(Servers servers, Dialogs& dialogs, QWidget* owner = nullptr);

    // Every server's log read again.
    void reload();
    // One server's log read again (an action was added to it).
    void actionRecorded(const QByteArray& section);
    // Shows one server's actions only (an empty section: every server's).
    void showServer(const QByteArray& section);
    void setFileQuestion(FileQuestion question) { m_fileQuestion = std::move(question); }
    // The rows shown now, top to bottom.
    QList<core::ActionRow> shownRows() const;

private:
    void readServer(const Server& server);
    void fillServerChoice();
    void fillList();
    bool passes(const core::ActionRow& row) const;
    void exportCsv();

    Servers m_servers;
    Dialogs& m_dialogs;
    FileQuestion m_fileQuestion;
    QList<Server> m_known;
    QHash<QByteArray, QList<core::Action>> m_actions; // per server, as its file holds them
    QStringList m_unreadable;

    QComboBox* m_serverChoice = nullptr;
    QLineEdit* m_filter = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_export = nullptr;
    QList<core::ActionRow> m_shown;
};
