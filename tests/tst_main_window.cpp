/*
 * Checks the main window from outside, by finding widgets by object name, sending clicks and keys,
 * and comparing texts, geometry, dialog requests and files. init() builds a new data folder before
 * a test and cleanup() removes it, so tests share no stored items. A DialogScript records the
 * message boxes that a search or start-up asks for, which the test then inspects through its list.
 * Two small scope guards redirect standard output and the current directory and put both back when
 * they end. Table-driven tests take their inputs and expected results from the slot of the same
 * name ending in _data.
 */
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/system.h"
#include "support/dialog_script.h"
#include "support/find_child.h"
#include "support/test_folder.h"
#include "ui/guarded.h"
#include "ui/icon.h"
#include "ui/metrics.h"
#include "ui/theme.h"
#include "ui/working_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using ui::dialogs::Kind;

// Makes Kind a meta type, the form in which search_data() hands its values to search() through the
// test table.
Q_DECLARE_METATYPE(ui::dialogs::Kind)

namespace {

// Everything written to standard output while it lives.
class CapturedStdout {
public:
    // The redirection works on the file descriptor, so it catches text whichever library layer
    // writes it to standard output.
    CapturedStdout()
    {
        // Text buffered before the capture must go to the old target now, or it would turn up in
        // the file later.
        std::fflush(stdout);
        // A second descriptor keeps the original target open, since dup2() below closes the one it
        // replaces.
        m_saved = dup(STDOUT_FILENO);
        m_file.open();
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~CapturedStdout() { restore(); }
    // Ends the capture: restore() first flushes what is still buffered into the file. The file is
    // then read through a second QFile, which starts at the beginning, and later output goes to
    // the real target again.
    QByteArray text()
    {
        restore();
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    // May run twice, as text() and the destructor both call it; the second call finds m_saved at
    // -1 and returns. The flush must come before dup2(), otherwise the last captured text would
    // reach the real output instead of the file.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    // The descriptor of the original standard output, or -1 when there is nothing to put back.
    int m_saved = -1;
    QTemporaryFile m_file;
};

// Runs the test with the current working directory in a fresh folder->
class WorkingDirectory {
public:
    // The current directory belongs to the whole process, so relative file names anywhere in the
    // test resolve in the new folder while this object lives.
    WorkingDirectory()
        : m_old(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    // The destructor body runs before m_dir is destroyed, so the process has left the folder by
    // the time it is deleted. Windows refuses to remove a directory that is still current.
    ~WorkingDirectory() { QDir::setCurrent(m_old); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

// Gives the widget's centre in window coordinates, so widgets nested in the search frame compare
// with direct children of the window. The window must be an ancestor of w, as mapTo() requires.
int centre_x(const QWidget* w, const QWidget* window)
{
    return w->mapTo(window, w->rect().center()).x();
}

} // namespace

// QTest finds the private slots by name and runs them in the order declared. A slot with a _data
// partner runs once for each row, and init() and cleanup() surround each of those runs, so rows
// cannot see one another's files.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ui::apply_theme(*qApp); }
    // Every test gets a data folder of its own.
    void init() { folder.emplace(); }
    // Runs after a failed check too, although that check returned early from the test.
    void cleanup() { folder.reset(); }

    void layout();
    void resizing_keeps_menu_centred_at_top();
    void german_standard_buttons();
    void search_data();
    void search();
    void return_in_entry_searches_like_the_button();
    void return_elsewhere_does_nothing();
    void search_reads_the_file_anew();

    void resource_path_uses_working_directory();
    void resource_path_of_installed_build_data();
    void resource_path_of_installed_build();
    void icon_file_has_four_sizes();
    void window_icon_data();
    void window_icon();

    void failing_action_ends_only_itself();
    void start_up_stops_without_data_folder();
    void closing_main_window_ends_event_loop();
    void working_windows_open_over_the_main_window_data();
    void working_windows_open_over_the_main_window();

private:
    // Optional so that the folder can be rebuilt between tests. emplace() destroys the former
    // folder before it builds the next one.
    std::optional<TestFolder> folder;
};

// Pins down names, texts, font and geometry of the freshly opened window. The window has to be
// shown first, because positions and widths are settled by the layout.
void TestMainWindow::layout()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.objectName(), u"MainWindow"_s);
    QCOMPARE(w.windowTitle(), u"Lorvu Inventar"_s);
    QCOMPARE(w.size(), QSize(300, 500));

    // findChild() gives null for an unknown name, and the message then tells which widget is
    // missing.
    for (const auto& name :
         {u"hauptmenue_label"_s, u"inventar_button"_s, u"verbrauch_button"_s, u"einkauf_button"_s,
          u"einkaufszettel_button"_s, u"import_button"_s, u"suche_frame"_s, u"suche_entry"_s, u"suche_button"_s})
        QVERIFY2(w.findChild<QWidget*>(name), qPrintable(name));

    QCOMPARE(find_child<QLabel>(w, "hauptmenue_label")->text(), u"Hauptmenü"_s);
    QCOMPARE(find_child<QLabel>(w, "hauptmenue_label")->font().family(), u"Arial"_s);
    QCOMPARE(find_child<QLabel>(w, "hauptmenue_label")->font().pointSize(), 20);
    QVERIFY(!find_child<QLabel>(w, "hauptmenue_label")->font().bold());
    QCOMPARE(find_child<QPushButton>(w, "inventar_button")->text(), u"Inventar"_s);
    QCOMPARE(find_child<QPushButton>(w, "verbrauch_button")->text(), u"Verbrauch"_s);
    QCOMPARE(find_child<QPushButton>(w, "einkauf_button")->text(), u"Auffüllen"_s);
    QCOMPARE(find_child<QPushButton>(w, "einkaufszettel_button")->text(), u"Einkaufszettel"_s);
    QCOMPARE(find_child<QPushButton>(w, "import_button")->text(), u"Daten von Web-App importieren"_s);
    QCOMPARE(find_child<QPushButton>(w, "suche_button")->text(), u"Suchen"_s);
    QCOMPARE(find_child<QPushButton>(w, "suche_button")->property("role").toString(), u"primary"_s);
    // An invalid value means that the role was never set, which is stricter than comparing with an
    // empty string.
    QVERIFY(!find_child<QPushButton>(w, "inventar_button")->property("role").isValid());
    // The label is found by its type, as the frame's one QLabel. The count is compared first, so
    // first() is not reached with an empty list.
    const auto labels = find_child<QFrame>(w, "suche_frame")->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), u"Inventar durchsuchen:"_s);

