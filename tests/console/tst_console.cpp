// The command console: what Enter sends, the history, how replies are routed and shown, the counter,
// the look from console.ini, and how an unusable or unreachable server is reported.
#include <cerrno>
#include <cmath>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "console/OutputView.h"
#include "ui/NoticeBar.h"
#include "core/RconLink.h"
#include "support/Harness.h"

namespace {

const QByteArray H = QByteArrayLiteral("\xFF\xFF\xFF\xFFprint\n");

// Types the line key by key into the command line, as a person would, and presses Enter.
void enter(ConsoleWindow& console, const QString& text)
{
    QLineEdit* edit = console.findChild<QComboBox*>("comLine")->lineEdit();
    // Typed into the focused line, as a person would: completion works only there.
    QWidget* top = edit->window();
    if (!top->isActiveWindow()) {
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
    }
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    for (const QChar c : text) {
        if (c.unicode() < 128) // QTest types plain ASCII only; other characters come as the text of a key
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

// A port on 127.0.0.1 that nothing listens on: datagrams sent there are refused.
quint16 deadPort()
{
    FakeServer probe;
    return probe.port();
}

QStringList history(ConsoleWindow& console)
{
    QComboBox* line = console.findChild<QComboBox*>("comLine");
    QStringList items;
    for (int i = 0; i < line->count(); ++i)
        items << line->itemText(i);
    return items;
}

// How OPtext reads in the pane: CR ends a paragraph, so does a line feed inside a reply.
QString shown(QByteArray bytes)
{
    return QString::fromLatin1(bytes.replace("\r\n", "\n").replace('\r', '\n'));
}

// What the pane shows, line by line.
QString paneContent(const OutputView* pane)
{
    return pane->text();
}

QByteArray playerData(const char* name)
{
    QFile file(QStringLiteral(QUILLMARK_PLAYER_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels of exactly `colour` in the band of one line of the pane, and the leftmost and rightmost of them.
struct LinePixels {
    int count = 0;
    int left = INT_MAX;
    int right = -1;
};
LinePixels pixelsOfLine(OutputView* pane, int line, const QColor& colour)
{
    const QImage image = pane->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int top = 4 + (line - pane->firstVisibleLine()) * pane->lineHeight();
    LinePixels found;
    for (int y = qMax(0, top); y < qMin(image.height(), top + pane->lineHeight()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                ++found.count;
                found.left = qMin(found.left, x);
                found.right = qMax(found.right, x);
            }
        }
    }
    return found;
}

// A console with a large font, white on black, so that glyphs have solid pixels to count.
bool startLarge(Harness& h)
{
    h.folder.write("console.ini",
        "[server]\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(h.server.port())
            + "\r\nPassword=secret\r\n[console]\r\nbackcolor=0\r\nforecolor=15\r\n"
              "FontName=DejaVu Sans Mono\r\nFontSize=22\r\n");
    if (!h.start())
        return false;
    QFont bold = h.console().output()->font();
    bold.setBold(true);
    h.console().output()->setFont(bold);
    return h.introduce();
}

// Triggers a console action the way its menu entry or key would, after checking it is there and enabled.
bool trigger(ConsoleWindow& console, const char* name)
{
    QAction* action = console.action(name);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void enterSends_data();
    void enterSends();
    void warnsBeforeTheServerMangles_data();
    void warnsBeforeTheServerMangles();
    void typedPrefixOfAnEarlierLineSendsThePrefix_data();
    void typedPrefixOfAnEarlierLineSendsThePrefix();
    void historyRecall();
    void historyKeptAcrossRuns();
    void wrapLongLines();
    void emptyPassword();
    void repliesRouteToConsoleAndCounter();
    void burstOfRepliesShowsExactlyTheRecord();
    void everyByteIsShownAndCounted();
    void writeCfgRewritesSnapshot();
    void lookFromSettings();
    void missingSettingsKeepConsoleUsable();
    void unreachableServerReportedOncePerOutage();
    void typingAfterAnOutageLosesNothing();
    void outageDoesNotStopTheBroadcasts();
    void colourCodesDrawnInThePane();
    void answerCutAcrossDatagramsShowsWholeLines();
    void typedCommandsEchoedInTheirOwnColour();
    void panelTellsTheServersState();
    void refusedPasswordToldOnceAndNeverSaved();
    void findInTheOutput();
    void saveTranscript_data();
    void saveTranscript();
    void clearAndFontSize();
    void scrollbackDropsTheOldestLines();
    void linkThatCannotOpenIsReportedOnceOnScreen_data();
    void linkThatCannotOpenIsReportedOnceOnScreen();
    void resizeRules();
};

void TestConsole::enterSends_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QByteArray>("sentCommand"); // after the prefix; null when nothing may be sent
    QTest::addColumn<QString>("historyEntry");
    QTest::addColumn<int>("questions");
    using A = QList<bool>;

    QTest::newRow("command") << "status" << A{} << QByteArray("status") << "status" << 0;
    QTest::newRow("blanks trimmed, kept in history")
        << "  map oa_dm2  " << A{} << QByteArray("map oa_dm2") << "  map oa_dm2  " << 0;
    QTest::newRow("empty line sends nothing") << "" << A{} << QByteArray() << "" << 0;
    QTest::newRow("blanks only send the prefix alone") << "   " << A{} << QByteArray("") << "   " << 0;
    QTest::newRow("quit answered Yes") << " quit " << A{true} << QByteArray("quit") << " quit " << 1;
    QTest::newRow("quit answered No") << " quit " << A{false} << QByteArray() << "" << 1;
    // The server reads the first word in any letter case and ignores what follows: each of these quits it.
    QTest::newRow("QUIT is guarded") << "QUIT" << A{false} << QByteArray() << "" << 1;
    QTest::newRow("Quit now is guarded") << "Quit now" << A{false} << QByteArray() << "" << 1;
    QTest::newRow("quit after blanks, Yes") << "  quit" << A{true} << QByteArray("quit") << "  quit" << 1;
    QTest::newRow("quoted quit is guarded") << "\"QuIt\" 1" << A{false} << QByteArray() << "" << 1;
    QTest::newRow("quitter is not guarded") << "quitter" << A{} << QByteArray("quitter") << "quitter" << 0;
    QTest::newRow("say quit is not guarded") << "say quit" << A{} << QByteArray("say quit") << "say quit" << 0;
}

void TestConsole::warnsBeforeTheServerMangles_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("asRead"); // empty: no warning, sent at the first Enter
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a comment cuts a link") << "say visit http://example.org" << "say visit http:"
                                           << QByteArray("say visit http://example.org");
    QTest::newRow("quoted, the link is whole") << "say \"visit http://example.org\"" << QString()
                                               << QByteArray("say \"visit http://example.org\"");
    QTest::newRow("percent") << "say 100% sure" << "say 100. sure" << QByteArray("say 100% sure");
    QTest::newRow("Latin-1 kept, others become ?")
        << QStringLiteral("say caf\u00e9 \u20ac") << "say caf. ?" << QByteArray("say caf\xE9 ?");
}

// Text the server would change is told, with what the server will make of it, and stays on the line; Enter
// again sends it as it is.
void TestConsole::warnsBeforeTheServerMangles()
{
    QFETCH(QString, typed);
    QFETCH(QString, asRead);
    QFETCH(QByteArray, sent);

    Harness h;
    QVERIFY(h.start());
    enter(h.console(), typed);
    QComboBox* line = h.console().findChild<QComboBox*>("comLine");
    if (!asRead.isEmpty()) {
        QVERIFY(h.server.staysQuiet(200));
        QVERIFY2(h.console().outputText().contains("The server will read this as \"" + asRead.toLatin1() + '"'),
            h.console().outputText().constData());
        QVERIFY(!line->currentText().isEmpty());
        QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    }
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received(), QList<QByteArray>{"\xFF\xFF\xFF\xFFrcon secret " + sent});
    QCOMPARE(line->currentText(), QString());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestConsole::enterSends()
{
    QFETCH(QString, typed);
    QFETCH(QList<bool>, answers);
    QFETCH(QByteArray, sentCommand);
    QFETCH(QString, historyEntry);
    QFETCH(int, questions);

    Harness h;
    QVERIFY(h.start());
    h.dialogs.answers = answers;
    enter(h.console(), typed);

    if (sentCommand.isNull()) {
        QVERIFY(h.server.staysQuiet(200));
    } else {
        QVERIFY(h.server.waitForDatagrams(1));
        QCOMPARE(h.server.received(), QList<QByteArray>{"\xFF\xFF\xFF\xFFrcon secret " + sentCommand});
        QVERIFY(h.server.staysQuiet(100));
    }
    QCOMPARE(history(h.console()), QStringList{historyEntry});
    QCOMPARE(h.console().findChild<QComboBox*>("comLine")->currentText(), QString());
    QCOMPARE(h.dialogs.boxes.size(), questions);
    if (questions) {
        const FakeDialogs::Box& box = h.dialogs.boxes.first();
        QVERIFY(box.question);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("<quit> command terminate remote server ! You are sure ?"));
        QCOMPARE(box.icon, Dialogs::Icon::Critical);
    }
    // What is sent is echoed, marked as typed; what is not sent is not.
    QCOMPARE(h.console().outputText(), sentCommand.isNull() ? QByteArray() : "]" + sentCommand + "\r");
}

void TestConsole::typedPrefixOfAnEarlierLineSendsThePrefix_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("typed");
    QTest::newRow("game type") << "g_gametype 4"
                               << "g_gametype";
    QTest::newRow("map") << "map oa_dm1"
                         << "map";
    QTest::newRow("first letter") << "status"
                                  << "s";
}

void TestConsole::typedPrefixOfAnEarlierLineSendsThePrefix()
{
    QFETCH(QString, earlier);
    QFETCH(QString, typed);
    Harness h;
    QVERIFY(h.start());
    enter(h.console(), earlier);
    enter(h.console(), typed);
    QVERIFY(h.server.waitForDatagrams(2));
    QCOMPARE(h.server.received().last(), "\xFF\xFF\xFF\xFFrcon secret " + typed.toLatin1());
    QCOMPARE(history(h.console()), (QStringList{earlier, typed}));
}

void TestConsole::historyRecall()
{
    Harness h;
    QVERIFY(h.start());
    for (const char* line : {"a", "b", "a"})
        enter(h.console(), QString::fromLatin1(line));
    QCOMPARE(history(h.console()), (QStringList{"a", "b", "a"}));

    QComboBox* line = h.console().findChild<QComboBox*>("comLine");
    QStringList seen;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(line->lineEdit(), key);
        seen << line->currentText();
    }
    QCOMPARE(seen, (QStringList{"a", "b", "a", "a", "b", "a", ""}));

