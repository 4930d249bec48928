// The property browser against a real OpenArena server: a click on a variable of each group shows the value
// the server holds, and an edit of a value that takes effect at once is what a new query reads back.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include "props/PropertyWindow.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

// The three groups as a test console.ini lists them, each with variables the server knows.
const QByteArray kGroups = "[Server info settings]\r\nsv_hostname=\r\nsv_maxclients=\r\n"
                           "[Game]\r\ng_gametype=\r\ntimelimit=\r\nfraglimit=\r\n"
                           "[Weapons]\r\ng_weaponrespawn=\r\ng_quadfactor=\r\n";

// Differs from the server's default and holds blanks: a value shown must be the server's very text.
const QByteArray kHostname = "Quillmark end-to-end";

QTreeWidget* tree(Program& program)
{
    PropertyWindow* window = program.propertyWindow();
    return window ? window->findChild<QTreeWidget*>(QStringLiteral("TreeMenu")) : nullptr;
}

QTreeWidgetItem* variableNode(Program& program, const QString& name)
{
    QTreeWidget* t = tree(program);
    const QList<QTreeWidgetItem*> found = t ? t->findItems(name, Qt::MatchExactly) : QList<QTreeWidgetItem*>();
    return found.isEmpty() ? nullptr : found.first();
}

void clickNode(QTreeWidget* t, QTreeWidgetItem* node)
{
    t->scrollToItem(node);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(node).center());
}

// The value node's text under a variable; null while there is none.
QString shownValue(QTreeWidgetItem* node)
{
    return node && node->childCount() >= 1 ? node->child(0)->text(0) : QString();
}

// A click on the variable, and the value the program shows once the server answered.
QString clickAndRead(Program& program, const QString& name)
{
    QTreeWidgetItem* node = variableNode(program, name);
    if (!node)
        return QStringLiteral("<no node %1>").arg(name);
    clickNode(tree(program), node);
    if (!QTest::qWaitFor([node] { return node->childCount() > 0; }, 3000))
        return QStringLiteral("<no value shown>");
    return shownValue(node);
}

} // namespace

