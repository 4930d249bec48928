// The property browser's byte rules: the key-name list, the value an answer carries, and the query and set
// requests.
#include <QTest>

#include "core/PropValue.h"
#include "core/SharedState.h"

// Table-driven Qt tests for core's byte helpers: each private slot with a _data twin runs once per
// row that the twin adds, and QFETCH reads that row's columns by name.
class TestPropValue : public QObject {
    Q_OBJECT
private slots:
    void cvarAnswer_data();
    void cvarAnswer();
    void requests_data();
    void requests();
    void memberList_data();
    void memberList();
};

// Answers as OpenArena's server and other engines of its family print them; "-" as the expected value means
// the reply holds no answer for the variable asked.
void TestPropValue::cvarAnswer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("latched");

    // "-" is the sentinel for both "no answer" in the value column and "no latched value" in the
    // latched column, so a real value of "-" cannot be expressed in this table.
    const QByteArray none = "-";
    // The value is taken from between the quotes after is: with its closing ^7 dropped; the
    // default part after it never affects the result.
    QTest::newRow("at its default") << QByteArray("\"g_gametype\" is:\"0^7\", the default") << QByteArray("g_gametype")
                                    << QByteArray("0") << none;
    QTest::newRow("changed from its default") << QByteArray("\"fraglimit\" is:\"0^7\" default:\"20^7\"")
                                              << QByteArray("fraglimit") << QByteArray("0") << none;
    QTest::newRow("read-only: no default printed")
        << QByteArray("\"version\" is:\"ioq3 1.36^7\"") << QByteArray("version") << QByteArray("ioq3 1.36") << none;
    QTest::newRow("colour codes in the value kept whole")
        << QByteArray("\"sv_hostname\" is:\"My ^1Cool^7 Server^7\" default:\"noname^7\"") << QByteArray("sv_hostname")
        << QByteArray("My ^1Cool^7 Server") << none;
    QTest::newRow("a value that starts with a colour code")
        << QByteArray("\"sv_hostname\" is:\"^2GreenServer^7\" default:\"noname^7\"") << QByteArray("sv_hostname")
        << QByteArray("^2GreenServer") << none;
    // Only the last ^7 before the closing quote is removed: "a^7^7" yields "a^7".
    QTest::newRow("a value ending in ^7 keeps it")
        << QByteArray("\"x\" is:\"a^7^7\", the default") << QByteArray("x") << QByteArray("a^7") << none;
    QTest::newRow("empty value") << QByteArray("\"g_motd\" is:\"^7\", the default") << QByteArray("g_motd")
                                 << QByteArray() << none;
    QTest::newRow("blanks and 8-bit bytes kept") << QByteArray("\"x\" is:\"  caf\xE9\xFF ^7\", the default")
                                                 << QByteArray("x") << QByteArray("  caf\xE9\xFF ") << none;
    // A latched value is read from the line after the answer, and it is reported separately from
    // the current value "0".
    QTest::newRow("a latched value on the next line")
        << QByteArray("\"g_gametype\" is:\"0^7\", the default\nlatched: \"4\"") << QByteArray("g_gametype")
        << QByteArray("0") << QByteArray("4");
    // The requested name matches the quoted name regardless of letter case.
    QTest::newRow("the name in another letter case") << QByteArray("\"sv_hostname\" is:\"a^7\", the default")
                                                     << QByteArray("SV_HostName") << QByteArray("a") << none;
    // Lines before the answer, such as a broadcast with its own quotes, are skipped rather than
    // ending the search.
    QTest::newRow("a broadcast before the answer")
        << QByteArray("broadcast: print \"Ayumi^7 was kicked\\n\"\n\"timelimit\" is:\"15^7\" default:\"0^7\"")
        << QByteArray("timelimit") << QByteArray("15") << none;

    QTest::newRow("the answer for another variable")
        << QByteArray("\"timelimit\" is:\"15^7\", the default") << QByteArray("fraglimit") << none << none;
    // The whole quoted name must match: "time" is only a prefix of "timelimit", so no answer is
    // found.
    QTest::newRow("a name that only starts the same")
        << QByteArray("\"timelimit\" is:\"15^7\", the default") << QByteArray("time") << none << none;
    QTest::newRow("a kick's broadcast") << QByteArray("broadcast: print \"Ayumi^7 was kicked\\n\"")
                                        << QByteArray("sv_hostname") << none << none;
    QTest::newRow("unknown variable") << QByteArray("unknown command: g_grapple") << QByteArray("g_grapple") << none
                                      << none;
    QTest::newRow("wrong password") << QByteArray("Bad rconpassword.") << QByteArray("x") << none << none;
    // Without a closing quote and ^7 there is no value, rather than a partial "abc".
    QTest::newRow("value not closed by the server") << QByteArray("\"x\" is:\"abc") << QByteArray("x") << none << none;
    QTest::newRow("a form we do not know") << QByteArray("\"x\" is \"1\"") << QByteArray("x") << none << none;
    QTest::newRow("empty reply") << QByteArray() << QByteArray("x") << none << none;
}

