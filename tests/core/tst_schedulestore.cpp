// messages.txt: the record writer and reader, loading the broadcast table, rewriting and appending, and one
// record changed in the file as it is on disk.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "core/MessageStore.h"
#include "support/TestFolder.h"

using core::MessRow;
using core::MessTable;

// Tests the store behind messages.txt. saveMessFile and appendMessRecord write records,
// readMessRecords parses text that may have been edited by hand, messFile turns rows back into
// text, and replaceMessRecord and removeMessRecord change one record in the file as it is on disk.
// loadSchedule fills SharedState.scheduleRows only after setProgramFolder has been called, and the
// test then expects messPath to name messages.txt in that folder. Each test makes its own
// TestFolder, so no file is shared between tests.
class TestScheduleStore : public QObject {
    Q_OBJECT
private slots:
    void writtenFileLoadsBack();
    void emptyScheduleLeavesTableAsItWas();
    void loadReplacesWholeTable();
    void missingFileLeavesTableAndCreatesNothing();
    void appendCreatesAndExtends();
    void appendAfterUnterminatedLine();
    void reader_data();
    void reader();
    void rewriteKeepsWhatWasRead_data();
    void rewriteKeepsWhatWasRead();
    void writeFailureIsReported();
    void oneRecordChangedOnDisk_data();
    void oneRecordChangedOnDisk();
};

void TestScheduleStore::writtenFileLoadsBack()
{
    TestFolder folder;
    const QString path = folder.file("messages.txt");
    // The empty message is still written as a quoted empty field, so "60" stays the second field
    // when the file is read back.
    const MessTable rows{{"Welcome, players: be nice", "5"}, {"", "60"}};
    QVERIFY(core::saveMessFile(path, rows));
    // Every field is quoted and every record ends in CRLF, so the comma inside the first message
    // stays part of it.
    QCOMPARE(folder.read("messages.txt"), QByteArray("\"Welcome, players: be nice\",\"5\"\r\n\"\",\"60\"\r\n"));

    core::SharedState state;
    core::setProgramFolder(state, folder.path());
    core::loadSchedule(state);
    QCOMPARE(state.messPath, path);
    QCOMPARE(state.scheduleRows, rows);
}

void TestScheduleStore::emptyScheduleLeavesTableAsItWas()
{
    TestFolder folder;
    core::SharedState state;
    state.scheduleRows = {{"old", "1"}};
    // An empty table still makes a file, but the file is empty.
    QVERIFY(core::saveMessFile(folder.file("messages.txt"), {}));
    QVERIFY(folder.exists("messages.txt"));
    QCOMPARE(folder.read("messages.txt"), QByteArray());
    core::setProgramFolder(state, folder.path());
    // An empty file yields no rows, and loading keeps the old table instead of clearing it.
    core::loadSchedule(state);
    QCOMPARE(state.scheduleRows, (MessTable{{"old", "1"}}));
    QVERIFY(!core::scheduleHasContent(state.messPath));
}

