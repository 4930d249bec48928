// Files that hold players' names and addresses, servers' addresses or the commands a server is sent are the
// owner's only, under the umask most desktops start programs with (022), whether new or written over a file
// that others could read.
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "core/MessageStore.h"
#include "core/ServerSession.h"
#include "core/ServersFile.h"
#include "core/WatchList.h"
#include "support/FakeServer.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

namespace {

using Write = std::function<bool(const TestFolder&)>;

// True only once the session, talking to a fake server, has written users.txt from a one-player
// status reply and reported the list as Saved.
bool usersFromTheServer(const TestFolder& folder)
{
    FakeServer server;
    core::ServerSession session;
    session.setPassword("pw");
    session.open("127.0.0.1", server.port());
    // The player list is asked for only after the link is open, within 3 seconds.
    if (!QTest::qWaitFor([&session] { return session.link().isOpen(); }, 3000))
        return false;
    QSignalSpy ended(&session, &core::ServerSession::playerListEnded);
    session.requestPlayerList(folder.file(QStringLiteral("users.txt")));
    // The reply is sent only once the request datagram has arrived at the fake server.
    if (!server.waitForDatagrams(1))
        return false;
    server.reply(FakeServer::printDatagram(
        "map: oa_dm1\nnum score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
        "  0     5   40 Sarge^7               0 10.0.0.7:27960        1234 25000\n\n"));
    return ended.wait(3000)
        && ended.first().first().value<core::ServerSession::PlayerList>() == core::ServerSession::PlayerList::Saved;
}

} // namespace

class TestFileModes : public QObject {
    Q_OBJECT
private slots:
    void ownerOnly_data();
    void ownerOnly();
};

void TestFileModes::ownerOnly_data()
{
    QTest::addColumn<QString>("file");
    // Each row carries a function that writes its file through the program's own code.
    QTest::addColumn<Write>("write");
    QTest::newRow("users.txt") << QStringLiteral("users.txt") << Write(usersFromTheServer);
    QTest::newRow("messages.txt saved") << QStringLiteral("messages.txt") << Write([](const TestFolder& folder) {
        return core::saveMessFile(folder.file(QStringLiteral("messages.txt")), {{"Welcome", "5"}});
    });
    QTest::newRow("messages.txt, a message added")
        << QStringLiteral("messages.txt") << Write([](const TestFolder& folder) {
               return core::appendMessRecord(folder.file(QStringLiteral("messages.txt")), {"Welcome", "5"});
           });
    QTest::newRow("watchlist.txt") << QStringLiteral("watchlist.txt") << Write([](const TestFolder& folder) {
        core::WatchList list;
        list.setEntries({"Sarge", "10.0.0.7"});
        return list.save(folder.file(QStringLiteral("watchlist.txt")));
    });
    QTest::newRow("servers.ini without a password")
        << QStringLiteral("servers.ini") << Write([](const TestFolder& folder) {
               core::ServersFile servers(folder.path());
               servers.load();
               // A non-empty result from add counts as the server being written to servers.ini.
               return !servers.add({QByteArray(), "Second", "10.0.0.2", 27960, std::nullopt}).isEmpty();
           });
}

void TestFileModes::ownerOnly()
{
    QFETCH(QString, file);
    QFETCH(Write, write);
    // Under this umask a newly created file would come out 0644, so 0600 shows the writer narrows
    // it itself.
    DesktopUmask umask;
    {
        TestFolder folder;
        QVERIFY(write(folder));
        QCOMPARE(fileMode(folder.file(file)), 0600);
    }
    // Written over a file that every local user could read.
    TestFolder folder;
    // The file exists first and is opened up to 0644, so the writer must tighten an existing
    // file's mode, not only set one on creation.
    folder.write(file, "");
    QVERIFY(QFile::setPermissions(
        folder.file(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    QCOMPARE(fileMode(folder.file(file)), 0644);
    QVERIFY(write(folder));
    // Still owner-only after being written over.
    QCOMPARE(fileMode(folder.file(file)), 0600);
}

QTEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
