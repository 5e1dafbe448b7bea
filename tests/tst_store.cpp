/*
 * Tests the inventory's store, from the bytes of its JSON file up to several processes that write
 * it at once or are killed while they do. The first tests are mostly about bytes: they hold the
 * parser against expected items, its faster readers against the general scanner, and the writer
 * against a second JSON library. The others save and load in a fresh data folder and then check
 * both the file's content and which files lie beside it. Faults come from process-wide hooks,
 * special file systems, links and a child program that saves until it is killed. The hooks and
 * APPDATA outlive a test, so each test must set up its own folder and lift its faults.
 */
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/system.h"
#include "store/data_file.h"
#include "store/json_scanner.h"
#include "store/store.h"
#include "support/faulty_file.h"
#include "support/sanitized.h"
#include "support/test_folder.h"

#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using store::Bestand;
using store::Item;
using Items = QList<Item>;

// The data tables keep their columns as meta types, so that these types can stand in addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Items)
Q_DECLARE_METATYPE(store::testing::ReadStep)
Q_DECLARE_METATYPE(std::optional<store::data_file::testing::Reader>)

namespace store::data_file::testing {
// For QCOMPARE's message.
char* toString(const std::optional<Reader>& reader)
{
    // Looked up by the enumerator's number: the list must follow the order of Reader's
    // enumerators, and a new reader needs its entry here, or the index runs past the end.
    static const char* const NAMES[] = {"WrittenLayout", "AnyLayout", "Scanner"};
    // QCOMPARE frees the text with delete[], so it must be a copy made by qstrdup and not the
    // literal itself.
    return qstrdup(reader ? NAMES[int(*reader)] : "no reader (not an inventory)");
}
} // namespace store::data_file::testing

// What keeps a save from going through, for the texts that name paths.
enum class Blocked { NoFolder, LockHeld, FolderAtDataFile, DataFileHeldOpen };
Q_DECLARE_METATYPE(Blocked)

namespace {

// Items go in one after the other, so the list's order becomes the map's order, and a name given
// twice keeps its first place with the later counts.
Bestand bestand_of(const Items& items)
{
    Bestand b;
    for (const Item& item : items)
        b.store(item);
    return b;
}

// Keeps the map's own order, so comparing two such lists checks the order of the items as well as
// their counts.
Items items_of(const Bestand& b)
{
    return Items(b.begin(), b.end());
}

// The layout as the program writes it: four spaces for each level, non-ASCII letters as lower-case
// escapes, and no line break after the last brace.
const QByteArray WORKED_EXAMPLE_LF = "{\n"
                                     "    \"\\u00c4pfel\": {\n"
                                     "        \"ist\": 0,\n"
                                     "        \"soll\": 6\n"
                                     "    },\n"
                                     "    \"Kaffee\": {\n"
                                     "        \"ist\": 3,\n"
                                     "        \"soll\": 5\n"
                                     "    }\n"
                                     "}";

// Meant for text with bare line feeds; a CR LF already in it would become CR CR LF. The bytes are
// passed by value because replace() changes them in place.
QByteArray crlf(QByteArray bytes)
{
    return bytes.replace("\n", "\r\n");
}

// Gives no bytes for a missing file too, so callers compare with bytes that are not empty.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ends the whole run on failure: a test that went on with half an input file would report a fault
// of the store that is none.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(path));
}

// Lists hidden and system files as well, so that leftovers of any kind show up, but no folders:
// the folder Sicherung does not appear in the result. Sorted by name, so that it can be compared
// with a fixed list.
QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The two inventories that store_save_child writes in turn.
void two_versions(int items, Bestand (&versions)[2])
{
    // Item 3 is 3 of 0 in one version and -3 of 1 in the other. The targets differ in every item,
    // even in item 0 where both stocks are 0, so a file mixed from both versions equals neither.
    for (int i = 0; i < items; ++i) {
        versions[0].store({u"Gegenstand %1"_s.arg(i), i, 0});
        versions[1].store({u"Gegenstand %1"_s.arg(i), -i, 1});
    }
}

// Stores an item through read-change-write or through save; `changed`
// tells whether the change itself ran.
void store_milch(bool through_modify, bool& changed)
{
    // The flag can turn true only on this path. With save no change function runs, so there a
    // caller's check of the flag says nothing and its checks of the files count.
    if (through_modify) {
        store::modify([&](Bestand& b) {
            changed = true;
            b.store({u"Milch"_s, 1, 1});
            return true;
        });
    } else {
        // Replaces the whole inventory with this one item; had it gone through, the items stored
        // before would be missing from the file.
        store::save(bestand_of({{u"Milch"_s, 1, 1}}));
    }
}

// What a disk gives at a bad sector: EIO here, ERROR_CRC on Windows.
constexpr std::uint32_t IO_ERROR = platform::is_windows() ? 23 : EIO;

QString backup_folder(const TestFolder& folder)
{
    return QDir(folder.data_folder()).filePath(u"Sicherung"_s);
}

// Files that are still being written carry ".neu-" in their names; one that stays after its writer
// has died is a leftover for the next writer.
QStringList unfinished_in(const QString& folder)
{
    return files_in(folder).filter(u".neu-"_s);
}

// Kills a child of the store tests after a random pause, at most `kills`
// times within `budget_ms`, and runs `after_kill` after each until it gives
// false. With `in_the_step`, every second kill comes as soon as it sees the
// child in the step that matters: random pauses alone missed that step on a
// slow machine.
void kill_repeatedly(const std::function<QStringList(int)>& arguments, int kills, int budget_ms, int longest_pause_ms,
                     const std::function<bool(int)>& after_kill, const std::function<bool()>& in_the_step = {})
{
    // The budget is looked at before each kill, so a round once begun is finished even when that
    // exceeds the time.
    QElapsedTimer elapsed;
    elapsed.start();
    for (int kill = 0; kill < kills && elapsed.elapsed() < budget_ms; ++kill) {
        QProcess child;
        child.start(QStringLiteral(STORE_SAVE_CHILD), arguments(kill));
        // Waits for the child's first output, so that the pause is counted from its work and not
        // from the start of the process, which can take longer than the pause itself.
        QVERIFY(child.waitForReadyRead(10000));
        // Kills 1, 3, 5 and so on watch for the step, the even ones pause at random. If the step
        // does not show within ten seconds, the child is killed all the same and the round counts.
        if (in_the_step && kill % 2 == 1) {
            const QDeadlineTimer deadline(10000);
            while (!in_the_step() && !deadline.hasExpired())
                QThread::usleep(200);
        } else {
            // The upper end is left out: a longest pause of 60 gives 5 to 59 ms. It must be
            // greater than 5.
            QTest::qSleep(int(QRandomGenerator::global()->bounded(5, longest_pause_ms)));
        }
        // A hard end: the child gets no chance to remove its files or to give back its lock, which
        // is the state the callers want to look at.
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // A failed check inside after_kill leaves only that function, so the loop has to ask for
        // the failure itself. Otherwise it would go on killing children over a state already known
        // to be wrong.
        if (!after_kill(kill) || QTest::currentTestFailed())
            return;
    }
}

} // namespace

// Has no fields, so no test hands another anything through the object. Qt Test runs the slots in
// the order given here, each once per row where a _data twin stands beside it. What does pass from
// test to test belongs to the process: APPDATA, the date hook and the read fault.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void readers_agree_data();
    void readers_agree();
    void serialise_data();
    void serialise();
    void serialise_matches_reference_writer();
    void names_round_trip();
    void names_kept_exactly_data();
    void names_kept_exactly();
    void one_grammar_with_the_import_data();
    void one_grammar_with_the_import();
    void map_order();
    void fehlmenge_data();
    void fehlmenge();

    void first_start_creates_folder();
    void empty_map_is_two_bytes();
    void plain_file_at_data_folder();
    void missing_data_folder_fails_save();
    void save_waits_for_a_reader();
    void unreadable_file_is_kept_before_save();
    void readable_file_is_not_kept();
    void save_keeps_permissions();

    void modify_keeps_other_writes();
    void modify_change_without_write();
    void modify_with_unreadable_file();
    void modify_across_processes();
    void killed_save_leaves_complete_file();

    void read_failure_changes_nothing_data();
    void read_failure_changes_nothing();
    void real_read_failure_changes_nothing();
    void short_read_then_io_error_data();
    void short_read_then_io_error();
    void killed_import_leaves_no_new_files();
    void messages_show_native_paths_data();
    void messages_show_native_paths();
    void daily_copy_data();
    void daily_copy();
    void linked_backup_folder_left_alone();
    void linked_lock_file_refused();
    void killed_daily_copy_leaves_nothing_half_written();
    void lock_left_empty_by_a_killed_save();
    void unprepared_store_says_so();
    void killed_lock_holder_never_blocks();
    void full_disk_is_reported_data();
    void full_disk_is_reported();
    void change_goes_before_its_copy_data();
    void change_goes_before_its_copy();
};

