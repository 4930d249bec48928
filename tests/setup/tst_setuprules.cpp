// The rules behind an installed program's files: which folder holds them, the console.ini a first start
// writes, and the try of a server's remote console before it is saved.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "core/FilesFolder.h"
#include "core/Ini.h"
#include "core/ServerSetup.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "setup/FirstStart.h"
#include "support/FakeDialogs.h"
#include "support/FakeServer.h"
#include "support/FileMode.h"
#include "support/TestFolder.h"

using Outcome = core::ServerCheck::Outcome;

// Tests, without a real server, the rules a first start relies on. filesFolder chooses between the
// executable's folder and the configuration folder. Files and folders that hold a password get
// owner-only modes. settingsFileFor rewrites the sample's [server] values and keeps everything
// else. ServerCheck reads a FakeServer's answer, resends once, gives up after kCheckLimitMs,
// reports an unreachable host and ignores a request that a newer start replaced. Every check test
// spies on finished, whose first argument is the Outcome and whose second is the detail text.
class TestSetupRules : public QObject {
    Q_OBJECT
private slots:
    void filesFolder_data();
    void filesFolder();
    void firstStartWritesForTheOwnerOnly();
    void ownerOnlyReplacesAReadableFile();
    void ownFolderLeavesAnExistingFolder();
    void settingsFileReadsBack_data();
    void settingsFileReadsBack();
    void settingsFileKeepsTheSample();
    void settingsFileFillsAGappySample_data();
    void settingsFileFillsAGappySample();
    void checkReadsTheAnswer_data();
    void checkReadsTheAnswer();
    void checkGivesUpWithinItsLimit();
    void checkReportsAClosedPort();
    void checkAbandonedIgnoresTheLateAnswer();
};

void TestSetupRules::filesFolder_data()
{
    QTest::addColumn<QString>("besideExecutable"); // what lies beside it: "file", "folder" or "" (nothing)
    QTest::addColumn<bool>("configKnown");
    QTest::addColumn<bool>("expectExecutableFolder");
    QTest::newRow("console.ini beside: portable use") << "file" << true << true;
    QTest::newRow("none beside: the configuration folder") << "" << true << false;
    // Put there as the settings file: the start tells what is wrong with it (tst_firststart) rather than
    // quietly turning to the configuration folder's files.
    QTest::newRow("a folder named console.ini beside: still that folder") << "folder" << true << true;
    // With no configuration folder known, the executable's folder is the only choice, even when
    // nothing lies beside it.
    QTest::newRow("no configuration folder known") << "" << false << true;
}

void TestSetupRules::filesFolder()
{
    QFETCH(QString, besideExecutable);
    QFETCH(bool, configKnown);
    QFETCH(bool, expectExecutableFolder);
    TestFolder executable;
    TestFolder config;
    if (besideExecutable == "file")
        executable.write("console.ini", "[server]\r\n");
    else if (besideExecutable == "folder")
        QVERIFY(QDir(executable.path()).mkdir("console.ini"));
    // A console.ini in the configuration folder does not outrank one beside the executable.
    config.write("console.ini", "[server]\r\n");

    // An empty QString is what filesFolder gets when no configuration folder is known.
    const QString chosen = core::filesFolder(executable.path(), configKnown ? config.path() : QString());
    QCOMPARE(chosen, expectExecutableFolder ? executable.path() : config.path());
}

void TestSetupRules::firstStartWritesForTheOwnerOnly()
{
    // A new user's first start: no configuration folder yet (nor the one above it), the usual umask.
    DesktopUmask umask;
    TestFolder home;
    // The target lies two missing levels below a fresh folder, so setUpSettings has to create both
    // of them.
    const QString folder = home.file(QStringLiteral("config/Quillmark"));
    FakeDialogs dialogs;
    dialogs.serverAnswers = {core::ServerSettings{"127.0.0.1", 27960, "rcon secret"}};
    QVERIFY(setup::setUpSettings(folder, dialogs, nullptr));

    const QString file = core::programFile(folder, core::kIniFile);
    // Compared without printing: a password never shows in a test's output.
    QVERIFY(core::readIni("server", "Password", file) == "rcon secret");
    // The file must be 0600, and both created folder levels must be 0700, not only the deepest
    // one.
    QCOMPARE(fileMode(file), 0600);
    QCOMPARE(fileMode(folder), 0700);
    QCOMPARE(fileMode(home.file(QStringLiteral("config"))), 0700);
    // Nothing else lies in the folder: no temporary file was left readable beside it.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{core::kIniFile});
}

