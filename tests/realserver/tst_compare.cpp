// Snapshots and Compare against two real OpenArena servers: alpha is the program's own, bravo is in
// servers.ini. Two servers that differ in one variable show exactly that one; a value copied to the other
// server is what that server then holds; a snapshot's file holds the values the server had, and a snapshot
// compared with its server shows a change made since.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "compare/CompareWindow.h"
#include "core/Snapshot.h"
#include "realserver/ProgramUnderTest.h"
#include "realserver/ServerPair.h"
#include "support/FileMode.h"

namespace {

// "name" -> value of a cvarlist answer, read by the test itself: the value between the first quote after the
// name and the line's last quote.
QHash<QByteArray, QByteArray> cvarlistOf(OpenArenaServer& server)
{
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray& line : server.rcon("cvarlist").text().split('\n')) {
        if (line.size() < 10 || !line.endsWith('"'))
            continue;
        // A flag column of letters and blanks, then the name.
        QByteArray rest = line.mid(9);
        while (rest.startsWith(' '))
            rest.remove(0, 1);
        const qsizetype blank = rest.indexOf(" \"");
        if (blank <= 0)
            continue;
        values.insert(rest.left(blank), rest.mid(blank + 2, rest.size() - blank - 3));
    }
    return values;
}

QStringList names(QTreeWidget* list)
{
    QStringList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!list->topLevelItem(i)->isHidden())
            shown << list->topLevelItem(i)->text(CompareWindow::NameColumn);
    return shown;
}

void chooseSource(CompareWindow* window, const char* combo, const QString& startsWith)
{
    auto* box = window->findChild<QComboBox*>(QLatin1String(combo));
    QVERIFY(box);
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).startsWith(startsWith)) {
            box->setFocus();
            // Up to the first entry, then down to the wanted one, as keys choose in a closed combo box.
            for (int k = 0; k < box->count(); ++k)
                QTest::keyClick(box, Qt::Key_Up);
            for (int k = 0; k < i; ++k)
                QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->currentIndex(), i);
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no source starting with ") + startsWith));
}

// Compare clicked; waits until both sides were read.
void compareNow(CompareWindow* window)
{
    auto* button = window->findChild<QPushButton*>("compareSources");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->comparing(), 30000);
}

} // namespace

