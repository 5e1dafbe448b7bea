/*
 * Runs the update check end to end against local HTTPS servers and checks what is asked, printed,
 * saved and handed to the starter. init() builds a fresh folder, window, dialog script, server and
 * Record, and settings() wires them into update::Settings, whose callbacks write to the Record
 * under its mutex. run_check() runs the check on a thread of its own while this thread keeps its
 * event loop going for the servers and dialogs. Server answers and dialog replies must therefore
 * be set before it is called. Further tests drive the fetch layer, its parsers and the installer
 * file directly.
 */
#include "app/main_window.h"
#include "platform/installer_file.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/system.h"
#ifdef Q_OS_WIN
#include "platform/wide_text_win.h"
#endif
#include "fetch/fetch_protocol.h"
#include "fetch/http_reader.h"
#include "fetch/https_client.h"
#include "support/dialog_script.h"
#include "support/real_boxes.h"
#include "support/sanitized.h"
#include "support/test_folder.h"
#include "support/under_wine.h"
#include "update/dialog_poster.h"
#include "update/lorvu_updater.h"
#include "update/updater.h"
#include "update_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using Answer = TestHttpsServer::Answer;

namespace {

// The paths that the check asks for below the base address. A test must register its answers under
// exactly these.
const QByteArray VERSION_PATH = "/downloads/lorvu_windows_version.txt";
const QByteArray SETUP_PATH = "/downloads/Lorvu_Setup.exe";
// The fixed beginnings of the program's texts. Tests compare by prefix, because the reason that
// follows differs from row to row.
const QString NOT_REACHABLE = u"Update-Server nicht erreichbar: "_s;
const QString DOWNLOAD_FAILED = u"Das Update konnte nicht heruntergeladen werden.\n\nBitte prüfen Sie Ihre "
                                u"Internetverbindung.\nFehler: "_s;

// A missing or unreadable file reads as empty, so a polling caller needs no test of its own for
// existence. Where an empty file and no file must be told apart, the caller asks QFile::exists()
// as well, as download() does for its empty body.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The macros return from this function only: a failed write marks the test as failed, but the
// caller runs on.
void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What the update thread handed to the process starter, the program end and
// standard output. Written by the update thread, read after it has ended.
struct Record {
    // Held by the callbacks of settings() while they append.
    QMutex mutex;
    // The installer's path and the arguments it was to get. The starter from settings() only notes
    // them and starts nothing.
    QList<QPair<QString, QStringList>> started;
    QList<int> ended;
    QStringList printed;
};

// The peak resident memory of the process that `folder` in /proc stands
// for, in KiB, when it runs the program `name`; 0 otherwise.
qint64 peak_kib_from_proc(const QString& folder, const QByteArray& name)
{
    // The system keeps 15 bytes of a name.
    if (read_all(folder + u"/comm"_s) != name.left(15) + '\n')
        return 0;
    // A line reads like "VmHWM:    20480 kB": mid(6) drops the label, and the first word of the
    // trimmed rest is the number, here 20480.
    for (const QByteArray& line : read_all(folder + u"/status"_s).split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    // A process that ended between the two reads has no such line left and counts as not running.
    return 0;
}

// The peak memory so far of the helper, or of the program `name` that
// stands in for it, in KiB; 0 when there is none running.
qint64 helper_peak_kib(const QString& name = u"lorvu-fetch"_s)
{
#ifdef Q_OS_WIN
    if (under_wine()) {
        // Wine's figures for another process stop growing early; Linux's are
        // the truth, on the drive that Wine maps the root to. Its processes
        // are started through a fork of their own: looked for by name.
        qint64 peak = 0;
        // This lists the processes of the whole machine, so the folders with a number for a name
        // are picked first and the largest peak wins. The kernel's cut of names matters here:
        // "lorvu-fetch.exe" has exactly 15 bytes and stays whole, while "memory_probe.exe" is
        // looked for as "memory_probe.ex".
        for (const QFileInfo& process : QDir(u"Z:/proc"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (process.fileName().front().isDigit())
                peak = std::max(peak, peak_kib_from_proc(process.filePath(), (name + u".exe"_s).toUtf8()));
        }
        return peak;
    }
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    // Closes the snapshot on each way out of the loop, the early return with a figure included.
    const auto close_snapshot = qScopeGuard([&] { CloseHandle(snapshot); });
    PROCESSENTRY32W entry{};
    // Process32FirstW refuses an entry whose size is not filled in.
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Both conditions are needed: the parent's id keeps out helpers of another test run, the
        // name keeps out other children of this program.
        if (entry.th32ParentProcessID != GetCurrentProcessId() ||
            QString::fromWCharArray(entry.szExeFile).compare(name + u".exe"_s, Qt::CaseInsensitive) != 0)
            continue;
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        // The process may have ended since the snapshot was taken; the search goes on with the
        // next entry.
        if (!process)
            continue;
        // These figures are in bytes; dividing by 1024 makes them comparable with the KiB that
        // /proc reports.
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        const bool read =
            GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
        CloseHandle(process);
        // Its commit as well: that is what a job's limit counts.
        if (read)
            return qint64(std::max(counters.PeakWorkingSetSize, counters.PeakPagefileUsage) / 1024);
    }
    return 0;
#else
    // Linux lists a child under the thread that started it. The fetches here run on threads of
    // their own, so looking at the main thread alone would miss their helper.
    for (const QFileInfo& task : QDir(u"/proc/self/task"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The list ends with a blank, so the last piece of split() is empty and has to be skipped.
        for (const QByteArray& child : read_all(task.filePath() + u"/children"_s).split(' ')) {
            if (!child.isEmpty()) {
                // A child that runs another program gives 0 and does not end the search.
                if (const qint64 peak = peak_kib_from_proc(u"/proc/"_s + QLatin1StringView(child), name.toUtf8()))
                    return peak;
            }
        }
    }
    return 0;
#endif
}

// One fetch on a thread of its own, while this thread serves and looks at
// the memory of the helper, or of the program `helper` that stands in for it.
struct WatchedFetch {
    // Unset when the fetch succeeded.
    std::optional<QString> failure;
    // Stays 0 when the helper was never seen running. Tests check for that first, as an upper
    // bound alone would also be met by measuring nothing.
    qint64 peak_kib = 0;
    qint64 elapsed_ms = 0;
    // False when the thread was still running 5 s after the watching loop gave up.
    bool ended = false;
};

// Polls instead of waiting. Each turn first handles events for up to 2 ms, so that the server on
// this thread can answer, and then samples the helper, whose peak can be read only while it lives.
// Growth in the last moments before the helper ends may be missed.
WatchedFetch fetch_watched(const QUrl& url, const fetch::Connection& connection, const QString& helper)
{
    WatchedFetch watched;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // The failure is carried over as text, because an exception that left this function would
        // not reach the thread that waits.
        try {
            fetch::fetch(url, connection, 4096);
        } catch (const fetch::FetchError& e) {
            watched.failure = e.text();
        }
    }));
    QElapsedTimer elapsed;
    elapsed.start();
    thread->start();
    // The 90 s lie beyond the connection time-outs that callers pass (60 s and 30 s), so the
    // fetch's own limits should end it first.
    while (!thread->isFinished() && elapsed.elapsed() < 90000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        watched.peak_kib = std::max(watched.peak_kib, helper_peak_kib(helper));
    }
    // Returns at once for a thread that has finished; otherwise it grants 5 s more before the
    // fetch counts as hanging.
    watched.ended = thread->wait(5000);
    watched.elapsed_ms = elapsed.elapsed();
    qInfo("%s: ended after %lld ms, the peak of %s %lld KiB", QTest::currentDataTag(), watched.elapsed_ms,
          qPrintable(helper), watched.peak_kib);
    return watched;
}

#ifdef Q_OS_WIN
using platform::wide;
#endif

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, and init() and cleanup() run around each row, so rows share only what
// initTestCase() made. The macros leave just the function they stand in: helpers such as
// run_check() and check_refused() return to their caller after a failure.
class TestUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fixed_settings();
    void version_check_data();
    void version_check();
    void download_data();
    void download();
    void installer_from_another_host();
    void both_requests_speak_http_1_1();
    void packed_answers_refused_data();
    void packed_answers_refused();
    void two_lengths_refused_data();
    void two_lengths_refused();
    void installer_whole_when_the_server_closes_at_once();
    void installer_past_its_bound_refused();
    void installer_that_cannot_start_shows_error_box();
    void error_status_leaves_earlier_file();
    void broken_transfer_leaves_partial_file();
    void refuses_foreign_setup_path_data();
    void refuses_foreign_setup_path();
    void failure_to_ask_is_printed();
    void missing_temp_folder_shows_error_box();
    void markup_from_the_server_shown_as_text_data();
    void markup_from_the_server_shown_as_text();
    void installer_file_notices_replacement();
    void installer_replaced_while_verified_is_not_started();
    void streams_in_small_chunks_as_they_arrive();
    void helper_records_data();
    void helper_records();
    void helper_that_dies_is_a_failure();
    void start_detached_runs_with_arguments();
    void started_process_inherits_no_descriptor();
    void starts_the_verified_file_while_its_name_is_swapped();
    void hostile_bodies_data();
    void hostile_bodies();
    void http_reader_data();
    void http_reader();
    void broken_chunks_refused_data();
    void broken_chunks_refused();
    void flooded_head_refused_at_its_bound_data();
    void flooded_head_refused_at_its_bound();
    void helper_held_to_its_memory_ceiling_data();
    void helper_held_to_its_memory_ceiling();
    void old_installer_file_open_elsewhere();
    void installed_program_looks_only_where_installed_data();
    void installed_program_looks_only_where_installed();

private:
    update::Settings settings(const QUrl& base);
    // Serves `broken` for the version text or the installer (the version
    // then being 1.4), runs the check, and checks that it was refused with
    // `reason`: the printed line and no question for the version text,
    // "Download Fehler" after the question for the installer; no start.
    void check_refused(const QByteArray& path, const Answer& broken, const QString& reason);
    // Runs the check as the program does: on its own thread, dialogs posted here.
    void run_check(const update::Settings& s);
    // Follows the current temp, so it is valid only between init() and cleanup(). A test that
    // gives the check another temp_folder cannot use it for that folder.
    QString setup_path() const { return update::setup_path(temp->path()); }

    // Made once and kept for all tests. The members below are optionals so that init() and
    // cleanup() can build and destroy them in a chosen order.
    std::optional<TestPki> pki;
    std::optional<TestFolder> folder;
    // Stands in for the system's temporary folder: the check puts its download here.
    std::optional<QTemporaryDir> temp;
    std::optional<MainWindow> mainwindow;
    std::optional<DialogScript> script;
    std::optional<TestHttpsServer> server;
    // Shared with the callbacks of settings(), which hold the pointer by value, so a copy of the
    // settings on the update thread never refers to a Record that is gone.
    std::shared_ptr<Record> record;
    // Signed by the name that settings() expects. Tests use it as it is or change a copy of it.
    QByteArray signed_installer;
#ifdef Q_OS_WIN
    // Keeps the test root in the Windows certificate store while it exists. version_check() takes
    // it out for its own run.
    std::optional<RootInStore> root_in_store;
#endif
};

void TestUpdate::initTestCase()
{
    pki.emplace();
    // The common name must equal expected_publisher in settings(); otherwise each test that
    // expects a start would see a refusal.
    signed_installer = pki->sign(minimal_pe(), pki->code_signing_leaf(u"publisher"_s, u"/CN=Lorvu Software"_s));
#ifdef Q_OS_WIN
    root_in_store.emplace(pki->root_certificate());
    QVERIFY(root_in_store->added());
#endif
}

// Runs before each row. The server needs the certificates of pki, and settings() relies on the
// window, the folder and the Record, so nothing may be left out here. cleanup() takes the objects
// down in the opposite order.
void TestUpdate::init()
{
    folder.emplace();
    temp.emplace();
    QVERIFY(temp->isValid());
    mainwindow.emplace();
    mainwindow->show();
    script.emplace();
    server.emplace(pki->server());
    // A new Record for each row, so that counts of starts and printed lines begin at zero.
    record = std::make_shared<Record>();
}