void TestSetupRules::ownerOnlyReplacesAReadableFile()
{
    DesktopUmask umask;
    TestFolder folder;
    const QString file = folder.file(QStringLiteral("settings.ini"));
    folder.write(QStringLiteral("settings.ini"), "old\r\n");
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther));
    // The file starts group- and world-readable, so the 0600 after the OwnerOnly write is a real
    // change.
    QCOMPARE(fileMode(file), 0644);

    // A file without a password keeps the mode the owner gave it.
    QVERIFY(core::replaceFile(file, "plain\r\n"));
    QCOMPARE(fileMode(file), 0644);
    QVERIFY(core::replaceFile(file, "Password=x\r\n", nullptr, core::Fallback::None, core::Access::OwnerOnly));
    QCOMPARE(fileMode(file), 0600);
    QCOMPARE(folder.read(QStringLiteral("settings.ini")), QByteArray("Password=x\r\n"));

    // The same where no temporary file can be made beside it and the file is written in place.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    // The folder becomes 0500, so no temporary file can be created beside the target and the
    // DirectWrite fallback must be used.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root can still write into a 0500 folder, so the in-place path cannot be forced; the folder
    // is made writable again before skipping.
    if (QFileInfo(folder.path()).isWritable()) {
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSKIP("running as root: a read-only folder is still writable");
    }
    const bool written
        = core::replaceFile(file, "Password=y\r\n", nullptr, core::Fallback::DirectWrite, core::Access::OwnerOnly);
    // Permissions are restored before QVERIFY, because a failing QVERIFY returns at once and would
    // leave the folder read-only.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(written);
    QCOMPARE(fileMode(file), 0600);
}

void TestSetupRules::ownFolderLeavesAnExistingFolder()
{
    DesktopUmask umask;
    TestFolder parent;
    const QString existing = parent.file(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(existing));
    QVERIFY(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    // An existing folder keeps its 0750 rather than being tightened to 0700.
    QVERIFY(core::makeOwnFolder(existing));
    QCOMPARE(fileMode(existing), 0750);

    // Missing levels below an existing folder are each created as 0700.
    QVERIFY(core::makeOwnFolder(existing + QStringLiteral("/a/b")));
    QCOMPARE(fileMode(existing + QStringLiteral("/a")), 0700);
    QCOMPARE(fileMode(existing + QStringLiteral("/a/b")), 0700);

    // A file in the way is no folder.
    parent.write(QStringLiteral("file"), "x");
    QVERIFY(!core::makeOwnFolder(parent.file(QStringLiteral("file"))));
    // The call also fails when the path runs through a file.
    QVERIFY(!core::makeOwnFolder(parent.file(QStringLiteral("file/sub"))));
}

void TestSetupRules::settingsFileReadsBack_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("plain") << QByteArray("192.168.1.20") << QByteArray("secret");
    QTest::newRow("empty password") << QByteArray("game.example.net") << QByteArray();
    QTest::newRow("blanks around the password") << QByteArray("127.0.0.1") << QByteArray("  two words \t");
    QTest::newRow("password in double quotes") << QByteArray("127.0.0.1") << QByteArray("\"quoted\"");
    QTest::newRow("password in single quotes") << QByteArray("127.0.0.1") << QByteArray("'q'");
    QTest::newRow("a lone quote") << QByteArray("127.0.0.1") << QByteArray("\"");
    QTest::newRow("equals signs and a semicolon") << QByteArray("127.0.0.1") << QByteArray(";a=b=c");
    QTest::newRow("Latin-1 bytes") << QByteArray("127.0.0.1") << QByteArray("p\xe4ss\xff");
    // A value of exactly kMaxIniValue bytes must still be stored and read back whole.
    QTest::newRow("longest kept") << QByteArray("127.0.0.1") << QByteArray(core::kMaxIniValue, 'x');
}

