#pragma once

#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

// What a test of the Map rotation window reads and does, as the user would.

// One column of the list, row by row.
inline QStringList column(QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// A click on an enabled button of the window, by its object name.
inline void click(QWidget* window, const char* button)
{
    auto* found = window->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(found, button);
    QVERIFY2(found->isEnabled(), button);
    QTest::mouseClick(found, Qt::LeftButton);
}
