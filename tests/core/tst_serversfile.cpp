// servers.ini and the list of servers it makes with console.ini's [server]: files read back as written, the
// first server's override, files the program does not understand, section names that stay with their server,
// folders, the owner-only mode of a file with a password, what the program does not manage kept byte for byte
// through its changes, a file it cannot read told and left alone, and every change made to the file as it is on
// disk then, another writer's changes kept.
#include <QDir>
#include <QRandomGenerator>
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

// A servers.ini as an admin may keep it: a comment before the sections, [server 2] with a Name far longer than
// the 254 bytes read of it, a comment, an unknown key and two Password lines (the second never read), [Server 3]
// in LF line ends, a second [server 2] the program does not read, and a section of the admin's own with no end
// on its last line.
const QByteArray kLongName(200000, 'N');
const QByteArray kLeading = "; my servers\r\n\r\n";
const QByteArray kServer2 = "[server 2]\r\nName=" + kLongName
    + "\r\n; the clan's own\r\nIPAddress=1.2.3.4\r\nport=27960\r\nPassword=old\r\nMotto=hello\r\n"
      "password = older\r\n";
const QByteArray kSecond2 = "[server 2]\r\nName=Shadow\r\nIPAddress=9.9.9.9\r\nExtra=kept\r\n";
const QByteArray kServer3 = "[Server 3]\nName=Three\nIPAddress=5.6.7.8\nport=27961\n";
const QByteArray kNotes = "[notes]\r\n; nothing of ours\r\nsomething=else";

// What stands at servers.ini's place for a test of a file that is there.
enum FileKind { File, Folder, Locked };

QByteArray adminsFile(const QByteArray& server2, const QByteArray& server3)
{
    return kLeading + server2 + "\r\n" + server3 + "\r\n" + kSecond2 + "\r\n" + kNotes;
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
    void moveKeepsTheRestByteForByte();
    void changeRewritesOnlyItsLines_data();
    void changeRewritesOnlyItsLines();
    void removeTakesEverySectionOfItsName();
    void unreadableFileIsNeverWrittenOver();
    void fileThatCannotBeReadIsTold_data();
    void fileThatCannotBeReadIsTold();
    void failedChangeChangesNothing();
    void changeStartsFromTheFileOnDisk_data();
    void changeStartsFromTheFileOnDisk();
    void twoListsOnOneFolder();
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

    // Edited, with the password moved out of the file: console.ini's password no longer counts, and goes from
    // console.ini, every other byte of it as it was.
    ServerEntry first{core::kFirstServerSection, "First", "10.0.0.9", 27970, std::nullopt};
    QString error;
    QVERIFY2(file.update(first, &error), qPrintable(error));
    QCOMPARE(folder.read("console.ini"), QByteArray(kConsoleIni).replace("Password=first pw\r\n", ""));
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
    // Addresses alone are the admin's business too.
    QVERIFY(!file.add(entry("No password", "127.0.0.1", 27960)).isEmpty());
    QCOMPARE(fileMode(folder.file("servers.ini")), 0600);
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
    // Only the changed line is rewritten, with its own end; the header and keys keep their spelling, the other
    // server its missing Name, and [notes] its place.
    QCOMPARE(folder.read("servers.ini"), QByteArray(handWritten).replace("port=27960\n", "port=27999\n"));
    // Written once more, the same bytes: nothing piles up.
    const QByteArray once = folder.read("servers.ini");
    core::ServersFile again = reread(folder);
    QVERIFY(again.update(again.servers()[1]));
    QCOMPARE(folder.read("servers.ini"), once);
}