    // A recalled line is sent again and added again.
    QTest::keyClick(line->lineEdit(), Qt::Key_Up);
    QTest::keyClick(line->lineEdit(), Qt::Key_Up);
    QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    QVERIFY(h.server.waitForDatagrams(4));
    QCOMPARE(h.server.received().last(), QByteArray("\xFF\xFF\xFF\xFFrcon secret b"));
    QCOMPARE(history(h.console()), (QStringList{"a", "b", "a", "b"}));
}

void TestConsole::historyKeptAcrossRuns()
{
    Harness h;
    QVERIFY(h.start());
    for (const char* typed : {"status", "rconpassword n3w", "say hi", "Set RconPassword x", "say bye"})
        h.typeCommand(QString::fromLatin1(typed));
    QVERIFY(h.server.waitForDatagrams(5));
    h.endProgram();

    // The next run recalls what was typed, the lines that set the password left out.
    QVERIFY(h.start());
    QLineEdit* line = h.console().commandLine()->lineEdit();
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(line, Qt::Key_Up);
        seen << line->text();
    }
    QCOMPARE(seen, (QStringList{"say bye", "say hi", "status", "status"}));
    QCOMPARE(h.folder.read("history.txt"), QByteArray("status\nsay hi\nsay bye\n"));
    QCOMPARE(QFileInfo(h.folder.file("history.txt")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
        QFile::Permissions());

    // Only the last 200 lines are kept; a byte of every value goes through unchanged.
    QByteArray many;
    for (int i = 0; i < 249; ++i)
        many += "say " + QByteArray::number(i) + '\n';
    many += "say \xA9\xFF\x01 bytes\n";
    h.folder.write("history.txt", many);
    h.endProgram();
    QVERIFY(h.start());
    h.typeCommand(QStringLiteral("say end"));
    const QList<QByteArray> kept = h.folder.read("history.txt").split('\n');
    QCOMPARE(kept.size(), 201); // and the empty piece after the last line end
    QCOMPARE(kept.first(), QByteArray("say 51"));
    QCOMPARE(kept.at(198), QByteArray("say \xA9\xFF\x01 bytes"));
    QCOMPARE(kept.at(199), QByteArray("say end"));
}

