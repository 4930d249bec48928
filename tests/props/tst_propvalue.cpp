// The property browser's byte rules: the key-name list, the value a reply carries, and the query and set
// requests.
#include <QTest>

#include "core/MyProc.h"
#include "core/PropValue.h"

using Kind = core::ReplyValue::Kind;
Q_DECLARE_METATYPE(core::ReplyValue::Kind)

class TestPropValue : public QObject {
    Q_OBJECT
private slots:
    void replyValue_data();
    void replyValue();
    void requests_data();
    void requests();
    void memberList_data();
    void memberList();
};

void TestPropValue::replyValue_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("a server's answer") << QByteArray("\"g_gametype\" is:\"0^7\" default:\"0^7\"") << Kind::Value
                                       << QByteArray("0");
    QTest::newRow("the answer with its following lines")
        << QByteArray("\"sv_maxclients\" is:\"12^7\" default:\"8^7\"\nLatched: 16\n") << Kind::Value
        << QByteArray("12");
    QTest::newRow("the answer in its short form") << QByteArray("\"g_gametype\" is:\"0^7\", the default")
                                                  << Kind::Value << QByteArray("0");
    QTest::newRow("blanks in the value kept") << QByteArray("\"sv_hostname\" is:\"My  arena ^7\"") << Kind::Value
                                              << QByteArray("My  arena ");
    QTest::newRow("only up to the first caret") << QByteArray("\"sv_hostname\" is:\"Red^1Arena^7\"")
                                                << Kind::Value << QByteArray("Red");
    QTest::newRow("caret right after the quote") << QByteArray("\"g_motd\" is:\"^7\" default:\"hi^7\"")
                                                 << Kind::Value << QByteArray();
    QTest::newRow("value beginning with a caret") << QByteArray("\"g_motd\" is:\"^1welcome^7\"") << Kind::Value
                                                  << QByteArray();
    QTest::newRow("nearest quote back from the caret") << QByteArray("\"x\" is:\"a\"b^7\"") << Kind::Value
                                                       << QByteArray("b");
    QTest::newRow("line feeds and CRs between quote and caret kept") << QByteArray("\"x\" is:\"a\r\nb^7")
                                                                     << Kind::Value << QByteArray("a\r\nb");
    QTest::newRow("8-bit bytes kept") << QByteArray("\"x\" is:\"caf\xE9\xFF^7\"") << Kind::Value
                                      << QByteArray("caf\xE9\xFF");
    QTest::newRow("no caret") << QByteArray("Unknown command \"g_gametpye\"") << Kind::NoCaret << QByteArray();
    QTest::newRow("a caret but no quote before it") << QByteArray("map is oa_dm1^7 \"x\"") << Kind::NoQuote
                                                    << QByteArray();
    QTest::newRow("a caret first") << QByteArray("^7\"x\" is:\"1^7\"") << Kind::NoQuote << QByteArray();
    QTest::newRow("a caret alone") << QByteArray("^") << Kind::NoQuote << QByteArray();
    QTest::newRow("a quote and a caret") << QByteArray("\"^") << Kind::Value << QByteArray();
    QTest::newRow("empty reply") << QByteArray() << Kind::NoCaret << QByteArray();
}

void TestPropValue::replyValue()
{
    QFETCH(QByteArray, reply);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, value);
    const core::ReplyValue found = core::replyValue(reply);
    QCOMPARE(found.kind, kind);
    QCOMPARE(found.value, value);
}

void TestPropValue::requests_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("set");
    const QByteArray ff("\xFF\xFF\xFF\xFF");

    QTest::newRow("plain") << QByteArray("secret") << QByteArray("timelimit") << QByteArray("5")
                           << ff + "rcon secret \"timelimit\"\r" << ff + "rcon secret timelimit \"5\"\r";
    QTest::newRow("empty value") << QByteArray("secret") << QByteArray("g_motd") << QByteArray()
                                 << ff + "rcon secret \"g_motd\"\r" << ff + "rcon secret g_motd \"\"\r";
    QTest::newRow("quotes in the value sent as they are")
        << QByteArray("pw") << QByteArray("sv_hostname") << QByteArray("my \"best\" server")
        << ff + "rcon pw \"sv_hostname\"\r" << ff + "rcon pw sv_hostname \"my \"best\" server\"\r";
    QTest::newRow("semicolon not escaped either") << QByteArray("pw") << QByteArray("g_motd")
                                                  << QByteArray("hi; quit") << ff + "rcon pw \"g_motd\"\r"
                                                  << ff + "rcon pw g_motd \"hi; quit\"\r";
    QTest::newRow("empty password") << QByteArray() << QByteArray("x") << QByteArray("1") << ff + "rcon  \"x\"\r"
                                    << ff + "rcon  x \"1\"\r";
}

void TestPropValue::requests()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, set);
    const QByteArray prefix = core::rconPrefix(password);
    QCOMPARE(core::valueQuery(prefix, name), query);
    QCOMPARE(core::setCommand(prefix, name, value), set);
}

void TestPropValue::memberList_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<QByteArray>>("parsed");
    using L = QList<QByteArray>;

    QTest::newRow("names in order") << L{"A", "B", "C"} << QByteArray("A\0B\0C\0\0", 7) << L{"A", "B", "C"};
    QTest::newRow("a name ending with an earlier one")
        << L{"limit", "timelimit"} << QByteArray("limit\0timelimit\0\0", 17) << L{"limit", "timelimit"};
    QTest::newRow("one-character names") << L{"g", "x", "fraglimit"} << QByteArray("g\0x\0fraglimit\0\0", 15)
                                         << L{"g", "x", "fraglimit"};
    QTest::newRow("a repeated name once") << L{"a", "b", "a"} << QByteArray("a\0b\0a\0\0", 7) << L{"a", "b"};
    QTest::newRow("no names") << L{} << QByteArray("empty\0\0", 7) << L{"empty"};
}

void TestPropValue::memberList()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QByteArray, list);
    QFETCH(QList<QByteArray>, parsed);
    QCOMPARE(core::memberList(names), list);
    QCOMPARE(core::memberNames(list), parsed);
}

QTEST_MAIN(TestPropValue)
#include "tst_propvalue.moc"