// Files that can be read come first, then those that cannot. Rows of the second kind must give an
// empty list of items, since the test compares that list with what load() returns.
void TestStore::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<Items>("items");

    const Items example{{u"Äpfel"_s, 0, 6}, {u"Kaffee"_s, 3, 5}};
    QTest::newRow("worked example LF") << WORKED_EXAMPLE_LF << true << example;
    QTest::newRow("worked example CR LF") << crlf(WORKED_EXAMPLE_LF) << true << example;
    QTest::newRow("compact, raw umlaut") << "{\"Äpfel\":{\"ist\":0,\"soll\":6},\"Kaffee\":{\"ist\":3,\"soll\":5}}"_ba
                                         << true << example;
    QTest::newRow("white space around") << " \t\r\n{}\r\n "_ba << true << Items{};
    QTest::newRow("empty object") << "{}"_ba << true << Items{};
    QTest::newRow("members in either order")
        << "{\"a\": {\"soll\": 2, \"ist\": 1}}"_ba << true << Items{{u"a"_s, 1, 2}};
    // The unknown member holds an "ist" of its own inside an array; only the counts directly in
    // the item may be taken.
    QTest::newRow("further members ignored")
        << "{\"a\": {\"ist\": 1, \"x\": [1, {\"ist\": \"no\"}], \"soll\": 2, \"y\": {\"z\": null}}}"_ba << true
        << Items{{u"a"_s, 1, 2}};
    // The second "a" brings 9 and 8 but stays in front of "b": the counts come from the last
    // mention and the place from the first.
    QTest::newRow("name twice: later values, earlier place")
        << "{\"a\": {\"ist\": 1, \"soll\": 1}, \"b\": {\"ist\": 2, \"soll\": 2}, \"a\": {\"ist\": 9, \"soll\": 8}}"_ba
        << true << Items{{u"a"_s, 9, 8}, {u"b"_s, 2, 2}};
    // The first "ist" is a text, which alone would make the file unreadable. As the later 4
    // replaces it, a count may be judged only by its last value.
    QTest::newRow("count twice: later value")
        << "{\"a\": {\"ist\": \"x\", \"ist\": 4, \"soll\": 1}}"_ba << true << Items{{u"a"_s, 4, 1}};
    // Nothing is trimmed or refused: the empty name is a name, and blanks around one belong to it.
    QTest::newRow("names as stored") << "{\"\": {\"ist\": 1, \"soll\": 1}, \" kaffee \": {\"ist\": 2, \"soll\": 2}}"_ba
                                     << true << Items{{QString(), 1, 1}, {u" kaffee "_s, 2, 2}};
    QTest::newRow("escaped astral name") << "{\"\\ud83d\\ude00\\\"\\\\\": {\"ist\": -5, \"soll\": 0}}"_ba << true
                                         << Items{{u"\U0001F600\"\\"_s, -5, 0}};
    // All eight short escapes, and one by number with an upper-case digit. The escaped slash is
    // read here, although the writer leaves a slash as it is.
    QTest::newRow("every short escape") << "{\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00C4\": {\"ist\": 1, \"soll\": 1}}"_ba
                                        << true << Items{{u"\"\\/\b\f\n\r\tÄ"_s, 1, 1}};
    QTest::newRow("lone surrogate escape")
        << "{\"\\ud800\": {\"ist\": 1, \"soll\": 1}}"_ba << true << Items{{QString(QChar(0xD800)), 1, 1}};
    // The literal is split after the mark because C++ would read the following "a" as one more
    // digit of \xBF. The two names differ only by the mark and stay two items.
    QTest::newRow("leading byte-order mark in a name")
        << "{\"\xEF\xBB\xBF"
           "a\": {\"ist\": 1, \"soll\": 1}, \"a\": {\"ist\": 2, \"soll\": 2}}"_ba
        << true << Items{{u"\ufeffa"_s, 1, 1}, {u"a"_s, 2, 2}};
    QTest::newRow("escaped member names")
        << "{\"a\": {\"\\u0069st\": 1, \"so\\u006cl\": 2}}"_ba << true << Items{{u"a"_s, 1, 2}};
    QTest::newRow("64-bit limits") << "{\"a\": {\"ist\": -9223372036854775808, \"soll\": 9223372036854775807}}"_ba
                                   << true
                                   << Items{{u"a"_s, std::numeric_limits<qint64>::min(),
                                             std::numeric_limits<qint64>::max()}};

    const Items none;
    QTest::newRow("zero bytes") << QByteArray() << false << none;
    QTest::newRow("white space only") << " \n\t "_ba << false << none;
    // In front of the value the mark makes the file unreadable, while inside a name it is an
    // ordinary character.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF{}"_ba << false << none;
    QTest::newRow("text after value") << "{} x"_ba << false << none;
    QTest::newRow("two values") << "{}{}"_ba << false << none;
    QTest::newRow("comment") << "{} // x"_ba << false << none;
    QTest::newRow("single quotes") << "{'a': {'ist': 1, 'soll': 1}}"_ba << false << none;
    QTest::newRow("trailing comma") << "{\"a\": {\"ist\": 1, \"soll\": 1},}"_ba << false << none;
    QTest::newRow("raw control character") << "{\"a\tb\": {\"ist\": 1, \"soll\": 1}}"_ba << false << none;
    // The byte C4 opens a sequence of two, but the "p" after it is no continuation byte.
    QTest::newRow("not UTF-8") << "{\"\xC4pfel\": {\"ist\": 1, \"soll\": 1}}"_ba << false << none;
    // C0 AF would be a slash written in two bytes instead of one, a form that UTF-8 forbids.
    QTest::newRow("overlong UTF-8") << "{\"\xC0\xAF\": {\"ist\": 1, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("array") << "[]"_ba << false << none;
    QTest::newRow("string") << "\"a\""_ba << false << none;
    QTest::newRow("number") << "1"_ba << false << none;
    QTest::newRow("true") << "true"_ba << false << none;
    QTest::newRow("null") << "null"_ba << false << none;
    QTest::newRow("member not an object") << "{\"a\": 1}"_ba << false << none;
    QTest::newRow("member an array") << "{\"a\": [1, 2]}"_ba << false << none;
    // One faulty item makes the whole file unreadable. Were just "b" dropped, the next save would
    // lose it without a word.
    QTest::newRow("one item lacks soll")
        << "{\"a\": {\"ist\": 1, \"soll\": 1}, \"b\": {\"ist\": 1}, \"c\": {\"ist\": 1, \"soll\": 1}}"_ba << false
        << none;
    QTest::newRow("lacks ist") << "{\"a\": {\"soll\": 1}}"_ba << false << none;
    QTest::newRow("count a text") << "{\"a\": {\"ist\": \"1\", \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count a fraction") << "{\"a\": {\"ist\": 1.5, \"soll\": 1}}"_ba << false << none;
    // 1e2 is the whole number 100, but a count must be written in digits alone; the same goes for
    // 1.0 in the next row.
    QTest::newRow("count with exponent") << "{\"a\": {\"ist\": 1e2, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count 1.0") << "{\"a\": {\"ist\": 1.0, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count true") << "{\"a\": {\"ist\": true, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count null") << "{\"a\": {\"ist\": null, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count an array") << "{\"a\": {\"ist\": [1], \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count an object") << "{\"a\": {\"ist\": {}, \"soll\": 1}}"_ba << false << none;
    // One above the greatest 64-bit number, and in the next row one below the smallest: such a
    // count is refused and neither wrapped around nor cut down to the limit.
    QTest::newRow("count above 64 bits") << "{\"a\": {\"ist\": 9223372036854775808, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("count below 64 bits") << "{\"a\": {\"ist\": -9223372036854775809, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("unknown escape") << "{\"\\x\": {\"ist\": 1, \"soll\": 1}}"_ba << false << none;
    QTest::newRow("short unicode escape") << "{\"\\u12\": {\"ist\": 1, \"soll\": 1}}"_ba << false << none;
}

void TestStore::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(Items, items);
    const std::optional<Bestand> parsed = store::data_file::parse(bytes);
    QCOMPARE(parsed.has_value(), readable);
    if (readable)
        QCOMPARE(items_of(*parsed), items);

    // load() gives the same, and an empty map for every unreadable file.
    TestFolder folder;
    // The same bytes go through the data file this time. For unreadable rows the expected list is
    // empty, which is what load() must give without an error.
    folder.write_db(bytes);
    QCOMPARE(items_of(store::load()), items);
}

void TestStore::readers_agree_data()
{
    using Reader = store::data_file::testing::Reader;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<Reader>>("reader");

    // The names and counts are chosen for the edits below, which search for texts such as "soll":
    // 100. Should an edit find nothing after a change here, the file stays as written, and the
    // rows that expect another reader fail.
    const Bestand three = bestand_of({{u"Äpfel"_s, 0, 6}, {u"Kaffee \"fein\""_s, -3, 5}, {u"Tee"_s, 12, 100}});
    const QByteArray lf = store::data_file::serialise(three, platform::LineEnd::Lf);
    const QByteArray cr_lf = store::data_file::serialise(three, platform::LineEnd::CrLf);

    // What JSON allows after the value is read as the file was written.
    const std::pair<const char*, QByteArray> allowed[] = {
        {"LF", "\n"},
        {"CR LF", "\r\n"},
        {"CR", "\r"},
        {"space", " "},
        {"tab", "\t"},
        {"empty lines", "\n\n\n"},
        {"empty CR LF lines", "\r\n\r\n"},
        {"all four, mixed", " \t\r\n\n\r\t "},
        {"a long run", QByteArray(4096, ' ') + '\n'},
    };
    for (const auto& [name, tail] : allowed) {
        // Bytes after the brace must not send the file on to a slower reader, so the row names the
        // reader for the written layout and does not just ask for success.
        QTest::addRow("LF file, %s after it", name) << lf + tail << std::optional(Reader::WrittenLayout);
        QTest::addRow("CR LF file, %s after it", name) << cr_lf + tail << std::optional(Reader::WrittenLayout);
    }
    // Nothing else may follow, not even what other rules count as white space.
    const std::pair<const char*, QByteArray> refused[] = {
        {"form feed", "\f"},
        {"vertical tab", "\v"},
        {"NUL", QByteArray(1, '\0')},
        {"no-break space", "\xC2\xA0"},
        {"byte-order mark", "\xEF\xBB\xBF"},
        {"line separator", "\xE2\x80\xA8"},
        {"a letter", "\nx"},
        {"a second brace", "\n}"},
        {"a comma", ","},
    };
    // The NUL row's tail is built from a length, because a literal holding just that byte would
    // count as empty and the row would test an unchanged file.
    for (const auto& [name, tail] : refused)
        QTest::addRow("LF file, %s after it", name) << lf + tail << std::optional<Reader>();
    QTest::newRow("LF file cut before its brace") << lf.chopped(1) << std::optional<Reader>();

    // Other layouts, and a file that leaves the layout after an item: the
    // next reader goes on from there.
    QByteArray minified = lf;
    // The order of the steps does not matter here, but each is needed: a count's line of eight
    // blanks and "ist": 0 ends as "ist":0. The single blank inside the name "Kaffee "fein"" stays,
    // as only groups of four go.
    minified.replace("\n", "").replace(": ", ":").replace("    ", "");
    QTest::newRow("minified") << minified << std::optional(Reader::AnyLayout);
    // Every group of four blanks becomes two, so items stand at two and their counts at four.
    QTest::newRow("two-space indent") << QByteArray(lf).replace("    ", "  ") << std::optional(Reader::AnyLayout);
    QTest::newRow("tab indent") << QByteArray(lf).replace("    ", "\t") << std::optional(Reader::AnyLayout);
    QTest::newRow("blanks before colons")
        << QByteArray(lf).replace("\": ", "\" : ") << std::optional(Reader::AnyLayout);
    QByteArray mixed = lf;
    // Changes just the one line feed in front of "Tee"; those after it stay bare, so neither kind
    // of line end holds for the whole file.
    mixed.replace(mixed.lastIndexOf("\n    \"Tee"), 1, "\r\n");
    QTest::newRow("CR LF from the third item on") << mixed << std::optional(Reader::AnyLayout);
    QByteArray swapped = lf;
    // The target now comes before the stock. White space alone no longer explains the difference,
    // so the general scanner has to finish the file.
    swapped.replace("\"ist\": 12,\n        \"soll\": 100", "\"soll\": 100,\n        \"ist\": 12");
    QTest::newRow("third item's counts swapped") << swapped << std::optional(Reader::Scanner);
    QTest::newRow("third item with a further member")
        << QByteArray(lf).replace("\"soll\": 100", "\"soll\": 100, \"x\": [1]") << std::optional(Reader::Scanner);
    // 1000000000000000000 fits into 64 bits, whose limit is near 9.22 times that, yet a number of
    // 19 digits is left to the scanner.
    QTest::newRow("a count of 19 digits")
        << QByteArray(lf).replace("\"soll\": 100", "\"soll\": 1000000000000000000") << std::optional(Reader::Scanner);
    // The fault comes in the last count, after two good items and a change of reader: what was
    // read before it must not be given out as an inventory.
    QTest::newRow("a fraction in the last item")
        << QByteArray(lf).replace("\"soll\": 100", "\"soll\": 100.5") << std::optional<Reader>();
    QTest::newRow("minified from the second item on")
        << lf.left(lf.indexOf(",\n    \"Kaffee")) +
               ",\"Kaffee \\\"fein\\\"\":{\"ist\":-3,\"soll\":5},\"Tee\":{\"ist\":12,"
               "\"soll\":100}}"
        << std::optional(Reader::AnyLayout);
    // A name given again after the hand-over keeps its first place.
    QTest::newRow("first name again, after the layout ends")
        << lf.chopped(2) + ",\n  \"\\u00c4pfel\": {\"soll\": 1, \"ist\": 2}\n}" << std::optional(Reader::Scanner);
    QTest::newRow("first name again, minified")
        << lf.chopped(2) + ",\"\\u00c4pfel\":{\"ist\":2,\"soll\":1}}" << std::optional(Reader::AnyLayout);
    QTest::newRow("empty object, blanks inside") << "{ \n}\n"_ba << std::optional(Reader::Scanner);
}

