// servers.ini and the list of servers it makes with console.ini's [server]: files read back as written, the
// first server's override, files the program does not understand, section names that stay with their server,
// folders, and the owner-only mode of a file with a password.
#include <QDir>
#include <QTest>

#include "core/ServersFile.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

using core::ServerEntry;

namespace {

const QByteArray kConsoleIni = "; the admin's own\r\n[server]\r\nIPAddress=10.0.0.1\r\nport=27961\r\nPassword=first pw\r\n"
                               "[console]\r\nFontSize=10\r\n";

ServerEntry entry(const QByteArray& name, const QByteArray& host, double port,
    std::optional<QByteArray> password = std::nullopt)
{
    return {QByteArray(), name, host, port, password};
}

QList<QByteArray> sections(const core::ServersFile& file)
{
    QList<QByteArray> list;
    for (const ServerEntry& e : file.servers())
        list << e.section;
    return list;
}

// The same folder read from scratch, as the next start reads it.
core::ServersFile reread(const TestFolder& folder)
{
    core::ServersFile file(folder.path());
    file.load();
    return file;
}

} // namespace

class TestServersFile : public QObject {
    Q_OBJECT
private slots:
    void consoleIniAloneIsTheFirstServer();
    void nothingTakenFromAFileWithoutServers_data();
    void nothingTakenFromAFileWithoutServers();
    void valuesReadBack_data();
    void valuesReadBack();
    void firstServerOverride();
    void reorderKeepsSectionNames();
    void sectionNamesNeverTakeOverLeftFolders();
    void ownerOnlyWithAPassword();
    void keepsWhatItDoesNotManage();
    void unreadableFileIsNeverWrittenOver();
    void failedChangeChangesNothing();
};

void TestServersFile::consoleIniAloneIsTheFirstServer()
{
    TestFolder folder;
    folder.write("console.ini", kConsoleIni);
    core::ServersFile file = reread(folder);
    QCOMPARE(file.servers().size(), 1);
    QCOMPARE(file.servers().first(),
        (ServerEntry{core::kFirstServerSection, QByteArray(), "10.0.0.1", 27961, QByteArray("first pw")}));
    QVERIFY(!folder.exists("servers.ini"));
    QCOMPARE(core::serverFilesFolder(folder.path(), core::kFirstServerSection), folder.path());
    QCOMPARE(core::transcriptFolder(folder.path(), core::kFirstServerSection), folder.file("logs/server 1"));

    // No console.ini either: the values a missing file gives, as console.ini has always been read.
    TestFolder empty;
    const ServerEntry missing = reread(empty).servers().value(0);
    QCOMPARE(missing.host, QByteArray("bghl hgq"));
    QCOMPARE(missing.port, 0.0);
    QVERIFY(!missing.password);
}

void TestServersFile::nothingTakenFromAFileWithoutServers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe[\x01\n\r\x00=", 9);
    QTest::newRow("keys without a section") << QByteArray("IPAddress=1.2.3.4\nport=1\n");
    QTest::newRow("sections of other names")
        << QByteArray("[server]\nIPAddress=a\n[server 0]\nIPAddress=b\n[server 02]\nIPAddress=c\n[servers 2]\n"
                      "IPAddress=d\n[server two]\nIPAddress=e\n[server  2]\nIPAddress=f\n");
}

void TestServersFile::nothingTakenFromAFileWithoutServers()
{
    QFETCH(QByteArray, content);
    TestFolder folder;
    folder.write("console.ini", kConsoleIni);
    folder.write("servers.ini", content);
    core::ServersFile file = reread(folder);
    QCOMPARE(sections(file), QList<QByteArray>{core::kFirstServerSection});
    QCOMPARE(file.servers().first().host, QByteArray("10.0.0.1"));
    QCOMPARE(folder.read("servers.ini"), content);
}

void TestServersFile::valuesReadBack_data()
{
    QTest::addColumn<ServerEntry>("server");
    QTest::newRow("plain") << entry("Home", "192.168.1.20", 27960, "secret");
    QTest::newRow("no password kept") << entry("Away", "game.example.net", 27961);
    QTest::newRow("empty password kept") << entry("Open", "127.0.0.1", 1, QByteArray(""));
    QTest::newRow("blanks and codes in the name") << entry("  ^1Red ^7Server ", "127.0.0.1", 65535, "x");
    QTest::newRow("quotes, equals and semicolons")
        << entry("\"quoted\"", "127.0.0.1", 27960, QByteArray("'a=b;c'"));
    QTest::newRow("Latin-1 bytes") << entry("Caf\xe9", "127.0.0.1", 27960, QByteArray("p\xe4ss\xff"));
    QTest::newRow("no name") << entry("", "::1", 27960);
}

