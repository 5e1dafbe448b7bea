#include "update_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

// Runs builds of the real program whose update check asks a local server
// that never finishes its answer, and closes the main window meanwhile.
class TestUpdateShutdown : public QObject {
    Q_OBJECT
private slots:
    void closing_ends_at_once_data();
    void closing_ends_at_once();
    void missing_helper_is_reported();
};

namespace {

// Processes whose command line names `base`, the address of a test's server.
QList<qint64> processes_asking(const QUrl& base)
{
    QList<qint64> found;
#ifdef Q_OS_LINUX
    const QByteArray address = base.toString(QUrl::FullyEncoded).toUtf8();
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile command_line(u"/proc/%1/cmdline"_s.arg(entry));
        if (number && command_line.open(QIODevice::ReadOnly) && command_line.readAll().contains(address))
            found.append(pid);
    }
#else
    Q_UNUSED(base);
#endif
    return found;
}

} // namespace

void TestUpdateShutdown::closing_ends_at_once_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("during the check") << false;
    QTest::newRow("during the download") << true;
}

void TestUpdateShutdown::closing_ends_at_once()
{
    QFETCH(bool, download);
    QTemporaryDir appdata;
    QTemporaryDir tmp;
    std::optional<SilentServer> silent;
    std::optional<TestPki> pki;
    std::optional<TestHttpsServer> server;
    QByteArray installer(50000, 'i');
    if (download) {
        // The download build trusts the root that this test writes for it.
        pki.emplace();
        QFile::remove(QStringLiteral(LORVU_PROBE_ROOT));
        QVERIFY(QFile::copy(pki->root().cert, QStringLiteral(LORVU_PROBE_ROOT)));
        server.emplace(pki->server());
        server->answer("/downloads/lorvu_windows_version.txt", TestHttpsServer::Answer::serve(200, "1.4"));
        server->answer("/downloads/Lorvu_Setup.exe", TestHttpsServer::Answer::held(installer, 20000));
    } else {
        silent.emplace();
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"APPDATA"_s, appdata.path());
#ifdef Q_OS_WIN
    // Where Windows keeps its temporary files; the offscreen platform does
    // not start under Wine.
    env.insert(u"TMP"_s, QDir::toNativeSeparators(tmp.path()));
    env.insert(u"TEMP"_s, QDir::toNativeSeparators(tmp.path()));
    env.insert(u"QT_QPA_PLATFORM"_s, u"windows"_s);
#else
    env.insert(u"TMPDIR"_s, tmp.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
#endif
    env.insert(u"LORVU_PROBE_BASE_ADDRESS"_s, (download ? server->base() : silent->base()).toString());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(download ? QStringLiteral(LORVU_DOWNLOAD_PROBE) : QStringLiteral(LORVU_CHECK_PROBE), {});
    QVERIFY(program.waitForStarted());

    const QString setup_path = tmp.filePath(u"lorvu_update_setup.exe"_s);
    // The program and its fetch helper start slowly under Wine (12 s seen).
    if (download) {
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(setup_path).size(), qint64(20000), 30000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(silent->connections, 1, 30000);
        QTest::qWait(500); // the check now waits in the TLS handshake
    }
    QCOMPARE(program.state(), QProcess::Running);

    QElapsedTimer since_close;
    since_close.start();
    program.write("close\n");
    QVERIFY(program.waitForFinished(8000));
    QVERIFY2(since_close.elapsed() < 3000, qPrintable(QString::number(since_close.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(!errors.contains("QThread"), errors.constData());
    QCOMPARE(program.readAllStandardOutput(), QByteArray()); // dropped, not failed
    if (download)                                            // what was written stays as far as it got
        QCOMPARE(QFile(setup_path).size(), qint64(20000));
    // Nor does the helper that fetched for it live on.
    QTRY_COMPARE_WITH_TIMEOUT(processes_asking(download ? server->base() : silent->base()), QList<qint64>(), 3000);
}

void TestUpdateShutdown::missing_helper_is_reported()
{
#ifndef Q_OS_LINUX
    QSKIP("a copy of the program alone runs only where its libraries are the system's");
#else
    // A copy of the program in a folder of its own, without its fetch helper.
    QTemporaryDir folder;
    const QString copy = folder.filePath(u"lorvu"_s);
    QVERIFY(QFile::copy(QStringLiteral(LORVU_CHECK_PROBE), copy));
    QTemporaryDir appdata;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"APPDATA"_s, appdata.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LORVU_PROBE_BASE_ADDRESS"_s, u"https://127.0.0.1:%1"_s.arg(closed_port()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(copy, {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
    const QString line = QString::fromUtf8(program.readLine());
    QVERIFY2(line.startsWith(u"Update-Server nicht erreichbar: Das Abrufprogramm wurde nicht gefunden: "_s),
             qPrintable(line));
    QCOMPARE(program.state(), QProcess::Running); // the program goes on
    program.write("close\n");
    QVERIFY(program.waitForFinished(8000));
    QCOMPARE(program.exitCode(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestUpdateShutdown)
#include "tst_update_shutdown.moc"