void TestConsole::wrapLongLines()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    OutputView* pane = h.console().output();
    QByteArray longLine;
    for (int i = 0; i < 40; ++i)
        longLine += "word" + QByteArray::number(i) + ' ';
    h.server.reply(H + "^1" + longLine.trimmed() + "\nshort\n");
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineCount(), 3, 2000);
    QCOMPARE(pane->rowStarts(0), QList<int>{0});
    QTRY_VERIFY(pane->horizontalScrollBar()->maximum() > 0);

    // The toggle in the pane's menu: the long line goes on in rows below, broken after blanks, nothing lost.
    QAction* wrap = h.console().findChild<QAction*>("wrapLinesAction");
    QVERIFY(wrap && wrap->isCheckable() && pane->actions().contains(wrap));
    wrap->trigger();
    QVERIFY(pane->wrapsLines());
    const QList<int> starts = pane->rowStarts(0);
    QVERIFY2(starts.size() >= 3, qPrintable(QString::number(starts.size())));
    const QString text = pane->shownLineText(0);
    const QFontMetricsF metrics(pane->font());
    for (qsizetype row = 0; row < starts.size(); ++row) {
        const int end = row + 1 < starts.size() ? starts[row + 1] : int(text.size());
        const QString piece = text.mid(starts[row], end - starts[row]);
        QVERIFY2(metrics.horizontalAdvance(piece.trimmed()) <= pane->viewport()->width(), qPrintable(piece));
        if (row > 0)
            QCOMPARE(text.at(starts[row] - 1), QLatin1Char(' '));
    }
    QCOMPARE(pane->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(pane->rowStarts(1), QList<int>{0});

    // The rows are drawn: more of the pane is red (the long line's colour) than in one row.
    const auto redRows = [pane] {
        const QImage image = pane->viewport()->grab().toImage();
        QSet<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 80)
                    rows.insert(y / pane->lineHeight());
        return rows.size();
    };
    QVERIFY2(redRows() >= starts.size(), qPrintable(QString::number(redRows())));
    // Each row shows its own words only: right of a row's last word, the pane is bare (the next row's words
    // are not drawn there too).
    const QImage image = pane->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor back = image.pixelColor(image.width() - 2, image.height() - 2);
    const int firstRowEnd = 4 + int(std::ceil(metrics.horizontalAdvance(text.left(starts[1])))) + 1;
    int inkAfterRowEnd = 0;
    for (int y = 4; y < 4 + pane->lineHeight(); ++y)
        for (int x = firstRowEnd; x < image.width(); ++x)
            inkAfterRowEnd += image.pixelColor(x, y) != back;
    QCOMPARE(inkAfterRowEnd, 0);

    // A click on a later row lands on that row's words; off again, one row a line.
    pane->setFocus();
    const QPoint onSecondRow(8, 4 + pane->lineHeight() + pane->lineHeight() / 2);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, onSecondRow);
    QCOMPARE(pane->selectedText(), QString::fromLatin1("^1" + longLine.trimmed()));
    wrap->trigger();
    QCOMPARE(pane->rowStarts(0), QList<int>{0});
}

void TestConsole::emptyPassword()
{
    Harness h;
    QVERIFY(h.start(""));
    enter(h.console(), "status");
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), QByteArray("\xFF\xFF\xFF\xFFrcon  status"));
}

