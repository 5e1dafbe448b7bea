/*
 * Checks a set of Unicode-aware string functions against tables of input and expected result:
 * trimming, lower-casing, name capitalisation, whole-number parsing and code-point ordering. Qt
 * Test runs a slot once for each row that the slot of the same name plus "_data" has added, and
 * QFETCH reads the row's cells by column name. The rows share no state, so each one can be run or
 * changed alone. Sorting has a single fixed case and therefore no table.
 */
#include "text/text.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Qt Test finds the cases by name through the meta-object, so a new test has to be declared under
// the private slots. A table is tied to its test only by the "_data" suffix; rename one and the
// other must follow.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void trim_data();
    void trim();
    void lower_data();
    void lower();
    void lower_is_data();
    void lower_is();
    void normalise_name_data();
    void normalise_name();
    void parse_whole_number_data();
    void parse_whole_number();
    void code_point_order_data();
    void code_point_order();
    void sort_code_points();
};

void TestText::trim_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << u"  Kaffee  "_s << u"Kaffee"_s;
    QTest::newRow("inside stays") << u" a   b "_s << u"a   b"_s;
    QTest::newRow("controls") << u"\t\n\v\f\r x \r\n"_s << u"x"_s;
    QTest::newRow("information separators") << u"\u001c\u001d\u001e\u001fx\u001f"_s << u"x"_s;
    QTest::newRow("next line, no-break") << u"\u0085\u00a0x\u00a0"_s << u"x"_s;
    QTest::newRow("space separators") << u"\u2000\u2003\u202f\u205f\u3000x\u1680"_s << u"x"_s;
    QTest::newRow("line and paragraph separator") << u"\u2028x\u2029"_s << u"x"_s;
    // Not white space in this sense: zero width space, BOM, U+180E.
    QTest::newRow("zero width stays") << u"\u200bx\ufeff"_s << u"\u200bx\ufeff"_s;
    // QString() is null, but QString's == treats null and empty as equal, so this row accepts
    // either.
    QTest::newRow("only white space") << u" \t\u3000 "_s << QString();
    QTest::newRow("astral kept") << u" \U0001F600 "_s << u"\U0001F600"_s;
}

void TestText::trim()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::trim(input), expected);
}

void TestText::lower_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << u"KaFFee"_s << u"kaffee"_s;
    QTest::newRow("umlaut") << u"ÄPFEL"_s << u"äpfel"_s;
    QTest::newRow("sharp s stays") << u"STRAßE"_s << u"straße"_s;
    QTest::newRow("capital sharp s") << u"\u1E9E"_s << u"ß"_s;
    // The replace() puts the final sigma at index 3 whichever sigma form the literal holds.
    QTest::newRow("final sigma") << u"ΟΔΟΣ"_s << u"οδος"_s.replace(3, 1, u"ς"_s);
    // The choice of sigma depends on the neighbours: the one before the blank ends a word and
    // becomes final, while those that start a word take the ordinary form.
    QTest::newRow("sigma inside") << u"ΣΑΣ ΣΑ"_s << u"σας σα"_s;
    // One UTF-16 unit turns into two here, so the result can be longer than the input.
    QTest::newRow("dotted capital I, full mapping") << u"\u0130"_s << u"i\u0307"_s;
    QTest::newRow("Turkish rules not applied") << u"I"_s << u"i"_s;
    QTest::newRow("outside BMP") << u"\U00010400"_s << u"\U00010428"_s;
}

void TestText::lower()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::lower(input), expected);
}

void TestText::lower_is_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("equal");
    const QString final_sigma = u"\u03BF\u03B4\u03BF\u03C2"_s;
    QTest::newRow("Latin-1") << u"ÄPFEL"_s << u"äpfel"_s << true;
    QTest::newRow("Cyrillic") << u"МОЛОКО 1 л"_s << u"молоко 1 л"_s << true;
    QTest::newRow("Cyrillic, last letter differs") << u"МОЛОКО"_s << u"молоку"_s << false;
    QTest::newRow("Cyrillic name, Latin query") << u"Молоко"_s << u"milch"_s << false;
    QTest::newRow("Latin name, Greek query") << u"Milch"_s << u"γάλα"_s << false;
    QTest::newRow("final sigma") << u"ΟΔΟΣ"_s << final_sigma << true;
    // Lower-casing the name gives the final form at the end, and the query is taken as it stands,
    // so an ordinary sigma there does not match.
    QTest::newRow("final sigma, query with the other") << u"ΟΔΟΣ"_s << u"οδοσ"_s << false;
    QTest::newRow("sigma, query with another letter") << u"ΟΔΟΣ"_s << u"οδοx"_s << false;
    QTest::newRow("sigma inside and at ends") << u"ΣΑΣ ΣΑ"_s << u"σας σα"_s << true;
    // The name has two units and the query three, yet they match; unequal lengths alone do not
    // prove a mismatch.
    QTest::newRow("dotted capital I, two units") << u"\u0130x"_s << u"i\u0307x"_s << true;
    QTest::newRow("dotted capital I, one unit asked") << u"\u0130"_s << u"i"_s << false;
    // U+212A lies far outside Latin-1 but lower-cases to the ASCII k, so a non-Latin name
    // character can still match a Latin query.
    QTest::newRow("Kelvin sign") << u"\u212A"_s << u"k"_s << true;
    QTest::newRow("capital sharp s") << u"\u1E9Ee"_s << u"ße"_s << true;
    QTest::newRow("outside the BMP") << u"\U00010400x"_s << u"\U00010428x"_s << true;
    QTest::newRow("emoji") << u"\U0001F34E ÄPFEL"_s << u"\U0001F34E äpfel"_s << true;
    // Both are surrogate pairs starting with D83C; only the second unit differs, DF4E against
    // DF4F.
    QTest::newRow("emoji differs in its low surrogate") << u"\U0001F34E"_s << u"\U0001F34F"_s << false;
    QTest::newRow("CJK") << u"牛乳"_s << u"牛乳"_s << true;
    QTest::newRow("CJK differs") << u"牛乳"_s << u"牛奶"_s << false;
    // A surrogate without its partner passes through unchanged, and the A after it is still
    // lowered.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'A' << QString(QChar(0xD800)) + u'a' << true;
    QTest::newRow("query longer") << u"Чай"_s << u"чай2"_s << false;
    QTest::newRow("query shorter") << u"Чай2"_s << u"чай"_s << false;
    QTest::newRow("both empty") << QString() << QString() << true;
}

