#include "update_fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Runs a build of the real program whose update check asks a local server
// that accepts the connection and never answers.
class TestUpdateShutdown : public QObject {
    Q_OBJECT
private slots:
    void closing_during_a_hanging_check_ends_at_once();
};

void TestUpdateShutdown::closing_during_a_hanging_check_ends_at_once() {
    SilentServer server(LORVU_PROBE_PORT);
    QTemporaryDir appdata;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"APPDATA"_s, appdata.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(LORVU_PROBE_PROGRAM), {});
    QVERIFY(program.waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(server.connections, 1, 10000);
    QTest::qWait(500); // the check now waits in the TLS handshake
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
    QCOMPARE(program.readAllStandardOutput(), QByteArray()); // the check was dropped, not failed
}

QTEST_GUILESS_MAIN(TestUpdateShutdown)
#include "tst_update_shutdown.moc"
