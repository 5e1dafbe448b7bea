// The text rules and the data file's reader against independent references,
// over many random cases: ICU itself for lower case and code-point order,
// nlohmann's JSON reader for what a file holds. The fixed seeds make every
// run check the same cases.
#include "store/bestand.h"
#include "store/data_file.h"
#include "text/text.h"

#include <nlohmann/json.hpp>
#include <unicode/ustring.h>

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <limits>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

const UChar* u(const QString& s)
{
    return reinterpret_cast<const UChar*>(s.utf16());
}

QString icu_lower(const QString& s)
{
    QString out(s.size() * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), u(s), int32_t(s.size()), "", &status);
    if (U_FAILURE(status))
        qFatal("u_strToLower: %s", u_errorName(status));
    out.truncate(n);
    return out;
}

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Characters as names hold them: mostly ASCII and Latin-1, then anything
// of the BMP (lone surrogates included), characters above it, and those
// with special case rules.
QString random_text(QRandomGenerator& random, int max_length)
{
    static const char16_t SPECIAL[] = {u'Σ',      u'σ', u'ς', u'İ',      u'ı',      u'ẞ',      u'ß',
                                       u'ǅ',      u'Ǆ', u'ǆ', u'\u0345', u'\u0307', u'\u00AD', u'\u007F',
                                       u'\u2019', u'ÿ', u'µ', u'Ÿ',      u'K',      u'Å',      u'ﬀ'};
    QString s;
    const int length = int(random.bounded(max_length + 1));
    for (int i = 0; i < length; ++i) {
        const quint32 kind = random.bounded(100);
        if (kind < 55) {
            s += QChar(char16_t(random.bounded(0x20, 0x7F)));
        } else if (kind < 60) {
            s += QChar(char16_t(random.bounded(0x20)));
        } else if (kind < 78) {
            s += QChar(char16_t(random.bounded(0x80, 0x100)));
        } else if (kind < 88) {
            s += QChar(char16_t(random.bounded(0x100, 0x10000)));
        } else if (kind < 93) {
            const char32_t c = char32_t(random.bounded(0x10000, 0x110000));
            s += QChar(QChar::highSurrogate(c));
            s += QChar(QChar::lowSurrogate(c));
        } else {
            s += QChar(SPECIAL[random.bounded(int(std::size(SPECIAL)))]);
        }
    }
    return s;
}

// The same text with one unit changed, removed or added somewhere.
QString edited(QRandomGenerator& random, QString s)
{
    const QString other = random_text(random, 1);
    const qsizetype at = qsizetype(random.bounded(int(s.size()) + 1));
    switch (random.bounded(3)) {
    case 0:
        if (at < s.size() && !other.isEmpty())
            s[at] = other.at(0);
        break;
    case 1:
        if (at < s.size())
            s.remove(at, 1);
        break;
    default:
        s.insert(at, other);
    }
    return s;
}

bool has_lone_surrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// An inventory file as a program might write it, at random: names with
// escapes, raw UTF-8 and long plain runs, counts of every JSON kind, items
// lacking a count or with further members, white space of every length.
class DocumentWriter {
public:
    explicit DocumentWriter(QRandomGenerator& random)
        : r(random)
    {
    }

    QByteArray document()
    {
        out.clear();
        // A third as this program writes them, which are read another way,
        // some with an item or the end in another layout.
        if (r.bounded(3) == 0) {
            written_layout(r.bounded(2) == 0 ? "\n" : "\r\n");
            return out;
        }
        space();
        if (r.bounded(40) == 0) {
            value(0);
        } else {
            out += '{';
            const int items = int(r.bounded(7));
            for (int i = 0; i < items; ++i) {
                if (i > 0)
                    out += ',';
                space();
                // Names repeat now and then.
                if (i > 0 && r.bounded(12) == 0)
                    out += last_name;
                else
                    out += last_name = name();
                space();
                out += ':';
                space();
                r.bounded(60) == 0 ? value(1) : item();
                space();
            }
            out += '}';
        }
        space();
        return out;
    }

private:
    QRandomGenerator& r;
    QByteArray out;
    QByteArray last_name;

