// A start with no console.ini: the server question answered (through the scripted dialogs) or cancelled, the
// way back to it, Server > "Settings file...", the About box, the program's icon on every window, and the
// question's own dialog driven with keys and clicks against a fake server.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "core/Ini.h"
#include "core/ServerSetup.h"
#include "setup/FirstStart.h"
#include "setup/ServerSetupDialog.h"
#include "support/FileMode.h"
#include "support/Harness.h"
#include "support/MenuClicks.h"

namespace {

// The program started on a folder of the test's choosing, which may hold no console.ini.
struct FirstStart : FrontWindows<FirstStart> {
    TestFolder folder;
    FakeServer server;
    FakeDialogs dialogs;
    std::unique_ptr<core::ServerDirectory> directory;
    std::unique_ptr<MainWindow> frame;

    MainWindow& mainWindow() const { return *frame; }
    core::ServerDirectory& serverDirectory() const { return *directory; }
    // Destroys the window before the directory, the reverse of the order start() builds them in,
    // because the window was constructed on *directory.
    void endProgram()
    {
        frame.reset();
        directory.reset();
    }

    // Builds a fresh ServerDirectory on programFolder, or on the test folder when none is given,
    // and a MainWindow over it with the fake dialogs, then loads and shows it. Tests read the
    // recorded questions and boxes as soon as this returns.
    void start(const QString& programFolder = {})
    {
        // The server list's status queries of the server set up are not the rcon traffic these tests read.
        server.keepStatusQueriesApart();
        // The old window goes first. It was built on the old directory, which the next line
        // replaces.
        frame.reset();
        directory = std::make_unique<core::ServerDirectory>(programFolder.isEmpty() ? folder.path() : programFolder);
        frame = std::make_unique<MainWindow>(*directory, dialogs);
        frame->load();
        frame->show();
    }
    bool linkOpen() const
    {
        // Polls for up to 3000 ms until status panel 1 reads "socket open". Returns false if it
        // never does.
        return QTest::qWaitFor([this] { return frame->panelText(1).startsWith(QStringLiteral("socket open")); }, 3000);
    }
    core::ServerSettings fakeServerSettings(const QByteArray& password = "pw") const
    {
        return {"127.0.0.1", server.port(), password};
    }
    // A command typed in the console's command line, ended with Return.
    void typeCommand(const QString& command)
    {
        // consoleWindow() comes from the FrontWindows base. The command goes through the combo
        // box's line edit, the same way a user types it.
        QComboBox* line = consoleWindow()->commandLine();
        QTest::keyClicks(line->lineEdit(), command);
        QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    }
};

// Looks an action up by object name. qFatal ends the whole test run, not just the current test,
// when the action is missing or disabled, so a later trigger() never runs on null.
QAction* enabledAction(QWidget* frame, const char* name)
{
    QAction* action = frame->findChild<QAction*>(QString::fromLatin1(name));
    if (!action || !action->isEnabled())
        qFatal("no enabled action %s", name);
    return action;
}

QImage iconImage(const QIcon& icon)
{
    // Draws the icon at 32×32 and brings it to one pixel format, so two icons compare pixel for
    // pixel whatever format their pixmaps were made in.
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, which reads them with QFETCH.
class TestFirstStart : public QObject {
    Q_OBJECT
private slots:
    void programIconDrawsEachSizeFromItsFile_data();
    void programIconDrawsEachSizeFromItsFile();
    void answeredQuestionWritesSettingsTheProgramReads();
    void namedServerShowsEverywhereAtOnce();
    void cancelLeavesNoFileAndSaysHowToComeBack();
    void unwritableFolderIsReported();
    void settingsFileOpensTheEditor();
    void settingsFileIsTheFrontServers_data();
    void settingsFileIsTheFrontServers();
    void aboutBoxAndTooltipNameTheFolder();
    void everyWindowCarriesTheIcon();
    void dialogTestsTheServerAndGivesTheFields();
    void okTriesTheServerFirst_data();
    void okTriesTheServerFirst();
    void listEntryGivesNameAndPasswordPlace();
    void passwordHiddenUntilShown_data();
    void passwordHiddenUntilShown();
    void longTestResultShowsWhole_data();
    void longTestResultShowsWhole();
    void unusableSettingsFileTold_data();
    void unusableSettingsFileTold();
};

void TestFirstStart::answeredQuestionWritesSettingsTheProgramReads()
{
    FirstStart s;
    const core::ServerSettings answer = s.fakeServerSettings("first pw");
    // One scripted answer for the one question the first start is expected to ask.
    s.dialogs.serverAnswers = {answer};
    s.start();

    QCOMPARE(s.dialogs.serverAsks.size(), 1);
    const FakeDialogs::ServerAsk& ask = s.dialogs.serverAsks.first();
    QCOMPARE(ask.settingsFile, s.folder.file("console.ini"));
    QCOMPARE(ask.offered.host, QByteArray("127.0.0.1"));
    QCOMPARE(ask.offered.port, quint16(27960));
    QCOMPARE(ask.offered.password, QByteArray());
    // The written file is exactly what settingsFileFor makes of the sample settings with the
    // answer put in, byte for byte.
    QCOMPARE(s.folder.read("console.ini"), core::settingsFileFor(setup::sampleSettings(), answer));

    // The program reads it back: the link goes to the answered server, requests carry the answered password.
    QVERIFY(s.linkOpen());
    QCOMPARE(s.frame->panelText(1), QStringLiteral("socket open 127.0.0.1:%1").arg(s.server.port()));
    s.typeCommand("status");
    QVERIFY(s.server.waitForDatagrams(1));
    // The password from the answer, "first pw", travels inside the request together with the typed
    // command.
    QCOMPARE(s.server.received().first(), QByteArray("\xff\xff\xff\xffrcon first pw status"));
    // A successful first start shows no box.
    QVERIFY(s.dialogs.boxes.isEmpty());

    // Later starts only read it.
    FakeDialogs again;
    // A second directory and window on the same folder, with dialogs that have nothing scripted.
    // Since console.ini now exists, load() must not ask.
    core::ServerDirectory secondDirectory(s.folder.path());
    MainWindow second(secondDirectory, again);
    second.load();
    QVERIFY(again.serverAsks.isEmpty());
}

// The set-up question answered in its own dialog, with keys: the name, address and port given show in the
// list, the tab, the titles and the Servers menu at once, and the missing-key value nowhere.
void TestFirstStart::namedServerShowsEverywhereAtOnce()
{
    // Instead of a scripted answer, these dialogs run the real ServerSetupDialog, and drive()
    // types into it.
    struct SetUpDialogs : FakeDialogs {
        std::function<void(ServerSetupDialog&)> drive;
        bool askServer(QWidget* parent, const QString& settingsFile, core::ServerSettings& server) override
        {
            // Recorded first, so serverAsks counts the question even if the dialog is cancelled.
            serverAsks.append({settingsFile, server});
            ServerSetupDialog dialog(*this, settingsFile, server, parent);
            // exec() blocks in its own event loop. The zero-delay timer runs drive once that loop
            // is running. The dialog is captured by reference and outlives the lambda, because
            // exec does not return before drive has clicked.
            QTimer::singleShot(0, &dialog, [this, &dialog] { drive(dialog); });
            if (dialog.exec() != QDialog::Accepted)
                return false;
            // The out parameter is replaced only on acceptance. A cancel leaves the offered
            // settings as they were.
            server = dialog.settings();
            return true;
        }
    };
    TestFolder folder;
    FakeServer server;
    server.keepStatusQueriesApart();
    // OK tries the server before closing. Answering every datagram with an accepted reply lets the
    // click close the dialog with no warning question.
    server.setResponder(
        [](const QByteArray&) { return QList<QByteArray>{FakeServer::printDatagram("map: oa_dm1\n")}; });
    SetUpDialogs dialogs;
    const QString port = QString::number(server.port());
    // port is captured by reference. It lives until the end of this test, past the call to load().
    dialogs.drive = [&port](ServerSetupDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("Name"));
        // A failing QVERIFY here returns only from this lambda, not from the test. The dialog then
        // stays open and the test times out or fails at a later check.
        QVERIFY(name && name->isVisible());
        QVERIFY(name->text().isEmpty()); // optional, offered empty
        QTest::keyClicks(name, QStringLiteral("Alpha Arena"));
        auto* portField = dialog.findChild<QSpinBox*>(QStringLiteral("port"));
        // selectAll first, so the typed digits replace the offered 27960 instead of joining it.
        portField->selectAll();
        QTest::keyClicks(portField, port);
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Password")), QStringLiteral("pw"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    };
    core::ServerDirectory directory(folder.path());
    MainWindow frame(directory, dialogs);
    frame.load();
    frame.show();
    QCOMPARE(dialogs.serverAsks.size(), 1);
    // The name typed in the dialog is written to the file as its own Name= line. The file's text
    // is printed on failure.
    QVERIFY2(folder.read("console.ini").contains("\nName=Alpha Arena\n"), folder.read("console.ini").constData());

    const QString address = QStringLiteral("127.0.0.1:") + port;
    const core::ServerListModel& list = directory.listModel();
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.index(0, core::ServerListModel::NameColumn).data().toString(), QStringLiteral("Alpha Arena"));
    QCOMPARE(list.index(0, core::ServerListModel::AddressColumn).data().toString(), address);
    QCOMPARE(list.index(0, 0).data(core::ServerListModel::TitleRole).toString(),
        QStringLiteral("Alpha Arena (%1)").arg(address));
    Workspace* workspace = frame.tabs().current();
    QCOMPARE(workspace->serverName(), QStringLiteral("Alpha Arena"));
    QVERIFY2(workspace->console()->windowTitle().endsWith(QStringLiteral("Alpha Arena")),
        qPrintable(workspace->console()->windowTitle()));
    QVERIFY2(frame.windowTitle().endsWith(QStringLiteral("Alpha Arena")), qPrintable(frame.windowTitle()));
    auto* open = frame.findChild<QAction*>(QStringLiteral("open server 1"));
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("Alpha Arena (%1)").arg(address));
    // Connecting is asynchronous, so this polls up to 3000 ms. The titles checked above were
    // already set before the socket opened.
    QTRY_VERIFY_WITH_TIMEOUT(frame.panelText(1).startsWith(QStringLiteral("socket open 127.0.0.1:") + port), 3000);
    // The missing-key value is shown nowhere.
    QStringList shown = {frame.windowTitle(), workspace->console()->windowTitle(), open->text()};
    for (int i = 0; i < frame.tabs().count(); ++i)
        shown << frame.tabs().tabText(i);
    for (int column = 0; column < list.columnCount(); ++column)
        shown << list.index(0, column).data().toString();
    for (const QString& text : shown)
        QVERIFY2(!text.contains(QString::fromLatin1(core::kMissingValue)), qPrintable(text));
}

