// The whole update loop under Wine, with the real program and its real,
// signed installers: scripts/windows-update-loop.sh runs it in a private
// network and mount namespace, where the program's download host is
// 127.0.0.1 and this test's HTTPS server listens on 443. Each test function
// is one step and depends on the ones before it:
//
//   0. release.sh makes both releases, signed and time-stamped by a local
//      time-stamping server, and a rebuild of 1.4 elsewhere comes out byte
//      for byte the same; a time stamp keeps a signature valid after its
//      certificate expired;
//   1. the 1.3 installer installs silently into a fresh Wine prefix, and the
//      installed program starts and writes its data file; the release's bill
//      of materials and winget manifest describe what it installed;
//   2. the installed 1.3 finds 1.4, the question is answered Yes, and it
//      hands over to the downloaded installer and ends with status 0;
//   3. the installer upgrades silently and starts 1.4, which asks nothing
//      and finds the data file as it was;
//   4. a tampered installer and one of another publisher are refused while
//      1.3 runs on; an installer that cannot replace a file fails; one that
//      finds the program running asks on its page to close it and goes on
//      when it ends; an uninstall cancelled by the user, on its first page
//      or after waiting for the running program, says so by its status;
//   5. the quiet uninstaller removes what was installed, and only that;
//   6. an installation made with /D= in a folder of a blank and an umlaut is
//      updated there;
//   7. the uninstall's status tells whether it removed everything, quiet
//      and with its pages.
//
//   LORVU_LOOP_WORK    a folder of its own (the Wine prefix and the releases)
//   LORVU_PE_PROBE     pe_probe.exe of the Windows build
//   LORVU_LOOP_SHOTS   if set, a folder for screenshots of what it shows
// Needs DISPLAY (with a window manager), wine, xdotool, osslsigncode and,
// for the screenshots, ImageMagick's import.

#include "signature/code_signature.h"
#include "time_stamp_authority.h"
#include "update_fixtures.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QVersionNumber>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// This name goes into the server certificate, the loopback check and the address expected in the
// winget manifest. It has to be the host that the installed program itself asks; otherwise its
// requests would miss the test server or fail the certificate's name check.
const QString HOST = u"downloads.lorvu.example"_s;
// The common name of the release certificate, and also the text expected in the uninstall entry,
// the bill of materials and the manifest. The stranger's certificate says "Lorvu Softworks", which
// shares the first 11 characters, so a check that compared just a beginning of that length would
// let it through.
const QString PUBLISHER = u"Lorvu Software"_s;
// A key below HKCU, because the installation is per user. release_names_what_it_installs() derives
// two more values from it: the same path below HKLM, which must not exist, and the last path
// component, which must be the manifest's ProductCode.
const QString UNINSTALL_KEY = u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lorvu Inventar"_s;
// The titles are regular expressions for xdotool. Without the leading ^ this one would also match
// the end of "Installation von Lorvu Inventar", and a wait for the main window would be satisfied
// by the installer.
const QString MAIN_TITLE = u"^Lorvu Inventar$"_s;
const QString QUESTION_TITLE = u"^Update verfügbar$"_s;
const QString ERROR_TITLE = u"^Download Fehler$"_s;
// No closing $ here or in UNINSTALL_TITLE, so longer titles match as well. The steps count on the
// boxes over a page matching too: two windows of this title mean that a question or message is
// open, one means that the page stands alone.
const QString SETUP_TITLE = u"^Installation von Lorvu Inventar"_s;
const QString UNINSTALL_TITLE = u"^Deinstallation von Lorvu Inventar"_s;
// A folder that a user chooses with /D=.
const QString CHOSEN_FOLDER = u"C:\\Eigene Programme\\Lörvu"_s;

// Runs the event loop (the test server lives in it) until `done` or `ms`.
bool spin_until(const std::function<bool()>& done, int ms)
{
    // `done` is asked before the deadline, so it is called at least once even with ms = 0, and a
    // condition that came true during the last pause still counts. A `done` that itself starts a
    // process, as the window searches do, can make the whole call take longer than `ms`.
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // qWait processes events while it pauses. With a plain sleep the servers in this process
        // would answer nothing, and a QProcess would not notice that its child has ended, so
        // conditions on its state would not come true.
        QTest::qWait(100);
    }
    return true;
}

// What a finished command left behind. A program that could not be started also has status -1,
// with empty output, so a comparison with an expected exit status fails for it as for a hang or a
// crash.
struct Result {
    int status = -1; // -1: did not end in time, or crashed
    QByteArray output;
};

// Runs a command to its end while the event loop goes on. QProcess::waitForFinished() over the
// whole time would block the servers of this test, and a child that waits for one of them, such as
// the release script for its time stamps, would hang until the time ran out.
Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
           int ms = 120000)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Result r;
    if (!p.waitForStarted(30000))
        return r;
    // The deadline passed: the child is killed and given up to 5 seconds to be collected, and
    // status stays -1. The exit code is taken after a normal end alone, since QProcess gives it no
    // meaning after a crash.
    if (!spin_until([&p] { return p.state() == QProcess::NotRunning; }, ms)) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    // Standard output and error come together here because the channels are merged. QProcess has
    // been draining the pipe during the wait, so a talkative child does not stall on a full one,
    // and what it wrote before being killed is kept for the failure message.
    r.output = p.readAll();
    return r;
}

// A file that is missing or cannot be read gives the same empty bytes as an empty file. The /proc
// readers below rely on that: a process that ended after the listing simply has no environment and
// drops out. Files there report size 0, and readAll() then reads up to the end.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lower-case hex digits. Digests from elsewhere have to be in the same case before they are
// compared, which is why the manifest's value goes through toLower().
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Every file below `folder`, by its path below it, with its SHA-256.
QMap<QString, QByteArray> contents(const QString& folder)
{
    // The map is sorted by path, so two results are equal exactly when the same files hold the
    // same bytes, and keys() can be compared with a sorted list. Keys look like "bin/lorvu.exe".
    // Empty folders leave no trace in it, and a folder that does not exist gives an empty map.
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(QDir(folder).relativeFilePath(path), sha256(read_file(path)));
    }
    return found;
}

// Writes a log line and tests nothing itself. It belongs after the checks it sums up: a failed
// QVERIFY or QCOMPARE leaves the step, so the line appears for what has passed.
void check(const QString& what)
{
    qInfo().noquote() << "checked:" << what;
}

// The command lines of the processes in the Wine prefix `prefix`, as /proc
// shows them; the machine's other processes do not count.
QStringList command_lines(const QString& prefix)
{
    // Compared with whole entries of the environment, which /proc separates by NUL bytes. A search
    // for the text anywhere would also accept a prefix whose path merely starts the same, such as
    // /w/wineprefix2 for /w/wineprefix.
    const QByteArray in_prefix = "WINEPREFIX=" + QFile::encodeName(prefix);
    QStringList lines;
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        // toInt() gives 0 for names that are no number, such as "self" or "sys", so these are
        // skipped without being read. The environment of another user's process reads as empty and
        // does not match.
        if (pid.toInt() <= 0 || !read_file(u"/proc/%1/environ"_s.arg(pid)).split('\0').contains(in_prefix))
            continue;
        // A process that has ended but is not yet collected by its parent shows an empty command
        // line. Skipping it means that the waits for an installer or program to end are not held
        // up by it.
        QByteArray line = read_file(u"/proc/%1/cmdline"_s.arg(pid));
        if (line.isEmpty())
            continue;
        // The arguments are each closed by a NUL byte: "a.exe\0/S\0" becomes "a.exe /S " and,
        // trimmed, "a.exe /S". Without the trimming, update_is_handed_over() could not test how
        // the installer's command line ends.
        line.replace('\0', ' ');
        lines.append(QString::fromUtf8(line).trimmed());
    }
    return lines;
}

// Looks for `part` anywhere in a command line, arguments included, so a probe that was given a
// path counts as well as the program at that path. Pass a part that tells the wanted process from
// its helpers, such as the end of the installation path.
bool a_process_runs(const QString& prefix, const QString& part)
{
    const QStringList lines = command_lines(prefix);
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
}

// The cache's record of what a Windows stage was built from: for each
// source named in it, its Debian release and version.
struct BuiltFrom {
    QString release;
    QString version;
};
// A line "debian=<release>" holds for the sources named after it, until the next such line, so the
// order in the file matters. With "debian=trixie" followed by "icu=76.1-4", the entry for icu is
// {trixie, 76.1-4}. Lines without "=" are skipped, and a source named twice keeps its last entry.
QMap<QString, BuiltFrom> stamp(const QString& file)
{
    QMap<QString, BuiltFrom> found;
    QString release;
    for (const QByteArray& line : read_file(file).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString name = QString::fromUtf8(line.left(equals));
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (name == u"debian"_s)
            release = value;
        else
            found.insert(name, {release, value});
    }
    return found;
}

// A Debian source's upstream version: no epoch, no revision, no repack mark.
QString upstream_version(const QString& version)
{
    // For "4:6.8.2+dfsg-9" this leaves "6.8.2+dfsg-9", the next step "6.8.2+dfsg", and the last
    // one "6.8.2". The cut is at the last hyphen because an upstream version may contain hyphens
    // of its own: "1.0-2-3" gives "1.0-2".
    QString v = version.section(u':', -1);
    if (v.contains(u'-'))
        v.truncate(v.lastIndexOf(u'-'));
    return v.section(u"+dfsg"_s, 0, 0);
}

QString source_purl(const QString& name, const BuiltFrom& from)
{
    // The version is percent-encoded, "+" as %2B, because the result is compared character by
    // character with the locators in the bill of materials. All three values go into a single
    // arg() call on purpose: in a chain of calls, the "%2" of an encoded "+" would be taken for a
    // place marker and replaced.
    return u"pkg:deb/debian/%1@%2?arch=source&distro=%3"_s.arg(
        name, QString::fromLatin1(QUrl::toPercentEncoding(from.version)), from.release);
}

// A winget manifest's "Key: value" lines, list items' too, values unquoted.
QMap<QString, QString> yaml_fields(const QByteArray& text)
{
    // A reader for flat lines, not for YAML in general: nesting is ignored and a key that occurs
    // twice keeps its last value. A line such as "Installers:" has no ": " and is left out, and "-
    // Architecture: x64" is stored as Architecture with the value x64.
    QMap<QString, QString> fields;
    for (const QByteArray& raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'#'))
            continue;
        if (line.startsWith(u"- "_s))
            line = line.mid(2);
        const qsizetype colon = line.indexOf(u": "_s);
        if (colon < 0)
            continue;
        QString value = line.mid(colon + 2);
        // The length is tested because a value of one single quotation mark both starts and ends
        // with one, and removing two characters from it would ask for a negative length.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2).replace(u"\\\""_s, u"\""_s).replace(u"\\\\"_s, u"\\"_s);
        fields.insert(line.left(colon), value);
    }
    return fields;
}

} // namespace

class TestUpdateLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void time_stamp_outlives_the_certificate();
    void installs_silently();
    void release_names_what_it_installs();
    void update_is_handed_over();
    void installer_upgrades_and_starts_the_new_version();
    void refused_installers_change_nothing();
    void installer_fails_on_a_file_it_cannot_replace();
    void installer_asks_to_close_the_running_program();
    void uninstaller_reports_a_cancel();
    void uninstaller_removes_what_was_installed();
    void update_stays_in_the_folder_chosen_with_d();
    void uninstall_status_tells_whether_it_succeeded();
    void cleanupTestCase();

