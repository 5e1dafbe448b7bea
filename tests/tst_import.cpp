/*
 * Tests the import of a chosen JSON file into the data file, mostly from the user's side: a test
 * lays out files with known bytes and times, queues the answer to the file dialog, clicks the main
 * window's import button and then compares messages, bytes, time stamps and folder contents. The
 * click runs the whole import before it returns, so answers must be queued first and results can
 * be read straight after. Two table-driven tests call the UTF-8 check and the JSON check directly.
 * The original inventory and its time are made once and only read afterwards, while the data
 * folder is new for each test.
 */
#include "app/main_window.h"
#include "exchange/import.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_time.h"
#include "platform/system.h"
#include "store/data_file.h"
#include "store/json_scanner.h"
#include "store/store.h"
#include "support/dialog_script.h"
#include "support/faulty_file.h"
#include "support/find_child.h"
#include "support/test_folder.h"
#include "text/utf8_check.h"
#include "ui/theme.h"
#include "windows/inventar_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using ui::dialogs::Kind;
namespace fs = std::filesystem;

// The three ends an import can have once a file is chosen. NotJson has one fixed message;
// CopyFailed has a fixed prefix and then a reason. Bytes that are not UTF-8 count as CopyFailed,
// not as NotJson.
enum class Outcome { Imported, NotJson, CopyFailed };
// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Outcome)

namespace {

const QString SUCCESS_TEXT = u"Dein Bestand wurde erfolgreich importiert!\n\nDie Daten sind beim nächsten Start oder "
                             u"nach dem Aktualisieren verfügbar."_s;
const QString NOT_JSON_TEXT = u"Die ausgewählte Datei ist keine gültige JSON-Datei."_s;
// Only the start is fixed, since the reason after it depends on the failure; tests check the
// prefix and then that something follows.
const QString COPY_FAILED_PREFIX = u"Fehler beim Kopieren: "_s;

// Through the platform layer: the C++ library on Windows keeps whole seconds.
fs::file_time_type modified(const QString& path)
{
    // A failure ends the whole test program: QVERIFY in a helper would only return from the
    // helper, and the caller would go on with a wrong time.
    std::error_code ec;
    const fs::file_time_type time = platform::last_write_time(path, ec);
    if (ec)
        qFatal("cannot read the time of %s: %s", qUtf8Printable(path), qUtf8Printable(platform::error_text(ec)));
    return time;
}

// Well in the past and with digits below the millisecond, so that a copy
// that takes the import's time, or rounds, shows. Whole 100 ns steps, the
// finest that Windows keeps.
fs::file_time_type old_time(int days_ago)
{
    using namespace std::chrono;
    // The cast drops the fraction of the current second, so the fraction of the result is exactly
    // .1234567 s. With days_ago = 3 the time lies 72 hours back, plus that fraction.
    const auto now = time_point_cast<seconds>(fs::file_time_type::clock::now());
    return fs::file_time_type(now.time_since_epoch() - hours(24 * days_ago) + nanoseconds(123'456'700));
}

// Gives the path back so that a call can stand where the path is needed. Any failure ends the
// program, as a test on a half-made file would mean nothing.
QString write_file(const QString& path, const QByteArray& bytes, fs::file_time_type time)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(path));
    // Closing first writes out what is still buffered; a write after the time was set would
    // replace it with the current time.
    file.close();
    std::error_code ec;
    platform::set_last_write_time(path, time, ec);
    if (ec)
        qFatal("cannot set the time of %s: %s", qUtf8Printable(path), qUtf8Printable(platform::error_text(ec)));
    return path;
}

// A file that cannot be opened reads as empty, so a missing file fails a comparison with non-empty
// bytes but cannot be told from an empty file.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included so that a leftover temporary file shows up. The order is
// by name with capitals first, which is why "Sicherung" stands before "bestand.json" in the
// expected lists.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

store::Bestand bestand_of(const QList<store::Item>& items)
{
    store::Bestand bestand;
    for (const store::Item& item : items)
        bestand.store(item);
    return bestand;
}

// Keeps the map's own order, so a comparison with a list checks the order of the items as well as
// their names.
QStringList names(const store::Bestand& bestand)
{
    QStringList result;
    for (const store::Item& item : bestand)
        result << item.name;
    return result;
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Every test gets a data folder of its own.
    void init() { folder.emplace(); }
    // QTest calls this after each data row too, and also after a failed check, so no row sees the
    // files of the one before.
    void cleanup() { folder.reset(); }
    void utf8_data();
    void utf8();
    void json_text_data();
    void json_text();
    void import_file_data();
    void import_file();
    void cancel_does_nothing();
    void owner_gone_while_choosing_copies_nothing();
    void chooser_starts_in_the_download_folder_data();
    void chooser_starts_in_the_download_folder();
    void missing_data_folder_is_created();
    void data_folder_that_cannot_be_created();
    void replaced_file_is_kept();
    void failed_copy_changes_nothing();
    void short_read_then_io_error_data();
    void short_read_then_io_error();
    void waits_for_the_lock();
    void waits_for_a_reader();
    void imported_names_survive_a_save();
    void search_finds_imported_item();
    void map_loaded_before_brings_nothing_back();
    void windows_opened_before_and_after();

private:
    // Empty outside a test: initTestCase runs before the first init() and must not use it.
    std::optional<TestFolder> folder;
    // The inventory that stands in the data file before an import, as serialised bytes. A test
    // that changed it or its time would alter the starting point of later tests.
    QByteArray m_original;
    fs::file_time_type m_original_time;
    QString import_through_button(MainWindow& mainwindow, DialogScript& script, const QString& path);
};

