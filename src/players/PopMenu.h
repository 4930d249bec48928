#pragma once

#include <QList>
#include <QWidget>

class QAction;
class QMenu;

// The holder of the player popup: a window that is never shown, made the first time a popup is needed and
// kept for the rest of the run, so its menu outlives any one Users window.
class PopMenu : public QWidget {
    Q_OBJECT
public:
    // The holder kept on `owner`, made on first use.
    static PopMenu* on(QWidget* owner);

    QMenu* menu() const { return mnuPop; }
    QAction* infoAction() const { return u_info; }
    QAction* kickAction() const { return u_kick; }
    QAction* tellAction() const { return u_tell; }
    QAction* banAction() const { return u_ban; }
    QAction* refreshAction() const { return u_refresh; }
    // The entries act for one window at a time, the one that shows the menu now: the connections of the
    // window before are undone (the menu's own stay).
    void actFor(QList<QMetaObject::Connection> connections);

private:
    explicit PopMenu(QWidget* owner);

    QMenu* mnuPop = nullptr;
    QAction* u_info = nullptr;
    QAction* u_kick = nullptr;
    QAction* u_tell = nullptr;
    QAction* u_ban = nullptr;
    QAction* u_refresh = nullptr;
    QList<QMetaObject::Connection> m_target;
};
