/*
 * Checks the thin layer over the operating system: error texts, command-line quoting, replacing a
 * file, starting a process and native window icons. Pure functions are tested with tables of input
 * and expected output, the others against real files, threads, processes and windows. Operations
 * that can fail return an optional failure, so nullopt stands for success throughout. Most
 * differences between systems are decided at run time through platform::is_windows(), which keeps
 * both branches compiling everywhere.
 */
#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/native_icon.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/fake_viewer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// True only if every byte was accepted. The file is closed on return, so no handle from here gets
// in the way of a later rename.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns empty bytes for an unreadable file as well as for an empty one, so the tests compare
// with contents that are not empty.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A new file "neu" to take the place of the old file "alt".
struct ReplacePair {
    // Members are initialised in the order declared: the folder, then the paths in it, then the
    // files. Moving dir down would use it before it exists.
    QTemporaryDir dir;
    QString from = dir.filePath(u"neu"_s);
    QString to = dir.filePath(u"alt"_s);
    // An initialiser cannot fail a test, so the outcome is kept for each user of the struct to
    // verify first.
    bool written = write_file(from, "new") && write_file(to, "old");
};

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void unknown_error_text_data();
    void unknown_error_text();
    void error_text_is_the_systems();
    void windows_command_line_data();
    void windows_command_line();
    void retry_while_busy_data();
    void retry_while_busy();
    void rename_over_replaces();
    void rename_over_reports_failure();
    void rename_over_waits_for_a_reader();
    void rename_over_gives_up_on_a_reader_that_stays();
    void start_detached_passes_arguments_data();
    void start_detached_passes_arguments();
    void native_icon_is_shared_by_windows();
};

void TestPlatform::unknown_error_text_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("text");
    // Padded with zeros to eight digits.
    QTest::newRow("small Win32 code") << quint32(5) << u"Fehler 0x00000005"_s;
    // HRESULTs have the top bit set; as a signed number they printed "0x-7ff69ff0".
    QTest::newRow("HRESULT, bad digest") << quint32(0x80096010) << u"Fehler 0x80096010"_s;
    QTest::newRow("all bits") << quint32(0xFFFFFFFF) << u"Fehler 0xFFFFFFFF"_s;
}

void TestPlatform::unknown_error_text()
{
    QFETCH(quint32, code);
    QFETCH(QString, text);
    QCOMPARE(platform::unknown_error_text(code), text);
}

void TestPlatform::error_text_is_the_systems()
{
    // A code of the generic category, whose number is not the Win32 one; on Windows it has to be
    // mapped to error 5 before the system's text can be looked up.
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    if (platform::is_windows()) {
        // The system's text for "access denied" (5), not the C library's English one.
        QCOMPARE(platform::error_text(denied), platform::system_message(5));
        QCOMPARE(platform::error_text(std::error_code(5, std::system_category())), platform::system_message(5));
    } else {
        QCOMPARE(platform::error_text(denied), QString::fromLocal8Bit(denied.message()));
    }
    QVERIFY(!platform::system_message(5).isEmpty());
    // Shows that a real text was found and not the hexadecimal fallback.
    QVERIFY(!platform::system_message(5).startsWith(u"Fehler 0x"_s));
}

void TestPlatform::windows_command_line_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command_line");
    QTest::newRow("installer switches") << QStringList{u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s}
                                        << u"/SILENT /SP- /NOCANCEL"_s;
    QTest::newRow("blank") << QStringList{u"C:\\Program Files\\x"_s} << u"\"C:\\Program Files\\x\""_s;
    // Without the pair of quotes an empty argument would vanish from the line.
    QTest::newRow("empty") << QStringList{QString(), u"a"_s} << u"\"\" a"_s;
    QTest::newRow("tab") << QStringList{u"a\tb"_s} << u"\"a\tb\""_s;
    // The blank calls for outer quotes, and each inner quote gets a backslash.
    QTest::newRow("quote") << QStringList{u"say \"hi\""_s} << u"\"say \\\"hi\\\"\""_s;
    // Backslashes count as escapes only in front of a quote. The two here are doubled to four and
    // a fifth escapes the quote itself.
    QTest::newRow("backslashes before a quote") << QStringList{u"a\\\\\"b"_s} << u"\"a\\\\\\\\\\\"b\""_s;
    // The last backslash is doubled, or it would escape the closing quote.
    QTest::newRow("trailing backslash, quoted")
        << QStringList{u"C:\\Neuer Ordner\\"_s} << u"\"C:\\Neuer Ordner\\\\\""_s;
    // Nothing here needs quotes, so no backslash stands before one and all stay single.
    QTest::newRow("backslashes alone stay") << QStringList{u"C:\\a\\b\\"_s} << u"C:\\a\\b\\"_s;
}

