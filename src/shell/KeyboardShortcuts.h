#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

// Every key the program answers to, as an HTML table, one section a menu of `menus` (but `consoleMenu`, whose
// actions are the console's own, given as `consoleActions`), then the command line's and the windows' own keys.
// Made from the actions themselves, so the list cannot drift from the keys that work.
QString keyboardShortcutsTable(const QMenuBar* menus, const QMenu* consoleMenu, const QList<QAction*>& consoleActions);