void TestImport::initTestCase()
{
    ui::apply_theme(*qApp);
    m_original = store::data_file::serialise(bestand_of({{u"Kaffee"_s, 3, 5}, {u"Zucker"_s, 1, 2}}));
    // 30 days differs from the 3, 5, 10 and 60 days used for other files, so a time stamp tells
    // which file it came from.
    m_original_time = old_time(30);
}

// Chooses the file in the scripted file dialog and clicks the main window's
// import button; gives the message of the dialog that followed.
QString TestImport::import_through_button(MainWindow& mainwindow, DialogScript& script, const QString& path)
{
    script.file(path);
    // Dialogs of earlier imports stay in the list, so a test that imports several times needs the
    // count relative to this call.
    const qsizetype before = script.shown.size();
    find_child<QPushButton>(mainwindow, "import_button")->click();
    // One import shows two dialogs, the chooser and the result. Any other number gives a text such
    // as "<1 dialogs>", which matches no expected message, so the caller's comparison fails and
    // prints the count.
    if (script.shown.size() != before + 2)
        return u"<%1 dialogs>"_s.arg(script.shown.size() - before);
    return script.shown.last().message;
}

// The valid rows sit on the first and last code point of each sequence length, and the invalid
// ones just beyond, so that a range check that is off by one shows.
void TestImport::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << "{\"a\": 1}"_ba << true;
    QTest::newRow("U+0080 and U+07FF") << "\xC2\x80\xDF\xBF"_ba << true;
    QTest::newRow("U+0800 and U+FFFF") << "\xE0\xA0\x80\xEF\xBF\xBF"_ba << true;
    // ED 9F BF is U+D7FF and EE 80 80 is U+E000, the direct neighbours of the surrogate range D800
    // to DFFF.
    QTest::newRow("around the surrogates") << "\xED\x9F\xBF\xEE\x80\x80"_ba << true;
    QTest::newRow("U+10000 and U+10FFFF") << "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"_ba << true;
    QTest::newRow("lone continuation byte") << "a\x80"_ba << false;
    // C1 BF would decode to U+007F, which fits in one byte. In the same way the next two rows
    // would give U+07FF in three bytes and U+FFFF in four.
    QTest::newRow("overlong two bytes") << "\xC1\xBF"_ba << false;
    QTest::newRow("overlong three bytes") << "\xE0\x9F\xBF"_ba << false;
    QTest::newRow("overlong four bytes") << "\xF0\x8F\xBF\xBF"_ba << false;
    // ED A0 80 would be U+D800 and ED BF BF in the next row U+DFFF, the two ends of the surrogate
    // range.
    QTest::newRow("high surrogate") << "\xED\xA0\x80"_ba << false;
    QTest::newRow("low surrogate") << "\xED\xBF\xBF"_ba << false;
    // Would decode to 0x110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80"_ba << false;
    QTest::newRow("F5 lead byte") << "\xF5\x80\x80\x80"_ba << false;
    QTest::newRow("FF") << "\xFF"_ba << false;
    // The second byte is an "A", written as \x41 because a plain A after \xC3 would be read as one
    // more hex digit of the same escape.
    QTest::newRow("lead byte before ascii") << "\xC3\x41"_ba << false;
    // E2 announces three bytes and only two are there, so the check must not read past the end or
    // accept the rest as complete.
    QTest::newRow("cut off at the end") << "ok\xE2\x82"_ba << false;
    // E4 announces a three-byte sequence, but the "p" after it is no continuation byte. This is
    // how text in a one-byte code page usually gives itself away.
    QTest::newRow("latin-1 umlaut") << "\"\xE4pfel\""_ba << false;
}

void TestImport::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    // An empty optional means valid; otherwise it holds the reason, which must not be blank
    // because users may get to read it.
    const std::optional<QString> failure = text::utf8_failure(bytes);
    QCOMPARE(!failure.has_value(), valid);
    if (failure)
        QVERIFY(!failure->isEmpty());
}

