#include "players/UsersWindow.h"

UsersWindow::UsersWindow(core::MyProc& state, Dialogs& dialogs, core::SendRequest send, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_send(std::move(send))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Users"));
}

void UsersWindow::load()
{
}