void TestFirstStart::cancelLeavesNoFileAndSaysHowToComeBack()
{
    FirstStart s;
    s.start();
    QCOMPARE(s.dialogs.serverAsks.size(), 1);
    // The folder holds nothing at all, hidden entries included: a cancel writes no console.ini and
    // no other file.
    QVERIFY(QDir(s.folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(s.dialogs.boxes.size(), 1);
    // A plain message box, not a question, that names the menu path back to the question.
    QVERIFY(!s.dialogs.boxes.first().question);
    QVERIFY2(
        s.dialogs.boxes.first().text.contains("Server > Settings file..."), qPrintable(s.dialogs.boxes.first().text));
    QCOMPARE(s.frame->panelText(1), QStringLiteral("no server set up"));

    // Nothing is connected: a typed command and the user list go nowhere, and the command says why in place
    // of the answer the admin waits for.
    s.typeCommand("status");
    // The user list action is still enabled with nothing connected, and triggering it must send
    // nothing.
    enabledAction(s.frame.get(), "com_u")->trigger();
    // staysQuiet(300) holds only if no datagram arrives within 300 ms, covering both the typed
    // command and the action.
    QVERIFY(s.server.staysQuiet(300));
    // The console echoes the command after "]" and then the reason it was not sent. Each line ends
    // with "\r".
    QVERIFY2(s.consoleWindow()->outputText().endsWith(
                 "]status\r(not sent: no server is set up (Server > Settings file... sets one up): status)\r"),
        s.consoleWindow()->outputText().constData());

    // The way back: the menu asks again, and an answer connects the program there and then.
    s.dialogs.serverAnswers = {s.fakeServerSettings()};
    enabledAction(s.frame.get(), "set_file")->trigger();
    QCOMPARE(s.dialogs.serverAsks.size(), 2);
    QVERIFY(s.folder.exists("console.ini"));
    QVERIFY(s.linkOpen());
    s.typeCommand("serverinfo");
    QVERIFY(s.server.waitForDatagrams(1));
    QCOMPARE(s.server.received().last(), QByteArray("\xff\xff\xff\xffrcon pw serverinfo"));
    QVERIFY(s.dialogs.editedFiles.isEmpty());
}

void TestFirstStart::unwritableFolderIsReported()
{
    // The configuration folder's place is taken by a file: no folder, so no console.ini, can be made there.
    FirstStart s;
    s.folder.write("blocked", "a file, not a folder");
    // A folder path beneath a regular file, so neither the folder nor console.ini inside it can be
    // created.
    const QString programFolder = s.folder.file("blocked") + QStringLiteral("/Quillmark");
    s.dialogs.serverAnswers = {s.fakeServerSettings()};
    s.start(programFolder);
    QCOMPARE(s.dialogs.boxes.size(), 1);
    const FakeDialogs::Box& box = s.dialogs.boxes.first();
    QCOMPARE(box.icon, Dialogs::Icon::Warning);
    // The box names the file it could not write, with the platform's native separators.
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(programFolder + "/console.ini")), qPrintable(box.text));
    QVERIFY(box.text.contains("Server > Settings file..."));
    QCOMPARE(s.frame->panelText(1), QStringLiteral("no server set up"));
    // The file in the way is left untouched.
    QCOMPARE(s.folder.read("blocked"), QByteArray("a file, not a folder"));
}

