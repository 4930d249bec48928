// The list of servers every view shows, against fake servers on 127.0.0.1 polled by a real poller: what a row
// shows from an answer, that an answer redraws its own row only (and the right one after the list changed),
// the silence count and its clock, broadcasting marks, and reloads that follow the servers file. Qt's model
// tester watches every test for signals and indexes that break the model's contract.
#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "core/ServerListModel.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "support/FakeServer.h"
#include "support/TestFolder.h"

using core::ServerListModel;

namespace {

constexpr int kIntervalMs = 300;

// A status answer to `request` (its challenge echoed) with the info pairs and player lines given.
QByteArray statusAnswer(const QByteArray& request, const QByteArray& info, const QByteArray& players)
{
    const QByteArray head = "\xff\xff\xff\xffgetstatus ";
    if (!request.startsWith(head))
        return {};
    return "\xff\xff\xff\xffstatusResponse\n\\challenge\\" + request.mid(head.size()) + info + '\n' + players;
}

// One human (a ping), two bots (ping 0), of at most 16.
const QByteArray kInfo = "\\sv_hostname\\^3Yellow\\mapname\\oa_dm1\\sv_maxclients\\16";
const QByteArray kPlayers = "5 48 \"Human\"\n0 0 \"Bot one\"\n0 0 \"Bot two\"\n";

void answer(FakeServer& server, const QByteArray& info = kInfo, const QByteArray& players = kPlayers)
{
    server.setResponder(
        [info, players](const QByteArray& request) { return QList<QByteArray>{statusAnswer(request, info, players)}; });
}

QByteArray serverSection(int number, const QByteArray& name, quint16 port)
{
    QByteArray section = "[server " + QByteArray::number(number) + "]\r\n";
    if (!name.isEmpty())
        section += "Name=" + name + "\r\n";
    return section + "IPAddress=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n\r\n";
}

// console.ini's server, [server 2] and [server 3] in servers.ini (and any more the test writes), each a fake
// server, polled, and the model over them.
struct List {
    TestFolder folder;
    FakeServer first;
    FakeServer second;
    FakeServer third;
    core::ServersFile servers{folder.path()};
    core::ServerPoller poller{[](const core::HostAddress&, quint16, QObject*, std::function<void()> sendNow) {
        sendNow(); // straight out: the fake servers keep no allowance
    }};
    // The section the poller announced last, noted before the model hears of it.
    QByteArray announced;
    // Redraws of a whole row that were not the row of the server just announced.
    QStringList misplaced;
    std::unique_ptr<ServerListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit List(const QByteArray& secondName = "^1Red ^7Two", const QByteArray& moreServers = {})
    {
        folder.writeConsoleIni(first.port(), "secret");
        folder.write(QStringLiteral("servers.ini"),
            serverSection(2, secondName, second.port()) + serverSection(3, "Three", third.port()) + moreServers);
        servers.load();
        poller.setIntervalMs(kIntervalMs);
        poller.setServers(core::pollerServers(servers.servers()));
        QObject::connect(
            &poller, &core::ServerPoller::serverChanged, [this](const QByteArray& section) { announced = section; });
        model = std::make_unique<ServerListModel>(servers, poller);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.column() != 0 || bottomRight.column() != ServerListModel::kColumnCount - 1)
                    return;
                const QByteArray section = topLeft.data(ServerListModel::SectionRole).toByteArray();
                if (topLeft.row() != bottomRight.row() || section != announced)
                    misplaced << QStringLiteral("rows %1-%2 for %3")
                                     .arg(topLeft.row())
                                     .arg(bottomRight.row())
                                     .arg(QString::fromLatin1(announced));
            });
    }

    QString text(int row, int column, int role = Qt::DisplayRole) const
    {
        return model->index(row, column).data(role).toString();
    }
    bool silent(int row) const { return model->index(row, 0).data(ServerListModel::SilentRole).toBool(); }
    // The seconds of "no answer for N s", or -1.
    int secondsSilent(int row) const
    {
        static const QRegularExpression form(QStringLiteral("^no answer for (\\d+) s$"));
        const QRegularExpressionMatch match = form.match(text(row, ServerListModel::StateColumn));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    QList<QByteArray> sections() const
    {
        QList<QByteArray> shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->index(row, 0).data(ServerListModel::SectionRole).toByteArray();
        return shown;
    }
    // The poller handed the file's list anew, then the model reloaded, as the pane does after a change.
    void listChanged()
    {
        poller.setServers(core::pollerServers(servers.servers()));
        model->reload();
    }
};