    void written_layout(const char* nl)
    {
        const int items = int(r.bounded(7));
        if (items == 0) {
            out += "{}";
            return;
        }
        out += '{';
        for (int i = 0; i < items; ++i) {
            out += i > 0 ? "," : "";
            // Now and then an item that another program wrote its own way.
            if (r.bounded(8) == 0) {
                space();
                out += i > 0 && r.bounded(3) == 0 ? last_name : last_name = name();
                space();
                out += ':';
                space();
                item();
                continue;
            }
            out += nl;
            out += "    ";
            out += i > 0 && r.bounded(12) == 0 ? last_name : last_name = name();
            out += ": {";
            out += nl;
            out += "        \"ist\": ";
            count();
            out += ',';
            out += nl;
            out += "        \"soll\": ";
            count();
            out += nl;
            out += "    }";
        }
        out += nl;
        out += '}';
        // Editors leave a line end after it.
        if (r.bounded(3) == 0)
            space();
    }

    void space()
    {
        static const char WHITE[] = {' ', ' ', ' ', '\n', '\r', '\t'};
        const int n = r.bounded(3) == 0 ? 0 : int(r.bounded(r.bounded(4) == 0 ? 20 : 3));
        for (int i = 0; i < n; ++i)
            out += WHITE[r.bounded(int(std::size(WHITE)))];
    }

    QByteArray name()
    {
        static const char* const PIECES[] = {
            "a",
            "Z",
            " ",
            "0",
            "Kaffee",
            "Bio-Sonnenblumenöl",
            "\\\"",
            "\\\\",
            "\\/",
            "\\b",
            "\\f",
            "\\n",
            "\\r",
            "\\t",
            "\\u00e4",
            "\\u00C4",
            "\\u0000",
            "\\u001f",
            "\\ufeff",
            "\\ud83d\\ude00",
            "\xC3\xA4",
            "\xE2\x82\xAC",
            "\xF0\x9F\x98\x80",
            "\xEF\xBB\xBF",
            "x\\u0069",
            "abcdefghijklmnopq",
        };
        QByteArray s = "\"";
        const int n = int(r.bounded(r.bounded(5) == 0 ? 12 : 5));
        for (int i = 0; i < n; ++i)
            s += PIECES[r.bounded(int(std::size(PIECES)))];
        return s + '"';
    }

    void count()
    {
        // Mostly whole numbers; now and then anything else JSON has.
        static const char* const WHOLE[] = {
            "0", "-0", "7", "-3", "42", "123456789012", "9223372036854775807", "-9223372036854775808"};
        static const char* const OTHER[] = {"1.5",
                                            "1e3",
                                            "1.0",
                                            "-1E-2",
                                            "\"1\"",
                                            "true",
                                            "false",
                                            "null",
                                            "[1]",
                                            "{}",
                                            "9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551616"};
        if (r.bounded(30) != 0)
            out += WHOLE[r.bounded(int(std::size(WHOLE)))];
        else
            out += OTHER[r.bounded(int(std::size(OTHER)))];
    }

    void item()
    {
        out += '{';
        static const char* const KEYS[] = {"\"ist\"",       "\"soll\"", "\"ist\"", "\"soll\"",
                                           "\"i\\u0073t\"", "\"x\"",    "\"Ist\""};
        // Mostly "ist" then "soll"; sometimes other orders and members.
        const int members = r.bounded(8) == 0 ? int(r.bounded(5)) : 2;
        for (int i = 0; i < members; ++i) {
            if (i > 0)
                out += ',';
            space();
            out += members == 2 && r.bounded(10) != 0 ? KEYS[i] : KEYS[r.bounded(int(std::size(KEYS)))];
            space();
            out += ':';
            space();
            r.bounded(30) == 0 ? value(2) : count();
            space();
        }
        out += '}';
    }

    void value(int depth)
    {
        switch (r.bounded(depth > 3 ? 4 : 6)) {
        case 0:
            count();
            break;
        case 1:
            out += name();
            break;
        case 2:
            out += "null";
            break;
        case 3:
            out += "-12.5e+3";
            break;
        case 4:
            out += '[';
            for (int i = 0, n = int(r.bounded(3)); i < n; ++i) {
                if (i > 0)
                    out += ',';
                space();
                value(depth + 1);
            }
            out += ']';
            break;
        default:
            out += '{';
            for (int i = 0, n = int(r.bounded(3)); i < n; ++i) {
                if (i > 0)
                    out += ',';
                out += name();
                out += ':';
                value(depth + 1);
            }
            out += '}';
        }
    }
};

