// The server list pane driven with clicks and keys: opening a server, removing, reordering, adding and editing
// servers in servers.ini through the scripted dialogs, the states a poller finds at fake servers on 127.0.0.1
// (an answer from a captured status, a silent port and its return, a port that cannot be one), and the list
// shared with other views.
#include <QAction>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <memory>

#include "core/PasswordStore.h"
#include "core/ServerListModel.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "servers/ServerListPane.h"
#include "support/Captures.h"
#include "support/FakeDialogs.h"
#include "support/FakeServer.h"
#include "support/Pixels.h"
#include "support/TestFolder.h"

using State = core::ServerPoller::State;

namespace {

constexpr int kIntervalMs = 400;

// The captured answer with twenty bots, three of them made humans (a bot's ping is 0), as if it answered
// `challenge`.
QByteArray statusAnswer(const QByteArray& request)
{
    const QByteArray head = "\xff\xff\xff\xffgetstatus ";
    if (!request.startsWith(head))
        return {};
    QByteArray answer = readCapture(QStringLiteral(CAPTURES), QStringLiteral("getstatus-20-1.dat"));
    answer.replace("\\challenge\\quillmark3\\", "\\challenge\\" + request.mid(head.size()) + '\\');
    answer.replace("0 0 \"Angelyss\"", "4 48 \"Angelyss\"");
    answer.replace("0 0 \"Beret\"", "0 999 \"Beret\"");
    answer.replace("0 0 \"Sarge\"", "12 31 \"Sarge\"");
    return answer;
}

QByteArray serverSection(int number, const QByteArray& name, quint16 port)
{
    return "[server " + QByteArray::number(number) + "]\r\nName=" + name + "\r\nIPAddress=127.0.0.1\r\nport="
        + QByteArray::number(port) + "\r\n\r\n";
}

// A program folder with console.ini's server and servers.ini's [server 2] and [server 3] (and any more the
// test writes), each a fake server, and the pane on them.
struct Pane {
    TestFolder folder;
    FakeServer first;
    FakeServer second;
    FakeServer third;
    FakeDialogs dialogs;
    core::ServersFile servers{folder.path()};
    std::unique_ptr<core::ServerPoller> poller;
    std::unique_ptr<core::PasswordStore> passwords;
    std::unique_ptr<ServerListPane> pane;
    QTreeView* table = nullptr;

    explicit Pane(const QByteArray& moreServers = {})
    {
        folder.writeConsoleIni(first.port(), "secret");
        folder.write(QStringLiteral("servers.ini"),
            serverSection(2, "^1Red ^7Two", second.port()) + serverSection(3, "Three", third.port()) + moreServers);
        servers.load();
        // Straight out: these fake servers have no rate limit (the pacer's gate has a test of its own).
        poller = std::make_unique<core::ServerPoller>(
            [](const core::HostAddress&, quint16, QObject*, std::function<void()> sendNow) { sendNow(); });
        poller->setIntervalMs(kIntervalMs);
        poller->setServers(core::pollerServers(servers.servers()));
        passwords = std::make_unique<core::PasswordStore>(servers);
        passwords->setService(QStringLiteral("Quillmark test"));
        pane = std::make_unique<ServerListPane>(servers, *poller, *passwords, dialogs);
        pane->resize(900, 300);
        pane->show();
        if (!QTest::qWaitForWindowExposed(pane.get()))
            qFatal("the pane was not shown");
        table = pane->findChild<QTreeView*>(QStringLiteral("serverTable"));
        if (!table)
            qFatal("no serverTable");
    }