    // Widths in characters of the widget's own font.
    for (QPushButton* b :
         {find_child<QPushButton>(w, "inventar_button"), find_child<QPushButton>(w, "verbrauch_button"),
          find_child<QPushButton>(w, "einkauf_button"), find_child<QPushButton>(w, "einkaufszettel_button")})
        QCOMPARE(b->width(), ui::character_width(b, 20));
    // The entry is measured in its own font, with 25 characters where the four menu buttons have
    // 20.
    QCOMPARE(find_child<QLineEdit>(w, "suche_entry")->width(),
             ui::character_width(find_child<QLineEdit>(w, "suche_entry"), 25));
    // These two buttons follow their text: their width is the size hint and no fixed number of
    // characters.
    QCOMPARE(find_child<QPushButton>(w, "import_button")->width(),
             find_child<QPushButton>(w, "import_button")->sizeHint().width());
    QCOMPARE(find_child<QPushButton>(w, "suche_button")->width(),
             find_child<QPushButton>(w, "suche_button")->sizeHint().width());

    // Top to bottom in the order of the menu, the label 20 px from the top.
    QCOMPARE(find_child<QLabel>(w, "hauptmenue_label")->y(), 20);
    // The strict comparison below asks for a gap of at least one pixel. A widget at y 60 with
    // height 30 ends at 90, so the next one has to start at 91 or lower down.
    const QList<QWidget*> order{find_child<QLabel>(w, "hauptmenue_label"),
                                find_child<QPushButton>(w, "inventar_button"),
                                find_child<QPushButton>(w, "verbrauch_button"),
                                find_child<QPushButton>(w, "einkauf_button"),
                                find_child<QPushButton>(w, "einkaufszettel_button"),
                                find_child<QPushButton>(w, "import_button"),
                                find_child<QFrame>(w, "suche_frame")};
    for (qsizetype i = 1; i < order.size(); ++i)
        QVERIFY(order[i]->y() > order[i - 1]->y() + order[i - 1]->height());
    // The exact gap is checked for the first pair: a button at y 70 with height 30 needs the next
    // one at y 120.
    QCOMPARE(find_child<QPushButton>(w, "verbrauch_button")->y() -
                 (find_child<QPushButton>(w, "inventar_button")->y() +
                  find_child<QPushButton>(w, "inventar_button")->height()),
             20);
}