void TestConsole::repliesRouteToConsoleAndCounter()
{
    Harness h;
    QVERIFY(h.start());
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QCOMPARE(paneContent(pane), QStringLiteral("Ready ..."));
    QCOMPARE(h.frame->panelText(2), QString());
    QVERIFY(h.introduce());

    const QList<QByteArray> datagrams{
        H + "map: oa_dm1\nnum score ping\n", H, H + "one line\n", H + "\n\n", QByteArray("no header\n")};
    qint64 total = 0;
    for (const QByteArray& d : datagrams) {
        h.server.reply(d);
        total += d.size();
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.frame->panelText(2), QString::number(total), 2000);

    // Multi-line answers keep their line breaks; empty replies show nothing; each reply ends with CR.
    const QByteArray expected = "map: oa_dm1\nnum score ping\rone line\rno header\r";
    QCOMPARE(h.console().outputText(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(paneContent(pane), shown(expected), 1000);
    // Outside a status cycle nothing reaches users.txt.
    QVERIFY(!h.folder.exists("users.txt"));
}

void TestConsole::burstOfRepliesShowsExactlyTheRecord()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    QByteArray expected;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = "reply number " + QByteArray::number(i);
        expected += line + '\r';
        h.server.reply(H + line + '\n');
        if (i % 100 == 99)
            QTest::qWait(10); // the fake server shares our thread: let the program read, as a real peer would
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText().size(), expected.size(), 5000);
    QCOMPARE(h.console().outputText(), expected);
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QTRY_COMPARE_WITH_TIMEOUT(paneContent(pane), shown(expected), 2000);
}

void TestConsole::everyByteIsShownAndCounted()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    QByteArray body;
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r')
            body.append(char(b));
    h.server.reply(H + body + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText(), body + '\r', 2000);
    QCOMPARE(h.frame->panelText(2), QString::number(H.size() + body.size() + 1));
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QTRY_COMPARE_WITH_TIMEOUT(paneContent(pane), QString::fromLatin1(body) + '\n', 1000);
}

void TestConsole::writeCfgRewritesSnapshot()
{
    // users.txt is written once, when the status answer has ended, with its whole table (a line the server cut
    // across two datagrams whole again); what came before the table (another request's late answer) is not
    // part of it. Half a table is never written for a reader to take as the server's list.
    Harness h;
    h.folder.write("users.txt", "earlier\r\r\n");
    QVERIFY(h.start());
    h.askedAnswers().setTimings(5000, 5000);
    h.frame->findChild<QAction*>("com_u")->trigger();
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(H + "console: hi\nmap: oa_dm1\ncl score ping name\n-- ----- ---- ----\n 0 1 2 A");
    QTRY_VERIFY(h.console().outputText().contains(" 0 1 2 A"));
    QTest::qWait(100);
    QCOMPARE(h.folder.read("users.txt"), QByteArray("earlier\r\r\n"));
    h.server.reply(H + "nn\n\n");
    QTRY_COMPARE(h.folder.read("users.txt"),
        QByteArray("map: oa_dm1\rcl score ping name\r-- ----- ---- ----\r 0 1 2 Ann\r\r\n"));
}