// A few bytes changed, removed or added: most such files are no JSON.
void mutate(QRandomGenerator& r, QByteArray& doc)
{
    static const char BYTES[] = {'"', '\\', ' ', '\n', '{',    '}',    '[',    ']',    ':',    ',',    'u',    '0',
                                 'e', '-',  '.', 'a',  '\x01', '\x1f', '\x7f', '\x80', '\xC3', '\xE2', '\xF0', '\xFF'};
    for (int edits = int(r.bounded(1, 4)); edits > 0; --edits) {
        const qsizetype at = qsizetype(r.bounded(int(doc.size()) + 1));
        const char b = BYTES[r.bounded(int(std::size(BYTES)))];
        switch (r.bounded(3)) {
        case 0:
            if (at < doc.size())
                doc[at] = b;
            break;
        case 1:
            if (at < doc.size())
                doc.remove(at, 1);
            break;
        default:
            doc.insert(at, b);
        }
    }
}

using Items = QList<store::Item>;

struct Reference {
    std::optional<Items> items;
    // nlohmann refuses lone surrogate escapes, which this reader keeps as
    // code units (tst_store tests those), and numbers beyond a double,
    // which JSON allows; such files are not compared.
    bool not_comparable = false;
};

std::optional<qint64> whole_number(const nlohmann::ordered_json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned() && value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(value.get<quint64>());
    return std::nullopt;
}

// What the file holds by nlohmann's reader and the inventory's rules: one
// object whose every member, as it stands, is an object with whole numbers
// at "ist" and "soll"; a name given twice keeps its first place.
Reference reference_parse(const QByteArray& doc)
{
    // nlohmann skips a byte-order mark; JSON has none.
    if (doc.startsWith("\xEF\xBB\xBF"))
        return {};
    bool every_item_whole = true;
    const auto check = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        using Event = nlohmann::ordered_json::parse_event_t;
        if (depth == 1 && (event == Event::value || event == Event::array_end))
            every_item_whole = false;
        if (depth == 1 && event == Event::object_end) {
            const auto ist = parsed.find("ist");
            const auto soll = parsed.find("soll");
            if (ist == parsed.end() || soll == parsed.end() || !whole_number(*ist) || !whole_number(*soll))
                every_item_whole = false;
        }
        return true;
    };
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(doc.begin(), doc.end(), check);
    } catch (const nlohmann::json::parse_error& e) {
        Reference none;
        none.not_comparable = std::string(e.what()).find("surrogate") != std::string::npos;
        return none;
    } catch (const nlohmann::json::out_of_range&) {
        Reference none;
        none.not_comparable = true;
        return none;
    }
    if (!j.is_object() || !every_item_whole)
        return {};
    Items items;
    for (const auto& [key, value] : j.items()) {
        // A leading U+FEFF is a character of the name here.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        items.append({utf8(QByteArray::fromStdString(key)), *whole_number(value["ist"]), *whole_number(value["soll"])});
    }
    return {items};
}

} // namespace

class TestReference : public QObject {
    Q_OBJECT
private slots:
    void lower_is_icus();
    void code_point_order_is_icus();
    void reader_agrees_with_nlohmann();
    void bestand_is_a_plain_list();
    void writer_agrees_with_nlohmann();
};