void TestFirstStart::settingsFileOpensTheEditor()
{
    // Harness starts with a working settings file, so here "set_file" opens the editor instead of
    // asking.
    Harness h;
    QVERIFY(h.start());
    enabledAction(h.frame.get(), "set_file")->trigger();
    QCOMPARE(h.dialogs.editedFiles, QStringList{h.folder.file("console.ini")});
    QVERIFY(h.dialogs.serverAsks.isEmpty());
    QVERIFY(h.dialogs.boxes.isEmpty());
    // Its changes count from the next start: the user is told so.
    QVERIFY(h.frame->statusBar()->currentMessage().contains("start Quillmark again"));

    // No editor to be had: the user is told where the file is.
    h.dialogs.editorOpens = false;
    enabledAction(h.frame.get(), "set_file")->trigger();
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(h.dialogs.boxes.first().text.contains(QDir::toNativeSeparators(h.folder.file("console.ini"))));
    QCOMPARE(h.dialogs.boxes.first().icon, Dialogs::Icon::Warning);
}

void TestFirstStart::settingsFileIsTheFrontServers_data()
{
    // Each row gives which file "set_file" hands to the editor. Only the first server, while it is
    // not in servers.ini and is in front, gets console.ini.
    QTest::addColumn<bool>("firstInServersFile"); // servers.ini has the first server's own [server 1]
    QTest::addColumn<bool>("secondInFront");
    QTest::addColumn<QString>("opened");
    QTest::newRow("first server, still in console.ini") << false << false << "console.ini";
    QTest::newRow("first server, moved to servers.ini") << true << false << "servers.ini";
    QTest::newRow("another server in front") << false << true << "servers.ini";
    QTest::newRow("another server in front, the first moved") << true << true << "servers.ini";
}

