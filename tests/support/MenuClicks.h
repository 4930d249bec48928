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
    if (!menu)
        return false;
    QMenuBar* bar = frame.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000))
        return false;
    // Looked for once the menu shows: some menus fill themselves as they open.
    QAction* action = nullptr;
    for (QAction* item : menu->actions())
        if (item->objectName() == actionName)
            action = item;
    const QRect item = action ? menu->actionGeometry(action) : QRect();
    if (item.isEmpty()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 3000);
}