void TestScheduleStore::loadReplacesWholeTable()
{
    TestFolder folder;
    folder.write("messages.txt", "\"a\",\"1\"\r\n\"b\",\"2\"\r\n\"c\",\"3\"\r\n");
    core::SharedState state;
    // Five old rows against three in the file: none of the two extra old rows may survive the
    // load.
    state.scheduleRows = {{"x", "1"}, {"y", "1"}, {"z", "1"}, {"w", "1"}, {"v", "1"}};
    core::setProgramFolder(state, folder.path());
    core::loadSchedule(state);
    QCOMPARE(state.scheduleRows, (MessTable{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    QVERIFY(core::scheduleHasContent(state.messPath));
}

void TestScheduleStore::missingFileLeavesTableAndCreatesNothing()
{
    TestFolder folder;
    core::SharedState state;
    state.scheduleRows = {{"kept", "7"}};
    core::setProgramFolder(state, folder.path());
    core::loadSchedule(state);
    QCOMPARE(state.scheduleRows, (MessTable{{"kept", "7"}}));
    QVERIFY(!folder.exists("messages.txt"));
    QVERIFY(!core::scheduleHasContent(state.messPath));

    // Nor is a folder in the file's place a schedule: stale rows must not be broadcast from it.
    QDir(folder.path()).mkdir("messages.txt");
    // A directory at the path does not count as a schedule, so scheduleHasContent is false here as
    // well.
    QVERIFY(!core::scheduleHasContent(state.messPath));
}

void TestScheduleStore::appendCreatesAndExtends()
{
    TestFolder folder;
    const QString path = folder.file("messages.txt");
    // Appending to a file that does not exist creates it.
    QVERIFY(core::appendMessRecord(path, {"first", "1"}));
    QCOMPARE(folder.read("messages.txt"), QByteArray("\"first\",\"1\"\r\n"));
    // The apostrophe and the comma sit inside the quotes, so neither needs escaping.
    QVERIFY(core::appendMessRecord(path, {"it's, done", "60"}));
    QCOMPARE(folder.read("messages.txt"), QByteArray("\"first\",\"1\"\r\n\"it's, done\",\"60\"\r\n"));
}

void TestScheduleStore::appendAfterUnterminatedLine()
{
    // A last line without its line end (edited by hand) must not swallow the new record.
    TestFolder folder;
    // Without a line end first, the new record would join this line and both rows would read as
    // one.
    folder.write("messages.txt", "\"old\",\"2\"");
    QVERIFY(core::appendMessRecord(folder.file("messages.txt"), {"new", "3"}));
    QCOMPARE(core::readMessRecords(folder.read("messages.txt")), (MessTable{{"old", "2"}, {"new", "3"}}));
}

void TestScheduleStore::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<MessTable>("expected");
    QTest::newRow("program's own records")
        << QByteArray("\"a b\",\"1\"\r\n\"c,d\",\"10\"\r\n") << MessTable{{"a b", "1"}, {"c,d", "10"}};
    QTest::newRow("interval kept as text") << QByteArray("\"m\",\"5\"\r\n") << MessTable{{"m", "5"}};
    QTest::newRow("blank lines and LF ends")
        << QByteArray("\n\r\n\"a\",\"1\"\n\n\"b\",\"2\"\n") << MessTable{{"a", "1"}, {"b", "2"}};
    QTest::newRow("fields without quotes") << QByteArray("hello, 5\r\n") << MessTable{{"hello", "5"}};
    QTest::newRow("blanks around fields") << QByteArray("  \"a\" , \"1\"  \r\n") << MessTable{{"a", "1"}};
    QTest::newRow("one field only is passed over")
        << QByteArray("\"lonely\"\r\n\"b\",\"2\"\r\n") << MessTable{{"b", "2"}};
    QTest::newRow("file ends inside a record") << QByteArray("\"a\",\"1\"\r\n\"b\",\"2") << MessTable{{"a", "1"}};
    // The quoted field ends at its second quote, so the message reads as "say " and the rest
    // before the comma is lost. The next line still parses.
    QTest::newRow("a stray quote stays within its line")
        << QByteArray("\"say \"hi\"\",\"5\"\r\n\"next\",\"1\"\r\n") << MessTable{{"say ", "5"}, {"next", "1"}};
    QTest::newRow("extra fields ignored") << QByteArray("\"a\",\"1\",\"x\"\r\n") << MessTable{{"a", "1"}};
    QTest::newRow("bytes outside ASCII") << QByteArray("\"\xE9\xFF\x01\",\"3\"\r\n")
                                         << MessTable{{"\xE9\xFF\x01", "3"}};
    // The explicit length keeps the leading NUL in the data. Nothing in it forms a record of two
    // fields.
    QTest::newRow("nothing but garbage") << QByteArray("\x00\x01\"\"\"\r\r\r,,,", 12) << MessTable{};
    QTest::newRow("form feed and vertical tab are blanks before a field")
        << QByteArray("\f\"a\",\v\"1\"\r\n") << MessTable{{"a", "1"}};
    // An unquoted field takes quotes in its middle as plain text.
    QTest::newRow("quotes inside an unquoted field stay")
        << QByteArray("Don't say \"gg\" early, 5\r\n") << MessTable{{"Don't say \"gg\" early", "5"}};
}

void TestScheduleStore::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(MessTable, expected);
    QCOMPARE(core::readMessRecords(content), expected);
}

void TestScheduleStore::rewriteKeepsWhatWasRead_data()
{
    // The editor rewrites the whole file from what it read: every row must read back as it was, including
    // those of lines typed by hand that hold a double quote (they used to be cut at it).
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("rewritten");
    QTest::newRow("program's own records unchanged")
        << QByteArray("\"a, b\",\"1\"\r\n\"\",\"60\"\r\n") << QByteArray("\"a, b\",\"1\"\r\n\"\",\"60\"\r\n");
    QTest::newRow("hand-typed fields get their quotes")
        << QByteArray("hello, 5\n") << QByteArray("\"hello\",\"5\"\r\n");
    QTest::newRow("a message holding quotes stays whole")
        << QByteArray("Don't say \"gg\" early, 5\r\n\"next\",\"1\"\r\n")
        << QByteArray("Don't say \"gg\" early,\"5\"\r\n\"next\",\"1\"\r\n");
    // The blank before 5" is dropped, and the field is written back bare because quoting it would
    // break it at its own quote.
    QTest::newRow("an interval holding a quote stays whole")
        << QByteArray("\"m\", 5\"\r\n") << QByteArray("\"m\",5\"\r\n");
    // The form feed counts as a blank before the field. On rewrite, the comma stays inside the
    // quotes.
    QTest::newRow("a field after a form feed") << QByteArray("\f\"x, y\",2\r\n") << QByteArray("\"x, y\",\"2\"\r\n");
}

void TestScheduleStore::rewriteKeepsWhatWasRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, rewritten);
    // Reading, writing and reading again must give the same rows. Bare fields in the expected text
    // prove that messFile leaves a field holding a quote unquoted.
    const MessTable rows = core::readMessRecords(content);
    QCOMPARE(core::messFile(rows), rewritten);
    QCOMPARE(core::readMessRecords(rewritten), rows);
}