void TestUpdate::cleanup()
{
    // Comes first, while the script still exists: a dialog that the test did not foresee fails the
    // row here. A test that removes the script must put one back before it ends. If this check
    // fails, the resets are skipped and the next init() replaces the old objects.
    QCOMPARE(script->unexpected, 0);
    server.reset();
    script.reset();
    mainwindow.reset();
    temp.reset();
    folder.reset();
}

// Builds settings that point at this test's own objects and leave the real system alone: starting,
// ending and printing are only noted. A test changes single fields of the result before it calls
// run_check().
update::Settings TestUpdate::settings(const QUrl& base)
{
    update::Settings s;
    s.current_version = u"1.3"_s;
    s.base_address = base;
    // Replaces the system's roots by the test's own. Left unset, the system's would be used, which
    // is what the SystemRoots row of version_check() does.
    s.trusted_roots = {pki->root_certificate().toDer()};
    s.expected_publisher = u"Lorvu Software"_s;
    // Short, as the servers are on this machine, and well below the 20 s that run_check() waits. A
    // request that hangs then ends with the check's own message.
    s.version_timeout = 5s;
    s.setup_timeout = 5s;
    s.temp_folder = temp->path();
    // Turns null if the window is destroyed while a dialog is still on its way, where a plain
    // pointer would dangle.
    const QPointer<QWidget> owner(&*mainwindow);
    s.ask = [owner](const QString& title, const QString& message) {
        return update::ask_on_ui_thread(owner, title, message);
    };
    s.show_error = [owner](const QString& title, const QString& message) {
        update::show_error_on_ui_thread(owner, title, message);
    };
    // Captured by value below, so that each callback shares ownership of the Record.
    auto r = record;
    // Called on the update thread, hence the lock. Tests that need a real start, or want to look
    // at the file at this moment, replace this callback.
    s.start_process = [r](const platform::InstallerFile& installer, const QStringList& arguments) {
        QMutexLocker lock(&r->mutex);
        r->started.append({installer.path(), arguments});
    };
    // Only notes the status, so the test program lives on to look at the results.
    s.end_program = [r](int status) {
        QMutexLocker lock(&r->mutex);
        r->ended.append(status);
    };
    s.print = [r](const QString& line) {
        QMutexLocker lock(&r->mutex);
        r->printed.append(line);
    };
    return s;
}

// QTRY_VERIFY keeps handling events while it waits. That is essential: the server answers from
// this thread and the dialogs are shown on it, so a plain wait() would leave both threads waiting
// for each other until a time-out.
void TestUpdate::run_check(const update::Settings& s)
{
    // The thread works on its own copy of the settings.
    std::unique_ptr<QThread> thread(QThread::create([s] { update::check_for_updates(s); }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
}

// Checks the values that the program ships with. The other tests use their own address and
// time-outs, so a change to these values would go unnoticed there.
void TestUpdate::fixed_settings()
{
    QCOMPARE(update::LorvuUpdater::CURRENT_VERSION, u"1.3"_s);
    QCOMPARE(update::LorvuUpdater::VERSION_URL,
             QUrl(u"https://downloads.lorvu.example/downloads/lorvu_windows_version.txt"_s));
    QCOMPARE(update::LorvuUpdater::SETUP_URL, QUrl(u"https://downloads.lorvu.example/downloads/Lorvu_Setup.exe"_s));
    const update::Settings s = update::LorvuUpdater::settings(nullptr);
    QCOMPARE(s.expected_publisher, u"Lorvu Software"_s);
    QCOMPARE(s.version_timeout, 10s);
    QCOMPARE(s.setup_timeout, 30s);
    // The download has a fixed name in a folder that others may share, which is why later tests
    // put links, foreign files and swapped files at this path.
    QCOMPARE(update::setup_path(s.temp_folder), QDir::temp().filePath(u"lorvu_update_setup.exe"_s));
    QVERIFY(!s.trusted_roots); // the system's, loaded when needed
}

// How the server side of a version_check() row behaves. Untrusted changes the roots that the
// client accepts, while RedirectToUntrusted leaves them alone and gives the target of the redirect
// a certificate from a strange root.
enum class Server {
    Serves,
    Held, // the body's first half, then nothing
    None,
    Silent,
    Untrusted,
    SystemRoots,
    RedirectHere,
    RedirectElsewhere,
    RedirectToHttp,
    RedirectToUntrusted,
    FiveHops,
    SixHops
};

// An empty "asked" together with an empty "printed" means a silent check. The text in "printed" is
// only a beginning, so rows whose exact reason depends on the system can use the fixed part alone.
void TestUpdate::version_check_data()
{
    QTest::addColumn<Server>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("asked"); // the version in the question; empty: no question
    QTest::addColumn<QString>("printed");

    QTest::newRow("1.3 with line end") << Server::Serves << 200 << QByteArray("1.3\r\n") << QString() << QString();
    QTest::newRow("1.4 with line end") << Server::Serves << 200 << QByteArray("1.4\n") << u"1.4"_s << QString();
    // The last two bytes are a no-break space in UTF-8, which has to be trimmed like the plain
    // blanks.
    QTest::newRow("blanks around") << Server::Serves << 200 << QByteArray(" \t2.0 \xc2\xa0") << u"2.0"_s << QString();
    // The rows up to "V1.4" fit a comparison character by character and not number by number.
    // Against "1.3", "1.30" is newer because it is longer, "1.10" is not because '1' sorts before
    // '3', "01.5" is not because '0' sorts before '1', and "V1.4" is newer because letters sort
    // after digits.
    QTest::newRow("1.30") << Server::Serves << 200 << QByteArray("1.30") << u"1.30"_s << QString();
    QTest::newRow("1.10") << Server::Serves << 200 << QByteArray("1.10") << QString() << QString();
    QTest::newRow("1.2.9") << Server::Serves << 200 << QByteArray("1.2.9") << QString() << QString();
    QTest::newRow("01.5") << Server::Serves << 200 << QByteArray("01.5") << QString() << QString();
    QTest::newRow("1.3 beta") << Server::Serves << 200 << QByteArray("1.3 beta") << u"1.3 beta"_s << QString();
    // Newer already at the second character, where '0' sorts after the dot.
    QTest::newRow("10.0") << Server::Serves << 200 << QByteArray("10.0") << u"10.0"_s << QString();
    // An empty text is neither a question nor a failure.
    QTest::newRow("empty") << Server::Serves << 200 << QByteArray() << QString() << QString();
    QTest::newRow("V1.4") << Server::Serves << 200 << QByteArray("V1.4") << u"V1.4"_s << QString();
    QTest::newRow("404") << Server::Serves << 404 << QByteArray("2.0") << QString() << NOT_REACHABLE;
    QTest::newRow("503") << Server::Serves << 503 << QByteArray("2.0") << QString() << NOT_REACHABLE;
    QTest::newRow("no server") << Server::None << 0 << QByteArray() << QString() << NOT_REACHABLE;
    // The 300 ms are what version_check() sets for a silent server; the two must be changed
    // together.
    QTest::newRow("time-out") << Server::Silent << 0 << QByteArray() << QString()
                              << NOT_REACHABLE + u"Zeitüberschreitung nach 300 ms"_s;
    QTest::newRow("untrusted certificate")
        << Server::Untrusted << 200 << QByteArray("2.0") << QString() << NOT_REACHABLE;
    QTest::newRow("system roots only") << Server::SystemRoots << 200 << QByteArray("2.0") << QString() << NOT_REACHABLE;
    QTest::newRow("redirect on the server")
        << Server::RedirectHere << 200 << QByteArray("2.0") << u"2.0"_s << QString();
    QTest::newRow("redirect to another host")
        << Server::RedirectElsewhere << 200 << QByteArray("2.0") << u"2.0"_s << QString();
    QTest::newRow("redirect to http") << Server::RedirectToHttp << 200 << QByteArray("2.0") << QString()
                                      << NOT_REACHABLE + u"Weiterleitung auf die unverschlüsselte Adresse"_s;
    QTest::newRow("redirect to an untrusted host")
        << Server::RedirectToUntrusted << 200 << QByteArray("2.0") << QString() << NOT_REACHABLE;
    // Five is fetch::MAX_REDIRECTS, the last count that is followed; the next row needs one hop
    // more and fails.
    QTest::newRow("five redirects") << Server::FiveHops << 200 << QByteArray("2.0") << u"2.0"_s << QString();
    QTest::newRow("six redirects") << Server::SixHops << 200 << QByteArray("2.0") << QString() << NOT_REACHABLE;

    // What cannot be a version is a failed check, never a question.
    const QString no_version = NOT_REACHABLE + u"die Antwort von "_s;
    QTest::newRow("a web page") << Server::Serves << 200
                                << QByteArray("<!DOCTYPE html><html><body>Wartung</body></html>") << QString()
                                << no_version;
    // The longest text still taken as a version has 32 characters. The next row differs by one
    // character only.
    QTest::newRow("32 characters") << Server::Serves << 200 << QByteArray("2.0").leftJustified(32, 'a')
                                   << u"2.0"_s.leftJustified(32, u'a') << QString();
    QTest::newRow("33 characters") << Server::Serves << 200 << QByteArray("2.0").leftJustified(33, 'a') << QString()
                                   << no_version;
    // Line ends are trimmed at the edges only; one in the middle makes the text no version.
    QTest::newRow("a line break inside") << Server::Serves << 200 << QByteArray("2.0\n2.1") << QString() << no_version;
    QTest::newRow("1.4+build-7") << Server::Serves << 200 << QByteArray("1.4+build-7") << u"1.4+build-7"_s << QString();

    // The bound counts the bytes that arrive, not the trimmed text: 4096 bytes with "1.4" at the
    // front pass, one more blank fails.
    const QByteArray longest = QByteArray("1.4").leftJustified(4096, ' ');
    QTest::newRow("1.4 and blanks up to 4 KiB") << Server::Serves << 200 << longest << u"1.4"_s << QString();
    QTest::newRow("1.4 and blanks beyond 4 KiB")
        << Server::Serves << 200 << longest + ' ' << QString() << NOT_REACHABLE + u"die Antwort von "_s;
    // Half of the 1 MiB arrives and then nothing more. The expected reason speaks of the answer
    // and not of a time-out, so the refusal must come while the body is still open.
    QTest::newRow("long body still arriving")
        << Server::Held << 200 << QByteArray(1 << 20, ' ') << QString() << NOT_REACHABLE + u"die Antwort von "_s;
}

// Sets up the servers as the row's kind says, runs one check and compares the dialog, the printed
// line and the requests that arrived. The extra servers are locals and must outlive run_check().
void TestUpdate::version_check()
{
    QFETCH(Server, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, asked);
    QFETCH(QString, printed);

    SilentServer silent;
    TestHttpsServer other(pki->server());
    std::optional<TestHttpsServer> untrusted;
    // Each hop goes to a host of its own; the last one serves the body.
    std::vector<std::unique_ptr<TestHttpsServer>> hosts;
    // Builds a chain of redirects over "count" new hosts. With 2, the main server sends
    // VERSION_PATH to /hop/1 on the first host, that one sends /hop/1 to /hop/2 on the second, and
    // the second serves the body: two redirects, three servers.
    const auto hops = [&](int count) {
        TestHttpsServer* from = &*server;
        QByteArray path = VERSION_PATH;
        for (int i = 1; i <= count; ++i) {
            // Held by pointer, because "from" still points at the previous host when the vector
            // grows and moves its elements.
            TestHttpsServer* to = hosts.emplace_back(std::make_unique<TestHttpsServer>(pki->server())).get();
            const QByteArray next = "/hop/" + QByteArray::number(i);
            from->answer(path, Answer::redirect(to->base().toEncoded() + next));
            from = to;
            path = next;
        }
        from->answer(path, Answer::serve(status, body));
    };
    QUrl base = server->base();
    update::Settings s = settings(base);
    switch (kind) {
    case Server::Serves:
        server->answer(VERSION_PATH, Answer::serve(status, body));
        break;
    case Server::Held:
        server->answer(VERSION_PATH, Answer::held(body, body.size() / 2));
        break;
    case Server::None:
        s.base_address = QUrl(u"https://127.0.0.1:%1"_s.arg(closed_port()));
        break;
    case Server::Silent:
        s.base_address = silent.base();
        // Keeps the row short; the figure appears in the expected message.
        s.version_timeout = 300ms;
        break;
    case Server::Untrusted:
        server->answer(VERSION_PATH, Answer::serve(status, body));
        s.trusted_roots = {load_certificate(pki->make_root(u"Stranger"_s).cert).toDer()};
        break;
    case Server::SystemRoots:
        server->answer(VERSION_PATH, Answer::serve(status, body));
        // Unset means the system's roots, and the test's root must not be found among them.
        s.trusted_roots.reset();
        break;
    case Server::RedirectHere:
        server->answer(VERSION_PATH, Answer::redirect("/elsewhere/version.txt"));
        server->answer("/elsewhere/version.txt", Answer::serve(status, body));
        break;
    case Server::RedirectElsewhere:
        server->answer(VERSION_PATH, Answer::redirect(other.base().toEncoded() + "/version.txt"));
        other.answer("/version.txt", Answer::serve(status, body));
        break;
    case Server::RedirectToHttp: {
        QUrl target = silent.base();
        // Only the scheme changes, so the target is a port that really listens. A client that
        // followed the redirect would show up in silent.connections, which must stay 0.
        target.setScheme(u"http"_s);
        server->answer(VERSION_PATH, Answer::redirect(target.toEncoded() + "/version.txt"));
        break;
    }
    case Server::RedirectToUntrusted:
        // The leaf hangs from a new root that the client was never given, while the redirecting
        // server itself is trusted.
        untrusted.emplace(pki->server_leaf(u"stranger-server"_s, pki->make_root(u"Stranger"_s)));
        server->answer(VERSION_PATH, Answer::redirect(untrusted->base().toEncoded() + "/version.txt"));
        untrusted->answer("/version.txt", Answer::serve(status, body));
        break;
    case Server::FiveHops:
        hops(fetch::MAX_REDIRECTS);
        break;
    case Server::SixHops:
        hops(fetch::MAX_REDIRECTS + 1);
        break;
    }
    // The question is answered with No, which ends the check before the installer is asked for.
    if (!asked.isEmpty())
        script->no();

#ifdef Q_OS_WIN
    // Windows' TLS trusts the store's roots besides trusted_roots: without
    // the test root there, as everywhere else, trusted_roots decides.
    root_in_store.reset();
    // Puts the root back for the tests that follow, also when a check below returns early.
    const auto restore = qScopeGuard([this] { root_in_store.emplace(pki->root_certificate()); });
#endif
    run_check(s);

    if (asked.isEmpty()) {
        QVERIFY(script->shown.isEmpty());
    } else {
        QCOMPARE(script->shown.size(), 1);
        const ui::dialogs::Request& q = script->shown.first();
        QCOMPARE(q.kind, ui::dialogs::Kind::Question);
        QCOMPARE(q.title, u"Update verfügbar"_s);
        QCOMPARE(q.message,
                 u"Eine neue Version (%1) ist verfügbar.\nMöchten Sie das Update jetzt installieren?"_s.arg(asked));
        QCOMPARE(q.owner.data(), &*mainwindow);
    }
    if (printed.isEmpty()) {
        QCOMPARE(record->printed, QStringList());
    } else {
        QCOMPARE(record->printed.size(), 1);
        QVERIFY2(record->printed.first().startsWith(printed), qPrintable(record->printed.first()));
        // Something must follow the fixed beginning: a message without a reason fails here.
        QVERIFY(record->printed.first().size() > NOT_REACHABLE.size());
    }
    // Exactly one connection: the check does not try again after a time-out.
    if (kind == Server::Silent)
        QCOMPARE(silent.connections, 1);
    if (kind == Server::RedirectToHttp)
        QCOMPARE(silent.connections, 0);
    // The certificate is refused during the handshake, before a request is sent.
    if (kind == Server::RedirectToUntrusted)
        QVERIFY(untrusted->requests.isEmpty());
    // No, or nothing newer: the installer is never asked for.
    for (const QByteArray& line : std::as_const(server->requests))
        QVERIFY2(!line.contains(SETUP_PATH), line.constData());
    QVERIFY(!QFile::exists(setup_path()));
    QVERIFY(record->started.isEmpty());
}

// The rows differ in the signature alone; version text, server and answer to the dialog are the
// same for all of them.
void TestUpdate::download_data()
{
    QTest::addColumn<QByteArray>("installer");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("by_chain"); // decided by the certificate chain: its root or its usages

    TestPki& p = *pki;
    const QByteArray pe = minimal_pe();
    QTest::newRow("signed by the publisher") << signed_installer << true << false;
    QTest::newRow("unsigned") << pe << false << false;
    QByteArray tampered = signed_installer;
    // Changed after signing, so the file no longer matches its signature.
    tampered[0x201] = 'x';
    QTest::newRow("tampered") << tampered << false << false;
    // The expected name is only the beginning of this one: the names must match as a whole.
    QTest::newRow("wrong name") << p.sign(pe, p.code_signing_leaf(u"other"_s, u"/CN=Lorvu Software Ltd"_s)) << false
                                << false;
    const auto stranger = p.make_root(u"Stranger Root"_s);
    // Publisher name and key usages are right, so nothing but the unknown root can lead to the
    // refusal.
    QTest::newRow("untrusted") << p.sign(pe, p.make_leaf(u"untrusted"_s, u"/CN=Lorvu Software"_s,
                                                         u"keyUsage=critical,digitalSignature\n"
                                                         u"extendedKeyUsage=codeSigning\n"_s,
                                                         stranger))
                               << false << true;
    // Signed with the TLS server's certificate, which comes from the trusted root but is not meant
    // for signing code.
    QTest::newRow("server-auth leaf") << p.sign(pe, p.server()) << false << true;
    QTest::newRow("empty body") << QByteArray() << false << false;
}

// Takes the whole way: question, download, signature check, start, end of the program. A refused
// installer must still lie at its path byte for byte, because the signature is checked after the
// download is complete and a refusal does not delete it.
void TestUpdate::download()
{
    QFETCH(QByteArray, installer);
    QFETCH(bool, started);
    QFETCH(bool, by_chain);
    if (by_chain && under_wine())
        QSKIP("Wine's WinVerifyTrust does not judge the chain (it accepts a missing issuer): not judgeable here");

    server->answer(VERSION_PATH, Answer::serve(200, "1.4\n"));
    server->answer(SETUP_PATH, Answer::serve(200, installer));
    script->yes();

    run_check(settings(server->base()));

    QCOMPARE(read_all(setup_path()), installer);
    // Needed for the empty body, where a missing file would have passed the comparison above.
    QVERIFY(QFile::exists(setup_path()));
    QCOMPARE(record->printed, QStringList());
    if (started) {
        QCOMPARE(record->started.size(), 1);
        QCOMPARE(record->started.first().first, setup_path());
        QCOMPARE(record->started.first().second, (QStringList{u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s}));
        // The program ends with status 0, and only once an installer was handed to the starter;
        // the refused rows expect no end at all.
        QCOMPARE(record->ended, QList<int>{0});
        QCOMPARE(script->shown.size(), 1); // the question only
    } else {
        QVERIFY(record->started.isEmpty());
        QVERIFY(record->ended.isEmpty());
        // The question, then the error box.
        QCOMPARE(script->shown.size(), 2);
        const ui::dialogs::Request& box = script->shown.last();
        QCOMPARE(box.kind, ui::dialogs::Kind::Error);
        QCOMPARE(box.title, u"Download Fehler"_s);
        // The path in the system's own form.
        QVERIFY2(box.message.startsWith(DOWNLOAD_FAILED + QDir::toNativeSeparators(setup_path()) + u": "_s),
                 qPrintable(box.message));
        QCOMPARE(box.owner.data(), &*mainwindow);
    }
}

// The server offers HTTP/2 first: the helper takes HTTP/1.1 for the version
// and for the installer.
void TestUpdate::both_requests_speak_http_1_1()
{
    server->answer(VERSION_PATH, Answer::serve(200, "1.4\n"));
    server->answer(SETUP_PATH, Answer::serve(200, signed_installer));
    script->yes();

    run_check(settings(server->base()));

    QCOMPARE(read_all(setup_path()), signed_installer);
    QCOMPARE(record->started.size(), 1);
    // Polled, as the server's notes need not be complete when the check has ended. One entry for
    // the version text and one for the installer.
    QTRY_COMPARE(server->negotiated, (QList<QByteArray>{"http/1.1", "http/1.1"}));
}

void TestUpdate::packed_answers_refused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("gzip version") << VERSION_PATH << QByteArray("gzip");
    QTest::newRow("gzip installer") << SETUP_PATH << QByteArray("gzip");
    QTest::newRow("zstd installer") << SETUP_PATH << QByteArray("zstd");
}

void TestUpdate::two_lengths_refused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("version") << VERSION_PATH;
    QTest::newRow("installer") << SETUP_PATH;
}