    // The cells as the view shows them.
    int rowCount() const { return table->model()->rowCount(); }
    QModelIndex cell(int row, int column = ServerListPane::NameColumn) const
    {
        return table->model()->index(row, column);
    }
    QString text(int row, int column, int role = Qt::DisplayRole) const
    {
        return cell(row, column).data(role).toString();
    }
    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < rowCount(); ++row)
            texts << text(row, column);
        return texts;
    }
    int rowNamed(const QString& name) const { return int(column(ServerListPane::NameColumn).indexOf(name)); }
    QPoint centreOf(int row) const { return table->visualRect(cell(row)).center(); }
    void clickRow(int row) const { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centreOf(row)); }
    // The toolbar button of an action, clicked; false when it is not there or not enabled.
    bool clickButton(const char* action) const
    {
        auto* a = pane->findChild<QAction*>(QString::fromLatin1(action));
        auto* tools = pane->findChild<QToolBar*>(QStringLiteral("serverTools"));
        QWidget* button = a && tools ? tools->widgetForAction(a) : nullptr;
        if (!button || !button->isEnabled() || !a->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    bool enabled(const char* action) const
    {
        auto* a = pane->findChild<QAction*>(QString::fromLatin1(action));
        return a && a->isEnabled();
    }
    // The sections of servers.ini as a fresh read finds them.
    QList<QByteArray> sectionsInFile() const
    {
        core::ServersFile fresh(folder.path());
        fresh.load();
        QList<QByteArray> sections;
        for (const core::ServerEntry& entry : fresh.servers())
            sections << entry.section;
        return sections;
    }
    bool grey(int row) const
    {
        const QColor disabled = pane->palette().color(QPalette::Disabled, QPalette::Text);
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QVariant foreground = cell(row, column).data(Qt::ForegroundRole);
            if (foreground.isNull() || foreground.value<QBrush>().color() != disabled)
                return false;
        }
        return true;
    }
    bool normal(int row) const
    {
        for (int column = 0; column < table->model()->columnCount(); ++column)
            if (!cell(row, column).data(Qt::ForegroundRole).isNull())
                return false;
        return true;
    }
};

} // namespace

class TestServerListPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsOpenOnDoubleClickAndEnter();
    void removeAsksNamingTheServer();
    void moveReordersTheFile();
    void addKeepsTheServerAndItsPassword();
    void changesKeepWhatAnotherProgramWrote();
    void editingTheFirstServerWritesServer1();
    void statesFromThePoller();
    void namesDrawTheirColours();
    void sharedListServesEveryView();
};

void TestServerListPane::initTestCase()
{
    // No keyring to be had, whatever the machine has: passwords not kept in the file are kept for the run.
    static TestFolder config;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + config.file("no-bus")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("HOME", QFile::encodeName(config.path()));
}

void TestServerListPane::rowsOpenOnDoubleClickAndEnter()
{
    Pane p;
    QCOMPARE(p.column(ServerListPane::NameColumn), (QStringList{"127.0.0.1:" + QString::number(p.first.port()),
                                                       "^1Red ^7Two", "Three"}));
    QCOMPARE(p.column(ServerListPane::AddressColumn).at(1), "127.0.0.1:" + QString::number(p.second.port()));
    QCOMPARE(p.column(ServerListPane::StateColumn), (QStringList{"waiting", "waiting", "waiting"}));
    QSignalSpy opened(p.pane.get(), &ServerListPane::openRequested);

    // A click selects, only a double click opens.
    p.clickRow(2);
    QCOMPARE(p.pane->currentSection(), QByteArray("server 3"));
    QCOMPARE(opened.size(), 0);
    // As the mouse does it: the first click, then the second that makes it a double click.
    const QPoint second = p.centreOf(1);
    QTest::mouseClick(p.table->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(opened.size(), 0);
    QTest::mouseDClick(p.table->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.last().first().toByteArray(), QByteArray("server 2"));

    // Enter (either key) opens the selected row, chosen with the arrow keys.
    p.table->setFocus();
    QTest::keyClick(p.table, Qt::Key_Up);
    QTest::keyClick(p.table, Qt::Key_Return);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.last().first().toByteArray(), QByteArray("server 1"));
    QTest::keyClick(p.table, Qt::Key_Down);
    QTest::keyClick(p.table, Qt::Key_Down);
    QTest::keyClick(p.table, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.last().first().toByteArray(), QByteArray("server 3"));
    QVERIFY(p.dialogs.boxes.isEmpty());
}