void TestScheduleStore::writeFailureIsReported()
{
    TestFolder folder;
    // A folder in the way of the file: nothing can be written there, whatever the user's rights.
    QDir(folder.path()).mkdir("messages.txt");
    QString error;
    // On failure the optional error string is filled, for saving and for appending alike.
    QVERIFY(!core::saveMessFile(folder.file("messages.txt"), {{"a", "1"}}, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!core::appendMessRecord(folder.file("messages.txt"), {"a", "1"}, &error));
    QVERIFY(!error.isEmpty());
}

void TestScheduleStore::oneRecordChangedOnDisk_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // null: no file
    QTest::addColumn<int>("index"); // where the caller's list showed `was`
    QTest::addColumn<MessRow>("was");
    QTest::addColumn<bool>("remove"); // else replaced by {"new", "7"}
    QTest::addColumn<bool>("done");
    QTest::addColumn<QByteArray>("after"); // null: still no file

    // Shared by several rows: three records, each at an index one less than its letter's position
    // in the alphabet plus one, with b at index 1.
    const QByteArray abc = "\"a\",\"1\"\r\n\"b\",\"2\"\r\n\"c\",\"3\"\r\n";
    QTest::newRow("at its place") << abc << 1 << MessRow{"b", "2"} << false << true
                                  << QByteArray("\"a\",\"1\"\r\n\"new\",\"7\"\r\n\"c\",\"3\"\r\n");
    // The caller's list showed c,3 at index 0, but it now sits at index 2. It is found by content
    // and removed from there.
    QTest::newRow("moved: found where it is now") << abc << 0 << MessRow{"c", "3"} << true << true
                                                  << QByteArray("\"a\",\"1\"\r\n\"b\",\"2\"\r\n");
    // Of equal records, the one nearest to where the list showed it.
    QTest::newRow("equal records: the nearest")
        << QByteArray("x,1\r\ny,2\r\nx,1\r\nz,3\r\nx,1\r\n") << 3 << MessRow{"x", "1"} << false << true
        << QByteArray("\"x\",\"1\"\r\n\"y\",\"2\"\r\n\"new\",\"7\"\r\n\"z\",\"3\"\r\n\"x\",\"1\"\r\n");
    // No record equals b,5, so the replacement fails with an error and the file keeps its exact
    // bytes.
    QTest::newRow("its interval changed elsewhere: not replaced")
        << abc << 1 << MessRow{"b", "5"} << false << false << abc;
    // Removing a record that is no longer there counts as done, with no error and no write.
    QTest::newRow("its interval changed elsewhere: not removed either, nothing to do")
        << abc << 1 << MessRow{"b", "5"} << true << true << abc;
    // Replacing needs a file. None is created, and the call fails.
    QTest::newRow("no file: nothing made") << QByteArray() << 0 << MessRow{"a", "1"} << false << false << QByteArray();
    // With no file the record is already gone, so removing succeeds and still makes no file.
    QTest::newRow("no file: gone as asked") << QByteArray() << 0 << MessRow{"a", "1"} << true << true << QByteArray();
}

// In the equal-records row, x,1 sits at indexes 0, 2 and 4 and the list showed it at 3. Indexes 2
// and 4 are both one away, and the record at 2 is replaced. Every line is written back fully
// quoted, the hand-typed ones included.
void TestScheduleStore::oneRecordChangedOnDisk()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(int, index);
    QFETCH(MessRow, was);
    QFETCH(bool, remove);
    QFETCH(bool, done);
    QFETCH(QByteArray, after);

    TestFolder folder;
    const QString path = folder.file("messages.txt");
    if (!onDisk.isNull())
        folder.write("messages.txt", onDisk);
    QString error;
    // One row tests one of the two calls; only the remove flag chooses which.
    const bool changed = remove ? core::removeMessRecord(path, index, was, &error)
                                : core::replaceMessRecord(path, index, was, {"new", "7"}, &error);
    QCOMPARE(changed, done);
    // The error string is set exactly when the call fails.
    QCOMPARE(error.isEmpty(), done);
    QCOMPARE(folder.exists("messages.txt"), !after.isNull());
    QCOMPARE(folder.read("messages.txt"), after);

    // A file that cannot be read is never written over.
    TestFolder blocked;
    // A directory in the file's place cannot be read as a schedule.
    QVERIFY(QDir(blocked.path()).mkdir("messages.txt"));
    error.clear();
    QVERIFY(!(remove ? core::removeMessRecord(blocked.file("messages.txt"), index, was, &error)
                     : core::replaceMessRecord(blocked.file("messages.txt"), index, was, {"new", "7"}, &error)));
    QVERIFY(!error.isEmpty());
    // It is still a directory after the call, so the failed read stopped any write.
    QVERIFY(QFileInfo(blocked.file("messages.txt")).isDir());
}

QTEST_GUILESS_MAIN(TestScheduleStore)
#include "tst_schedulestore.moc"