// An answer with two different lengths is a broken transfer, whichever of
// them is true: refused at its headers, with both named.
void TestUpdate::two_lengths_refused()
{
    QFETCH(QByteArray, path);
    Answer twice = Answer::serve(200, path == VERSION_PATH ? QByteArray("1.4\n") : signed_installer);
    // Comes on top of the true length, which is 4 for "1.4\n". The expected reason stops after
    // "(2, " because the second number differs between the rows.
    twice.headers = "Content-Length: 2\r\n";
    check_refused(path, twice, u"nannte verschiedene Längen der Antwort (2, "_s);
}

// Both requests ask for the body as it is; a server that packs it anyway
// (here a bomb: 64 MiB of zeros in some 64 KiB) is refused as soon as its
// headers are in, with the reason, and nothing is unpacked.
void TestUpdate::packed_answers_refused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, encoding);
    // gzip's frame around zlib's stream is not needed: nothing may read it.
    Answer packed = Answer::serve(200, qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9));
    packed.headers = "Content-Encoding: " + encoding + "\r\n";
    QElapsedTimer elapsed;
    elapsed.start();
    check_refused(path, packed, u"sandte die Antwort gepackt (%1)"_s.arg(QString::fromLatin1(encoding)));
    // A failure inside check_refused() only returns from there; without this line the checks below
    // would report follow-on errors.
    if (QTest::currentTestFailed())
        return;
    // Well under the 5 s time-out of settings(), so the refusal cannot be a request that merely
    // ran out of time.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(server->requests_headers.join().toLower().contains("accept-encoding: identity"));
}

// For the installer, the version text has to be sound and newer, and the question has to be
// answered with Yes; otherwise the broken answer would never be asked for. For the version text,
// no reply may be left in the script, as no dialog comes.
void TestUpdate::check_refused(const QByteArray& path, const Answer& broken, const QString& reason)
{
    server->answer(VERSION_PATH, path == VERSION_PATH ? broken : Answer::serve(200, "1.4\n"));
    if (path == SETUP_PATH) {
        server->answer(SETUP_PATH, broken);
        script->yes();
    }
    run_check(settings(server->base()));

    QVERIFY(record->started.isEmpty());
    if (path == VERSION_PATH) {
        QCOMPARE(record->printed.size(), 1);
        QVERIFY2(record->printed.first().startsWith(NOT_REACHABLE) && record->printed.first().contains(reason),
                 qPrintable(record->printed.first()));
        QVERIFY(script->shown.isEmpty());
    } else {
        QCOMPARE(script->shown.size(), 2);
        QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
        QVERIFY2(script->shown.last().message.contains(reason), qPrintable(script->shown.last().message));
    }
}

// A download that goes on past the installer's bound is refused as it
// streams, and nothing is started.
void TestUpdate::installer_past_its_bound_refused()
{
    if (under_wine())
        QSKIP("half a GiB through the relay takes minutes under Wine");
    server->answer(VERSION_PATH, Answer::serve(200, "1.4\n"));
    // One byte more than allowed is the smallest body that must fail.
    server->answer(SETUP_PATH, Answer::made_up(200, update::MAX_INSTALLER_SIZE + 1));
    script->yes();
    run_check(settings(server->base()));

    QVERIFY(record->started.isEmpty());
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    const QString too_long =
        fetch::protocol::too_long_text(update::setup_url(server->base()), update::MAX_INSTALLER_SIZE);
    QVERIFY2(script->shown.last().message.contains(too_long), qPrintable(script->shown.last().message));
    // What arrived before the refusal may stay on disk, but it must not have grown past the bound.
    QVERIFY(QFileInfo(setup_path()).size() <= update::MAX_INSTALLER_SIZE);
}