void TestServerListPane::removeAsksNamingTheServer()
{
    Pane p;
    const QByteArray before = p.folder.read("servers.ini");
    QSignalSpy removed(p.pane.get(), &ServerListPane::serverRemoved);

    // The first server, console.ini's, cannot be removed: neither the button nor the Delete key does anything.
    p.clickRow(0);
    QVERIFY(!p.enabled("removeServer"));
    QVERIFY(!p.clickButton("removeServer"));
    QTest::keyClick(p.table, Qt::Key_Delete);
    QVERIFY(p.dialogs.boxes.isEmpty());

    // Asked, naming the server as shown (colour codes drawn, not spelt) and its address; No keeps it.
    p.clickRow(1);
    p.dialogs.answers = {false};
    QVERIFY(p.clickButton("removeServer"));
    QCOMPARE(p.dialogs.boxes.size(), 1);
    const FakeDialogs::Box box = p.dialogs.boxes.first();
    QVERIFY(box.question);
    QVERIFY2(box.text.contains("\"Red Two\" (127.0.0.1:" + QString::number(p.second.port()) + ")"), qPrintable(box.text));
    QCOMPARE(p.folder.read("servers.ini"), before);
    QCOMPARE(p.rowCount(), 3);

    // Yes removes it from servers.ini, from the rows and from the poller; the next row is selected.
    p.dialogs.answers = {true};
    QTest::keyClick(p.table, Qt::Key_Delete);
    QCOMPARE(p.dialogs.boxes.size(), 2);
    QCOMPARE(p.sectionsInFile(), (QList<QByteArray>{"server 1", "server 3"}));
    QVERIFY(!p.folder.read("servers.ini").contains("Red"));
    QCOMPARE(p.column(ServerListPane::NameColumn).mid(1), QStringList{"Three"});
    QCOMPARE(p.pane->currentSection(), QByteArray("server 3"));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toByteArray(), QByteArray("server 2"));
    p.poller->start();
    QVERIFY(p.third.waitForDatagrams(1));
    QVERIFY(p.second.staysQuiet(kIntervalMs * 2));

    // The last server removed, the one before it is selected.
    p.dialogs.answers = {true};
    QVERIFY(p.clickButton("removeServer"));
    QCOMPARE(p.sectionsInFile(), QList<QByteArray>{"server 1"});
    QCOMPARE(p.pane->currentSection(), QByteArray("server 1"));
    QVERIFY(!p.enabled("removeServer"));
}

void TestServerListPane::moveReordersTheFile()
{
    Pane p(serverSection(4, "Four", 27999));
    const auto order = [&p] { return p.sectionsInFile(); };
    QCOMPARE(order(), (QList<QByteArray>{"server 1", "server 2", "server 3", "server 4"}));

    // The first stays first: it moves neither way, and nothing moves above it.
    p.clickRow(0);
    QVERIFY(!p.enabled("moveServerUp") && !p.enabled("moveServerDown"));
    p.clickRow(1);
    QVERIFY(!p.enabled("moveServerUp"));
    QVERIFY(p.enabled("moveServerDown"));

    p.clickRow(3);
    QVERIFY(!p.enabled("moveServerDown"));
    QVERIFY(p.clickButton("moveServerUp"));
    QCOMPARE(order(), (QList<QByteArray>{"server 1", "server 2", "server 4", "server 3"}));
    QVERIFY(p.clickButton("moveServerUp"));
    QCOMPARE(order(), (QList<QByteArray>{"server 1", "server 4", "server 2", "server 3"}));
    QCOMPARE(p.column(ServerListPane::NameColumn).mid(1), (QStringList{"Four", "^1Red ^7Two", "Three"}));
    // The moved server stays selected, so the buttons walk it on.
    QCOMPARE(p.pane->currentSection(), QByteArray("server 4"));
    QVERIFY(!p.enabled("moveServerUp"));
    QVERIFY(p.clickButton("moveServerDown"));
    QVERIFY(p.clickButton("moveServerDown"));
    QCOMPARE(order(), (QList<QByteArray>{"server 1", "server 2", "server 3", "server 4"}));
    QVERIFY(!p.enabled("moveServerDown"));
    // Names and sections travel together: the names follow their sections in the file.
    QVERIFY(p.folder.read("servers.ini").contains("[server 4]\r\nName=Four\r\n"));
    QVERIFY(p.dialogs.boxes.isEmpty());
}

