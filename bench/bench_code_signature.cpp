#include "platform/code_signature.h"
#include "update_fixtures.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// How long the signature check of a downloaded installer takes, by size.
class BenchCodeSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { pki.emplace(); }
    void verify_data();
    void verify();

private:
    std::optional<TestPki> pki;
    QTemporaryDir scratch;
};

void BenchCodeSignature::verify_data()
{
    QTest::addColumn<qsizetype>("section_size");
    QTest::newRow("1 KiB") << qsizetype(0x400);
    QTest::newRow("8 MiB") << qsizetype(8 << 20);
    QTest::newRow("64 MiB") << qsizetype(64 << 20);
}

void BenchCodeSignature::verify()
{
    QFETCH(qsizetype, section_size);
    QByteArray pe = minimal_pe(section_size);
    for (qsizetype i = 0x200; i < pe.size(); i += 4096)
        pe[i] = char(i / 4096);
    const QByteArray installer = pki->sign(pe, pki->code_signing_leaf(u"bench"_s, u"/CN=Lorvu Software"_s));
    const QString path = scratch.filePath(u"installer.exe"_s);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(installer), installer.size());
    out.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const QList<QSslCertificate> roots{pki->root_certificate()};
    std::optional<QString> problem;
    QBENCHMARK
    {
        problem = platform::code_signature_problem(fd, path, roots, u"Lorvu Software"_s);
    }
    ::close(fd);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

QTEST_GUILESS_MAIN(BenchCodeSignature)
#include "bench_code_signature.moc"