void TestMainWindow::resizing_keeps_menu_centred_at_top()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Taken at the original size, for comparison after the window has grown.
    const int frame_y = find_child<QFrame>(w, "suche_frame")->y();
    w.resize(700, 900);
    // The window system may apply a new size with a delay, so the checks retry until it arrives.
    QTRY_COMPARE(w.width(), 700);
    QTRY_COMPARE(w.height(), 900);
    // One pixel of tolerance covers integer halving. A widget 200 wide at x 250 has its centre at
    // 250 + 99 = 349, while half of 700 is 350. The list type is spelled out because the elements
    // are pointers to different classes.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             find_child<QLabel>(w, "hauptmenue_label"), find_child<QPushButton>(w, "inventar_button"),
             find_child<QPushButton>(w, "import_button"), find_child<QFrame>(w, "suche_frame"),
             find_child<QLineEdit>(w, "suche_entry"), find_child<QPushButton>(w, "suche_button")})
        QVERIFY(qAbs(centre_x(widget, &w) - w.width() / 2) <= 1);
    // Nothing stretches: extra height stays below the search frame.
    QCOMPARE(find_child<QFrame>(w, "suche_frame")->y(), frame_y);
    QCOMPARE(find_child<QPushButton>(w, "inventar_button")->width(),
             ui::character_width(find_child<QPushButton>(w, "inventar_button"), 20));
}

void TestMainWindow::german_standard_buttons()
{
    // Qt's own German texts are loaded for the standard buttons.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"&Ja"_s);
    // translate() returns the source text when no translator knows it, so a missing catalogue
    // would show up here as "&No".
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), u"&Nein"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Abbrechen"_s);
}

// Each row gives the data file, the typed text and the one box expected from it. When shown is
// false, the columns after it are fillers that search() does not compare.
void TestMainWindow::search_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    const QByteArray kaffee = R"({"Kaffee": {"ist": 3, "soll": 5}, "Milch": {"ist": -1, "soll": 2}})";
    const QString found = u"Gegenstand gefunden"_s;
    const QString missing = u"Nicht gefunden"_s;
    // The typed text is trimmed and compared in lower case, while the message shows the name as
    // stored.
    QTest::newRow("trimmed, lower case") << kaffee << u"  kaffee  "_s << true << Kind::Information << found
                                         << u"Gegenstand: Kaffee\nIst-Bestand: 3\nSoll-Bestand: 5"_s;
    QTest::newRow("negative stock") << kaffee << u"MILCH"_s << true << Kind::Information << found
                                    << u"Gegenstand: Milch\nIst-Bestand: -1\nSoll-Bestand: 2"_s;
    QTest::newRow("no partial match") << kaffee << u"Kaff"_s << true << Kind::Warning << missing
                                      << u"Der Gegenstand 'Kaff' ist nicht im Inventar hinterlegt."_s;
    // Trimming serves the comparison alone: the message quotes the text with its blanks and
    // capitals.
    QTest::newRow("quoted as typed") << kaffee << u"  KAFF "_s << true << Kind::Warning << missing
                                     << u"Der Gegenstand '  KAFF ' ist nicht im Inventar hinterlegt."_s;
    QTest::newRow("white space inside must match") << kaffee << u"kaf fee"_s << true << Kind::Warning << missing
                                                   << u"Der Gegenstand 'kaf fee' ist nicht im Inventar hinterlegt."_s;
    // Both names become "kaffee" in lower case, so the first entry in the file decides and the
    // stock is 1, not 2.
    QTest::newRow("first of two in file order")
        << R"({"KAFFEE": {"ist": 1, "soll": 1}, "Kaffee": {"ist": 2, "soll": 2}})"_ba << u"kaffee"_s << true
        << Kind::Information << found << u"Gegenstand: KAFFEE\nIst-Bestand: 1\nSoll-Bestand: 1"_s;
    // The typed text is trimmed but the stored name is not, so "kaffee" is compared with " kaffee"
    // and differs.
    QTest::newRow("stored blanks cannot be found")
        << R"({" Kaffee": {"ist": 1, "soll": 1}})"_ba << u"kaffee"_s << true << Kind::Warning << missing
        << u"Der Gegenstand 'kaffee' ist nicht im Inventar hinterlegt."_s;
    // Both sides become "straße" in lower case and match.
    QTest::newRow("lower case, not case folding")
        << R"({"Straße": {"ist": 1, "soll": 2}})"_ba << u"STRAßE"_s << true << Kind::Information << found
        << u"Gegenstand: Straße\nIst-Bestand: 1\nSoll-Bestand: 2"_s;
    // In lower case this is "strasse" against "straße", which differ. Full case folding would turn
    // both into "strasse" and find the item.
    QTest::newRow("no folding of ß to ss")
        << R"({"Straße": {"ist": 1, "soll": 2}})"_ba << u"STRASSE"_s << true << Kind::Warning << missing
        << u"Der Gegenstand 'STRASSE' ist nicht im Inventar hinterlegt."_s;
    // The typed word ends in ς, placed at index 3 of its four letters. Lowering Σ on its own gives
    // σ, so a comparison letter by letter would miss this item.
    QTest::newRow("final sigma") << R"({"ΟΔΟΣ": {"ist": 4, "soll": 4}})"_ba << u"οδος"_s.replace(3, 1, u"ς"_s) << true
                                 << Kind::Information << found
                                 << u"Gegenstand: ΟΔΟΣ\nIst-Bestand: 4\nSoll-Bestand: 4"_s;
    // The entry lacks "soll". The expected result is the same single warning as for an unknown
    // item, with no box about the file.
    QTest::newRow("unreadable file") << R"({"Kaffee": {"ist": 3}})"_ba << u"Kaffee"_s << true << Kind::Warning
                                     << missing << u"Der Gegenstand 'Kaffee' ist nicht im Inventar hinterlegt."_s;
    // An empty array makes search() skip writing, so the data folder holds no file from this test.
    QTest::newRow("no data file") << QByteArray() << u"Kaffee"_s << true << Kind::Warning << missing
                                  << u"Der Gegenstand 'Kaffee' ist nicht im Inventar hinterlegt."_s;
    QTest::newRow("empty") << kaffee << QString() << false << Kind::Information << QString() << QString();
    // U+3000, the ideographic space, counts as white space as well, so nothing is left to search
    // for.
    QTest::newRow("white space only") << kaffee << u" \t\u3000"_s << false << Kind::Information << QString()
                                      << QString();
}