void TestServerListPane::addKeepsTheServerAndItsPassword()
{
    Pane p;
    QSignalSpy changed(p.pane.get(), &ServerListPane::serversChanged);
    FakeServer added;

    // Cancelled: nothing changes.
    const QByteArray before = p.folder.read("servers.ini");
    QVERIFY(p.clickButton("addServer"));
    QCOMPARE(p.dialogs.serverEntryAsks.size(), 1);
    QCOMPARE(p.folder.read("servers.ini"), before);
    QCOMPARE(changed.size(), 0);

    // The password kept in the file, as asked.
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Added", {"127.0.0.1", added.port(), "in file"}, true}};
    QVERIFY(p.clickButton("addServer"));
    QCOMPARE(p.sectionsInFile().last(), QByteArray("server 4"));
    QVERIFY2(p.folder.read("servers.ini").contains("[server 4]\r\nName=Added\r\nIPAddress=127.0.0.1\r\nport="
                 + QByteArray::number(added.port()) + "\r\nPassword=in file\r\n"),
        p.folder.read("servers.ini").constData());
    QCOMPARE(p.pane->currentSection(), QByteArray("server 4"));
    QCOMPARE(p.text(p.rowNamed("Added"), ServerListPane::AddressColumn), "127.0.0.1:" + QString::number(added.port()));
    QCOMPARE(changed.size(), 1);
    // The poller asks the new server too.
    p.poller->start();
    QVERIFY(added.waitForDatagrams(1));

    // Not in the file: the password goes to the keyring (for the run, as none answers here), never to the file.
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Kept apart", {"127.0.0.1", 27977, "in keyring"}, false}};
    QVERIFY(p.clickButton("addServer"));
    QCOMPARE(p.sectionsInFile().last(), QByteArray("server 5"));
    QVERIFY(!p.folder.read("servers.ini").contains("in keyring"));
    // Read back once the keyring's attempt to keep it has ended.
    const auto passwordOf = [&p](const QByteArray& section) {
        std::optional<QByteArray> password;
        bool answered = false;
        p.passwords->password(section, [&](std::optional<QByteArray> pw) {
            password = pw;
            answered = true;
        });
        // Not answered in time: no password, which the comparison after it reports.
        if (!QTest::qWaitFor([&answered] { return answered; }, 3000))
            return std::optional<QByteArray>();
        return password;
    };
    QTRY_COMPARE(passwordOf("server 5"), std::optional<QByteArray>("in keyring"));
}

void TestServerListPane::changesKeepWhatAnotherProgramWrote()
{
    Pane p;
    QCOMPARE(p.column(ServerListPane::NameColumn).size(), 3);
    // Another program on the folder adds a server while this one's list is shown.
    p.folder.write("servers.ini", p.folder.read("servers.ini") + serverSection(4, "Elsewhere", 27991));

    // An Add here takes the next number and keeps the other's server, which the list now shows.
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Added", {"127.0.0.1", 27992, "pw"}, true}};
    QVERIFY(p.clickButton("addServer"));
    QCOMPARE(p.sectionsInFile(), (QList<QByteArray>{"server 1", "server 2", "server 3", "server 4", "server 5"}));
    QVERIFY(p.rowNamed("Elsewhere") >= 0);
    QCOMPARE(p.pane->currentSection(), QByteArray("server 5"));
    QCOMPARE(p.text(p.rowNamed("Added"), ServerListPane::AddressColumn), QStringLiteral("127.0.0.1:27992"));

    // The other program removes "Three"; an edit of it here does not bring it back, and says why.
    QByteArray file = p.folder.read("servers.ini");
    file.remove(file.indexOf("[server 3]"), serverSection(3, "Three", p.third.port()).size());
    p.folder.write("servers.ini", file);
    p.clickRow(p.rowNamed("Three"));
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Three again", {"127.0.0.1", p.third.port(), ""}, true}};
    QVERIFY(p.clickButton("editServer"));
    QTRY_COMPARE(p.dialogs.boxes.size(), 1);
    QVERIFY2(p.dialogs.boxes.first().text.contains("[server 3] was removed from servers.ini"),
        qPrintable(p.dialogs.boxes.first().text));
    QCOMPARE(p.folder.read("servers.ini"), file);
}

