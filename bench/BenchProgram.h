#pragma once

// What the benchmarks that drive the program in-process share: the program's folder with a console.ini
// pointing at a local fake server, and the main window shown with its link open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

#include "bench/BenchIni.h"
#include "core/ServerDirectory.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxDialogs.h"
#include "shell/WorkspaceTabs.h"
#include "workspace/Workspace.h"
#include "ui/Dialogs.h"

struct BenchProgram {
    QTemporaryDir folder;
    MessageBoxDialogs dialogs;
    std::unique_ptr<core::ServerDirectory> directory;
    std::unique_ptr<MainWindow> frame;

    core::ServerSession& session() const { return frame->tabs().current()->runtime().session(); }
    ~BenchProgram()
    {
        frame.reset();
        directory.reset();
    }

    // The main window shown, its link open towards 127.0.0.1:serverPort, and settled after its first paint.
    explicit BenchProgram(quint16 serverPort)
    {
        writeBenchIni(folder.path(), serverPort);
        directory = std::make_unique<core::ServerDirectory>(folder.path());
        frame = std::make_unique<MainWindow>(*directory, dialogs);
        frame->load();
        frame->show();
        QElapsedTimer clock;
        clock.start();
        while (!session().link().isOpen() && clock.elapsed() < 5000)
            QCoreApplication::processEvents();
        if (!session().link().isOpen())
            qFatal("bench: the program's link did not open");
    }

    // The first-shown window settles.
    static void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300)
            QCoreApplication::processEvents();
    }
};