// A server that closes right after an installer's last byte: every byte
// arrives, and the installer verifies and starts, twenty times in a row. Qt
// 6.4's Schannel backend (Windows) dropped the records that it had not
// decrypted yet when the server closed.
void TestUpdate::installer_whole_when_the_server_closes_at_once()
{
    // Six MiB take many TLS records, so a good part can still be under way when the server closes.
    const QByteArray installer = pki->sign(minimal_pe(qsizetype(6) * 1024 * 1024),
                                           pki->code_signing_leaf(u"six MiB"_s, u"/CN=Lorvu Software"_s));
    server->answer(VERSION_PATH, Answer::serve(200, "1.4\n"));
    server->answer(SETUP_PATH, Answer::serve(200, installer));
    QStringList rounds;
    for (int round = 1; round <= 20; ++round) {
        script->yes();
        run_check(settings(server->base()));
        const QByteArray arrived = read_all(setup_path());
        // Held while the Record is both read and cleared.
        QMutexLocker lock(&record->mutex);
        // A bad round is noted and the loop goes on, so the final message shows how many of the
        // twenty failed and by how many bytes.
        if (arrived != installer || record->started.size() != 1 || !record->printed.isEmpty())
            rounds.append(u"round %1: %2 of %3 bytes, started %4 times, %5"_s.arg(round)
                              .arg(arrived.size())
                              .arg(installer.size())
                              .arg(record->started.size())
                              .arg(record->printed.join(u"; "_s)));
        // The rounds share one Record; without clearing it, the second round would already count
        // two starts.
        record->started.clear();
        record->ended.clear();
        record->printed.clear();
    }
    QVERIFY2(rounds.isEmpty(), qPrintable(rounds.join(u'\n')));
    QCOMPARE(script->shown.size(), 20); // the questions, no failure
}

// The installer may come from another host as long as its certificate is trusted too, which it is
// here because both servers use the same one. The file still lands at the usual setup path.
void TestUpdate::installer_from_another_host()
{
    TestHttpsServer other(pki->server());
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::redirect(other.base().toEncoded() + "/files/setup.exe"));
    other.answer("/files/setup.exe", Answer::serve(200, signed_installer));
    script->yes();

    run_check(settings(server->base()));

    QCOMPARE(read_all(setup_path()), signed_installer);
    QCOMPARE(record->started.size(), 1);
    QCOMPARE(record->started.first().first, setup_path());
    QCOMPARE(record->ended, QList<int>{0});
}

void TestUpdate::installer_that_cannot_start_shows_error_box()
{
#ifdef Q_OS_WIN
    QSKIP("a verified Windows program starts here");
#endif
    // With the real starter: a verified Windows program does not run here,
    // and a start that fails in the child must come back as a failure.
    for (const QFileInfo& handler : QDir(u"/proc/sys/fs/binfmt_misc"_s).entryInfoList(QDir::Files)) {
        // 4d5a are the letters MZ that Windows programs begin with. A system with such a handler
        // would really start the installer, and the expected failure would not come.
        if (read_all(handler.filePath()).contains("magic 4d5a"))
            QSKIP("this system starts Windows programs");
    }
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(200, signed_installer));
    update::Settings s = settings(server->base());
    // Puts the real starter in place of the one that only takes notes.
    s.start_process = [](const platform::InstallerFile& installer, const QStringList& arguments) {
        installer.start_detached(arguments);
    };
    script->yes();

    run_check(s);

    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    QVERIFY2(script->shown.last().message.startsWith(DOWNLOAD_FAILED + setup_path() + u": "_s),
             qPrintable(script->shown.last().message));
    // ENOEXEC is what the system reports for a file in no format it can run. Its text in the box
    // shows that the error of the failed exec travelled back from the child.
    QVERIFY2(script->shown.last().message.contains(QString::fromLocal8Bit(std::strerror(ENOEXEC))),
             qPrintable(script->shown.last().message));
    // The program must not end itself when no installer was started.
    QVERIFY(record->ended.isEmpty());
}

void TestUpdate::error_status_leaves_earlier_file()
{
    // The status has to be judged before the setup path is opened for writing, or these bytes
    // would be lost to a failed request.
    write_all(setup_path(), "earlier download");
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(500, "server trouble"));
    script->yes();

    run_check(settings(server->base()));

    QCOMPARE(read_all(setup_path()), QByteArray("earlier download"));
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    QVERIFY2(script->shown.last().message.startsWith(DOWNLOAD_FAILED), qPrintable(script->shown.last().message));
    QVERIFY(script->shown.last().message.contains(u"500"_s));
    QVERIFY(record->started.isEmpty());
}

void TestUpdate::broken_transfer_leaves_partial_file()
{
    QByteArray body = signed_installer;
    // Doubles the content until it is longer than the 30000 bytes at which the transfer breaks
    // off. It need not be a valid installer, as it is never verified.
    while (body.size() < 40000)
        body += body;
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::broken(body, 30000));
    script->yes();

    run_check(settings(server->base()));

    // Exactly the bytes that arrived remain, neither removed nor padded.
    QCOMPARE(read_all(setup_path()), body.left(30000));
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().kind, ui::dialogs::Kind::Error);
    QVERIFY2(script->shown.last().message.startsWith(DOWNLOAD_FAILED), qPrintable(script->shown.last().message));
    QVERIFY(record->started.isEmpty());
}

void TestUpdate::refuses_foreign_setup_path_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to another file") << u"link"_s;
    QTest::newRow("dangling link") << u"dangling"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("file of another user") << u"foreign"_s;
    QTest::newRow("second name of another file") << u"hard link"_s;
    QTest::newRow("folder that others may write") << u"open folder"_s;
    QTest::newRow("sticky folder of another user") << u"foreign folder"_s;
}