// The readers for the layout as written and for any white space read what
// the general scanner reads, where they can, and hand over the rest.
void TestStore::readers_agree()
{
    namespace data_file = store::data_file;
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<data_file::testing::Reader>, reader);

    // Checks which reader got to the end, and not just the result: a fast reader that always
    // handed over would still give the right items.
    QCOMPARE(data_file::testing::finishing_reader(bytes), reader);
    // The scanner alone, from the first byte on, is the measure for what parse() puts together
    // from up to three readers.
    const std::optional<Bestand> expected = data_file::testing::parse_by_scanner(bytes);
    const std::optional<Bestand> parsed = data_file::parse(bytes);
    QCOMPARE(parsed.has_value(), reader.has_value());
    QCOMPARE(parsed.has_value(), expected.has_value());
    if (parsed)
        QCOMPARE(items_of(*parsed), items_of(*expected));
    // is_inventory must give the same verdict as parse(), or a file could pass one check and fail
    // the other.
    QCOMPARE(data_file::is_inventory(bytes), reader.has_value());
}

void TestStore::serialise_data()
{
    QTest::addColumn<Items>("items");
    QTest::addColumn<QByteArray>("lf");

    QTest::newRow("worked example") << Items{{u"Äpfel"_s, 0, 6}, {u"Kaffee"_s, 3, 5}} << WORKED_EXAMPLE_LF;
    QTest::newRow("empty map") << Items{} << "{}"_ba;
    // The smallest number is written as a difference since C++ has no negative literals:
    // 9223372036854775808 on its own is already too large for the type.
    QTest::newRow("negative counts")
        << Items{{u"a"_s, -3, -9223372036854775807 - 1}}
        << "{\n    \"a\": {\n        \"ist\": -3,\n        \"soll\": -9223372036854775808\n    }\n}"_ba;
    // The slash stays as it is, while DEL and U+FFFF are escaped with lower-case digits. The last
    // character lies beyond U+FFFF and becomes two escapes, d83d and de00.
    QTest::newRow("escapes")
        << Items{{u"\"\\/\b\f\n\r\t\u0001\u001f\u007f\u00e9\uffff\U0001F600"_s, 1, 2}}
        << "{\n    \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\\u00e9\\uffff\\ud83d\\ude00\": {\n"
           "        \"ist\": 1,\n        \"soll\": 2\n    }\n}"_ba;
}

void TestStore::serialise()
{
    QFETCH(Items, items);
    QFETCH(QByteArray, lf);
    const Bestand b = bestand_of(items);
    QCOMPARE(store::data_file::serialise(b, platform::LineEnd::Lf), lf);
    QCOMPARE(store::data_file::serialise(b, platform::LineEnd::CrLf), crlf(lf));
    // Only the worked example has two items. Its nine line breaks take one byte more each with CR
    // LF: 124 + 9 = 133.
    if (items.size() == 2) {
        QCOMPARE(lf.size(), 124);
        QCOMPARE(crlf(lf).size(), 133);
    }
    // The written file holds ASCII only and loads back unchanged.
    for (char c : lf)
        QVERIFY(uchar(c) < 0x80);
    QCOMPARE(items_of(*store::data_file::parse(lf)), items);

    TestFolder folder;
    store::save(b);
    // Without a named line end serialise uses its default, and save must write those very bytes.
    QCOMPARE(folder.read_db(), store::data_file::serialise(b));
}

// The writer must give what a general JSON library writes with four-space
// indentation and ASCII escapes, for names of every kind of character.
void TestStore::serialise_matches_reference_writer()
{
    // A fixed seed, so that a failing name comes up again in the next run.
    QRandomGenerator random(20261220);
    const char32_t pool[] = {U'a',      U'Z',      U'0',      U' ',          U'"',          U'\\',
                             U'/',      U'\b',     U'\f',     U'\n',         U'\r',         U'\t',
                             U'\u0000', U'\u001f', U'\u007f', U'\u0080',     U'Ä',          U'ß',
                             U'\u2028', U'\ufeff', U'\uffff', U'\U00010000', U'\U0001F600', U'\U0010FFFF'};
    Bestand b;
    nlohmann::ordered_json reference = nlohmann::ordered_json::object();
    for (int i = 0; i < 300; ++i) {
        QString name;
        const int length = int(random.bounded(0, 12));
        // Lengths run from 0 to 11 characters. One beyond U+FFFF adds two code units to the name,
        // so pairs also meet other characters on both sides.
        for (int j = 0; j < length; ++j)
            name += QString::fromUcs4(&pool[random.bounded(int(std::size(pool)))], 1);
        // The stock may be any 64-bit number of either sign, to try long numbers; the target stays
        // between -1000 and 999.
        const qint64 ist = qint64(random.generate64());
        const qint64 soll = qint64(random.bounded(-1000, 1000));
        // Repeats are to be expected, since about one name in twelve is empty. The first one stays
        // in both maps.
        if (b.contains(name))
            continue;
        b.store({name, ist, soll});
        // The ordered kind of JSON object keeps the order of insertion as Bestand does; the
        // library's usual kind would sort by name and the bytes would differ.
        reference[name.toStdString()] = {{"ist", ist}, {"soll", soll}};
    }
    // The arguments ask for four blanks per level and for ASCII only, which are the two rules of
    // the written layout.
    const QByteArray expected = QByteArray::fromStdString(reference.dump(4, ' ', true));
    QCOMPARE(store::data_file::serialise(b, platform::LineEnd::Lf), expected);
    // The way back as well: what the other library wrote must be read as the same map.
    QCOMPARE(*store::data_file::parse(expected), b);
}

void TestStore::names_round_trip()
{
    TestFolder folder;
    const Items items{{u"Ä"_s, 1, 1},
                      {u"\U0001D11E Noten"_s, 2, 2},
                      {u"\"zitiert\" \\ schräg"_s, 3, 3},
                      {u"  Leerzeichen "_s, 4, 4},
                      {u"007"_s, 5, 5}};
    store::save(bestand_of(items));
    QCOMPARE(items_of(store::load()), items);

    // Raw umlauts that another program wrote are read, then written escaped.
    folder.write_db("{\"Äpfel\": {\"ist\": 1, \"soll\": 2}}");
    // Loading resolves raw letters and escapes to the same name, and saving knows one form only,
    // so a load and a save bring a foreign file into the written layout.
    store::save(store::load());
    QVERIFY(folder.read_db().contains("\"\\u00c4pfel\""));
}

