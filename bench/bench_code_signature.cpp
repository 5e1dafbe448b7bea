/*
 * Times signature::code_signature_problem on signed installers of three sizes. Qt Test calls
 * initTestCase() first to make the test certificates, then verify() for each row of verify_data().
 * Signing and writing the file stay outside QBENCHMARK, so only the check is measured.
 */
#include "signature/code_signature.h"
#include "update_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

// How long the signature check of a downloaded installer takes, by size.
class BenchCodeSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        pki.emplace();
#ifdef Q_OS_WIN
        root_in_store.emplace(pki->root_certificate());
        // After a failure here Qt Test skips verify().
        QVERIFY(root_in_store->added());
#endif
    }
    void verify_data();
    void verify();

private:
    std::optional<TestPki> pki;
#ifdef Q_OS_WIN
    std::optional<RootInStore> root_in_store; // the Windows check trusts the system's store only
#endif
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
    // Marks one byte in every 4096, from offset 512 on: 0 at 512, 1 at 4608, and so on. This has
    // to precede sign(), because the signature covers these bytes.
    for (qsizetype i = 0x200; i < pe.size(); i += 4096)
        pe[i] = char(i / 4096);
    const QByteArray installer = pki->sign(pe, pki->code_signing_leaf(u"bench"_s, u"/CN=Lorvu Software"_s));
    const QString path = scratch.filePath(u"installer.exe"_s);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(installer), installer.size());
    // Closing flushes the data and, on Windows, lets CreateFileW succeed: it shares reading only
    // and would fail while a writer is open.
    out.close();
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    const auto file = reinterpret_cast<platform::NativeFile>(handle);
#else
    const QString native = path;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const platform::NativeFile file = fd;
#endif
    const platform::Certificates roots{pki->root_certificate().toDer()};
    std::optional<QString> problem;
    // The block may run many times on the same open file; problem keeps the last result.
    QBENCHMARK
    {
        problem = signature::code_signature_problem(file, native, roots, u"Lorvu Software"_s);
    }
#ifdef Q_OS_WIN
    CloseHandle(handle);
#else
    ::close(fd);
#endif
    // Checked after closing, since a failing QVERIFY2 returns at once. A rejected installer fails
    // the row, so its time doesn't pass for that of a full check.
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

QTEST_GUILESS_MAIN(BenchCodeSignature)
#include "bench_code_signature.moc"