void TestConsole::lookFromSettings()
{
    Harness h;
    h.folder.write("console.ini",
        "[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(h.server.port())
            + "\nPassword=pw\n[console]\nbackcolor=1\nforecolor=14\n"
              "FontName=DejaVu Sans Mono\nFontSize=12.5\n");
    QVERIFY(h.start());
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QCOMPARE(pane->backColor(), QColor(0, 0, 128));
    QCOMPARE(pane->foreColor(), QColor(255, 255, 0));
    QCOMPARE(pane->font().families().value(0), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(pane->font().pointSizeF(), 12.5);
}

void TestConsole::missingSettingsKeepConsoleUsable()
{
    // A console.ini that names the server but has no password and no [console] keys: the missing values of the
    // console's look are used as they come (no file at all is a first start, and a file that names no server is told as such:
    // tst_firststart).
    Harness h;
    const QByteArray settings = "[server]\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(h.server.port())
        + "\r\n[Game]\r\ntimelimit=\r\n";
    h.folder.write("console.ini", settings);
    QVERIFY(h.start());

    // No Password key is no password: the missing-key stand-in is never sent as one, nor an empty one (each
    // wrong password counts against the allowance every admin of the server shares). What the admin types is
    // marked as not sent, with why.
    QCOMPARE(h.prefix(), QByteArray("\xFF\xFF\xFF\xFFrcon  "));
    QCOMPARE(h.state().serverAddr.host, QByteArray("127.0.0.1"));
    // Both colours missing: black on black, as configured (or rather not).
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QCOMPARE(pane->backColor(), QColor(Qt::black));
    QCOMPARE(pane->foreColor(), QColor(Qt::black));

    enter(h.console(), "status");
    enter(h.console(), "status");
    QCOMPARE(history(h.console()), (QStringList{"status", "status"}));
    QCOMPARE(h.console().outputText().count(
                 "not sent: no rcon password is known for this server yet (Edit... in the server list gives it): status"),
        qsizetype(2));
    QTest::qWait(300);
    for (const QByteArray& datagram : h.server.received())
        QVERIFY2(!datagram.startsWith("\xFF\xFF\xFF\xFFrcon "), datagram.constData());
    QVERIFY(h.dialogs.boxes.isEmpty());
    QCOMPARE(h.folder.read("console.ini"), settings);
    QVERIFY(h.dialogs.serverAsks.isEmpty());
}

void TestConsole::unreachableServerReportedOncePerOutage()
{
    const quint16 port = deadPort();
    Harness h;
    h.folder.writeConsoleIni(port);
    QVERIFY(h.start()); // towards the console.ini written above
    NoticeBar* notice = h.console().noticeBar();

    const QByteArray told("cannot be reached");
    // A dead server and repeated sends (a broadcast every minute, say): one line and one notice for the outage.
    for (int i = 0; i < 5; ++i) {
        enter(h.console(), "status");
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText().count(told), 1, 2000);
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(notice->text()));
    // Each command that could not go is marked in the console, once, and none is later called unanswered.
    const QByteArray refused("(not sent: connection refused: status)\r");
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText().count(refused), 5, 8000);
    QTest::qWait(5500);
    QCOMPARE(h.console().outputText().count(refused), 5);
    QCOMPARE(h.console().outputText().count(told), 1);
    QVERIFY2(!h.console().outputText().contains("no answer from the server"), h.console().outputText().constData());
    // The status bar says it too; and no box was ever opened.
    QVERIFY2(h.frame->panelText(1).contains(QStringLiteral("unreachable")), qPrintable(h.frame->panelText(1)));
    QVERIFY2(h.dialogs.boxes.isEmpty(), qPrintable(h.dialogs.boxes.value(0).text));

    // The server comes back and answers: the notice goes; a later outage is told again.
    {
        FakeServer back(port);
        enter(h.console(), "status");
        QVERIFY(back.waitForDatagrams(1));
        back.reply(H + "back\n");
        QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().endsWith("]status\rback\r"), 2000);
        QVERIFY(!notice->isVisible());
    }
    for (int i = 0; i < 3; ++i) {
        enter(h.console(), "status");
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText().count(told), 2, 2000);
    QVERIFY(notice->isVisible());
    QVERIFY(h.session().link().isOpen());
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestConsole::typingAfterAnOutageLosesNothing()
{
    const quint16 port = deadPort();
    Harness h;
    h.folder.writeConsoleIni(port);
    QVERIFY(h.start()); // towards the console.ini written above
    QLineEdit* line = h.console().commandLine()->lineEdit();
    h.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.frame.get()));
    line->setFocus();

    h.typeCommand(QStringLiteral("status"));
    QTRY_VERIFY_WITH_TIMEOUT(h.console().noticeBar()->isVisible(), 3000);
    // The admin goes on typing, at a person's pace and at once after the outage is told: every line goes to
    // the command line, is echoed, and is marked as not sent. The keyboard never leaves the line.
    const QStringList typed{"serverinfo", "say hello there", "map oa_dm2", "kick 3"};
    for (const QString& command : typed) {
        for (const QChar c : command) {
            QTest::keyClicks(line, QString(c));
            QTest::qWait(20);
        }
        QCOMPARE(line->text(), command);
        QTest::keyClick(line, Qt::Key_Return);
        QTest::qWait(400);
        QVERIFY(line->hasFocus());
        QCOMPARE(QApplication::activeWindow(), h.frame.get());
        QCOMPARE(line->text(), QString());
    }
    for (const QString& command : QStringList{"status"} + typed) {
        const QByteArray bytes = command.toLatin1();
        QVERIFY2(h.console().outputText().contains("]" + bytes + "\r"), bytes.constData());
        QTRY_VERIFY2_WITH_TIMEOUT(h.console().outputText().contains("(not sent: connection refused: " + bytes + ")"),
            bytes.constData(), 3000);
    }
    QVERIFY2(h.dialogs.boxes.isEmpty(), qPrintable(h.dialogs.boxes.value(0).text));
    QTest::qWait(1500);
    QVERIFY(h.dialogs.boxes.isEmpty());
    QVERIFY(line->hasFocus());
}

void TestConsole::outageDoesNotStopTheBroadcasts()
{
    const quint16 port = deadPort();
    Harness h;
    h.folder.writeConsoleIni(port);
    // Three rows due on every tick (0.0167 minutes is one second).
    h.folder.write("messages.txt", "\"one\",\"0.0167\"\r\n\"two\",\"0.0167\"\r\n\"three\",\"0.0167\"\r\n");
    QVERIFY(h.start()); // towards the console.ini written above
    h.messTimer().stop();
    h.messTimer().setInterval(50);
    QSignalSpy sent(&h.session().link(), &core::RconLink::requestSent);

    // One tick while the port is dead: every due row goes out in it; the outage is told without a box.
    h.messTick();
    QCOMPARE(sent.count(), 3);
    h.messTimer().start();
    QTRY_VERIFY_WITH_TIMEOUT(h.console().noticeBar()->isVisible(), 5000);
    QVERIFY(h.dialogs.boxes.isEmpty());

    // The server comes back: the ticks went on all along, and their messages reach it.
    FakeServer server(port);
    server.keepStatusQueriesApart();
    // (The allowance went on refused datagrams while the server was down: about one a second is left.)
    QVERIFY(server.waitForDatagrams(3, 10000));
    for (const QByteArray& datagram : server.received())
        QVERIFY2(datagram.startsWith("\xFF\xFF\xFF\xFFrcon secret say \""), datagram.constData());
    h.messTimer().stop();
    QVERIFY(h.dialogs.boxes.isEmpty());
}