// Every unit of the BMP on its own, and every character alone and after a
// cased one for lower_is(), which maps character by character; then random
// texts; lower_is() against ICU's lower case of the same text and of a near
// neighbour of it.
void TestReference::lower_is_icus()
{
    for (char32_t c = 0; c < 0x10000; ++c) {
        const QString s{QChar(char16_t(c))};
        if (text::lower(s) != icu_lower(s))
            QFAIL(qPrintable(u"lower(U+%1)"_s.arg(uint(c), 4, 16, QLatin1Char('0'))));
    }
    for (char32_t c = 0; c < 0x110000; ++c) {
        const QString alone = QString::fromUcs4(&c, 1);
        for (const QString& s : {alone, QString(u"A"_s + alone)}) {
            if (!text::lower_is(s, icu_lower(s)))
                QFAIL(qPrintable(u"lower_is(U+%1)"_s.arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
    }
    QRandomGenerator random(24001);
    constexpr int CASES = 1'000'000;
    for (int i = 0; i < CASES; ++i) {
        const QString s = random_text(random, 16);
        const QString expected = icu_lower(s);
        const QString got = text::lower(s);
        if (got != expected)
            QFAIL(qPrintable(u"lower(%1): %2, ICU %3"_s.arg(s, got, expected)));
        const QString other = random.bounded(2) == 0 ? edited(random, expected) : edited(random, s);
        if (!text::lower_is(s, expected) || text::lower_is(s, other) != (other == expected))
            QFAIL(qPrintable(u"lower_is(%1, %2)"_s.arg(s, other)));
    }
}

void TestReference::code_point_order_is_icus()
{
    QRandomGenerator random(24002);
    constexpr int CASES = 1'000'000;
    int by_bytes = 0;
    const QString ascii = u"Bio-Sonnenblumenöl kaltgepresst"_s;
    for (int i = 0; i < CASES; ++i) {
        // Now and then a long ASCII beginning, which keys take in one step.
        const QString a =
            ascii.left(random.bounded(4) == 0 ? qsizetype(random.bounded(10, 19)) : 0) + random_text(random, 24);
        // Mostly a near neighbour, so that the texts differ late.
        const QString b = random.bounded(4) == 0 ? random_text(random, 24) : edited(random, a);
        const int expected = sign(u_strCompare(u(a), int32_t(a.size()), u(b), int32_t(b.size()), true));
        const int got = sign(text::compare_code_points(a, b));
        if (got != expected)
            QFAIL(qPrintable(u"compare(%1, %2): %3, ICU %4"_s.arg(a, b).arg(got).arg(expected)));
        // Keys that differ give the same order.
        // Code-point order is the order of the UTF-8 bytes.
        if (!has_lone_surrogate(a) && !has_lone_surrogate(b)) {
            ++by_bytes;
            const int bytes = sign(a.toUtf8().compare(b.toUtf8()));
            if (got != bytes)
                QFAIL(qPrintable(u"compare(%1, %2): %3, UTF-8 bytes %4"_s.arg(a, b).arg(got).arg(bytes)));
        }
    }
    QVERIFY(by_bytes > CASES / 2);

    // The map sorts as ICU's order does, with many names alike in front.
    store::Bestand bestand;
    QStringList names;
    for (int i = 0; i < 20'000; ++i) {
        const QString name = (random.bounded(2) == 0 ? u"Bio-Sonnenblumenöl"_s : QString()) + random_text(random, 6);
        if (!bestand.contains(name)) {
            bestand.store({name, i, i});
            names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return u_strCompare(u(a), int32_t(a.size()), u(b), int32_t(b.size()), true) < 0;
    });
    QStringList sorted;
    for (const store::Item& item : bestand.sorted())
        sorted.append(item.name);
    QCOMPARE(sorted, names);

    // Texts given more than once, and short ones that begin others.
    QStringList pool;
    for (int i = 0; i < 300; ++i)
        pool.append(random_text(random, 3));
    QStringList drawn;
    QList<text::TaggedText> tagged;
    for (int i = 0; i < 30'000; ++i)
        drawn.append(pool.at(random.bounded(int(pool.size()))));
    for (qsizetype i = 0; i < drawn.size(); ++i)
        tagged.append({drawn.at(i), i});
    text::sort_code_points(tagged);
    QStringList by_icu = drawn;
    std::sort(by_icu.begin(), by_icu.end(), [](const QString& a, const QString& b) {
        return u_strCompare(u(a), int32_t(a.size()), u(b), int32_t(b.size()), true) < 0;
    });
    QStringList ours;
    for (const text::TaggedText& t : tagged) {
        QCOMPARE(t.text, QStringView(drawn.at(t.tag)));
        ours.append(t.text.toString());
    }
    QCOMPARE(ours, by_icu);
}

void TestReference::reader_agrees_with_nlohmann()
{
    QRandomGenerator random(24003);
    DocumentWriter writer(random);
    constexpr int CASES = 100'000;
    int compared = 0;
    int readable = 0;
    for (int i = 0; i < CASES; ++i) {
        QByteArray doc = writer.document();
        if (random.bounded(3) == 0)
            mutate(random, doc);
        const Reference expected = reference_parse(doc);
        if (expected.not_comparable)
            continue;
        ++compared;
        const std::optional<store::Bestand> got = store::data_file::parse(doc);
        if (got.has_value() != expected.items.has_value())
            QFAIL(qPrintable(u"%1: read %2, nlohmann %3"_s.arg(QString::fromUtf8(doc.toPercentEncoding(" {}:,\"")))
                                 .arg(got.has_value())
                                 .arg(expected.items.has_value())));
        if (store::data_file::is_inventory(doc) != got.has_value())
            QFAIL("is_inventory disagrees with parse");
        if (!got)
            continue;
        ++readable;
        const Items items(got->begin(), got->end());
        if (items != *expected.items)
            QFAIL(qPrintable(u"%1: items differ"_s.arg(QString::fromUtf8(doc.toPercentEncoding(" {}:,\"")))));
    }
    qInfo("%d files compared, %d of them readable", compared, readable);
    // Nearly all compared, and both kinds in numbers.
    QVERIFY2(compared > CASES * 99 / 100 && readable > CASES / 5 && compared - readable > CASES / 5,
             qPrintable(u"%1 compared, %2 readable"_s.arg(compared).arg(readable)));
}

// The map's index against the plainest map there is: a list searched from
// the front. Few names, so that they come back: replaced, removed and
// stored again, while the map grows and shrinks.
void TestReference::bestand_is_a_plain_list()
{
    QRandomGenerator random(24004);
    constexpr int STEPS = 300'000;
    store::Bestand bestand;
    Items reference;
    const auto position = [&reference](const QString& name) {
        for (qsizetype i = 0; i < reference.size(); ++i) {
            if (reference.at(i).name == name)
                return i;
        }
        return qsizetype(-1);
    };
    for (int step = 0; step < STEPS; ++step) {
        const int names = 1 + (step / 2000) % 400;
        const QString name = u"n%1"_s.arg(random.bounded(names));
        const qsizetype at = position(name);
        const quint32 what = random.bounded(100);
        if (what < 55) {
            const store::Item item{name, qint64(step), qint64(random.bounded(10))};
            bestand.store(item);
            if (at < 0)
                reference.append(item);
            else
                reference[at] = item;
        } else if (what < 80) {
            QCOMPARE(bestand.remove(name), at >= 0);
            if (at >= 0)
                reference.removeAt(at);
        } else if (what < 99) {
            const store::Item* found = std::as_const(bestand).find(name);
            QCOMPARE(found != nullptr, at >= 0);
            if (found)
                QCOMPARE(*found, reference.at(at));
        } else {
            // A copy goes on in place of the map.
            store::Bestand copy = bestand;
            if (random.bounded(2) == 0)
                copy.reserve(qsizetype(random.bounded(1000)));
            bestand = copy;
        }
        if (step % 97 == 0)
            QCOMPARE(Items(bestand.begin(), bestand.end()), reference);
    }
    QCOMPARE(Items(bestand.begin(), bestand.end()), reference);
}

// The file's bytes as nlohmann's writer gives them with four-space indents
// and ASCII escapes, for maps built by storing, replacing and removing
// names of every kind of character (no lone surrogates: nlohmann holds
// UTF-8).
void TestReference::writer_agrees_with_nlohmann()
{
    QRandomGenerator random(24005);
    constexpr int MAPS = 20'000;
    qint64 names = 0;
    for (int m = 0; m < MAPS; ++m) {
        store::Bestand bestand;
        const int steps = int(random.bounded(1, 30));
        for (int step = 0; step < steps; ++step) {
            QString name = random_text(random, 10);
            if (has_lone_surrogate(name))
                continue;
            if (random.bounded(8) == 0 && !bestand.empty())
                name = (bestand.begin() + random.bounded(int(bestand.size())))->name;
            if (random.bounded(10) == 0)
                bestand.remove(name);
            else
                bestand.store({name, qint64(random.generate64()), qint64(random.bounded(-1000, 1000))});
        }
        nlohmann::ordered_json reference = nlohmann::ordered_json::object();
        for (const store::Item& item : bestand)
            reference[item.name.toStdString()] = {{"ist", item.ist}, {"soll", item.soll}};
        names += bestand.size();
        const QByteArray expected = QByteArray::fromStdString(reference.dump(4, ' ', true));
        if (store::data_file::serialise(bestand, platform::LineEnd::Lf) != expected)
            QFAIL(qPrintable(u"map %1 written otherwise"_s.arg(m)));
    }
    qInfo("%lld names written in %d maps", names, MAPS);
}

QTEST_APPLESS_MAIN(TestReference)
#include "tst_reference.moc"
