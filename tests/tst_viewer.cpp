/*
 * Checks how platform::open_in_viewer hands a file to the viewer: which argument arrives, whether
 * the call waits, and what it returns when the command cannot start. Each test sets up a
 * FakeViewer before the call and afterwards asks it what ran. An empty optional means success;
 * otherwise it holds the failure text. Where Windows behaves differently, platform::is_windows()
 * picks other data or skips the test at run time.
 */
#include "platform/system.h"
#include "platform/viewer.h"
#include "support/fake_viewer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void path_is_the_one_argument_data();
    void path_is_the_one_argument();
    void relative_path_cannot_become_an_option();
    void waits_and_ignores_the_exit_status();
    void command_that_cannot_start_data();
    void command_that_cannot_start();
};

void TestViewer::path_is_the_one_argument_data()
{
    QTest::addColumn<QString>("file_name");
    QTest::newRow("plain") << u"Einkaufszettel.txt"_s;
    QTest::newRow("blanks and umlauts") << u"Mein Ordner/Einkäufe für Montag.txt"_s;
    // Windows allows none of " * | > in a name, but cmd's own syntax.
    if (platform::is_windows())
        QTest::newRow("shell syntax") << u"$(touch pwned) & ^ ; 'q.txt"_s;
    else
        QTest::newRow("shell syntax") << u"$(touch pwned); `id` & | > x 'q\" *.txt"_s;
    // Windows knows a file's type by its extension only.
    QTest::newRow("looks like an option") << (platform::is_windows() ? u"--help.txt"_s : u"--help"_s);
}

void TestViewer::path_is_the_one_argument()
{
    QFETCH(QString, file_name);
    QTemporaryDir dir;
    // The temporary folder comes first, so the "--help" row arrives as a full path ending in
    // "/--help" and never starts with a dash.
    const QString path = QDir(dir.path()).filePath(file_name);
    // The shell opens only a file that is there.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FakeViewer viewer;
    const std::optional<QString> failure = platform::open_in_viewer(path);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QCOMPARE(viewer.arguments(), QStringList{QDir::toNativeSeparators(path)});
    // Nothing of the name ran as a command.
    QVERIFY(!QFile::exists(QDir::current().filePath(u"pwned"_s)));
}

void TestViewer::relative_path_cannot_become_an_option()
{
    if (platform::is_windows())
        QSKIP("the Windows shell takes the path as a file, never as options");
    FakeViewer viewer;
    // With /work as the current folder, "-n" must arrive as "/work/-n"; passed on unchanged, a
    // viewer could read it as an option.
    QCOMPARE(platform::open_in_viewer(u"-n"_s), std::nullopt);
    QCOMPARE(viewer.arguments(), QStringList{QDir::current().absoluteFilePath(u"-n"_s)});
}

void TestViewer::waits_and_ignores_the_exit_status()
{
    if (platform::is_windows())
        QSKIP("the desktop's default action on Windows returns at once, by design");
    // The viewer exits with 7 after 0.3 s, and the call must still report success.
    FakeViewer viewer(FakeViewer::Command::Recording, 7, "0.3");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(platform::open_in_viewer(u"/tmp/x.txt"_s), std::nullopt);
    // The record is written after the delay, so it is there only if we waited.
    QVERIFY(viewer.ran());
    // 250 ms instead of the full 300 leaves some room for timer inaccuracy.
    QVERIFY(timer.elapsed() >= 250);
}

void TestViewer::command_that_cannot_start_data()
{
    QTest::addColumn<FakeViewer::Command>("command");
    QTest::newRow("not on PATH") << FakeViewer::Command::Missing;
    QTest::newRow("not executable") << FakeViewer::Command::NotExecutable;
}

void TestViewer::command_that_cannot_start()
{
    QFETCH(FakeViewer::Command, command);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.txt"_s);
    // The file must exist, so that the failure can come only from the command and not from a
    // missing path.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FakeViewer viewer(command);
    const auto failure = platform::open_in_viewer(path);
    QVERIFY(failure.has_value());
    // An optional holding an empty string would pass the line above yet tell the user nothing.
    QVERIFY(!failure->isEmpty());
    QVERIFY(!viewer.ran());
}

QTEST_GUILESS_MAIN(TestViewer)
#include "tst_viewer.moc"
