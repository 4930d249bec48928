#pragma once

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "console/ConsoleWindow.h"
#include "console/OutputView.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "shell/StatusPanel.h"
#include "support/FakeDialogs.h"
#include "support/TestFolder.h"

// The whole program as it runs, in a program folder of its own, with a console.ini that points at the test
// server. Files the program reads at start (messages.txt, say) are written into `folder` before start().
struct Program {
    TestFolder folder;
    core::SharedState state;
    FakeDialogs dialogs;
    MainWindow window{state, folder.path(), dialogs};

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
    QByteArray record() const { return window.console()->outputText(); }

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