// Names are taken as the file holds them: a leading U+FEFF is a character
// of the name, and a lone surrogate escape is kept as its code unit and
// written back as the same escape (as Python's json.dumps does).
void TestStore::names_kept_exactly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("written");

    // The two halves of U+1F600. Each alone or in the wrong order must stay as it is, and only the
    // high one followed by the low one makes the character.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    QTest::newRow("only U+FEFF, raw") << "{\"\xEF\xBB\xBF\": {\"ist\": 1, \"soll\": 1}}"_ba << QStringList{u"\ufeff"_s}
                                      << QByteArrayList{"\"\\ufeff\""};
    // Read with capital and small digits alike, but written back with small ones.
    QTest::newRow("two leading U+FEFF, escaped")
        << "{\"\\ufeff\\uFEFFKaffee\": {\"ist\": 1, \"soll\": 1}}"_ba << QStringList{u"\ufeff\ufeffKaffee"_s}
        << QByteArrayList{"\"\\ufeff\\ufeffKaffee\""};
    QTest::newRow("U+FEFF beside the same name without it")
        << "{\"Kaffee\": {\"ist\": 1, \"soll\": 1}, \"\xEF\xBB\xBFKaffee\": {\"ist\": 2, \"soll\": 2}}"_ba
        << QStringList{u"Kaffee"_s, u"\ufeffKaffee"_s} << QByteArrayList{"\"Kaffee\"", "\"\\ufeffKaffee\""};
    // Half of a pair has no UTF-8 form. Converting the name to UTF-8 on its way through the
    // program would lose it, and the file would come back with another name.
    QTest::newRow("lone high surrogate") << "{\"\\ud83d\": {\"ist\": 1, \"soll\": 1}}"_ba << QStringList{high}
                                         << QByteArrayList{"\"\\ud83d\""};
    QTest::newRow("lone low surrogate, then text") << "{\"\\uDE00x\": {\"ist\": 1, \"soll\": 1}}"_ba
                                                   << QStringList{low + u"x"_s} << QByteArrayList{"\"\\ude00x\""};
    QTest::newRow("low before high") << "{\"\\ude00\\ud83d\": {\"ist\": 1, \"soll\": 1}}"_ba << QStringList{low + high}
                                     << QByteArrayList{"\"\\ude00\\ud83d\""};
    QTest::newRow("high before raw text") << "{\"\\ud83d\xC3\x84\": {\"ist\": 1, \"soll\": 1}}"_ba
                                          << QStringList{high + u"Ä"_s} << QByteArrayList{"\"\\ud83d\\u00c4\""};
    QTest::newRow("paired escapes") << "{\"\\ud83d\\ude00\": {\"ist\": 1, \"soll\": 1}}"_ba
                                    << QStringList{u"\U0001F600"_s} << QByteArrayList{"\"\\ud83d\\ude00\""};
    QTest::newRow("raw astral") << "{\"\xF0\x9F\x98\x80\": {\"ist\": 1, \"soll\": 1}}"_ba
                                << QStringList{u"\U0001F600"_s} << QByteArrayList{"\"\\ud83d\\ude00\""};
}

void TestStore::names_kept_exactly()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, written);
    TestFolder folder;
    folder.write_db(file);
    const Bestand first = store::load();
    QStringList loaded;
    for (const Item& item : first)
        loaded << item.name;
    QCOMPARE(loaded, names);

    store::save(first);
    const QByteArray saved = folder.read_db();
    // The line feed, the four blanks and the colon make sure that the text is found as an item's
    // name and not inside a longer one. With CR LF the pattern fits too, as it begins at the line
    // feed.
    for (const QByteArray& name : written)
        QVERIFY2(saved.contains(QByteArray("\n    " + name + ": {")), saved.constData());
    // A second load must give the same map, so the names do not change by being saved.
    QCOMPARE(store::load(), first);
}

// The data file's reader and the import's check share one notion of a valid
// document: whatever JSON stands beside an item's counts, the file loads
// exactly when the import would take that JSON on its own.
void TestStore::one_grammar_with_the_import_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    // 5000 arrays inside one another are valid: no limit on depth may refuse them, and reading
    // them must not use up the stack.
    QTest::newRow("deep nesting") << QByteArray(5000, '[') + QByteArray(5000, ']') << true;
    QTest::newRow("deep and unclosed") << QByteArray(5000, '[') + "]" << false;
    QTest::newRow("lone surrogate escape") << "\"\\udc00\""_ba << true;
    // The value beside the counts is only checked for its form and never turned into a number, so
    // being too large for a double is no fault.
    QTest::newRow("number beyond double") << "1E400"_ba << true;
    QTest::newRow("bad escape") << "\"\\q\""_ba << false;
    QTest::newRow("raw control character") << "\"\x01\""_ba << false;
    QTest::newRow("leading zero") << "01"_ba << false;
    QTest::newRow("literal cut off") << "nul"_ba << false;
    // ED A0 80 would be the surrogate U+D800 in raw bytes, which UTF-8 forbids, although the same
    // code unit is allowed as an escape.
    QTest::newRow("encoded surrogate") << "\"\xED\xA0\x80\""_ba << false;
}

void TestStore::one_grammar_with_the_import()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QCOMPARE(store::json::is_document(json), valid);
    // The text stands between the two counts, so the reader has to find its exact end and then
    // still reach "soll".
    const QByteArray file = "{\"a\": {\"ist\": 1, \"x\": " + json + ", \"soll\": 2}}";
    QCOMPARE(store::data_file::parse(file).has_value(), valid);
    QCOMPARE(store::data_file::is_inventory(file), valid);
}

void TestStore::map_order()
{
    Bestand b =
        *store::data_file::parse("{\"Zucker\": {\"ist\": 1, \"soll\": 1}, \"Apfel\": {\"ist\": 2, \"soll\": 2}}");
    b.store({u"Milch"_s, 3, 3});
    // Storing a name that is there already changes its counts in place: Zucker stays first with 7
    // and 7, and Milch, being new, comes last.
    b.store({u"Zucker"_s, 7, 7});
    QCOMPARE(items_of(b), (Items{{u"Zucker"_s, 7, 7}, {u"Apfel"_s, 2, 2}, {u"Milch"_s, 3, 3}}));

    QVERIFY(b.remove(u"Zucker"_s));
    QVERIFY(!b.remove(u"Zucker"_s));
    QVERIFY(!b.contains(u"Zucker"_s));
    QCOMPARE(b.find(u"Milch"_s)->ist, 3); // the index follows the removal
    // After a removal the name counts as new: the order is now Apfel, Milch, Zucker, and the old
    // first place is forgotten.
    b.store({u"Zucker"_s, 1, 1});
    QCOMPARE(items_of(b).last().name, u"Zucker"_s);
    QCOMPARE(b.find(u"Apfel"_s)->ist, 2);

    // Exact names: case and white space count.
    b.store({u"zucker"_s, 5, 5});
    QCOMPARE(b.size(), 4);
    QVERIFY(!b.contains(u"Zucker "_s));

    QStringList sorted;
    for (const Item& item : b.sorted())
        sorted << item.name;
    // sorted() gives another order than the map itself, with the capital Z before the small one,
    // so the two names that differ only in case have a fixed order.
    QCOMPARE(sorted, (QStringList{u"Apfel"_s, u"Milch"_s, u"Zucker"_s, u"zucker"_s}));
}

void TestStore::fehlmenge_data()
{
    QTest::addColumn<qint64>("ist");
    QTest::addColumn<qint64>("soll");
    QTest::addColumn<qint64>("fehlmenge");
    constexpr qint64 MIN = std::numeric_limits<qint64>::min();
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    // The expected value is soll minus ist, 5 - 2 = 3, but not below zero and not above the
    // greatest 64-bit number.
    QTest::newRow("below target") << qint64(2) << qint64(5) << qint64(3);
    QTest::newRow("at target") << qint64(5) << qint64(5) << qint64(0);
    QTest::newRow("above target") << qint64(7) << qint64(5) << qint64(0);
    QTest::newRow("negative stock") << qint64(-2) << qint64(5) << qint64(7);
    // MAX - 1 + 1 is just MAX and still fits; in the next row the gap is one larger and is held at
    // MAX.
    QTest::newRow("gap exactly the maximum") << qint64(-1) << MAX - 1 << MAX;
    QTest::newRow("gap one beyond the maximum") << qint64(-1) << MAX << MAX;
    QTest::newRow("minimum stock, zero target") << MIN << qint64(0) << MAX;
    // The true gap is 2 to the power of 64, less one. Plain subtraction would wrap around to -1
    // and then be taken for no gap at all.
    QTest::newRow("widest gap") << MIN << MAX << MAX;
    // Here wrapping around would give 1, a shortage where the stock is as far above the target as
    // it can be.
    QTest::newRow("widest surplus") << MAX << MIN << qint64(0);
    QTest::newRow("minimum target") << qint64(0) << MIN << qint64(0);
    QTest::newRow("both minimum") << MIN << MIN << qint64(0);
}

void TestStore::fehlmenge()
{
    QFETCH(qint64, ist);
    QFETCH(qint64, soll);
    QFETCH(qint64, fehlmenge);
    QCOMPARE(store::fehlmenge(Item{u"a"_s, ist, soll}), fehlmenge);
}

void TestStore::first_start_creates_folder()
{
    QTemporaryDir dir;
    // Three folders that do not exist yet, so every level above the data folder has to be made
    // too.
    const QString appdata = dir.filePath(u"noch/nicht/da"_s);
    // Must be set before prepare_data_folder(), which fixes the folder that db_file(), load() and
    // save() use from then on.
    qputenv("APPDATA", appdata.toUtf8());
    QCOMPARE(store::prepare_data_folder(), std::nullopt);
    QVERIFY(QFileInfo(appdata + u"/Lorvu"_s).isDir());
    QCOMPARE(store::db_file(), appdata + u"/Lorvu/bestand.json"_s);
    // The first start makes the folder but no data file, and a missing file loads as an empty
    // inventory and not as an error.
    QVERIFY(!QFileInfo::exists(store::db_file()));
    QVERIFY(store::load().empty());
}

void TestStore::empty_map_is_two_bytes()
{
    TestFolder folder;
    store::save(Bestand{});
    QCOMPARE(folder.read_db(), "{}"_ba);
    QVERIFY(store::load().empty());
}

