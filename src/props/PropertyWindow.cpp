#include "props/PropertyWindow.h"

PropertyWindow::PropertyWindow(core::MyProc& state, const QString& programFolder, core::SendRequest send,
                               QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_folder(programFolder), m_send(std::move(send))
{
    setObjectName(QStringLiteral("form2"));
}

void PropertyWindow::openGroup(const QString& group, const QString& iconKey)
{
    close();
    lcPropName = group;
    lcIcon = iconKey;
    setWindowTitle(lcPropName);
    show();
}

void PropertyWindow::AddPropValue(const QByteArray&)
{
}
