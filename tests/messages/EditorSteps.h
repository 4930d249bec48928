#pragma once

#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>

#include "core/SharedState.h"
#include "support/Harness.h"

// Steps on the schedule editor of a running program, as a user takes them.

// ":: Server Message " chosen; the editor window it opens.
inline QWidget* openEditor(Harness& h)
{
    h.frame->findChild<QAction*>("com_mess")->trigger();
    return h.frame->findChild<QWidget*>("Message");
}

template <typename T> T* control(QWidget* editor, const char* name)
{
    T* found = editor->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// The rows the list shows, top to bottom.
inline core::MessTable listRows(QWidget* editor)
{
    auto* list = control<QTreeWidget>(editor, "MessList");
    core::MessTable rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.append({core::toBytes(list->topLevelItem(i)->text(0)), core::toBytes(list->topLevelItem(i)->text(1))});
    return rows;
}

// Opens the in-place editor on a row's text and returns it.
inline QLineEdit* startEdit(QWidget* editor, int row)
{
    auto* list = control<QTreeWidget>(editor, "MessList");
    list->setCurrentItem(list->topLevelItem(row));
    list->editItem(list->topLevelItem(row), 0);
    return list->viewport()->findChild<QLineEdit*>();
}