// Puts something at the setup path, or around it, that the download must not write to or rely on,
// runs the check, and expects a refusal that names the path and leaves the other file alone. Rows
// that the user or the system cannot set up are skipped.
void TestUpdate::refuses_foreign_setup_path()
{
    QFETCH(QString, kind);
    // The file that a download through a link would overwrite.
    const QString victim = temp->filePath(u"victim"_s);
    write_all(victim, "keep me");
#ifdef Q_OS_WIN
    // Owners and modes are POSIX's; links and folders are refused here too.
    const QString native = QDir::toNativeSeparators(setup_path());
    if (kind == u"link"_s || kind == u"dangling"_s) {
        const QString target = kind == u"link"_s ? victim : temp->filePath(u"nowhere"_s);
        // The flag lets a user without administrator rights make links where the system is set up
        // for it; elsewhere the row is skipped.
        if (!CreateSymbolicLinkW(wide(native), wide(QDir::toNativeSeparators(target)),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            QSKIP("this user may not make links");
        const DWORD attributes = GetFileAttributesW(wide(native));
        if (under_wine() && (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
            QSKIP("Wine's CreateSymbolicLinkW reports success and makes no link: not judgeable here");
        QVERIFY(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir(temp->path()).mkdir(u"lorvu_update_setup.exe"_s));
    } else if (kind == u"hard link"_s) {
        QVERIFY(CreateHardLinkW(wide(native), wide(QDir::toNativeSeparators(victim)), nullptr));
    } else {
        QSKIP("file owners and modes are POSIX's");
    }
#else
    const QByteArray path = QFile::encodeName(setup_path());
    if (kind == u"link"_s) {
        QVERIFY(QFile::link(victim, setup_path()));
    } else if (kind == u"dangling"_s) {
        QVERIFY(QFile::link(temp->filePath(u"nowhere"_s), setup_path()));
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir(temp->path()).mkdir(u"lorvu_update_setup.exe"_s));
    } else if (kind == u"foreign"_s) {
        if (::geteuid() != 0)
            QSKIP("needs root to make a file of another user");
        write_all(setup_path(), "keep me");
        // Makes the file belong to a user other than the one running the test. Its content is
        // compared at the end to show that it was not written to.
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    } else if (kind == u"open folder"_s) {
        // Without the sticky bit, anyone who may write in the folder may also rename or replace
        // the installer in it.
        QCOMPARE(::chmod(QFile::encodeName(temp->path()).constData(), 0777), 0);
    } else if (kind == u"foreign folder"_s) {
        // Its owner may rename anything in it, ours included.
        if (::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        QCOMPARE(::chown(QFile::encodeName(temp->path()).constData(), 65534, 65534), 0);
        // The sticky bit limits renaming to the owners of the file and of the folder. That leaves
        // the folder's owner as the only reason for the refusal.
        QCOMPARE(::chmod(QFile::encodeName(temp->path()).constData(), 01777), 0);
    } else {
        // A second name for the same file looks like a regular file of the right owner; only its
        // link count gives it away.
        QCOMPARE(::link(QFile::encodeName(victim).constData(), path.constData()), 0);
    }
#endif
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(200, signed_installer));
    script->yes();

    run_check(settings(server->base()));

    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    // When the folder itself is the trouble, the message names the folder instead of the file in
    // it.
    const bool about_folder = kind == u"open folder"_s || kind == u"foreign folder"_s;
    const QString named = QDir::toNativeSeparators(about_folder ? temp->path() : setup_path());
    QVERIFY2(script->shown.last().message.contains(DOWNLOAD_FAILED + named + u": "_s),
             qPrintable(script->shown.last().message));
    QVERIFY(record->started.isEmpty());
    QCOMPARE(read_all(victim), QByteArray("keep me"));
    // Opening through the dangling link would have created its target.
    QVERIFY(!QFile::exists(temp->filePath(u"nowhere"_s)));
    if (kind == u"foreign"_s)
        QCOMPARE(read_all(setup_path()), QByteArray("keep me"));
    // The folder is judged before a file is created in it.
    if (kind == u"open folder"_s || kind == u"foreign folder"_s)
        QVERIFY(!QFile::exists(setup_path()));
}

void TestUpdate::failure_to_ask_is_printed()
{
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    update::Settings s = settings(server->base());
    // Stands for a dialog that cannot be shown. The exception starts in the middle of the check,
    // on the update thread, and must be caught there and turned into one printed line.
    s.ask = [](const QString&, const QString&) -> bool { throw std::runtime_error("kein Dialog"); };

    run_check(s);

    QCOMPARE(record->printed, QStringList{u"Unerwarteter Fehler beim Update-Check: kein Dialog"_s});
    QVERIFY(script->shown.isEmpty());
}

void TestUpdate::missing_temp_folder_shows_error_box()
{
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(200, signed_installer));
    update::Settings s = settings(server->base());
    // This folder was never created, so opening the setup file fails. The last check makes sure
    // that the program did not create it either.
    s.temp_folder = temp->filePath(u"gone"_s);
    script->yes();

    run_check(s);

    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    QVERIFY2(script->shown.last().message.startsWith(DOWNLOAD_FAILED), qPrintable(script->shown.last().message));
    QVERIFY2(script->shown.last().message.contains(QDir::toNativeSeparators(s.temp_folder)),
             qPrintable(script->shown.last().message));
    QVERIFY(record->started.isEmpty());
    QVERIFY(!QFile::exists(s.temp_folder));
}

void TestUpdate::markup_from_the_server_shown_as_text_data()
{
    QTest::addColumn<bool>("in_failure"); // or in the version text
    QTest::newRow("version text") << false;
    QTest::newRow("failure text") << true;
}

// Through the real boxes: a server's text that looks like markup draws no
// headline and no link; the box shows its characters. A version text with
// markup is no version and reaches no box at all.
void TestUpdate::markup_from_the_server_shown_as_text()
{
    QFETCH(bool, in_failure);
    const QString markup =
        u"<h1 style=\"color:red\">SICHERHEITSUPDATE</h1><a href=\"https://evil.example/setup.exe\">hier</a>"_s;
    // The script would answer in place of the real boxes, so it has to go before the check runs.
    // cleanup() looks at it again, hence the new one on both ways out.
    script.reset();
    update::Settings s = settings(server->base());
    if (in_failure) {
        server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
        // Brings the markup into the failure text: the folder does not exist, and the message
        // names its path.
        s.temp_folder = temp->filePath(markup);
    } else {
        // The markup makes the text too long for a version and gives it characters that no version
        // has, so a failure is printed and no box appears.
        server->answer(VERSION_PATH, Answer::serve(200, "9.9" + markup.toUtf8()));
        BoxSteps none({});
        run_check(s);
        script.emplace(); // for cleanup
        QVERIFY(none.titles.isEmpty());
        QCOMPARE(record->printed.size(), 1);
        QVERIFY2(record->printed.first().startsWith(NOT_REACHABLE), qPrintable(record->printed.first()));
        return;
    }

    QStringList shown;
    QList<Qt::TextFormat> formats;
    // Runs once for each box while it is open: it notes text and format, then presses the button.
    // The size of the list tells which box it is, 1 for the question and 2 for the error.
    const WhileOpen read_and_answer = [&](QWidget* box) {
        // The name that QMessageBox gives to the label with its main text.
        const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        // Without the box's break chances, which draw nothing.
        shown.append(label->text().remove(QChar(0x200B)));
        formats.append(label->textFormat());
        answer(box, shown.size() == 1 ? u"Ja"_s : u"OK"_s);
    };
    BoxSteps steps({read_and_answer, read_and_answer});
    run_check(s);
    script.emplace(); // for cleanup

    QVERIFY(steps.all_done());
    // Without a fixed format, a Qt label guesses from the text and would draw this one as rich
    // text.
    QCOMPARE(formats.last(), Qt::PlainText);
    QCOMPARE(steps.titles.last(), u"Download Fehler"_s);
    // A path in the failure text is in the system's form.
    QVERIFY2(shown.last().contains(QDir::toNativeSeparators(markup)), qPrintable(shown.last()));
    QVERIFY(record->started.isEmpty());
}

void TestUpdate::installer_file_notices_replacement()
{
#ifdef Q_OS_WIN
    // The sealed file's handle shares reading only: nobody can put another
    // file in its place, so there is nothing to notice.
    write_all(setup_path(), "old content of my own");
    platform::InstallerFile file(setup_path());
    file.write("new");
    file.seal();
    QCOMPARE(read_all(setup_path()), QByteArray("new"));
    const QString other = temp->filePath(u"other.exe"_s);
    write_all(other, "swapped in");
    // Replacing, deleting and opening for writing are tried one after the other. Each would need a
    // kind of sharing that the sealed handle does not grant.
    QVERIFY(!MoveFileExW(wide(QDir::toNativeSeparators(other)), wide(QDir::toNativeSeparators(setup_path())),
                         MOVEFILE_REPLACE_EXISTING));
    QVERIFY(!DeleteFileW(wide(QDir::toNativeSeparators(setup_path()))));
    QFile writer(setup_path());
    QVERIFY(!writer.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(read_all(setup_path()), QByteArray("new"));
    file.check_still_at_path();
#else
    write_all(setup_path(), "old content of my own");
    // Gives the old file a wide mode, to show that the new download does not take it over.
    QVERIFY(QFile::setPermissions(setup_path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    platform::InstallerFile file(setup_path());
    file.write("new");
    file.seal();
    QCOMPARE(read_all(setup_path()), QByteArray("new"));
    // Only the owner may write or start it from now on.
    QCOMPARE(QFile::permissions(setup_path()) & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
             QFile::Permissions());
    // Must pass while the name still leads to the sealed file; otherwise the failure expected
    // further down would prove nothing.
    file.check_still_at_path();

    const QString other = temp->filePath(u"other.exe"_s);
    write_all(other, "swapped in");
    // The name now leads to another file, while the open descriptor still leads to the sealed one.
    // That difference is what the check has to notice.
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(setup_path()).constData()) == 0);
    QVERIFY_THROWS_EXCEPTION(platform::PlatformError, file.check_still_at_path());
#endif
}

// Whoever may rename in the temporary folder puts another file at the
// installer's name while the signature check reads the verified one: the
// hand-over is refused.
void TestUpdate::installer_replaced_while_verified_is_not_started()
{
#ifdef Q_OS_WIN
    QSKIP("the sealed file cannot be renamed here (installer_file_notices_replacement)");
#else
    // Large enough that its check takes a while.
    const QByteArray installer =
        pki->sign(minimal_pe(qsizetype(64) * 1024 * 1024), pki->code_signing_leaf(u"large"_s, u"/CN=Lorvu Software"_s));
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(200, installer));
    script->yes();
    const QString other = temp->filePath(u"other.exe"_s);
    write_all(other, "swapped in");

    // Sealing leaves the file open for reading only: from then on the check
    // reads it, and the swap comes.
    const QByteArray path = QFile::encodeName(setup_path());
    // Tells whether the download has been sealed, by looking at this process's own open files. It
    // finds the descriptor whose link is the setup path and returns true once it is open for
    // reading only; while the file is being written, or before it exists, it returns false.
    const auto sealed = [&] {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            // Descriptors come and go while the list is read. The error code keeps one that has
            // just closed from throwing.
            if (std::filesystem::read_symlink(fd.path(), ec) != path.constData())
                continue;
            QFile info(u"/proc/self/fdinfo/"_s + QString::fromStdString(fd.path().filename().string()));
            if (!info.open(QIODevice::ReadOnly))
                continue;
            // The flags stand on the second line in octal. Without the six characters of the
            // label, "0100000" remains; masked with O_ACCMODE that is 0, which is O_RDONLY. A file
            // open for reading and writing ends in 2 and does not match.
            const QByteArray flags = info.readAll().split('\n').value(1).mid(6).trimmed(); // "flags:\t0100000"
            return (flags.toInt(nullptr, 8) & O_ACCMODE) == O_RDONLY;
        }
        return false;
    };
    std::atomic<bool> stop = false;
    std::atomic<bool> swapped = false;
    std::thread swapper([&] {
        while (!stop && !swapped) {
            if (sealed())
                swapped = ::rename(QFile::encodeName(other).constData(), path.constData()) == 0;
        }
    });
    // Declared after the thread, so it runs before the thread's destructor, which would end the
    // program if the thread had not been joined. This also covers checks that return early.
    const auto join = qScopeGuard([&] {
        stop = true;
        swapper.join();
    });

    run_check(settings(server->base()));

    // Without a swap in time, the rest would test an ordinary update.
    QVERIFY(swapped);
    QVERIFY(record->started.isEmpty());
    QVERIFY(record->ended.isEmpty());
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    QVERIFY2(script->shown.last().message.endsWith(u": die Datei wurde ersetzt"_s),
             qPrintable(script->shown.last().message));
#endif
}

void TestUpdate::streams_in_small_chunks_as_they_arrive()
{
    QByteArray body(100000, '\0');
    // The pattern repeats only after 251 bytes, which no power of two is a multiple of. A chunk
    // lost, doubled or out of order therefore changes the content, as with runs of one value it
    // would not.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 % 251);
    // The server sends the second half only once the client has the first:
    // a client that waited for the whole body would run into the time-out.
    server->answer(SETUP_PATH, Answer::held(body, 50000));
    QByteArray received;
    qsizetype largest = 0;
    int starts = 0;
    // The call waits without an event loop; the server needs this thread's.
    TestHttpsServer* const serving = &*server;
    // Exceptions cannot cross from the thread, so they are stored here and thrown again once it
    // has finished.
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            fetch::stream(
                update::setup_url(serving->base()),
                fetch::Connection{platform::Certificates{pki->root_certificate().toDer()}, 3s},
                update::MAX_INSTALLER_SIZE, [&] { ++starts; },
                [&](QByteArrayView chunk) {
                    largest = std::max(largest, chunk.size());
                    received += chunk;
                    // The server holds back after exactly 50000 bytes, so the sum reaches this
                    // figure whatever the sizes of the chunks. The release is queued to the
                    // server's own thread, since this callback runs on the fetching one.
                    if (received.size() == 50000)
                        QMetaObject::invokeMethod(serving, &TestHttpsServer::release);
                });
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
    if (failure)
        std::rethrow_exception(failure);
    // The start is announced once, not once per chunk.
    QCOMPARE(starts, 1);
    QCOMPARE(received, body);
    // No chunk is larger than 8 KiB, so the body is passed on in parts and not collected first.
    QVERIFY(largest <= 8192);
    QVERIFY(largest > 0);
}

void TestUpdate::helper_records_data()
{
    using fetch::protocol::encode;
    using fetch::protocol::Tag;
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("expected"); // each the tag, then the payload
    QTest::addColumn<bool>("unreadable");

    // Four records, one of them a Data record without a payload: it has to come out as a record of
    // its own and must not be taken for the end.
    const QByteArray answer = encode(Tag::Start) + encode(Tag::Data, "abc") + encode(Tag::Data) + encode(Tag::End);
    const QByteArrayList records{"S", "Dabc", "D", "E"};
    QTest::newRow("in one piece") << QByteArrayList{answer} << records << false;
    QByteArrayList bytes;
    for (char c : answer)
        bytes.append(QByteArray(1, c));
    QTest::newRow("byte by byte") << bytes << records << false;
    // The last byte is missing, so the reader has to wait: no record yet, but no error either.
    QTest::newRow("payload not yet complete")
        << QByteArrayList{encode(Tag::Data, "abc").chopped(1)} << QByteArrayList{} << false;
    QTest::newRow("failure text") << QByteArrayList{encode(Tag::Failure, "Zeitüberschreitung nach 10 s")}
                                  << QByteArrayList{"FZeitüberschreitung nach 10 s"} << false;
    // The four zeros are the length of an empty payload, so only the tag is wrong. The sound
    // record before it must still come out.
    QTest::newRow("unknown tag") << QByteArrayList{encode(Tag::Start) + QByteArray("X\0\0\0\0", 5)}
                                 << QByteArrayList{"S"} << true;
    // The length alone has to be refused. A reader that waited for so many bytes would hang.
    QTest::newRow("length beyond any record")
        << QByteArrayList{QByteArray("D\xff\xff\xff\x7f", 5)} << QByteArrayList{} << true;
}

void TestUpdate::helper_records()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, unreadable);

    fetch::protocol::Reader reader;
    QByteArrayList got;
    bool refused = false;
    try {
        for (const QByteArray& piece : std::as_const(pieces)) {
            reader.append(piece);
            // Takes out all records that are complete before more is appended, as one piece may
            // hold several.
            while (const auto record = reader.next())
                got.append(char(record->tag) + record->payload);
        }
    } catch (const fetch::FetchError&) {
        refused = true;
    }
    // Records read before the exception stay in the list, which is how the unknown-tag row can
    // expect one.
    QCOMPARE(got, expected);
    QCOMPARE(refused, unreadable);
}

void TestUpdate::helper_that_dies_is_a_failure()
{
#ifndef Q_OS_LINUX
    QSKIP("finds the helper's process through /proc");
#else
    // Accepts the connection and never answers, so the helper is still waiting when it is killed.
    SilentServer silent;
    std::optional<QString> failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            fetch::fetch(update::version_url(silent.base()),
                         fetch::Connection{platform::Certificates{pki->root_certificate().toDer()}, 10s}, 4096);
        } catch (const fetch::FetchError& e) {
            failure = e.text();
        }
    }));
    thread->start();
    // Once the server has a connection, the helper is known to be running and can be looked for.
    QTRY_COMPARE_WITH_TIMEOUT(silent.connections, 1, 10000);

    QList<pid_t> helpers;
    for (const QFileInfo& task : QDir(u"/proc/self/task"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray& child : read_all(task.filePath() + u"/children"_s).split(' ')) {
            // The kernel adds a line end to the name, and "lorvu-fetch" with its 11 bytes is short
            // enough not to be cut.
            if (!child.isEmpty() && read_all(u"/proc/%1/comm"_s.arg(QLatin1StringView(child))) == "lorvu-fetch\n")
                helpers.append(pid_t(child.toInt()));
        }
    }
    QCOMPARE(helpers.size(), 1);
    QElapsedTimer since_kill;
    since_kill.start();
    QCOMPARE(::kill(helpers.first(), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 5000);
    // The connection's own time-out is 10 s, so an end within 3 s must come from noticing the dead
    // process.
    QVERIFY2(since_kill.elapsed() < 3000, qPrintable(QString::number(since_kill.elapsed())));
    QVERIFY(failure);
    // The text must tell of a fetch that broke off, so that an end without an End or Failure
    // record is not taken for a complete answer.
    QVERIFY2(failure->startsWith(u"Der Abruf brach ab"_s), qPrintable(*failure));
#endif
}