void TestServersFile::valuesReadBack()
{
    QFETCH(ServerEntry, server);
    TestFolder folder;
    folder.write("console.ini", kConsoleIni);
    core::ServersFile file = reread(folder);
    QString error;
    const QByteArray section = file.add(server, &error);
    QVERIFY2(!section.isEmpty(), qPrintable(error));
    QCOMPARE(section, QByteArray("server 2"));
    server.section = section;
    QCOMPARE(file.servers().value(1), server);
    QCOMPARE(reread(folder).servers().value(1), server);
    QCOMPARE(folder.read("console.ini"), kConsoleIni);
    // Its own folder for users.txt and messages.txt, the owner's only.
    const QString files = core::serverFilesFolder(folder.path(), section);
    QCOMPARE(files, folder.file("servers/server 2"));
    QVERIFY(QFileInfo(files).isDir());
    QCOMPARE(fileMode(files) & 077, 0);
}

void TestServersFile::firstServerOverride()
{
    TestFolder folder;
    folder.write("console.ini", kConsoleIni);
    core::ServersFile file = reread(folder);
    QVERIFY(file.add(entry("Second", "10.0.0.2", 27960)).size());

    // Edited, with the password moved out of the file: console.ini's password no longer counts.
    ServerEntry first{core::kFirstServerSection, "First", "10.0.0.9", 27970, std::nullopt};
    QString error;
    QVERIFY2(file.update(first, &error), qPrintable(error));
    QCOMPARE(folder.read("console.ini"), kConsoleIni);
    QVERIFY(folder.read("servers.ini").startsWith("[server 1]\r\nName=First\r\nIPAddress=10.0.0.9\r\nport=27970\r\n"));
    core::ServersFile again = reread(folder);
    QCOMPARE(again.servers().first(), first);
    QCOMPARE(sections(again), (QList<QByteArray>{"server 1", "server 2"}));
    // The first server cannot be removed or moved from the top.
    QVERIFY(!again.remove(core::kFirstServerSection));
    QVERIFY(!again.move("server 2", 0));

    // A [server 1] written by hand stands for console.ini's [server] as a whole: what it lacks is missing.
    folder.write("servers.ini", "[server 1]\nIPAddress=10.0.0.7\n");
    const ServerEntry handWritten = reread(folder).servers().first();
    QCOMPARE(handWritten.host, QByteArray("10.0.0.7"));
    QCOMPARE(handWritten.port, 0.0);
    QVERIFY(!handWritten.password);
}

void TestServersFile::reorderKeepsSectionNames()
{
    TestFolder folder;
    core::ServersFile file = reread(folder);
    for (const char* name : {"B", "C", "D"})
        QVERIFY(!file.add(entry(name, "127.0.0.1", 27960)).isEmpty());
    QCOMPARE(sections(file), (QList<QByteArray>{"server 1", "server 2", "server 3", "server 4"}));
    folder.write("servers/server 4/messages.txt", "\"D's message\",\"5\"\r\n");

    QVERIFY(file.move("server 4", 1));
    QVERIFY(file.move("server 2", 3));
    for (const core::ServersFile& list : {file, reread(folder)}) {
        QCOMPARE(sections(list), (QList<QByteArray>{"server 1", "server 4", "server 3", "server 2"}));
        QCOMPARE(list.servers()[1].name, QByteArray("D"));
        QCOMPARE(list.servers()[3].name, QByteArray("B"));
    }
    // D's files stay D's.
    QCOMPARE(folder.read(core::serverFilesFolder(folder.path(), file.servers()[1].section) + "/messages.txt"),
        QByteArray("\"D's message\",\"5\"\r\n"));
    QVERIFY(!file.move("server 4", 4));
    QVERIFY(!file.move("server 9", 1));
}

void TestServersFile::sectionNamesNeverTakeOverLeftFolders()
{
    TestFolder folder;
    core::ServersFile file = reread(folder);
    for (const char* name : {"B", "C", "D"})
        QVERIFY(!file.add(entry(name, "127.0.0.1", 27960)).isEmpty());
    QVERIFY(QDir().mkpath(core::transcriptFolder(folder.path(), "server 5")));

    // server 4 removed: its folder stays, and so does its name; logs/server 5 is taken too.
    QVERIFY(file.remove("server 4"));
    QVERIFY(QFileInfo(folder.file("servers/server 4")).isDir());
    QCOMPARE(file.add(entry("E", "127.0.0.1", 27960)), QByteArray("server 6"));
    // A number between the others that lost its server keeps its gap: names only grow.
    QVERIFY(file.remove("server 3"));
    QCOMPARE(file.add(entry("F", "127.0.0.1", 27960)), QByteArray("server 7"));
    QCOMPARE(sections(reread(folder)), (QList<QByteArray>{"server 1", "server 2", "server 6", "server 7"}));
}