void TestStore::plain_file_at_data_folder()
{
    QTemporaryDir dir;
    // A plain file takes the name that the data folder needs, so the folder can neither be made
    // nor written to.
    QFile plain(dir.filePath(u"Lorvu"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("APPDATA", dir.path().toUtf8());
    // Start-up goes on; every load is empty and every save fails.
    QCOMPARE(store::prepare_data_folder(), std::nullopt);
    QVERIFY(store::load().empty());
    QVERIFY_THROWS_EXCEPTION(store::StoreError, store::save(bestand_of({{u"a"_s, 1, 1}})));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, store::modify([](Bestand&) { return true; }));
}

void TestStore::missing_data_folder_fails_save()
{
    TestFolder folder;
    QVERIFY(QDir(folder.data_folder()).removeRecursively());
    try {
        store::save(bestand_of({{u"a"_s, 1, 1}}));
        QFAIL("save into a missing folder succeeded");
    } catch (const store::StoreError& e) {
        QVERIFY(!e.text().isEmpty());
    }
    // The failed save must not bring the folder back: one that was moved or removed while the
    // program ran would otherwise be replaced by an empty one.
    QVERIFY(!QFileInfo::exists(folder.data_folder()));
}

// A virus scanner or a second instance reading the data file for a moment
// must not make the save fail.
void TestStore::save_waits_for_a_reader()
{
    TestFolder folder;
    store::save(bestand_of({{u"a"_s, 1, 1}}));
    QFile reader(folder.db_file());
    QVERIFY(reader.open(QIODevice::ReadOnly)); // shares reading and writing, not deleting
    // The timer fires in this thread's event loop, which runs while QTRY_VERIFY waits below. That
    // is why the save needs a thread of its own: called here, it would keep the file from ever
    // being closed.
    QTimer::singleShot(200, &reader, [&reader] { reader.close(); });
    QString failure;
    // The exception is caught inside the thread, as it would end the program if it left the
    // thread's function. Its text is read only once the thread has finished.
    QThread* saver = QThread::create([&failure] {
        try {
            store::save(bestand_of({{u"b"_s, 2, 2}}));
        } catch (const store::StoreError& e) {
            failure = e.text();
        }
    });
    saver->start();
    QTRY_VERIFY_WITH_TIMEOUT(saver->isFinished(), 10000);
    delete saver;
    QCOMPARE(failure, QString());
    QCOMPARE(store::load().size(), qsizetype(1));
    QVERIFY(store::load().contains(u"b"_s));
    // The save may have tried several times; none of its new files may be left.
    QCOMPARE(QDir(folder.data_folder()).entryList(QDir::Files).filter(u".neu"_s), QStringList());
}

void TestStore::unreadable_file_is_kept_before_save()
{
    TestFolder folder;
    // Valid JSON, but the item lacks its target, so it is no inventory. A user could still repair
    // it by hand, which is why its bytes must not be lost.
    const QByteArray broken = "{\"a\": {\"ist\": 1}}";
    folder.write_db(broken);
    QVERIFY(store::load().empty());
    // Loading changes nothing.
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});

    store::save(bestand_of({{u"neu"_s, 1, 1}}));
    QCOMPARE(items_of(store::load()), (Items{{u"neu"_s, 1, 1}}));
    QStringList kept = files_in(folder.data_folder()).filter(u".unlesbar-"_s);
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.first().startsWith(u"bestand.json.unlesbar-"_s));
    QFile first(QDir(folder.data_folder()).filePath(kept.first()));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), broken);

    // A second unreadable file within the same second never replaces the first copy.
    folder.write_db("[]");
    store::save(bestand_of({{u"neu"_s, 2, 2}}));
    kept = files_in(folder.data_folder()).filter(u".unlesbar-"_s);
    QCOMPARE(kept.size(), 2);
    // Names that differ only at their end say nothing about which copy came first, so the contents
    // are compared without regard to order.
    QByteArrayList contents;
    for (const QString& name : kept) {
        QFile f(QDir(folder.data_folder()).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        contents << f.readAll();
    }
    QVERIFY(contents.contains(broken));
    QVERIFY(contents.contains("[]"_ba));
}

void TestStore::readable_file_is_not_kept()
{
    TestFolder folder;
    store::save(Bestand{});
    store::save(bestand_of({{u"a"_s, 1, 1}}));
    store::save(bestand_of({{u"b"_s, 1, 1}}));
    // Three saves leave the data file alone: no copy set aside, no new file and no lock file.
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
}

void TestStore::save_keeps_permissions()
{
    if (platform::is_windows())
        QSKIP("Windows files have no group and other permission bits");
    TestFolder folder;
    store::save(bestand_of({{u"a"_s, 1, 1}}));
    // A choice that the second save has to carry over, since it puts a new file in the old one's
    // place and that would otherwise get the system's usual rights.
    const QFile::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(folder.db_file(), chosen));
    store::save(bestand_of({{u"b"_s, 1, 1}}));
    // On Unix, Qt also reports what the current user may do in bits of their own. They are taken
    // out, since only the file's own rights were set.
    QCOMPARE(QFile::permissions(folder.db_file()) & ~(QFile::ReadUser | QFile::WriteUser), chosen);
}

void TestStore::modify_keeps_other_writes()
{
    TestFolder folder;
    folder.write_items({{u"Kaffee"_s, 3, 5}});
    // Two windows load their copies; each then makes a change.
    const Bestand first_window = store::load();
    // Both copies are out of date once Milch is stored. The changes below get the map that
    // modify() reads from the file, and these copies are not used any more.
    const Bestand second_window = store::load();
    Q_UNUSED(first_window);
    Q_UNUSED(second_window);

    store::modify([](Bestand& b) {
        b.store({u"Milch"_s, 1, 2});
        return true;
    });
    // Kaffee goes from 3 to 2 in a map that already holds Milch. A change applied to a copy loaded
    // earlier would have written Milch away.
    const Bestand after = store::modify([](Bestand& b) {
        b.find(u"Kaffee"_s)->ist -= 1;
        return true;
    });
    const Items expected{{u"Kaffee"_s, 2, 5}, {u"Milch"_s, 1, 2}};
    QCOMPARE(items_of(after), expected);
    QCOMPARE(items_of(store::load()), expected);
}

void TestStore::modify_change_without_write()
{
    TestFolder folder;
    folder.write_db("{\"a\":{\"ist\":1,\"soll\":1}}");
    // Giving false means "do not write": the caller still gets the map with the change in it, here
    // two items, while the file keeps its one.
    const Bestand seen = store::modify([](Bestand& b) {
        b.store({u"b"_s, 1, 1});
        return false;
    });
    // Nothing written: the file keeps its own layout.
    QCOMPARE(folder.read_db(), "{\"a\":{\"ist\":1,\"soll\":1}}"_ba);
    QCOMPARE(seen.size(), 2);

    // A change that throws writes nothing either.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             store::modify([](Bestand&) -> bool { throw std::runtime_error("abgebrochen"); }));
    QCOMPARE(folder.read_db(), "{\"a\":{\"ist\":1,\"soll\":1}}"_ba);
}

void TestStore::modify_with_unreadable_file()
{
    TestFolder folder;
    folder.write_db("kaputt");
    bool was_empty = false;
    const Bestand after = store::modify([&](Bestand& b) {
        was_empty = b.empty();
        b.store({u"a"_s, 1, 1});
        return true;
    });
    QVERIFY(was_empty);
    QCOMPARE(items_of(after), (Items{{u"a"_s, 1, 1}}));
    // The unreadable bytes are set aside by modify() as by save(), since here too the new file
    // takes their place.
    QCOMPARE(files_in(folder.data_folder()).filter(u".unlesbar-"_s).size(), 1);
}