void TestConsole::linkThatCannotOpenIsReportedOnceOnScreen_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("reason");
    // The system refuses the connect: a link-local address needs an interface. Its reason is shown as it
    // gives it.
    QTest::newRow("link-local address without an interface")
        << QByteArray("fe80::1") << QByteArray("27960") << QString::fromLocal8Bit(std::strerror(EINVAL));
    QTest::newRow("port out of range") << QByteArray("127.0.0.1") << QByteArray("70000") << "1 to 65535";
}

void TestConsole::linkThatCannotOpenIsReportedOnceOnScreen()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QString, reason);
    Harness h;
    h.folder.write("console.ini", "[server]\r\nIPAddress=" + host + "\r\nport=" + port + "\r\nPassword=pw\r\n");
    h.makeFrame();
    h.frame->load();
    h.frame->show();
    // Told in the console and in its notice bar, which offers the server's Edit dialog; no box.
    NoticeBar* notice = h.console().noticeBar();
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 2000);
    QTest::qWait(200);
    QVERIFY(h.dialogs.boxes.isEmpty());
    const QString text = notice->text();
    QVERIFY2(text.contains(host) && text.contains(port) && text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains("start the program again"), qPrintable(text));
    QCOMPARE(h.console().outputText().count("No link to") + h.console().outputText().count("no link to"), 1);

    // A command typed now is marked as not sent, with the same reason.
    h.typeCommand(QStringLiteral("status"));
    QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().contains("(not sent: "), 2000);
    QVERIFY(h.dialogs.boxes.isEmpty());

    // Edit server... opens the server's own dialog, with its address as it stands.
    auto* edit = notice->findChild<QPushButton*>("noticeAction");
    QVERIFY(edit && edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("Edit server..."));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.serverEntryAsks.size(), 1, 2000);
    QCOMPARE(h.dialogs.serverEntryAsks.first().offered.server.host, host);
}

void TestConsole::colourCodesDrawnInThePane()
{
    Harness h;
    QVERIFY(startLarge(h));
    OutputView* pane = h.console().output();
    h.server.reply(H + "^1Red ^7Baron\n");
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineText(0), QStringLiteral("^1Red ^7Baron"), 2000);
    QCOMPARE(pane->shownLineText(0), QStringLiteral("Red Baron"));

    // "Red" in red, "Baron" in the console's own colour (^7), right of it.
    const QColor fore = pane->foreColor();
    QCOMPARE(fore, QColor(Qt::white));
    const LinePixels red = pixelsOfLine(pane, 0, QColor(255, 0, 0));
    const LinePixels normal = pixelsOfLine(pane, 0, fore);
    QVERIFY2(red.count > 20 && normal.count > 20, qPrintable(QStringLiteral("%1 %2").arg(red.count).arg(normal.count)));
    QVERIFY(red.right < normal.left);

    // The context menu's toggle shows the codes as they are, in one colour; the record never changes.
    QVERIFY(pane->actions().contains(h.console().action("showCodesAction")));
    QVERIFY(trigger(h.console(), "showCodesAction"));
    QCOMPARE(pane->shownLineText(0), QStringLiteral("^1Red ^7Baron"));
    QCOMPARE(pixelsOfLine(pane, 0, QColor(255, 0, 0)).count, 0);
    QCOMPARE(h.console().outputText(), QByteArray("^1Red ^7Baron\r"));

    // Copy keeps the codes.
    QVERIFY(trigger(h.console(), "showCodesAction"));
    pane->selectAll();
    QCOMPARE(pane->selectedText(), QStringLiteral("^1Red ^7Baron\n"));
}

void TestConsole::answerCutAcrossDatagramsShowsWholeLines()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    OutputView* pane = h.console().output();
    // A real 20-player status, cut by the server inside a row.
    const QByteArray first = playerData("status20-1.dat");
    const QByteArray second = playerData("status20-2.dat");
    QVERIFY(!first.endsWith('\n'));
    h.server.reply(first);
    h.server.reply(second);
    QTRY_COMPARE_WITH_TIMEOUT(h.frame->panelText(2), QString::number(first.size() + second.size()), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().endsWith('\r'), 2000);
    QCOMPARE(pane->lineCount(), 3 + 20 + 1);
    for (int line = 3; line < 23; ++line)
        QVERIFY2(pane->lineText(line).endsWith(" 16384"), qPrintable(pane->lineText(line)));

    // Datagrams that are not one burst stay apart: a line left open ends when its burst is over.
    h.server.reply(H + "left open");
    QTest::qWait(ConsoleWindow::kBurstMs * 2);
    h.server.reply(H + "later\n");
    QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().endsWith("\rleft open\rlater\r"), 2000);
}

void TestConsole::typedCommandsEchoedInTheirOwnColour()
{
    Harness h;
    h.folder.write("messages.txt", "\"welcome\",\"1\"\r\n");
    QVERIFY(startLarge(h));
    OutputView* pane = h.console().output();
    enter(h.console(), "  status ");
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(H + "map: oa_dm1\n");
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText(), QByteArray("]status\rmap: oa_dm1\r"), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineCount(), 3, 2000);

    const QColor typed = pane->typedLineColor();
    QVERIFY(typed != pane->foreColor());
    QVERIFY(pixelsOfLine(pane, 0, typed).count > 20);
    QCOMPARE(pixelsOfLine(pane, 0, pane->foreColor()).count, 0);
    QCOMPARE(pixelsOfLine(pane, 1, typed).count, 0);
    QVERIFY(pixelsOfLine(pane, 1, pane->foreColor()).count > 20);

    // A scheduled message goes out without an echo.
    h.messTimer().stop();
    h.state().secondTick = 60;
    h.server.clearReceived();
    h.messTick();
    QVERIFY(h.server.waitForDatagrams(1));
    QCOMPARE(h.server.received().first(), h.prefix() + "say \"welcome\"");
    QVERIFY(h.server.staysQuiet(100));
    QCOMPARE(h.console().outputText(), QByteArray("]status\rmap: oa_dm1\r"));
}