class RealServerProperties : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
        QVERIFY(m_server.rcon("sv_hostname \"" + kHostname + '"').answered());
        QCOMPARE(serverValue("sv_hostname"), QString::fromLatin1(kHostname));
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    // The program asks from 127.0.0.1, which the server answers 10 times in a burst and then about once a
    // second: the rows and the edit below stay within that (8 requests in about 3 seconds).
    void clickShowsTheServersValue_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("g_gametype") << QByteArray("gp") << "Game"
                                    << "g_gametype"
                                    << "0";
        QTest::newRow("fraglimit, not its default") << QByteArray("gp") << "Game"
                                                    << "fraglimit"
                                                    << "0";
        QTest::newRow("sv_hostname, with blanks") << QByteArray("sp") << "Server info settings"
                                                  << "sv_hostname" << QString::fromLatin1(kHostname);
        QTest::newRow("sv_maxclients") << QByteArray("sp") << "Server info settings"
                                       << "sv_maxclients"
                                       << "32";
        QTest::newRow("g_weaponrespawn") << QByteArray("wp") << "Weapons"
                                         << "g_weaponrespawn"
                                         << "5";
    }

    void clickShowsTheServersValue()
    {
        QFETCH(QByteArray, action);
        QFETCH(QString, group);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The value the server holds, asked by the fixture: the expectation is the server's, not ours.
        QCOMPARE(serverValue(name.toLatin1()), value);

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password(), kGroups));
        program.setReadGroupsOnOpen(false); // one click, one request: the budget below counts on it
        QVERIFY(program.choose(action.constData()));
        QVERIFY(program.propertyWindow());
        QCOMPARE(program.propertyWindow()->windowTitle(), group);
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QCOMPARE(clickAndRead(program, name), value);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: " + name.toLatin1() + '\n', 2000, consoleFrom));
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    void editOfTimelimitIsReadBackByANewQuery()
    {
        QCOMPARE(serverValue("timelimit"), QStringLiteral("0"));

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password(), kGroups));
        program.setReadGroupsOnOpen(false); // one click, one request: the budget below counts on it
        QVERIFY(program.choose("gp"));
        QCOMPARE(clickAndRead(program, QStringLiteral("timelimit")), QStringLiteral("0"));

        // A click on the value opens its label; the text entered is sent as the new value.
        QTreeWidget* t = tree(program);
        QTreeWidgetItem* valueNode = variableNode(program, QStringLiteral("timelimit"))->child(0);
        clickNode(t, valueNode);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(t->indexWidget(t->currentIndex()))));
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        editor->setText(QStringLiteral("25"));
        QTest::keyClick(editor, Qt::Key_Return);

        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: timelimit 25\n", 3000, consoleFrom));
        QVERIFY(m_server.waitForConsole("broadcast: print \"Server: timelimit changed to 25\\n\"", 3000, consoleFrom));
        QCOMPARE(serverValue("timelimit"), QStringLiteral("25"));

        // Read back through the program: the group opened anew forgets what the label showed, and the click
        // asks the server.
        QVERIFY(program.choose("gp"));
        QTreeWidgetItem* node = variableNode(program, QStringLiteral("timelimit"));
        QVERIFY(node);
        QCOMPARE(node->childCount(), 0);
        QCOMPARE(clickAndRead(program, QStringLiteral("timelimit")), QStringLiteral("25"));
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

    // A value with colour codes is shown whole; opening it and clicking elsewhere writes nothing back.
    void colouredValueShownWholeAndLeftAlone()
    {
        const QByteArray coloured = "My ^1Cool^7 Server";
        QVERIFY(m_server.rcon("sv_hostname \"" + coloured + '"').answered());
        QCOMPARE(serverValue("sv_hostname"), QString::fromLatin1(coloured));

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password(), kGroups));
        program.setReadGroupsOnOpen(false); // one click, one request: the budget below counts on it
        QVERIFY(program.choose("sp"));
        QCOMPARE(clickAndRead(program, QStringLiteral("sv_hostname")), QString::fromLatin1(coloured));

        QTreeWidget* t = tree(program);
        QApplication::setActiveWindow(program.propertyWindow());
        QTreeWidgetItem* valueNode = variableNode(program, QStringLiteral("sv_hostname"))->child(0);
        clickNode(t, valueNode);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(t->indexWidget(t->currentIndex()))));
        QCOMPARE(editor->text(), QString::fromLatin1(coloured));
        editor->setFocus();
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        clickNode(t, variableNode(program, QStringLiteral("sv_maxclients")));
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: sv_maxclients\n", 3000, consoleFrom));
        QTest::qWait(300);
        QVERIFY2(!m_server.consoleOutput().mid(consoleFrom).contains("Rcon from 127.0.0.1: sv_hostname"),
            m_server.consoleOutput().mid(consoleFrom).constData());
        QCOMPARE(serverValue("sv_hostname"), QString::fromLatin1(coloured));
        QVERIFY(program.dialogs.boxes.isEmpty());
        QVERIFY(m_server.rcon("sv_hostname \"" + kHostname + '"').answered());
    }

    // A change that waits for the next map is shown as latched, apart from the value in force.
    void latchedValueShownApart()
    {
        QVERIFY(m_server.rcon("g_gametype 4").text().contains("will be changed upon restarting"));
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password(), kGroups));
        program.setReadGroupsOnOpen(false); // one click, one request: the budget below counts on it
        QVERIFY(program.choose("gp"));
        QCOMPARE(clickAndRead(program, QStringLiteral("g_gametype")), QStringLiteral("0"));
        QTreeWidgetItem* node = variableNode(program, QStringLiteral("g_gametype"));
        QTRY_COMPARE(node->childCount(), 2);
        QCOMPARE(node->child(1)->text(0), QStringLiteral("latched: 4"));
        QVERIFY(!(node->child(1)->flags() & Qt::ItemIsEditable));

        // The value in force typed again over its label takes the latched change back: it is sent, and the
        // value read back has no latched line any more (once it "ended unchanged" and the next map switched).
        QTreeWidget* t = tree(program);
        QApplication::setActiveWindow(program.propertyWindow());
        clickNode(t, node->child(0));
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(t->indexWidget(t->currentIndex()))));
        QCOMPARE(editor->text(), QStringLiteral("0"));
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: g_gametype 0\n", 3000, consoleFrom));
        QTRY_COMPARE_WITH_TIMEOUT(node->childCount(), 1, 3000);
        QCOMPARE(shownValue(node), QStringLiteral("0"));
        QVERIFY(!m_server.rcon("g_gametype").text().contains("latched"));
        QVERIFY(m_server.rcon("g_gametype 0").answered());
    }

    // A group of 20 variables read whole as it opens: every value shown is the server's own answer, none
    // dropped by the server's limit on requests.
    void readAllOfTwentyVariables()
    {
        const QList<QByteArray> names
            = {"sv_hostname", "sv_maxclients", "g_gametype", "timelimit", "fraglimit", "capturelimit", "g_motd",
                "g_weaponrespawn", "g_quadfactor", "g_gravity", "g_speed", "g_knockback", "g_friendlyFire",
                "g_forcerespawn", "g_inactivity", "g_teamAutoJoin", "g_doWarmup", "g_warmup", "sv_pure", "sv_fps"};
        QByteArray ini = "[Game]\r\n";
        for (const QByteArray& name : names)
            ini += name + "=\r\n";
        // Ask the same questions of the server first, from the fixture's own addresses.
        QStringList expected;
        for (const QByteArray& name : names)
            expected << serverValue(name);

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password(), ini));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(program.choose("gp"));
        PropertyWindow* window = program.propertyWindow();
        QVERIFY(window && window->reading());
        QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), 60000);
        const qint64 took = clock.elapsed();
        qInfo("20 variables read in %lld ms", took);
        // One list answers them all; only the latchable ones (sv_maxclients, g_gametype, sv_pure, ...) are
        // asked one by one, within the server's burst.
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(shownValue(variableNode(program, QString::fromLatin1(names[i]))), expected[i]);
        QCOMPARE(window->findChild<QLabel*>("readProgress")->text(), QStringLiteral("20 of 20 values read."));
        QVERIFY(program.dialogs.boxes.isEmpty());
    }

private:
    // The value as the server states it to the fixture: `"name" is:"<value>^7"`, then its default.
    QString serverValue(const QByteArray& name)
    {
        static const QRegularExpression answer(
            QStringLiteral("^\"[^\"]+\" is:\"(.*?)\\^7\"(?:, the default| default:|\\n)"));
        const QByteArray text = m_server.rcon('"' + name + "\"\r").text();
        const QRegularExpressionMatch match = answer.match(QString::fromLatin1(text));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<%1>").arg(QString::fromLatin1(text));
    }

    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerProperties)
#include "tst_properties.moc"