private:
    // Wine in this test's prefix.
    QProcessEnvironment wine_environment() const;
    Result wine(const QStringList& arguments, int ms = 120000) const;
    std::unique_ptr<QProcess> start_wine(const QStringList& arguments) const;
    // Wine shows the root of the Unix file system as drive Z:, so an absolute path gets its
    // Windows name from the prefix alone: /w/a.exe becomes Z:/w/a.exe. The slashes stay, as
    // toNativeSeparators() changes nothing on a Unix host.
    QString windows_path(const QString& unix_path) const { return u"Z:"_s + QDir::toNativeSeparators(unix_path); }
    // Paths on the prefix's drive C:, both ways.
    QString on_drive_c(const QString& windows) const
    {
        // mid(3) drops "C:\", so the path has to be an absolute one on that drive: "C:\a b\c"
        // becomes <prefix>/drive_c/a b/c. The copy is needed because replace() works in place and
        // the argument is const.
        return prefix + u"/drive_c/"_s + QString(windows).mid(3).replace(u'\\', u'/');
    }
    QString drive_c_path(const QString& unix_path) const
    {
        return u"C:\\"_s + QDir(prefix + u"/drive_c"_s).relativeFilePath(unix_path).replace(u'/', u'\\');
    }
    QMap<QString, QString> uninstall_entry() const;
    // A command line as Windows runs an uninstall entry's, without a shell
    // (and /D=, which NSIS takes only unquoted and last).
    Result run_line(const QString& line, int ms = 120000) const { return wine({probe, u"run"_s, line}, ms); }
    // Returns at once where run_line() waits for the end, for the steps that have to work the
    // pages of an installer or uninstaller while it runs. The caller has to keep the result for as
    // long as the process is needed.
    std::unique_ptr<QProcess> start_line(const QString& line) const { return start_wine({probe, u"run"_s, line}); }
    // The control texts of each window whose title begins with `title`.
    QList<QStringList> window_texts(const QString& title) const;
    bool page_says(const QString& title, const QString& text, int ms = 15000) const;
    void end_lorvu_processes() const;

    // The display, through xdotool.
    QStringList windows_named(const QString& title) const;
    bool wait_for_window(const QString& title, int ms = 60000) const;
    bool window_gone(const QString& title, int ms = 30000) const;
    void keys(const QString& title, const QStringList& keys) const;
    bool answer(const QString& title, const QString& key) const;
    void type(const QString& title, const QString& text) const;
    void screenshot(const QString& name) const;
    void describe_failure();

    // The program, installed.
    std::unique_ptr<QProcess> start_program() const { return start_program(install_dir); }
    // The variant with a folder is for the installation made with /D=; `folder` is a Unix path,
    // and the executable is expected in its bin folder.
    std::unique_ptr<QProcess> start_program(const QString& folder) const;
    void close_program(QProcess* program);
    void close_main_window() const;
    QString version_resource(const QString& file) const;

    // Serves `site`'s two files, the installer's bytes replaced by `installer` if given.
    void serve(const QString& site, const QByteArray& installer = {});
    std::optional<QString> signature_problem(const QString& file, const QString& publisher) const;

    QString work;
    // Read from the environment as a Unix path and then turned into its Z: name by initTestCase(),
    // because from there on it is handed to Wine as the program to run.
    QString probe;
    // Stays empty until initTestCase() reaches the Wine part, and cleanupTestCase() takes that as
    // the sign that there is no Wine session to end. The same text, in the WINEPREFIX variable, is
    // how this test recognizes its own processes.
    QString prefix;
    // This and the next three are Unix paths below the prefix, so that Qt can look at the files
    // directly. Go through drive_c_path() before comparing one of them with something Windows
    // reports.
    QString install_dir;
    QString data_dir;
    QString temp_dir;
    QString start_menu_entry;
    QString shots;
    // Empty until initTestCase() fills it, before the certificates, releases and signature checks
    // that need it. The steps can dereference it without a test because Qt Test runs none of them
    // when initTestCase() has failed.
    std::optional<TestPki> pki;
    TestPki::Identity signer;
    TestPki::Identity stranger;
    QString release_13;
    QString release_14;
    // Both variants of the 1.4 installer are kept in memory, since the test server is given bytes
    // and not a path.
    QByteArray tampered;
    QByteArray foreign;
    std::unique_ptr<TestHttpsServer> server;
    std::unique_ptr<TimeStampAuthority> time_stamps;
    // The bytes of bestand.json as the first run of 1.3 left them, and below them the digests of
    // the whole data folder. Set once at the end of installs_silently(); the later steps compare
    // with both to show that no upgrade, refusal or uninstall touched the user's data.
    QByteArray data_file;
    QMap<QString, QByteArray> data_folder;
    // Started anew at the beginning of the installation steps and used for the log alone; no check
    // depends on it.
    QElapsedTimer step;
    bool broken = false; // a step failed, and the later ones build on it
};

// The environment shared by the commands run in the prefix. Emptying mscoree and mshtml turns both
// libraries off, and with them the offers to download Mono and Gecko when a prefix is created,
// which would wait for an answer that nobody gives here.
QProcessEnvironment TestUpdateLoop::wine_environment() const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"WINEPREFIX"_s, prefix);
    // Wine's own diagnostics go to standard error, which run() merges into the output. Without
    // this they would stand between the lines that the callers take apart, such as the value list
    // or the window texts of the probe.
    e.insert(u"WINEDEBUG"_s, u"-all"_s);
    // No menu entries on this machine's desktop for what the installer makes.
    e.insert(u"WINEDLLOVERRIDES"_s, u"mscoree,mshtml=;winemenubuilder.exe=d"_s);
    return e;
}

Result TestUpdateLoop::wine(const QStringList& arguments, int ms) const
{
    return run(u"wine"_s, arguments, wine_environment(), ms);
}

// For programs that a step has to work with while they run. The caller owns the process and has to
// hold on to it: QProcess kills a child that is still running when the object is destroyed. A
// failure to start is not reported here and shows as the state NotRunning.
std::unique_ptr<QProcess> TestUpdateLoop::start_wine(const QStringList& arguments) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(wine_environment());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setWorkingDirectory(work);
    p->start(u"wine"_s, arguments);
    return p;
}

// Through pe_probe: reg.exe writes in the console's code page, which need
// not hold every character of a path.
QMap<QString, QString> TestUpdateLoop::uninstall_entry() const
{
    // Value names mapped to their texts. The empty map is what the steps take for "no entry",
    // before an installation and after an uninstall, and any status other than 0 from the probe
    // gives it.
    QMap<QString, QString> values;
    const Result r = wine({probe, u"values"_s, UNINSTALL_KEY});
    if (r.status != 0)
        return values;
    for (const QByteArray& line : r.output.split('\n')) {
        // The probe prints a name, a tab and the value on each line. The first tab divides them,
        // and lines with no tab or no name before it are skipped. Trimming also takes off a
        // carriage return at the end.
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            values.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)).trimmed());
    }
    return values;
}

// The probe prints the word "window" for each window and then a line for each control, of which
// the first word is dropped. Output before the first "window" is ignored. `title` is the plain
// beginning of a title here and not a regular expression, so callers pass it without the ^ that
// the xdotool patterns have.
QList<QStringList> TestUpdateLoop::window_texts(const QString& title) const
{
    QList<QStringList> found;
    const Result r = wine({probe, u"texts"_s, title}, 30000);
    for (const QString& line : QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts)) {
        if (line == u"window"_s)
            found.append(QStringList());
        else if (!found.isEmpty())
            found.last().append(line.section(u' ', 1));
    }
    return found;
}

// Whether the one window of that title, a page and no box over it, shows
// `text` within `ms`.
bool TestUpdateLoop::page_says(const QString& title, const QString& text, int ms) const
{
    // Kept outside the lambda so that the last look at the windows can be logged when the text did
    // not appear in time. Otherwise the failure would not tell which page was open instead.
    QList<QStringList> seen;
    const bool said = spin_until(
        [&] {
            seen = window_texts(title);
            // contains() on a list compares whole entries, so `text` has to be the complete text
            // of one control and not a part of it. The size is tested first because seen[0] needs
            // an entry, and because a second window means that a box lies over the page.
            return seen.size() == 1 && seen[0].contains(text);
        },
        ms);
    if (!said) {
        for (const QStringList& window : seen)
            qInfo().noquote() << "the window shows:" << window.join(u" | "_s);
    }
    return said;
}

// After a failed step nothing of it may stay open: the program, installers,
// uninstallers and the probes that ran them.
void TestUpdateLoop::end_lorvu_processes() const
{
    // Goes through /proc itself instead of using command_lines(), because it needs the process
    // ids. Wine's own services are left running, so the prefix stays usable until
    // cleanupTestCase().
    const QByteArray in_prefix = "WINEPREFIX=" + QFile::encodeName(prefix);
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || !read_file(u"/proc/%1/environ"_s.arg(pid)).split('\0').contains(in_prefix))
            continue;
        const QString line = QString::fromUtf8(read_file(u"/proc/%1/cmdline"_s.arg(pid)));
        if (line.contains(u"orvu"_s) || line.contains(u"uninstall.exe"_s) || line.contains(u"pe_probe"_s))
            ::kill(pid.toInt(), SIGKILL);
    }
}

QStringList TestUpdateLoop::windows_named(const QString& title) const
{
    // The status is not looked at, because xdotool also ends with an error when it merely finds no
    // window, and that is an ordinary answer here. The ids in the output decide. Hidden windows
    // are left out, so a window counts from the moment it is shown.
    const Result r = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, title},
                         QProcessEnvironment::systemEnvironment());
    // Only window ids: xdotool's own errors (no display) are no window.
    QStringList ids;
    for (const QString& line : QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts)) {
        bool number = false;
        line.trimmed().toULongLong(&number);
        if (number)
            ids.append(line.trimmed());
    }
    return ids;
}

bool TestUpdateLoop::wait_for_window(const QString& title, int ms) const
{
    return spin_until([&] { return !windows_named(title).isEmpty(); }, ms);
}

// True once no window matches any more. Where a box and the page below it share the beginning of
// their titles, both have to be gone; to see the box alone disappear, the steps count
// windows_named() instead.
bool TestUpdateLoop::window_gone(const QString& title, int ms) const
{
    return spin_until([&] { return windows_named(title).isEmpty(); }, ms);
}

// Sends keys to the last window of that title, made the active one first.
void TestUpdateLoop::keys(const QString& title, const QStringList& names) const
{
    const QStringList found = windows_named(title);
    // With no such window nothing is sent and nothing reported. The wait that follows in the
    // callers is what notices that the keys had no effect.
    if (found.isEmpty())
        return;
    // Activating and typing happen in a single xdotool call, and --sync makes it wait until the
    // window is active. Sent on its own, a key would go to whichever window had the focus.
    run(u"xdotool"_s,
        QStringList{u"windowactivate"_s, u"--sync"_s, found.last(), u"key"_s, u"--delay"_s, u"100"_s} + names,
        QProcessEnvironment::systemEnvironment());
}

// Answers the box of that title with `key`, again should the key have gone
// to another window before the box was the active one.
bool TestUpdateLoop::answer(const QString& title, const QString& key) const
{
    // Each attempt gives the window 5 seconds to go, so one that stays costs somewhat more than 15
    // seconds before the answer is false. It fits keys that close the window; after a key that
    // opens another window of the same title, the next attempt would be sent there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        keys(title, {key});
        if (window_gone(title, 5000))
            return true;
    }
    return false;
}

// For text, where keys() takes the names of keys. Tabs in the text move from field to field, which
// lets one call fill a whole row of an input form.
void TestUpdateLoop::type(const QString& title, const QString& text) const
{
    const QStringList found = windows_named(title);
    if (found.isEmpty())
        return;
    run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, found.last(), u"type"_s, u"--delay"_s, u"100"_s, text},
        QProcessEnvironment::systemEnvironment());
}

void TestUpdateLoop::screenshot(const QString& name) const
{
    // The pictures are an extra: without LORVU_LOOP_SHOTS none is taken, and the status of import
    // is not looked at, so a failed picture does not fail a step.
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    run(u"import"_s, {u"-window"_s, u"root"_s, QDir(shots).filePath(name + u".png"_s)},
        QProcessEnvironment::systemEnvironment());
}

// What was on the screen and on the server when a step failed.
void TestUpdateLoop::describe_failure()
{
    // The pattern "." matches any title that is not empty, and "%@" makes getwindowname work on
    // all the windows found, not just the first. The list can show an unexpected box that the step
    // was not waiting for.
    const Result titles =
        run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"."_s, u"getwindowname"_s, u"%@"_s},
            QProcessEnvironment::systemEnvironment());
    qInfo().noquote() << "windows on the display:" << QString::fromUtf8(titles.output).split(u'\n').join(u" | "_s);
    // cleanup() calls this after a step, and steps run only when initTestCase() has passed, so the
    // server exists here.
    qInfo().noquote() << "requests to the server:" << server->requests;
    qInfo().noquote() << "Lorvu processes:" << command_lines(prefix).filter(u"orvu"_s).join(u" | "_s);
    if (!QStandardPaths::findExecutable(u"import"_s).isEmpty()) {
        // Named after the step and put into the work folder, independently of LORVU_LOOP_SHOTS, so
        // that a failure leaves a picture even when none were asked for.
        const QString file =
            QDir(work).filePath(u"failed-%1.png"_s.arg(QString::fromLatin1(QTest::currentTestFunction())));
        run(u"import"_s, {u"-window"_s, u"root"_s, file}, QProcessEnvironment::systemEnvironment());
        qInfo().noquote() << "the screen:" << file;
    }
}

std::unique_ptr<QProcess> TestUpdateLoop::start_program(const QString& folder) const
{
    return start_wine({windows_path(folder + u"/bin/lorvu.exe"_s)});
}

