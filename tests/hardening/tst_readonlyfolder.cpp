// The whole program in a program folder it cannot write (see ReadOnlyFolder for how, as root too): it starts,
// serves the console and broadcasts, and every write it could not make is reported, once a status cycle for
// users.txt and once a change for messages.txt, with nothing shown as saved that was not.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

#include <memory>

#include "core/MessageStore.h"
#include "hardening/ReadOnlyFolder.h"
#include "messages/EditorSteps.h"
#include "support/Harness.h"

namespace {

const QByteArray kSchedule = "\"first message\",\"1\"\r\n\"second message\",\"2\"\r\n";
// users.txt from an earlier cycle: its one player is long gone.
const QByteArray kOldSnapshot
    = "map: oa_dm1\rcl score ping name            address                                 rate \r"
      "-- ----- ---- --------------- --------------------------------------- -----\r"
      " 0     5   48 Gone            ^7127.0.0.1:27960                         25000\r\r\n";

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

// The two datagrams a real server sent for "status" with 20 bots, the second line cut between them.
QList<QByteArray> twentyBotsAnswer()
{
    QList<QByteArray> datagrams;
    for (const char* name : {"status20-1.dat", "status20-2.dat"}) {
        QFile file(QStringLiteral(STATUS_CAPTURES "/") + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing capture %s", name);
        datagrams.append(file.readAll());
    }
    return datagrams;
}

int reports(const FakeDialogs& dialogs)
{
    int n = 0;
    for (const FakeDialogs::Box& box : dialogs.boxes)
        n += !box.question;
    return n;
}

} // namespace

class TestReadOnlyFolder : public QObject {
    Q_OBJECT
public:
    static void initMain() { ReadOnlyFolder::prepareProcess(); }

private slots:
    void init();
    void cleanup();
    void startsAndServesTheConsole();
    void snapshotWriteReportedOncePerCycle_data();
    void snapshotWriteReportedOncePerCycle();
    void scheduleChangesReported_data();
    void scheduleChangesReported();

private:
    // Writes the program folder's files (users.txt only when given), makes the folder read-only and
    // starts the program on it.
    void startReadOnly(const QByteArray& snapshot);
    // Why a new file cannot be made in the folder, as the system words it.
    QString readOnlyReason() const;
    void verifyReport(const FakeDialogs::Box& box, const QString& file) const;

