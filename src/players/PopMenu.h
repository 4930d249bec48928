#pragma once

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

private:
    explicit PopMenu(QWidget* owner);

    QMenu* mnuPop = nullptr;
    QAction* u_info = nullptr;
    QAction* u_kick = nullptr;
};