void TestServerListPane::editingTheFirstServerWritesServer1()
{
    Pane p;
    QSignalSpy edited(p.pane.get(), &ServerListPane::serverEdited);
    const QByteArray consoleIni = p.folder.read("console.ini");
    p.clickRow(0);
    QVERIFY(p.clickButton("editServer"));
    // The question offers what is kept, the password from console.ini once it has been read.
    QTRY_COMPARE(p.dialogs.serverEntryAsks.size(), 1);
    const ServerEntryFields offered = p.dialogs.serverEntryAsks.first().offered;
    QCOMPARE(offered.server.host, QByteArray("127.0.0.1"));
    QCOMPARE(offered.server.port, p.first.port());
    QCOMPARE(offered.server.password, QByteArray("secret"));
    QVERIFY(offered.passwordInFile);
    QCOMPARE(edited.size(), 0); // cancelled

    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Main", {"127.0.0.1", p.first.port(), "new secret"}, true}};
    QVERIFY(p.clickButton("editServer"));
    QTRY_COMPARE(edited.size(), 1);
    QCOMPARE(edited.first().first().toByteArray(), QByteArray("server 1"));
    QVERIFY2(p.folder.read("servers.ini").startsWith("[server 1]\r\nName=Main\r\nIPAddress=127.0.0.1\r\nport="
                 + QByteArray::number(p.first.port()) + "\r\nPassword=new secret\r\n"),
        p.folder.read("servers.ini").constData());
    // console.ini, read for nothing now, keeps no copy of the old password; the rest of it stays as it was.
    QCOMPARE(p.folder.read("console.ini"), QByteArray(consoleIni).replace("Password=secret\r\n", ""));
    QCOMPARE(p.text(0, ServerListPane::NameColumn), QStringLiteral("Main"));
    QCOMPARE(p.sectionsInFile(), (QList<QByteArray>{"server 1", "server 2", "server 3"}));

    // Moved to another port and its password out of the file: the row and the poller follow.
    FakeServer moved;
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Main", {"127.0.0.1", moved.port(), "kept apart"}, false}};
    QVERIFY(p.clickButton("editServer"));
    QTRY_COMPARE(edited.size(), 2);
    QCOMPARE(p.text(0, ServerListPane::AddressColumn), "127.0.0.1:" + QString::number(moved.port()));
    QTRY_VERIFY(!p.folder.read("servers.ini").contains("Password"));
    p.poller->start();
    QVERIFY(moved.waitForDatagrams(1));
}

void TestServerListPane::statesFromThePoller()
{
    // A fourth server whose port cannot be a UDP port.
    Pane p(serverSection(4, "Nowhere", 0).replace("port=0", "port=70000"));
    p.second.setResponder([](const QByteArray& request) { return QList<QByteArray>{statusAnswer(request)}; });
    p.pane->setBroadcasting("server 2", true);
    p.poller->start();

    const int answering = p.rowNamed("^1Red ^7Two");
    const int silent = p.rowNamed("Three");
    const int nowhere = p.rowNamed("Nowhere");
    QVERIFY(answering >= 0 && silent >= 0 && nowhere >= 0);
    QTRY_COMPARE(p.text(answering, ServerListPane::StateColumn), QStringLiteral("up"));
    QCOMPARE(p.text(answering, ServerListPane::MapColumn), QStringLiteral("oa_dm1"));
    QCOMPARE(p.text(answering, ServerListPane::PlayersColumn), QStringLiteral("3+17/32"));
    QVERIFY2(QRegularExpression("^\\d+ ms$").match(p.text(answering, ServerListPane::PingColumn)).hasMatch(),
        qPrintable(p.text(answering, ServerListPane::PingColumn)));
    QCOMPARE(p.text(answering, ServerListPane::BroadcastColumn), QStringLiteral("on"));
    QVERIFY(p.normal(answering));

    // Silent: "no answer" once a query is missed, grey, and the seconds count on.
    QTRY_VERIFY_WITH_TIMEOUT(p.text(silent, ServerListPane::StateColumn).startsWith("no answer for "), kIntervalMs * 4);
    QVERIFY(p.grey(silent));
    QCOMPARE(p.text(silent, ServerListPane::MapColumn), QString());
    QTRY_VERIFY_WITH_TIMEOUT(p.text(silent, ServerListPane::StateColumn) == QStringLiteral("no answer for 2 s"), 4000);
    QCOMPARE(p.text(silent, ServerListPane::BroadcastColumn), QString());

    QCOMPARE(p.text(nowhere, ServerListPane::StateColumn), QStringLiteral("unknown host"));
    QVERIFY(p.text(nowhere, ServerListPane::StateColumn, Qt::ToolTipRole).contains("70000"));
    QVERIFY(p.grey(nowhere));

    // The answering one falls silent: its last answer stays, grey; back again, it is drawn as before.
    p.second.setResponder({});
    QTRY_VERIFY_WITH_TIMEOUT(
        p.text(answering, ServerListPane::StateColumn).startsWith("no answer for "), kIntervalMs * 4);
    QVERIFY(p.grey(answering));
    QCOMPARE(p.text(answering, ServerListPane::PlayersColumn), QStringLiteral("3+17/32"));
    p.third.setResponder([](const QByteArray& request) { return QList<QByteArray>{statusAnswer(request)}; });
    QTRY_COMPARE_WITH_TIMEOUT(p.text(silent, ServerListPane::StateColumn), QStringLiteral("up"), kIntervalMs * 4);
    QVERIFY(p.normal(silent));
    QCOMPARE(p.text(silent, ServerListPane::PlayersColumn), QStringLiteral("3+17/32"));

    p.pane->setBroadcasting("server 2", false);
    QCOMPARE(p.text(answering, ServerListPane::BroadcastColumn), QString());
}

