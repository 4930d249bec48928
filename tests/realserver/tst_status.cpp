// The unauthenticated status query against a real OpenArena server: what "getstatus <challenge>" answers with
// no players, with a colour-coded host and player name, and with twenty bots, read by the program's parser.
// With QUILLMARK_CAPTURE_TO set to a folder, the answers are also written there, one file a datagram, as
// tests/core/captures holds them.
//
// One server serves all functions, in order: the bots added by one are there for the next.

#include <QDir>
#include <QFile>
#include <QTest>

#include "core/ServerPoller.h"
#include "core/StatusQuery.h"
#include "realserver/OpenArenaServer.h"

namespace {

using Reply = OpenArenaServer::Reply;

const QByteArray kColourHost = "My ^1Cool^7 Server";
const QByteArray kColourName = "^1Red ^7Baron  the ^3Great";

void show(const char* what, const Reply& reply)
{
    for (const QByteArray& d : reply.datagrams)
        qInfo("%s [%lld bytes] \"%s\"", what, qlonglong(d.size()), OpenArenaServer::escaped(d).constData());
}

void capture(const QString& name, const QByteArray& datagram)
{
    const QString folder = qEnvironmentVariable("QUILLMARK_CAPTURE_TO");
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(datagram) != datagram.size())
        qFatal("cannot write the capture %s", qPrintable(file.fileName()));
}

} // namespace

class RealServerStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        qInfo("server on 127.0.0.1:%u, answering after %lld ms", m_server.port(), m_server.msToReady());
    }

    void cleanup() { m_server.printConsoleIfFailed(); }

    void cleanupTestCase() { m_server.stop(); }

    void noPlayers()
    {
        core::ServerStatus status;
        const Reply reply = ask("quillmark1", &status);
        capture(QStringLiteral("getstatus-empty-1.dat"), reply.datagrams.value(0));
        QCOMPARE(status.map(), QByteArray(OpenArenaServer::mapName()));
        QCOMPARE(status.hostName(), QByteArray("noname"));
        QCOMPARE(status.maxClients(), 32);
        QVERIFY(status.players.isEmpty());
        // The challenge is the first pair, before the server's variables.
        QCOMPARE(status.info.value(0).first, QByteArray("challenge"));

        // An answer of another kind: getinfo, which also echoes a challenge.
        const Reply info = m_server.query("\xff\xff\xff\xffgetinfo quillmark1");
        show("getinfo", info);
        QCOMPARE(info.datagrams.size(), 1);
        capture(QStringLiteral("getinfo-1.dat"), info.datagrams.value(0));
        QVERIFY(info.datagrams.first().contains("\\challenge\\quillmark1"));
        QCOMPARE(core::readStatusAnswer(info.datagrams.first(), "quillmark1", nullptr), core::StatusAnswer::NotStatus);
    }

    void challengeLimit()
    {
        // The longest challenge the server answers; one byte more and it stays silent.
        const QByteArray longest(core::kMaxChallenge, 'y');
        const Reply answered = m_server.query(core::statusRequest(longest));
        QVERIFY(answered.answered());
        QCOMPARE(core::readStatusAnswer(answered.datagrams.first(), longest, nullptr), core::StatusAnswer::Taken);
        const Reply ignored = m_server.query(core::statusRequest(longest + 'y'));
        QVERIFY(!ignored.answered());
        // A fresh challenge of the program's own making comes back whole.
        const QByteArray fresh = core::newChallenge();
        core::ServerStatus status;
        ask(fresh, &status);
        QCOMPARE(status.value("challenge"), fresh);
    }

    void colourCodedNames()
    {
        QVERIFY(m_server.rcon("sv_hostname \"" + kColourHost + '"').answered());
        QVERIFY(m_server.rcon("addbot Sarge 1 free 0 \"" + kColourName + '"').text().contains("ClientBegin"));
        core::ServerStatus status;
        const Reply reply = ask("quillmark2", &status);
        capture(QStringLiteral("getstatus-colours-1.dat"), reply.datagrams.value(0));
        QCOMPARE(status.hostName(), kColourHost);
        QCOMPARE(status.players.size(), 1);
        QCOMPARE(status.players.first().name, kColourName);
        QCOMPARE(status.players.first().ping, 0);
        QCOMPARE(status.botCount(), 1);
        QCOMPARE(status.humanCount(), 0);
    }

    void twentyPlayers()
    {
        // Nineteen more bots: twenty players, every one a bot.
        QVERIFY2(m_server.addBots(OpenArenaServer::botNames().mid(0, 19)), qPrintable(m_server.errorString()));
        const QList<QPair<int, QString>> rows = m_server.players();
        QCOMPARE(rows.size(), 20);
        core::ServerStatus status;
        const Reply reply = ask("quillmark3", &status);
        capture(QStringLiteral("getstatus-20-1.dat"), reply.datagrams.value(0));
        QCOMPARE(status.players.size(), 20);
        QCOMPARE(status.botCount(), 20);
        // The same players as the rcon status lists, in slot order (the first is the colour-coded one, whose
        // name the rcon table cuts at its first blank).
        for (qsizetype i = 1; i < rows.size(); ++i)
            QCOMPARE(QString::fromLatin1(status.players[i].name), rows[i].second);
        QVERIFY(status.players.first().name.startsWith(rows.first().second.toLatin1()));
    }

    void pollerSeesTheServer()
    {
        // The server list's poller, its gate letting every query through at once.
        int sent = 0;
        core::ServerPoller poller([&sent](const core::HostAddress&, quint16, QObject*, std::function<void()> sendNow) {
            ++sent;
            sendNow();
        });
        poller.setServers({{"server 2", "127.0.0.1", double(m_server.port())}});
        poller.start();
        QTRY_COMPARE_WITH_TIMEOUT(poller.state("server 2").state, core::ServerPoller::State::Up, 5000);
        const core::ServerPoller::ServerState up = poller.state("server 2");
        QCOMPARE(up.status.map(), QByteArray(OpenArenaServer::mapName()));
        QCOMPARE(up.status.hostName(), kColourHost);
        QCOMPARE(up.status.maxClients(), 32);
        QCOMPARE(up.status.players.size(), 20);
        QCOMPARE(up.status.humanCount(), 0);
        QVERIFY(up.pingMs >= 0 && up.pingMs < 2000);
        QCOMPARE(sent, 1);
    }

private:
    // One status query; the answer must be a single datagram the parser takes for this challenge.
    Reply ask(const QByteArray& challenge, core::ServerStatus* status)
    {
        const Reply reply = m_server.query(core::statusRequest(challenge));
        show("getstatus", reply);
        if (reply.datagrams.size() != 1)
            qWarning("expected one datagram, got %lld", qlonglong(reply.datagrams.size()));
        else if (core::readStatusAnswer(reply.datagrams.first(), challenge, status) != core::StatusAnswer::Taken)
            qWarning("the answer was not taken for the challenge %s", challenge.constData());
        return reply;
    }

    OpenArenaServer m_server;
};

QTEST_MAIN(RealServerStatus)
#include "tst_status.moc"