void TestServersFile::moveKeepsTheRestByteForByte()
{
    TestFolder folder;
    const QByteArray original = adminsFile(kServer2, kServer3);
    folder.write("servers.ini", original);
    core::ServersFile file = reread(folder);
    QVERIFY2(file.problem().isEmpty(), qPrintable(file.problem()));
    QCOMPARE(sections(file), (QList<QByteArray>{"server 1", "server 2", "server 3"}));
    // Read from the first [server 2] alone, and as much of the Name as is read of any value.
    QCOMPARE(file.servers()[1], (ServerEntry{"server 2", kLongName.left(254), "1.2.3.4", 27960, QByteArray("old")}));

    // Move down: the two sections trade places whole; the second [server 2] stays where it stood, and every
    // other byte with it.
    QString error;
    QVERIFY2(file.move("server 2", 2, &error), qPrintable(error));
    QCOMPARE(folder.read("servers.ini"), adminsFile(kServer3, kServer2));
    for (const core::ServersFile& list : {file, reread(folder)}) {
        QCOMPARE(sections(list), (QList<QByteArray>{"server 1", "server 3", "server 2"}));
        QCOMPARE(list.servers()[2].host, QByteArray("1.2.3.4"));
    }
    // And back up: the file as the admin wrote it.
    QVERIFY2(file.move("server 2", 1, &error), qPrintable(error));
    QCOMPARE(folder.read("servers.ini"), original);

    // A second [server 2] the move would leave before the first goes along right after it, whole: read first,
    // it would stand for the server.
    const QByteArray between = kLeading + kServer2 + "\r\n" + kSecond2 + "\r\n" + kServer3 + "\r\n" + kNotes;
    folder.write("servers.ini", between);
    file = reread(folder);
    QVERIFY2(file.move("server 2", 2, &error), qPrintable(error));
    QCOMPARE(folder.read("servers.ini"),
        kLeading + kServer3 + "\r\n" + kServer2 + "\r\n" + kSecond2 + "\r\n" + kNotes);
    QCOMPARE(reread(folder).servers()[2].host, QByteArray("1.2.3.4"));
}

void TestServersFile::changeRewritesOnlyItsLines_data()
{
    QTest::addColumn<ServerEntry>("server2");
    // The file after the change: pairs of what was there and what stands there now.
    QTest::addColumn<QList<QByteArray>>("replaced");

    const ServerEntry read{"server 2", kLongName.left(254), "1.2.3.4", 27960, QByteArray("old")};
    const auto with = [&read](auto change) {
        ServerEntry e = read;
        change(e);
        return e;
    };
    QTest::newRow("nothing changed") << read << QList<QByteArray>{};
    QTest::newRow("port") << with([](ServerEntry& e) { e.port = 27999; })
                          << QList<QByteArray>{"port=27960\r\n", "port=27999\r\n"};
    QTest::newRow("address") << with([](ServerEntry& e) { e.host = " 10.0.0.2"; })
                             << QList<QByteArray>{"IPAddress=1.2.3.4\r\n", "IPAddress=\" 10.0.0.2\"\r\n"};
    QTest::newRow("the long name") << with([](ServerEntry& e) { e.name = "Clan"; })
                                   << QList<QByteArray>{"Name=" + kLongName + "\r\n", "Name=Clan\r\n"};
    QTest::newRow("password changed")
        << with([](ServerEntry& e) { e.password = QByteArray("new"); })
        << QList<QByteArray>{"Password=old\r\n", "Password=new\r\n", "password = older\r\n", ""};
    QTest::newRow("password out of the file")
        << with([](ServerEntry& e) { e.password.reset(); })
        << QList<QByteArray>{"Password=old\r\n", "", "password = older\r\n", ""};
}

void TestServersFile::changeRewritesOnlyItsLines()
{
    QFETCH(ServerEntry, server2);
    QFETCH(QList<QByteArray>, replaced);
    TestFolder folder;
    const QByteArray original = adminsFile(kServer2, kServer3);
    folder.write("servers.ini", original);
    core::ServersFile file = reread(folder);
    QString error;
    QVERIFY2(file.update(server2, &error), qPrintable(error));

    QByteArray server2Now = kServer2;
    for (qsizetype i = 0; i + 1 < replaced.size(); i += 2)
        server2Now.replace(replaced[i], replaced[i + 1]);
    QCOMPARE(folder.read("servers.ini"), adminsFile(server2Now, kServer3));
    QCOMPARE(file.servers()[1], server2);
    QCOMPARE(reread(folder).servers()[1], server2);
}

