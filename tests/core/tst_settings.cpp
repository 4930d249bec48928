// console.ini reading, the leading-number conversion and the console palette.
#include <QTest>

#include "core/Ini.h"
#include "core/Number.h"
#include "core/SharedState.h"
#include "support/TestFolder.h"

// Qt Test runs each private slot as a test function, and a slot named X_data supplies the rows
// that QFETCH reads in X, so every check here runs once per row.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readIni_data();
    void readIni();
    void readIniFromMissingFile();
    void keyNames_data();
    void keyNames();
    void leadingNumber_data();
    void leadingNumber();
    void leadingDecimalIgnoresRadixAndExponent();
    void palette_data();
    void palette();
    void prefix_data();
    void prefix();
    void textRoundTripsEveryByte();
};

// Each row gives the file bytes, the section and key asked for, and the exact bytes readIni must
// return. An absent key or section yields the missing-key text, while an empty array is kept for a
// key that is present with no value.
void TestSettings::readIni_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // Uses CR LF line ends and mixed-case names. The same bytes serve several rows, so only the
    // names asked for differ between them.
    const QByteArray server = "[server]\r\nIPAddress=10.0.0.5\r\nport=27960\r\nPassword=s3cret\r\n";
    QTest::newRow("plain") << server << QByteArray("server") << QByteArray("port") << QByteArray("27960");
    QTest::newRow("section and key ignore case")
        << server << QByteArray("SERVER") << QByteArray("ipaddress") << QByteArray("10.0.0.5");
    QTest::newRow("LF line ends") << QByteArray("[server]\nport=1\nPassword=pw\n") << QByteArray("server")
                                  << QByteArray("Password") << QByteArray("pw");
    QTest::newRow("missing key") << server << QByteArray("server") << QByteArray("FontName") << QByteArray("bghl hgq");
    QTest::newRow("missing section") << server << QByteArray("console") << QByteArray("port") << QByteArray("bghl hgq");
    QTest::newRow("key of another section is not taken")
        << QByteArray("[console]\nport=1\n[server]\nIPAddress=x\n") << QByteArray("server") << QByteArray("port")
        << QByteArray("bghl hgq");
    QTest::newRow("empty value stays empty")
        << QByteArray("[server]\nPassword=\n") << QByteArray("server") << QByteArray("Password") << QByteArray("");
    QTest::newRow("blanks trimmed around key and value")
        << QByteArray("[ server ]\n  Password  =  two words \t\n") << QByteArray("server") << QByteArray("Password")
        << QByteArray("two words");
    // The value text is ""quoted"". Only the outer pair of quotes is taken off, so the inner
    // quotes stay in the value.
    QTest::newRow("one pair of double quotes removed")
        << QByteArray("[s]\nk=\"\"quoted\"\"\n") << QByteArray("s") << QByteArray("k") << QByteArray("\"quoted\"");
    QTest::newRow("single quotes removed")
        << QByteArray("[s]\nk=' padded '\n") << QByteArray("s") << QByteArray("k") << QByteArray(" padded ");
    // A quote at the start with no partner at the end is not stripped.
    QTest::newRow("unbalanced quote kept")
        << QByteArray("[s]\nk=\"open\n") << QByteArray("s") << QByteArray("k") << QByteArray("\"open");
    QTest::newRow("first matching line wins")
        << QByteArray("[s]\nk=first\nK=second\n") << QByteArray("s") << QByteArray("k") << QByteArray("first");
    // The first [s] has no k and [t] is another section, so the value comes from [S]. Sections of
    // the same name, matched without regard to case, are searched together, and the first matching
    // line across them wins.
    QTest::newRow("duplicate section: first matching line of either")
        << QByteArray("[s]\na=1\n[t]\nk=t\n[S]\nk=second section\n") << QByteArray("s") << QByteArray("k")
        << QByteArray("second section");
    QTest::newRow("value holds equals signs")
        << QByteArray("[s]\nk=a=b\n") << QByteArray("s") << QByteArray("k") << QByteArray("a=b");
    // None of these lines may stop the read or be taken. "[s" lacks its closing bracket,
    // "=novalue" has an empty key and ";k=comment" has the key ";k", so only k=v inside the real
    // [s] matches.
    QTest::newRow("garbage lines around")
        << QByteArray("junk\n\x01\x02\n=novalue\n[s\n[s]\nnoequals\n;k=comment\nk=v\n") << QByteArray("s")
        << QByteArray("k") << QByteArray("v");
    QTest::newRow("no sections at all") << QByteArray("k=v\n") << QByteArray("s") << QByteArray("k")
                                        << QByteArray("bghl hgq");
    QTest::newRow("bytes above 127 kept")
        << QByteArray("[s]\nk=\xE9t\xE9\xFF\n") << QByteArray("s") << QByteArray("k") << QByteArray("\xE9t\xE9\xFF");
    // A value of 300 bytes comes back as its first 254 bytes.
    QTest::newRow("300 characters cut to 254")
        << QByteArray("[console]\r\nFontName=" + QByteArray(300, 'f') + "\r\n") << QByteArray("console")
        << QByteArray("FontName") << QByteArray(254, 'f');
}

