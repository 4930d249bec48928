#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "core/RequestPacer.h"
#include "core/SharedState.h"
#include "shell/MainWindow.h"
#include "support/FrontWindows.h"
#include "support/FakeDialogs.h"
#include "support/FakeServer.h"
#include "support/TestFolder.h"

// The whole program in a temporary program folder, talking to a fake server, with scripted dialogs.
struct Harness : FrontWindows<Harness> {
    // Each test talks to a fake server of its own, which has no limit: the allowance left by earlier tests
    // (all on 127.0.0.1) must not hold this one's requests back.
    Harness()
    {
        core::RequestPacers::instance().forgetAllowances();
        server.keepStatusQueriesApart();
    }

    TestFolder folder;
    FakeServer server;
    FakeDialogs dialogs;
    // The directory outlives the frame that shows its runtimes.
    std::unique_ptr<core::ServerDirectory> directory;
    std::unique_ptr<MainWindow> frame;

    MainWindow& mainWindow() const { return *frame; }
    core::ServerDirectory& serverDirectory() const { return *directory; }

    // A frame (and directory) anew on the folder, as a start of the program makes them; not loaded yet.
    void makeFrame()
    {
        frame.reset();
        directory.reset();
        directory = std::make_unique<core::ServerDirectory>(folder.path());
        frame = std::make_unique<MainWindow>(*directory, dialogs);
    }
    // The program ends: its windows, then its runtimes.
    void endProgram()
    {
        frame.reset();
        directory.reset();
    }

    // Writes console.ini for the fake server (unless the test wrote its own), starts the frame and waits
    // until the link is open.
    bool start(const QByteArray& password = "secret", const QByteArray& extraIni = {})
    {
        if (!folder.exists(QStringLiteral("console.ini")))
            folder.writeConsoleIni(server.port(), password, extraIni);
        makeFrame();
        frame->load();
        frame->show();
        return QTest::qWaitFor([this] { return frame->panelText(1).startsWith(QStringLiteral("socket open")); }, 3000);
    }

    ConsoleWindow& console() { return *consoleWindow(); }
    QByteArray prefix() const { return session().prefix(); }

    // A command typed in the console's command line, key by key, ended with Return.
    void typeCommand(const QString& command)
    {
        QLineEdit* line = console().commandLine()->lineEdit();
        QTest::keyClicks(line, command);
        QTest::keyClick(line, Qt::Key_Return);
    }

    // Sends a request from the program so the fake server learns the client's address, then clears it.
    bool introduce()
    {
        console().send(prefix() + "hello");
        if (!server.waitForDatagrams(1))
            return false;
        server.clearReceived();
        return true;
    }

    // introduce(), and the server answers it as a real one answers every rcon request: the program then
    // knows that nothing earlier still waits for its reply, and takes the next reply for the next request.
    bool introduceAndAnswer()
    {
        if (!introduce())
            return false;
        const qint64 before = session().bytesReceived();
        server.reply(FakeServer::printDatagram(""));
        return QTest::qWaitFor([&] { return session().bytesReceived() > before; }, 3000);
    }
};
