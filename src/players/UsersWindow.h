#pragma once

#include <QList>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "core/TimedBans.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;

// "Users": the players of the last status snapshot (users.txt), with Info, Kick, Tell and Ban address on each
// row (its popup and the buttons under the list), and Refresh (F5) to read the server's list again. Info's
// answer shows in a pane under the list.
class UsersWindow : public QWidget {
    Q_OBJECT
public:
    UsersWindow(core::SharedState& state, core::ServerSession& session, Dialogs& dialogs, QWidget* owner = nullptr);

    // Fills the list from users.txt. Called again after a later status answer, it shows that answer instead,
    // with the selection kept on the same player (slot and name) where that player is still listed.
    void load();

    // The status answer asked for by a kick or a message has been saved to users.txt (`usable`), or could not
    // be had. The list shows the new answer, and each kick or message waiting for it goes out if the table
    // came whole (`whole`) and its slot still holds the player the admin chose; otherwise nothing is sent and
    // the admin is told why.
    void freshListArrived(bool usable, bool whole = true);
    // The server the window's players are on, named in its questions; empty for a server without a name.
    void setServerName(const QString& name) { m_serverName = name; }
    // True while a confirmed kick waits for the fresh list.
    bool kickWaiting() const
    {
        return std::any_of(
            m_waiting.cbegin(), m_waiting.cend(), [](const WaitingAction& action) { return action.kick; });
    }

    QTreeWidget* list() const { return m_playerList; }
    // False when users.txt was missing or too short to be a player list; the list then says so.
    bool holdsPlayerList() const { return m_hasList; }

    // The player popup, on its holder (made the first time it is needed).
    QMenu* popupMenu();
    // Shows the popup at a screen position and returns at once; the chosen action runs when it is picked.
    void showPopup(const QPoint& globalPos);

    // The popup's actions, on the selected row; with no row selected they do nothing.
    void sendInfo();
    void kickPlayer();
    // Asks for a message and sends it to the player alone.
    void tellPlayer();
    // Asks, bans the player's address, then kicks the player the way Kick does (after the same check).
    void banPlayerAddress();

    // Who puts a ban on, with its terms (kept so that a timed one is lifted): false with the reason when nothing
    // was sent. Without one, Ban address sends banaddr through the session and keeps nothing.
    using BanSender = std::function<bool(
        const QByteArray& address, const QByteArray& name, const core::BanTerms& terms, QString* why)>;
    void setBanSender(BanSender sender) { m_banSender = std::move(sender); }

    QAction* refreshAction() const { return m_refresh; }
    // Where Info's answer shows; hidden until the first one.
    QPlainTextEdit* infoPane() const { return m_playerInfo; }

signals:
    // The program's own look at the server's player list, which the admin did not ask to read: a confirmed
    // kick needs it before it goes out, and after a kick it shows the player gone.
    void freshListWanted();
    // The admin asked for the list again (Refresh, F5).
    void refreshWanted();
    // A command sent for the admin, to be shown in the console as typed ones are.
    void commandSent(const QByteArray& command);
    // A ban went out: the server's ban list has changed.
    void banAdded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutList();
    // The buttons follow the selected row; Ban address's tooltip says why it is off.
    void updateButtons();
    QString whyNoBan(const QTreeWidgetItem* row) const;
    QTreeWidgetItem* selectedRow() const;
    void tellLater(const QString& text);
    void showInfo(const QByteArray& name, const QByteArray& answer, bool answered);

    struct Player {
        QByteArray slot;
        QByteArray name;
    };
    static Player playerOf(const QTreeWidgetItem* row);

    core::SharedState& m_state;
    Dialogs& m_dialogs;
    core::ServerSession& m_session;

    QTreeWidget* m_playerList = nullptr;
    QLabel* m_noList = nullptr;
    QPlainTextEdit* m_playerInfo = nullptr;
    QAction* m_refresh = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_infoButton = nullptr;
    QPushButton* m_tellButton = nullptr;
    QPushButton* m_kickButton = nullptr;
    QPushButton* m_banButton = nullptr;
    // A kick or a message confirmed on a row, waiting for the fresh list that shows whether its slot still
    // holds that player.
    struct WaitingAction {
        Player player;
        QByteArray command; // a message's; a kick's is made when it goes
        bool kick = true;
    };
    QList<WaitingAction> m_waiting;
    BanSender m_banSender;
    bool m_hasList = false;
    bool m_placed = false;
    QString m_serverName;
};