void TestServersFile::removeTakesEverySectionOfItsName()
{
    TestFolder folder;
    folder.write("servers.ini", adminsFile(kServer2, kServer3));
    core::ServersFile file = reread(folder);
    QString error;
    QVERIFY2(file.remove("server 2", &error), qPrintable(error));
    // The second [server 2] goes with the first: kept, it would bring the removed server back at the next start.
    QCOMPARE(folder.read("servers.ini"), kLeading + kServer3 + "\r\n" + kNotes);
    QCOMPARE(sections(reread(folder)), (QList<QByteArray>{"server 1", "server 3"}));

    // A server added after it goes at the end, apart from [notes], whose last line is given an end like the
    // file's first.
    QCOMPARE(file.add(entry("New", "127.0.0.1", 27962), &error), QByteArray("server 4"));
    QCOMPARE(folder.read("servers.ini"),
        kLeading + kServer3 + "\r\n" + kNotes + "\r\n\r\n[server 4]\r\nName=New\r\nIPAddress=127.0.0.1\r\nport=27962\r\n");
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

void TestServersFile::fileThatCannotBeReadIsTold_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    // What problem() tells after the file's path; empty when the file is read.
    QTest::addColumn<QString>("told");

    const QString notIni = QStringLiteral("holds no server sections and is not an INI file");
    QRandomGenerator random(20240611);
    QByteArray noise(4096, '\0');
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QByteArray noNul(300, '\0');
    random.fillRange(reinterpret_cast<quint32*>(noNul.data()), noNul.size() / 4);
    noNul.replace('\0', '\x01');

    QTest::newRow("random bytes") << int(File) << noise << notIni;
    QTest::newRow("random bytes without a NUL") << int(File) << noNul << notIni;
    // In a long run of random bytes some line looks like a key; a NUL byte tells them apart from text.
    QTest::newRow("random bytes around a key line") << int(File) << noise.left(2000) + "\nkey=value\n" + noise.mid(2000)
                                                    << notIni;
    QTest::newRow("UTF-16 text") << int(File)
                                 << QByteArray(reinterpret_cast<const char*>(u"[server 2]\r\nName=Two\r\n"), 44)
                                 << notIni;
    QTest::newRow("prose") << int(File) << QByteArray("These are my servers.\nSee the wiki.\n") << notIni;
    QTest::newRow("a folder") << int(Folder) << QByteArray() << QStringLiteral("cannot be read: it is a folder");
    QTest::newRow("no read permission") << int(Locked) << QByteArray("[server 2]\nport=1\n")
                                        << QStringLiteral("cannot be read: Permission denied");
    // Read as before: blank, a comment alone, another program's section in Latin-1.
    QTest::newRow("blank lines") << int(File) << QByteArray(" \r\n\t\n\n") << QString();
    QTest::newRow("a comment alone") << int(File) << QByteArray("# none yet") << QString();
    QTest::newRow("another section") << int(File) << QByteArray("[caf\xe9]\r\nk=\xff\r\n") << QString();
}

void TestServersFile::fileThatCannotBeReadIsTold()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    TestFolder folder;
    folder.write("console.ini", kConsoleIni);
    const QString path = folder.file("servers.ini");
    std::optional<PermissionBitsBind> bind;
    if (kind == Folder) {
        QVERIFY(QDir(folder.path()).mkdir("servers.ini"));
    } else {
        folder.write("servers.ini", content);
        if (kind == Locked) {
            bind.emplace();
            if (!bind->active())
                QSKIP("the permission bits cannot be made to bind here");
            QVERIFY(QFile::setPermissions(path, {}));
        }
    }
    core::ServersFile file = reread(folder);
    QCOMPARE(file.servers().size(), 1);
    QCOMPARE(file.servers().first().host, QByteArray("10.0.0.1"));

    if (told.isEmpty()) {
        QCOMPARE(file.problem(), QString());
        QVERIFY(!file.add(entry("B", "127.0.0.1", 1)).isEmpty());
        QVERIFY(folder.read("servers.ini").startsWith(content));
        return;
    }
    QCOMPARE(file.problem(), "servers.ini at " + QDir::toNativeSeparators(path) + ' ' + told);
    // Every change fails with that reason, and leaves the file and the list as they were.
    QString error;
    QVERIFY(file.add(entry("B", "127.0.0.1", 1), &error).isEmpty());
    QVERIFY2(error.contains(file.problem()), qPrintable(error));
    error.clear();
    QVERIFY(!file.update({core::kFirstServerSection, "First", "10.0.0.9", 1, std::nullopt}, &error));
    QVERIFY2(error.contains(file.problem()), qPrintable(error));
    error.clear();
    QVERIFY(!file.remove("server 2", &error));
    QVERIFY2(error.contains(file.problem()), qPrintable(error));
    error.clear();
    QVERIFY(!file.move("server 2", 1, &error));
    QVERIFY2(error.contains(file.problem()), qPrintable(error));
    QCOMPARE(file.servers().size(), 1);
    QVERIFY(!folder.exists("servers"));
    bind.reset();
    if (kind == Folder) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(folder.read("servers.ini"), content);
    }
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