// lower_is() compares as it goes; it says what comparing lower() would.
void TestText::lower_is()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, equal);
    // This checks the table row itself against lower(). QCOMPARE leaves the function on failure,
    // so lower_is() is tried only on rows where lower() agrees.
    QCOMPARE(text::lower(name) == query, equal);
    QCOMPARE(text::lower_is(name, query), equal);
}

void TestText::normalise_name_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trim and title") << u"  kaffee filter  "_s << u"Kaffee Filter"_s;
    QTest::newRow("upper") << u"KAFFEE"_s << u"Kaffee"_s;
    QTest::newRow("inverted") << u"hALLO wELT"_s << u"Hallo Welt"_s;
    QTest::newRow("inner blanks stay") << u"kaffee   filter"_s << u"Kaffee   Filter"_s;
    // A word starts at any letter that does not follow another letter, so the e after the 3 is
    // capitalised too.
    QTest::newRow("after digit") << u"3er pack"_s << u"3Er Pack"_s;
    QTest::newRow("h2o") << u"h2o"_s << u"H2O"_s;
    QTest::newRow("hyphen") << u"x-mas"_s << u"X-Mas"_s;
    QTest::newRow("apostrophe") << u"o'neil"_s << u"O'Neil"_s;
    QTest::newRow("brackets") << u"bio-milch (1,5%)"_s << u"Bio-Milch (1,5%)"_s;
    QTest::newRow("umlaut") << u"äpfel"_s << u"Äpfel"_s;
    QTest::newRow("sharp s inside") << u"straße"_s << u"Straße"_s;
    // The title form of ß is the two letters Ss, so the name grows by one character.
    QTest::newRow("sharp s first") << u"ßig"_s << u"Ssig"_s;
    // The first letter takes its title case, U+01C5, which differs from its upper case, U+01C4.
    QTest::newRow("digraph title case") << u"ǆemal"_s << u"ǅemal"_s;
    // Indexes 3 and 7 are the last letters of the two words.
    QTest::newRow("final sigma") << u"ΟΔΟΣ ΣΑΣ"_s << u"Οδος Σας"_s.replace(3, 1, u"ς"_s).replace(7, 1, u"ς"_s);
    QTest::newRow("outside BMP") << u"\U00010428\U00010400"_s << u"\U00010400\U00010428"_s;
    QTest::newRow("uncased script") << u"漢字"_s << u"漢字"_s;
    QTest::newRow("leading combining ypogegrammeni") << u"\u0345"_s << u"\u0399"_s;
    // The mark after the blank takes the capital and the B after it is lowered, so U+0345 counts
    // as a letter although it is a combining mark.
    QTest::newRow("combining mark starts a word") << u"a \u0345B"_s << u"A \u0399b"_s;
    QTest::newRow("only white space") << u" \u00a0 "_s << QString();
}

void TestText::normalise_name()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(text::normalise_name(typed), expected);
}