// Runs one search through the button. click() calls the connected slots directly, so the recorded
// boxes can be inspected as soon as it returns.
void TestMainWindow::search()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    QFETCH(Kind, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);

    if (!file.isEmpty())
        folder->write_db(file);
    // Kept to show at the end that a search leaves the data file byte for byte as it was.
    const QByteArray before = folder->read_db();
    MainWindow w;
    DialogScript script;
    QString text_while_open;
    // Called while the box is being requested, this notes the entry's text at that moment.
    // Comparing it later shows that the entry is cleared after the box and not before.
    script.on_box(
        [&](const ui::dialogs::Request&) { text_while_open = find_child<QLineEdit>(w, "suche_entry")->text(); });
    find_child<QLineEdit>(w, "suche_entry")->setText(typed);
    find_child<QPushButton>(w, "suche_button")->click();

    if (!shown) {
        QVERIFY(script.shown.isEmpty());
        QCOMPARE(find_child<QLineEdit>(w, "suche_entry")->text(), typed); // the entry keeps its text
        return;
    }
    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, kind);
    QCOMPARE(script.shown[0].title, title);
    QCOMPARE(script.shown[0].message, message);
    // The box must belong to this main window and not float without an owner.
    QCOMPARE(script.shown[0].owner.data(), &w);
    // Emptied only once the box has been closed.
    QCOMPARE(text_while_open, typed);
    QVERIFY(find_child<QLineEdit>(w, "suche_entry")->text().isEmpty());
    QCOMPARE(folder->read_db(), before); // the search changes nothing
}

