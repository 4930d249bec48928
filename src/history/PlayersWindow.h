#pragma once

#include <QTimer>
#include <QWidget>

#include "core/PlayerHistory.h"
#include "core/WatchList.h"

class Dialogs;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// "Players": every player seen on any server, searched by name or address, and the watch list.
class PlayersWindow : public QWidget {
    Q_OBJECT
public:
    // `watchListPath` is where the watch list is kept; `watchList` is the program's, changed here.
    PlayersWindow(core::PlayerHistory& history, core::WatchList& watchList, const QString& watchListPath,
        Dialogs& dialogs, QWidget* owner = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QTreeWidget* results() const { return m_results; }
    QListWidget* watchListView() const { return m_watchView; }
    // The bans put on the selected result's address from this program, on any server, latest first.
    QTreeWidget* playerBans() const { return m_bans; }
    // Reads the selected result's bans again (a ban was made, lifted or found gone).
    void showBansOfSelected();

    enum Column { NameColumn, AddressColumn, ServerColumn, FirstSeenColumn, LastSeenColumn };

signals:
    void watchListChanged();
    // Ban address... on a result: its address, on the server (host:port) it was seen on, as `name`.
    void banAddressWanted(const QString& server, const QByteArray& address, const QByteArray& name);

private:
    void showResults();
    void banSelected();
    void addWatch();
    void removeWatch();
    void showWatchList();
    void saveWatchList(const QList<QByteArray>& entries);

    core::PlayerHistory& m_history;
    core::WatchList& m_watchList;
    QString m_watchListPath;
    Dialogs& m_dialogs;

    QLineEdit* m_search = nullptr;
    QTreeWidget* m_results = nullptr;
    QLabel* m_problem = nullptr;
    QListWidget* m_watchView = nullptr;
    QLineEdit* m_watchEntry = nullptr;
    QPushButton* m_addWatch = nullptr;
    QPushButton* m_removeWatch = nullptr;
    QPushButton* m_ban = nullptr;
    QTreeWidget* m_bans = nullptr;
    // Answers come in from every server, several a second with many: the results follow them once a second.
    QTimer m_refresh;
};
