#include "platform/code_signature.h"
#include "update_fixtures.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PUBLISHER = u"Lorvu Software"_s;

// Offsets in minimal_pe(): the checksum field and the certificate-table entry.
constexpr int CHECKSUM = 0x58 + 64;
constexpr int CERT_ENTRY = 0x58 + 112 + 4 * 8;

quint32 get32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

void put32(QByteArray& b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Grows the one certificate entry by eight bytes of `fill` after the signature.
QByteArray with_padding(QByteArray pe, char fill)
{
    const quint32 table = get32(pe, CERT_ENTRY);
    put32(pe, CERT_ENTRY + 4, get32(pe, CERT_ENTRY + 4) + 8);
    put32(pe, int(table), get32(pe, int(table)) + 8);
    return pe + QByteArray(8, fill);
}

// Adds a second signer to the one signature (its own signature left empty:
// the check must refuse the file before it looks at any signature).
QByteArray with_second_signer(const QByteArray& pe, const TestPki::Identity& other)
{
    const quint32 table = get32(pe, CERT_ENTRY);
    const QByteArray der = pe.mid(table + 8, get32(pe, int(table)) - 8);
    const auto* p = reinterpret_cast<const uchar*>(der.constData());
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, der.size());
    BIO* cert_bio = BIO_new_file(QFile::encodeName(other.cert).constData(), "r");
    BIO* key_bio = BIO_new_file(QFile::encodeName(other.key).constData(), "r");
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    QByteArray out;
    if (p7 && cert && key && PKCS7_add_signature(p7, cert, key, EVP_sha256()) && PKCS7_add_certificate(p7, cert)) {
        unsigned char* encoded = nullptr;
        const int length = i2d_PKCS7(p7, &encoded);
        if (length > 0) {
            QByteArray entry(8, '\0');
            entry += QByteArray(reinterpret_cast<const char*>(encoded), length);
            entry += QByteArray((8 - entry.size() % 8) % 8, '\0');
            put32(entry, 0, quint32(entry.size()));
            entry[4] = 0x00;
            entry[5] = 0x02;
            entry[6] = 0x02;
            entry[7] = 0x00;
            out = pe.left(table) + entry;
            put32(out, CERT_ENTRY + 4, quint32(entry.size()));
        }
        OPENSSL_free(encoded);
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(key_bio);
    BIO_free(cert_bio);
    PKCS7_free(p7);
    return out;
}

// Checks `file` as the update does, through a descriptor of the file at `path`.
std::optional<QString> check(const QString& path, const QByteArray& file,
                             const std::optional<QList<QSslCertificate>>& roots)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
        return u"cannot write %1"_s.arg(path);
    out.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return u"cannot open %1"_s.arg(path);
    std::optional<QString> found = platform::code_signature_problem(fd, path, roots, PUBLISHER);
    ::close(fd);
    return found;
}

} // namespace

class TestCodeSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verdict_data();
    void verdict();
    void system_roots_do_not_know_the_test_root();

private:
    std::optional<TestPki> pki;
    QTemporaryDir scratch;
};

void TestCodeSignature::initTestCase()
{
    pki.emplace();
    QVERIFY(scratch.isValid());
}