void TestUpdate::start_detached_runs_with_arguments()
{
#ifdef Q_OS_WIN
    QSKIP("a shell script as the installer is POSIX's; tst_platform starts a Windows program with arguments");
#else
    const QString program = temp->filePath(u"installer.sh"_s);
    const QString out = temp->filePath(u"arguments.txt"_s);
    // Started from its descriptor, a script sees itself as /dev/fd/N: it is told where to write.
    write_all(program, "#!/bin/sh\nsleep 0.2\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(out) + "'\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    platform::start_detached(program, {u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s});
    // The script sleeps 0.2 s before it writes, so a starter that waited for it would be caught by
    // this line.
    QVERIFY(!QFile::exists(out)); // not waited for
    QTRY_COMPARE(read_all(out), QByteArray("/SILENT\n/SP-\n/NOCANCEL\n"));
    // A program that is not there must fail at the caller, although the start happens in another
    // process.
    QVERIFY_THROWS_EXCEPTION(platform::PlatformError, platform::start_detached(temp->filePath(u"missing"_s), {}));
#endif
}

void TestUpdate::started_process_inherits_no_descriptor()
{
#ifdef Q_OS_WIN
    QSKIP("descriptors left open across exec are POSIX's");
#else
    // Left open across exec on purpose: the starter must close it for the child.
    const int open_here = ::open("/dev/null", O_RDONLY);
    // 0, 1 and 2 are the standard streams, which a child may keep, so the probe has to lie above
    // them.
    QVERIFY(open_here > 2);
    const QString out = temp->filePath(u"seen.txt"_s);
    platform::InstallerFile installer(setup_path());
    // The started script reports on itself: "closed" or "leaked" for the descriptor number, then
    // its parent's process id, for example "closed 1".
    const QByteArray check = "#!/bin/sh\nif [ -e /dev/fd/" + QByteArray::number(open_here) +
                             " ]; then s=leaked; else s=closed; fi\necho \"$s $PPID\" > '" + QFile::encodeName(out) +
                             "'\n";
    installer.write(check);
    installer.seal();
    installer.start_detached({});
    ::close(open_here);
    // Waits for the line end, so that a half-written answer is not read.
    QTRY_VERIFY(read_all(out).endsWith('\n'));
    const QList<QByteArray> seen = read_all(out).trimmed().split(' ');
    QCOMPARE(seen.value(0), QByteArray("closed"));
    QVERIFY(seen.value(1).toInt() != ::getpid()); // not a child of ours
#endif
}

void TestUpdate::starts_the_verified_file_while_its_name_is_swapped()
{
#ifdef Q_OS_WIN
    QSKIP("the sealed file cannot be renamed here (installer_file_notices_replacement)");
#else
    // Whoever may rename in the temporary folder swaps the verified file with
    // another one, over and over, while it is started.
    const QString out = temp->filePath(u"started.txt"_s);
    // Appends, because the forty runs share one output file and each adds one line.
    const auto program = [&](const char* says) -> QByteArray {
        return "#!/bin/sh\necho " + QByteArray(says) + " >> '" + QFile::encodeName(out) + "'\n";
    };
    platform::InstallerFile installer(setup_path());
    installer.write(program("verified"));
    installer.seal();
    const QString other = temp->filePath(u"other.exe"_s);
    write_all(other, program("swapped"));
    // The other file is executable as well: if it were started by mistake, it would run and leave
    // its word, rather than fail unseen.
    QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
        const QByteArray a = QFile::encodeName(setup_path());
        const QByteArray b = QFile::encodeName(other);
        while (!stop) {
            // Exchanges the two names in one step, so both always exist and a start by name would
            // find either one file or the other.
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    constexpr int STARTS = 40;
    for (int i = 0; i < STARTS; ++i)
        installer.start_detached({});
    stop = true;
    swapper.join();

    // The names changed hands more often than there were starts, so starts and swaps really
    // overlapped.
    QVERIFY(swaps > STARTS);
    // Nobody waits for the started scripts, so their lines are polled for; the content is compared
    // once all forty are in.
    QTRY_COMPARE(read_all(out).count('\n'), STARTS);
    QCOMPARE(read_all(out), QByteArray("verified\n").repeated(STARTS));
#endif
}

// The ways in which a server sends too much or too slowly; hostile_bodies() turns each into
// answers.
enum class Hostile { LargeRedirectBody, DrippedRedirectBody, DrippedInstaller, SlowLine, LargeInstaller, PastTheBound };

void TestUpdate::hostile_bodies_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<qint64>("expected_size"); // of the body that arrives; -1: the transfer fails
    constexpr qint64 GIB = qint64(1) << 30;
    // The gibibyte belongs to the redirect's own body, which the client has no need to read. What
    // arrives is the target's 100000 bytes.
    QTest::newRow("1 GiB behind a redirect") << Hostile::LargeRedirectBody << qint64(100000);
    // An installer's size behind the dripped redirect, which the server
    // closes right after its last byte.
    QTest::newRow("redirect body a byte at a time") << Hostile::DrippedRedirectBody << qint64(6) * 1024 * 1024;
    QTest::newRow("installer a byte at a time") << Hostile::DrippedInstaller << qint64(-1);
    // 16384 bytes in steps of 256 every 50 ms take 64 steps, about 3.2 s. That is beyond the
    // time-out of 1 s, so the time-out must measure progress and not the whole transfer.
    QTest::newRow("slow line that carries data") << Hostile::SlowLine << qint64(16384);
    QTest::newRow("1 GiB installer") << Hostile::LargeInstaller << GIB;
    QTest::newRow("past the longest body") << Hostile::PastTheBound << qint64(-1);
}

// A server that sends more than it should, or drips, neither fills the
// helper's memory nor holds the download for ever: a redirect is followed
// once its headers are in, the body streams through a buffer of fixed size,
// and a transfer that brings less than 1 KiB within the time-out has stalled.
void TestUpdate::hostile_bodies()
{
    QFETCH(Hostile, kind);
    QFETCH(qint64, expected_size);
    const bool large = kind == Hostile::LargeRedirectBody || kind == Hostile::LargeInstaller;
    if (large && under_wine())
        QSKIP("a GiB through the relay takes minutes under Wine, and the memory is measured through /proc");
    constexpr qint64 GIB = qint64(1) << 30;
    constexpr qint64 MAX_SIZE = 1024 * 1024; // for the row past it
    std::chrono::milliseconds timeout = 5s;
    const QByteArray target = "/files/setup.exe";
    // Sends the installer's path on to the target with the given answer, whose body is the hostile
    // part; the target then serves a sound body of the expected size.
    const auto redirect = [&](Answer a) {
        a.location = server->base().toEncoded() + target;
        server->answer(SETUP_PATH, a);
        server->answer(target, Answer::made_up(200, expected_size));
    };
    switch (kind) {
    case Hostile::LargeRedirectBody:
        redirect(Answer::made_up(302, GIB));
        break;
    case Hostile::DrippedRedirectBody:
        timeout = 1s;
        // One byte each 20 ms would take 2000 s for the whole body, so finishing in time shows
        // that the redirect was followed without reading it.
        redirect(Answer::dripped(302, 100000, 20ms));
        break;
    case Hostile::DrippedInstaller:
        timeout = 1s;
        // About 50 bytes arrive within the time-out of 1 s, far below the 1 KiB that counts as
        // progress.
        server->answer(SETUP_PATH, Answer::dripped(200, 100000, 20ms));
        break;
    case Hostile::SlowLine:
        // 5 KiB a second: five times what the rule asks within each second.
        timeout = 1s;
        server->answer(SETUP_PATH, Answer::dripped(200, expected_size, 50ms, 256));
        break;
    case Hostile::LargeInstaller:
        server->answer(SETUP_PATH, Answer::made_up(200, GIB));
        break;
    case Hostile::PastTheBound:
        server->answer(SETUP_PATH, Answer::made_up(200, 2 * MAX_SIZE));
        break;
    }

    // The callbacks on the fetching thread write this and the variables below without a lock. This
    // thread reads them only after that thread has finished.
    qint64 received = 0;
    qint64 peak_kib = 0;
    bool intact = true;
    std::optional<QString> failure;
    QElapsedTimer elapsed;
    TestHttpsServer* const serving = &*server;
    // The call waits without an event loop; the server needs this thread's.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            fetch::stream(
                update::setup_url(serving->base()),
                fetch::Connection{platform::Certificates{pki->root_certificate().toDer()}, timeout},
                kind == Hostile::PastTheBound ? MAX_SIZE : 2 * GIB,
                [&] { peak_kib = std::max(peak_kib, helper_peak_kib()); },
                [&](QByteArrayView chunk) {
                    // Looks at each 997th byte, which keeps a gibibyte fast. The expected value
                    // depends on the position in the whole body, so lost or repeated data shows as
                    // well.
                    for (qsizetype i = 0; i < chunk.size(); i += 997)
                        intact = intact && chunk[i] == pattern_byte(received + i);
                    // Shifting by 22 counts whole blocks of 4 MiB: going from 4190000 to 4198192
                    // bytes turns 0 into 1 and takes a sample. Measuring at each chunk would
                    // search /proc far too often.
                    if ((received >> 22) != ((received + chunk.size()) >> 22))
                        peak_kib = std::max(peak_kib, helper_peak_kib()); // every 4 MiB
                    // Raised last, because the two steps above need the position at which the
                    // chunk begins.
                    received += chunk.size();
                });
        } catch (const fetch::FetchError& e) {
            failure = e.text();
        }
    }));
    elapsed.start();
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 120000);
    qInfo("%s: %lld bytes in %lld ms, the helper's peak %lld KiB", QTest::currentDataTag(), received, elapsed.elapsed(),
          peak_kib);

    if (kind == Hostile::PastTheBound) {
        QVERIFY(failure);
        QVERIFY2(failure->contains(fetch::protocol::too_long_text(update::setup_url(server->base()), MAX_SIZE)),
                 qPrintable(*failure));
        // The body is cut off before the bound is passed, so the receiver never gets more than it
        // allowed.
        QVERIFY2(received <= MAX_SIZE, qPrintable(QString::number(received)));
        return;
    }
    if (expected_size < 0) {
        QVERIFY(failure);
        // The message has to give the reason as too little data within the time-out, not as a lost
        // connection.
        QVERIFY2(failure->contains(fetch::protocol::stalled_text(timeout, fetch::STALLED_BELOW)), qPrintable(*failure));
        // Stalled from the first window on: not a whole body's drip time later.
        QVERIFY2(elapsed.elapsed() < 10 * timeout.count(), qPrintable(QString::number(elapsed.elapsed())));
        return;
    }
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QCOMPARE(received, expected_size);
    QVERIFY(intact);
    if (kind == Hostile::DrippedRedirectBody)
        QVERIFY2(elapsed.elapsed() < 10 * timeout.count(), qPrintable(QString::number(elapsed.elapsed())));
    // The figure means something only for large bodies, where /proc can be read, and without a
    // sanitizer, whose own memory would count as well.
    if (large && QFileInfo::exists(u"/proc/self/task"_s) && !sanitized()) {
        // A peak of 0 would mean that the helper was never measured, and the bound below would
        // hold for nothing.
        QVERIFY(peak_kib > 0);
        // Qt, its TLS backend and the buffers of the helper and its
        // socket take 20 to 40 MiB; a body held in memory takes hundreds.
        QVERIFY2(peak_kib < 64 * 1024, qPrintable(QString::number(peak_kib)));
    }
}

