#pragma once

#include <QWidget>

#include "core/MyProc.h"
#include "core/RconLink.h"

class Dialogs;

// "Users": the players of the last status snapshot (users.txt), with Info and Kick on each row.
class UsersWindow : public QWidget {
    Q_OBJECT
public:
    UsersWindow(core::MyProc& state, Dialogs& dialogs, core::SendRequest send, QWidget* owner = nullptr);

    // Fills the list from users.txt.
    void load();

private:
    core::MyProc& m_state;
    Dialogs& m_dialogs;
    core::SendRequest m_send;
};