// Valid rows first, then the invalid ones. Most rows break a single rule of the JSON grammar, so a
// failing row names the rule that the scanner gets wrong.
void TestImport::json_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("object") << "{\"a\": {\"ist\": 1, \"soll\": 2}, \"b\": {}}"_ba << true;
    QTest::newRow("nested, white space around") << " \r\n\t[1, [2, {\"a\": [null, true, false]}], []] \n"_ba << true;
    QTest::newRow("number") << "-12.5e+3"_ba << true;
    QTest::newRow("minus zero") << "-0"_ba << true;
    // The scanner judges the grammar and not the range: a double ends near 1.8e308, yet this
    // number is well formed.
    QTest::newRow("beyond double") << "1E400"_ba << true;
    QTest::newRow("string") << "\"\""_ba << true;
    QTest::newRow("every escape") << "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00E4\""_ba << true;
    QTest::newRow("lone surrogate escape") << "\"\\ud800\""_ba << true;
    QTest::newRow("raw UTF-8 in a string") << "\"Grüner Tee \xF0\x9F\x8D\xB5\""_ba << true;
    QTest::newRow("null") << "null"_ba << true;
    // 100000 levels, so a scanner that called itself once per level could run out of stack here,
    // and one with a fixed depth limit would refuse valid text.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << true;

    QTest::newRow("empty") << ""_ba << false;
    QTest::newRow("blank") << " \n"_ba << false;
    QTest::newRow("two values") << "{} {}"_ba << false;
    QTest::newRow("text after the value") << "[1] x"_ba << false;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF{}"_ba << false;
    // JSON knows four white-space characters: space, tab, line feed and carriage return. A check
    // with the C library's isspace would let the vertical tab through.
    QTest::newRow("vertical tab is no white space") << "\v{}"_ba << false;
    QTest::newRow("no-break space is no white space") << "\xC2\xA0{}"_ba << false;
    QTest::newRow("trailing comma in array") << "[1,]"_ba << false;
    QTest::newRow("trailing comma in object") << "{\"a\": 1,}"_ba << false;
    QTest::newRow("missing comma") << "[1 2]"_ba << false;
    QTest::newRow("missing colon") << "{\"a\" 1}"_ba << false;
    QTest::newRow("name not a string") << "{1: 2}"_ba << false;
    QTest::newRow("single quotes") << "{'a': 1}"_ba << false;
    QTest::newRow("line comment") << "// x\n{}"_ba << false;
    QTest::newRow("block comment") << "{/* x */}"_ba << false;
    QTest::newRow("NaN") << "NaN"_ba << false;
    QTest::newRow("Infinity") << "[-Infinity]"_ba << false;
    QTest::newRow("leading zero") << "01"_ba << false;
    QTest::newRow("plus sign") << "+1"_ba << false;
    QTest::newRow("bare minus") << "-"_ba << false;
    QTest::newRow("no digit after point") << "1."_ba << false;
    QTest::newRow("no digit before point") << ".5"_ba << false;
    QTest::newRow("no exponent digits") << "1e+"_ba << false;
    QTest::newRow("raw tab in a string") << "\"a\tb\""_ba << false;
    QTest::newRow("unknown escape") << "\"\\x41\""_ba << false;
    // G is no hex digit, so the escape breaks off after two of its four digits.
    QTest::newRow("short unicode escape") << "\"\\u12G4\""_ba << false;
    QTest::newRow("unterminated string") << "\"abc"_ba << false;
    QTest::newRow("cut-off word") << "tru"_ba << false;
    QTest::newRow("capital word") << "True"_ba << false;
    QTest::newRow("unclosed") << "{\"a\": [1]"_ba << false;
    QTest::newRow("wrong bracket") << "{\"a\": 1]"_ba << false;
    QTest::newRow("close only") << "]"_ba << false;
    // Here the input ends with all levels still open, which must give a plain refusal and neither
    // a crash nor a pass.
    QTest::newRow("deep and unclosed") << QByteArray(100000, '[') << false;
}

void TestImport::json_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(store::json::is_document(bytes), valid);
}

// Each row gives the chosen file's name and bytes and the outcome to expect; import_file does the
// rest.
void TestImport::import_file_data()
{
    QTest::addColumn<QString>("file_name"); // empty: the data file itself
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Outcome>("outcome");

    // CRLF is asked for outright, so on systems with LF line ends the rows using these bytes also
    // show that the import copies the file as it is and does not write it anew.
    const QByteArray saved =
        store::data_file::serialise(bestand_of({{u"Müsli"_s, 2, 4}, {u"Tee"_s, 0, 1}}), platform::LineEnd::CrLf);
    QTest::newRow("file written by save") << u"bestand.json"_s << saved << Outcome::Imported;
    QTest::newRow("empty") << u"bestand.json"_s << QByteArray() << Outcome::NotJson;
    QTest::newRow("white space only") << u"bestand.json"_s << " \r\n\t \n"_ba << Outcome::NotJson;
    QTest::newRow("text after the value") << u"bestand.json"_s << saved + "\r\n}"_ba << Outcome::NotJson;
    QTest::newRow("byte-order mark") << u"bestand.json"_s << "\xEF\xBB\xBF"_ba + saved << Outcome::NotJson;
    // FC is "ü" in Latin-1 but cannot occur in UTF-8. The text would otherwise be good JSON, so
    // the encoding alone makes the import fail.
    QTest::newRow("umlaut from a one-byte code page")
        << u"bestand.json"_s << "{\"M\xFCsli\": {\"ist\": 2, \"soll\": 4}}"_ba << Outcome::CopyFailed;
    // C0 AF is the two-byte form of "/", which must be written as the single byte 2F.
    QTest::newRow("overlong encoding") << u"bestand.json"_s << "{\"a\xC0\xAF\": {\"ist\": 2, \"soll\": 4}}"_ba
                                       << Outcome::CopyFailed;
    QTest::newRow("encoded surrogate") << u"bestand.json"_s << "{\"a\xED\xA0\x80\": {\"ist\": 2, \"soll\": 4}}"_ba
                                       << Outcome::CopyFailed;
    QTest::newRow("above U+10FFFF") << u"bestand.json"_s << "{\"a\xF4\x90\x80\x80\": {\"ist\": 2, \"soll\": 4}}"_ba
                                    << Outcome::CopyFailed;
    // Bytes are checked before JSON: this is no JSON either.
    QTest::newRow("bad byte in no JSON") << u"bestand.json"_s << "\xFF"_ba << Outcome::CopyFailed;
    // Any valid JSON is taken, even an array, which is no inventory: the import checks the syntax
    // and not the shape.
    QTest::newRow("empty array") << u"bestand.json"_s << "[]"_ba << Outcome::Imported;
    // The chooser's *.json filter is only an offer; a file with another extension is imported if
    // it is chosen.
    QTest::newRow("another extension") << u"export.txt"_s << saved << Outcome::Imported;
    // "soll" before "ist", two-space indentation and unescaped umlauts: none of it may be
    // normalised, because the result is compared byte for byte.
    QTest::newRow("LF and raw umlauts")
        << u"bestand (1).json"_s
        << "{\n  \"Äpfel\": {\"soll\": 6, \"ist\": 0},\n  \"Grüner Tee \xF0\x9F\x8D\xB5\": {\"ist\": 1, \"soll\": 2}\n}\n"_ba
        << Outcome::Imported;
    // The content column is unused here. The import has to notice that source and target are one
    // file, and leave its bytes and time alone.
    QTest::newRow("the data file itself") << QString() << QByteArray() << Outcome::CopyFailed;
}

