// The Windows program files as Windows reads them: version resource,
// manifest and icon, through pe_probe.

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Probe {
    int status = -1;
    QByteArray output;
};

Probe probe(const QString& command, const QString& file)
{
    QProcess process;
    process.start(QStringLiteral(PE_PROBE), {command, QDir::toNativeSeparators(file)});
    Probe result;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

QString program(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

class TestProgramFiles : public QObject {
    Q_OBJECT
private slots:
    void version_resource_data();
    void version_resource();
    void manifest_data();
    void manifest();
    void icon();
    void qt_version_data();
    void qt_version();
};

void TestProgramFiles::version_resource_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");
    QTest::newRow("lorvu.exe") << u"lorvu.exe"_s << u"Lorvu Inventar"_s;
    QTest::newRow("lorvu-fetch.exe") << u"lorvu-fetch.exe"_s << u"Lorvu Inventar: Download-Helfer"_s;
}

void TestProgramFiles::version_resource()
{
    QFETCH(QString, file);
    QFETCH(QString, description);
    const Probe p = probe(u"version"_s, program(file));
    QCOMPARE(p.status, 0);
    QHash<QString, QString> values;
    for (const QByteArray& line : p.output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (const qsizetype at = text.indexOf(u'='); at > 0)
            values.insert(text.left(at), text.mid(at + 1));
    }
    QCOMPARE(values.value(u"translation"_s), u"040704b0"_s); // German, Unicode
    QCOMPARE(values.value(u"ProductName"_s), u"Lorvu Inventar"_s);
    QCOMPARE(values.value(u"CompanyName"_s), u"Lorvu Software"_s);
    QCOMPARE(values.value(u"LegalCopyright"_s), u"© Lorvu Software"_s);
    QCOMPARE(values.value(u"FileDescription"_s), description);
    QCOMPARE(values.value(u"OriginalFilename"_s), file);
    QCOMPARE(values.value(u"FileVersion"_s), QStringLiteral(LORVU_VERSION));
    QCOMPARE(values.value(u"ProductVersion"_s), QStringLiteral(LORVU_VERSION));
    QCOMPARE(values.value(u"fixed"_s), QStringLiteral(LORVU_VERSION_DOTS));
}

void TestProgramFiles::manifest_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("lorvu.exe") << u"lorvu.exe"_s;
    QTest::newRow("lorvu-fetch.exe") << u"lorvu-fetch.exe"_s;
}

void TestProgramFiles::manifest()
{
    QFETCH(QString, file);
    const Probe p = probe(u"manifest"_s, program(file));
    QCOMPARE(p.status, 0);
    const QString text = QString::fromUtf8(p.output);
    // Never elevated, and per-monitor aware as Qt would make it.
    QVERIFY2(text.contains(u"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"_s), qPrintable(text));
    QVERIFY2(text.contains(u">PerMonitorV2</dpiAwareness>"_s), qPrintable(text));
}

void TestProgramFiles::icon()
{
    const Probe p = probe(u"icons"_s, program(u"lorvu.exe"_s));
    QCOMPARE(p.status, 0);
    QCOMPARE(p.output.trimmed().split('\n'), QList<QByteArray>({"16", "32", "48", "256"}));
}

void TestProgramFiles::qt_version_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("deployed") << QStringLiteral(LORVU_DEPLOYED_BIN "/Qt6Core.dll");
    QTest::newRow("beside the tests") << program(u"Qt6Core.dll"_s);
}

// The program ships Qt 6.8 LTS on Windows, the Qt that this build was made
// against, and loads it.
void TestProgramFiles::qt_version()
{
    QFETCH(QString, file);
    const Probe p = probe(u"version"_s, file);
    QCOMPARE(p.status, 0);
    QString fixed;
    for (const QByteArray& line : p.output.split('\n')) {
        if (line.startsWith("fixed="))
            fixed = QString::fromUtf8(line.mid(6)).trimmed();
    }
    QVERIFY2(fixed.startsWith(u"6.8."_s), qPrintable(fixed));
    QCOMPARE(fixed, QStringLiteral(QT_VERSION_STR ".0"));
    QCOMPARE(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "tst_program_files.moc"
