#include "messages/ScheduleWindow.h"

ScheduleWindow::ScheduleWindow(core::MyProc& state, const QString& programFolder, Dialogs& dialogs,
                               std::function<void()> fillMessArray, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_folder(programFolder), m_dialogs(dialogs),
      m_fillMessArray(std::move(fillMessArray))
{
    setObjectName(QStringLiteral("Message"));
    setWindowTitle(QStringLiteral("Server messages schedule"));
}