void TestImport::import_file()
{
    QFETCH(QString, file_name);
    QFETCH(QByteArray, content);
    QFETCH(Outcome, outcome);

    write_file(folder->db_file(), m_original, m_original_time);
    QTemporaryDir downloads;
    // Ten times nearer than the 30 days of the original, so the time of the data file shows
    // afterwards whether it was replaced.
    const fs::file_time_type source_time = old_time(3);
    const QString source =
        file_name.isEmpty() ? folder->db_file() : write_file(downloads.filePath(file_name), content, source_time);

    MainWindow mainwindow;
    DialogScript script;
    // Done by hand and not through import_through_button, because this test also looks at the
    // request for the chooser.
    script.file(source);
    find_child<QPushButton>(mainwindow, "import_button")->click();

    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.shown.size(), 2);
    const ui::dialogs::Request& chooser = script.shown[0];
    QCOMPARE(chooser.kind, Kind::FileOpen);
    QCOMPARE(chooser.title, u"Heruntergeladene bestand.json auswählen"_s);
    QCOMPARE(chooser.filters.size(), 1);
    QCOMPARE(chooser.filters[0].label, u"JSON Dateien"_s);
    QCOMPARE(chooser.filters[0].pattern, u"*.json"_s);
    // The owner ties the dialog to the main window; both dialogs must have it.
    QCOMPARE(chooser.owner, &mainwindow);

    const ui::dialogs::Request& result = script.shown[1];
    QCOMPARE(result.owner, &mainwindow);
    // Imported checks its own end state and returns. The two failures leave the switch and share
    // the checks below it, that nothing changed.
    switch (outcome) {
    case Outcome::Imported:
        QCOMPARE(result.kind, Kind::ThemedInformation);
        QCOMPARE(result.title, u"Import abgeschlossen"_s);
        QCOMPARE(result.message, SUCCESS_TEXT);
        // The data file must hold the source's exact bytes and, in the next check, its time, not
        // the moment of the import.
        QCOMPARE(folder->read_db(), content);
        QVERIFY(modified(folder->db_file()) == source_time);
        // The day's copy of the inventory that the import replaced.
        QCOMPARE(entries(folder->data_folder()),
                 QStringList({u"Sicherung"_s, u"bestand.json"_s, u"bestand.json.vor-import"_s}));
        return;
    case Outcome::NotJson:
        QCOMPARE(result.kind, Kind::ThemedError);
        QCOMPARE(result.title, u"Fehler"_s);
        QCOMPARE(result.message, NOT_JSON_TEXT);
        break;
    case Outcome::CopyFailed:
        QCOMPARE(result.kind, Kind::ThemedError);
        QCOMPARE(result.title, u"Fehler"_s);
        QVERIFY2(result.message.startsWith(COPY_FAILED_PREFIX), qUtf8Printable(result.message));
        // The prefix alone would tell the user nothing, so what follows it must be more than white
        // space.
        QVERIFY2(!result.message.mid(COPY_FAILED_PREFIX.size()).trimmed().isEmpty(), "no reason given");
        break;
    }
    QCOMPARE(folder->read_db(), m_original);
    QVERIFY(modified(folder->db_file()) == m_original_time);
    // No backup of a file that was not replaced, and no leftovers.
    QCOMPARE(entries(folder->data_folder()), QStringList({u"bestand.json"_s}));
}

void TestImport::cancel_does_nothing()
{
    // Removed since start-up: a cancelled import must not create it again.
    QVERIFY(QDir(folder->data_folder()).removeRecursively());

    // Built after the folder was removed, so the last check also shows that opening the window
    // does not create it.
    MainWindow mainwindow;
    DialogScript script;
    script.cancel();
    find_child<QPushButton>(mainwindow, "import_button")->click();

    // The chooser is the only dialog: a cancelled import ends without a message.
    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, Kind::FileOpen);
    QCOMPARE(script.unexpected, 0);
    QVERIFY(!QFileInfo::exists(folder->data_folder()));
}