void TestConsole::panelTellsTheServersState()
{
    Harness h;
    QVERIFY(h.start());
    const QString open = QStringLiteral("socket open 127.0.0.1:%1").arg(h.server.port());
    QCOMPARE(h.frame->panelText(1), open);

    enter(h.console(), "status");
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(H + "map: oa_dm1\n");
    QTRY_VERIFY_WITH_TIMEOUT(h.frame->panelText(1).startsWith(open + " - answering, last reply "), 2000);
    const QTime shown = QTime::fromString(h.frame->panelText(1).right(8), QStringLiteral("HH:mm:ss"));
    QVERIFY(shown.isValid() && qAbs(shown.secsTo(QTime::currentTime())) <= 2);

    // A request without an answer: the panel counts the silence, from 3 s on, in whole seconds since the
    // request. (It is redrawn once a second: on a busy machine a redraw may come late and skip a second.)
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    enter(h.console(), "status");
    const QString silent = open + " - no answer for ";
    QTRY_VERIFY_WITH_TIMEOUT(h.frame->panelText(1).startsWith(silent), 6000);
    const qint64 seenAfterMs = sinceRequest.elapsed();
    bool isNumber = false;
    const int seconds = h.frame->panelText(1).mid(silent.size()).chopped(2).toInt(&isNumber);
    QVERIFY2(isNumber && h.frame->panelText(1).endsWith(" s"), qPrintable(h.frame->panelText(1)));
    QVERIFY2(seconds >= 3 && seconds <= seenAfterMs / 1000, qPrintable(h.frame->panelText(1)));

    h.server.reply(H + "Bad rconpassword.\n");
    QTRY_COMPARE_WITH_TIMEOUT(h.frame->panelText(1), open + " - wrong password", 2000);
}

void TestConsole::refusedPasswordToldOnceAndNeverSaved()
{
    Harness h;
    h.folder.write("users.txt", "earlier list\r\r\n");
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    h.currentWorkspace()->requestUserList();
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(H + "Bad rconpassword.\n");
    // The refusal as it came, then the program's line about it.
    QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().startsWith("Bad rconpassword.\r("), 2000);
    QVERIFY2(h.console().outputText().endsWith(" refuses the rcon password kept in the [server] section of "
                 + h.folder.file("console.ini").toLocal8Bit() + ": it answers \"Bad rconpassword.\")\r"),
        h.console().outputText().constData());
    const QByteArray first = h.console().outputText();
    enter(h.console(), "status");
    QVERIFY(h.server.waitForDatagrams(2));
    h.server.reply(H + "Bad rconpassword.\n");
    QTRY_COMPARE_WITH_TIMEOUT(h.console().outputText(), first + "]status\rBad rconpassword.\r", 2000);

    // Told once, in a line and in the notice bar, naming the server and where its password is kept.
    NoticeBar* notice = h.console().noticeBar();
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains("Bad rconpassword.") && notice->text().contains(h.folder.file("console.ini"))
            && notice->text().contains(QStringLiteral("127.0.0.1:%1").arg(h.server.port())),
        qPrintable(notice->text()));
    QVERIFY2(!notice->text().contains("start the program again"), qPrintable(notice->text()));
    QTest::qWait(200);
    QVERIFY2(h.dialogs.boxes.isEmpty(), qPrintable(h.dialogs.boxes.value(0).text));
    QCOMPARE(h.folder.read("users.txt"), QByteArray("earlier list\r\r\n"));
    QVERIFY(h.frame->panelText(1).endsWith(" - wrong password"));

    // Edit server... opens the server's dialog; the console keeps the keyboard until then.
    QVERIFY(h.console().commandLine()->lineEdit()->hasFocus());
    QTest::mouseClick(notice->findChild<QPushButton*>("noticeAction"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.serverEntryAsks.size(), 1, 2000);
    QCOMPARE(h.dialogs.serverEntryAsks.first().offered.server.password, QByteArray("secret"));
}

void TestConsole::findInTheOutput()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    OutputView* pane = h.console().output();
    h.server.reply(H + "alpha one\nbeta\n^1Alpha^7 two\n");
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineCount(), 4, 2000);

    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    auto* bar = h.console().findChild<QWidget*>("findBar");
    auto* field = h.console().findChild<QLineEdit*>("findText");
    auto* status = h.console().findChild<QLabel*>("findStatus");
    QVERIFY(bar && field && status);
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(field->hasFocus());

    // Found where it is shown (colour codes are not part of the shown text), any letter case, wrapping.
    QTest::keyClicks(field, "ALPHA");
    QStringList found;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(field, Qt::Key_Return);
        found << pane->selectedText();
    }
    QCOMPARE(found, (QStringList{"alpha", "^1Alpha", "alpha"}));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(pane->selectedText(), QStringLiteral("^1Alpha"));
    QCOMPARE(status->text(), QString());

    field->clear();
    QTest::keyClicks(field, "gamma");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(status->text(), QStringLiteral("No match"));
    QCOMPARE(pane->selectedText(), QStringLiteral("^1Alpha")); // the last match stays selected

    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