void TestSettings::readIni()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    // Each row gets its own TestFolder, so no console.ini is left over from an earlier row.
    TestFolder folder;
    folder.write("console.ini", content);
    QCOMPARE(core::readIni(section, key, folder.file("console.ini")), expected);
}

void TestSettings::readIniFromMissingFile()
{
    TestFolder folder;
    // With no file, readIni gives the missing-key text and iniKeyNames gives an empty list. The
    // last check shows that neither call left a file behind.
    QCOMPARE(core::readIni("server", "IPAddress", folder.file("console.ini")), QByteArray("bghl hgq"));
    QVERIFY(core::iniKeyNames("Game", folder.file("console.ini")).isEmpty());
    QVERIFY2(!folder.exists("console.ini"), "reading must never create console.ini");
}

// Rows check that iniKeyNames lists the keys of [Game] in file order, each name once, and nothing
// from any other section.
void TestSettings::keyNames_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("expected");
    using L = QList<QByteArray>;

    QTest::newRow("file order") << QByteArray("[Game]\nA=1\nB=\nC=3\n[Other]\nD=4\n") << L{"A", "B", "C"};
    // Both orders of limit and timelimit, and the one-character key below, check that a name found
    // inside another name is still listed on its own and in its own place.
    QTest::newRow("limit before timelimit") << QByteArray("[Game]\nlimit=\ntimelimit=\n") << L{"limit", "timelimit"};
    QTest::newRow("timelimit before limit") << QByteArray("[Game]\ntimelimit=\nlimit=\n") << L{"timelimit", "limit"};
    QTest::newRow("one-character second key")
        << QByteArray("[Game]\nfraglimit=\nx=\ng_gametype=\n") << L{"fraglimit", "x", "g_gametype"};
    QTest::newRow("repeated name once") << QByteArray("[Game]\nA=\nB=\nA=\n") << L{"A", "B"};
    // The section is written [game] but asked for as Game, so section names match without regard
    // to case. Key names come back trimmed, with their letter case as written.
    QTest::newRow("names kept exactly as written") << QByteArray("[game]\n  g_Rockets  = 1\n") << L{"g_Rockets"};
    QTest::newRow("missing section") << QByteArray("[Weapons]\nA=\n") << L{};
    QTest::newRow("empty section") << QByteArray("[Game]\n[Weapons]\nA=\n") << L{};
    QTest::newRow("CR LF") << QByteArray("[Game]\r\nA=1\r\nB=2\r\n") << L{"A", "B"};

    // Two hundred names of over twenty bytes each add up to several thousand bytes, so the list
    // must not stop at 1024 characters.
    QByteArray many = "[Game]\n";
    L manyNames;
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "cvar_with_a_long_name_" + QByteArray::number(i);
        many += name + "=\n";
        manyNames.append(name);
    }
    QTest::newRow("200 keys, far beyond 1024 characters") << many << manyNames;
}

void TestSettings::keyNames()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, expected);
    TestFolder folder;
    folder.write("console.ini", content);
    QCOMPARE(core::iniKeyNames("Game", folder.file("console.ini")), expected);
}

// leadingNumber reads a number from the start of the text and ignores whatever follows it. Text
// that starts with no number gives 0.
void TestSettings::leadingNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("digits then letters") << QByteArray("960abc") << 960.0;
    QTest::newRow("empty") << QByteArray("") << 0.0;
    QTest::newRow("missing-key text") << QByteArray("bghl hgq") << 0.0;
    // &H reads hexadecimal: 3*256 + 12*16 + 0 = 960. &O, two rows on, reads octal: 1*512 + 7*64 +
    // 0 = 960.
    QTest::newRow("hexadecimal") << QByteArray("&H3C0") << 960.0;
    QTest::newRow("hexadecimal lower case") << QByteArray("&hff") << 255.0;
    QTest::newRow("octal") << QByteArray("&O1700") << 960.0;
    // Octal digits end at 8, so &O178 is read as octal 17, which is 15.
    QTest::newRow("octal stops at 8") << QByteArray("&O178") << 15.0;
    // Blanks, tabs and line feeds are skipped anywhere inside the number, so "9 6 0" is read as
    // 960.
    QTest::newRow("blanks inside") << QByteArray("9 6 0") << 960.0;
    QTest::newRow("tabs and line feeds") << QByteArray("\t9\n6 0x") << 960.0;
    QTest::newRow("sign and decimals") << QByteArray(" -12.5kg") << -12.5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("exponent") << QByteArray("1.5E3") << 1500.0;
    // D serves as an exponent letter just like E, so 2d2 is 2 * 10^2 = 200. An E with no digits
    // after it adds nothing, so 4e gives 4.
    QTest::newRow("D exponent") << QByteArray("2d2") << 200.0;
    QTest::newRow("negative exponent") << QByteArray("25e-1") << 2.5;
    QTest::newRow("exponent without digits") << QByteArray("4e") << 4.0;
    QTest::newRow("second point ends it") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0;
    // Unlike blanks, tabs and line feeds, a carriage return ends the number, so only the 1 counts.
    QTest::newRow("carriage return is not skipped") << QByteArray("1\r2") << 1.0;
    QTest::newRow("1500 from the counter panel") << QByteArray("1500") << 1500.0;
}