void TestServerListPane::namesDrawTheirColours()
{
    Pane p;
    usePlainLargeLook(p.table);
    const auto redPixels = [&p](int row) {
        return reddishPixels(p.table, p.table->visualRect(p.cell(row, ServerListPane::NameColumn)));
    };
    // "^1Red ^7Two": the first word red; "Three" has no red at all.
    QVERIFY2(redPixels(1) > 20, qPrintable(QString::number(redPixels(1))));
    QCOMPARE(redPixels(2), 0);
}

void TestServerListPane::sharedListServesEveryView()
{
    Pane p;
    // The list the frame shares with its other views, given to the pane: the selection stays on its server,
    // and the shared list's marks show.
    auto shared = std::make_unique<core::ServerListModel>(p.servers, *p.poller);
    shared->setBroadcasting("server 3", true);
    p.clickRow(2);
    p.pane->setModel(shared.get());
    QCOMPARE(p.pane->model(), shared.get());
    QCOMPARE(p.pane->currentSection(), QByteArray("server 3"));
    QCOMPARE(p.text(2, ServerListPane::BroadcastColumn), QStringLiteral("on"));

    // A server added in the pane is in the shared list at once, selected; marks set through the pane are the
    // shared list's.
    p.dialogs.serverEntryAnswers = {ServerEntryFields{"Four", {"127.0.0.1", 27990, "pw"}, true}};
    QVERIFY(p.clickButton("addServer"));
    QCOMPARE(shared->rowCount(), 4);
    QCOMPARE(shared->sectionAt(3), QByteArray("server 4"));
    QCOMPARE(p.pane->currentSection(), QByteArray("server 4"));
    p.pane->setBroadcasting("server 4", true);
    QVERIFY(shared->broadcasting("server 4"));
    QCOMPARE(p.text(3, ServerListPane::BroadcastColumn), QStringLiteral("on"));

    // Read again by another hand (the frame, after loading the files): the selection and the buttons stay.
    p.clickRow(1);
    shared->reload();
    QCOMPARE(p.pane->currentSection(), QByteArray("server 2"));
    QVERIFY(p.enabled("moveServerDown") && !p.enabled("moveServerUp"));

    // Gone before the pane: the pane shows a list of its own, read from the file, and goes on working.
    shared.reset();
    QVERIFY(p.pane->model());
    QCOMPARE(p.column(ServerListPane::NameColumn).mid(1), (QStringList{"^1Red ^7Two", "Three", "Four"}));
    p.clickRow(3);
    p.dialogs.answers = {true};
    QTest::keyClick(p.table, Qt::Key_Delete);
    QCOMPARE(p.sectionsInFile(), (QList<QByteArray>{"server 1", "server 2", "server 3"}));
    QCOMPARE(p.rowCount(), 3);
}

QTEST_MAIN(TestServerListPane)
#include "tst_serverlistpane.moc"
