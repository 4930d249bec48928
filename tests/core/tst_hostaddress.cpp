// Addresses as the system's sockets take them, and host names looked up off the window's thread.
#include <QHostAddress>
#include <QSet>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

#include <sys/socket.h>

#include "core/HostAddress.h"

using core::HostAddress;

class TestHostAddress : public QObject {
    Q_OBJECT
private slots:
    void readsLiteralsOnly_data();
    void readsLiteralsOnly();
    void v4MappedIsTheSameServer();
    void socketAddressRoundTrip();
    void lookUpAnswersOnTheAskersThread();
    void lookUpForAnAskerGoneAnswersNobody();
};

void TestHostAddress::readsLiteralsOnly_data()
{
    // Literal IPv4 and IPv6 addresses only, each read as Qt's own address class reads it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("family"); // 0 none, 4, 6
    QTest::addColumn<QString>("shown");
    QTest::newRow("IPv4") << "203.0.113.5" << 4 << "203.0.113.5";
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << 4 << "127.0.0.1";
    QTest::newRow("IPv6 loopback") << "::1" << 6 << "::1";
    QTest::newRow("IPv6 shortened as the system writes it") << "2001:0db8:0:0::1" << 6 << "2001:db8::1";
    QTest::newRow("IPv4 written as IPv6") << "::ffff:10.0.0.1" << 6 << "::ffff:10.0.0.1";
    QTest::newRow("host name") << "localhost" << 0 << "";
    QTest::newRow("three parts") << "10.1.2" << 0 << "";
    QTest::newRow("out of range") << "256.1.2.3" << 0 << "";
    QTest::newRow("with a port") << "10.1.2.3:27960" << 0 << "";
    // An IPv6 address as it is written before a port, typed without the port.
    QTest::newRow("bracketed IPv6 loopback") << "[::1]" << 6 << "::1";
    QTest::newRow("bracketed IPv6") << "[2001:0db8:0:0::1]" << 6 << "2001:db8::1";
    QTest::newRow("bracketed IPv4 written as IPv6") << "[::ffff:10.0.0.1]" << 6 << "::ffff:10.0.0.1";
    QTest::newRow("bracketed IPv4") << "[127.0.0.1]" << 0 << "";
    QTest::newRow("bracketed host name") << "[localhost]" << 0 << "";
    QTest::newRow("empty brackets") << "[]" << 0 << "";
    QTest::newRow("bracketed IPv6 with a port") << "[::1]:27960" << 0 << "";
    QTest::newRow("brackets twice") << "[[::1]]" << 0 << "";
    QTest::newRow("space inside the brackets") << "[ ::1]" << 0 << "";
    QTest::newRow("opening bracket only") << "[::1" << 0 << "";
    QTest::newRow("closing bracket only") << "::1]" << 0 << "";
    QTest::newRow("bracketed IPv6 with a zone") << "[fe80::1%eth0]" << 0 << "";
    QTest::newRow("surrounding space") << " 10.1.2.3" << 0 << "";
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("a NUL inside") << QString::fromLatin1("10.1.2.3\0x", 10) << 0 << "";
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("10.1.2.\u0663") << 0 << "";
}

void TestHostAddress::readsLiteralsOnly()
{
    QFETCH(QString, text);
    QFETCH(int, family);
    QFETCH(QString, shown);
    const std::optional<HostAddress> address = HostAddress::fromText(text);
    QCOMPARE(address.has_value(), family != 0);
    if (!address)
        return;
    QCOMPARE(address->family(), family == 4 ? HostAddress::Family::IPv4 : HostAddress::Family::IPv6);
    QCOMPARE(address->toString(), shown);
    QCOMPARE(*HostAddress::fromText(address->toString()), *address);
    // The same text as Qt reads it: the two never disagree on an address the program is given.
    const QString bare = text.startsWith(QLatin1Char('[')) ? text.mid(1, text.size() - 2) : text;
    QCOMPARE(QHostAddress(address->toString()), QHostAddress(bare));
}

void TestHostAddress::v4MappedIsTheSameServer()
{
    const HostAddress v4 = *HostAddress::fromText(QStringLiteral("10.0.0.1"));
    const HostAddress mapped = *HostAddress::fromText(QStringLiteral("::ffff:10.0.0.1"));
    QVERIFY(v4 != mapped);
    QCOMPARE(mapped.withoutV4Mapping(), v4);
    QCOMPARE(qHash(mapped.withoutV4Mapping()), qHash(v4));
    QCOMPARE(v4.asV4Mapped(), mapped);
    // Neither touches what is no IPv4 address.
    QCOMPARE(HostAddress::localhostIPv6().withoutV4Mapping(), HostAddress::localhostIPv6());
    QCOMPARE(HostAddress::localhostIPv6().asV4Mapped(), HostAddress::localhostIPv6());
    QVERIFY(HostAddress().isNull());
    QCOMPARE(HostAddress().toString(), QString());
}

void TestHostAddress::socketAddressRoundTrip()
{
    for (const HostAddress& address : {HostAddress::localhost(), HostAddress::localhostIPv6()}) {
        sockaddr_storage filled;
        QVERIFY(address.fillSockaddr(27960, &filled) > 0);
        quint16 port = 0;
        QCOMPARE(HostAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&filled), &port), address);
        QCOMPARE(port, quint16(27960));
    }
    sockaddr_storage none;
    QCOMPARE(HostAddress().fillSockaddr(1, &none), 0u);
}

void TestHostAddress::lookUpAnswersOnTheAskersThread()
{
    QObject asker;
    QList<HostAddress> found;
    QString error;
    bool answered = false;
    bool onAskersThread = false;
    core::lookUpHost(QStringLiteral("localhost"), &asker, [&](const QList<HostAddress>& addresses, const QString& why) {
        answered = true;
        onAskersThread = QThread::currentThread() == asker.thread();
        found = addresses;
        error = why;
    });
    QVERIFY(!answered); // never within the call: the asker is not re-entered
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(onAskersThread);
    QVERIFY2(found.contains(HostAddress::localhost()), qPrintable(error));
    QCOMPARE(found.size(), QSet<HostAddress>(found.begin(), found.end()).size()); // each address once

    // A name that is no name fails with a reason, still later.
    answered = false;
    core::lookUpHost(QString(), &asker, [&](const QList<HostAddress>& addresses, const QString& why) {
        answered = true;
        found = addresses;
        error = why;
    });
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
    QVERIFY(found.isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestHostAddress::lookUpForAnAskerGoneAnswersNobody()
{
    // The window that asked may be closed before the answer comes: nothing is called on what is gone.
    int calls = 0;
    for (int i = 0; i < 20; ++i) {
        auto asker = std::make_unique<QObject>();
        core::lookUpHost(QStringLiteral("localhost"), asker.get(), [&calls](const QList<HostAddress>&, const QString&) {
            ++calls;
        });
        // Gone before the event loop runs again: some while the lookup runs, some after it posted its answer.
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QObject witness;
    bool answered = false;
    core::lookUpHost(QStringLiteral("localhost"), &witness,
        [&answered](const QList<HostAddress>&, const QString&) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TestHostAddress)
#include "tst_hostaddress.moc"