void TestSetupRules::settingsFileReadsBack()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, password);
    // Only values that storableIniValue accepts are expected to survive the round trip.
    QVERIFY(core::storableIniValue(password));
    const QByteArray written = core::settingsFileFor(setup::sampleSettings(), {host, 28001, password});
    QCOMPARE(core::readIniFrom("server", "IPAddress", written), host);
    // The port number is read back as decimal text.
    QCOMPARE(core::readIniFrom("server", "port", written), QByteArray("28001"));
    QCOMPARE(core::readIniFrom("server", "Password", written), password);
}

void TestSetupRules::settingsFileKeepsTheSample()
{
    const QByteArray sample = setup::sampleSettings();
    const QByteArray written = core::settingsFileFor(sample, {"10.0.0.5", 27961, "letmein"});
    // Only the three [server] lines differ; comments, the console's look and the groups are the sample's.
    QList<QByteArray> sampleLines = sample.split('\n');
    QList<QByteArray> writtenLines = written.split('\n');
    // The line count must stay the same: when the sample already has all three keys, no line is
    // added or dropped.
    QCOMPARE(writtenLines.size(), sampleLines.size());
    QStringList changed;
    for (int i = 0; i < sampleLines.size(); ++i)
        if (sampleLines[i] != writtenLines[i])
            changed << QString::fromLatin1(writtenLines[i]);
    // The changed lines appear in this order and with these key spellings, so each value is
    // replaced where the sample had it.
    QCOMPARE(changed, (QStringList{"IPAddress=10.0.0.5", "port=27961", "Password=letmein"}));
    for (const QByteArray section : {"Server info settings", "Game", "Weapons"})
        QCOMPARE(core::iniKeyNamesFrom(section, written), core::iniKeyNamesFrom(section, sample));
    // This guards against both sides being empty, which would let the loop above pass without
    // checking anything.
    QVERIFY(!core::iniKeyNamesFrom("Game", written).isEmpty());
}

void TestSetupRules::settingsFileFillsAGappySample_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::newRow("no [server] section") << QByteArray("[console]\r\nforecolor=10\r\n");
    QTest::newRow("only a port") << QByteArray("[Server]\r\nport=1\r\n[Game]\r\ntimelimit=\r\n");
    // Reading takes the first Password, so the written file must give pw to a first-match read,
    // not old.
    QTest::newRow("a key twice: the first counts")
        << QByteArray("[server]\nPassword=old\nPassword=older\nIPAddress=x\nport=2\n");
    // Even an empty sample must end up with all three keys.
    QTest::newRow("empty") << QByteArray();
}

void TestSetupRules::settingsFileFillsAGappySample()
{
    QFETCH(QByteArray, sample);
    const QByteArray written = core::settingsFileFor(sample, {"10.1.1.1", 27970, "pw"});
    QCOMPARE(core::readIniFrom("server", "IPAddress", written), QByteArray("10.1.1.1"));
    QCOMPARE(core::readIniFrom("server", "port", written), QByteArray("27970"));
    QCOMPARE(core::readIniFrom("server", "Password", written), QByteArray("pw"));
    // For a section the sample lacks, both lists are empty, which also shows that nothing was
    // added there.
    for (const QByteArray section : {"console", "Game"})
        QCOMPARE(core::iniKeyNamesFrom(section, written), core::iniKeyNamesFrom(section, sample));
}

void TestSetupRules::checkReadsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QString>("detail");
    // What OpenArena's server prints for each case.
    QTest::newRow("accepted") << FakeServer::printDatagram("map: oa_dm1\nnum score ping name\n") << Outcome::Accepted
                              << "map: oa_dm1\nnum score ping name";
    QTest::newRow("bad password") << FakeServer::printDatagram("Bad rconpassword.\n") << Outcome::BadPassword
                                  << "Bad rconpassword.";
    QTest::newRow("no password on the server") << FakeServer::printDatagram("No rconpassword set on the server.\n")
                                               << Outcome::NoPasswordSet << "No rconpassword set on the server.";
    // An answer that is not a game server's gives an empty detail, so the received text is not
    // passed on.
    QTest::newRow("not a game server") << QByteArray("HTTP/1.0 400 Bad Request\r\n") << Outcome::NotAGameServer
                                       << QString();
}