void TestStore::modify_across_processes()
{
    TestFolder folder;
    constexpr int ROUNDS = 150;
    QList<QProcess*> children;
    // All three are started before the first is waited for, so that their reads and writes
    // overlap. Each raises an item of its own 150 times in the one shared file.
    for (const QString& name : {u"Apfel"_s, u"Birne"_s, u"Milch"_s}) {
        auto* child = new QProcess(this);
        child->start(QStringLiteral(STORE_SAVE_CHILD), {u"increment"_s, name, QString::number(ROUNDS)});
        children << child;
    }
    for (QProcess* child : children) {
        QVERIFY(child->waitForFinished(60000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    // Without the lock and the fresh read, increments of one process would
    // overwrite those of the others.
    const Bestand b = store::load();
    // A single lost write would show as a count below 150, or as a missing item.
    QCOMPARE(b.size(), 3);
    for (const Item& item : b)
        QCOMPARE(item.ist, qint64(ROUNDS));
}

void TestStore::killed_save_leaves_complete_file()
{
    TestFolder folder;
    // So many items make a save long enough for a kill to come in the middle of writing.
    constexpr int ITEMS = 20000;
    Bestand versions[2];
    two_versions(ITEMS, versions);
    store::save(versions[0]);

    QElapsedTimer elapsed;
    elapsed.start();
    int kills = 0;
    int changes_seen = 0;
    Bestand last = versions[0];
    // Ten kills at least, more while the time allows. Starting a process takes
    // far longer on Windows, and longer still under Wine or a sanitizer: the
    // first ten may take their time.
    const int budget_ms = platform::is_windows() ? 40000 : 4000;
    const int limit_ms = platform::is_windows() ? 200000 : 60000;
    while (kills < 60 && (kills < 10 || elapsed.elapsed() < budget_ms)) {
        QVERIFY2(elapsed.elapsed() < limit_ms, "ten kills did not fit into the time limit");
        QProcess child;
        // Each child starts with the version that the file does not hold.
        child.start(QStringLiteral(STORE_SAVE_CHILD),
                    {u"save-loop"_s, QString::number(ITEMS), QString::number((kills + 1) % 2)});
        QVERIFY(child.waitForReadyRead(10000));
        // Long enough for whole saves between kills; a save of this size takes
        // far longer under Wine.
        const int scale = platform::is_windows() ? 20 : 1;
        // 5 to 59 ms, and on Windows twenty times that, 100 to 1180 ms.
        QTest::qSleep(int(QRandomGenerator::global()->bounded(5, 60)) * scale);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        ++kills;

        // The bytes are parsed here and not loaded: load() gives an empty map for a broken file,
        // which would hide what the test looks for.
        const std::optional<Bestand> now = store::data_file::parse(folder.read_db());
        QVERIFY2(now.has_value(), "the data file was left incomplete");
        QVERIFY(*now == versions[0] || *now == versions[1]);
        // Counts the rounds in which the file changed; without one the test would have passed on a
        // file that nobody wrote.
        if (!(*now == last))
            ++changes_seen;
        last = *now;
    }
    // The saves really ran between the kills.
    QVERIFY(changes_seen > 0);
}

// Without the folder that start-up fixes, every writer says so, and nothing
// lands in the working directory.
void TestStore::unprepared_store_says_so()
{
    // An empty working directory, so that any file made by a relative path shows up at the end.
    QTemporaryDir cwd;
    QProcess child;
    child.setWorkingDirectory(cwd.path());
    // A process of its own, because in this one earlier tests have already fixed a data folder.
    child.start(QStringLiteral(STORE_SAVE_CHILD), {u"unprepared"_s});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QString unknown = u"Der Datenordner ist nicht festgelegt: store::prepare_data_folder() muss zuerst laufen."_s;
    // First a "0" and then the same message three times. Carriage returns are taken out, as
    // Windows adds them to printed lines.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).remove(u'\r').split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"0"_s, unknown, unknown, unknown}));
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestStore::read_failure_changes_nothing_data()
{
    QTest::addColumn<store::testing::ReadStep>("step");
    QTest::addColumn<bool>("through_modify");
    QTest::newRow("open fails, modify") << store::testing::ReadStep::Open << true;
    QTest::newRow("read fails, modify") << store::testing::ReadStep::Read << true;
    QTest::newRow("open fails, save") << store::testing::ReadStep::Open << false;
    QTest::newRow("read fails, save") << store::testing::ReadStep::Read << false;
}

// A file that could not be read is no empty inventory: the change is not
// applied, nothing is written or set aside, and the system's text is given.
void TestStore::read_failure_changes_nothing()
{
    QFETCH(store::testing::ReadStep, step);
    QFETCH(bool, through_modify);
    TestFolder folder;
    const QByteArray good = "{\"Kaffee\":{\"ist\":3,\"soll\":5}}";
    folder.write_db(good);
    bool changed = false;
    try {
        // Lives as long as the try block, so the reads below it get the real file again, whether
        // the block ends normally or by the exception.
        const FailingRead failing(step, u"Der Prozess kann nicht auf die Datei zugreifen"_s);
        store_milch(through_modify, changed);
        QFAIL("the change went on after a failed read");
    } catch (const store::StoreError& e) {
        QVERIFY2(e.text().contains(u"Der Prozess kann nicht auf die Datei zugreifen"_s), qPrintable(e.text()));
    }
    // With save no change function runs and the flag is false in any case; for those rows the two
    // checks that follow carry the test.
    QVERIFY(!changed);
    QCOMPARE(folder.read_db(), good);
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
    QCOMPARE(items_of(store::load()), (Items{{u"Kaffee"_s, 3, 5}}));
}

// The same with a failure of the system itself: reading /proc/self/mem from
// its start gives EIO.
void TestStore::real_read_failure_changes_nothing()
{
    if (platform::is_windows())
        QSKIP("/proc/self/mem and symbolic links by QFile::link are Linux's");
    QFile mem(u"/proc/self/mem"_s);
    // Opening works; the error comes only with reading. The comma makes readAll() run first, since
    // error() has nothing to tell before it.
    if (!mem.open(QIODevice::ReadOnly) || (mem.readAll(), mem.error() == QFileDevice::NoError))
        QSKIP("this system reads /proc/self/mem without an error");
    TestFolder folder;
    // The data file is a link to a file that opens but cannot be read, so the store meets the
    // system's own error without any hook.
    QVERIFY(QFile::link(u"/proc/self/mem"_s, folder.db_file()));
    bool changed = false;
    try {
        store::modify([&](Bestand& b) {
            changed = true;
            b.store({u"Milch"_s, 1, 1});
            return true;
        });
        QFAIL("the change went on after a failed read");
    } catch (const store::StoreError& e) {
        QVERIFY2(e.text().contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(e.text()));
    }
    QVERIFY(!changed);
    // Still a link: a save would have put a plain file in its place, and setting it aside would
    // have moved it.
    QVERIFY(QFileInfo(folder.db_file()).isSymLink());
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
}

void TestStore::short_read_then_io_error_data()
{
    QTest::addColumn<bool>("real_disk");
    QTest::addColumn<bool>("through_modify");
    QTest::newRow("injected, modify") << false << true;
    QTest::newRow("injected, save") << false << false;
    QTest::newRow("file system, modify") << true << true;
    QTest::newRow("file system, save") << true << false;
}

// A bad sector gives a short read and then EIO. What came before is no
// inventory of its own: once it was taken for an unreadable file, set aside,
// and the change applied to an empty map.
void TestStore::short_read_then_io_error()
{
    QFETCH(bool, real_disk);
    QFETCH(bool, through_modify);
    TestFolder folder;
    Bestand hundred;
    for (int i = 0; i < 100; ++i)
        hundred.store({u"Gegenstand %1"_s.arg(i), i, 2 * i});
    const QByteArray good = store::data_file::serialise(hundred);
    // The fault comes after 4096 bytes, so the file must be longer than that, or the read would
    // end before reaching it.
    QVERIFY(good.size() > 5000);
    std::optional<FaultyFile> disk;
    if (real_disk) {
        // A file system whose one file fails after 4096 bytes, reached through a link in the data
        // file's place. The other rows use the hook inside the program and so need no right to
        // mount.
        disk.emplace(good, 4096);
        if (!disk->available())
            QSKIP("no right to mount a FUSE file system here");
        QVERIFY(QFile::link(disk->path(), folder.db_file()));
    } else {
        folder.write_db(good);
        platform::testing::set_read_fault(folder.db_file(), 4096, IO_ERROR);
    }
    // The fault belongs to the process and would hit later tests. The guard lifts it on every way
    // out, also when QSKIP or QFAIL returns early.
    const auto restore = qScopeGuard([] { platform::testing::set_read_fault({}, 0, 0); });
    bool changed = false;
    try {
        store_milch(through_modify, changed);
        QFAIL("the change went on after a short read");
    } catch (const store::StoreError& e) {
        // The message must say what was being done and also give the system's reason.
        QVERIFY2(e.text().contains(u"gelesen"_s), qPrintable(e.text()));
        QVERIFY2(e.text().contains(platform::system_message(IO_ERROR)), qPrintable(e.text()));
    }
    QVERIFY(!changed);
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
    if (real_disk) {
        QVERIFY(QFileInfo(folder.db_file()).isSymLink());
    } else {
        // Lifted here already, before the guard does it, because load() below has to get past the
        // 4096 bytes.
        platform::testing::set_read_fault({}, 0, 0);
        QCOMPARE(folder.read_db(), good);
        QCOMPARE(store::load(), hundred);
    }
}

// An import killed while it writes leaves new files behind, those of the
// kept copy too; the next writer removes them, whichever file they were for.
void TestStore::killed_import_leaves_no_new_files()
{
    TestFolder folder;
    folder.write_items({{u"Kaffee"_s, 3, 5}});
    int kept_copy_left = 0;
    // The import's steps take longer on Windows and under a sanitizer: so do
    // the pauses before the kills, to land in the same steps.
    const int scale = platform::is_windows() ? 20 : sanitized() ? 4 : 1;
    const int budget_ms = (platform::is_windows() ? 3000 : 8000) * scale;
    const auto import_loop = [](int) { return QStringList{u"import-loop"_s, u"20000"_s}; };
    // True while a new file for the kept copy lies in the data folder. It serves twice: to choose
    // the moment of a kill and, after it, to tell whether the kill left such a file.
    const auto writing_kept_copy = [&] {
        return !unfinished_in(folder.data_folder()).filter(u".vor-import.neu-"_s).isEmpty();
    };
    // The leftovers are counted before the save, because that save is the next writer and removes
    // them.
    const auto after_kill = [&](int kill) {
        if (writing_kept_copy())
            ++kept_copy_left;
        store::save(bestand_of({{u"nach dem Abbruch"_s, kill, 0}}));
        // A failing QCOMPARE returns without a value, which does not fit a function that gives a
        // bool. The inner function takes that return, and kill_repeatedly then notices the
        // failure.
        [&] {
            QCOMPARE(unfinished_in(folder.data_folder()), QStringList());
            QCOMPARE(unfinished_in(backup_folder(folder)), QStringList());
        }();
        // Three hits are enough; if they do not come, the number of kills or the time ends the
        // loop.
        return kept_copy_left < 3;
    };
    kill_repeatedly(import_loop, 150, budget_ms, 60 * scale, after_kill, writing_kept_copy);
    // The kills did come while the kept copy was being written.
    QVERIFY(kept_copy_left > 0);
}

void TestStore::messages_show_native_paths_data()
{
    QTest::addColumn<Blocked>("blocked");
    QTest::newRow("no data folder for the lock") << Blocked::NoFolder;
    QTest::newRow("lock held elsewhere") << Blocked::LockHeld;
    QTest::newRow("a folder where the data file goes") << Blocked::FolderAtDataFile;
    QTest::newRow("unreadable file held open") << Blocked::DataFileHeldOpen;
}

// Every path that a user reads is in the system's own form: with
// backslashes on Windows.
void TestStore::messages_show_native_paths()
{
    QFETCH(Blocked, blocked);
    TestFolder folder;
    const QString lock = folder.db_file() + u".lock"_s;
    QStringList paths;
    // Declared outside the switch, like the reader below, so that lock and open file last until
    // the save is tried.
    std::optional<store::WriteLock> held;
    QFile reader(folder.db_file());
    switch (blocked) {
    case Blocked::NoFolder:
        QVERIFY(QDir(folder.data_folder()).removeRecursively());
        // The message must name both: the folder that is missing and the lock file that could not
        // be made in it.
        paths = QStringList{folder.data_folder(), lock};
        break;
    case Blocked::LockHeld:
        // The lock is taken by this very process and must keep out its own save as well.
        held.emplace();
        paths = QStringList{lock};
        break;
    case Blocked::FolderAtDataFile:
        // A folder with the data file's name cannot be replaced by a file, so the save fails at
        // its last step.
        QVERIFY(QDir(folder.data_folder()).mkdir(u"bestand.json"_s));
        paths = QStringList{folder.db_file()};
        break;
    case Blocked::DataFileHeldOpen:
        // On Linux an open file can be renamed all the same, so the unreadable file would be set
        // aside and the save would succeed.
        if (!platform::is_windows())
            QSKIP("an open file stops no rename here");
        folder.write_db("kaputt");
        QVERIFY(reader.open(QIODevice::ReadOnly));
        // Only the beginning of the copy's name is known; what follows the hyphen differs from run
        // to run.
        paths = QStringList{folder.db_file(), folder.db_file() + u".unlesbar-"_s};
        break;
    }
    try {
        store::save(bestand_of({{u"a"_s, 1, 1}}));
        QFAIL("the save went through");
    } catch (const store::StoreError& e) {
        for (const QString& path : std::as_const(paths))
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(path)), qPrintable(e.text()));
    }
}

void TestStore::daily_copy_data()
{
    QTest::addColumn<QStringList>("copies_before"); // days that have a copy already
    QTest::addColumn<QString>("before");            // "file", "no file" or "no folder for copies"
    QTest::addColumn<QStringList>("changes");       // one change on each day; each raises ist by one
    QTest::addColumn<QStringList>("copies_after");  // "day=ist" of each copy; ist -1 for one made beforehand
    QTest::addColumn<bool>("reported");

    QStringList fourteen;
    // The days are padded to two digits, "2031-03-01" to "2031-03-14", so that sorting by name is
    // sorting by date.
    for (int day = 1; day <= 14; ++day)
        fourteen << u"2031-03-%1"_s.arg(day, 2, 10, QLatin1Char('0'));
    QStringList after_day_15;
    // Day 1 is left out: days 2 to 14 make 13 copies, and day 15 brings them back to 14.
    for (const QString& day : fourteen.mid(1))
        after_day_15 << day + u"=-1"_s;
    // The copy holds the inventory before the day's change, so it has 0 although the change makes
    // it 1.
    after_day_15 << u"2031-03-15=0"_s;

    QTest::newRow("first change of a day")
        << QStringList{} << u"file"_s << QStringList{u"2031-03-01"_s} << QStringList{u"2031-03-01=0"_s} << false;
    // One copy a day: the second change finds that day's copy and leaves it, so it still shows 0
    // and not 1.
    QTest::newRow("second change the same day")
        << QStringList{} << u"file"_s << QStringList{u"2031-03-01"_s, u"2031-03-01"_s} << QStringList{u"2031-03-01=0"_s}
        << false;
    // The second day's copy shows 1, the state that the first day's change left.
    QTest::newRow("a change the next day")
        << QStringList{} << u"file"_s << QStringList{u"2031-03-01"_s, u"2031-03-02"_s}
        << QStringList{u"2031-03-01=0"_s, u"2031-03-02=1"_s} << false;
    QTest::newRow("day 15 removes day 1")
        << fourteen << u"file"_s << QStringList{u"2031-03-15"_s} << after_day_15 << false;
    // The clock a year ahead for one change, then right again: no copy goes
    // for lying far from that day, and today's is made.
    QStringList ten;
    for (const QString& day : fourteen.mid(0, 10))
        ten << day + u"=-1"_s;
    // The change dated 2032 copies 0, the one after it, back in 2031, copies 1. With the ten from
    // before that makes twelve, which is still under fourteen, so none is removed.
    QTest::newRow("a year ahead and back")
        << fourteen.mid(0, 10) << u"file"_s << QStringList{u"2032-03-11"_s, u"2031-03-11"_s}
        << ten + QStringList{u"2031-03-11=1"_s, u"2032-03-11=0"_s} << false;
    // Fourteen kept by their dates: the one after today counts among them.
    QStringList with_future;
    for (const QString& day : fourteen.mid(1, 12))
        with_future << day + u"=-1"_s;
    // Thirteen days of March and the first of April are fourteen already. The copy of 14 March
    // makes fifteen, and the oldest by date, 1 March, goes.
    QTest::newRow("a copy dated after today")
        << fourteen.mid(0, 13) + QStringList{u"2031-04-01"_s} << u"file"_s << QStringList{u"2031-03-14"_s}
        << with_future + QStringList{u"2031-03-14=0"_s, u"2031-04-01=-1"_s} << false;
    QTest::newRow("nothing to copy yet") << QStringList{} << u"no file"_s << QStringList{u"2031-03-01"_s}
                                         << QStringList{} << false;
    QTest::newRow("unwritable folder") << QStringList{} << u"no folder for copies"_s << QStringList{u"2031-03-01"_s}
                                       << QStringList{} << true;
}

// The copy is made by a change of a separate program, so that its report is
// what that program writes on its standard output.
void TestStore::daily_copy()
{
    QFETCH(QStringList, copies_before);
    QFETCH(QString, before);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, copies_after);
    QFETCH(bool, reported);
    TestFolder folder;
    const QDir copies(backup_folder(folder));
    // Gives a whole data file with the one item. Copies laid out beforehand hold -1, which no
    // change here can produce, so they can be told from those made by the test.
    const auto kaffee = [](qint64 ist) { return store::data_file::serialise(bestand_of({{u"Kaffee"_s, ist, 5}})); };
    if (before != u"no file"_s)
        folder.write_db(kaffee(0));
    // A plain file under the name of the folder for copies, so no copy can be written while the
    // data file itself can.
    if (before == u"no folder for copies"_s) {
        QFile plain(copies.path());
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    if (!copies_before.isEmpty())
        QVERIFY(copies.mkpath(u"."_s));
    for (const QString& day : std::as_const(copies_before)) {
        QFile copy(copies.filePath(u"bestand-%1.json"_s.arg(day)));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(kaffee(-1));
    }

    QByteArray output;
    for (const QString& day : std::as_const(changes)) {
        // A new process for each change, with the day handed to it, so the second change of a day
        // cannot know of the first from memory but has to find the copy on disk.
        QProcess child;
        child.start(QStringLiteral(STORE_SAVE_CHILD), {u"change"_s, day, u"Kaffee"_s});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        output += child.readAllStandardOutput();
    }

    // The change went through in any case.
    QCOMPARE(store::load().find(u"Kaffee"_s)->ist, qint64(changes.size()));
    if (reported) {
        const QList<QByteArray> lines = output.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QString line = QString::fromUtf8(lines.first()).trimmed();
        QVERIFY2(line.startsWith(u"Sicherungskopie nicht angelegt: "_s), qPrintable(line));
        QVERIFY2(line.contains(QDir::toNativeSeparators(copies.path())), qPrintable(line));
        // The file that stood in the way belongs to the user and must still be there as a file.
        QVERIFY(QFileInfo(copies.path()).isFile());
        return;
    }
    QCOMPARE(output, QByteArray());
    QStringList found;
    // Hidden files are listed too, so an unfinished copy left behind would fail on its name below.
    for (const QString& name : copies.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        QFile copy(copies.filePath(name));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const std::optional<Bestand> kept = store::data_file::parse(copy.readAll());
        QVERIFY2(kept && kept->find(u"Kaffee"_s), qPrintable(name));
        QVERIFY2(name.startsWith(u"bestand-"_s) && name.endsWith(u".json"_s), qPrintable(name));
        // "bestand-" has 8 characters and the date 10: from "bestand-2031-03-01.json" and a stock
        // of 0 comes "2031-03-01=0". Sorted by name, these are in the same order as the expected
        // list.
        found << name.mid(8, 10) + u'=' + QString::number(kept->find(u"Kaffee"_s)->ist);
    }
    QCOMPARE(found, copies_after);
}

// A link named Sicherung leads into someone else's folder: no copy goes
// there, nothing there is removed, and the change goes on with one line. A
// file of the user's beside the data file that merely looks like an
// unfinished one of the program's stays as well.
void TestStore::linked_backup_folder_left_alone()
{
    TestFolder folder;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QDir other(elsewhere.path());
    // Two names that look like unfinished files of the program, followed by fifteen old copies,
    // one more than are kept. A clean-up that followed the link would have something to remove for
    // either rule.
    QStringList names{u"foto.neu-1-2"_s, u"bestand-2031-03-01.json.neu-5-1"_s};
    for (int day = 1; day <= 15; ++day)
        names << u"bestand-2020-01-%1.json"_s.arg(day, 2, 10, QLatin1Char('0'));
    // Takes names and contents together, so a file that was overwritten under its own name is
    // noticed as well.
    const auto contents = [&] {
        QStringList seen;
        for (const QString& name : other.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile file(other.filePath(name));
            seen << name + u'=' + (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"?"_s);
        }
        return seen;
    };
    for (const QString& name : std::as_const(names)) {
        QFile file(other.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    const QStringList before = contents();
    const QString users_file = QDir(folder.data_folder()).filePath(u"foto.neu-1-2"_s);
    {
        // The inner block closes the file before the child runs; held open on Windows, it might
        // withstand removal for that reason alone.
        QFile file(users_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("meins");
    }
    folder.write_db(store::data_file::serialise(bestand_of({{u"Kaffee"_s, 0, 5}})));
    std::error_code ec;
    // QFile::link would make a shortcut on Windows and not a symbolic link. With an error code the
    // call does not throw where the right to make links is missing, and the test is skipped.
    std::filesystem::create_directory_symlink(std::filesystem::path(elsewhere.path().toStdU16String()),
                                              std::filesystem::path(backup_folder(folder).toStdU16String()), ec);
    if (ec || !QFileInfo(backup_folder(folder)).isSymLink())
        QSKIP("no symbolic link to a folder can be made here");

    QProcess child;
    child.start(QStringLiteral(STORE_SAVE_CHILD), {u"change"_s, u"2031-03-20"_s, u"Kaffee"_s});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);

    QCOMPARE(store::load().find(u"Kaffee"_s)->ist, qint64(1));
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QString line = QString::fromUtf8(lines.first());
    QVERIFY2(line.startsWith(u"Sicherungskopie nicht angelegt: "_s), qPrintable(line));
    QVERIFY2(line.contains(QDir::toNativeSeparators(backup_folder(folder))), qPrintable(line));
    // Nothing added, removed or rewritten behind the link.
    QCOMPARE(contents(), before);
    QVERIFY(QFileInfo(users_file).isFile());
}

// A link named bestand.json.lock, dangling or not, is refused with its path:
// no file is made where it points, and nothing is saved.
void TestStore::linked_lock_file_refused()
{
    TestFolder folder;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // No file exists there, so the link dangles: opening the lock file through it for writing
    // would create this one.
    const QString target = QDir(elsewhere.path()).filePath(u"fremd"_s);
    const QString lock = folder.db_file() + u".lock"_s;
    std::error_code ec;
    std::filesystem::create_symlink(std::filesystem::path(target.toStdU16String()),
                                    std::filesystem::path(lock.toStdU16String()), ec);
    if (ec || !QFileInfo(lock).isSymLink())
        QSKIP("no symbolic link can be made here");
    try {
        store::save(bestand_of({{u"a"_s, 1, 1}}));
        QFAIL("the save went through");
    } catch (const store::StoreError& e) {
        // The message names the link itself and not the place it points to, since the link is what
        // a user has to remove.
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(lock)), qPrintable(e.text()));
        QVERIFY2(e.text().contains(u"Verknüpfung"_s), qPrintable(e.text()));
    }
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(folder.db_file()));
    // The link is left for the user to deal with; it is neither removed nor replaced by a lock
    // file.
    QVERIFY(QFileInfo(lock).isSymLink());
}

// Each save of the child falls on a new day and so writes a copy of a large
// file; killed at any moment, it leaves every copy complete, and what it
// left unfinished goes with the next change.
void TestStore::killed_daily_copy_leaves_nothing_half_written()
{
    TestFolder folder;
    constexpr int ITEMS = 20000;
    Bestand versions[2];
    two_versions(ITEMS, versions);
    store::save(versions[0]);
    // The saves made here, between the kills, all fall on one fixed day, whatever the real date
    // is. The child has its own days, as this setting holds for this process only.
    store::testing::set_today([] { return QDate(2030, 1, 1); });
    const auto restore = qScopeGuard([] { store::testing::set_today({}); });
    int unfinished_copies = 0;
    QSet<QString> copies_seen;
    const int budget_ms = platform::is_windows() ? 60000 : 8000;
    const int scale = platform::is_windows() ? 20 : 1;
    // Each child starts on days of its own, so that its first save makes a copy too.
    const auto daily_loop = [&](int kill) {
        // Child 0 gets 1000, child 1 gets 2000 and so on: a day that already had its copy would
        // need none, and the kill would find nothing being written.
        return QStringList{u"daily-loop"_s, QString::number(ITEMS), QString::number(1000 * (kill + 1))};
    };
    const auto writing_copy = [&] { return !unfinished_in(backup_folder(folder)).isEmpty(); };
    const auto check = [&] {
        const QDir copies(backup_folder(folder));
        // Counted before anything is saved here, because the save at the end of this check removes
        // what the child left.
        if (writing_copy())
            ++unfinished_copies;
        // The pattern takes finished copies only: names of unfinished ones go on after ".json" and
        // do not match.
        for (const QString& name : copies.entryList({u"bestand-*.json"_s}, QDir::Files)) {
            QFile copy(copies.filePath(name));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            const std::optional<Bestand> kept = store::data_file::parse(copy.readAll());
            // Either version will do, since the child was killed at an unknown point between the
            // two, but it has to be one of them whole.
            QVERIFY2(kept && (*kept == versions[0] || *kept == versions[1]), qPrintable(name));
            copies_seen.insert(name);
        }
        // This is the next change after the kill, and the one that has to remove the unfinished
        // files.
        store::save(versions[0]);
        QCOMPARE(unfinished_in(copies.path()), QStringList());
    };
    kill_repeatedly(
        daily_loop, 100, budget_ms, 80 * scale,
        [&](int) {
            check();
            // Goes on until three kills have hit a copy being written and three different copies
            // have been seen.
            return unfinished_copies < 3 || copies_seen.size() < 3;
        },
        writing_copy);
    // Copies were made between the kills, and kills came while one was written.
    QVERIFY(copies_seen.size() > 0);
    QVERIFY(unfinished_copies > 0);
}

// A save killed after creating the lock file but before writing to it left
// an empty one, which once held every save for seconds and then failed it.
void TestStore::lock_left_empty_by_a_killed_save()
{
    TestFolder folder;
    QFile lock(folder.db_file() + u".lock"_s);
    // Opened and closed without writing: the lock file exists but says nothing about who holds it.
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    QElapsedTimer elapsed;
    elapsed.start();
    store::save(bestand_of({{u"a"_s, 1, 1}}));
    // Under a second means that the empty file was not waited for as if somebody still held the
    // lock.
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(items_of(store::load()), (Items{{u"a"_s, 1, 1}}));
    // The lock file is gone as well, so the old one was taken over and given back, not just passed
    // by.
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
}

void TestStore::killed_lock_holder_never_blocks()
{
    TestFolder folder;
    QElapsedTimer elapsed;
    elapsed.start();
    int kills = 0;
    // Twenty kills at least, more while the time allows: starting a process
    // takes far longer under Wine, the more so on a busy machine.
    const int budget_ms = platform::is_windows() ? 60000 : 5000;
    const int limit_ms = platform::is_windows() ? 300000 : 60000;
    while (kills < 150 && (kills < 20 || elapsed.elapsed() < budget_ms)) {
        QVERIFY2(elapsed.elapsed() < limit_ms, "twenty kills did not fit into the time limit");
        QProcess child;
        // One item: the child spends most of its time taking and dropping the lock.
        child.start(QStringLiteral(STORE_SAVE_CHILD), {u"save-loop"_s, u"1"_s, QString::number(kills % 2)});
        QVERIFY(child.waitForReadyRead(10000));
        // 0 to 14 ms: short, because with a single item a round of locking and saving is over
        // quickly.
        QTest::qSleep(int(QRandomGenerator::global()->bounded(0, 15)));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        ++kills;

        // A clock for this save alone, so the time spent on starting and killing the child does
        // not count against it.
        QElapsedTimer save;
        save.start();
        store::save(bestand_of({{u"nach dem Abbruch"_s, kills, 0}}));
        QVERIFY2(save.elapsed() < 1000, qPrintable(u"save took %1 ms after kill %2"_s.arg(save.elapsed()).arg(kills)));
    }
    // After the last save no lock and no unfinished file is left of all the killed children.
    QCOMPARE(files_in(folder.data_folder()), QStringList{u"bestand.json"_s});
}

void TestStore::full_disk_is_reported_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("room_left");
    QTest::newRow("no room at all") << 1 << qint64(0);
    // 400 items take some 65 bytes each, about 26 KB, so 8192 bytes hold the beginning and the
    // write breaks off in the middle. In the first row nothing fits at all.
    QTest::newRow("room for part of the file") << 400 << qint64(8192);
}