void TestUpdate::http_reader_data()
{
    QTest::addColumn<QByteArray>("answer"); // all that the server sends before it closes
    QTest::addColumn<QByteArray>("body");   // what is read of it
    QTest::addColumn<QString>("broken");    // part of the reason; empty: complete

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello"
                            << "hello"_ba << QString();
    // Bytes after the announced length do not belong to the answer and are no error.
    QTest::newRow("more than the length") << ok + "Content-Length: 2\r\n\r\nhello"
                                          << "he"_ba << QString();
    // With neither a length nor chunks, the end of the connection is the end of the body.
    QTest::newRow("until the end") << ok + "\r\nhello"
                                   << "hello"_ba << QString();
    QTest::newRow("lines ended by LF") << "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi"_ba
                                       << "hi"_ba << QString();
    // The text after the semicolon is an extension and is skipped; the two chunks of 5 and 1 bytes
    // join to "hello!".
    QTest::newRow("chunks") << chunked + "5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n"
                            << "hello!"_ba << QString();
    // A is hexadecimal for 10. A blank is allowed before an extension, while a blank with nothing
    // after it is refused further down.
    QTest::newRow("upper-case digits, blank before an extension") << chunked + "A ;x\r\n0123456789\r\n0\r\n\r\n"
                                                                  << "0123456789"_ba << QString();
    QTest::newRow("fields after the last chunk") << chunked + "2\r\nhi\r\n0\r\nX-Sum: 1\r\n\r\n"
                                                 << "hi"_ba << QString();
    // The length of 99 is ignored. If it counted, this answer would end too early.
    QTest::newRow("chunks count instead of a length")
        << ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"
        << "hi"_ba << QString();
    // An interim answer has no body and is followed by the real one, so its head has to be
    // skipped.
    QTest::newRow("interim answer first")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"_ba
        << "hi"_ba << QString();
    // This status never has a body, so the bytes after the head are not read as one.
    QTest::newRow("no body for 204") << "HTTP/1.1 204 No Content\r\n\r\nhello"_ba << QByteArray() << QString();

    QTest::newRow("chunk size zz") << chunked + "zz\r\nhello\r\n0\r\n\r\n"
                                   << QByteArray() << u"die Größe eines Stücks ist unlesbar: „zz“"_s;
    // The value would be just 5. It is the number of digits that is refused: 16 hexadecimal digits
    // already fill 64 bits.
    QTest::newRow("chunk size of 17 digits") << chunked + "00000000000000005\r\nhello\r\n0\r\n\r\n"
                                             << QByteArray() << u"die Größe eines Stücks ist zu groß"_s;
    QTest::newRow("chunk size 0x5") << chunked + "0x5\r\nhello\r\n0\r\n\r\n"
                                    << QByteArray() << u"die Größe eines Stücks ist unlesbar"_s;
    QTest::newRow("chunk size -5") << chunked + "-5\r\nhello\r\n0\r\n\r\n"
                                   << QByteArray() << u"die Größe eines Stücks ist unlesbar"_s;
    QTest::newRow("empty chunk size") << chunked + "\r\nhello\r\n0\r\n\r\n"
                                      << QByteArray() << u"die Größe eines Stücks ist unlesbar"_s;
    QTest::newRow("blank after a chunk size") << chunked + "5 \r\nhello\r\n0\r\n\r\n"
                                              << QByteArray() << u"die Größe eines Stücks ist unlesbar"_s;
    // Three bytes are passed on, then "lo" stands where the line end has to be. The bytes before
    // the fault are still delivered.
    QTest::newRow("chunk longer than its size") << chunked + "3\r\nhello\r\n0\r\n\r\n"
                                                << "hel"_ba << u"ein Stück ist länger, als seine Größe sagt"_s;
    // 5 announced, 3 received, so 2 are missing in the message.
    QTest::newRow("end inside a chunk") << chunked + "5\r\nhel"
                                        << "hel"_ba << u"die Verbindung endete 2 Bytes vor dem Ende eines Stücks"_s;
    // The chunk itself is complete, but without the closing chunk of size 0 the body may have been
    // cut off.
    QTest::newRow("no last chunk") << chunked + "5\r\nhello\r\n"
                                   << "hello"_ba << u"die Verbindung endete vor dem letzten Stück"_s;
    // No line end ever comes, so the line needs a bound of its own to keep it from being collected
    // without limit.
    QTest::newRow("endless chunk size line")
        << chunked + QByteArray(5000, '1') << QByteArray() << u"die Zeile mit der Größe eines Stücks ist länger"_s;
    QTest::newRow("end before the length") << ok + "Content-Length: 5\r\n\r\nhel"
                                           << "hel"_ba << u"die Verbindung endete 2 Bytes vor dem Ende der Antwort"_s;
    QTest::newRow("length 5x") << ok + "Content-Length: 5x\r\n\r\nhello" << QByteArray()
                               << u"die Länge der Antwort ist unlesbar: „5x“"_s;
    QTest::newRow("two lengths") << ok + "Content-Length: 5\r\nContent-Length: 4\r\n\r\nhello" << QByteArray()
                                 << u"die Länge der Antwort ist unlesbar"_s;
    QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\nhello" << QByteArray()
                                     << u"die Länge der Antwort ist unlesbar"_s;
    QTest::newRow("packed chunks") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n"
                                   << QByteArray() << u"die Übertragungskodierung „gzip, chunked“ ist unbekannt"_s;
    // A line that begins with a blank would continue the one before it in the old style. It is
    // refused and not joined, or readers could disagree about which fields there are.
    QTest::newRow("folded header line") << ok + "X-A: 1\r\n Content-Length: 2\r\n\r\nhi" << QByteArray()
                                        << u"eine Kopfzeile ist unlesbar"_s;
    QTest::newRow("blank before the colon")
        << ok + "Content-Length : 2\r\n\r\nhi" << QByteArray() << u"eine Kopfzeile ist unlesbar"_s;
    QTest::newRow("carriage return inside a line") << ok + "X-A: 1\r2\r\n\r\n"
                                                   << QByteArray() << u"eine Zeile enthält Steuerzeichen"_s;
    // 70000 bytes in a single field pass the 65536 of the bound while the number of lines stays
    // small.
    QTest::newRow("head past 64 KiB") << ok + "X-A: " + QByteArray(70000, 'a') + "\r\n\r\n"
                                      << QByteArray() << u"der Kopf der Antwort ist länger als 64 KiB"_s;
    QByteArray fields;
    // About a kilobyte altogether, so only the bound on the number of lines can refuse it.
    for (int i = 0; i < 101; ++i)
        fields += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("101 header lines") << ok + fields + "\r\n" << QByteArray() << u"der Kopf hat mehr als 100 Zeilen"_s;
    QTest::newRow("no status line") << "hello\r\n\r\n"_ba << QByteArray() << u"die Statuszeile ist unlesbar"_s;
    QTest::newRow("HTTP/2 status line") << "HTTP/2 200\r\n\r\n"_ba << QByteArray() << u"die Statuszeile ist unlesbar"_s;
    QTest::newRow("status of two digits")
        << "HTTP/1.1 20 OK\r\n\r\n"_ba << QByteArray() << u"die Statuszeile ist unlesbar"_s;
    QTest::newRow("end inside the head") << ok + "Content-Le"_ba << QByteArray()
                                         << u"die Verbindung endete vor dem Ende des Kopfes"_s;
    QTest::newRow("nothing at all") << QByteArray() << QByteArray() << u"die Verbindung endete ohne Antwort"_s;
    QTest::newRow("protocol switched") << "HTTP/1.1 101 Switching Protocols\r\n\r\n"_ba << QByteArray()
                                       << u"der Server wechselte das Protokoll"_s;
}

// The answer read in one piece and a byte at a time: the same body, the
// same end.
void TestUpdate::http_reader()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, body);
    QFETCH(QString, broken);
    // For an answer of 40 bytes the first round appends all 40 and then closes; the second appends
    // 40 times one byte and then closes. For an empty answer the reader is closed at once.
    for (const qsizetype piece : {answer.size(), qsizetype(1)}) {
        fetch::http::ResponseReader reader;
        QByteArray read;
        std::optional<QString> failure;
        bool done = false;
        try {
            for (qsizetype at = 0; !done; at += piece) {
                if (at < answer.size())
                    reader.append(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)));
                else
                    reader.close();
                // One piece may complete several steps, so the reader is asked until it needs more
                // input or is done. Steps that are neither body nor end are passed over.
                for (;;) {
                    const fetch::http::ResponseReader::Step step = reader.next();
                    if (step == fetch::http::ResponseReader::Step::Body)
                        read += reader.body();
                    else if (step == fetch::http::ResponseReader::Step::Done)
                        done = true;
                    if (step == fetch::http::ResponseReader::Step::NeedMore || done)
                        break;
                }
                // Once past the end, the reader has to be done or to have thrown; this line
                // reports it instead of looping on.
                QVERIFY2(at <= answer.size() || done, "the reader waits for more after the end");
            }
        } catch (const fetch::http::BrokenAnswer& e) {
            failure = e.text();
        }
        const QByteArray how = piece == 1 ? "a byte at a time: " : "in one piece: ";
        // The body is compared for broken answers too: what was read before the fault must be the
        // same for both piece sizes.
        QVERIFY2(read == body, QByteArray(how + read.left(80)).constData());
        if (broken.isEmpty()) {
            QVERIFY2(!failure, QByteArray(how + failure.value_or(QString()).toUtf8()).constData());
            QVERIFY(done);
        } else {
            QVERIFY2(failure, QByteArray(how + "complete").constData());
            // Rows give only the beginning of a reason, because some reasons go on with details.
            QVERIFY2(failure->startsWith(broken), QByteArray(how + failure->toUtf8()).constData());
        }
    }
}

// The 17 digits stand for 4, the true size of "1.4\n", so this row is refused for the number of
// digits alone.
void TestUpdate::broken_chunks_refused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("size"); // of the first chunk
    QTest::newRow("version text, zz") << VERSION_PATH << "zz"_ba;
    QTest::newRow("version text, 17 digits") << VERSION_PATH << "00000000000000004"_ba;
    QTest::newRow("installer, zz") << SETUP_PATH << "zz"_ba;
    QTest::newRow("installer, 17 digits") << SETUP_PATH << "00000000000000004"_ba;
}

// Once taken as the end of the body: a silent check, an empty installer.
void TestUpdate::broken_chunks_refused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, size);
    write_all(setup_path(), "earlier download");
    const QUrl url = path == VERSION_PATH ? update::version_url(server->base()) : update::setup_url(server->base());
    // Sent byte for byte, since a server that built the answer itself would write correct chunk
    // sizes. The expected reason stops before its last words, as one row ends with an unreadable
    // size and the other with one that is too large.
    check_refused(path,
                  Answer::as_is("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size +
                                "\r\n1.4\n\r\n0\r\n\r\n"),
                  u"die Antwort von %1 ist fehlerhaft: die Größe eines Stücks ist "_s.arg(url.toDisplayString()));
}

void TestUpdate::flooded_head_refused_at_its_bound_data()
{
    QTest::addColumn<qint64>("line"); // bytes per header line; 0: one line
    QTest::addColumn<QString>("reason");
    QTest::newRow("one endless header line") << qint64(0) << u"der Kopf der Antwort ist länger als 64 KiB"_s;
    QTest::newRow("endless short header lines") << qint64(64) << u"der Kopf hat mehr als 100 Zeilen"_s;
}

// A head is read up to its bound and no further, at once and whatever the
// server goes on sending: the helper's memory stays where it always is.
void TestUpdate::flooded_head_refused_at_its_bound()
{
    QFETCH(qint64, line);
    QFETCH(QString, reason);
    // The server has 4 GiB of head to send, far more than could be read in the time allowed below.
    server->answer(VERSION_PATH, Answer::flooded(qint64(4) << 30, line));
    const WatchedFetch watched = fetch_watched(
        update::version_url(server->base()),
        fetch::Connection{platform::Certificates{pki->root_certificate().toDer()}, 60s}, u"lorvu-fetch"_s);
    const std::optional<QString>& failure = watched.failure;
    QVERIFY2(watched.ended, "the fetch did not end");
    QVERIFY(failure);
    QCOMPARE(*failure, u"die Antwort von %1 ist fehlerhaft: %2"_s.arg(
                           update::version_url(server->base()).toDisplayString(), reason));
    // The connection's time-out is 60 s, so an end within 5 s must come from the bound on the
    // head.
    QVERIFY2(watched.elapsed_ms < 5000, qPrintable(QString::number(watched.elapsed_ms)));
    QVERIFY(watched.peak_kib > 0);
    // What the helper takes anyway: some 20 MiB, 95 MiB under Wine.
    QVERIFY2(watched.peak_kib < (under_wine() ? 128 : 48) * 1024, qPrintable(QString::number(watched.peak_kib)));
}