void TestPropValue::cvarAnswer()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, latched);
    const std::optional<core::CvarAnswer> found = core::cvarAnswer(reply, name);
    if (value == "-") {
        // On an unexpected match, the failure message shows the value that was wrongly extracted.
        QVERIFY2(!found, found ? found->value.constData() : "");
        return;
    }
    QVERIFY(found);
    QCOMPARE(found->value, value);
    // value_or maps an absent latched value to the sentinel, so one comparison covers both kinds
    // of row.
    QCOMPARE(found->latched.value_or("-"), latched);
}

void TestPropValue::requests_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("set");
    // The four-byte prefix that every expected query and set request starts with.
    const QByteArray ff("\xFF\xFF\xFF\xFF");

    QTest::newRow("plain") << QByteArray("secret") << QByteArray("timelimit") << QByteArray("5")
                           << ff + "rcon secret \"timelimit\"\r" << ff + "rcon secret timelimit \"5\"\r";
    QTest::newRow("empty value") << QByteArray("secret") << QByteArray("g_motd") << QByteArray()
                                 << ff + "rcon secret \"g_motd\"\r" << ff + "rcon secret g_motd \"\"\r";
    // The value is copied between the outer quotes byte for byte, so its inner quotes reach the
    // server unchanged.
    QTest::newRow("quotes in the value sent as they are")
        << QByteArray("pw") << QByteArray("sv_hostname") << QByteArray("my \"best\" server")
        << ff + "rcon pw \"sv_hostname\"\r" << ff + "rcon pw sv_hostname \"my \"best\" server\"\r";
    QTest::newRow("semicolon not escaped either")
        << QByteArray("pw") << QByteArray("g_motd") << QByteArray("hi; quit") << ff + "rcon pw \"g_motd\"\r"
        << ff + "rcon pw g_motd \"hi; quit\"\r";
    // With an empty password, the separators on either side of it remain, which leaves two spaces
    // after "rcon".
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
    // The prefix is built once from the password, and both requests are checked as that prefix
    // followed by their own bytes.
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

    // Each name is followed by a NUL, and one more NUL ends the list: A\0B\0C\0\0 is 7 bytes. The
    // explicit size is needed because a char* constructor would stop at the first NUL.
    QTest::newRow("names in order") << L{"A", "B", "C"} << QByteArray("A\0B\0C\0\0", 7) << L{"A", "B", "C"};
    // "limit\0" (6) + "timelimit\0" (10) + "\0" (1) = 17. "timelimit" ends with the earlier
    // "limit" but must not be taken for a repeat of it.
    QTest::newRow("a name ending with an earlier one")
        << L{"limit", "timelimit"} << QByteArray("limit\0timelimit\0\0", 17) << L{"limit", "timelimit"};
    QTest::newRow("one-character names") << L{"g", "x", "fraglimit"} << QByteArray("g\0x\0fraglimit\0\0", 15)
                                         << L{"g", "x", "fraglimit"};
    // memberList writes every name as given, but memberNames keeps only the first occurrence of
    // "a".
    QTest::newRow("a repeated name once") << L{"a", "b", "a"} << QByteArray("a\0b\0a\0\0", 7) << L{"a", "b"};
    // An empty name list is written as the single name "empty", so parsing it gives one name, not
    // none.
    QTest::newRow("no names") << L{} << QByteArray("empty\0\0", 7) << L{"empty"};

    // A group of many names, each repeated after the others: repeats are caught however long the list is.
    L many;
    // name0 to name23; the doubled list has 48 entries, of which the last 24 repeat the first 24.
    for (int i = 0; i < 24; ++i)
        many.append("name" + QByteArray::number(i));
    QByteArray manyList;
    for (const QByteArray& name : many + many)
        manyList += name + '\0';
    // The 48 names plus the closing NUL must parse back to the 24 distinct names in their first
    // order.
    QTest::newRow("many names, each twice") << many + many << manyList + '\0' << many;
}

void TestPropValue::memberList()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QByteArray, list);
    QFETCH(QList<QByteArray>, parsed);
    // Both directions are checked: names to bytes, and bytes back to names, which can differ from
    // the input when names repeat or the list is empty.
    QCOMPARE(core::memberList(names), list);
    QCOMPARE(core::memberNames(list), parsed);
}

QTEST_MAIN(TestPropValue)
#include "tst_propvalue.moc"