// A write that the disk cannot hold fails with the system's text and
// leaves the file as it was; once it reported success and left it empty.
void TestStore::full_disk_is_reported()
{
    QFETCH(int, items);
    QFETCH(qint64, room_left);
    SmallDisk disk(256);
    if (!disk.available())
        QSKIP("no right to mount a small file system here");
    const Bestand before = bestand_of({{u"Kaffee"_s, 3, 5}});
    // Saved while there is room, so that the full disk already holds a good file that can be lost.
    store::save(before);
    const QByteArray bytes = store::data_file::serialise(before);
    disk.fill(room_left);

    Bestand larger;
    for (int i = 0; i < items; ++i)
        larger.store({u"Gegenstand %1"_s.arg(i), i, 0});
    try {
        store::save(larger);
        QFAIL("a save onto a full disk reported success");
    } catch (const store::StoreError& e) {
        QVERIFY2(e.text().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(e.text()));
    }
    QFile file(QDir(disk.data_folder()).filePath(u"bestand.json"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // The filler is what takes up the disk. Beside it only the old data file may remain: a
    // half-written new one would go on using the room that is missing.
    QCOMPARE(files_in(disk.data_folder()), (QStringList{u"bestand.json"_s, u"filler"_s}));
}

void TestStore::change_goes_before_its_copy_data()
{
    QTest::addColumn<bool>("import");
    QTest::newRow("booking") << false;
    QTest::newRow("import") << true;
}

// The disk has room for the change or for the day's copy, not for both:
// the copy goes, the change is made, and the one line says so.
void TestStore::change_goes_before_its_copy()
{
    QFETCH(bool, import);
    SmallDisk disk(1024);
    if (!disk.available())
        QSKIP("no right to mount a small file system here");
    Bestand before;
    for (int i = 0; i < 2000; ++i)
        before.store({u"Gegenstand %1"_s.arg(i), i, 0});
    before.store({u"Kaffee"_s, 3, 5});
    store::save(before);
    // Old and new file are of equal size, as 3 becomes another single digit. So the room left
    // below can be counted in files: one and a half for a booking, which needs one, and two and a
    // half for an import, which needs two with its kept copy. The day's copy would need one more
    // than that.
    const QByteArray old_bytes = store::data_file::serialise(before);
    Bestand after = before;
    // What the child is expected to end with: its booking raises Kaffee from 3 to 4, while the
    // import brings 9.
    after.store({u"Kaffee"_s, import ? 9 : 4, 5});
    const QByteArray new_bytes = store::data_file::serialise(after);

    // The file to import lies outside the small disk, so that it takes none of the room that is
    // counted out there.
    QTemporaryDir elsewhere;
    const QString incoming = QDir(elsewhere.path()).filePath(u"import.json"_s);
    if (import)
        write_file(incoming, new_bytes);
    // The import writes the new file before its copies; both keep the old one.
    disk.fill(old_bytes.size() * (import ? 5 : 3) / 2);

    QProcess child;
    child.start(QStringLiteral(STORE_SAVE_CHILD), import ? QStringList{u"import"_s, u"2031-05-05"_s, incoming}
                                                         : QStringList{u"change"_s, u"2031-05-05"_s, u"Kaffee"_s});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // Compared byte by byte: the change is there in full, not just a file that can be read.
    QCOMPARE(read_file(QDir(disk.data_folder()).filePath(u"bestand.json"_s)), new_bytes);
    // The import's own kept copy is not given up for room; only the day's copy is.
    if (import)
        QCOMPARE(read_file(QDir(disk.data_folder()).filePath(u"bestand.json.vor-import"_s)), old_bytes);
    const QString copy = QDir(disk.data_folder()).filePath(u"Sicherung/bestand-2031-05-05.json"_s);
    QVERIFY(!QFileInfo::exists(copy));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Exactly one line, with the copy's path in the system's own form; the copy was made first and
    // removed again when the change did not fit.
    QCOMPARE(lines,
             QStringList{u"Sicherungskopie wieder entfernt, der Platz reichte nicht für sie und die Änderung: "_s +
                         QDir::toNativeSeparators(copy)});
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