    std::unique_ptr<Harness> h;
    std::unique_ptr<ReadOnlyFolder> readOnly;
};

void TestReadOnlyFolder::init()
{
    h = std::make_unique<Harness>();
}

void TestReadOnlyFolder::cleanup()
{
    // The program first, then the folder made writable again, then the folder removed.
    if (h)
        h->endProgram();
    readOnly.reset();
    h.reset();
}

void TestReadOnlyFolder::startReadOnly(const QByteArray& snapshot)
{
    h->folder.writeConsoleIni(h->server.port());
    h->folder.write(core::kMessagesFile, kSchedule);
    if (!snapshot.isNull())
        h->folder.write(core::kUsersFile, snapshot);
    readOnly = std::make_unique<ReadOnlyFolder>(h->folder.path());
    QVERIFY2(readOnly->active(), qPrintable(readOnly->technique() + QStringLiteral(": ") + readOnly->error()));
    QVERIFY(h->start());
    h->messTimer().stop();
}

QString TestReadOnlyFolder::readOnlyReason() const
{
    QFile probe(h->folder.file(QStringLiteral("probe.tmp")));
    return probe.open(QIODevice::WriteOnly) ? QString() : probe.errorString();
}

void TestReadOnlyFolder::verifyReport(const FakeDialogs::Box& box, const QString& file) const
{
    QVERIFY(!box.question);
    QCOMPARE(box.title, QStringLiteral("Quillmark"));
    QCOMPARE(box.icon, Dialogs::Icon::Warning);
    // The file, then the reason in the system's or Qt's words: the file is not writable, or nothing can be
    // made beside it.
    const QRegularExpression named(QRegularExpression::escape(file) + QStringLiteral(": (.+)\\.\\n"));
    const QString reason = named.match(box.text).captured(1);
    QVERIFY2(reason.contains(QStringLiteral("not writable")) || reason == readOnlyReason(), qPrintable(box.text));
}

void TestReadOnlyFolder::startsAndServesTheConsole()
{
    startReadOnly(kOldSnapshot);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(h->dialogs.boxes.isEmpty());
    QCOMPARE(h->state().scheduleRows, core::readMessRecords(kSchedule));

    // A command typed on the console goes out, echoed, and the answer is shown.
    QComboBox* line = h->console().commandLine();
    line->setEditText(QStringLiteral("echo hello"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(h->server.waitForDatagrams(1));
    QCOMPARE(h->server.received(), QList<QByteArray>{h->prefix() + "echo hello"});
    h->server.reply(print("hello\n"));
    // The command history cannot be kept: said once, and the command went all the same.
    const QByteArray historyNote = "typed commands are not kept for the next run: "
        + QDir::toNativeSeparators(h->folder.file("history.txt")).toLocal8Bit() + ": " + readOnlyReason().toLocal8Bit()
        + "\r";
    QTRY_COMPARE_WITH_TIMEOUT(h->console().outputText(), "]echo hello\r" + historyNote + "hello\r", 2000);
    line->setEditText(QStringLiteral("echo again"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(h->server.waitForDatagrams(2));
    h->server.reply(print("again\n"));
    QTRY_COMPARE_WITH_TIMEOUT(
        h->console().outputText(), "]echo hello\r" + historyNote + "hello\r]echo again\ragain\r", 2000);

    // The schedule read from the folder is broadcast: at the end of a cycle every row is due.
    h->server.clearReceived();
    h->state().secondTick = 3600;
    h->messTick();
    QVERIFY(h->server.waitForDatagrams(2));
    QCOMPARE(h->server.received(),
        (QList<QByteArray>{h->prefix() + "say \"first message\"", h->prefix() + "say \"second message\""}));

    QVERIFY(h->dialogs.boxes.isEmpty());
    QCOMPARE(h->folder.read(core::kUsersFile), kOldSnapshot);
    QCOMPARE(h->folder.read(core::kMessagesFile), kSchedule);
}

void TestReadOnlyFolder::snapshotWriteReportedOncePerCycle_data()
{
    QTest::addColumn<QByteArray>("snapshot");
    QTest::newRow("an older snapshot in the folder") << kOldSnapshot;
    QTest::newRow("no snapshot yet") << QByteArray();
}

void TestReadOnlyFolder::snapshotWriteReportedOncePerCycle()
{
    QFETCH(QByteArray, snapshot);
    startReadOnly(snapshot);
    if (QTest::currentTestFailed())
        return;
    h->askedAnswers().setTimings(300, 5000);
    const QList<QByteArray> answer = twentyBotsAnswer();
    QAction* userList = h->frame->findChild<QAction*>("com_u");

    // While the box is shown (as a real box would, with its own event loop), a late reply comes in and
    // the quiet time passes: the cycle is over, so no second box may open.
    bool lateReplySent = false;
    h->dialogs.whileShown = [&] {
        if (!lateReplySent) {
            lateReplySent = true;
            h->server.reply(print("late\n"));
            QTest::qWait(600);
        }
    };

    for (int cycle = 1; cycle <= 2; ++cycle) {
        h->server.clearReceived();
        userList->trigger();
        QVERIFY(h->server.waitForDatagrams(1));
        QCOMPARE(h->server.received().first(), h->prefix() + "status");
        for (const QByteArray& datagram : answer)
            h->server.reply(datagram);

        // Three datagrams, each a failed rewrite of users.txt: one report, once the cycle is over.
        QTRY_COMPARE_WITH_TIMEOUT(reports(h->dialogs), cycle, 3000);
        QTest::qWait(700);
        QCOMPARE(reports(h->dialogs), cycle);
        verifyReport(h->dialogs.boxes.last(), h->folder.file(core::kUsersFile));
    }
    QVERIFY(lateReplySent);
    QVERIFY(h->console().outputText().contains("late\r"));

    // The Users window reads users.txt, which does not hold this answer: it is not opened on it. The
    // answer is in the console, and users.txt is as it was.
    QVERIFY(!h->usersWindow());
    QVERIFY(h->console().outputText().contains("Tony            ^7bot"));
    QCOMPARE(h->folder.exists(core::kUsersFile), !snapshot.isNull());
    QCOMPARE(h->folder.read(core::kUsersFile), snapshot);
}

void TestReadOnlyFolder::scheduleChangesReported_data()
{
    QTest::addColumn<int>("operation"); // 0 add, 1 delete, 2 edit in place
    QTest::newRow("add") << 0;
    QTest::newRow("delete") << 1;
    QTest::newRow("edit in place") << 2;
}

void TestReadOnlyFolder::scheduleChangesReported()
{
    QFETCH(int, operation);
    startReadOnly(QByteArray());
    if (QTest::currentTestFailed())
        return;
    const core::MessTable rows = core::readMessRecords(kSchedule);
    QWidget* editor = openEditor(*h);
    QVERIFY(editor);
    QCOMPARE(listRows(editor), rows);
    auto* text = control<QLineEdit>(editor, "Text1");
    auto* list = control<QTreeWidget>(editor, "MessList");
    h->dialogs.defaultAnswer = true;

    if (operation == 0) {
        text->setText(QStringLiteral("typed by the user"));
        QTest::keyClick(text, Qt::Key_Return);
    } else if (operation == 1) {
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_Delete);
    } else {
        QLineEdit* field = startEdit(editor, 0);
        QVERIFY(field);
        field->setText(QStringLiteral("edited by the user"));
        QTest::keyClick(field, Qt::Key_Return);
    }

    QTRY_COMPARE_WITH_TIMEOUT(reports(h->dialogs), 1, 2000);
    QTest::qWait(100);
    QCOMPARE(reports(h->dialogs), 1);
    h->dialogs.boxes.removeIf([](const FakeDialogs::Box& box) { return box.question; });
    verifyReport(h->dialogs.boxes.first(), h->folder.file(core::kMessagesFile));

    // Nothing shows the change as made: the list and the broadcast table hold what the file holds, and
    // typed text that was not added stays in the line for another try.
    QCOMPARE(h->folder.read(core::kMessagesFile), kSchedule);
    QCOMPARE(listRows(editor), rows);
    QCOMPARE(h->state().scheduleRows, rows);
    if (operation == 0)
        QCOMPARE(text->text(), QStringLiteral("typed by the user"));
}

QTEST_MAIN(TestReadOnlyFolder)
#include "tst_readonlyfolder.moc"