// The cells a spy on dataChanged saw redrawn alone, as "row,column".
QStringList singleCells(const QSignalSpy& spy)
{
    QStringList cells;
    for (const QList<QVariant>& call : spy) {
        const auto topLeft = call.at(0).value<QModelIndex>();
        if (topLeft == call.at(1).value<QModelIndex>())
            cells << QStringLiteral("%1,%2").arg(topLeft.row()).arg(topLeft.column());
    }
    return cells;
}

} // namespace

class TestServerListModel : public QObject {
    Q_OBJECT
private slots:
    void rowShowsTheAnswer_data();
    void rowShowsTheAnswer();
    void answersRedrawTheirOwnRowOnly();
    void silenceCountsOnWhileItLasts();
    void broadcastingMarksOneCell();
    void reloadFollowsTheFile();
};

void TestServerListModel::rowShowsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("name"); // "%address" stands for the server's host:port
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("players");

    // The admin's name wins over the server's own, colour codes kept for the view to draw.
    QTest::newRow("admin's name") << QByteArray("^1Red ^7Two") << kInfo << QStringLiteral("^1Red ^7Two")
                                  << QStringLiteral("Red Two (%address)") << QStringLiteral("1+2/16");
    QTest::newRow("server's own name") << QByteArray() << kInfo << QStringLiteral("^3Yellow")
                                       << QStringLiteral("server 2 (%address)") << QStringLiteral("1+2/16");
    QTest::newRow("neither: the address")
        << QByteArray() << QByteArray("\\mapname\\oa_dm1\\sv_maxclients\\16") << QStringLiteral("%address")
        << QStringLiteral("server 2 (%address)") << QStringLiteral("1+2/16");
    // No sv_maxclients, or not a number: no most.
    QTest::newRow("no most players") << QByteArray("Two") << QByteArray("\\mapname\\oa_dm1\\sv_maxclients\\x")
                                     << QStringLiteral("Two") << QStringLiteral("Two (%address)")
                                     << QStringLiteral("1+2");
    QTest::newRow("tab in the name") << QByteArray("^2Tab\tbed") << kInfo << QStringLiteral("^2Tab\tbed")
                                     << QStringLiteral("Tab bed (%address)") << QStringLiteral("1+2/16");
}

void TestServerListModel::rowShowsTheAnswer()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, info);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, players);
    List l(fileName);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(l.second.port());
    name.replace(QStringLiteral("%address"), address);
    title.replace(QStringLiteral("%address"), address);
    using C = ServerListModel::Column;

    // Before any answer: the address, waiting, nothing the server would tell.
    QCOMPARE(l.model->rowCount(), 3);
    QCOMPARE(l.text(1, C::AddressColumn), address);
    QCOMPARE(l.text(1, C::StateColumn), QStringLiteral("waiting"));
    for (const int column : {C::MapColumn, C::PlayersColumn, C::PingColumn, C::BroadcastColumn})
        QCOMPARE(l.text(1, column), QString());
    QVERIFY(!l.silent(1));
    QCOMPARE(l.text(1, 0, ServerListModel::TitleRole), title);

    answer(l.second, info);
    l.poller.start();
    QTRY_COMPARE(l.text(1, C::StateColumn), QStringLiteral("up"));
    QCOMPARE(l.text(1, C::NameColumn), name);
    QCOMPARE(l.text(1, C::MapColumn), QStringLiteral("oa_dm1"));
    QCOMPARE(l.text(1, C::PlayersColumn), players);
    QVERIFY2(QRegularExpression("^\\d+ ms$").match(l.text(1, C::PingColumn)).hasMatch(),
        qPrintable(l.text(1, C::PingColumn)));
    QVERIFY(!l.silent(1));
    QCOMPARE(l.text(1, C::StateColumn, Qt::ToolTipRole), QString());
    // The title is the file's: what the server calls itself does not change it.
    QCOMPARE(l.text(1, 0, ServerListModel::TitleRole), title);
    for (int column = 0; column < ServerListModel::kColumnCount; ++column)
        QCOMPARE(l.model->index(1, column).data(ServerListModel::SectionRole).toByteArray(), QByteArray("server 2"));
}