void TestSetupRules::checkReadsTheAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(Outcome, expected);
    QFETCH(QString, detail);
    FakeServer server;
    core::ServerCheck check;
    QSignalSpy finished(&check, &core::ServerCheck::finished);
    check.start({"127.0.0.1", server.port(), "pw"});
    QVERIFY(server.waitForDatagrams(1));
    // The exact bytes of the request, including the password passed to start.
    QCOMPARE(server.received().first(), QByteArray("\xff\xff\xff\xffrcon pw status"));
    server.reply(answer);
    // The outcome is read only after the reply, so one finished signal is expected.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).value<Outcome>(), expected);
    QCOMPARE(finished.first().at(1).toString(), detail);
    QVERIFY(!check.running());
    // One answer ends it: nothing more goes out.
    QVERIFY(server.staysQuiet(core::ServerCheck::kResendMs + 300));
}

void TestSetupRules::checkGivesUpWithinItsLimit()
{
    FakeServer server;
    core::ServerCheck check;
    QSignalSpy finished(&check, &core::ServerCheck::finished);
    QElapsedTimer clock;
    clock.start();
    check.start({"127.0.0.1", server.port(), "pw"});
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, core::ServerCheck::kCheckLimitMs + 2000);
    QCOMPARE(finished.first().at(0).value<Outcome>(), Outcome::NoAnswer);
    // The lower bound, with 100 ms of slack, shows that the check did not give up early.
    QVERIFY(clock.elapsed() >= core::ServerCheck::kCheckLimitMs - 100);
    // The request once more after a silence, and no more than that.
    QCOMPARE(server.received().size(), 2);
    QVERIFY(server.staysQuiet(500));
}

void TestSetupRules::checkReportsAClosedPort()
{
    quint16 closedPort;
    {
        // The fake server is destroyed at the end of this block, so its port is taken from a
        // server that no longer listens.
        FakeServer gone;
        closedPort = gone.port();
    }
    core::ServerCheck check;
    QSignalSpy finished(&check, &core::ServerCheck::finished);
    check.start({"127.0.0.1", closedPort, "pw"});
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, core::ServerCheck::kCheckLimitMs + 2000);
    QCOMPARE(finished.first().at(0).value<Outcome>(), Outcome::CannotReach);
    // Even an unreachable port comes with a detail text.
    QVERIFY(!finished.first().at(1).toString().isEmpty());

    // The same check object is started again after it finished; an empty host also ends as
    // CannotReach.
    check.start({"", 27960, "pw"});
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).value<Outcome>(), Outcome::CannotReach);
}

void TestSetupRules::checkAbandonedIgnoresTheLateAnswer()
{
    FakeServer first;
    FakeServer second;
    core::ServerCheck check;
    QSignalSpy finished(&check, &core::ServerCheck::finished);
    check.start({"127.0.0.1", first.port(), "old"});
    QVERIFY(first.waitForDatagrams(1));
    // The second start replaces the first before any answer has arrived.
    check.start({"127.0.0.1", second.port(), "new"});
    QVERIFY(second.waitForDatagrams(1));
    // The first server's answer comes late: it must not pass for the second one's.
    first.reply(FakeServer::printDatagram("map: oa_dm1\n"));
    // qWaitFor returns false when 300 ms pass without a finish, which shows the late answer to the
    // old request emitted nothing.
    QVERIFY(!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 300));
    second.reply(FakeServer::printDatagram("Bad rconpassword.\n"));
    QTRY_COMPARE(finished.size(), 1);
    // Only the second server's refusal counts, so its BadPassword is the one result.
    QCOMPARE(finished.first().at(0).value<Outcome>(), Outcome::BadPassword);
}

QTEST_MAIN(TestSetupRules)
#include "tst_setuprules.moc"