// The file dialog runs an event loop of its own, in which the main window
// may go: a file chosen then is not copied, and no box comes without it.
void TestImport::owner_gone_while_choosing_copies_nothing()
{
    const QByteArray before = "{\"Kaffee\": {\"ist\": 1, \"soll\": 2}}";
    folder->write_db(before);
    // Beside the data folder and not in it, so the file exists and could be imported if the window
    // were still there.
    const QString chosen = QDir(folder->data_folder()).filePath(u"../download.json"_s);
    QFile download(chosen);
    QVERIFY(download.open(QIODevice::WriteOnly));
    download.write("{\"Tee\": {\"ist\": 3, \"soll\": 4}}");
    download.close();

    auto* mainwindow = new MainWindow;
    DialogScript script;
    // Runs in place of the open chooser: it deletes the window and then answers as if the user had
    // picked the file. From here on the pointer dangles, so neither the import nor the rest of the
    // test may use it.
    script.reply([mainwindow, chosen](const ui::dialogs::Request&) {
        delete mainwindow;
        return ui::dialogs::Answer{false, {}, chosen};
    });
    // Called directly and not by a click, so that no button of the deleted window is still busy
    // with its click handler.
    exchange::import_lorvu_bestand(mainwindow);

    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, Kind::FileOpen);
    QCOMPARE(folder->read_db(), before);
}

void TestImport::chooser_starts_in_the_download_folder_data()
{
    QTest::addColumn<bool>("downloads"); // the home folder has one
    QTest::newRow("download folder") << true;
    QTest::newRow("no download folder") << false;
}

// Not in the working folder, which for a program started from the Start
// menu is its installation folder: the real dialog, where it is Qt's own.
void TestImport::chooser_starts_in_the_download_folder()
{
    QFETCH(bool, downloads);
    // Declared before the guard that goes back to the old working folder. Locals are destroyed in
    // reverse, so the process has left this folder by the time it is removed; Windows refuses to
    // remove a current folder.
    QTemporaryDir working;
    const QString old_working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
#ifdef Q_OS_WIN
    // The system's own download folder, which a test cannot move.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(old_working); });
    if (!downloads)
        QSKIP("the download folder is the system's here");
    const QString system_downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The rule under test: the download folder if it exists, or else the home folder.
    const QString expected = QFileInfo(system_downloads).isDir() ? system_downloads : QDir::homePath();
#else
    QTemporaryDir home;
    const QString old_home = qEnvironmentVariable("HOME");
    // A null array means the variable was not set, an empty one that it was set to nothing; the
    // guard needs the difference to put it back as it was.
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", old_home.toLocal8Bit());
        if (old_config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", old_config);
        QDir::setCurrent(old_working);
    });
    qputenv("HOME", home.path().toLocal8Bit());
    // Qt looks in the configuration folder for a user-dirs.dirs file that can move the download
    // folder. Pointing it into the empty home keeps the real user's settings out and leaves the
    // default, Downloads below HOME.
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(u".config"_s).toLocal8Bit());
    const QString expected = downloads ? QDir(home.path()).filePath(u"Downloads"_s) : home.path();
    if (downloads)
        QVERIFY(QDir(home.path()).mkdir(u"Downloads"_s));
#endif

    MainWindow mainwindow;
    {
        // The block ends the script's life before the second click, which has to reach the real
        // dialog.
        DialogScript script;
        script.cancel();
        find_child<QPushButton>(mainwindow, "import_button")->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].folder, expected);
    }
#ifndef Q_OS_WIN // Windows shows a dialog of its own there, not Qt's
    // The real dialog, closed as soon as it is seen.
    std::optional<QString> shown_folder;
    // The click below does not return while the dialog is open, so the look has to come from a
    // timer that fires in the dialog's own event loop.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog && dialog->isVisible()) {
                shown_folder = dialog->directory().absolutePath();
                // Closes the dialog and thereby lets the blocked click return.
                dialog->reject();
            }
        }
    });
    look.start(20);
    // A way out after ten seconds if the poll never sees a visible dialog. It captures nothing on
    // purpose: after a normal run it can still fire once this function's locals are gone.
    QTimer::singleShot(10000, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w))
                dialog->reject(); // fails below, without a hang
        }
    });
    find_child<QPushButton>(mainwindow, "import_button")->click();
    QVERIFY(shown_folder);
    QCOMPARE(*shown_folder, expected);
#endif
}

// Takes away the folder that TestFolder made, so the import has to create it before it can copy.
// The window does not do so, as cancel_does_nothing shows.
void TestImport::missing_data_folder_is_created()
{
    QVERIFY(QDir(folder->data_folder()).removeRecursively());
    QTemporaryDir downloads;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), m_original, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    QCOMPARE(import_through_button(mainwindow, script, source), SUCCESS_TEXT);
    QCOMPARE(folder->read_db(), m_original);
    // Nothing was there to keep.
    QCOMPARE(entries(folder->data_folder()), QStringList({u"bestand.json"_s}));
}

void TestImport::data_folder_that_cannot_be_created()
{
    QTemporaryDir downloads;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), m_original, old_time(3));
    // APPDATA below a plain file: no folder can be made there.
    const QString blocker = write_file(downloads.filePath(u"datei"_s), "x"_ba, old_time(3));
    qputenv("APPDATA", (blocker + u"/appdata"_s).toUtf8());
    // A value means failure here. This checks the set-up itself: if the folder could be made after
    // all, the rest of the test would prove nothing.
    QVERIFY(store::prepare_data_folder().has_value());

    MainWindow mainwindow;
    DialogScript script;
    const QString message = import_through_button(mainwindow, script, source);
    QCOMPARE(script.shown.last().kind, Kind::ThemedError);
    QVERIFY2(message.startsWith(COPY_FAILED_PREFIX) && message.size() > COPY_FAILED_PREFIX.size(),
             qUtf8Printable(message));
    // The file in the way must still be a file, not removed or replaced to make room for a folder.
    QVERIFY(QFileInfo(blocker).isFile());
}