namespace {

// A servers.ini as this program reads it, then as another writer (a second program on the folder, a text editor)
// leaves it before this program's next change.
QByteArray serverSection(int number, const QByteArray& name, const QByteArray& port = "27960")
{
    return "[server " + QByteArray::number(number) + "]\r\nName=" + name + "\r\nIPAddress=1.1.1."
        + QByteArray::number(number) + "\r\nport=" + port + "\r\n";
}
const QByteArray kTwo = serverSection(2, "Two");
const QByteArray kThree = serverSection(3, "Three");
const QByteArray kFour = serverSection(4, "Four");
const QByteArray kReadFirst = kTwo + "\r\n" + kThree;

// What this program does next, from the list it read.
enum Change { Add, UpdateTwo, UpdateFirst, RemoveTwo, MoveThreeUp };

} // namespace

void TestServersFile::changeStartsFromTheFileOnDisk_data()
{
    QTest::addColumn<QByteArray>("elsewhere"); // the file another writer left
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QList<QByteArray>>("listAfter");
    QTest::addColumn<QString>("told"); // in the error when not done

    using L = QList<QByteArray>;
    const QByteArray added = kReadFirst + "\r\n" + kFour;
    const QByteArray newFive = "\r\n[server 5]\r\nName=New\r\nIPAddress=127.0.0.1\r\nport=27962\r\n";
    QTest::newRow("added elsewhere, then an add: the next number, both kept")
        << added << int(Add) << true << added + newFive << L{"server 1", "server 2", "server 3", "server 4", "server 5"}
        << QString();
    QTest::newRow("added elsewhere, then an update")
        << added << int(UpdateTwo) << true << serverSection(2, "Two", "27999") + "\r\n" + kThree + "\r\n" + kFour
        << L{"server 1", "server 2", "server 3", "server 4"} << QString();
    QTest::newRow("added elsewhere, then a remove")
        << added << int(RemoveTwo) << true << kThree + "\r\n" + kFour << L{"server 1", "server 3", "server 4"}
        << QString();
    QTest::newRow("added elsewhere, then a move")
        << added << int(MoveThreeUp) << true << kThree + "\r\n" + kTwo + "\r\n" + kFour
        << L{"server 1", "server 3", "server 2", "server 4"} << QString();
    const QByteArray threeByHand = "[server 3]\r\n; renamed by hand\r\nName=Third\r\nIPAddress=1.1.1.3\r\nport=27960\r\n";
    QTest::newRow("another server edited elsewhere, then an update")
        << kTwo + "\r\n" + threeByHand << int(UpdateTwo) << true
        << serverSection(2, "Two", "27999") + "\r\n" + threeByHand << L{"server 1", "server 2", "server 3"} << QString();
    QTest::newRow("the same server's other value edited elsewhere, then an update")
        << serverSection(2, "Deux") + "\r\n" + kThree << int(UpdateTwo) << true
        << serverSection(2, "Deux", "27999") + "\r\n" + kThree << L{"server 1", "server 2", "server 3"} << QString();
    const QByteArray firstElsewhere = "[server 1]\r\nName=Edited elsewhere\r\nIPAddress=10.0.0.1\r\nport=27961\r\n";
    QTest::newRow("the first server edited elsewhere, then an update of it")
        << firstElsewhere + "\r\n" + kReadFirst << int(UpdateFirst) << true
        << QByteArray(firstElsewhere).replace("27961", "27999") + "\r\n" + kReadFirst
        << L{"server 1", "server 2", "server 3"} << QString();
    // Not brought back: the other writer's removal may be the admin's will; the change is refused, said so.
    QTest::newRow("removed elsewhere, then an update: refused")
        << kThree << int(UpdateTwo) << false << kThree << L{"server 1", "server 2", "server 3"}
        << "[server 2] was removed from";
    QTest::newRow("removed elsewhere and another added, then a remove: gone as asked, nothing written")
        << kThree + "\r\n" + kFour << int(RemoveTwo) << true << kThree + "\r\n" + kFour
        << L{"server 1", "server 3", "server 4"} << QString();
    QTest::newRow("removed elsewhere, then an add: not brought back")
        << kThree << int(Add) << true << kThree + "\r\n[server 4]\r\nName=New\r\nIPAddress=127.0.0.1\r\nport=27962\r\n"
        << L{"server 1", "server 3", "server 4"} << QString();
    QTest::newRow("removed elsewhere, then a move: refused")
        << kTwo << int(MoveThreeUp) << false << kTwo << L{"server 1", "server 2", "server 3"}
        << "[server 3] was removed from";
    // Written over by something that is no list of servers: left as it is, whatever the change.
    const QByteArray binary("\x00\xff[server 2]\x00\x01", 14);
    const QList<std::pair<Change, const char*>> changes{
        {Add, "an add"}, {UpdateTwo, "an update"}, {RemoveTwo, "a remove"}, {MoveThreeUp, "a move"}};
    for (const auto& [change, what] : changes)
        QTest::addRow("made no INI file elsewhere, then %s: refused", what)
            << binary << int(change) << false << binary << L{"server 1", "server 2", "server 3"} << "not an INI file";
}

