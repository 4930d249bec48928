/*
 * Keeps one hidden holder window per owner that carries the player popup menu and its actions;
 * on() returns the existing holder or makes one, and actFor() swaps which window's slots the
 * actions are wired to.
 */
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
    // on() finds the holder by this name among the owner's direct children; renaming it would make
    // each call build another holder.
    setObjectName(QStringLiteral("popMenu"));
    setWindowTitle(QStringLiteral("Form4"));
    mnuPop = new QMenu(QStringLiteral("mnuPopup"), this);
    mnuPop->setObjectName(QStringLiteral("mnuPop"));
    u_info = mnuPop->addAction(QStringLiteral("Info"));
    u_info->setObjectName(QStringLiteral("u_info"));
    u_kick = mnuPop->addAction(QStringLiteral("Kick"));
    u_kick->setObjectName(QStringLiteral("u_kick"));
    u_tell = mnuPop->addAction(QStringLiteral("Tell..."));
    u_tell->setObjectName(QStringLiteral("tellPlayer"));
    u_ban = mnuPop->addAction(QStringLiteral("Ban address..."));
    u_ban->setObjectName(QStringLiteral("banAddress"));
    mnuPop->addSeparator();
    // The key is the Users window's own (its action "refreshUsers"); the entry only shows it, as a second
    // shortcut would make F5 ambiguous and do nothing.
    u_refresh = mnuPop->addAction(QStringLiteral("Refresh\tF5"));
    u_refresh->setObjectName(QStringLiteral("u_refresh"));
}

void PopMenu::actFor(QList<QMetaObject::Connection> connections)
{
    // Undone before the new list replaces them; otherwise one click would reach every window that
    // ever showed the menu.
    for (const QMetaObject::Connection& connection : std::as_const(m_target))
        disconnect(connection);
    m_target = std::move(connections);
}
