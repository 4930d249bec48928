#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>

#include "core/Bans.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;
namespace core {
class ServerSession;
class TimedBans;
}

// "Bans": the server's ban list ("listbans") as a table, one server's; Remove takes the selected entry off
// after the admin confirmed it, and the list is read again after each change.
class BansWindow : public QWidget {
    Q_OBJECT
public:
    BansWindow(core::ServerSession& session, Dialogs& dialogs, QWidget* owner = nullptr);

    // The bans kept by this program, for their ends, reasons and who made them, and the server (host:port) they
    // are kept under; the list read tells them which bans someone else took off.
    void setTimedBans(core::TimedBans* bans, std::function<QString()> serverKey);

    // Asks the server for its ban list again.
    void refresh();
    // Asks, then removes the selected entry.
    void removeSelected();

    QTreeWidget* table() const { return m_table; }
    const QList<core::BanEntry>& entries() const { return m_entries; }

signals:
    // The list came; `summary` says so in a line for the console.
    void listRead(const QString& summary);
    // A command sent for the admin, to be shown in the console as typed ones are.
    void commandSent(const QByteArray& command);

private:
    void showList(bool answered, const QByteArray& text, quint64 askedAfter = 0);
    void fillTable();
    // The entry the admin chose, found again in the server's list as it is now.
    void removeFromFreshList(const core::BanEntry& chosen, bool answered, const QByteArray& text);
    const core::BanEntry* selectedEntry() const;
    void updateButtons();

    core::ServerSession& m_session;
    Dialogs& m_dialogs;

    QTreeWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_refresh = nullptr;
    QList<core::BanEntry> m_entries;
    bool m_busy = false; // a removal is under way: its re-read ends it
    core::TimedBans* m_timedBans = nullptr;
    bool m_markingFromList = false;
    std::function<QString()> m_serverKey;
};