// Closes the main window as a user would; the program ends with status 0.
void TestUpdateLoop::close_program(QProcess* program)
{
    close_main_window();
    // QVERIFY2 returns from this helper and not from the step that called it, which goes on with
    // its next line. The failure is recorded all the same, and cleanup() then marks the loop as
    // broken.
    QVERIFY2(spin_until([program] { return program->state() == QProcess::NotRunning; }, 30000),
             "the program did not end when its main window was closed");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

// A window that has just come up may miss the first key under load: sent
// again until the window goes, three times at the most.
void TestUpdateLoop::close_main_window() const
{
    if (!answer(MAIN_TITLE, u"alt+F4"_s))
        qWarning("the main window did not close on alt+F4");
}

// Picks the line "FileVersion=" from the probe's output, whose 12 characters mid(12) cuts off:
// "FileVersion=1.3" gives "1.3". A file without that line gives an empty text, which no expected
// version equals.
QString TestUpdateLoop::version_resource(const QString& file) const
{
    const Result r = wine({probe, u"version"_s, windows_path(file)});
    for (const QByteArray& line : r.output.split('\n')) {
        if (line.startsWith("FileVersion="))
            return QString::fromUtf8(line.mid(12)).trimmed();
    }
    return {};
}

// Call it before the program is started: it reads the site's files now, and it clears the recorded
// requests, so that a step can count from zero what its own program asked for. A step that does
// not call it goes on counting from the one before.
void TestUpdateLoop::serve(const QString& site, const QByteArray& installer)
{
    const QString downloads = site + u"/downloads/"_s;
    server->answer("/downloads/lorvu_windows_version.txt",
                   TestHttpsServer::Answer::serve(200, read_file(downloads + u"lorvu_windows_version.txt"_s)));
    // The version text stays that of `site` when the installer is replaced, so the program still
    // sees a newer version and fetches the altered bytes. An empty `installer` stands for the
    // site's own file and therefore cannot itself be served.
    server->answer("/downloads/Lorvu_Setup.exe",
                   TestHttpsServer::Answer::serve(200, installer.isEmpty() ? read_file(downloads + u"Lorvu_Setup.exe"_s)
                                                                           : installer));
    server->requests.clear();
}

// The program's own OpenSSL check, with the test root as the one trusted root.
std::optional<QString> TestUpdateLoop::signature_problem(const QString& file, const QString& publisher) const
{
    // The check works on an open descriptor. O_CLOEXEC keeps it from being passed on to child
    // processes, and it is closed before the result is returned. No value means that the signature
    // was accepted; a file that cannot be opened counts as a problem and not as accepted.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return u"cannot open %1"_s.arg(file);
    std::optional<QString> found =
        signature::code_signature_problem(fd, file, platform::Certificates{pki->root_certificate().toDer()}, publisher);
    ::close(fd);
    return found;
}

// Makes everything the steps share, in an order that matters: isolation is proved first, the
// certificates and the time-stamping server exist before the releases that need them, the releases
// before the altered installers made from one of them, and the prefix before the paths read from
// it. If a check fails here, Qt Test runs no step at all.
void TestUpdateLoop::initTestCase()
{
    work = qEnvironmentVariable("LORVU_LOOP_WORK");
    probe = qEnvironmentVariable("LORVU_PE_PROBE");
    shots = qEnvironmentVariable("LORVU_LOOP_SHOTS");
    QVERIFY2(!work.isEmpty() && QFileInfo::exists(probe),
             "run through scripts/windows-update-loop.sh, which names LORVU_LOOP_WORK and LORVU_PE_PROBE");
    // Done after the existence check above, which needs the Unix name; from here on the value is a
    // Windows path.
    probe = windows_path(probe);

    // Nothing of this may reach beyond the machine: loopback only, and the
    // download host is this machine.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        QVERIFY2(!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack),
                 qPrintable(u"not in a private network namespace: %1 is up"_s.arg(i.name())));
    }
    const QList<QHostAddress> addresses = QHostInfo::fromName(HOST).addresses();
    // all_of() is true for an empty list, so a host name that does not resolve would pass without
    // the first condition.
    QVERIFY2(!addresses.isEmpty() &&
                 std::all_of(addresses.begin(), addresses.end(), [](const QHostAddress& a) { return a.isLoopback(); }),
             qPrintable(HOST + u" is not this machine here"_s));
    check(u"only loopback is up, and %1 is 127.0.0.1"_s.arg(HOST));

    pki.emplace();
    pki->use_rsa_leaves(); // Wine checks no EC signatures
    signer = pki->code_signing_leaf(u"lorvu"_s, u"/CN="_s + PUBLISHER);
    // Issued by the same PKI as the real signer, so that its signatures are sound in themselves
    // and the name is what has to cause the refusal.
    stranger = pki->code_signing_leaf(u"stranger"_s, u"/CN=Lorvu Softworks"_s);
    // The host name is given as subjectAltName because that is where TLS clients look for it; the
    // common name alone does not satisfy current ones. The test root issues it directly, so a
    // machine that trusts that root accepts the server.
    const TestPki::Identity tls =
        pki->make_leaf(u"download-host"_s, u"/CN="_s + HOST,
                       u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                       u"extendedKeyUsage=serverAuth\nsubjectAltName=DNS:"_s +
                           HOST + u"\n"_s,
                       pki->root());

    // The releases' time stamps come from a time-stamping server on loopback.
    time_stamps = std::make_unique<TimeStampAuthority>(pki->time_stamping_leaf(u"time-stamps"_s, pki->root()));
    QVERIFY(time_stamps->isListening());

    // Two releases, made by the release command as a release is made.
    const auto site_of = [&](const QString& version) -> QString { return work + u"/release-"_s + version; };
    // Runs the release script the way a release is made, with its certificate, key, root,
    // time-stamping address, version and target folder in the environment. Each version gets its
    // own folder, and the result goes back to the caller, because one of the calls is expected to
    // fail.
    const auto release = [&](const QString& version, const TestPki::Identity& with, const QStringList& arguments = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"LORVU_SIGN_CERT"_s, with.cert);
        e.insert(u"LORVU_SIGN_KEY"_s, with.key);
        e.insert(u"LORVU_SIGN_CA"_s, pki->root().cert);
        e.insert(u"LORVU_SIGN_TIMESTAMP"_s, time_stamps->address().toString());
        e.insert(u"LORVU_VERSION"_s, version);
        e.insert(u"LORVU_RELEASE_DIR"_s, site_of(version));
        QElapsedTimer t;
        t.start();
        // Half an hour at the most, since a whole release is built. The time-stamping server in
        // this process can answer the script meanwhile because run() keeps the event loop going.
        const Result r = run(QStringLiteral(LORVU_SOURCE_DIR "/scripts/release.sh"), arguments, e, 1800000);
        const QList<QByteArray> lines = r.output.trimmed().split('\n');
        // The last five lines go into the log: of 200 lines those from index 195 on, and with
        // three lines qMax keeps the start at 0, so all three.
        for (const QByteArray& line : lines.mid(qMax(0, lines.size() - 5)))
            qInfo().noquote() << "  release.sh:" << line;
        qInfo().noquote() << u"release.sh %1 for %2 ended in %3 s"_s.arg(arguments.join(u' '), version)
                                 .arg(t.elapsed() / 1000.0, 0, 'f', 1);
        return r;
    };
    QVERIFY2(release(u"1.3"_s, signer).status == 0, "release.sh failed for 1.3");
    release_13 = site_of(u"1.3"_s);
    QVERIFY2(release(u"1.4"_s, signer).status == 0, "release.sh failed for 1.4");
    release_14 = site_of(u"1.4"_s);
    QVERIFY2(time_stamps->failures.isEmpty(), qPrintable(time_stamps->failures.join(u'\n')));
    // Another folder, later, from the commit alone, with the release's
    // signatures attached: every published file the same.
    const Result rebuilt = release(u"1.4"_s, signer, {u"--verify-reproducible"_s, release_14});
    // The status alone is not enough: the text "Reproducible: " has to be there too, so that a
    // script which ended well without having compared anything does not pass.
    QVERIFY2(rebuilt.status == 0 && rebuilt.output.contains("Reproducible: "), rebuilt.output.constData());
    check(u"a rebuild of 1.4 from its commit in another folder is byte for byte the release"_s);
    // A certificate issued to another name makes no release: every installed
    // program would refuse it.
    const Result refused = release(u"1.5"_s, stranger);
    // Exactly 1, and not just any failure: -1 would mean that the script hung or crashed, which is
    // no refusal. The message has to name the wrong publisher, and the check after it makes sure
    // that no release folder was left behind.
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.output.contains("No release: ") && refused.output.contains("\"Lorvu Softworks\""),
             refused.output.constData());
    QVERIFY(!QFileInfo::exists(site_of(u"1.5"_s)));
    check(u"release.sh refuses a certificate issued to \"Lorvu Softworks\""_s);
    for (const QString& site : {release_13, release_14}) {
        const QString installer = site + u"/downloads/Lorvu_Setup.exe"_s;
        // Each installer is judged by two independent implementations, osslsigncode and the check
        // compiled into the program. The time-stamping certificate comes from the same test root,
        // which therefore has to be given a second time as the root for time stamps.
        const Result verified =
            run(u"osslsigncode"_s,
                {u"verify"_s, u"-CAfile"_s, pki->root().cert, u"-TSA-CAfile"_s, pki->root().cert, u"-in"_s, installer},
                QProcessEnvironment::systemEnvironment());
        QVERIFY2(verified.status == 0, verified.output.constData());
        QVERIFY2(verified.output.contains("Timestamp Server Signature verification: ok"), verified.output.constData());
        const std::optional<QString> problem = signature_problem(installer, PUBLISHER);
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        check(u"%1: time-stamped; osslsigncode verify accepts it against the test root, and so does the program's "
              "OpenSSL check for \"%2\""_s.arg(QDir(work).relativeFilePath(installer), PUBLISHER));
    }
    QCOMPARE(read_file(release_13 + u"/downloads/lorvu_windows_version.txt"_s), QByteArray("1.3\n"));
    QCOMPARE(read_file(release_14 + u"/downloads/lorvu_windows_version.txt"_s), QByteArray("1.4\n"));
    check(u"the version texts say 1.3 and 1.4"_s);

    // The 1.4 installer with one byte changed after signing, and signed
    // for another publisher by the same root.
    const QByteArray installer_14 = read_file(release_14 + u"/downloads/Lorvu_Setup.exe"_s);
    tampered = installer_14;
    // Flipping the lowest bit changes the byte whatever its value, 0x41 to 0x40 for instance, and
    // leaves the size as it was. The middle of the file is far from the headers at its start and
    // the signature at its end, so the refusal should come from the changed contents, which the
    // text "verändert" below confirms.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QString unsigned_path = work + u"/unsigned.exe"_s;
    const QString foreign_path = work + u"/foreign.exe"_s;
    // An earlier run in the same work folder may have left both files. With them gone, what is
    // read further down was surely written by this run.
    QFile::remove(unsigned_path);
    QFile::remove(foreign_path);
    // The release's signature is taken off first, so that the foreign installer carries the
    // stranger's signature alone and has otherwise the same contents as the real one.
    QCOMPARE(
        run(u"osslsigncode"_s,
            {u"remove-signature"_s, u"-in"_s, release_14 + u"/downloads/Lorvu_Setup.exe"_s, u"-out"_s, unsigned_path},
            QProcessEnvironment::systemEnvironment())
            .status,
        0);
    QCOMPARE(run(u"osslsigncode"_s,
                 {u"sign"_s, u"-certs"_s, stranger.cert, u"-key"_s, stranger.key, u"-h"_s, u"sha256"_s, u"-in"_s,
                  unsigned_path, u"-out"_s, foreign_path},
                 QProcessEnvironment::systemEnvironment())
                 .status,
             0);
    foreign = read_file(foreign_path);
    QVERIFY(!foreign.isEmpty());
    // Written to disk because signature_problem() opens a path, and closed before the check, since
    // QFile could still hold part of the bytes in its buffer.
    QFile tampered_file(work + u"/tampered.exe"_s);
    QVERIFY(tampered_file.open(QIODevice::WriteOnly) && tampered_file.write(tampered) == tampered.size());
    tampered_file.close();
    const std::optional<QString> tampered_problem = signature_problem(tampered_file.fileName(), PUBLISHER);
    const std::optional<QString> foreign_problem = signature_problem(foreign_path, PUBLISHER);
    // The reason is checked and not just the refusal: "verändert" for the changed bytes, and below
    // "statt" for the name found in place of the expected one. A check that refused these files
    // for some unrelated reason would fail here.
    QVERIFY2(tampered_problem && tampered_problem->contains(u"verändert"_s),
             qPrintable(tampered_problem.value_or(u"passed"_s)));
    QVERIFY2(foreign_problem && foreign_problem->contains(u"statt"_s),
             qPrintable(foreign_problem.value_or(u"passed"_s)));
    check(u"the program's OpenSSL check refuses the tampered installer (%1) and the foreign one (%2)"_s.arg(
        *tampered_problem, *foreign_problem));

    // A fresh Wine prefix that trusts the test root, as a machine trusts a
    // public one.
    prefix = work + u"/wineprefix"_s;
    // A folder that does not exist counts as removed, so this also passes on the first run.
    // Starting from nothing matters: an installation or a trusted root left from earlier would
    // make later checks meaningless.
    QVERIFY(QDir(prefix).removeRecursively());
    QCOMPARE(wine({u"wineboot"_s, u"--init"_s}, 300000).status, 0);
    QFile root_der(work + u"/root.der"_s);
    QVERIFY(root_der.open(QIODevice::WriteOnly));
    root_der.write(pki->root_certificate().toDer());
    root_der.close();
    // Without this root the installed program would accept neither the certificate of the test
    // server nor the signatures of the releases, and the update would stop at its first request.
    const Result trusted = wine({probe, u"trust"_s, windows_path(root_der.fileName())});
    QVERIFY2(trusted.status == 0, trusted.output.constData());
    check(u"a fresh Wine prefix trusts the test root among the user's roots"_s);

    const QStringList users = QDir(prefix + u"/drive_c/users"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QString user;
    // The folder is named after the account that runs Wine, which differs between machines, so it
    // is found as the one that is not "Public". Should there be several, the last by name is
    // taken.
    for (const QString& u : users) {
        if (u != u"Public"_s)
            user = u;
    }
    QVERIFY(!user.isEmpty());
    const QString profile = prefix + u"/drive_c/users/"_s + user;
    install_dir = profile + u"/AppData/Local/Programs/Lorvu Inventar"_s;
    data_dir = profile + u"/AppData/Roaming/Lorvu"_s;
    // The program's temporary folder, as Wine sets it.
    const Result temp = wine({u"cmd"_s, u"/c"_s, u"echo %TEMP%"_s});
    const QString windows_temp = QString::fromUtf8(temp.output).trimmed();
    // The next line cuts off the first three characters, which is right only for a path that
    // starts with "C:\". A failed command or an unexpanded %TEMP% is caught here.
    QVERIFY2(windows_temp.startsWith(u"C:\\"_s), qPrintable(windows_temp));
    temp_dir = prefix + u"/drive_c/"_s + windows_temp.mid(3).replace(u'\\', u'/');
    start_menu_entry = profile + u"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Lorvu Inventar.lnk"_s;

    // Port 443, since the program's https addresses name no port. Listening there takes privileges
    // that an ordinary account usually lacks, which the private namespace has to grant. The server
    // starts last, when everything it serves exists.
    server = std::make_unique<TestHttpsServer>(tls, 443);
    check(u"the test server listens on 127.0.0.1:443 for https://%1"_s.arg(HOST));
}