void TestServersFile::ownerOnlyWithAPassword()
{
    DesktopUmask umask;
    TestFolder folder;
    core::ServersFile file = reread(folder);
    QVERIFY(!file.add(entry("No password", "127.0.0.1", 27960)).isEmpty());
    QCOMPARE(fileMode(folder.file("servers.ini")), 0644);
    QVERIFY(!file.add(entry("Kept here", "127.0.0.1", 27960, "pw")).isEmpty());
    QCOMPARE(fileMode(folder.file("servers.ini")), 0600);
    QVERIFY(folder.read("servers.ini").contains("Password=pw\r\n"));
    // Every later write keeps it so, and nothing is left beside it.
    QVERIFY(file.move("server 3", 1));
    QCOMPARE(fileMode(folder.file("servers.ini")), 0600);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"servers.ini"});
}

void TestServersFile::keepsWhatItDoesNotManage()
{
    TestFolder folder;
    const QByteArray handWritten = "; my servers\n\n[Server 3]\n; the clan's\nname=Clan\nIPAddress=1.2.3.4\n"
                                   "port=27960\nMotto=hello\n\n[notes]\nsomething=else\n[server 2]\nIPAddress=5.6.7.8\n"
                                   "port=27961\n";
    folder.write("servers.ini", handWritten);
    core::ServersFile file = reread(folder);
    QCOMPARE(sections(file), (QList<QByteArray>{"server 1", "server 3", "server 2"}));
    QCOMPARE(file.servers()[1].name, QByteArray("Clan"));

    ServerEntry clan = file.servers()[1];
    clan.port = 27999;
    QVERIFY(file.update(clan));
    // The program's lines end in CR LF; the others keep their own ends.
    QCOMPARE(folder.read("servers.ini"),
        QByteArray("; my servers\n\r\n[server 3]\r\nName=Clan\r\nIPAddress=1.2.3.4\r\nport=27999\r\n; the clan's\n"
                   "Motto=hello\n\r\n[server 2]\r\nName=\r\nIPAddress=5.6.7.8\r\nport=27961\r\n\r\n[notes]\n"
                   "something=else\n"));
    // Written once more, the same bytes: nothing piles up.
    const QByteArray once = folder.read("servers.ini");
    core::ServersFile again = reread(folder);
    QVERIFY(again.update(again.servers()[1]));
    QCOMPARE(folder.read("servers.ini"), once);
}

void TestServersFile::unreadableFileIsNeverWrittenOver()
{
    TestFolder folder;
    QVERIFY(QDir(folder.path()).mkdir("servers.ini"));
    core::ServersFile file = reread(folder);
    QCOMPARE(file.servers().size(), 1);
    QString error;
    QVERIFY(file.add(entry("B", "127.0.0.1", 1), &error).isEmpty());
    QVERIFY2(error.contains("servers.ini"), qPrintable(error));
    QVERIFY(!file.update(file.servers().first(), &error));
    QCOMPARE(file.servers().size(), 1);
    QVERIFY(QFileInfo(folder.file("servers.ini")).isDir());
    QVERIFY(!folder.exists("servers/server 2"));
}

void TestServersFile::failedChangeChangesNothing()
{
    TestFolder folder;
    core::ServersFile file = reread(folder);
    QVERIFY(!file.add(entry("B", "127.0.0.1", 1)).isEmpty());
    const QByteArray before = folder.read("servers.ini");

    // A value the file cannot give back as it was.
    QString error;
    QVERIFY(file.add(entry("two\nlines", "127.0.0.1", 1), &error).isEmpty());
    QVERIFY(!error.isEmpty());
    ServerEntry changed = file.servers()[1];
    changed.password = QByteArray(300, 'p');
    QVERIFY(!file.update(changed, &error));
    QCOMPARE(sections(file), (QList<QByteArray>{"server 1", "server 2"}));
    QCOMPARE(file.servers()[1].password, std::nullopt);
    QCOMPARE(folder.read("servers.ini"), before);

    // No folder for the server's files can be made: a file is in the way.
    TestFolder blocked;
    blocked.write("servers", "in the way");
    core::ServersFile none = reread(blocked);
    QVERIFY(none.add(entry("C", "127.0.0.1", 1), &error).isEmpty());
    QVERIFY2(error.contains("server 2"), qPrintable(error));
    QCOMPARE(none.servers().size(), 1);
    QVERIFY(!blocked.exists("servers.ini"));
}

QTEST_MAIN(TestServersFile)
#include "tst_serversfile.moc"
