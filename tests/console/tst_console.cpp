// The command console: what Enter sends, the history, how replies are routed and shown, the counter,
// the look from console.ini, and how an unusable or unreachable server is reported.
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>

#include "console/OutputView.h"
#include "core/RconLink.h"
#include "support/Harness.h"

namespace {

const QByteArray H = QByteArrayLiteral("\xFF\xFF\xFF\xFFprint\n");

// Types the line key by key into the command line, as a person would, and presses Enter.
void enter(ConsoleWindow& console, const QString& text)
{
    QLineEdit* edit = console.findChild<QComboBox*>("comLine")->lineEdit();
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

} // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void enterSends_data();
    void enterSends();
    void typedPrefixOfAnEarlierLineSendsThePrefix_data();
    void typedPrefixOfAnEarlierLineSendsThePrefix();
    void historyRecall();
    void emptyPassword();
    void repliesRouteToConsoleAndCounter();
    void burstOfRepliesShowsExactlyTheRecord();
    void everyByteIsShownAndCounted();
    void writeCfgRewritesSnapshot();
    void lookFromSettings();
    void missingSettingsKeepConsoleUsable();
    void unreachableServerReportedOncePerOutage();
    void pendingBoxDoesNotStopTheBroadcasts();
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
    QTest::newRow("blanks trimmed, kept in history") << "  map oa_dm2  " << A{} << QByteArray("map oa_dm2")
                                                     << "  map oa_dm2  " << 0;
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
    QTest::newRow("Latin-1 kept, others become ?") << QStringLiteral("say caf\u00e9 \u20ac") << A{}
                                                   << QByteArray("say caf\xE9 ?") << QStringLiteral("say caf\u00e9 ?")
                                                   << 0;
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
    QTest::newRow("game type") << "g_gametype 4" << "g_gametype";
    QTest::newRow("map") << "map oa_dm1" << "map";
    QTest::newRow("first letter") << "status" << "s";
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

    const QList<QByteArray> datagrams{H + "map: oa_dm1\nnum score ping\n", H, H + "one line\n", H + "\n\n",
                                      QByteArray("no header\n")};
    qint64 total = 0;
    for (const QByteArray& d : datagrams) {
        h.server.reply(d);
        total += d.size();
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.frame->panelText(2), QString::number(total), 2000);

    // Multi-line answers keep their line breaks; empty replies show nothing; each reply ends with CR.
    const QByteArray expected = "map: oa_dm1\nnum score ping\rone line\rno header\r";
    QCOMPARE(h.console().outputText(), expected);
    QCOMPARE(h.state.lastReply, QByteArray("no header"));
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
    Harness h;
    QVERIFY(h.start());
    const QString users = h.folder.file("users.txt");
    QVERIFY(h.console().writeCfg(users, "x"));
    QCOMPARE(h.folder.read("users.txt"), QByteArray("x\r\r\n"));
    QVERIFY(h.console().writeCfg(users, "y\n"));
    QCOMPARE(h.folder.read("users.txt"), QByteArray("xy\r\r\n"));
    QCOMPARE(h.state.statusText, QByteArray("xy\n"));
}

void TestConsole::lookFromSettings()
{
    Harness h;
    h.folder.write("console.ini", "[server]\nIPAddress=127.0.0.1\nport=" + QByteArray::number(h.server.port())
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
    Harness h;
    h.folder.write("unrelated.txt", "");
    h.frame = std::make_unique<MainWindow>(h.state, h.folder.path(), h.dialogs);
    h.frame->load();
    h.frame->show();

    QCOMPARE(h.state.rconPrefix, QByteArray("\xFF\xFF\xFF\xFFrcon bghl hgq "));
    QCOMPARE(h.state.serverAddr.host, QByteArray("bghl hgq"));
    QCOMPARE(h.state.serverAddr.port, 0.0);
    // Both colours missing: black on black, as configured (or rather not).
    OutputView* pane = h.console().findChild<OutputView*>("cOutput");
    QCOMPARE(pane->backColor(), QColor(Qt::black));
    QCOMPARE(pane->foreColor(), QColor(Qt::black));

    // Told once, clearly, which server from which file could not be used.
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.boxes.size(), 1, 3000);
    const FakeDialogs::Box box = h.dialogs.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Quillmark"));
    QVERIFY2(box.text.contains("bghl hgq") && box.text.contains(h.folder.file("console.ini")), qPrintable(box.text));
    QCOMPARE(h.frame->panelText(1), QString());

    enter(h.console(), "status");
    enter(h.console(), "status");
    QCOMPARE(history(h.console()), (QStringList{"status", "status"}));
    QTest::qWait(100);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    QVERIFY(!h.folder.exists("console.ini"));
}

