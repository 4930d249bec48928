// Tab completion on the command line from the server's own command and variable lists: asked once, on the
// first Tab; one match completes, several are listed and stepped through; a refusing server leaves Tab inert;
// Enter sends only what the line shows and never asks for the lists.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "console/ConsoleWindow.h"
#include "console/OutputView.h"
#include "support/Harness.h"

namespace {

QByteArray print(const QByteArray& text)
{
    return FakeServer::printDatagram(text);
}

const QByteArray kCommands = "status\nkick\nkicknum\nkickall\nkickbots\nmap\nmap_restart\n7 commands\n";
const QByteArray kVariables = "S    A    timelimit \"0\"\n     A    fraglimit \"20\"\nS         g_gametype \"0\"\n"
                              "\n3 total cvars\n3 cvar indexes\n";

// The program started against the fake server, which knows where to answer; the command line focused.
QLineEdit* startAndFocus(Harness& h)
{
    if (!h.start() || !h.introduceAndAnswer())
        return nullptr;
    h.askedAnswers().setTimings(50, 1000);
    QLineEdit* edit = h.console().findChild<QComboBox*>("comLine")->lineEdit();
    QWidget* top = edit->window();
    top->activateWindow();
    if (!QTest::qWaitForWindowActive(top))
        return nullptr;
    edit->setFocus();
    return edit->hasFocus() ? edit : nullptr;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void completesFromTheServersLists();
    void refusedListsLeaveTabInert();
};

void TestCompletion::completesFromTheServersLists()
{
    Harness h;
    QLineEdit* edit = startAndFocus(h);
    QVERIFY(edit);

    // The first Tab asks for both lists, one after the other, and completes once they are in.
    OutputView* output = h.console().findChild<OutputView*>(QStringLiteral("cOutput"));
    QVERIFY(output);
    const qsizetype consoleBefore = h.console().outputText().size();
    QTest::keyClicks(edit, QStringLiteral("timel"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(edit->hasFocus());
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "cmdlist"});
    h.server.clearReceived();
    h.server.reply(print(kCommands));
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "cvarlist"});
    h.server.clearReceived();
    h.server.reply(print(kVariables));
    QTRY_COMPARE(edit->text(), QStringLiteral("timelimit "));
    QCOMPARE(edit->cursorPosition(), 10);
    // The lists went to completion only: the console (and so a transcript) has one dim line about them.
    QCOMPARE(h.console().outputText().mid(consoleBefore),
        QByteArray("fetched 7 commands and 3 variables for completion\r"));
    QTRY_VERIFY(output->lineCount() > 0);
    QVERIFY(output->isDimLine(output->lineCount() - 2) || output->isDimLine(output->lineCount() - 1));

    // Typing on and Enter: exactly the line, and no list is asked again.
    QTest::keyClicks(edit, QStringLiteral("15"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(h.server.waitForDatagrams(1));
    QVERIFY(h.server.staysQuiet(200));
    QCOMPARE(h.server.received(), QList<QByteArray>{h.prefix() + "timelimit 15"});
    h.server.clearReceived();

    // Several matches: listed in the console, the line keeps what they share; further Tabs step through them.
    const qsizetype before = h.console().outputText().size();
    QTest::keyClicks(edit, QStringLiteral("kick"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("kick"));
    QCOMPARE(
        h.console().outputText().mid(before), QByteArray("]kick\r    kick\r    kickall\r    kickbots\r    kicknum\r"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("kick"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("kickall"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("kickbots"));
    // An edit ends the stepping: the next Tab completes what the line now holds.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("_"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("kickbot_"));

    // The word under the cursor is completed, not the line's first.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("say g_ga"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), QStringLiteral("say g_gametype "));
    QVERIFY(h.server.staysQuiet(200));
    QVERIFY(h.server.received().isEmpty());
}

void TestCompletion::refusedListsLeaveTabInert()
{
    Harness h;
    QLineEdit* edit = startAndFocus(h);
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("timel"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.clearReceived();
    h.server.reply(print("Bad rconpassword.\n"));
    // Each wrong password counts against an allowance the server shares among all its admins: after the
    // refusal the second list is not asked for at all.
    QVERIFY(h.server.staysQuiet(300));
    QCOMPARE(edit->text(), QStringLiteral("timel"));
    // Nor on the next Tab.
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(h.server.staysQuiet(300));
    QCOMPARE(edit->text(), QStringLiteral("timel"));
    QVERIFY(edit->hasFocus());
}

QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