class RealServerCompare : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_servers.start(), qPrintable(m_servers.error));
        qInfo("alpha on 127.0.0.1:%u, bravo on 127.0.0.1:%u", m_servers.alpha.port(), m_servers.bravo.port());
    }

    void cleanup() { m_servers.printConsoleIfFailed(); }

    void cleanupTestCase() { m_servers.stop(); }

    void twoServersDifferingInOneVariable()
    {
        m_servers.bravo.rcon("set fraglimit 35");
        QVERIFY(m_servers.alpha.rcon("fraglimit").text() != m_servers.bravo.rcon("fraglimit").text());
        Program program;
        program.folder.write(QStringLiteral("servers.ini"), m_servers.bravoEntry());
        QVERIFY(program.start(m_servers.alpha.port(), m_servers.alpha.password()));
        QVERIFY(program.choose("compareServers"));
        auto* window = program.window.compareWindow();
        QVERIFY(window);
        chooseSource(window, "leftSource", QStringLiteral("127.0.0.1:%1 — now").arg(m_servers.alpha.port()));
        chooseSource(window, "rightSource", QStringLiteral("Bravo (127.0.0.1:%1) — now").arg(m_servers.bravo.port()));
        compareNow(window);
        QTreeWidget* list = window->differences();
        // What differs on every pair of servers (the port, ids) is left out unless asked for.
        QVERIFY2(names(list) == QStringList{"fraglimit"}, qPrintable(names(list).join(QStringLiteral(", "))));
        QCOMPARE(list->topLevelItem(0)->text(CompareWindow::RightColumn), QStringLiteral("35"));
        QTest::mouseClick(window->findChild<QCheckBox*>("showEveryServer"), Qt::LeftButton);
        qInfo("with what differs on every server: %s", qPrintable(names(list).join(QStringLiteral(", "))));
        QVERIFY(names(list).contains(QStringLiteral("net_port")));
        QVERIFY(names(list).contains(QStringLiteral("fraglimit")));
        QTest::mouseClick(window->findChild<QCheckBox*>("showEveryServer"), Qt::LeftButton);
        QCOMPARE(names(list), QStringList{"fraglimit"});

        // Bravo's value copied to alpha, after Yes, and read back.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        program.dialogs.answers = {true};
        QSignalSpy ended(window, &CompareWindow::copyEnded);
        QTest::mouseClick(window->findChild<QPushButton*>("copyToLeft"), Qt::LeftButton);
        QCOMPARE(program.dialogs.boxes.size(), 1);
        QVERIFY(program.dialogs.boxes[0].text.contains(QStringLiteral("set fraglimit \"35\"")));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QVERIFY(m_servers.alpha.rcon("fraglimit").text().contains("\"fraglimit\" is:\"35^7\""));
        QCOMPARE(list->topLevelItemCount(), 0);
        compareNow(window);
        QCOMPARE(names(list), QStringList{});
    }

    void snapshotHoldsTheServersValues()
    {
        m_servers.alpha.rcon("set g_motd \"^1snap^7shot; two words\"");
        Program program;
        QVERIFY(program.start(m_servers.alpha.port(), m_servers.alpha.password()));
        QVERIFY(program.choose("saveSnapshot"));
        const QString folder = program.folder.path() + QStringLiteral("/snapshots/server 1");
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList({QStringLiteral("*.cfg")}, QDir::Files).isEmpty(), 60000);
        const QString path = QDir(folder).filePath(QDir(folder).entryList({QStringLiteral("*.cfg")}, QDir::Files).first());
        QCOMPARE(fileMode(path), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("// Quillmark snapshot\n// server: "));
        QVERIFY(text.contains("\n// map: oa_dm1\n"));
        QVERIFY(text.contains("\nset g_motd \"^1snap^7shot; two words\"\n"));
        QVERIFY(!text.contains("rconpassword"));
        QVERIFY(!text.contains(m_servers.alpha.password()));

        // Every value the server lists now is in the file, the same.
        const core::Snapshot read = core::readSnapshot(text);
        const QHash<QByteArray, QByteArray> now = cvarlistOf(m_servers.alpha);
        QVERIFY(now.size() > 100);
        QHash<QByteArray, QByteArray> saved;
        for (const core::ServerVariable& variable : read.variables)
            saved.insert(variable.name, variable.value);
        int same = 0;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (it.key().toLower() == "rconpassword" || it.key().toLower() == "sv_privatepassword")
                continue;
            QVERIFY2(saved.contains(it.key()), it.key().constData());
            // The server's own clock and counters move between two reads.
            if (it.key() == "com_hunkused" || it.key() == "g_timestamp")
                continue;
            QCOMPARE(saved.value(it.key()), it.value());
            ++same;
        }
        qInfo("%d values of the snapshot are the server's", same);

        // The snapshot is a source in Compare: a change made since shows, and only that.
        m_servers.alpha.rcon("set timelimit 17");
        QVERIFY(program.choose("compareServers"));
        auto* window = program.window.compareWindow();
        QVERIFY(window);
        chooseSource(window, "leftSource", QStringLiteral("127.0.0.1:%1 — snapshot").arg(m_servers.alpha.port()));
        chooseSource(window, "rightSource", QStringLiteral("127.0.0.1:%1 — now").arg(m_servers.alpha.port()));
        compareNow(window);
        QCOMPARE(names(window->differences()), QStringList{"timelimit"});
        // The filter by name.
        QTest::keyClicks(window->findChild<QLineEdit*>("compareFilter"), QStringLiteral("frag"));
        QCOMPARE(names(window->differences()), QStringList{});
    }

private:
    ServerPair m_servers;
};

QTEST_MAIN(RealServerCompare)
#include "tst_compare.moc"