void TestText::parse_whole_number_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    // Cells must have exactly the column's type, hence the qint64(...) around plain int literals.
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << u"7"_s << true << qint64(7);
    QTest::newRow("blanks around") << u" 7 "_s << true << qint64(7);
    QTest::newRow("plus") << u"+4"_s << true << qint64(4);
    QTest::newRow("minus") << u"-3"_s << true << qint64(-3);
    QTest::newRow("leading zeros") << u"007"_s << true << qint64(7);
    QTest::newRow("underscore") << u"1_000"_s << true << qint64(1000);
    QTest::newRow("underscores between every digit") << u"1_0_0"_s << true << qint64(100);
    QTest::newRow("full-width digits") << u"１２"_s << true << qint64(12);
    QTest::newRow("arabic-indic") << u"\u0664\u0662"_s << true << qint64(42);
    // Each digit is a surrogate pair, so four UTF-16 units give the two digits 1 and 0.
    QTest::newRow("astral digits") << u"\U0001D7D9\U0001D7D8"_s << true << qint64(10);
    QTest::newRow("ideographic space around") << u"\u30005\u3000"_s << true << qint64(5);
    QTest::newRow("max") << u"9223372036854775807"_s << true << std::numeric_limits<qint64>::max();
    // The magnitude is one more than the maximum, so it does not fit a positive qint64 that is
    // negated afterwards.
    QTest::newRow("min") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
    QTest::newRow("zero") << u"-0"_s << true << qint64(0);
    // Rows marked false still need a value to fill the column; the test never compares it.
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("blank") << u"   "_s << false << qint64(0);
    QTest::newRow("fraction") << u"5.0"_s << false << qint64(0);
    QTest::newRow("exponent") << u"1e3"_s << false << qint64(0);
    QTest::newRow("hex") << u"0x10"_s << false << qint64(0);
    QTest::newRow("sign then blank") << u"- 5"_s << false << qint64(0);
    QTest::newRow("sign only") << u"-"_s << false << qint64(0);
    QTest::newRow("two signs") << u"--5"_s << false << qint64(0);
    QTest::newRow("double underscore") << u"1__000"_s << false << qint64(0);
    QTest::newRow("leading underscore") << u"_1"_s << false << qint64(0);
    QTest::newRow("trailing underscore") << u"1_"_s << false << qint64(0);
    QTest::newRow("word") << u"drei"_s << false << qint64(0);
    // Only decimal digits count: ² has a digit value and Ⅻ a numeric one, but neither is a decimal
    // digit.
    QTest::newRow("superscript is no decimal digit") << u"²"_s << false << qint64(0);
    QTest::newRow("roman numeral") << u"Ⅻ"_s << false << qint64(0);
    QTest::newRow("above max") << u"9223372036854775808"_s << false << qint64(0);
    QTest::newRow("below min") << u"-9223372036854775809"_s << false << qint64(0);
    QTest::newRow("far too long") << u"99999999999999999999999"_s << false << qint64(0);
}

void TestText::parse_whole_number()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = text::parse_whole_number(input);
    QCOMPARE(parsed.has_value(), valid);
    // Dereferencing an empty optional is undefined, so the value is read only where the row
    // expects one.
    if (valid)
        QCOMPARE(*parsed, value);
}

void TestText::code_point_order_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("digit before upper") << u"10er"_s << u"Birne"_s;
    // The first characters decide, 1 before 2; the numbers 10 and 2 are not weighed.
    QTest::newRow("digits by character") << u"10er"_s << u"2er"_s;
    QTest::newRow("upper before lower") << u"Zucker"_s << u"apfel"_s;
    QTest::newRow("prefix first") << u"Kaffee"_s << u"Kaffee Filter"_s;
    QTest::newRow("umlaut after ascii") << u"kaffee"_s << u"Äpfel"_s;
    // UTF-16 order would put U+FFFD after the astral character.
    QTest::newRow("BMP end before astral") << u"\uFFFD"_s << u"\U0001F600"_s;
    // U+10000 is stored as D800 DC00, so comparing units would put it before E000, while by code
    // point E000 is the smaller.
    QTest::newRow("private use before astral") << u"\uE000"_s << u"\U00010000"_s;
}

void TestText::code_point_order()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QVERIFY(text::code_point_less(a, b));
    // Together with the check of a against itself, this covers what a sort needs from its
    // comparison: never true both ways round, and false for equal strings.
    QVERIFY(!text::code_point_less(b, a));
    QVERIFY(!text::code_point_less(a, a));
    // Code-point order is the order of the UTF-8 bytes.
    QVERIFY(a.toUtf8() < b.toUtf8());
}

void TestText::sort_code_points()
{
    QStringList names{u"Äpfel"_s,  u"kaffee"_s, u"apfel"_s, u"Zucker"_s, u"Kaffee Filter"_s,
                      u"Kaffee"_s, u"Birne"_s,  u"2er"_s,   u"10er"_s};
    // Sorts the list in place. Digits come first, then capitals, then small letters, and Ä
    // (U+00C4) after all of ASCII.
    text::sort_code_points(names);
    const QStringList expected{u"10er"_s,   u"2er"_s,   u"Birne"_s,  u"Kaffee"_s, u"Kaffee Filter"_s,
                               u"Zucker"_s, u"apfel"_s, u"kaffee"_s, u"Äpfel"_s};
    QCOMPARE(names, expected);
}

// The APPLESS form creates no application object, which these plain function calls do without. The
// .moc include has to follow because the Q_OBJECT class is defined in a source file, not a header.
QTEST_APPLESS_MAIN(TestText)
#include "tst_text.moc"