void TestUpdateLoop::init()
{
    // Fails the step before its body runs, so that after one failure the remaining steps are
    // reported as failed at once instead of working on a half-changed prefix for minutes.
    QVERIFY2(!broken, "an earlier step failed, and this one builds on it");
}

void TestUpdateLoop::cleanup()
{
    // cleanup() also runs after a step that init() has stopped, and that step counts as failed
    // too. Testing `broken` limits the description to the step that really went wrong.
    if (QTest::currentTestFailed() && !broken) {
        broken = true;
        // The description has to come first: its window list, process list and picture show what
        // the next call ends.
        describe_failure();
        end_lorvu_processes();
    }
}

// A signature made while the certificate was valid, and time-stamped then,
// holds after the certificate expired; without a time stamp it lapses. Both
// signed by the release's own signing step, the stamp from the loopback
// server.
void TestUpdateLoop::time_stamp_outlives_the_certificate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LeafOptions validity;
    validity.not_before = now.addDays(-1);
    // The certificate has to live long enough for both signings and the first two checks, and yet
    // expire within the test, hence 12 seconds. Its start lies a day back so that no doubt about
    // the clock makes it invalid from the beginning.
    validity.not_after = now.addSecs(12);
    const TestPki::Identity short_lived = pki->make_leaf(
        u"short-lived"_s, u"/CN="_s + PUBLISHER,
        u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, pki->root(),
        validity);
    // Writes a small executable and signs it with the release's signing script; two copies differ
    // in the time stamp alone. QVERIFY cannot be used in a lambda that returns a value, so a
    // failure comes back as an empty path, which the step tests for both copies at once.
    const auto signed_copy = [&](const QString& name, const QString& time_stamp) {
        const QString path = work + u"/"_s + name;
        QFile file(path);
        const QByteArray pe = minimal_pe();
        if (!file.open(QIODevice::WriteOnly) || file.write(pe) != pe.size())
            return QString();
        file.close();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"LORVU_SIGN_CERT"_s, short_lived.cert);
        e.insert(u"LORVU_SIGN_KEY"_s, short_lived.key);
        e.insert(u"LORVU_SIGN_CA"_s, pki->root().cert);
        e.insert(u"LORVU_SIGN_TIMESTAMP"_s, time_stamp);
        e.insert(u"LORVU_SIGN_PUBLISHER"_s, PUBLISHER);
        e.insert(u"LORVU_CHECK_SIGNATURE"_s, QStringLiteral(LORVU_CHECK_SIGNATURE));
        const Result r = run(QStringLiteral(LORVU_SOURCE_DIR "/scripts/windows-sign.sh"), {path}, e);
        if (r.status != 0) {
            qWarning().noquote() << r.output;
            return QString();
        }
        return path;
    };
    const QString stamped = signed_copy(u"stamped.exe"_s, time_stamps->address().toString());
    const QString unstamped = signed_copy(u"unstamped.exe"_s, u"none"_s);
    QVERIFY2(!stamped.isEmpty() && !unstamped.isEmpty(), "the signing step failed");
    // Both have to be accepted while the certificate is valid. Without this, the refusal after the
    // wait could have a cause that was there all along.
    QVERIFY(!signature_problem(stamped, PUBLISHER));
    QVERIFY(!signature_problem(unstamped, PUBLISHER));

    // Waits one second beyond the end, since certificate times have whole seconds and the last of
    // them still counts as valid. With the 12 seconds above, the condition comes true about 13
    // seconds after `now`.
    QVERIFY2(spin_until([&] { return QDateTime::currentDateTimeUtc() > validity.not_after.addSecs(1); }, 60000),
             "the certificate did not expire in time");
    const std::optional<QString> stamped_problem = signature_problem(stamped, PUBLISHER);
    const std::optional<QString> unstamped_problem = signature_problem(unstamped, PUBLISHER);
    QVERIFY2(!stamped_problem, qPrintable(stamped_problem.value_or(QString())));
    // The reason has to be the expiry. Together with the first acceptance this shows that the
    // passing of time made the difference, and that the time stamp is what protects the other
    // copy.
    QVERIFY2(unstamped_problem && unstamped_problem->contains(u"expired"_s),
             qPrintable(unstamped_problem.value_or(u"accepted"_s)));
    check(u"after its certificate expired, the program's check accepts a time-stamped signature and refuses one "
          "without a time stamp: %1"_s.arg(*unstamped_problem));
}

