// The Maps window against a real OpenArena server: it lists exactly the maps the server's own "dir maps bsp"
// answer names, shows the map the server runs, and a change of map, answered Yes, is what the server's status
// then says.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "maps/MapsWindow.h"
#include "realserver/OpenArenaServer.h"
#include "realserver/ProgramUnderTest.h"

namespace {

// The maps of a "dir maps bsp" answer, read by the test itself: the lines after the rule that end in ".bsp".
QStringList mapsOf(const QByteArray& text)
{
    QStringList maps;
    const QList<QByteArray> lines = text.split('\n');
    const qsizetype rule = lines.indexOf("---------------");
    for (qsizetype i = rule + 1; rule >= 0 && i < lines.size(); ++i)
        if (lines[i].endsWith(".bsp"))
            maps << QString::fromLatin1(lines[i].chopped(4));
    maps.sort();
    return maps;
}

// The map the server's status names on its first line.
QByteArray statusMap(OpenArenaServer& server)
{
    const QByteArray text = server.rcon("status").text();
    return text.startsWith("map: ") ? text.mid(5, text.indexOf('\n') - 5) : QByteArray("<" + text.left(40) + ">");
}

} // namespace

class RealServerMaps : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void listsTheServersMapsAndChangesTheMap()
    {
        const OpenArenaServer::Reply dir = m_server.rcon("dir maps bsp");
        const QStringList expected = mapsOf(dir.text());
        qInfo("the server's answer: %lld datagrams, %lld maps", qint64(dir.datagrams.size()), qint64(expected.size()));
        QVERIFY(expected.size() > 10);
        QVERIFY(expected.contains(QStringLiteral("oa_dm2")));
        QCOMPARE(statusMap(m_server), QByteArray("oa_dm1"));

        Program program;
        QVERIFY(program.start(m_server.port(), m_server.password()));
        QVERIFY(program.choose("com_m"));
        MapsWindow* window = program.mapsWindow();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->list()->count(), expected.size(), 5000);
        QStringList shown;
        for (const QByteArray& name : window->mapNames())
            shown << QString::fromLatin1(name);
        shown.sort();
        QCOMPARE(shown, expected);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentMap(), QByteArray("oa_dm1"), 5000);

        // Change to oa_dm2, answered Yes.
        const QList<QListWidgetItem*> item = window->list()->findItems(QStringLiteral("oa_dm2"), Qt::MatchExactly);
        QVERIFY(!item.isEmpty());
        window->list()->scrollToItem(item.first());
        QTest::mouseClick(
            window->list()->viewport(), Qt::LeftButton, {}, window->list()->visualItemRect(item.first()).center());
        program.dialogs.answers = {true};
        const qsizetype consoleFrom = m_server.consoleOutput().size();
        QTest::mouseClick(window->findChild<QPushButton*>("changeMap"), Qt::LeftButton);
        QCOMPARE(program.dialogs.boxes.size(), 1);
        QVERIFY(m_server.waitForConsole("Rcon from 127.0.0.1: map oa_dm2\n", 3000, consoleFrom));
        QTRY_COMPARE_WITH_TIMEOUT(window->currentMap(), QByteArray("oa_dm2"), 20000);
        QCOMPARE(statusMap(m_server), QByteArray("oa_dm2"));
        QCOMPARE(window->findChild<QLabel*>("currentMap")->text(), QStringLiteral("Current map: oa_dm2"));
    }

private:
    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerMaps)
#include "tst_maps.moc"