// Covers both Return and the Enter key of the number pad. The second word also relies on the entry
// being emptied by the first search; otherwise "kaffeeTee" would be searched.
void TestMainWindow::return_in_entry_searches_like_the_button()
{
    folder->write_items({{u"Kaffee"_s, 3, 5}});
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DialogScript script;
    find_child<QLineEdit>(w, "suche_entry")->setFocus();
    QTest::keyClicks(find_child<QLineEdit>(w, "suche_entry"), u"kaffee"_s);
    QTest::keyClick(find_child<QLineEdit>(w, "suche_entry"), Qt::Key_Return);
    QTest::keyClicks(find_child<QLineEdit>(w, "suche_entry"), u"Tee"_s);
    QTest::keyClick(find_child<QLineEdit>(w, "suche_entry"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[0].title, u"Gegenstand gefunden"_s);
    QCOMPARE(script.shown[1].title, u"Nicht gefunden"_s);
    QVERIFY(find_child<QLineEdit>(w, "suche_entry")->text().isEmpty());
}

// The entry holds a name that exists, so a search started by one of the three key presses would
// leave a recorded box and an empty entry.
void TestMainWindow::return_elsewhere_does_nothing()
{
    folder->write_items({{u"Kaffee"_s, 3, 5}});
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DialogScript script;
    find_child<QLineEdit>(w, "suche_entry")->setText(u"Kaffee"_s);
    find_child<QPushButton>(w, "suche_button")->setFocus();
    QTest::keyClick(find_child<QPushButton>(w, "suche_button"), Qt::Key_Return);
    find_child<QPushButton>(w, "inventar_button")->setFocus();
    QTest::keyClick(find_child<QPushButton>(w, "inventar_button"), Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Return);
    QVERIFY(script.shown.isEmpty());
    QCOMPARE(find_child<QLineEdit>(w, "suche_entry")->text(), u"Kaffee"_s);
}

// The item is written between two searches in the same window. The first must miss it and the
// second must find it, which fails if the window keeps what it read earlier.
void TestMainWindow::search_reads_the_file_anew()
{
    MainWindow w;
    DialogScript script;
    find_child<QLineEdit>(w, "suche_entry")->setText(u"Tee"_s);
    find_child<QPushButton>(w, "suche_button")->click();
    folder->write_items({{u"Tee"_s, 1, 2}});
    // Typed again because the first search emptied the entry.
    find_child<QLineEdit>(w, "suche_entry")->setText(u"Tee"_s);
    find_child<QPushButton>(w, "suche_button")->click();
    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[0].kind, Kind::Warning);
    QCOMPARE(script.shown[1].kind, Kind::Information);
}

void TestMainWindow::resource_path_uses_working_directory()
{
    WorkingDirectory cwd;
    QCOMPARE(ui::resource_path(u"lorvu.ico"_s), QDir(cwd.path()).absoluteFilePath(u"lorvu.ico"_s));
    // The result is absolute even for a name with a subfolder that does not exist.
    QVERIFY(QDir::isAbsolutePath(ui::resource_path(u"a/b.txt"_s)));
}

void TestMainWindow::resource_path_of_installed_build_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed layout") << true;
    QTest::newRow("program alone") << false;
}

// A copy of a small program in PREFIX/bin finds PREFIX/share/lorvu when that
// folder exists, and otherwise the working directory.
void TestMainWindow::resource_path_of_installed_build()
{
    // The two rows differ in one thing: whether the data folder exists below the prefix.
    QFETCH(bool, installed);
    QTemporaryDir prefix;
    const QDir root(prefix.path());
    // Needed in both rows, since the program is copied into this folder.
    QVERIFY(root.mkpath(QStringLiteral(LORVU_INSTALL_BINDIR)));
    const QString resources = root.filePath(QStringLiteral(LORVU_INSTALL_DATADIR "/lorvu"));
    if (installed)
        QVERIFY(root.mkpath(resources));
    // A separate program is used because the answer depends on where the running executable lies,
    // which the test cannot change for itself.
    const QFileInfo built(QStringLiteral(RESOURCE_PATH_PROBE));
    const QString program = root.filePath(QStringLiteral(LORVU_INSTALL_BINDIR "/") + built.fileName());
    QVERIFY(QFile::copy(built.filePath(), program));

    QTemporaryDir elsewhere;
    QProcess probe;
    // A folder apart from the prefix, so the two possible answers cannot be confused.
    probe.setWorkingDirectory(elsewhere.path());
    if (platform::is_windows()) {
        // The copy finds its DLLs through PATH, as nothing lies beside it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, QDir::toNativeSeparators(built.path()) + u';' + environment.value(u"PATH"_s));
        probe.setProcessEnvironment(environment);
    }
    probe.start(program, {});
    // Also fails when the program could not be started, not just after ten seconds.
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);
    const QString printed = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    // A temporary folder may be reached through a symbolic link, as on macOS, and the child
    // process reports the resolved path. The expected path is therefore resolved too.
    const QString expected = installed ? QDir(resources).filePath(u"lorvu.ico"_s)
                                       : QDir(QFileInfo(elsewhere.path()).canonicalFilePath()).filePath(u"lorvu.ico"_s);
    QCOMPARE(printed, expected);
}