void TestCodeSignature::verdict_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("trusted_root"); // whether the test root is among the trusted roots
    QTest::addColumn<QString>("problem");   // empty: the file passes

    TestPki& p = *pki;
    const QByteArray pe = minimal_pe();
    const auto good = p.code_signing_leaf(u"good"_s, u"/CN=Lorvu Software"_s);
    const QByteArray signed_pe = p.sign(pe, good);

    QTest::newRow("signed by the publisher") << signed_pe << true << QString();
    QTest::newRow("stronger digest") << p.sign(pe, good, u"sha384"_s) << true << QString();
    QByteArray checksum_changed = signed_pe;
    checksum_changed[CHECKSUM] = char(checksum_changed[CHECKSUM] ^ 0x5a);
    QTest::newRow("checksum field is not covered") << checksum_changed << true << QString();
    QTest::newRow("zero padding after the signature") << with_padding(signed_pe, 0) << true << QString();

    QTest::newRow("unsigned") << pe << true << u"nicht signiert"_s;
    QTest::newRow("not a PE file") << QByteArray("#!/bin/sh\necho hi\n") << true << u"keine ausführbare"_s;
    QByteArray tampered = signed_pe;
    tampered[0x200 + 3] = 'X';
    QTest::newRow("tampered section") << tampered << true << u"verändert"_s;
    QByteArray tampered_header = signed_pe;
    tampered_header[0x40 + 4 + 18] = 0x23; // COFF characteristics
    QTest::newRow("tampered header") << tampered_header << true << u"verändert"_s;
    QTest::newRow("data after the table") << signed_pe + QByteArray(8, 'x') << true << u"nicht am Ende"_s;
    QTest::newRow("other bytes after the signature") << with_padding(signed_pe, 1) << true << u"weitere Daten"_s;
    const QByteArray two_signers = with_second_signer(signed_pe, good);
    QVERIFY(!two_signers.isEmpty());
    QTest::newRow("two signers") << two_signers << true << u"genau einen Unterzeichner"_s;
    QTest::newRow("weak digest") << p.sign(pe, good, u"sha1"_s) << true << u"schwaches"_s;
    QTest::newRow("untrusted root") << signed_pe << false << u"ungültige Signatur"_s;

    const auto other_root = p.make_root(u"Other Root"_s);
    const auto foreign =
        p.make_leaf(u"foreign"_s, u"/CN=Lorvu Software"_s,
                    u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, other_root);
    QTest::newRow("issued by another root") << p.sign(pe, foreign) << true << u"ungültige Signatur"_s;

    // The signature carries the intermediate; only the root is trusted.
    const auto intermediate =
        p.make_leaf(u"intermediate"_s, u"/CN=Lorvu Test Intermediate"_s,
                    u"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"_s, p.root());
    auto chained = p.make_leaf(u"chained"_s, u"/CN=Lorvu Software"_s,
                               u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, intermediate);
    QTest::newRow("leaf without its intermediate") << p.sign(pe, chained) << true << u"ungültige Signatur"_s;
    QFile chain(chained.cert + u".chain"_s);
    QVERIFY(chain.open(QIODevice::WriteOnly));
    for (const QString& part : {chained.cert, intermediate.cert}) {
        QFile f(part);
        QVERIFY(f.open(QIODevice::ReadOnly));
        chain.write(f.readAll());
    }
    chain.close();
    chained.cert = chain.fileName();
    QTest::newRow("leaf with its intermediate") << p.sign(pe, chained) << true << QString();

    const auto named = [&](const char* row, const QString& subject, const QString& problem) {
        QTest::newRow(row) << p.sign(pe, p.code_signing_leaf(QString::fromUtf8(row).replace(u' ', u'_'), subject))
                           << true << problem;
    };
    named("longer name", u"/CN=Lorvu Software GmbH"_s, u"statt"_s);
    named("shorter name", u"/CN=Lorvu"_s, u"statt"_s);
    named("other case", u"/CN=lorvu software"_s, u"statt"_s);
    named("name in the organisation only", u"/O=Lorvu Software/CN=Mallory"_s, u"statt"_s);
    named("two common names", u"/CN=Lorvu Software/CN=Lorvu Software"_s, u"mehrere"_s);
    named("no common name", u"/O=Lorvu Software"_s, u"keinen Herausgeber"_s);

    const auto usage = [&](const char* row, const QString& extensions, const QString& problem) {
        const auto leaf =
            p.make_leaf(QString::fromUtf8(row).replace(u' ', u'_'), u"/CN=Lorvu Software"_s, extensions, p.root());
        QTest::newRow(row) << p.sign(pe, leaf) << true << problem;
    };
    usage("server-auth leaf", u"keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"_s,
          u"nicht zum Signieren"_s);
    usage("no extended key usage", u"keyUsage=critical,digitalSignature\n"_s, u"nicht zum Signieren"_s);
    usage("no digitalSignature", u"keyUsage=critical,nonRepudiation\nextendedKeyUsage=codeSigning\n"_s,
          u"keine digitale Signatur"_s);
}

void TestCodeSignature::verdict()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, trusted_root);
    QFETCH(QString, problem);

    const QString path = scratch.filePath(u"installer.exe"_s);
    const QList<QSslCertificate> roots =
        trusted_root ? QList<QSslCertificate>{pki->root_certificate()} : QList<QSslCertificate>{};
    const std::optional<QString> found = check(path, file, roots);

    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        QVERIFY2(found, "the file passed");
        QVERIFY2(found->contains(problem), qPrintable(*found));
        QVERIFY(found->startsWith(path));
    }
}

void TestCodeSignature::system_roots_do_not_know_the_test_root()
{
    const QByteArray file = pki->sign(minimal_pe(), pki->code_signing_leaf(u"system"_s, u"/CN=Lorvu Software"_s));
    const std::optional<QString> found = check(scratch.filePath(u"installer.exe"_s), file, std::nullopt);
    QVERIFY2(found && found->contains(u"ungültige Signatur"_s), qPrintable(found.value_or(u"passed"_s)));
}

QTEST_GUILESS_MAIN(TestCodeSignature)
#include "tst_code_signature.moc"