// Three imports in a row. The data file goes from original to first, second and first again, while
// the kept copy always trails by one step: original, first, second. Bytes and time have to move
// together.
void TestImport::replaced_file_is_kept()
{
    write_file(folder->db_file(), m_original, m_original_time);
    const QString kept = folder->db_file() + u".vor-import"_s;
    QTemporaryDir downloads;
    const QByteArray first = "{\"Erster\": {\"ist\": 1, \"soll\": 1}}"_ba;
    const QByteArray second = "{\"Zweiter\": {\"ist\": 2, \"soll\": 2}}"_ba;
    const fs::file_time_type first_time = old_time(10);
    const fs::file_time_type second_time = old_time(5);
    const QString first_file = write_file(downloads.filePath(u"a.json"_s), first, first_time);
    const QString second_file = write_file(downloads.filePath(u"b.json"_s), second, second_time);

    MainWindow mainwindow;
    DialogScript script;
    QCOMPARE(import_through_button(mainwindow, script, first_file), SUCCESS_TEXT);
    QCOMPARE(read_file(kept), m_original);
    QVERIFY(modified(kept) == m_original_time);

    // A second import replaces the earlier copy.
    QCOMPARE(import_through_button(mainwindow, script, second_file), SUCCESS_TEXT);
    QCOMPARE(folder->read_db(), second);
    QCOMPARE(read_file(kept), first);
    QVERIFY(modified(kept) == first_time);

    // Importing the kept copy undoes the last import and keeps what it undid.
    QCOMPARE(import_through_button(mainwindow, script, kept), SUCCESS_TEXT);
    QCOMPARE(folder->read_db(), first);
    QVERIFY(modified(folder->db_file()) == first_time);
    QCOMPARE(read_file(kept), second);
    QCOMPARE(entries(folder->data_folder()),
             QStringList({u"Sicherung"_s, u"bestand.json"_s, u"bestand.json.vor-import"_s}));
    // The day's copy holds the inventory as it was before the day's first import.
    const QDir copies(QDir(folder->data_folder()).filePath(u"Sicherung"_s));
    const QStringList copy = copies.entryList(QDir::Files);
    // Three imports on one day leave one copy, since only the first of them makes it.
    QCOMPARE(copy.size(), 1);
    QCOMPARE(read_file(copies.filePath(copy.first())), m_original);
}

void TestImport::failed_copy_changes_nothing()
{
    // A disk too full for the new copy makes writing it fail.
    SmallDisk disk(256);
    if (!disk.available())
        QSKIP("no right to mount a small file system here");
    const QString db = QDir(disk.data_folder()).filePath(u"bestand.json"_s);
    write_file(db, m_original, m_original_time);
    // A copy kept from an earlier import. It must survive as well, although there would be room to
    // replace it.
    const QString kept = write_file(db + u".vor-import"_s, "{}"_ba, old_time(60));
    QTemporaryDir downloads;
    // 65538 bytes of valid JSON, an array with nothing but spaces in it. It passes both checks, so
    // writing it is what fails.
    const QByteArray larger = '[' + QByteArray(64 * 1024, ' ') + ']';
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), larger, old_time(3));
    disk.fill(16 * 1024); // room for the kept copy, not for the new one

    MainWindow mainwindow;
    DialogScript script;
    const QString message = import_through_button(mainwindow, script, source);
    QVERIFY2(message.startsWith(COPY_FAILED_PREFIX), qUtf8Printable(message));
    QCOMPARE(read_file(db), m_original);
    QVERIFY(modified(db) == m_original_time);
    QCOMPARE(read_file(kept), "{}"_ba);
    // No temporary file may be left of the failed write; "filler" is what took up the room. Only
    // files are listed, so subfolders do not count.
    QCOMPARE(QDir(disk.data_folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({u"bestand.json"_s, u"bestand.json.vor-import"_s, u"filler"_s}));
}

// Two ways to get the fault, crossed with the two files that an import reads: the chosen one and
// the one it is about to replace.
void TestImport::short_read_then_io_error_data()
{
    QTest::addColumn<bool>("real_disk");
    QTest::addColumn<bool>("chosen_file"); // or else the data file that the import replaces
    QTest::newRow("chosen file, injected") << false << true;
    QTest::newRow("chosen file, file system") << true << true;
    QTest::newRow("data file, injected") << false << false;
    QTest::newRow("data file, file system") << true << false;
}