void TestMainWindow::icon_file_has_four_sizes()
{
    QImageReader reader(QStringLiteral(LORVU_SOURCE_DIR "/resources/lorvu.ico"));
    QCOMPARE(reader.format(), "ico"_ba);
    QList<int> sizes;
    // The first image is read before the first jump, and jumpToNextImage() returns false after the
    // last one.
    do {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sizes << image.width();
    } while (reader.jumpToNextImage());
    // The order of the images within the file is left open, so the sizes are sorted before
    // comparing.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int>{16, 32, 48, 256}));
}

void TestMainWindow::window_icon_data()
{
    QTest::addColumn<QString>("icon_source"); // copied to the working directory as lorvu.ico
    QTest::addColumn<QByteArray>("broken");   // written instead, when not empty
    QTest::addColumn<bool>("has_icon");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("cut"); // bytes taken off the copy's end

    const QString own = QStringLiteral(LORVU_SOURCE_DIR "/resources/lorvu.ico");
    QTest::newRow("program icon") << own << QByteArray() << true << QByteArray() << 0;
    QTest::newRow("no icon file") << QString() << QByteArray() << false << QByteArray() << 0;
    // Here output is the start of the expected line; what follows it is free.
    QTest::newRow("unreadable icon") << QString() << "kein Bild"_ba << false << "Icon-Ladefehler: "_ba << 0;
    // Its last image reaches past the end: the program's own reader must
    // not read there, and the image reader takes what is whole.
    QTest::newRow("icon cut short") << own << QByteArray() << true << QByteArray() << 64;
}

// Prepares lorvu.ico in a fresh working directory, sets the icon on two windows and compares it
// with what Qt's image reader gets from the same file.
void TestMainWindow::window_icon()
{
    QFETCH(QString, icon_source);
    QFETCH(QByteArray, broken);
    QFETCH(bool, has_icon);
    QFETCH(QByteArray, output);
    QFETCH(int, cut);

    WorkingDirectory cwd;
    if (!icon_source.isEmpty())
        QVERIFY(QFile::copy(icon_source, u"lorvu.ico"_s));
    if (cut > 0) {
        QFile f(u"lorvu.ico"_s);
        // QFile::copy() takes over the permissions, so a copy of a read-only source must be made
        // writable before it can be shortened.
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::WriteOwner));
        QVERIFY(f.resize(f.size() - cut));
    }
    if (!broken.isEmpty()) {
        QFile f(u"lorvu.ico"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }

    // Must start before the main window is built, because its constructor already sets the icon
    // and may print.
    CapturedStdout captured;
    MainWindow w;
    QWidget other;
    ui::set_window_icon(&other);
    // Ends the capture before the checks, so that their own output is not swallowed.
    const QByteArray text = captured.text();

    QCOMPARE(!w.windowIcon().isNull(), has_icon);
    QCOMPARE(!other.windowIcon().isNull(), has_icon);
    if (has_icon) {
        const QList<QSize> sizes = w.windowIcon().availableSizes();
        // A shortened file may have lost an image, so the four sizes are required of the whole
        // file alone.
        if (cut == 0) {
            for (int n : {16, 32, 48, 256})
                QVERIFY(sizes.contains(QSize(n, n)));
        }
        // The program reads its own icon file itself: the images are the
        // image reader's, pixel for pixel, and only those it reads whole.
        QImageReader reader(u"lorvu.ico"_s);
        QList<QSize> read_sizes;
        do {
            // A failed read gives a null image, which stays null when converted and ends the loop.
            // Both sides use the same pixel format, so the comparison is about the pixels
            // themselves.
            const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
            if (expected.isNull())
                break;
            read_sizes.append(expected.size());
            const QImage shown =
                w.windowIcon().pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown, expected);
        } while (reader.jumpToNextImage());
        // Icon and file may list their images in different orders. Sorting by width is enough, as
        // the images are square.
        QList<QSize> shown_sizes = sizes;
        const auto by_width = [](const QSize& a, const QSize& b) { return a.width() < b.width(); };
        std::sort(shown_sizes.begin(), shown_sizes.end(), by_width);
        std::sort(read_sizes.begin(), read_sizes.end(), by_width);
        QCOMPARE(shown_sizes, read_sizes);
        // Only the windows that asked for it carry the icon.
        QVERIFY(QApplication::windowIcon().availableSizes() != sizes);
    }
    if (output.isEmpty()) {
        QCOMPARE(text, QByteArray());
    } else {
        // One line for each of the two windows.
        const QList<QByteArray> lines = text.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        for (const QByteArray& line : lines) {
            QVERIFY(line.startsWith(output));
            // Some detail must follow the fixed start of the line.
            QVERIFY(line.size() > output.size());
        }
    }
}

