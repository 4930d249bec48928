#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "console/ConsoleWindow.h"
#include "console/OutputView.h"
#include "players/UsersWindow.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "shell/StatusPanel.h"
#include "support/FakeDialogs.h"
#include "support/FrontWindows.h"
#include "support/TestFolder.h"

// The whole program as it runs, in a program folder of its own, with a console.ini that points at the test
// server. Files the program reads at start (messages.txt, say) are written into `folder` before start().
struct Program : FrontWindows<Program> {
    TestFolder folder;
    FakeDialogs dialogs;
    // The directory outlives the frame that shows its runtimes.
    core::ServerDirectory directory{folder.path()};
    MainWindow window{directory, dialogs};

    MainWindow& mainWindow() const { return const_cast<MainWindow&>(window); }
    core::ServerDirectory& serverDirectory() const { return const_cast<core::ServerDirectory&>(directory); }

    // Writes console.ini (with `extraIni` after its [server] and [console] sections), starts the frame as
    // main() does and waits until the link to the server is open.
    bool start(quint16 port, const QByteArray& password, const QByteArray& extraIni = {})
    {
        folder.writeConsoleIni(port, password, extraIni);
        window.load();
        window.show();
        return QTest::qWaitFor([this] { return window.panelText(1).startsWith(QStringLiteral("socket open")); }, 3000);
    }

    QWidget* form() const { return window.findChild<QWidget*>(QStringLiteral("Form1")); }
    QComboBox* comLine() const { return window.findChild<QComboBox*>(QStringLiteral("comLine")); }
    OutputView* pane() const { return window.findChild<OutputView*>(QStringLiteral("cOutput")); }
    StatusPanel* byteCounter() const { return window.findChild<StatusPanel*>(QStringLiteral("panel2")); }
    QByteArray record() const { return consoleWindow()->outputText(); }

    // A menu entry chosen, by its object name.
    bool choose(const char* action) const
    {
        QAction* entry = window.findChild<QAction*>(QLatin1String(action));
        if (!entry)
            return false;
        entry->trigger();
        return true;
    }

    // Types a command and presses Enter, as a person would.
    void type(const QString& command) const
    {
        QLineEdit* edit = comLine()->lineEdit();
        QTest::keyClicks(edit, command);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The pane's lines as the user reads them (the empty line after the last reply left out).
    QStringList shownLines() const
    {
        QStringList lines = pane()->text().split(QLatin1Char('\n'));
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

// A right click on a row, as a person opens the popup on a player, then a click on one of its entries. The
// test library's click brings no context-menu event with it, so that event is sent as the platform sends it.
inline void actOnRow(UsersWindow* window, int row, const char* action)
{
    QTreeWidget* list = window->list();
    QTreeWidgetItem* item = list->topLevelItem(row);
    QVERIFY(item);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &rightClick);
    QMenu* menu = window->popupMenu();
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(list->selectedItems() == QList<QTreeWidgetItem*>{item});
    QAction* entry = menu->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(entry, action);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
}