void TestUpdateLoop::installs_silently()
{
    step.start();
    // Serves the same version that is about to be installed, so that the program finds nothing
    // newer when it starts at the end of this step and no question gets in the way of the keys.
    serve(release_13);
    const QString installer = windows_path(release_13 + u"/downloads/Lorvu_Setup.exe"_s);
    // Windows 8.1, older than Qt 6.8 runs on: refused, with pages and
    // without, and nothing written.
    const auto windows_version = [this](const QString& version) {
        return wine({u"reg"_s, u"add"_s, u"HKCU\\Software\\Wine"_s, u"/v"_s, u"Version"_s, u"/d"_s, version, u"/f"_s})
            .status;
    };
    QCOMPARE(windows_version(u"win81"_s), 0);
    QCOMPARE(wine({installer, u"/S"_s}).status, 3);
    // Started without waiting, because with its pages the installer shows a box and stays until it
    // is answered. The silent run before could simply be waited for.
    const auto with_pages = start_wine({installer});
    QVERIFY2(wait_for_window(SETUP_TITLE), "no box on Windows 8.1");
    screenshot(u"1.3-installer-on-windows-8.1"_s);
    QVERIFY(answer(SETUP_TITLE, u"Return"_s));
    // The wait for the box to go ran the event loop: it may have ended already.
    QVERIFY(with_pages->state() == QProcess::NotRunning || with_pages->waitForFinished(60000));
    QCOMPARE(with_pages->exitStatus(), QProcess::NormalExit);
    QCOMPARE(with_pages->exitCode(), 3);
    // Files, uninstall entry and Start-menu entry are looked at one by one, since an installer
    // that gives up late may already have made any of them.
    QVERIFY(!QFileInfo::exists(install_dir));
    QVERIFY(uninstall_entry().isEmpty());
    QVERIFY(!QFileInfo::exists(start_menu_entry));
    check(u"on Windows 8.1 the 1.3 installer refuses with /S and with its pages (a box, exit status 3), and "
          "installs nothing"_s);
    // Has to come before the real installation; the setting is stored in the prefix, so all later
    // installers would be refused as well.
    QCOMPARE(windows_version(u"win10"_s), 0);

    const Result setup = wine({installer, u"/S"_s});
    QCOMPARE(setup.status, 0);
    // The installer's own list has one path per line, relative to the installation folder, with
    // backslashes and CRLF. Here it is checked that each listed file exists; the opposite, that
    // nothing unexpected is there, follows from the bill of materials in the next step.
    const QStringList listed =
        QString::fromLatin1(read_file(install_dir + u"/installed-files.txt"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QVERIFY(listed.contains(u"bin\\lorvu.exe"_s) && listed.contains(u"share\\lorvu\\lorvu.ico"_s));
    for (const QString& file : listed)
        QVERIFY2(QFileInfo(install_dir + u'/' + QString(file).replace(u'\\', u'/')).isFile(), qPrintable(file));
    check(u"the 1.3 installer with /S installed its %1 files into %2"_s.arg(listed.size())
              .arg(QDir(prefix).relativeFilePath(install_dir)));

    // Checked as installed and not as built: the installer packs these files and unpacks them
    // again, and their signatures have to survive that.
    for (const QString& file : {u"bin/lorvu.exe"_s, u"bin/lorvu-fetch.exe"_s, u"uninstall.exe"_s}) {
        const QString path = install_dir + u'/' + file;
        const Result verified = run(u"osslsigncode"_s, {u"verify"_s, u"-CAfile"_s, pki->root().cert, u"-in"_s, path},
                                    QProcessEnvironment::systemEnvironment());
        QVERIFY2(verified.status == 0, qPrintable(file + u": "_s + QString::fromUtf8(verified.output)));
    }
    check(u"lorvu.exe, lorvu-fetch.exe and uninstall.exe as installed are signed and verify against the test root"_s);
    QCOMPARE(version_resource(install_dir + u"/bin/lorvu.exe"_s), u"1.3"_s);
    check(u"the installed lorvu.exe's version resource says 1.3"_s);

    const QMap<QString, QString> entry = uninstall_entry();
    const QString windows_dir = drive_c_path(install_dir);
    QCOMPARE(entry.value(u"DisplayName"_s), u"Lorvu Inventar"_s);
    QCOMPARE(entry.value(u"DisplayVersion"_s), u"1.3"_s);
    QCOMPARE(entry.value(u"Publisher"_s), PUBLISHER);
    QCOMPARE(entry.value(u"DisplayIcon"_s), windows_dir + u"\\bin\\lorvu.exe,0"_s);
    QCOMPARE(entry.value(u"InstallLocation"_s), windows_dir);
    // The commands name the installed uninstaller; what they report, the
    // uninstall steps show.
    QVERIFY(entry.value(u"UninstallString"_s).startsWith(u"\"%1\\uninstall.exe\""_s.arg(windows_dir)));
    QVERIFY(entry.value(u"QuietUninstallString"_s).startsWith(u"\"%1\\uninstall.exe\" /S"_s.arg(windows_dir)));
    QVERIFY(entry.value(u"EstimatedSize"_s).startsWith(u"0x"_s));
    check(u"the uninstall entry: name, version 1.3, publisher, icon, location, size, quiet uninstall"_s);
    QVERIFY(QFileInfo(start_menu_entry).isFile());
    check(u"the Start-menu entry exists"_s);

    // The installed program starts from its folder and writes its data file.
    const auto program = start_program();
    QVERIFY2(wait_for_window(MAIN_TITLE), "no main window");
    screenshot(u"1.3-main-window"_s);
    // The window alone does not show that the update check has taken place. Waiting for the
    // request makes sure that the program has asked the server before the test goes on to use it.
    QVERIFY(spin_until([this] { return server->requests.size() >= 1; }, 60000));
    keys(MAIN_TITLE, {u"space"_s}); // the focused button: Inventar
    QVERIFY2(wait_for_window(u"^Lorvu - Inventar verwalten$"_s), "no inventory window");
    // The tabs carry the entry through the form's three fields, name, stock and target, and the
    // Return below saves the row. The values come back as "ist" 2 and "soll" 6 in the JSON file.
    type(u"^Lorvu - Inventar verwalten$"_s, u"Kaffee\t2\t6"_s);
    keys(u"^Lorvu - Inventar verwalten$"_s, {u"Return"_s});
    const QString data_path = data_dir + u"/bestand.json"_s;
    // A new QFileInfo is made for each look, because an existing one may answer from its cache.
    // Asking for a size above 0 also passes over the moment when the file exists but is still
    // empty.
    QVERIFY2(spin_until([&] { return QFileInfo(data_path).size() > 0; }, 30000), "no data file");
    screenshot(u"1.3-inventory-window"_s);
    keys(u"^Lorvu - Inventar verwalten$"_s, {u"alt+F4"_s});
    QVERIFY(window_gone(u"^Lorvu - Inventar verwalten$"_s));
    close_program(program.get());
    // Read after the program has ended, so that a last write at closing is included. This is the
    // state that the later steps compare with.
    data_file = read_file(data_path);
    const QJsonObject bestand = QJsonDocument::fromJson(data_file).object();
    QCOMPARE(bestand.value(u"Kaffee"_s).toObject().value(u"ist"_s).toInt(), 2);
    QCOMPARE(bestand.value(u"Kaffee"_s).toObject().value(u"soll"_s).toInt(), 6);
    data_folder = contents(data_dir);
    const QString output = QString::fromUtf8(program->readAll());
    QVERIFY2(!output.contains(u"Icon-Ladefehler"_s), qPrintable(output));
    QVERIFY2(!windows_named(QUESTION_TITLE).size(), "1.3 asked about 1.3");
    check(u"the installed 1.3 started from its folder, asked nothing about the served 1.3, wrote %1 with Kaffee 2/6 "
          "and ended with status 0"_s.arg(QDir(prefix).relativeFilePath(data_path)));
    qInfo().noquote() << u"step 1 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

// Compares three accounts of one release: the files in the folder, the bill of materials, and the
// winget manifest, each against something made independently of it, such as the registry, the
// build cache or the package database. It runs on the fresh 1.3 and leaves 1.3 installed, since
// the next step updates it.
void TestUpdateLoop::release_names_what_it_installs()
{
    step.start();
    const QString downloads = release_13 + u"/downloads/"_s;
    const QString installer = downloads + u"Lorvu_Setup.exe"_s;
    const QByteArray installer_sha256 = sha256(read_file(installer));
    const QMap<QString, QString> entry = uninstall_entry();
    QVERIFY(!entry.isEmpty());

    // The bill of materials, indexed.
    QJsonParseError error{};
    const QJsonObject sbom =
        QJsonDocument::fromJson(read_file(downloads + u"lorvu-inventar-1.3.spdx.json"_s), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(sbom.value(u"spdxVersion"_s).toString(), u"SPDX-2.3"_s);
    QMap<QString, QJsonObject> packages;
    for (const QJsonValue& p : sbom.value(u"packages"_s).toArray())
        packages.insert(p[u"SPDXID"_s].toString(), p.toObject());
    QMap<QString, QJsonObject> elements;
    for (const QJsonValue& f : sbom.value(u"files"_s).toArray())
        elements.insert(f[u"SPDXID"_s].toString(), f.toObject());
    QString described;
    QMultiMap<QString, QString> generated_from;
    QMultiMap<QString, QString> patches_of; // package: its patches' ids
    for (const QJsonValue& r : sbom.value(u"relationships"_s).toArray()) {
        // The direction differs by type: GENERATED_FROM leads from a file to its component,
        // PATCH_APPLIED from the patch to the package. The second is stored the other way round,
        // as the patches are later looked up by package.
        const QString a = r[u"spdxElementId"_s].toString();
        const QString type = r[u"relationshipType"_s].toString();
        const QString b = r[u"relatedSpdxElement"_s].toString();
        if (type == u"DESCRIBES"_s && a == u"SPDXRef-DOCUMENT"_s)
            described = b;
        else if (type == u"GENERATED_FROM"_s)
            generated_from.insert(a, b);
        else if (type == u"PATCH_APPLIED"_s)
            patches_of.insert(b, a);
    }
    // Returns empty bytes for an element without a SHA-256. These equal no real digest, so a
    // missing checksum fails the comparisons below instead of slipping through.
    const auto sha256_of = [](const QJsonObject& element) {
        for (const QJsonValue& c : element.value(u"checksums"_s).toArray()) {
            if (c[u"algorithm"_s].toString() == u"SHA256"_s)
                return c[u"checksumValue"_s].toString().toLatin1();
        }
        return QByteArray();
    };
    QVERIFY2(packages.contains(described), "the bill describes no package");
    const QJsonObject program = packages.value(described);
    QCOMPARE(program.value(u"name"_s).toString(), entry.value(u"DisplayName"_s));
    QCOMPARE(program.value(u"versionInfo"_s).toString(), entry.value(u"DisplayVersion"_s));
    QCOMPARE(program.value(u"supplier"_s).toString(), u"Organization: "_s + entry.value(u"Publisher"_s));
    QCOMPARE(sha256_of(program), installer_sha256);
    QProcess git;
    git.start(u"git"_s, {u"-C"_s, QStringLiteral(LORVU_SOURCE_DIR), u"rev-parse"_s, u"HEAD"_s});
    QVERIFY(git.waitForFinished(30000) && git.exitCode() == 0);
    const QString commit = QString::fromLatin1(git.readAllStandardOutput()).trimmed();
    QVERIFY2(program.value(u"sourceInfo"_s).toString().contains(commit),
             qPrintable(program.value(u"sourceInfo"_s).toString() + u" does not name "_s + commit));
    check(u"the bill of materials describes %1 %2 of %3, built from %4, distributed as the installer's bytes"_s.arg(
        entry.value(u"DisplayName"_s), entry.value(u"DisplayVersion"_s), entry.value(u"Publisher"_s), commit));

    // Every file installed is in it with its SHA-256, and nothing else; each
    // comes from a component it names.
    QMap<QString, QByteArray> listed;
    QMap<QString, QString> id_of;
    for (const QJsonValue& id : program.value(u"hasFiles"_s).toArray()) {
        QVERIFY2(elements.contains(id.toString()), qPrintable(id.toString()));
        const QJsonObject file = elements.value(id.toString());
        // The bill writes its paths as "./bin/lorvu.exe", and contents() gives "bin/lorvu.exe".
        // The first two characters are cut off so that the keys of both maps agree.
        QString path = file.value(u"fileName"_s).toString();
        QVERIFY2(path.startsWith(u"./"_s), qPrintable(path));
        listed.insert(path.mid(2), sha256_of(file));
        id_of.insert(path.mid(2), id.toString());
        QVERIFY2(generated_from.contains(id.toString()), qPrintable(path + u" comes from no component"_s));
        for (const QString& from : generated_from.values(id.toString()))
            QVERIFY2(packages.contains(from), qPrintable(path + u" comes from an unnamed "_s + from));
    }
    // Checked in both directions. The loop finds files that are missing from the bill or have
    // another digest and names both values; the comparison of the keys after it finds entries for
    // files that were not installed.
    const QMap<QString, QByteArray> installed = contents(install_dir);
    for (auto i = installed.begin(); i != installed.end(); ++i)
        QVERIFY2(listed.value(i.key()) == i.value(),
                 qPrintable(u"installed %1 (%2) is listed as %3"_s.arg(
                     i.key(), QString::fromLatin1(i.value()), QString::fromLatin1(listed.value(i.key(), "nothing")))));
    QCOMPARE(listed.keys(), installed.keys());
    // The bill also lists patches as files, though they are not installed. An element that is
    // neither a patch nor one of the program's files fails here.
    for (const QString& id : elements.keys()) {
        const bool a_patch =
            std::any_of(patches_of.begin(), patches_of.end(), [&](const QString& p) { return p == id; });
        QVERIFY2(a_patch || program.value(u"hasFiles"_s).toArray().contains(id), qPrintable(id + u" is neither"_s));
    }
    check(u"the bill of materials lists the %1 installed files, uninstall.exe and installed-files.txt among them, "
          "each with its SHA-256 and the component it comes from, and no other file"_s.arg(installed.size()));

    // Its components are those the cache's stamps say the Windows build was
    // made from, and the runtime's are this machine's packages.
    const QString cache = qEnvironmentVariable("LORVU_WINDOWS_CACHE", QDir::homePath() + u"/.cache/lorvu-windows"_s);
    const QMap<QString, BuiltFrom> qt_built = stamp(cache + u"/stamps/qt-windows"_s);
    const QMap<QString, BuiltFrom> icu_built = stamp(cache + u"/stamps/icu-windows"_s);
    const QMap<QString, BuiltFrom> texts_built = stamp(cache + u"/stamps/qt-translations"_s);
    // Looks a component up by its exact package address, release and version included. A component
    // built from another revision is therefore not found, and the empty object returned then is
    // what the callers test for.
    const auto component = [&](const QString& purl) {
        for (const QJsonObject& p : packages) {
            for (const QJsonValue& ref : p.value(u"externalRefs"_s).toArray()) {
                if (ref[u"referenceLocator"_s].toString() == purl)
                    return p;
            }
        }
        return QJsonObject();
    };
    const auto from_component = [&](const QString& path, const QJsonObject& p) {
        return generated_from.values(id_of.value(path)).contains(p.value(u"SPDXID"_s).toString());
    };
    // The major version is part of the library's file name: a Debian version "76.1-4" gives
    // "76.1", then "76", and so the file bin/icuuc76.dll.
    const QString icu_major = upstream_version(icu_built.value(u"icu"_s).version).section(u'.', 0, 0);
    const QList<std::tuple<QString, BuiltFrom, QString>> built{
        {u"qt6-base"_s, qt_built.value(u"qt6-base"_s), u"bin/Qt6Core.dll"_s},
        {u"icu"_s, icu_built.value(u"icu"_s), u"bin/icuuc%1.dll"_s.arg(icu_major)},
        {u"qt6-translations"_s, texts_built.value(u"qt6-translations"_s), u"bin/translations/qtbase_de.qm"_s},
    };
    for (const auto& [name, from, file] : built) {
        // Tested on its own because an empty version would still make a formally complete address,
        // and the failure would then point to the bill instead of the cache.
        QVERIFY2(!from.version.isEmpty(), qPrintable(u"the cache's stamps name no "_s + name));
        const QJsonObject p = component(source_purl(name, from));
        QVERIFY2(!p.isEmpty(), qPrintable(u"no component "_s + source_purl(name, from)));
        QCOMPARE(p.value(u"versionInfo"_s).toString(), upstream_version(from.version));
        QVERIFY2(from_component(file, p), qPrintable(file));
        check(u"%1 comes from %2 %3 (%4), as the cache's stamps say"_s.arg(file, name, from.version, from.release));
    }
    // Qt's patches: Debian's series of that revision, in order, then ours.
    const QJsonObject qt = component(source_purl(u"qt6-base"_s, qt_built.value(u"qt6-base"_s)));
    QStringList expected_patches;
    const QStringList trees = QDir(cache + u"/src/qt6-base"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // There has to be a single unpacked source tree. With two, first() could pick patches that the
    // build did not use, and with none it would have no entry to return.
    QCOMPARE(trees.size(), 1);
    const QString debian_patches = cache + u"/src/qt6-base/"_s + trees.first() + u"/debian/patches/"_s;
    for (const QByteArray& line : read_file(debian_patches + u"series"_s).split('\n')) {
        // Removes what a series file may hold beside the name, a comment and options: "fix.diff
        // -p1 # note" becomes "fix.diff". Lines that were just a comment end up empty and are
        // skipped.
        const QString name = QString::fromUtf8(line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#')))
                                 .trimmed()
                                 .section(u' ', 0, 0);
        if (!name.isEmpty())
            expected_patches << u"debian/patches/%1 %2"_s.arg(
                name, QString::fromLatin1(sha256(read_file(debian_patches + name))));
    }
    QVERIFY(!expected_patches.isEmpty());
    // entryList() sorts by name, so the project's own patches are expected in the order of their
    // file names, after those of Debian.
    const QStringList ours =
        QDir(QStringLiteral(LORVU_SOURCE_DIR "/scripts/patches")).entryList({u"qt6-base-*.patch"_s});
    for (const QString& name : ours) {
        expected_patches << u"scripts/patches/%1 %2"_s.arg(
            name, QString::fromLatin1(sha256(read_file(QStringLiteral(LORVU_SOURCE_DIR "/scripts/patches/") + name))));
    }
    // Walks through the array in the document and not through the `elements` map, which is sorted
    // by id and would lose the order. Patches build on each other, so their order is part of what
    // is compared, as is the digest behind each name.
    QStringList named_patches;
    for (const QJsonValue& f : sbom.value(u"files"_s).toArray()) {
        if (patches_of.values(qt.value(u"SPDXID"_s).toString()).contains(f[u"SPDXID"_s].toString()))
            named_patches << f[u"fileName"_s].toString() + u' ' + QString::fromLatin1(sha256_of(f.toObject()));
    }
    QCOMPARE(named_patches, expected_patches);
    check(u"Qt base's patches: the %1 of Debian's series and our %2, in order, each with its SHA-256"_s
              .arg(expected_patches.size() - ours.size())
              .arg(ours.size()));
    // The compiler's runtime, from the packages that hold what it links with.
    const QString release =
        QString::fromUtf8(read_file(u"/etc/os-release"_s)).section(u"VERSION_CODENAME="_s, 1).section(u'\n', 0, 0);
    // Follows each runtime library from the compiler to its origin: the compiler names the file it
    // links with, dpkg the package that holds this file, and the package its source. The bill has
    // to name that very source and version.
    for (const QString& dll : {u"libstdc++-6.dll"_s, u"libgcc_s_seh-1.dll"_s, u"libwinpthread-1.dll"_s}) {
        const Result path = run(u"x86_64-w64-mingw32-g++-posix"_s, {u"-print-file-name="_s + dll},
                                QProcessEnvironment::systemEnvironment());
        // Symbolic links are resolved because dpkg knows a file by the path it was installed
        // under. If the compiler does not know the library it prints back the bare name, the
        // result here is empty, and the query below fails.
        const QString linked = QFileInfo(QString::fromUtf8(path.output).trimmed()).canonicalFilePath();
        const Result holder = run(u"dpkg-query"_s, {u"-S"_s, linked}, QProcessEnvironment::systemEnvironment());
        QVERIFY2(holder.status == 0, holder.output.constData());
        const QString package = QString::fromUtf8(holder.output).section(u':', 0, 0);
        // Asks for the source package's name and version, which may differ from those of the
        // binary package; the component addresses are those of sources.
        const Result source = run(u"dpkg-query"_s, {u"-W"_s, u"-f=${source:Package} ${source:Version}"_s, package},
                                  QProcessEnvironment::systemEnvironment());
        const QStringList parts = QString::fromUtf8(source.output).split(u' ');
        QCOMPARE(parts.size(), 2);
        const QJsonObject p = component(source_purl(parts[0], {release, parts[1]}));
        QVERIFY2(!p.isEmpty(), qPrintable(u"no component "_s + source_purl(parts[0], {release, parts[1]})));
        QVERIFY2(from_component(u"bin/"_s + dll, p), qPrintable(dll));
        check(u"bin/%1 comes from %2 %3 (package %4)"_s.arg(dll, parts[0], parts[1], package));
    }

    // The winget manifest against the installer and what it did.
    const QMap<QString, QString> manifest = yaml_fields(read_file(downloads + u"LorvuSoftware.LorvuInventar.yaml"_s));
    QCOMPARE(manifest.value(u"ManifestType"_s), u"singleton"_s);
    // Compared as numbers and not as text, by which 1.10.0 would come before 1.6.0.
    QVERIFY2(QVersionNumber::fromString(manifest.value(u"ManifestVersion"_s)) >= QVersionNumber(1, 6, 0),
             qPrintable(manifest.value(u"ManifestVersion"_s)));
    QCOMPARE(manifest.value(u"PackageLocale"_s), u"de-DE"_s);
    QCOMPARE(manifest.value(u"PackageVersion"_s), entry.value(u"DisplayVersion"_s));
    QCOMPARE(manifest.value(u"Publisher"_s), entry.value(u"Publisher"_s));
    QCOMPARE(manifest.value(u"PackageName"_s), entry.value(u"DisplayName"_s));
    QCOMPARE(manifest.value(u"ProductCode"_s), UNINSTALL_KEY.section(u'\\', -1));
    QCOMPARE(manifest.value(u"InstallerSha256"_s).toLower().toLatin1(), installer_sha256);
    // The manifest points to a file name that carries the version, while the update check fetches
    // the plain Lorvu_Setup.exe. Both have to hold the same bytes, or the digest in the manifest
    // would not fit the file at its address.
    const QString versioned = u"Lorvu_Setup-%1.exe"_s.arg(entry.value(u"DisplayVersion"_s));
    QCOMPARE(manifest.value(u"InstallerUrl"_s), u"https://%1/downloads/%2"_s.arg(HOST, versioned));
    QCOMPARE(sha256(read_file(downloads + versioned)), installer_sha256);
    check(u"the manifest's version, publisher, name, product code (the uninstall key's name), installer SHA-256 and "
          "address (%1, published with the same bytes) are the installer's"_s.arg(versioned));

    // Per user: the entry is the user's, and the machine has none.
    QCOMPARE(manifest.value(u"Scope"_s), u"user"_s);
    QString machine_key = UNINSTALL_KEY;
    machine_key.replace(u"HKCU\\"_s, u"HKLM\\"_s);
    // reg ends with a status other than 0 when the key does not exist, which is what is wanted
    // here: an entry for the whole machine would contradict the scope "user".
    QVERIFY(wine({u"reg"_s, u"query"_s, machine_key}).status != 0);
    // An NSIS installer, which asks for no elevation.
    QCOMPARE(manifest.value(u"InstallerType"_s), u"nullsoft"_s);
    // The length is given, 4 bytes and the 12 letters after them, so that the array is exactly
    // these 16 bytes.
    QVERIFY2(read_file(installer).contains(QByteArray("\xEF\xBE\xAD\xDENullsoftInst", 16)), "no NSIS header");
    const Result embedded = wine({probe, u"manifest"_s, windows_path(installer)});
    QVERIFY2(embedded.status == 0, embedded.output.constData());
    QVERIFY2(embedded.output.contains("level=\"asInvoker\""), embedded.output.constData());
    QCOMPARE(manifest.value(u"ElevationRequirement"_s), u"elevationProhibited"_s);
    QCOMPARE(manifest.value(u"UpgradeBehavior"_s), u"install"_s);
    // The oldest Windows lies between what the installer refused and what it took.
    const QString wine_windows = QString::fromUtf8(wine({u"cmd"_s, u"/c"_s, u"ver"_s}).output);
    // Takes the first three numbers joined by dots from the output of `ver`, "10.0.19045" for
    // example, whatever text stands around them.
    const QVersionNumber took =
        QVersionNumber::fromString(QRegularExpression(u"\\d+\\.\\d+\\.\\d+"_s).match(wine_windows).captured());
    const QVersionNumber minimum = QVersionNumber::fromString(manifest.value(u"MinimumOSVersion"_s));
    // Major version 10 puts the minimum above the refused Windows 8.1, which is 6.3. The build
    // number has to be given as well, and the Windows that the prefix reports, on which the
    // installation worked, must not lie below it.
    QVERIFY2(minimum.majorVersion() == 10 && minimum.microVersion() > 0 && minimum <= took,
             qPrintable(manifest.value(u"MinimumOSVersion"_s) + u" against "_s + wine_windows.trimmed()));
    check(u"the manifest's scope user (an HKCU entry, none under HKLM), type nullsoft (the installer's NSIS header), "
          "elevation prohibited (its manifest asks asInvoker), and minimum Windows %1 (Windows 8.1 refused, %2 taken)"_s
              .arg(minimum.toString(), took.toString()));

    // Its silent switches install: with no window at all, and with progress,
    // after which the installer starts the program again.
    QCOMPARE(wine({installer, manifest.value(u"Silent"_s)}).status, 0);
    QCOMPARE(contents(install_dir), installed);
    QVERIFY(!a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s));
    QCOMPARE(wine({installer, manifest.value(u"SilentWithProgress"_s)}).status, 0);
    QCOMPARE(contents(install_dir), installed);
    QVERIFY2(wait_for_window(MAIN_TITLE, 60000), "no program after the install with progress");
    close_main_window();
    // The installer started this program, so there is no QProcess to ask. Its end is seen from the
    // list of processes, which is why its window is closed without a check of its exit status.
    QVERIFY(spin_until([&] { return !a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s); }, 30000));
    QCOMPARE(uninstall_entry(), entry);
    check(u"the manifest's silent switches %1 and %2 install the same files again; %2 starts the program after"_s.arg(
        manifest.value(u"Silent"_s), manifest.value(u"SilentWithProgress"_s)));
    qInfo().noquote() << u"step 1b took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::update_is_handed_over()
{
    step.start();
    // A file that 1.3 shipped and 1.4 does not, as its list says; and one
    // the user put there, which no installer knows.
    QFile list(install_dir + u"/installed-files.txt"_s);
    // The line is added to the installed list in the form the installer writes, with a backslash
    // and CRLF. To the 1.4 installer the file now looks like one that 1.3 shipped, so the next
    // step can see it removed, while notizen.txt, which no list names, has to stay.
    QVERIFY(list.open(QIODevice::Append));
    list.write("bin\\lorvu-retired.dll\r\n");
    list.close();
    QFile retired(install_dir + u"/bin/lorvu-retired.dll"_s);
    QVERIFY(retired.open(QIODevice::WriteOnly) && retired.write("old") == 3);
    retired.close();
    QFile notes(install_dir + u"/bin/notizen.txt"_s);
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("meine Notizen") == 13);
    notes.close();

    // Clears the recorded requests as well, so that the comparison below sees those of this one
    // run.
    serve(release_14);
    const auto program = start_program();
    QVERIFY2(wait_for_window(QUESTION_TITLE), "1.3 did not ask about 1.4");
    screenshot(u"1.3-update-question"_s);
    QVERIFY(answer(QUESTION_TITLE, u"Return"_s)); // Yes, the default
    QVERIFY2(spin_until([&] { return program->state() == QProcess::NotRunning; }, 120000), "1.3 did not end after Yes");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    // Exactly two requests in this order: the version is asked for once, and the installer fetched
    // once and after the Yes. A second download or any other address would show up here.
    QCOMPARE(server->requests, QList<QByteArray>({"GET /downloads/lorvu_windows_version.txt HTTP/1.1",
                                                  "GET /downloads/Lorvu_Setup.exe HTTP/1.1"}));
    QCOMPARE(sha256(read_file(temp_dir + u"/lorvu_update_setup.exe"_s)),
             sha256(read_file(release_14 + u"/downloads/Lorvu_Setup.exe"_s)));
    check(u"1.3 asked \"Update verfügbar\", took Yes, fetched the version and the installer over HTTPS from %1, kept "
          "it as lorvu_update_setup.exe in the temporary folder, and ended with status 0"_s.arg(HOST));

    // The program has ended, but the installer it started may take a moment to appear among the
    // processes, so the list is read repeatedly for up to 10 seconds.
    QString handed_over;
    QVERIFY(spin_until(
        [&] {
            for (const QString& line : command_lines(prefix)) {
                if (line.contains(u"lorvu_update_setup.exe"_s))
                    handed_over = line;
            }
            return !handed_over.isEmpty();
        },
        10000));
    // Tests the end of the line and not its whole, since the way Wine writes the path before the
    // file name does not matter here. The three switches, in this order, are what the program
    // hands over.
    QVERIFY2(handed_over.endsWith(u"lorvu_update_setup.exe /SILENT /SP- /NOCANCEL"_s), qPrintable(handed_over));
    check(u"the installer runs as: %1"_s.arg(handed_over));
    // The progress window may already be gone on a fast machine, so not seeing it fails nothing.
    // The installer may still be running when this step ends; the next one begins by waiting for
    // it.
    if (wait_for_window(SETUP_TITLE, 10000))
        screenshot(u"1.4-installer-progress"_s);
    qInfo().noquote() << u"step 2 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::installer_upgrades_and_starts_the_new_version()
{
    step.start();
    // The installer is a child of the program that has ended, not of this test, so its process is
    // watched instead of a QProcess. Reading the registry before it is gone could still show 1.3.
    QVERIFY2(spin_until([this] { return !a_process_runs(prefix, u"lorvu_update_setup.exe"_s); }, 180000),
             "the installer did not end");
    QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.4"_s);
    QCOMPARE(version_resource(install_dir + u"/bin/lorvu.exe"_s), u"1.4"_s);
    check(u"the installer ended; the uninstall entry and the installed lorvu.exe's version resource say 1.4"_s);
    QVERIFY(!QFileInfo::exists(install_dir + u"/bin/lorvu-retired.dll"_s));
    QCOMPARE(read_file(install_dir + u"/bin/notizen.txt"_s), QByteArray("meine Notizen"));
    QVERIFY(!read_file(install_dir + u"/installed-files.txt"_s).contains("lorvu-retired"));
    check(u"it removed the file that 1.3 shipped and 1.4 does not, and kept the user's own file"_s);

    // The installer started the new version from the installation folder.
    QVERIFY2(wait_for_window(MAIN_TITLE, 60000), "the installer did not start 1.4");
    const QString installed = u"Lorvu Inventar\\bin\\lorvu.exe"_s;
    QVERIFY2(a_process_runs(prefix, installed), qPrintable(command_lines(prefix).filter(u"lorvu"_s).join(u'\n')));
    // Its own check finds 1.4 and asks nothing.
    QVERIFY2(spin_until([this] { return server->requests.size() >= 3; }, 60000), "1.4 did not check");
    QCOMPARE(server->requests.last(), QByteArray("GET /downloads/lorvu_windows_version.txt HTTP/1.1"));
    // That no question comes cannot be waited for, so a wrong one is given 5 seconds to appear.
    // The count afterwards is still three, which shows that no installer was fetched either.
    QTest::qWait(5000);
    QVERIFY2(windows_named(QUESTION_TITLE).isEmpty(), "1.4 asked about 1.4");
    QCOMPARE(server->requests.size(), 3);
    screenshot(u"1.4-main-window"_s);
    QCOMPARE(read_file(data_dir + u"/bestand.json"_s), data_file);
    check(u"the installer started 1.4 from %1; its own check found nothing newer and asked nothing; the data file is "
          "byte for byte as before"_s.arg(installed));

    // Started by the installer, not by this test: ended through its window.
    close_main_window();
    QVERIFY(spin_until([&] { return !a_process_runs(prefix, installed); }, 30000));
    qInfo().noquote() << u"step 3 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::refused_installers_change_nothing()
{
    step.start();
    // 1.3 again, over 1.4.
    QCOMPARE(wine({windows_path(release_13 + u"/downloads/Lorvu_Setup.exe"_s), u"/S"_s}).status, 0);
    // The older version has to be back, because only a program that is offered something newer
    // downloads an installer and then has to judge it.
    QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.3"_s);
    QVERIFY(!a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s));
    check(u"the 1.3 installer with /S went back over 1.4 and started nothing"_s);
    // Taken after the return to 1.3; both refusals below are compared with it, file by file.
    const QMap<QString, QByteArray> installed = contents(install_dir);

    const QList<std::pair<QString, QByteArray>> refused{{u"tampered"_s, tampered}, {u"foreign"_s, foreign}};
    for (const auto& [name, installer] : refused) {
        serve(release_14, installer);
        const auto program = start_program();
        QVERIFY2(wait_for_window(QUESTION_TITLE), "1.3 did not ask about 1.4");
        QVERIFY(answer(QUESTION_TITLE, u"Return"_s));
        QVERIFY2(wait_for_window(ERROR_TITLE, 120000),
                 qPrintable(u"no \"Download Fehler\" for the %1 installer; the program %2: %3"_s.arg(
                     name, program->state() == QProcess::Running ? u"runs"_s : u"ended"_s,
                     QString::fromUtf8(program->readAll()))));
        screenshot(u"download-error-"_s + name);
        // The altered installer did arrive complete. The refusal therefore comes from the check of
        // its signature and not from a broken download, which would show the same error box.
        QCOMPARE(sha256(read_file(temp_dir + u"/lorvu_update_setup.exe"_s)), sha256(installer));
        QVERIFY(!a_process_runs(prefix, u"lorvu_update_setup.exe"_s));
        QCOMPARE(program->state(), QProcess::Running);
        QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.3"_s);
        QCOMPARE(contents(install_dir), installed);
        QVERIFY(answer(ERROR_TITLE, u"Return"_s));
        // A program that ended because of the closed box would need a moment to do so. The pause
        // makes the second look at its state mean something.
        QTest::qWait(1000);
        QCOMPARE(program->state(), QProcess::Running);
        check(u"the %1 installer: \"Download Fehler\", not started, nothing installed, 1.3 still installed and "
              "running after the box"_s.arg(name));
        // The next round starts a program of its own. If this one stayed open, its main window
        // would have the same title, and the keys could go to the wrong one.
        close_program(program.get());
    }
    QCOMPARE(read_file(data_dir + u"/bestand.json"_s), data_file);
    qInfo().noquote() << u"step 4 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::installer_fails_on_a_file_it_cannot_replace()
{
    step.start();
    // Another program holds a file open for writing, as a virus scanner may:
    // the installer cannot replace it, though no Lorvu program runs.
    const QString held = install_dir + u"/bin/Qt6Core.dll"_s;
    const QByteArray before = read_file(held);
    // Holds the two processes of one attempt together. Both have to outlive the lambda that starts
    // them, since the destructor of a QProcess would end them.
    struct Held {
        std::unique_ptr<QProcess> holder;
        std::unique_ptr<QProcess> setup;
        bool holding = false;
    };
    const auto run_held = [&](const QStringList& arguments) {
        Held h;
        h.holder = start_wine({probe, u"hold"_s, windows_path(held)});
        // The installer is started after the probe has reported the file as open; started at the
        // same time, it could have replaced the file before. Whether that worked is returned in
        // `holding` and tested by the caller, because QVERIFY cannot leave a lambda that returns a
        // value.
        h.holding = spin_until([&] { return h.holder->readAll().contains("held"); }, 30000);
        h.setup = start_wine(QStringList{windows_path(release_14 + u"/downloads/Lorvu_Setup.exe"_s)} + arguments);
        return h;
    };

    {
        // Members, not structured bindings: clang before 16 lets no lambda capture those.
        Held h = run_held({u"/S"_s});
        const std::unique_ptr<QProcess>& holder = h.holder;
        const std::unique_ptr<QProcess>& setup = h.setup;
        const bool holding = h.holding;
        QVERIFY(holding);
        QVERIFY2(spin_until([&] { return setup->state() == QProcess::NotRunning; }, 120000), "the installer hung");
        QVERIFY2(setup->exitCode() != 0, "the installer reported success");
        // The end of its input is the signal for the probe to end, and with it the file is
        // released. Until then it also blocks any later installation.
        holder->closeWriteChannel();
        QVERIFY(spin_until([&] { return holder->state() == QProcess::NotRunning; }, 30000));
        // The entry, the file and the processes together show that the failed upgrade left the old
        // version as it was: nothing claims to be 1.4, and no program was started.
        QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.3"_s);
        QCOMPARE(read_file(held), before);
        QVERIFY(!a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s));
        check(u"with /S: exit status %1, the entry still 1.3, the file unchanged, no program started"_s.arg(
            setup->exitCode()));
    }
    {
        // Members, not structured bindings: clang before 16 lets no lambda capture those.
        Held h = run_held({u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s});
        const std::unique_ptr<QProcess>& holder = h.holder;
        const std::unique_ptr<QProcess>& setup = h.setup;
        const bool holding = h.holding;
        QVERIFY(holding);
        // "Fehler beim Überschreiben der Datei", with Retry and Cancel only.
        QVERIFY2(spin_until([&] { return windows_named(SETUP_TITLE).size() >= 2; }, 60000), "no message");
        screenshot(u"installer-cannot-replace"_s);
        keys(SETUP_TITLE, {u"Escape"_s}); // Cancel
        // The message and the installer's page share the beginning of their titles, so two windows
        // become one when the message is closed. answer() would not do here, as it waits for both
        // to go.
        QVERIFY(spin_until([&] { return windows_named(SETUP_TITLE).size() == 1; }, 30000));
        screenshot(u"installer-failed"_s);
        // The other program lets go of the file before the user closes the
        // installer, which then starts the old program again.
        holder->closeWriteChannel();
        QVERIFY(spin_until([&] { return holder->state() == QProcess::NotRunning; }, 30000));
        keys(SETUP_TITLE, {u"Return"_s}); // the failure page's Abbrechen
        QVERIFY2(spin_until([&] { return setup->state() == QProcess::NotRunning; }, 60000), "the installer hung");
        QVERIFY2(setup->exitCode() != 0, "the installer reported success");
        // Even after part of its work the installer must not record the new version, or the next
        // update check and winget would take an incomplete installation for 1.4.
        QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.3"_s);
        QCOMPARE(read_file(held), before);
        // The old program comes back, as it would after an update.
        QVERIFY2(wait_for_window(MAIN_TITLE, 60000), "the old program was not started again");
        QCOMPARE(version_resource(install_dir + u"/bin/lorvu.exe"_s), u"1.3"_s);
        check(u"with /SILENT: a message, exit status %1, the entry still 1.3, the file unchanged, and 1.3 started "
              "again"_s.arg(setup->exitCode()));
        close_main_window();
        QVERIFY(spin_until([&] { return !a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s); }, 30000));
    }
    qInfo().noquote() << u"step 4b took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::installer_asks_to_close_the_running_program()
{
    step.start();
    serve(release_13); // neither program asks about an update meanwhile
    const auto program = start_program();
    QVERIFY2(wait_for_window(MAIN_TITLE), "no main window");
    // The running 1.3 has to be through with its own check, which finds 1.3 on the server, before
    // the installer comes; a question box would otherwise stand in the way of closing its main
    // window.
    QVERIFY(spin_until([this] { return server->requests.size() >= 1; }, 60000));
    // start_line() and not run_line(): the installer waits for the program to end, and the program
    // is closed further down by this same function, so waiting for the installer here would lead
    // nowhere.
    const auto setup =
        start_line(u"\"%1\" /SILENT /SP- /NOCANCEL"_s.arg(windows_path(release_14 + u"/downloads/Lorvu_Setup.exe"_s)));
    QVERIFY2(wait_for_window(SETUP_TITLE), "no installer window");
    // From the start, long before its wait ends in the question.
    QVERIFY2(page_says(u"Installation von Lorvu Inventar"_s,
                       u"Bitte beenden Sie Lorvu Inventar. Die Installation geht danach von selbst weiter."_s),
             "the installer's page does not ask to close the program");
    screenshot(u"installer-waits-for-the-program"_s);
    // Checked while the installer is still waiting, to show that it touches nothing before the
    // program has ended.
    QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.3"_s);
    check(u"the installer, finding 1.3 running, asks on its page to close it, and has changed nothing"_s);

    close_program(program.get());
    // No key is sent to the installer after the program has closed. That it ends at all shows that
    // it notices this by itself.
    QVERIFY2(spin_until([&] { return setup->state() == QProcess::NotRunning; }, 120000),
             "the installer did not go on when the program ended");
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), 0);
    QCOMPARE(uninstall_entry().value(u"DisplayVersion"_s), u"1.4"_s);
    QCOMPARE(version_resource(install_dir + u"/bin/lorvu.exe"_s), u"1.4"_s);
    QVERIFY2(wait_for_window(MAIN_TITLE, 60000), "the installer did not start 1.4");
    check(u"once 1.3 ended, the installer went on by itself, installed 1.4 with exit status 0 and started it"_s);
    close_main_window();
    QVERIFY(spin_until([&] { return !a_process_runs(prefix, u"Lorvu Inventar\\bin\\lorvu.exe"_s); }, 30000));
    qInfo().noquote() << u"step 4c took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::uninstaller_reports_a_cancel()
{
    step.start();
    const QMap<QString, QString> entry = uninstall_entry();
    const QString command = entry.value(u"UninstallString"_s);
    QVERIFY2(command.startsWith(u"\"%1\\uninstall.exe\""_s.arg(drive_c_path(install_dir))), qPrintable(command));
    const QMap<QString, QByteArray> installed = contents(install_dir);
    // What "nothing removed" means for both cancels below: the same uninstall entry, the same
    // files with the same bytes, and the Start-menu entry still there.
    const auto unchanged = [&] {
        return uninstall_entry() == entry && contents(install_dir) == installed && QFileInfo(start_menu_entry).isFile();
    };

    {
        const auto uninstall = start_line(command);
        QVERIFY2(wait_for_window(UNINSTALL_TITLE), "no uninstaller window");
        screenshot(u"uninstaller-first-page"_s);
        keys(UNINSTALL_TITLE, {u"Escape"_s});
        // "Sind Sie sicher, dass Sie die Deinstallation ... abbrechen möchten?"
        QVERIFY2(spin_until([&] { return windows_named(UNINSTALL_TITLE).size() >= 2; }, 30000), "no question");
        QVERIFY(answer(UNINSTALL_TITLE, u"Return"_s)); // Yes, the default
        QVERIFY2(spin_until([&] { return uninstall->state() == QProcess::NotRunning; }, 30000),
                 "the uninstaller did not end");
        QCOMPARE(uninstall->exitStatus(), QProcess::NormalExit);
        // Windows and tools that run the uninstall command see the status and not the pages, so a
        // cancel has to differ from success.
        QVERIFY2(uninstall->exitCode() != 0, "an uninstall that the user cancelled reported success");
        QVERIFY(unchanged());
        check(u"the uninstaller cancelled on its first page: exit status %1, nothing removed"_s.arg(
            uninstall->exitCode()));
    }
    {
        const auto program = start_program();
        QVERIFY2(wait_for_window(MAIN_TITLE), "no main window");
        const auto uninstall = start_line(command);
        QVERIFY2(wait_for_window(UNINSTALL_TITLE), "no uninstaller window");
        keys(UNINSTALL_TITLE, {u"Return"_s}); // Deinstallieren
        QVERIFY2(page_says(u"Deinstallation von Lorvu Inventar"_s,
                           u"Bitte beenden Sie Lorvu Inventar. Die Deinstallation geht danach von selbst weiter."_s),
                 "the uninstaller's page does not ask to close the program");
        screenshot(u"uninstaller-waits-for-the-program"_s);
        QVERIFY(unchanged());
        // The question after the wait, as before.
        QVERIFY2(spin_until([&] { return windows_named(UNINSTALL_TITLE).size() >= 2; }, 60000),
                 "no question after the wait");
        bool asked = false;
        // The backslash and the n are two characters here: the probe prints a line break inside a
        // text in this form, so that each control stays on one line of its output. The text has to
        // match as a whole.
        for (const QStringList& window : window_texts(u"Deinstallation von Lorvu Inventar"_s)) {
            asked = asked || window.contains(u"Lorvu Inventar läuft noch und kann darum nicht geändert werden.\\n\\n"
                                             u"Bitte beenden Sie Lorvu Inventar und versuchen Sie es dann erneut."_s);
        }
        QVERIFY2(asked, "the question after the wait is not the one to retry or cancel");
        screenshot(u"uninstaller-asks-after-the-wait"_s);
        keys(UNINSTALL_TITLE, {u"Escape"_s}); // Abbrechen
        // Cancelling the question leaves the uninstaller's page open, so one window remains, and a
        // second key closes that.
        QVERIFY(spin_until([&] { return windows_named(UNINSTALL_TITLE).size() == 1; }, 30000));
        screenshot(u"uninstaller-cancelled"_s);
        keys(UNINSTALL_TITLE, {u"Return"_s}); // the page's Abbrechen, which closes it
        QVERIFY2(spin_until([&] { return uninstall->state() == QProcess::NotRunning; }, 30000),
                 "the uninstaller did not end");
        QCOMPARE(uninstall->exitStatus(), QProcess::NormalExit);
        QVERIFY2(uninstall->exitCode() != 0, "an uninstall that the user cancelled reported success");
        QVERIFY(unchanged());
        check(u"with the program running the uninstaller asked on its page to close it, after the wait asked to "
              "retry or cancel; cancelled: exit status %1, nothing removed"_s.arg(uninstall->exitCode()));
        // The program ran through the whole attempt. That it still closes in the ordinary way with
        // status 0 shows that the uninstaller did not end or disturb it.
        close_program(program.get());
    }
    qInfo().noquote() << u"step 4d took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::uninstaller_removes_what_was_installed()
{
    step.start();
    // The command is taken from the registry and run as it stands there, as Windows would do it,
    // so a mistake in its quoting would show.
    const QString quiet = uninstall_entry().value(u"QuietUninstallString"_s);
    QVERIFY(quiet.startsWith(u"\"%1\\uninstall.exe\" /S"_s.arg(drive_c_path(install_dir))));
    QCOMPARE(run_line(quiet).status, 0);
    // A copy of it in the temporary folder removes it once it has ended.
    QVERIFY2(spin_until([this] { return !QFileInfo::exists(install_dir + u"/uninstall.exe"_s); }, 30000),
             "the uninstaller was not removed");
    QVERIFY(uninstall_entry().isEmpty());
    // The user's note in the bin folder, made before the first update, is the one file left. An
    // uninstaller that deleted the whole folder, or forgot a file of its own, would fail this
    // comparison.
    QCOMPARE(contents(install_dir).keys(), QStringList({u"bin/notizen.txt"_s}));
    QVERIFY(!QFileInfo::exists(start_menu_entry));
    QCOMPARE(contents(data_dir), data_folder);
    check(u"the quiet uninstaller removed every installed file, the Start-menu entry and the uninstall entry; the "
          "user's own file and the data folder are as they were"_s);
    qInfo().noquote() << u"step 5 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::update_stays_in_the_folder_chosen_with_d()
{
    step.start();
    serve(release_13);
    const QString folder = on_drive_c(CHOSEN_FOLDER);
    const QString setup_13 = windows_path(release_13 + u"/downloads/Lorvu_Setup.exe"_s);
    const QString setup_14 = windows_path(release_14 + u"/downloads/Lorvu_Setup.exe"_s);
    QCOMPARE(run_line(u"\"%1\" /S /D=%2"_s.arg(setup_13, CHOSEN_FOLDER)).status, 0);
    QCOMPARE(version_resource(folder + u"/bin/lorvu.exe"_s), u"1.3"_s);
    // The entry has to name the chosen folder exactly, blank and umlaut included. The command that
    // follows gives no folder, so the installer has to find this one by itself.
    QCOMPARE(uninstall_entry().value(u"InstallLocation"_s), CHOSEN_FOLDER);
    check(u"the 1.3 installer with /S /D=%1 installed there, and the uninstall entry names it"_s.arg(CHOSEN_FOLDER));

    // As the program hands over: without /D=.
    QCOMPARE(run_line(u"\"%1\" /SILENT /SP- /NOCANCEL"_s.arg(setup_14)).status, 0);
    const QMap<QString, QString> entry = uninstall_entry();
    QCOMPARE(entry.value(u"DisplayVersion"_s), u"1.4"_s);
    QCOMPARE(entry.value(u"InstallLocation"_s), CHOSEN_FOLDER);
    QCOMPARE(entry.value(u"DisplayIcon"_s), CHOSEN_FOLDER + u"\\bin\\lorvu.exe,0"_s);
    QVERIFY(entry.value(u"UninstallString"_s).startsWith(u"\"%1\\uninstall.exe\""_s.arg(CHOSEN_FOLDER)));
    QVERIFY(entry.value(u"QuietUninstallString"_s).startsWith(u"\"%1\\uninstall.exe\" /S"_s.arg(CHOSEN_FOLDER)));
    QCOMPARE(version_resource(folder + u"/bin/lorvu.exe"_s), u"1.4"_s);
    // Two files are tested and not the folder, because the default folder may still exist: the
    // user's note was left in it by the step before.
    QVERIFY2(!QFileInfo::exists(install_dir + u"/bin/lorvu.exe"_s) &&
                 !QFileInfo::exists(install_dir + u"/uninstall.exe"_s),
             "a second copy in the default folder");
    check(u"the 1.4 installer with /SILENT updated it there: one uninstall entry, at 1.4, naming %1, and no copy "
          "in the default folder"_s.arg(CHOSEN_FOLDER));

    QVERIFY2(wait_for_window(MAIN_TITLE, 60000), "the installer did not start 1.4");
    const QString started = CHOSEN_FOLDER + u"\\bin\\lorvu.exe"_s;
    QVERIFY2(a_process_runs(prefix, started), qPrintable(command_lines(prefix).filter(u"lorvu"_s).join(u'\n')));
    check(u"and started 1.4 as %1"_s.arg(started));
    close_main_window();
    QVERIFY(spin_until([&] { return !a_process_runs(prefix, started); }, 30000));
    qInfo().noquote() << u"step 6 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::uninstall_status_tells_whether_it_succeeded()
{
    step.start();
    serve(release_13);
    const QString folder = on_drive_c(CHOSEN_FOLDER);
    // An installation of its own there; over the one of step 6, if it is there.
    QCOMPARE(
        run_line(u"\"%1\" /S /D=%2"_s.arg(windows_path(release_14 + u"/downloads/Lorvu_Setup.exe"_s), CHOSEN_FOLDER))
            .status,
        0);
    const QMap<QString, QString> entry = uninstall_entry();
    QCOMPARE(entry.value(u"InstallLocation"_s), CHOSEN_FOLDER);
    const QString quiet = entry.value(u"QuietUninstallString"_s);
    QVERIFY2(quiet.startsWith(u"\"%1\\uninstall.exe\" /S"_s.arg(CHOSEN_FOLDER)), qPrintable(quiet));
    // The two files named next are checked so that the later comparison cannot pass with an empty
    // list, as it would if the folder had been read from the wrong place.
    const QMap<QString, QByteArray> installed = contents(folder);
    QVERIFY(installed.contains(u"uninstall.exe"_s) && installed.contains(u"bin/lorvu.exe"_s));

    const auto program = start_program(folder);
    QVERIFY2(wait_for_window(MAIN_TITLE), "no main window");
    QElapsedTimer took;
    took.start();
    const Result refused = run_line(quiet);
    QVERIFY2(refused.status != 0, "the quiet uninstall reported success while the program ran");
    // The exact status, after the looser check above with its clearer message. Callers can tell by
    // it that the program was still running, and -1, a hang, is not taken for it.
    QCOMPARE(refused.status, 2);
    QCOMPARE(contents(folder), installed);
    QCOMPARE(uninstall_entry(), entry);
    QVERIFY(QFileInfo(start_menu_entry).isFile());
    check(
        u"with the program running, the quiet uninstall (%1) ended with exit status 2 after %2 s, and nothing was removed"_s
            .arg(quiet)
            .arg(took.elapsed() / 1000.0, 0, 'f', 1));
    close_program(program.get());

    took.start();
    QCOMPARE(run_line(quiet).status, 0);
    // Taken before the checks, so that the logged time is that of the uninstall alone.
    const double seconds = took.elapsed() / 1000.0;
    // It reports when it is done: all but the uninstaller itself is gone.
    QVERIFY(uninstall_entry().isEmpty());
    QVERIFY(!QFileInfo::exists(start_menu_entry));
    const QStringList left = contents(folder).keys();
    // Both outcomes are right at this moment. A running program cannot delete its own file, so
    // uninstall.exe is removed by a copy that works on after the command has returned, and how far
    // that copy has got is a matter of timing.
    QVERIFY2(left.isEmpty() || left == QStringList{u"uninstall.exe"_s}, qPrintable(left.join(u", "_s)));
    // The last part is waited for: with uninstall.exe the chosen folder has to go as well, since
    // here, unlike in the default folder, no file of the user keeps it.
    QVERIFY2(spin_until([&] { return !QFileInfo::exists(folder); }, 30000),
             qPrintable(u"left in the folder: "_s + contents(folder).keys().join(u", "_s)));
    QCOMPARE(contents(data_dir), data_folder);
    check(u"once it had ended: exit status 0 after %1 s with the entry, the Start-menu entry and every installed file "
          "removed, then uninstall.exe and the folder itself; the data folder as it was"_s.arg(seconds, 0, 'f', 1));

    // With its pages, the copy that removes uninstall.exe starts only when
    // the user closes the last one.
    QCOMPARE(
        run_line(u"\"%1\" /S /D=%2"_s.arg(windows_path(release_14 + u"/downloads/Lorvu_Setup.exe"_s), CHOSEN_FOLDER))
            .status,
        0);
    const auto uninstall = start_line(uninstall_entry().value(u"UninstallString"_s));
    QVERIFY2(wait_for_window(UNINSTALL_TITLE), "no uninstaller window");
    keys(UNINSTALL_TITLE, {u"Return"_s}); // Deinstallieren
    QVERIFY2(
        page_says(u"Deinstallation von Lorvu Inventar"_s, u"Die Deinstallation wurde erfolgreich abgeschlossen."_s),
        "the uninstaller did not finish");
    // The entry and the program are gone while the last page is still open. What remains until it
    // is closed is uninstall.exe and its folder.
    QVERIFY(uninstall_entry().isEmpty());
    QVERIFY(!QFileInfo::exists(folder + u"/bin/lorvu.exe"_s));
    keys(UNINSTALL_TITLE, {u"Return"_s}); // Beenden
    QVERIFY2(spin_until([&] { return uninstall->state() == QProcess::NotRunning; }, 30000),
             "the uninstaller did not end");
    QCOMPARE(uninstall->exitStatus(), QProcess::NormalExit);
    QCOMPARE(uninstall->exitCode(), 0);
    QVERIFY2(spin_until([&] { return !QFileInfo::exists(folder); }, 30000),
             qPrintable(u"left in the folder: "_s + contents(folder).keys().join(u", "_s)));
    check(u"with its pages: exit status 0 once closed, then uninstall.exe and the folder removed"_s);
    qInfo().noquote() << u"step 7 took %1 s"_s.arg(step.elapsed() / 1000.0, 0, 'f', 1);
}

void TestUpdateLoop::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase() has failed, possibly before there was a prefix,
    // and then nothing of Wine's is left to end. Otherwise wineserver -k ends all that still runs
    // in this prefix and leaves other prefixes alone.
    if (!prefix.isEmpty()) {
        QProcessEnvironment e = wine_environment();
        run(u"wineserver"_s, {u"-k"_s}, e, 30000);
    }
}

// A QCoreApplication is enough, since the test opens no window of its own: it needs the event loop
// for its servers and processes, and reaches the display through xdotool and import.
QTEST_GUILESS_MAIN(TestUpdateLoop)
#include "tst_update_loop.moc"
