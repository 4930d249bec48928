// The Map rotation window against a real OpenArena server: the chain the server holds is listed in order, a
// three-map chain written by Apply reads back equal (by the test's own reads) with nextmap pointing to it and
// the old variables cleared, and a map the server does not have is flagged before anything is written.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/RotationReader.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"
#include "rotation/RotationSteps.h"
#include "rotation/RotationWindow.h"

namespace {

// A variable's value as the server prints it ("X" is:"V^7" ...), read by the test itself.
QByteArray valueOf(OpenArenaServer& server, const QByteArray& name)
{
    const QByteArray text = server.rcon(name).text();
    const QByteArray start = "\"" + name + "\" is:\"";
    const qsizetype at = text.indexOf(start);
    if (at < 0)
        return "<no value: " + text.left(80) + ">";
    const qsizetype end = text.indexOf("^7\"", at + start.size());
    return text.mid(at + start.size(), end - at - start.size());
}

void chooseMap(RotationWindow* window, const QString& map)
{
    QLineEdit* edit = window->findChild<QComboBox*>("mapChoice")->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, map);
}

} // namespace

class RealServerRotation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
    }

    void init()
    {
        // A two-map chain of the classic form, written by the test's own requests.
        m_server.rcon("set d1 \"map oa_dm1 ; set nextmap vstr d2\"");
        m_server.rcon("set d2 \"map oa_dm2 ; fraglimit 10 ; set nextmap vstr d1\"");
        m_server.rcon("set nextmap \"vstr d1\"");
        QCOMPARE(valueOf(m_server, "nextmap"), QByteArray("vstr d1"));
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void appliedChainReadsBackEqual()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(program.choose("com_rotation"));
        RotationWindow* window = program.currentWorkspace()->rotationWindow();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(column(window->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm2"}), 10000);
        QCOMPARE(column(window->list(), RotationWindow::ExtrasColumn), (QStringList{"", "fraglimit 10"}));
        QCOMPARE(column(window->list(), RotationWindow::NoteColumn), (QStringList{"next", ""}));
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QComboBox*>("mapChoice")->count() > 10, 10000);

        // oa_dm3 at the end, with a frag limit of its own.
        QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, {},
            window->list()->visualItemRect(window->list()->topLevelItem(1)).center());
        chooseMap(window, QStringLiteral("oa_dm3"));
        click(window, "addLevel");
        program.dialogs.textAnswers = {QStringLiteral("fraglimit 15")};
        click(window, "editCommands");
        QCOMPARE(column(window->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm2", "oa_dm3"}));
        QVERIFY(window->unknownMaps().isEmpty());

        program.dialogs.answers = {true};
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        click(window, "applyRotation");
        QCOMPARE(program.dialogs.boxes.size(), 1);
        QVERIFY(program.dialogs.boxes[0].text.contains(QStringLiteral("set nextmap \"vstr rot1_1\"")));
        QTRY_VERIFY_WITH_TIMEOUT(
            window->findChild<QLabel*>("rotationStatus")->text().startsWith(QStringLiteral("Written.")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->reader().reading(), 30000);
        // nextmap moved after the three levels were in (the server's console shows commands without quotes).
        const QByteArray console = m_server.consoleOutput().mid(consoleFrom);
        const qsizetype nextmapAt = console.indexOf("Rcon from 127.0.0.1: set nextmap vstr rot1_1\n");
        QVERIFY(nextmapAt > 0);
        const qsizetype lastLevelAt = console.indexOf("Rcon from 127.0.0.1: set rot1_3 ");
        QVERIFY(lastLevelAt >= 0 && lastLevelAt < nextmapAt);
        QVERIFY(console.indexOf("Rcon from 127.0.0.1: set d1 \n") > nextmapAt);

        // The server holds it, read by the test's own requests.
        QCOMPARE(valueOf(m_server, "nextmap"), QByteArray("vstr rot1_1"));
        QCOMPARE(valueOf(m_server, "rot1_1"), QByteArray("map oa_dm1 ; set nextmap vstr rot1_2"));
        QCOMPARE(valueOf(m_server, "rot1_2"), QByteArray("map oa_dm2 ; fraglimit 10 ; set nextmap vstr rot1_3"));
        QCOMPARE(valueOf(m_server, "rot1_3"), QByteArray("map oa_dm3 ; fraglimit 15 ; set nextmap vstr rot1_1"));
        QCOMPARE(valueOf(m_server, "d1"), QByteArray());
        QCOMPARE(valueOf(m_server, "d2"), QByteArray());
        // And the window read it back the same.
        QCOMPARE(column(window->list(), RotationWindow::MapColumn), (QStringList{"oa_dm1", "oa_dm2", "oa_dm3"}));
        QCOMPARE(column(window->list(), RotationWindow::ExtrasColumn), (QStringList{"", "fraglimit 10", "fraglimit 15"}));
        QCOMPARE(window->entries().first().variable, QByteArray("rot1_1"));
    }

    void typoFlaggedBeforeApply()
    {
        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(program.choose("com_rotation"));
        RotationWindow* window = program.currentWorkspace()->rotationWindow();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->list()->topLevelItemCount(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QComboBox*>("mapChoice")->count() > 10, 10000);
        chooseMap(window, QStringLiteral("oa_dm7x"));
        click(window, "addLevel");
        QCOMPARE(column(window->list(), RotationWindow::NoteColumn), (QStringList{"next", "not on the server", ""}));
        QCOMPARE(window->unknownMaps(), QList<QByteArray>{"oa_dm7x"});

        program.dialogs.answers = {false};
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        click(window, "applyRotation");
        QCOMPARE(program.dialogs.boxes.size(), 1);
        QVERIFY(program.dialogs.boxes[0].text.contains(QStringLiteral("Not among the server's maps: oa_dm7x")));
        QTest::qWait(1000);
        QVERIFY(!m_server.consoleOutput().mid(consoleFrom).contains("Rcon from 127.0.0.1: set"));
        QCOMPARE(valueOf(m_server, "nextmap"), QByteArray("vstr d1"));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerRotation)
#include "tst_rotation.moc"