void TestConsole::unreachableServerReportedOncePerOutage()
{
    const quint16 port = deadPort();
    Harness h;
    h.folder.writeConsoleIni(port);
    h.frame = std::make_unique<MainWindow>(h.state, h.folder.path(), h.dialogs);
    h.frame->load();
    h.frame->show();
    QTRY_VERIFY_WITH_TIMEOUT(h.console().link().isOpen(), 2000);

    auto connectFailedBoxes = [&h] {
        int n = 0;
        for (const FakeDialogs::Box& b : h.dialogs.boxes)
            n += b.text == QStringLiteral("Connect failed, check connection") && b.title == QStringLiteral("Quillmark");
        return n;
    };
    // A dead server and repeated sends (a broadcast every minute, say): one box for the outage.
    for (int i = 0; i < 5; ++i) {
        enter(h.console(), "status");
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(connectFailedBoxes(), 1, 2000);
    QTest::qWait(100);
    QCOMPARE(connectFailedBoxes(), 1);

    // The server comes back and answers; a later outage is reported again.
    {
        FakeServer back(port);
        enter(h.console(), "status");
        QVERIFY(back.waitForDatagrams(1));
        back.reply(H + "back\n");
        QTRY_VERIFY_WITH_TIMEOUT(h.console().outputText().endsWith("]status\rback\r"), 2000);
    }
    for (int i = 0; i < 3; ++i) {
        enter(h.console(), "status");
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(connectFailedBoxes(), 2, 2000);
    QVERIFY(h.console().link().isOpen());
}

void TestConsole::pendingBoxDoesNotStopTheBroadcasts()
{
    const quint16 port = deadPort();
    Harness h;
    h.folder.writeConsoleIni(port);
    // Three rows due on every tick (0.0167 minutes is one second).
    h.folder.write("messages.txt", "\"one\",\"0.0167\"\r\n\"two\",\"0.0167\"\r\n\"three\",\"0.0167\"\r\n");
    h.frame = std::make_unique<MainWindow>(h.state, h.folder.path(), h.dialogs);
    h.frame->load();
    h.frame->show();
    QTRY_VERIFY_WITH_TIMEOUT(h.console().link().isOpen(), 2000);
    h.frame->messTimer().stop();
    h.frame->messTimer().setInterval(50);
    QSignalSpy sent(&h.console().link(), &core::RconLink::requestSent);

    // The box behaves like a real modal one: it runs an event loop until it is answered, here until the
    // server is back and has heard from the ticks that ran meanwhile.
    std::unique_ptr<FakeServer> server;
    int sentBeforeBox = -1;
    h.dialogs.whileShown = [&] {
        sentBeforeBox = int(sent.count());
        server = std::make_unique<FakeServer>(port);
        const bool heard = QTest::qWaitFor([&] { return server->received().size() >= 6; }, 5000);
        Q_UNUSED(heard); // checked once the box is answered
    };

    // One tick while the port is dead: every due row goes out in it, and no box opens inside it.
    h.frame->messTick();
    QCOMPARE(sent.count(), 3);
    QCOMPARE(h.dialogs.boxes.size(), 0);

    h.frame->messTimer().start();
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.boxes.size(), 1, 3000);
    QCOMPARE(h.dialogs.boxes.first().text, QStringLiteral("Connect failed, check connection"));
    QVERIFY(sentBeforeBox >= 3);
    QVERIFY2(server && server->received().size() >= 6, "the ticks stopped while the box was open");
    for (const QByteArray& datagram : server->received())
        QVERIFY2(datagram.startsWith("\xFF\xFF\xFF\xFFrcon secret say \""), datagram.constData());

    // Answered, the box is gone and the broadcasts go on.
    const qsizetype heard = server->received().size();
    QVERIFY(server->waitForDatagrams(int(heard) + 3));
    h.frame->messTimer().stop();
}

void TestConsole::linkThatCannotOpenIsReportedOnceOnScreen_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("reason");
    // The socket layer reports this refusal twice, once from the connect and once as an error.
    QTest::newRow("link-local address without an interface") << QByteArray("fe80::1") << QByteArray("27960")
                                                             << "Connection refused";
    QTest::newRow("port out of range") << QByteArray("127.0.0.1") << QByteArray("70000") << "1 to 65535";
}

void TestConsole::linkThatCannotOpenIsReportedOnceOnScreen()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QString, reason);
    Harness h;
    h.folder.write("console.ini", "[server]\r\nIPAddress=" + host + "\r\nport=" + port + "\r\nPassword=pw\r\n");
    h.frame = std::make_unique<MainWindow>(h.state, h.folder.path(), h.dialogs);
    h.frame->load();
    // Not before the main window is on screen: a box alone on the desktop would belong to nothing.
    QTest::qWait(200);
    QCOMPARE(h.dialogs.boxes.size(), 0);
    h.frame->show();
    QTRY_COMPARE_WITH_TIMEOUT(h.dialogs.boxes.size(), 1, 2000);
    QTest::qWait(200);
    QCOMPARE(h.dialogs.boxes.size(), 1);
    const QString text = h.dialogs.boxes.first().text;
    QVERIFY2(text.contains("\"" + host + "\"") && text.contains("port " + port) && text.contains(reason),
             qPrintable(text));
}

void TestConsole::resizeRules()
{
    Harness h;
    QVERIFY(h.start());
    QMdiSubWindow* frame = h.frame->consoleFrame();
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