void TestUpdate::helper_held_to_its_memory_ceiling_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a MiB at a time") << u"slowly"_s;
    QTest::newRow("all at once") << u"at-once"_s;
}

// Whatever makes the helper take memory, the program ends it at its
// ceiling and says why: the system refuses the memory where it keeps a
// limit, the program's own look ends the helper where it does not.
void TestUpdate::helper_held_to_its_memory_ceiling()
{
    QFETCH(QString, how);
    if (how == u"at-once"_s && (under_wine() || sanitized()))
        QSKIP("no limit here (Wine keeps none of a job, the sanitizer build sets none), and one allocation "
              "is past the look before it can end it");
    // Under Wine the probe's memory counts Wine's libraries, some 60 MiB.
    const qint64 ceiling = qint64(under_wine() ? 192 : 64) << 20;
    // Replaces the helper for the whole process, so the guard below must put it back before
    // another test fetches anything. The same holds for the environment variable, through which
    // the probe learns how to take its memory.
    fetch::testing::set_helper(QStringLiteral(MEMORY_PROBE));
    qputenv("LORVU_MEMORY_PROBE", how.toLatin1());
    const auto restore = qScopeGuard([] {
        fetch::testing::set_helper({});
        qunsetenv("LORVU_MEMORY_PROBE");
    });
    const QUrl url(u"https://127.0.0.1:9/"_s); // never asked
    const WatchedFetch watched =
        fetch_watched(url, fetch::Connection{platform::Certificates{}, 30s, ceiling}, u"memory_probe"_s);
    const std::optional<QString>& failure = watched.failure;
    QVERIFY2(watched.ended, "the fetch did not end");
    QVERIFY(failure);
    // The message must name the ceiling as the reason, not just a helper that ended.
    QCOMPARE(*failure, fetch::protocol::memory_text(url, ceiling));
    QVERIFY(watched.peak_kib > 0);
    // The ceiling is turned into KiB to match the peak: 64 MiB are 65536 KiB.
    QVERIFY2(watched.peak_kib < ceiling / 1024, qPrintable(QString::number(watched.peak_kib)));
    QVERIFY2(watched.elapsed_ms < 20000, qPrintable(QString::number(watched.elapsed_ms)));
}

// Another user opened an old installer file for writing while its mode let
// them; the new download must not be reachable through that descriptor
// between the signature check and the start.
void TestUpdate::old_installer_file_open_elsewhere()
{
    write_all(setup_path(), "old download");
    server->answer(VERSION_PATH, Answer::serve(200, "1.4"));
    server->answer(SETUP_PATH, Answer::serve(200, signed_installer));
    update::Settings s = settings(server->base());
    script->yes();
#ifdef Q_OS_WIN
    // Windows opens the file without sharing: the download is refused.
    QFile other(setup_path());
    // Stays open during the whole check, so the program cannot get the file for itself.
    QVERIFY(other.open(QIODevice::ReadWrite));
    run_check(s);
    QVERIFY(record->started.isEmpty());
    QCOMPARE(script->shown.size(), 2);
    QCOMPARE(script->shown.last().title, u"Download Fehler"_s);
    QVERIFY2(script->shown.last().message.contains(QDir::toNativeSeparators(setup_path())),
             qPrintable(script->shown.last().message));
#else
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    // A QTemporaryDir is open to its owner only; the other user has to be able to reach the file
    // inside. Others still may not write in the folder, so it is not refused as an open one.
    QCOMPARE(::chmod(QFile::encodeName(temp->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(setup_path()).constData(), 0666), 0);
    // The other user: opens the file, waits for a word, then writes through
    // its descriptor. Only calls that are safe after fork().
    int told[2];
    // The first pipe carries the word to go on to the child, this one carries the child's reports
    // back.
    int answered[2];
    QCOMPARE(::pipe(told), 0);
    QCOMPARE(::pipe(answered), 0);
    // Made before the fork, because building it allocates memory, which the child must not do.
    const QByteArray path = QFile::encodeName(setup_path());
    const pid_t other = ::fork();
    if (other == 0) {
        char word = 0;
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int fd = ::open(path.constData(), O_WRONLY);
        word = fd >= 0 ? 'o' : 'x';
        // Reports that the file is open and then blocks until the parent sends its word, so the
        // descriptor stays open over the whole download.
        if (::write(answered[1], &word, 1) != 1 || fd < 0 || ::read(told[0], &word, 1) != 1)
            ::_exit(3);
        const char script_text[] = "#!/bin/sh\necho not the verified installer\n";
        // Writes at offset 0 through the old descriptor, without the closing zero of the string.
        // If the download had reused the file, the beginning of the verified installer would now
        // be this script.
        word = ::pwrite(fd, script_text, sizeof script_text - 1, 0) == ssize_t(sizeof script_text - 1) ? 'w' : 'x';
        (void)::write(answered[1], &word, 1);
        ::_exit(0);
    }
    QVERIFY(other > 0);
    const auto reap = qScopeGuard([&] {
        ::close(told[1]);
        ::waitpid(other, nullptr, 0);
        ::close(told[0]);
        ::close(answered[0]);
        ::close(answered[1]);
    });
    char word = 0;
    QCOMPARE(::read(answered[0], &word, 1), ssize_t(1));
    // Only after this word may the check run: the other user has to hold the old file before the
    // download begins.
    QCOMPARE(word, 'o');

    QByteArray started_bytes;
    char written = 0;
    // Runs on the update thread between the signature check and the start. The locals it refers to
    // outlive it, as run_check() waits for that thread.
    s.start_process = [&](const platform::InstallerFile& installer, const QStringList&) {
        // Verified: now the other user writes.
        char go = 'g';
        if (::write(told[1], &go, 1) == 1)
            (void)::read(answered[0], &written, 1);
        // Has room for 64 bytes more than the installer, so that a file that has grown would not
        // compare as equal.
        started_bytes.resize(signed_installer.size() + 64);
        // Reads through the installer's own handle and not by name, as this is the file that a
        // start would use. pread() leaves the file position alone.
        const ssize_t n = ::pread(int(installer.handle()), started_bytes.data(), size_t(started_bytes.size()), 0);
        started_bytes.resize(std::max<ssize_t>(n, 0));
        QMutexLocker lock(&record->mutex);
        record->started.append({installer.path(), {}});
    };
    run_check(s);

    QCOMPARE(written, 'w'); // the write went through, to a file no longer here
    QCOMPARE(record->started.size(), 1);
    // The write of the other user must not have reached the file that was verified.
    QCOMPARE(started_bytes, signed_installer);
    QCOMPARE(read_all(setup_path()), signed_installer);
#endif
}

// What is missing or broken where the program is installed. In the incomplete trees, a good copy
// lies where the build has it, as bait.
enum class Tree { Complete, HelperMissing, ModuleMissing, ModuleBroken };

void TestUpdate::installed_program_looks_only_where_installed_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::newRow("complete") << Tree::Complete;
    QTest::newRow("helper missing, one where the build has it") << Tree::HelperMissing;
    QTest::newRow("module missing, one where the build has it") << Tree::ModuleMissing;
    QTest::newRow("module broken, a good one where the build has it") << Tree::ModuleBroken;
}

// A copy of a small program in PREFIX/bin asks for the helper and the
// signature module. Files in the build tree's layout (PREFIX/update,
// PREFIX/platform) are never taken, whatever is missing where it was
// installed.
void TestUpdate::installed_program_looks_only_where_installed()
{
    QFETCH(Tree, tree);
    const bool about_module = tree == Tree::ModuleMissing || tree == Tree::ModuleBroken;
#ifdef Q_OS_WIN
    if (about_module)
        QSKIP("Windows checks signatures without a module");
#endif
    QTemporaryDir prefix;
    const QDir root(prefix.path());
    const QDir bin(root.filePath(QStringLiteral(LORVU_INSTALL_BINDIR)));
    QVERIFY(root.mkpath(bin.path()));
    const QFileInfo built_probe(QStringLiteral(INSTALLED_LOOKUP_PROBE));
    const QString probe = bin.filePath(built_probe.fileName());
    // A copy and not a link, so that the program finds itself in the new folder and looks from
    // there.
    QVERIFY(QFile::copy(built_probe.filePath(), probe));
    // The helper stands in as a program that leaves a file named after its
    // first argument ("fetch") in the working folder.
    const QFileInfo recorder(QStringLiteral(RECORD_ARGUMENTS));
    const QString helper_name = QFileInfo(QStringLiteral(LORVU_FETCH_FROM_BIN)).fileName();
    // The setting is a path relative to the program's folder; cleanPath() works out steps such as
    // ".." as text, giving the form that the messages are compared with.
    const QString installed_helper = QDir::cleanPath(bin.filePath(QStringLiteral(LORVU_FETCH_FROM_BIN)));
    const QString built_helper = root.filePath(u"fetch/"_s + helper_name);
    // QFile::copy() makes no folders, so they are made first. It also refuses to replace a file,
    // so each target may be placed only once.
    const auto place = [](const QString& from, const QString& to) {
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY(QFile::copy(from, to));
    };
    // The helper lies in exactly one of the two places, so whether it ran tells where the program
    // looked.
    place(recorder.filePath(), tree == Tree::HelperMissing ? built_helper : installed_helper);
#ifndef Q_OS_WIN
    const QString installed_module =
        QDir::cleanPath(bin.filePath(QStringLiteral(LORVU_CODE_SIGNATURE_MODULE_FROM_BIN)));
    const QString built_module = root.filePath(u"signature/liblorvu_code_signature.so"_s);
    if (about_module)
        place(QStringLiteral(CODE_SIGNATURE_MODULE), built_module);
    if (tree == Tree::ModuleBroken) {
        QVERIFY(QDir().mkpath(QFileInfo(installed_module).path()));
        // Exists at the right place but cannot be loaded: the program has to report it and must
        // not go on to the good module in the build's place.
        write_all(installed_module, "no module");
    } else if (!about_module) {
        place(QStringLiteral(CODE_SIGNATURE_MODULE), installed_module);
    }
#endif

    QTemporaryDir work;
    QProcess run;
    run.setWorkingDirectory(work.path());
    if (platform::is_windows()) {
        // The copies find their DLLs through PATH, as nothing lies beside them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The build's folder is put in front of the existing PATH, so that its DLLs are found
        // first.
        environment.insert(u"PATH"_s,
                           QDir::toNativeSeparators(built_probe.path()) + u';' + environment.value(u"PATH"_s));
        run.setProcessEnvironment(environment);
    }
    run.start(probe, {});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    // The probe prints one line about the helper and then one about the signature module; the
    // checks below rely on that order.
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(u'\n');
    const bool helper_ran = QFile::exists(QDir(work.path()).filePath(u"fetch"_s));
    QCOMPARE(helper_ran, tree != Tree::HelperMissing);
    if (tree == Tree::HelperMissing)
        QCOMPARE(lines.value(0).trimmed(),
                 u"Das Abrufprogramm wurde nicht gefunden: %1"_s.arg(QDir::toNativeSeparators(installed_helper)));
#ifndef Q_OS_WIN
    const QString signature = lines.value(1);
    const QString unavailable = u"Die Signaturprüfung ist nicht verfügbar ("_s;
    QCOMPARE(signature.startsWith(unavailable), about_module);
    if (about_module)
        QVERIFY2(signature.contains(installed_module), qPrintable(signature));
    else
        QVERIFY2(signature.startsWith(probe + u": "_s), qPrintable(signature)); // the module's own verdict
#endif
}

// Creates the QApplication that the window, the boxes and the servers' events need. The generated
// file is included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