// An exception must not travel through Qt's signal delivery. guarded() has to turn it into a
// warning, so that the second slot still runs and a second click works as before.
void TestMainWindow::failing_action_ends_only_itself()
{
    QPushButton button;
    int after = 0;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     ui::guarded([] { throw std::runtime_error("unerwartet"); }));
    QObject::connect(&button, &QPushButton::clicked, &button, [&] { ++after; });
    // Each call accounts for one message, so two clicks need two. An announced message that does
    // not appear fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Aktion abgebrochen: unerwartet");
    QTest::ignoreMessage(QtWarningMsg, "Aktion abgebrochen: unerwartet");
    button.click();
    button.click();
    QCOMPARE(after, 2);
}

void TestMainWindow::start_up_stops_without_data_folder()
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(u"datei"_s));
    // Opening for writing creates the empty file.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The folder would have to be created below a plain file.
    qputenv("APPDATA", dir.filePath(u"datei/unten"_s).toUtf8());
    DialogScript script;
    // A value tells the caller to stop, here with 1, while nullopt below lets start-up go on.
    QCOMPARE(prepare_start_up(), std::optional<int>(1));
    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, Kind::Error);
    QVERIFY(script.shown[0].message.contains(u"Lorvu"_s));

    // Replaces the folder from init(), after which start-up must succeed. The count of boxes stays
    // at 1, so the second attempt shows none.
    folder.emplace();
    QCOMPARE(prepare_start_up(), std::nullopt);
    QCOMPARE(script.shown.size(), 1);
}

// The main window lives on the heap because closing deletes it; w must not be used after exec()
// returns.
void TestMainWindow::closing_main_window_ends_event_loop()
{
    auto* w = new MainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    // The flag makes it a window of its own, yet it remains a child and is deleted with its
    // parent.
    QWidget* working = new QWidget(w, Qt::Window);
    working->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // QPointer turns null when its object is destroyed, so it can be checked afterwards without
    // touching freed memory.
    QPointer<QWidget> guard(working);
    // The close has to happen inside the event loop, so it is queued to run once exec() has
    // started.
    QTimer::singleShot(0, w, &QWidget::close);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCoreApplication::processEvents();
    // A window deleted on close goes through a deferred delete event, which processEvents() alone
    // need not handle. Sending it here settles the deletion before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The working window went with the main window.
    QVERIFY(guard.isNull());
}

void TestMainWindow::working_windows_open_over_the_main_window_data()
{
    QTest::addColumn<bool>("in_corner"); // the main window at the screen's bottom right
    QTest::newRow("main window in the middle") << false;
    QTest::newRow("main window in the corner") << true;
}

void TestMainWindow::working_windows_open_over_the_main_window()
{
    QFETCH(bool, in_corner);
    MainWindow w;
    const QRect room = w.screen()->availableGeometry();
    // Subtracting half the size puts the window's centre on the chosen point. A window of 300 by
    // 500 moves by 150 and 250, so in the corner about three quarters of it lie outside the
    // available area.
    w.move(in_corner ? room.bottomRight() - QPoint(w.width(), w.height()) / 2
                     : room.center() - QPoint(w.width(), w.height()) / 2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    w.oeffne_inventar();
    // One call must open exactly one working window, and first() below depends on that.
    const QList<QWidget*> opened = ui::working_windows(&w);
    QCOMPARE(opened.size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(opened.first()));
    // The frame geometry includes the title bar and borders, which must fit on the screen too.
    const QRect place = opened.first()->frameGeometry();
    QVERIFY2(room.contains(place),
             qPrintable(u"%1,%2 %3x%4"_s.arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())));
    // In the corner the new window has to shift to fit, so the centres are compared in the other
    // row alone. The limit of 2 adds both directions, for instance one pixel across and one down.
    if (!in_corner)
        QVERIFY((place.center() - w.frameGeometry().center()).manhattanLength() <= 2);
}

// Creates the application object and runs the slots. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