// A bad sector gives a short read and then EIO. The bytes before it are no
// file: once they were taken whole, and the chosen file's start imported, or
// the data file's start kept as the copy beside it.
void TestImport::short_read_then_io_error()
{
    QFETCH(bool, real_disk);
    QFETCH(bool, chosen_file);
    // What a disk gives at a bad sector: EIO here, ERROR_CRC on Windows.
    const std::uint32_t io_error = platform::is_windows() ? 23 : EIO;
    // Each item takes at least 65 bytes, so a hundred make more than 6500 and the fault at byte
    // 4096 falls inside the file, after a good first part.
    store::Bestand hundred;
    for (int i = 0; i < 100; ++i)
        hundred.store({u"Gegenstand %1"_s.arg(i), i, 2 * i});
    const QByteArray large = store::data_file::serialise(hundred);
    QTemporaryDir downloads;
    QString faulty = chosen_file ? downloads.filePath(u"bestand.json"_s) : folder->db_file();
    std::optional<FaultyFile> disk;
    if (real_disk) {
        disk.emplace(large, 4096);
        if (!disk->available())
            QSKIP("no right to mount a FUSE file system here");
        if (chosen_file)
            faulty = disk->path();
        else
            QVERIFY(QFile::link(disk->path(), faulty));
    } else {
        write_file(faulty, large, old_time(3));
        platform::testing::set_read_fault(faulty, 4096, io_error);
    }
    // The injected fault outlives this function unless it is cleared, and a failed check returns
    // early. Without the guard it could hit later rows.
    const auto restore = qScopeGuard([] { platform::testing::set_read_fault({}, 0, 0); });
    // When the data file is the faulty one, the source is a small good file, so that the error can
    // only come from reading the old inventory.
    const QString source = chosen_file ? faulty : write_file(downloads.filePath(u"bestand.json"_s), "[]", old_time(3));
    if (chosen_file)
        write_file(folder->db_file(), m_original, m_original_time);

    MainWindow mainwindow;
    DialogScript script;
    const QString message = import_through_button(mainwindow, script, source);
    QVERIFY2(message.startsWith(COPY_FAILED_PREFIX), qUtf8Printable(message));
    // The message has to say that reading failed, give the system's reason and name the faulty
    // file, not the other one.
    QVERIFY2(message.contains(u"gelesen"_s), qUtf8Printable(message));
    QVERIFY2(message.contains(platform::system_message(io_error)), qUtf8Printable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(faulty)), qUtf8Printable(message));
    QCOMPARE(script.shown.last().kind, Kind::ThemedError);
    if (chosen_file) {
        QCOMPARE(folder->read_db(), m_original);
        QCOMPARE(entries(folder->data_folder()), QStringList({u"bestand.json"_s}));
    } else {
        QVERIFY(!QFile::exists(folder->db_file() + u".vor-import"_s));
        QCOMPARE(entries(folder->data_folder()), QStringList({u"bestand.json"_s}));
        // The fault must be lifted before the file can be read back whole. On the faulty file
        // system it cannot be lifted, so the bytes are not compared there.
        if (!real_disk) {
            platform::testing::set_read_fault({}, 0, 0);
            QCOMPARE(folder->read_db(), large);
        }
    }
}

void TestImport::waits_for_the_lock()
{
    write_file(folder->db_file(), m_original, m_original_time);
    QTemporaryDir downloads;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), "[]"_ba, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    QString message;
    {
        // Another writer holds the data file for longer than the import waits.
        store::WriteLock other_writer;
        message = import_through_button(mainwindow, script, source);
    }
    QVERIFY2(message.startsWith(COPY_FAILED_PREFIX), qUtf8Printable(message));
    QCOMPARE(folder->read_db(), m_original);
    // The import must have the lock before it touches anything, so no backup was made either.
    QVERIFY(!QFileInfo::exists(folder->db_file() + u".vor-import"_s));
}

// A virus scanner or a backup tool reads the data file for a moment: on
// Windows that refuses the replace until it lets go.
void TestImport::waits_for_a_reader()
{
    write_file(folder->db_file(), m_original, m_original_time);
    QTemporaryDir downloads;
    const QByteArray content = "{\"Tee\": {\"ist\": 1, \"soll\": 2}}"_ba;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), content, old_time(3));

    QFile reader(folder->db_file());
    QVERIFY(reader.open(QIODevice::ReadOnly)); // shares reading and writing, not deleting
    // The import runs on this thread and waits, so another one has to close the file. The 200 ms
    // start here and include building the window.
    std::thread closer([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.close();
    });
    MainWindow mainwindow;
    DialogScript script;
    const QString message = import_through_button(mainwindow, script, source);
    // Must come before the checks: a failed check returns, and destroying a thread that was not
    // joined ends the program. The thread also uses the local file object.
    closer.join();
    QCOMPARE(message, SUCCESS_TEXT);
    QCOMPARE(folder->read_db(), content);
}

// Lone surrogate escapes and a leading U+FEFF are valid in names: the import
// takes such a file, and every window can then read it and write it back
// byte for byte (the layout is that of Python's json.dumps with indent=4 and
// ensure_ascii).
void TestImport::imported_names_survive_a_save()
{
    // A lone high surrogate, a lone low one inside a word, a proper pair, and "Kaffee" with and
    // without U+FEFF in front, which must stay two different items.
    QByteArray layout = "{\n"
                        "    \"\\ud83d\": {\n        \"ist\": 1,\n        \"soll\": 2\n    },\n"
                        "    \"x\\ude00y\": {\n        \"ist\": 3,\n        \"soll\": 4\n    },\n"
                        "    \"\\ud83d\\ude00\": {\n        \"ist\": 5,\n        \"soll\": 6\n    },\n"
                        "    \"\\ufeffKaffee\": {\n        \"ist\": 7,\n        \"soll\": 8\n    },\n"
                        "    \"Kaffee\": {\n        \"ist\": 9,\n        \"soll\": 10\n    }\n"
                        "}";
    // save() writes the platform's line ends, so the expected bytes need them too for the
    // comparison at the end.
    if (platform::native_line_end() == platform::LineEnd::CrLf)
        layout.replace("\n", "\r\n");
    QTemporaryDir downloads;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s), layout, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    QCOMPARE(import_through_button(mainwindow, script, source), SUCCESS_TEXT);
    const store::Bestand loaded = store::load();
    // The pair becomes one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The lone halves
    // stay single UTF-16 units, and the order is that of the file.
    QCOMPARE(names(loaded), (QStringList{QString(QChar(0xD83D)), u"x"_s + QChar(0xDE00) + u"y"_s, u"\U0001F600"_s,
                                         u"\ufeffKaffee"_s, u"Kaffee"_s}));
    store::save(loaded);
    QCOMPARE(folder->read_db(), layout);
}