void TestServerListModel::answersRedrawTheirOwnRowOnly()
{
    List l;
    answer(l.first);
    answer(l.second);
    answer(l.third);
    QSignalSpy resets(l.model.get(), &QAbstractItemModel::modelReset);
    // What the views read when told of a change is the new state already.
    QStringList readWhenTold;
    connect(l.model.get(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) {
        if (topLeft.column() == 0)
            readWhenTold << l.text(topLeft.row(), ServerListModel::StateColumn);
    });
    l.poller.start();
    QTRY_COMPARE(l.text(0, ServerListModel::StateColumn), QStringLiteral("up"));
    QTRY_COMPARE(l.text(1, ServerListModel::StateColumn), QStringLiteral("up"));
    QTRY_COMPARE(l.text(2, ServerListModel::StateColumn), QStringLiteral("up"));
    // Some rounds of answers.
    QTest::qWait(kIntervalMs * 3);
    QVERIFY2(l.misplaced.isEmpty(), qPrintable(l.misplaced.join(QStringLiteral("; "))));
    QVERIFY(readWhenTold.size() >= 6);
    QCOMPARE(readWhenTold.count(QStringLiteral("up")), readWhenTold.size());
    QCOMPARE(resets.size(), 0);
}

void TestServerListModel::silenceCountsOnWhileItLasts()
{
    // A fourth server whose port cannot be a UDP port: silent, but no silence to count.
    List l("Two", serverSection(4, "Nowhere", 0).replace("port=0", "port=70000"));
    answer(l.first);
    answer(l.second);
    QSignalSpy changes(l.model.get(), &QAbstractItemModel::dataChanged);
    l.poller.start();

    QTRY_VERIFY_WITH_TIMEOUT(l.secondsSilent(2) >= 0, kIntervalMs * 4);
    QVERIFY(l.silent(2));
    QCOMPARE(l.text(3, ServerListModel::StateColumn), QStringLiteral("unknown host"));
    QVERIFY(l.text(3, ServerListModel::StateColumn, Qt::ToolTipRole).contains(QStringLiteral("70000")));
    QVERIFY(l.silent(3));
    QVERIFY(!l.silent(0) && !l.silent(1));

    // The seconds count on; only the silent server's state is redrawn by the clock.
    changes.clear();
    const int before = l.secondsSilent(2);
    QTRY_VERIFY_WITH_TIMEOUT(l.secondsSilent(2) >= before + 2, 4000);
    const QStringList ticks = singleCells(changes);
    QVERIFY(!ticks.isEmpty());
    QCOMPARE(ticks.count(QStringLiteral("2,%1").arg(ServerListModel::StateColumn)), ticks.size());
    QVERIFY2(l.misplaced.isEmpty(), qPrintable(l.misplaced.join(QStringLiteral("; "))));

    // Back: up, no longer silent, and the clock stops (the unknown host keeps none running).
    answer(l.third);
    QTRY_COMPARE_WITH_TIMEOUT(l.text(2, ServerListModel::StateColumn), QStringLiteral("up"), kIntervalMs * 4);
    QVERIFY(!l.silent(2));
    QCOMPARE(l.text(2, ServerListModel::MapColumn), QStringLiteral("oa_dm1"));
    changes.clear();
    QTest::qWait(2500);
    QCOMPARE(singleCells(changes), QStringList());
    QVERIFY(!changes.isEmpty()); // the answers went on meanwhile
}

