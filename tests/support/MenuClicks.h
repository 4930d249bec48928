#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

// Chooses a menu bar item with the mouse, as a user does: a click on the menu's title, then on the item.
// False when the menu or the item is not there or does not show.
inline bool chooseFromMenu(QMainWindow& frame, const QString& menuName, const QString& actionName)
{
    auto* menu = frame.findChild<QMenu*>(menuName);
    auto* action = menu ? menu->findChild<QAction*>(actionName) : nullptr;
    if (!action)
        for (QAction* item : menu ? menu->actions() : QList<QAction*>())
            if (item->objectName() == actionName)
                action = item;
    if (!action)
        return false;
    QMenuBar* bar = frame.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000))
        return false;
    const QRect item = menu->actionGeometry(action);
    if (item.isEmpty())
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 3000);
}