void TestSettings::leadingNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QCOMPARE(core::leadingNumber(text), expected);
}

// leadingDecimal reads the same leading blanks, sign, digits and point as leadingNumber, but
// neither the &H prefix nor an exponent. So "&H3C" gives 0 and "1e2" gives 1.
void TestSettings::leadingDecimalIgnoresRadixAndExponent()
{
    QCOMPARE(core::leadingDecimal("&H3C"), 0.0);
    QCOMPARE(core::leadingDecimal("1e2"), 1.0);
    QCOMPARE(core::leadingDecimal(" 7 min"), 7.0);
    QCOMPARE(core::leadingDecimal("-0.5"), -0.5);
}

// Each row's value goes through leadingNumber and then paletteIndex, and the resulting index picks
// a fixed red, green and blue triple.
void TestSettings::palette_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("7 is white") << QByteArray("7") << 7 << 192 << 192 << 192;
    // Halves round to the even neighbour: 2.5 gives index 2 (green 128) and 3.5 gives index 4 (red
    // 128).
    QTest::newRow("2.5 rounds to even 2") << QByteArray("2.5") << 2 << 0 << 128 << 0;
    QTest::newRow("3.5 rounds to even 4") << QByteArray("3.5") << 4 << 128 << 0 << 0;
    QTest::newRow("15 bright white") << QByteArray("15") << 15 << 255 << 255 << 255;
    QTest::newRow("&HC light red") << QByteArray("&HC") << 12 << 255 << 0 << 0;
    QTest::newRow("missing is black") << QByteArray("bghl hgq") << 0 << 0 << 0 << 0;
    // Any number outside 0 to 15 falls back to index 0, which is black. This covers negatives and
    // values far beyond any int; 1e999 is too large even for a double.
    QTest::newRow("16 falls back to black") << QByteArray("16") << 0 << 0 << 0 << 0;
    QTest::newRow("negative falls back to black") << QByteArray("-1") << 0 << 0 << 0 << 0;
    QTest::newRow("huge falls back to black") << QByteArray("1e300") << 0 << 0 << 0 << 0;
    QTest::newRow("overflowing falls back to black") << QByteArray("1e999") << 0 << 0 << 0 << 0;
}

void TestSettings::palette()
{
    QFETCH(QByteArray, value);
    QFETCH(int, index);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    // paletteColour is given the index actually returned, so a wrong index is reported by the
    // first compare rather than as a colour mismatch.
    const int actual = core::paletteIndex(core::leadingNumber(value));
    QCOMPARE(actual, index);
    QCOMPARE(core::paletteColour(actual), (core::Rgb{red, green, blue}));
}

// The prefix is four 0xFF bytes, then "rcon ", then the password exactly as given, then one blank.
// An empty password therefore leaves two blanks in a row.
void TestSettings::prefix_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("password") << QByteArray("secret") << QByteArray("\xFF\xFF\xFF\xFFrcon secret ");
    QTest::newRow("empty password gives two blanks") << QByteArray("") << QByteArray("\xFF\xFF\xFF\xFFrcon  ");
    // The missing-key text is not treated as absent here; it is sent like any other password.
    QTest::newRow("missing password is sent as is")
        << QByteArray("bghl hgq") << QByteArray("\xFF\xFF\xFF\xFFrcon bghl hgq ");
    QTest::newRow("blanks and quotes unchanged")
        << QByteArray(" a \"b\" ") << QByteArray("\xFF\xFF\xFF\xFFrcon  a \"b\"  ");
}

void TestSettings::prefix()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::rconPrefix(password), expected);
}

// Every byte from 0 to 255 must come back unchanged after toText and then toBytes.
void TestSettings::textRoundTripsEveryByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QCOMPARE(core::toBytes(core::toText(all)), all);
    // Characters above 255 become '?': é stays 0xE9 and the euro sign gives one '?'. The emoji is
    // two UTF-16 units in a QString, so it gives two.
    QCOMPARE(core::toBytes(QStringLiteral("caf\u00e9 \u20ac \U0001F600")), QByteArray("caf\xE9 ? ??"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