void TestPlatform::windows_command_line()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command_line);
    QCOMPARE(platform::windows_command_line(arguments), command_line);
}

void TestPlatform::retry_while_busy_data()
{
    // The number of calls, from the first on, that report the file as busy. With five tries, 4
    // still ends in success and 99 uses all of them up.
    QTest::addColumn<int>("busy_failures");
    QTest::addColumn<bool>("then_works");
    QTest::addColumn<int>("expected_calls");
    QTest::addColumn<bool>("expected_success");
    QTest::newRow("works at once") << 0 << true << 1 << true;
    QTest::newRow("busy twice, then works") << 2 << true << 3 << true;
    QTest::newRow("busy up to the last try") << 4 << true << 5 << true;
    QTest::newRow("busy on every try") << 99 << true << 5 << false;
    QTest::newRow("lasting failure, no retry") << 0 << false << 1 << false;
    QTest::newRow("busy, then lasting failure") << 1 << false << 2 << false;
}

void TestPlatform::retry_while_busy()
{
    QFETCH(int, busy_failures);
    QFETCH(bool, then_works);
    QFETCH(int, expected_calls);
    QFETCH(bool, expected_success);
    int calls = 0;
    // The flag in ReplaceFailure says whether another try is worthwhile; the last argument allows
    // five tries, 1 ms apart. With two busy failures, calls 1 and 2 return busy and call 3 returns
    // nullopt, so calls ends at 3.
    const auto result = platform::retry_while_busy(
        [&]() -> std::optional<platform::ReplaceFailure> {
            ++calls;
            if (calls <= busy_failures)
                return platform::ReplaceFailure{u"busy %1"_s.arg(calls), true};
            if (then_works)
                return std::nullopt;
            return platform::ReplaceFailure{u"gone"_s, false};
        },
        {5, 1ms});
    QCOMPARE(calls, expected_calls);
    QCOMPARE(!result.has_value(), expected_success);
    // The text comes from the last try: "busy 5", not "busy 1".
    if (result)
        QCOMPARE(*result, then_works ? u"busy 5"_s : u"gone"_s);
}

void TestPlatform::rename_over_replaces()
{
    const ReplacePair files;
    QVERIFY(files.written);
    const QString& from = files.from;
    const QString& to = files.to;
    QCOMPARE(platform::rename_over(from, to), std::nullopt);
    QCOMPARE(read_file(to), "new"_ba);
    // The new file was moved, not copied.
    QVERIFY(!QFile::exists(from));
}

void TestPlatform::rename_over_reports_failure()
{
    QTemporaryDir dir;
    const QString to = dir.filePath(u"alt"_s);
    QVERIFY(write_file(to, "old"));
    // The source does not exist. The old file has to survive the failed attempt, as the last line
    // checks.
    const auto failure = platform::rename_over(dir.filePath(u"fehlt"_s), to);
    QVERIFY(failure.has_value());
    QVERIFY(!failure->isEmpty());
    QCOMPARE(read_file(to), "old"_ba);
}