void TestImport::search_finds_imported_item()
{
    folder->write_items({{u"Kaffee"_s, 3, 5}});
    QTemporaryDir downloads;
    const QString source = write_file(downloads.filePath(u"bestand.json"_s),
                                      "{\n  \"Müsli\": {\"soll\": 4, \"ist\": 2}\n}\n"_ba, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    QCOMPARE(import_through_button(mainwindow, script, source), SUCCESS_TEXT);

    // Spaces around the name and capitals, the umlaut included, must not keep the search from
    // finding "Müsli".
    find_child<QLineEdit>(mainwindow, "suche_entry")->setText(u" MÜSLI "_s);
    mainwindow.suchen();
    QCOMPARE(script.shown.last().kind, Kind::Information);
    QCOMPARE(script.shown.last().title, u"Gegenstand gefunden"_s);
    QCOMPARE(script.shown.last().message, u"Gegenstand: Müsli\nIst-Bestand: 2\nSoll-Bestand: 4"_s);

    // The item from before the import must be gone, so the search may not answer from an older
    // state.
    find_child<QLineEdit>(mainwindow, "suche_entry")->setText(u"Kaffee"_s);
    mainwindow.suchen();
    QCOMPARE(script.shown.last().title, u"Nicht gefunden"_s);
}

// What a window does with its map: loaded before the import, changed after
// it through the store's read-change-write.
void TestImport::map_loaded_before_brings_nothing_back()
{
    folder->write_items({{u"Kaffee"_s, 3, 5}, {u"Zucker"_s, 1, 2}});
    // A copy in memory that nothing updates; it still lists the old items after the import.
    const store::Bestand before = store::load();
    QTemporaryDir downloads;
    const QString source =
        write_file(downloads.filePath(u"bestand.json"_s), "{\"Tee\": {\"ist\": 0, \"soll\": 1}}"_ba, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    QCOMPARE(import_through_button(mainwindow, script, source), SUCCESS_TEXT);
    QCOMPARE(names(before), QStringList({u"Kaffee"_s, u"Zucker"_s}));
    QCOMPARE(names(store::load()), QStringList({u"Tee"_s}));

    // The function gets the map as it is in the file now, and true has the change written. "Tee"
    // beside "Zucker" in the result shows that the old map was not the starting point, or "Kaffee"
    // would be back.
    const store::Bestand after = store::modify([](store::Bestand& bestand) {
        bestand.store({u"Zucker"_s, 4, 2});
        return true;
    });
    QCOMPARE(names(after), QStringList({u"Tee"_s, u"Zucker"_s}));
    QCOMPARE(names(store::load()), QStringList({u"Tee"_s, u"Zucker"_s}));
}

// Reads the names row by row from the model behind the table, so the list has the order of the
// model's rows.
QStringList table_names(const InventarWindow& window)
{
    QStringList result;
    const QAbstractItemModel* rows = find_child<QTableView>(window, "tree")->model();
    for (int i = 0; i < rows->rowCount(); ++i)
        result << rows->index(i, InventarWindow::Name).data().toString();
    return result;
}

void TestImport::windows_opened_before_and_after()
{
    folder->write_items({{u"Kaffee"_s, 3, 5}, {u"Zucker"_s, 1, 2}});
    QTemporaryDir downloads;
    const QString source =
        write_file(downloads.filePath(u"bestand.json"_s), "{\"Tee\": {\"ist\": 0, \"soll\": 1}}"_ba, old_time(3));

    MainWindow mainwindow;
    DialogScript script;
    // Loads its items before the import and stays open across it, the case in which stale data
    // could be written back.
    auto* before = new InventarWindow(&mainwindow);
    QCOMPARE(import_through_button(mainwindow, script, source), SUCCESS_TEXT);
    auto* after = new InventarWindow(&mainwindow);
    // The open window keeps its copy; a new one shows the import.
    QCOMPARE(table_names(*before), QStringList({u"Kaffee"_s, u"Zucker"_s}));
    QCOMPARE(table_names(*after), QStringList({u"Tee"_s}));

    // A change in the old window does not bring back what the import removed.
    find_child<QLineEdit>(*before, "entry_name")->setText(u"Milch"_s);
    find_child<QLineEdit>(*before, "entry_ist")->setText(u"1"_s);
    find_child<QLineEdit>(*before, "entry_soll")->setText(u"2"_s);
    find_child<QPushButton>(*before, "btn_add")->click();
    // The new item is appended in the file, while the table sorts by name, hence the two orders.
    // After the change the old window also shows the imported item and has dropped its stale ones.
    QCOMPARE(names(store::load()), QStringList({u"Tee"_s, u"Milch"_s}));
    QCOMPARE(table_names(*before), QStringList({u"Milch"_s, u"Tee"_s}));
}

// Supplies main() with an application object and runs the private slots in the order of their
// declaration. The .moc file has to be included after the class because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