void TestConsole::saveTranscript_data()
{
    QTest::addColumn<bool>("keepCodes");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("codes kept") << true << QByteArray("]status\n^1Red ^7Baron\nrow\n");
    QTest::newRow("codes stripped") << false << QByteArray("]status\nRed Baron\nrow\n");
}

void TestConsole::saveTranscript()
{
    QFETCH(bool, keepCodes);
    QFETCH(QByteArray, file);
    Harness h;
    QVERIFY(h.start());
    enter(h.console(), "status");
    QVERIFY(h.server.waitForDatagrams(1));
    h.server.reply(H + "^1Red ^7Baron\nrow\n");
    QTRY_COMPARE_WITH_TIMEOUT(h.console().output()->lineCount(), 4, 2000);

    int asked = 0;
    QString proposed;
    QString path = h.folder.file("transcript.txt");
    h.console().setTranscriptQuestion([&](QWidget*, const QString& offered) -> std::optional<TranscriptTarget> {
        ++asked;
        proposed = offered;
        return TranscriptTarget{path, keepCodes};
    });
    QVERIFY(trigger(h.console(), "saveTranscriptAction"));
    QCOMPARE(asked, 1);
    QCOMPARE(h.folder.read("transcript.txt"), file);
    QVERIFY(h.dialogs.boxes.isEmpty());
    // The name offered is dated, so one session's transcript does not overwrite the last.
    QVERIFY2(QFileInfo(proposed).fileName().startsWith(
                 "transcript-" + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
        qPrintable(proposed));
    QVERIFY(proposed.endsWith(".txt"));

    // A name typed without an ending gets the text files' one.
    path = h.folder.file("monday");
    QVERIFY(trigger(h.console(), "saveTranscriptAction"));
    QCOMPARE(h.folder.read("monday.txt"), file);
    QVERIFY(!h.folder.exists("monday"));

    // A file that cannot be written is told, with its path.
    path = h.folder.file("no such folder/transcript.txt");
    QVERIFY(trigger(h.console(), "saveTranscriptAction"));
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.boxes.size(), 1, 2000);
    QVERIFY2(h.dialogs.boxes.first().text.contains("no such folder"), qPrintable(h.dialogs.boxes.first().text));
}

void TestConsole::clearAndFontSize()
{
    Harness h;
    QVERIFY(h.start());
    QVERIFY(h.introduce());
    OutputView* pane = h.console().output();
    h.server.reply(H + "some text\n");
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineCount(), 2, 2000);

    const qreal size = pane->font().pointSizeF();
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(pane->font().pointSizeF(), size + 2);
    QTest::keyClick(pane, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(pane->font().pointSizeF(), size + 1);
    // Ctrl+plus works from the command line too.
    QTest::keyClick(h.console().commandLine()->lineEdit(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(pane->font().pointSizeF(), size);

    QVERIFY(trigger(h.console(), "clearAction"));
    QCOMPARE(h.console().outputText(), QByteArray());
    QCOMPARE(pane->text(), QStringLiteral("Ready ..."));
    h.server.reply(H + "after\n");
    QTRY_COMPARE_WITH_TIMEOUT(pane->text(), QStringLiteral("after\n"), 2000);
}

void TestConsole::scrollbackDropsTheOldestLines()
{
    Harness h;
    QVERIFY(h.start());
    OutputView* pane = h.console().output();
    QCOMPARE(pane->lineLimit(), 200000);
    pane->setLineLimit(100);
    for (int i = 0; i < 5000; ++i) {
        h.console().appendReply("line " + QByteArray::number(i));
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(pane->lineText(pane->lineCount() - 2), QStringLiteral("line 4999"), 2000);
    // The last 100 lines (the empty one after the last CR among them), the oldest gone from the record too.
    QCOMPARE(pane->lineCount(), 100);
    QCOMPARE(pane->lineText(0), QStringLiteral("line 4901"));
    QVERIFY2(
        h.console().outputText().size() < 2 * 100 * 10, qPrintable(QString::number(h.console().outputText().size())));
    QVERIFY(h.console().outputText().endsWith("line 4999\r"));
}

void TestConsole::resizeRules()
{
    Harness h;
    QVERIFY(h.start());
    QMdiSubWindow* frame = h.consoleFrame();
    QComboBox* line = h.console().findChild<QComboBox*>("comLine");
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    const int lineHeight = line->sizeHint().height();
    const auto px = [](double twips) { return int(std::lround(twips / 15.0)); };

    frame->resize(600, 400);
    QTRY_COMPARE(frame->size(), QSize(600, 400));
    const double W = 600 * 15.0, H = 400 * 15.0, lh = lineHeight * 15.0;
    QCOMPARE(line->width(), px(W - 128));
    QCOMPARE(line->y(), px(H - (2 * lh + 128)));
    QCOMPARE(pane->y(), px(128));
    QCOMPARE(pane->width(), px(W - 128));
    QCOMPARE(pane->height(), px(H - (2 * lh + 256)));

    // Too low for the pane: the line moves, the pane keeps its place and size.
    const QRect before = pane->geometry();
    const int low = 2 * lineHeight + 10;
    frame->resize(500, low);
    QTRY_COMPARE(frame->height(), low);
    QCOMPARE(line->width(), px(500 * 15.0 - 128));
    QCOMPARE(line->y(), px(low * 15.0 - (2 * lh + 128)));
    QCOMPARE(pane->geometry(), before);
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
