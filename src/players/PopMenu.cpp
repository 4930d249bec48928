#include "players/PopMenu.h"

#include <QMenu>

PopMenu* PopMenu::on(QWidget* owner)
{
    if (auto* holder = owner->findChild<PopMenu*>(QStringLiteral("popMenu"), Qt::FindDirectChildrenOnly))
        return holder;
    return new PopMenu(owner);
}

PopMenu::PopMenu(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("popMenu"));
    setWindowTitle(QStringLiteral("Form4"));
    mnuPop = new QMenu(QStringLiteral("mnuPopup"), this);
    mnuPop->setObjectName(QStringLiteral("mnuPop"));
    u_info = mnuPop->addAction(QStringLiteral("Info"));
    u_info->setObjectName(QStringLiteral("u_info"));
    u_kick = mnuPop->addAction(QStringLiteral("Kick"));
    u_kick->setObjectName(QStringLiteral("u_kick"));
}