void TestServersFile::changeStartsFromTheFileOnDisk()
{
    QFETCH(QByteArray, elsewhere);
    QFETCH(int, change);
    QFETCH(bool, done);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QList<QByteArray>, listAfter);
    QFETCH(QString, told);

    TestFolder folder;
    folder.write("servers.ini", kReadFirst);
    core::ServersFile file = reread(folder);
    QCOMPARE(sections(file), (QList<QByteArray>{"server 1", "server 2", "server 3"}));
    folder.write("servers.ini", elsewhere);

    QString error;
    bool succeeded = false;
    switch (change) {
    case Add:
        succeeded = !file.add(entry("New", "127.0.0.1", 27962), &error).isEmpty();
        break;
    case UpdateTwo:
    case UpdateFirst: {
        ServerEntry changed = file.servers()[change == UpdateTwo ? 1 : 0];
        changed.port = 27999;
        succeeded = file.update(changed, &error);
        break;
    }
    case RemoveTwo:
        succeeded = file.remove("server 2", &error);
        break;
    case MoveThreeUp:
        succeeded = file.move("server 3", 1, &error);
        break;
    }
    QCOMPARE(succeeded, done);
    if (done)
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(told), qPrintable(error));
    QCOMPARE(folder.read("servers.ini"), fileAfter);
    // The list shows what the file holds once written; a refused change leaves it as it was.
    QCOMPARE(sections(file), listAfter);
    if (!done)
        return;
    const core::ServersFile next = reread(folder);
    QCOMPARE(sections(next), listAfter);
    for (qsizetype i = 0; i < listAfter.size(); ++i)
        QCOMPARE(file.servers()[i], next.servers()[i]);
}

void TestServersFile::twoListsOnOneFolder()
{
    // Two programs on one folder, each with the list it read at its start.
    TestFolder folder;
    core::ServersFile one = reread(folder);
    core::ServersFile two = reread(folder);
    QCOMPARE(one.add(entry("From one", "127.0.0.1", 1)), QByteArray("server 2"));
    QCOMPARE(two.add(entry("From two", "127.0.0.1", 2)), QByteArray("server 3"));
    QCOMPARE(sections(two), (QList<QByteArray>{"server 1", "server 2", "server 3"}));
    ServerEntry renamed = one.servers()[1];
    renamed.name = "One's, renamed";
    QVERIFY(one.update(renamed));
    QCOMPARE(sections(one), (QList<QByteArray>{"server 1", "server 2", "server 3"}));
    QCOMPARE(one.servers()[2].name, QByteArray("From two"));
    QVERIFY(two.remove("server 3"));
    QVERIFY(one.move("server 2", 1));
    const core::ServersFile next = reread(folder);
    QCOMPARE(sections(next), (QList<QByteArray>{"server 1", "server 2"}));
    QCOMPARE(next.servers()[1].name, QByteArray("One's, renamed"));
    QCOMPARE(one.servers(), next.servers());
}

QTEST_MAIN(TestServersFile)
#include "tst_serversfile.moc"
