// The status query of quillmark-cli against qstat's (Debian's qstat, run as quakestat), both asking the same
// real OpenArena server with bots: the same map, player count, most players and each player's name. Skipped,
// saying so, where qstat is not installed (`make test` installs it).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "realserver/OpenArenaServer.h"

namespace {

// Standard output of a program that must end with code 0 within 30 s.
QByteArray outputOf(const QString& program, const QStringList& arguments, const QString& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

QStringList names(const QJsonArray& players)
{
    QStringList list;
    for (const QJsonValue& player : players)
        list.append(player.toObject()["name"].toString());
    list.sort();
    return list;
}

} // namespace

class TestCliQstat : public QObject {
    Q_OBJECT

private slots:
    void agreesWithQstat()
    {
        const QString qstat = QStandardPaths::findExecutable(QStringLiteral("quakestat"));
        if (qstat.isEmpty())
            QSKIP("qstat is not installed (Debian's qstat, which `make test` installs): nothing to compare with");
        OpenArenaServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const auto stop = qScopeGuard([&server] {
            server.printConsoleIfFailed();
            server.stop();
        });
        QVERIFY2(server.addBots(OpenArenaServer::botNames().mid(0, 5)), qPrintable(server.errorString()));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());
        QTemporaryDir folder;

        const QByteArray ours = outputOf(QStringLiteral(QUILLMARK_CLI),
            {"--config-dir", folder.path(), "query", "--json", "-s", address}, folder.path());
        // -P: the players, which qstat asks for only when told.
        const QByteArray theirs = outputOf(qstat, {"-json", "-P", "-q3s", address}, folder.path());
        QVERIFY(!ours.isEmpty());
        QVERIFY(!theirs.isEmpty());
        const QJsonObject our = QJsonDocument::fromJson(ours).array().first().toObject();
        const QJsonObject their = QJsonDocument::fromJson(theirs).array().first().toObject();
        QCOMPARE(their["status"].toString(), QStringLiteral("online"));
        QCOMPARE(our["state"].toString(), QStringLiteral("answered"));

        QCOMPARE(our["map"].toString(), their["map"].toString());
        QCOMPARE(our["map"].toString(), QString::fromLatin1(OpenArenaServer::mapName()));
        QCOMPARE(our["players"].toArray().size(), their["numplayers"].toInt());
        QCOMPARE(our["humans"].toInt() + our["bots"].toInt(), their["numplayers"].toInt());
        QCOMPARE(our["players"].toArray().size(), 5);
        QCOMPARE(our["max"].toInt(), their["maxplayers"].toInt());
        QCOMPARE(names(our["players"].toArray()), names(their["players"].toArray()));
        QStringList bots = OpenArenaServer::botNames().mid(0, 5);
        bots.sort();
        QCOMPARE(names(our["players"].toArray()), bots);
    }
};

QTEST_GUILESS_MAIN(TestCliQstat)
#include "tst_cliqstat.moc"