void TestFirstStart::settingsFileIsTheFrontServers()
{
    QFETCH(bool, firstInServersFile);
    QFETCH(bool, secondInFront);
    QFETCH(QString, opened);
    Harness h;
    FakeServer bravo;
    QByteArray servers;
    // [server 1] goes into servers.ini only in the rows where the first server has been moved
    // there. Otherwise it stays in console.ini from the Harness.
    if (firstInServersFile)
        servers += "[server 1]\r\nName=Alpha\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(h.server.port())
            + "\r\nPassword=secret\r\n";
    // Server 2, on a second fake server, is always in servers.ini.
    servers += "[server 2]\r\nName=Bravo\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(bravo.port())
        + "\r\nPassword=pw2\r\n";
    h.folder.write("servers.ini", servers);
    QVERIFY(h.start());
    if (secondInFront) {
        // Brings server 2's workspace to the front through the Servers menu. QTRY_COMPARE waits
        // for the switch.
        QVERIFY(chooseFromMenu(*h.frame, QStringLiteral("servers"), QStringLiteral("open server 2")));
        QTRY_COMPARE(h.currentWorkspace(), h.workspaceOf("server 2"));
    }
    QVERIFY(chooseFromMenu(*h.frame, QStringLiteral("main_set"), QStringLiteral("set_file")));
    QCOMPARE(h.dialogs.editedFiles, QStringList{h.folder.file(opened)});
    QVERIFY(h.dialogs.boxes.isEmpty());
    const QString told = h.frame->statusBar()->currentMessage();
    QVERIFY2(told.contains(QStringLiteral("start Quillmark again")), qPrintable(told));
    // Opened servers.ini: where the console's look is still kept is said too.
    QCOMPARE(told.contains(QStringLiteral("console.ini")), opened == QStringLiteral("servers.ini"));
}

void TestFirstStart::aboutBoxAndTooltipNameTheFolder()
{
    Harness h;
    QVERIFY(h.start());
    // Both the tooltip and the About box must show the folder with native separators.
    const QString folder = QDir::toNativeSeparators(h.folder.path());
    QVERIFY(h.frame->statusBar()->toolTip().contains(folder));

    enabledAction(h.frame.get(), "about")->trigger();
    QCOMPARE(h.dialogs.boxes.size(), 1);
    const FakeDialogs::Box& box = h.dialogs.boxes.first();
    QCOMPARE(box.title, QStringLiteral("About Quillmark"));
    // QUILLMARK_VERSION is a string macro, so the adjacent literals join at compile time into one
    // string.
    for (const QString& part : {QStringLiteral("Quillmark " QUILLMARK_VERSION), QStringLiteral("Licence: MIT"), folder})
        QVERIFY2(box.text.contains(part), qPrintable(part + " missing from: " + box.text));
    // Showing the About box sends nothing to the server.
    QVERIFY(h.server.staysQuiet(100));
}

void TestFirstStart::programIconDrawsEachSizeFromItsFile_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("fileSize"); // the file whose picture is drawn
    QTest::addColumn<int>("drawnSize");
    // Each of these sizes has its own file, so asking for it draws that file unscaled.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d exactly", size) << size << size << size;
    // Asking 40 draws the 32 file at 32: the pixmap is not enlarged. Asking 512 draws the 256 file
    // at 256. Asking 10, below the smallest file, scales the 16 file down to 10.
    QTest::newRow("between two files: the smaller") << 40 << 32 << 32;
    QTest::newRow("beyond the largest") << 512 << 256 << 256;
    QTest::newRow("below the smallest: scaled down") << 10 << 16 << 10;
}