void TestServerListModel::broadcastingMarksOneCell()
{
    List l;
    QSignalSpy changes(l.model.get(), &QAbstractItemModel::dataChanged);
    const QString broadcast = QString::number(ServerListModel::BroadcastColumn);

    l.model->setBroadcasting("server 2", true);
    QCOMPARE(singleCells(changes), QStringList{"1," + broadcast});
    QCOMPARE(changes.size(), 1);
    QCOMPARE(l.text(1, ServerListModel::BroadcastColumn), QStringLiteral("on"));
    QVERIFY(l.model->broadcasting("server 2"));
    // Told again: nothing to redraw.
    l.model->setBroadcasting("server 2", true);
    QCOMPARE(changes.size(), 1);

    // A server not in the list yet is remembered for when it is, as marks are kept across reloads.
    l.model->setBroadcasting("server 4", true);
    QCOMPARE(changes.size(), 1);
    FakeServer fourth;
    QCOMPARE(l.servers.add({{}, "Four", "127.0.0.1", double(fourth.port()), {}}), QByteArray("server 4"));
    l.listChanged();
    QCOMPARE(l.text(1, ServerListModel::BroadcastColumn), QStringLiteral("on"));
    QCOMPARE(l.text(3, ServerListModel::BroadcastColumn), QStringLiteral("on"));
    QCOMPARE(l.text(2, ServerListModel::BroadcastColumn), QString());

    changes.clear();
    l.model->setBroadcasting("server 2", false);
    QCOMPARE(singleCells(changes), QStringList{"1," + broadcast});
    QCOMPARE(l.text(1, ServerListModel::BroadcastColumn), QString());
}

void TestServerListModel::reloadFollowsTheFile()
{
    FakeServer fourth;
    List l("Two", serverSection(4, "Four", fourth.port()));
    answer(l.second);
    answer(l.third);
    answer(fourth);
    QCOMPARE(l.sections(), (QList<QByteArray>{"server 1", "server 2", "server 3", "server 4"}));
    l.poller.start();
    QTRY_COMPARE(l.text(3, ServerListModel::StateColumn), QStringLiteral("up"));
    QTRY_COMPARE(l.text(1, ServerListModel::StateColumn), QStringLiteral("up"));
    QSignalSpy aboutToReset(l.model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(l.model.get(), &QAbstractItemModel::modelReset);

    // Moved: one reset, rows in the file's new order, its state kept, and its answers redraw its new row.
    QVERIFY(l.servers.move("server 4", 1));
    l.listChanged();
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(l.sections(), (QList<QByteArray>{"server 1", "server 4", "server 2", "server 3"}));
    for (const QByteArray& section : l.sections())
        QCOMPARE(l.model->sectionAt(l.model->rowOf(section)), section);
    QCOMPARE(l.text(1, ServerListModel::NameColumn), QStringLiteral("Four"));
    QCOMPARE(l.text(1, ServerListModel::StateColumn), QStringLiteral("up"));
    QCOMPARE(l.text(1, ServerListModel::MapColumn), QStringLiteral("oa_dm1"));
    l.misplaced.clear();
    QSignalSpy changes(l.model.get(), &QAbstractItemModel::dataChanged);
    QTRY_VERIFY(std::any_of(changes.cbegin(), changes.cend(), [](const QList<QVariant>& call) {
        return call.at(0).value<QModelIndex>().data(ServerListModel::SectionRole) == QByteArray("server 4");
    }));
    QVERIFY2(l.misplaced.isEmpty(), qPrintable(l.misplaced.join(QStringLiteral("; "))));

    // Edited: the new name and title at once; moved to a silent port, it waits anew.
    FakeServer moved;
    QVERIFY(l.servers.update({"server 2", "^2Green", "127.0.0.1", double(moved.port()), {}}));
    l.listChanged();
    const int edited = l.model->rowOf("server 2");
    QCOMPARE(l.text(edited, ServerListModel::NameColumn), QStringLiteral("^2Green"));
    QCOMPARE(l.text(edited, 0, ServerListModel::TitleRole), QStringLiteral("Green (127.0.0.1:%1)").arg(moved.port()));
    QCOMPARE(l.text(edited, ServerListModel::StateColumn), QStringLiteral("waiting"));
    QCOMPARE(l.text(edited, ServerListModel::MapColumn), QString());

    // Removed: gone from the rows and the hash; the rest still redraw their own rows.
    QVERIFY(l.servers.remove("server 3"));
    l.listChanged();
    QCOMPARE(l.sections(), (QList<QByteArray>{"server 1", "server 4", "server 2"}));
    QCOMPARE(l.model->rowOf("server 3"), -1);
    QCOMPARE(l.model->sectionAt(3), QByteArray());
    l.misplaced.clear();
    changes.clear();
    QTRY_VERIFY(changes.size() >= 2);
    QVERIFY2(l.misplaced.isEmpty(), qPrintable(l.misplaced.join(QStringLiteral("; "))));
    QCOMPARE(reset.size(), 3);
}

QTEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
