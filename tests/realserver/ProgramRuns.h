#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

#include "core/ServerDirectory.h"
#include "servers/ServerListPane.h"
#include "setup/ServerSetupDialog.h"
#include "shell/MainWindow.h"
#include "support/FakeDialogs.h"
#include "support/FrontWindows.h"

// Scripted boxes, except that a server's Add / Edit question is the real dialog, driven by `drive` with keys and
// clicks once it shows (its OK tries the server, as the admin's would).
struct EntryDialogs : FakeDialogs {
    std::function<void(ServerSetupDialog&)> drive;
    bool askServerEntry(QWidget* parent, const QString& title, ServerEntryFields& entry) override
    {
        serverEntryAsks.append({title, entry});
        ServerSetupDialog dialog(*this, title, entry, parent);
        if (drive)
            QTimer::singleShot(0, &dialog, [this, &dialog] { drive(dialog); });
        else
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        entry = dialog.entry();
        return true;
    }
};

// The program started, ended and started again on one folder, as a user restarts it: each run a directory and
// frame of its own, the boxes shared.
struct ProgramRuns : FrontWindows<ProgramRuns> {
    QString folder;
    EntryDialogs& dialogs;
    std::unique_ptr<core::ServerDirectory> directory;
    std::unique_ptr<MainWindow> frame;

    ProgramRuns(const QString& programFolder, EntryDialogs& boxes) : folder(programFolder), dialogs(boxes) { }
    ~ProgramRuns() { end(); }

    MainWindow& mainWindow() const { return *frame; }
    core::ServerDirectory& serverDirectory() const { return *directory; }

    void start()
    {
        end();
        directory = std::make_unique<core::ServerDirectory>(folder);
        frame = std::make_unique<MainWindow>(*directory, dialogs);
        frame->load();
        frame->show();
    }
    void end()
    {
        frame.reset();
        directory.reset();
    }

    // The server list shown, the row of `section` made current with a click and Edit chosen.
    bool edit(const QByteArray& section)
    {
        if (!frame->findChild<ServerListPane*>())
            frame->findChild<QAction*>(QStringLiteral("showServerList"))->trigger();
        auto* pane = frame->findChild<ServerListPane*>();
        auto* table = pane ? pane->findChild<QTreeView*>(QStringLiteral("serverTable")) : nullptr;
        if (!table || !QTest::qWaitForWindowExposed(table))
            return false;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 0);
            if (index.data(core::ServerListModel::SectionRole).toByteArray() != section)
                continue;
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            auto* edit = pane->findChild<QAction*>(QStringLiteral("editServer"));
            if (!edit || !edit->isEnabled())
                return false;
            edit->trigger();
            return true;
        }
        return false;
    }

    void type(const QString& command)
    {
        QLineEdit* line = consoleWindow()->commandLine()->lineEdit();
        QTest::keyClicks(line, command);
        QTest::keyClick(line, Qt::Key_Return);
    }
};

// The Edit dialog's "Keep the password in the settings file" set as `inFile` with a click, then OK.
inline void keepPasswordInFile(ServerSetupDialog& dialog, bool inFile)
{
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("passwordInFile"));
    if (box && box->isChecked() != inFile)
        QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box && box->isChecked() == inFile);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
}
