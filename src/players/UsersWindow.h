#pragma once

#include <QWidget>

#include "core/MyProc.h"
#include "core/RconLink.h"

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;

// "Users": the players of the last status snapshot (users.txt), with Info and Kick on each row.
class UsersWindow : public QWidget {
    Q_OBJECT
public:
    UsersWindow(core::MyProc& state, Dialogs& dialogs, core::SendRequest send, QWidget* owner = nullptr);

    // Fills the list from users.txt, once: the rows stay those of the snapshot read here.
    void load();

    // The name out of the rest of a player's line (see core::parseStringX).
    QByteArray ParseStringX(const QByteArray& lcString, qint16 nPos) const;

    QTreeWidget* list() const { return Plist; }
    // False when users.txt was missing or too short to be a player list; the list then says so.
    bool holdsPlayerList() const { return m_hasList; }

    // The player popup, on its holder (made the first time it is needed).
    QMenu* popupMenu();
    // Shows the popup at a screen position and returns at once; the chosen action runs when it is picked.
    void showPopup(const QPoint& globalPos);

    // The popup's actions, on the selected row; with no row selected they do nothing.
    void sendInfo();
    void kickPlayer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutList();
    QTreeWidgetItem* selectedRow() const;

    core::MyProc& m_state;
    Dialogs& m_dialogs;
    core::SendRequest m_send;

    QTreeWidget* Plist = nullptr;
    QLabel* m_noList = nullptr;
    bool m_hasList = false;
    bool m_placed = false;
};