void TestFirstStart::programIconDrawsEachSizeFromItsFile()
{
    QFETCH(int, asked);
    QFETCH(int, fileSize);
    QFETCH(int, drawnSize);
    const QIcon icon = setup::programIcon();
    // The icon must list the file's size among its available sizes, or the row's premise does not
    // hold.
    QVERIFY(icon.availableSizes().contains(QSize(fileSize, fileSize)));
    const QImage drawn = icon.pixmap(asked, asked).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn.size(), QSize(drawnSize, drawnSize));
    // Through a pixmap, as any drawn icon goes: the same rounding of its translucent edge.
    QPixmap file(QStringLiteral(":/quillmark/icons/%1.png").arg(fileSize));
    QVERIFY(!file.isNull());
    // Only the scaled-down row needs this: the expected picture is the 16 file smoothly scaled to
    // 10, and it must match what the icon drew exactly.
    if (drawnSize != fileSize)
        file = file.scaled(drawnSize, drawnSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(drawn, file.toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestFirstStart::everyWindowCarriesTheIcon()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    // Opens the windows whose icons are compared below. The user list needs the server's answer
    // before it appears.
    enabledAction(h.frame.get(), "sp")->trigger();
    enabledAction(h.frame.get(), "com_mess")->trigger();
    enabledAction(h.frame.get(), "com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    // Two replies: one with the map line and one empty print. After them, the users window exists.
    h.server.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    h.server.reply(FakeServer::printDatagram(""));
    QTRY_VERIFY(h.usersWindow());

    const QImage expected = iconImage(setup::programIcon());
    QVERIFY(!expected.isNull());
    QStringList windows;
    // Every visible top-level window must carry exactly the program icon. Hidden ones are skipped,
    // and the names of those seen are collected.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        windows << window->objectName();
        QVERIFY2(iconImage(window->windowIcon()) == expected, qPrintable(window->objectName()));
    }
    windows.sort();
    // Sorted so the comparison does not depend on the order topLevelWidgets lists them in. A
    // missing or extra window fails the test.
    QCOMPARE(windows, (QStringList{"Form3", "Message", "form2", "main"}));
}

void TestFirstStart::dialogTestsTheServerAndGivesTheFields()
{
    FakeServer server;
    FakeDialogs dialogs;
    ServerSetupDialog dialog(dialogs, "/somewhere/console.ini", core::ServerSettings{}, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* address = dialog.findChild<QLineEdit*>("IPAddress");
    auto* port = dialog.findChild<QSpinBox*>("port");
    auto* password = dialog.findChild<QLineEdit*>("Password");
    auto* test = dialog.findChild<QPushButton*>("test");
    auto* ok = dialog.findChild<QPushButton*>("ok");
    auto* result = dialog.findChild<QLabel*>("testResult");
    QVERIFY(address && port && password && test && ok && result);
    QCOMPARE(address->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(port->value(), 27960);

    // No address, no OK and no test.
    address->selectAll();
    QTest::keyClick(address, Qt::Key_Delete);
    QVERIFY(!ok->isEnabled());
    QVERIFY(!test->isEnabled());
    QTest::keyClicks(address, "127.0.0.1");
    port->selectAll();
    QTest::keyClicks(port, QString::number(server.port()));
    // The password field was empty, so the typed text is the whole password.
    QTest::keyClicks(password, "wrong");

    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(server.waitForDatagrams(1));
    QCOMPARE(server.received().last(), QByteArray("\xff\xff\xff\xffrcon wrong status"));
    server.reply(FakeServer::printDatagram("Bad rconpassword.\n"));
    // The reply is handled asynchronously, so this polls until the result label reports the
    // refusal.
    QTRY_VERIFY2(result->text().contains("refused the password"), qPrintable(result->text()));

    // A change makes the answer stale; a new test with the right password is accepted.
    password->selectAll();
    QTest::keyClicks(password, "right");
    QVERIFY(result->text().isEmpty());
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(server.waitForDatagrams(2));
    QCOMPARE(server.received().last(), QByteArray("\xff\xff\xff\xffrcon right status"));
    server.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    QTRY_COMPARE(result->text(), QStringLiteral("The server answered and accepted the password."));

    // Cleared so that waitForDatagrams(1) waits for this third test's request, not the two already
    // received.
    server.clearReceived();
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(server.waitForDatagrams(1));
    server.reply(FakeServer::printDatagram("No rconpassword set on the server.\n"));
    QTRY_VERIFY2(result->text().contains("no rcon password set"), qPrintable(result->text()));

    // OK after a refusal of these very fields asks before keeping them, without asking the server again.
    dialogs.answers = {false};
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_COMPARE(dialogs.boxes.size(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY2(dialogs.boxes.first().text.contains("no rcon password set"), qPrintable(dialogs.boxes.first().text));
    // Answered yes this time: the dialog is accepted, two boxes in all, and no new datagram
    // reaches the server, because the last result for these fields is reused.
    dialogs.answers = {true};
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialogs.boxes.size(), 2);
    QVERIFY(server.staysQuiet(100));
    const core::ServerSettings answer = dialog.settings();
    QCOMPARE(answer.host, QByteArray("127.0.0.1"));
    QCOMPARE(answer.port, server.port());
    QCOMPARE(answer.password, QByteArray("right"));
}

void TestFirstStart::okTriesTheServerFirst_data()
{
    // Each row gives the reply, or none, the answer to the warning question, and whether a
    // question is expected and the settings are kept.
    QTest::addColumn<QByteArray>("reply"); // empty: the server stays silent
    QTest::addColumn<bool>("keepAnyway"); // the answer to the question, if one is asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("kept");
    QTest::newRow("accepted: kept without a question") << QByteArray("map: oa_dm1\n") << false << false << true;
    QTest::newRow("refused, kept anyway") << QByteArray("Bad rconpassword.\n") << true << true << true;
    QTest::newRow("refused, not kept") << QByteArray("Bad rconpassword.\n") << false << true << false;
    QTest::newRow("no answer, not kept") << QByteArray() << false << true << false;
}

void TestFirstStart::okTriesTheServerFirst()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, keepAnyway);
    QFETCH(bool, asked);
    QFETCH(bool, kept);
    // RequestPacers is one instance for the whole run. Its allowances are cleared so that this row
    // starts without earlier rows' requests counted.
    core::RequestPacers::instance().forgetAllowances();
    FakeServer server;
    FakeDialogs dialogs;
    dialogs.answers = {keepAnyway};
    ServerSetupDialog dialog(dialogs, "/somewhere/console.ini", core::ServerSettings{"127.0.0.1", server.port(), "pw"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no responder the server stays silent, so the check runs until its time limit.
    if (!reply.isEmpty())
        server.setResponder([reply](const QByteArray&) { return QList<QByteArray>{FakeServer::printDatagram(reply)}; });
    auto* ok = dialog.findChild<QPushButton*>("ok");
    QTest::mouseClick(ok, Qt::LeftButton);
    // While the server is asked, OK is not to be pressed again.
    QVERIFY(!ok->isEnabled());
    QVERIFY(server.waitForDatagrams(1));
    QCOMPARE(server.received().first(), QByteArray("\xff\xff\xff\xffrcon pw status"));
    // Waits for either outcome, the dialog closed or a box shown, allowing the check's full limit
    // plus 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible() || !dialogs.boxes.isEmpty(), core::ServerCheck::kCheckLimitMs + 2000);
    QCOMPARE(dialogs.boxes.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(dialogs.boxes.first().icon, Dialogs::Icon::Warning);
    QCOMPARE(dialog.result() == QDialog::Accepted, kept);
    // Kept means accepted and closed. Otherwise the dialog is still on screen, and OK is enabled
    // again for another try.
    QCOMPARE(dialog.isVisible(), !kept);
    // Not kept, the dialog stays, ready for a change or another OK.
    QCOMPARE(ok->isEnabled(), true);
}

void TestFirstStart::listEntryGivesNameAndPasswordPlace()
{
    core::RequestPacers::instance().forgetAllowances();
    FakeServer server;
    server.setResponder([](const QByteArray&) { return QList<QByteArray>{FakeServer::printDatagram("map: oa_dm1\n")}; });
    FakeDialogs dialogs;
    // The list-entry form: the first argument is the window title, and the fields give name,
    // settings and whether the password is kept in the file.
    ServerSetupDialog dialog(dialogs, QStringLiteral("Edit the server"),
        ServerEntryFields{"Old ^1name", {"127.0.0.1", server.port(), "pw"}, true});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit the server"));
    auto* name = dialog.findChild<QLineEdit*>("Name");
    auto* inFile = dialog.findChild<QCheckBox*>("passwordInFile");
    QVERIFY(name && inFile);
    QCOMPARE(name->text(), QStringLiteral("Old ^1name"));
    QVERIFY(inFile->isChecked());
    name->selectAll();
    QTest::keyClicks(name, "New ^2name");
    // Clicked 4 px from the left at half height, so the click lands on the box and not on the
    // label text.
    QTest::mouseClick(inFile, Qt::LeftButton, {}, QPoint(4, inFile->height() / 2));
    QVERIFY(!inFile->isChecked());
    // Enter in a field is OK: the server is tried, and takes the password.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(server.waitForDatagrams(1));
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialogs.boxes.isEmpty());
    const ServerEntryFields answer = dialog.entry();
    // The name comes back as typed, "^" sequences and all, as a byte array.
    QCOMPARE(answer.name, QByteArray("New ^2name"));
    QCOMPARE(answer.server.port, server.port());
    QCOMPARE(answer.server.password, QByteArray("pw"));
    // Unchecked: the password is not to be kept in the file, yet the answer still carries it.
    QVERIFY(!answer.passwordInFile);
}

namespace {

// The first start's question or the one for a server of the list, offering `server`.
std::unique_ptr<ServerSetupDialog> setupDialog(bool listEntry, FakeDialogs& dialogs, const core::ServerSettings& server)
{
    // The list entry opens with the password-in-file box unchecked. The first-start form takes the
    // settings file path instead of a title.
    if (listEntry)
        return std::make_unique<ServerSetupDialog>(
            dialogs, QStringLiteral("Edit the server"), ServerEntryFields{"A server", server, false});
    return std::make_unique<ServerSetupDialog>(dialogs, QStringLiteral("/somewhere/console.ini"), server);
}

// The same two rows for each test that runs against both forms of the dialog.
void addBothDialogs()
{
    QTest::addColumn<bool>("listEntry");
    QTest::newRow("first start") << false;
    QTest::newRow("server of the list") << true;
}

} // namespace

void TestFirstStart::passwordHiddenUntilShown_data()
{
    addBothDialogs();
}

void TestFirstStart::passwordHiddenUntilShown()
{
    QFETCH(bool, listEntry);
    FakeDialogs dialogs;
    // Offered a six-character password, "s3cret", so the masked text's length can be checked.
    const auto dialog = setupDialog(listEntry, dialogs, {"127.0.0.1", 27960, "s3cret"});
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* password = dialog->findChild<QLineEdit*>("Password");
    auto* show = dialog->findChild<QAbstractButton*>("showPassword");
    QVERIFY(password && show);
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    // Its label's shortcut reaches it, the toggle beside it notwithstanding; typing into it shows nothing of it.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Alt+W, the label's shortcut, must put focus in the password field, not on the show toggle
    // beside it.
    QTest::keyClick(dialog.get(), Qt::Key_W, Qt::AltModifier);
    QVERIFY(password->hasFocus());
    QTest::keyClick(password, Qt::Key_End);
    QTest::keyClicks(password, "x");
    QVERIFY2(!password->displayText().contains("s3cret"), qPrintable(password->displayText()));
    // Seven characters: the offered six plus the typed "x", all masked.
    QCOMPARE(password->displayText().size(), 7);

    QTest::mouseClick(show, Qt::LeftButton);
    // The toggle switches to normal echo and back. In plain text the field shows the offered
    // password with the typed "x" after it.
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->displayText(), QStringLiteral("s3cretx"));
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(!password->displayText().contains("s3cret"));
    // Shown or not, the answer is what was typed.
    QCOMPARE(dialog->settings().password, QByteArray("s3cretx"));
}

void TestFirstStart::longTestResultShowsWhole_data()
{
    addBothDialogs();
}

void TestFirstStart::longTestResultShowsWhole()
{
    QFETCH(bool, listEntry);
    core::RequestPacers::instance().forgetAllowances();
    FakeServer server;
    server.setResponder([](const QByteArray&) {
        return QList<QByteArray>{FakeServer::printDatagram("No rconpassword set on the server.\n")};
    });
    FakeDialogs dialogs;
    const auto dialog = setupDialog(listEntry, dialogs, {"127.0.0.1", server.port(), "pw"});
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* result = dialog->findChild<QLabel*>("testResult");
    auto* test = dialog->findChild<QPushButton*>("test");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    QVERIFY(result && test && ok);
    // Kept to check that wrapping the result grows the dialog's height only, never its width.
    const int width = dialog->width();

    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_VERIFY2(result->text().contains("no rcon password set"), qPrintable(result->text()));
    // The answer takes more than one line at the width the label has: it wraps, and gets the height of all
    // its lines, within the dialog and clear of its buttons.
    QVERIFY(result->wordWrap());
    // The height all wrapped lines need at the label's present width. At least two line spacings
    // proves the text did wrap.
    const int linesHeight = result->heightForWidth(result->width());
    QVERIFY2(linesHeight >= 2 * result->fontMetrics().lineSpacing(),
        qPrintable(QStringLiteral("%1 px at width %2").arg(linesHeight).arg(result->width())));
    // The label may be resized after the reply arrives, so this polls until it is at least that
    // high.
    QTRY_VERIFY2(result->height() >= linesHeight,
        qPrintable(QStringLiteral("%1 px of %2 shown").arg(result->height()).arg(linesHeight)));
    // The label's rectangle in the dialog's coordinates. It must lie inside the dialog and not
    // overlap the OK button.
    const QRect shown(result->mapTo(dialog.get(), QPoint(0, 0)), result->size());
    QVERIFY2(dialog->rect().contains(shown), qPrintable(QStringLiteral("%1 px high, the label's foot at %2")
                                                            .arg(dialog->height())
                                                            .arg(shown.bottom())));
    QVERIFY(!shown.intersects(QRect(ok->mapTo(dialog.get(), QPoint(0, 0)), ok->size())));
    QCOMPARE(dialog->width(), width);
}

void TestFirstStart::unusableSettingsFileTold_data()
{
    // Each row gives the file's bytes, whether its mode is 000, and the words that must appear in
    // the box.
    QTest::addColumn<QByteArray>("content"); // console.ini's bytes; null: a folder has its name
    QTest::addColumn<bool>("unreadable"); // mode 000, and read as an ordinary user
    QTest::addColumn<QString>("cause"); // words the box must hold

    const QString noServer = QStringLiteral("no [server] section with IPAddress and port");
    QTest::newRow("empty") << QByteArray("") << false << "it is empty";
    QTest::newRow("blank lines only") << QByteArray("\r\n  \r\n\t\n") << false << "it is empty";
    // The length 24 is given because the bytes start with a zero. Without it, QByteArray would
    // stop at that zero.
    QTest::newRow("garbage") << QByteArray("\x00\x7f\xff\x01 PNG\r\n\x1a binary=junk\r\n", 24) << false << noServer;
    QTest::newRow("other sections only") << QByteArray("[console]\r\nbackcolor=7\r\n[Game]\r\ntimelimit=\r\n") << false
                                         << noServer;
    QTest::newRow("an empty [server] section")
        << QByteArray("[server]\r\n[console]\r\nbackcolor=7\r\n") << false << noServer;
    QTest::newRow("no address") << QByteArray("[server]\r\nport=27960\r\nPassword=pw\r\n") << false
                                << "its [server] section has no IPAddress";
    QTest::newRow("no port") << QByteArray("[server]\r\nIPAddress=127.0.0.1\r\nPassword=pw\r\n") << false
                             << "its [server] section has no port";
    QTest::newRow("unreadable") << QByteArray("[server]\r\nIPAddress=127.0.0.1\r\nport=27960\r\n") << true
                                << QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("a folder of that name") << QByteArray() << false << "it is a folder, not a file";
}

void TestFirstStart::unusableSettingsFileTold()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    QFETCH(QString, cause);
    FirstStart s;
    const QString file = s.folder.file("console.ini");
    // Null content stands for a folder created under the name console.ini.
    if (content.isNull())
        QVERIFY(QDir(s.folder.path()).mkdir("console.ini"));
    else
        s.folder.write("console.ini", content);
    {
        // Bound only for the unreadable row, after the mode is set to 000. The test is skipped if
        // it cannot take effect, since a root user could still read the file.
        std::optional<PermissionBitsBind> ordinaryUser;
        if (unreadable) {
            QVERIFY(QFile::setPermissions(file, {}));
            ordinaryUser.emplace();
            if (!ordinaryUser->active())
                QSKIP("root's rights over permission bits could not be put aside");
        }
        // Builds the window inside the block, so load() reads the file while ordinaryUser is still
        // in force. The window is not shown yet.
        s.frame.reset();
        s.directory = std::make_unique<core::ServerDirectory>(s.folder.path());
        s.frame = std::make_unique<MainWindow>(*s.directory, s.dialogs);
        s.frame->load();
    }
    // Owner read and write again, set after the block has ended ordinaryUser.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    // Not before the main window is on screen: a box alone on the desktop would belong to nothing.
    QTest::qWait(100);
    QVERIFY(s.dialogs.boxes.isEmpty());
    s.frame->show();

    // Told once, in words that name the file and the cause; never a server nobody named.
    QTRY_COMPARE(s.dialogs.boxes.size(), 1);
    const FakeDialogs::Box box = s.dialogs.boxes.first();
    QVERIFY(!box.question);
    QCOMPARE(box.title, QStringLiteral("Quillmark"));
    QCOMPARE(box.icon, Dialogs::Icon::Warning);
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(file)) && box.text.contains(cause), qPrintable(box.text));
    // Neither text may appear in the box: nothing is made up for a server the file does not name.
    QVERIFY2(!box.text.contains("bghl hgq") && !box.text.contains("port 0"), qPrintable(box.text));
    // The file is there: no first-start question, and it is left as it is.
    QVERIFY(s.dialogs.serverAsks.isEmpty());
    // The folder stays a folder and the file keeps its bytes: nothing is rewritten.
    if (content.isNull())
        QVERIFY(QFileInfo(file).isDir());
    else
        QCOMPARE(s.folder.read("console.ini"), content);

    // The program goes on, with nothing connected: a typed command goes nowhere, and nothing more is told.
    QCOMPARE(s.frame->panelText(1), QStringLiteral("no server set up"));
    QVERIFY(s.frame->isVisible());
    s.typeCommand("status");
    // The command goes nowhere and no second box appears; only one message is ever shown.
    QVERIFY(s.server.staysQuiet(300));
    QCOMPARE(s.dialogs.boxes.size(), 1);

    // Server > Settings file...: a file opens in the editor; a folder cannot, and what is wrong is told again.
    enabledAction(s.frame.get(), "set_file")->trigger();
    // A folder cannot be opened in the editor, so the box comes again with the same cause. A file
    // opens in the editor, whatever its content.
    if (content.isNull()) {
        QVERIFY(s.dialogs.editedFiles.isEmpty());
        QCOMPARE(s.dialogs.boxes.size(), 2);
        QVERIFY2(s.dialogs.boxes.last().text.contains(cause), qPrintable(s.dialogs.boxes.last().text));
    } else {
        QCOMPARE(s.dialogs.editedFiles, QStringList{file});
    }
}

QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