// A scanner or backup tool reads the file for a moment; the replace waits
// for it instead of failing.
void TestPlatform::rename_over_waits_for_a_reader()
{
    const ReplacePair files;
    QVERIFY(files.written);
    const QString& from = files.from;
    const QString& to = files.to;
    QFile reader(to);
    QVERIFY(reader.open(QIODevice::ReadOnly)); // shares reading and writing, not deleting
    // Starts with a value, so that nullopt can only come from the worker.
    std::optional<QString> failure = u"not run"_s;
    // rename_over() blocks while it waits, so it runs in a thread of its own and this one stays
    // free to close the reader. The shared variable is read only after wait() has returned.
    QThread* worker = QThread::create([&] { failure = platform::rename_over(from, to); });
    worker->start();
    // Gives the worker time to run into the open file. Where an open file does not stop a rename,
    // the replace is simply done sooner.
    QTest::qWait(200);
    reader.close();
    QVERIFY(worker->wait(10000));
    // QThread::create() leaves the thread object to the caller.
    delete worker;
    QCOMPARE(failure, std::nullopt);
    QCOMPARE(read_file(to), "new"_ba);
}

void TestPlatform::rename_over_gives_up_on_a_reader_that_stays()
{
    if (!platform::is_windows())
        QSKIP("an open file does not stop a rename here");
    const ReplacePair files;
    QVERIFY(files.written);
    const QString& from = files.from;
    const QString& to = files.to;
    QFile reader(to);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    // The reader stays open throughout, so only the limit on retries can end the call; the timer
    // shows that it does.
    QElapsedTimer timer;
    timer.start();
    const auto failure = platform::rename_over(from, to);
    QVERIFY(failure.has_value());
    QVERIFY(!failure->isEmpty());
    QVERIFY2(timer.elapsed() < 5000, "bounded");
    reader.close();
    QCOMPARE(read_file(to), "old"_ba);
    // Both files are as they were, so the caller still has the new contents.
    QVERIFY(QFile::exists(from));
}

void TestPlatform::start_detached_passes_arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("installer switches") << QStringList{u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s};
    // Gathers the hard cases of quoting in one start: a trailing backslash after a blank, inner
    // quotes, an empty argument, backslashes before a quote, and letters outside ASCII.
    QTest::newRow("blanks, quotes, backslashes")
        << QStringList{u"C:\\Neuer Ordner\\"_s, u"say \"hi\""_s, QString(), u"a\\\\\"b"_s, u"Größe"_s};
}

// Through the real process start: the started program must see exactly the
// arguments given, the path given with '/' must start it.
void TestPlatform::start_detached_passes_arguments()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString record = dir.filePath(u"record"_s);
    // The first argument tells the started program where to write its record; the ones after it
    // are those compared.
    platform::start_detached(QStringLiteral(RECORD_ARGUMENTS), QStringList{record} + arguments);
    // A detached process cannot be waited for, so the appearance of its record is polled for up to
    // 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QCOMPARE(fake_viewer::read_record(record), arguments);
}

// Every window shows the same system icon: the handles are loaded once.
void TestPlatform::native_icon_is_shared_by_windows()
{
    if (!platform::has_native_window_icon())
        QSKIP("no native window icon on this system");
    const QString ico = QStringLiteral(LORVU_SOURCE_DIR "/resources/lorvu.ico");
    // Neither window is shown; winId() creates the native window that the icon is set on.
    QWidget first;
    QWidget second;
    QVERIFY(platform::set_native_window_icon(quintptr(first.winId()), ico));
    QVERIFY(platform::set_native_window_icon(quintptr(second.winId()), ico));
#ifdef Q_OS_WIN
    // WM_GETICON returns the handle of the icon set on the window, or 0 if there is none.
    const auto icon_of = [](const QWidget& w, WPARAM kind) {
        return SendMessageW(reinterpret_cast<HWND>(w.winId()), WM_GETICON, kind, 0);
    };
    for (const WPARAM kind : {WPARAM(ICON_BIG), WPARAM(ICON_SMALL)}) {
        // Checked before the comparison, as two windows without an icon would also be equal.
        QVERIFY(icon_of(first, kind) != 0);
        QCOMPARE(icon_of(first, kind), icon_of(second, kind));
    }
#endif
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
