/*
 * Runs signature::code_signature_problem() over a table of signed PE files and compares each
 * verdict with the one the row expects. On Linux verdict_data() builds every row: it signs a small
 * PE image or an NSIS installer with certificates from the TestPki made in initTestCase(), and
 * helpers built on OpenSSL then alter the bytes or rebuild the embedded PKCS#7 signature.
 * verdict() writes the row's file into the scratch folder, checks it through check() and, if an
 * export folder is set, also saves the row. On Windows verdict_data() reads those saved rows back,
 * and initTestCase() first puts the test root into the user's root store, because the system
 * decides about trust there.
 */
#include "signature/code_signature.h"
#include "support/under_wine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>

#ifdef Q_OS_WIN
#include "platform/wide_text_win.h"
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#else
#include "update_fixtures.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#endif

using namespace Qt::Literals::StringLiterals;

// The Windows build cannot make its fixtures (no openssl or osslsigncode
// there): the Linux build of this test writes its table, signed files and
// root into the folder that LORVU_SIGNATURE_EXPORT names, with RSA keys
// (Wine checks no EC signatures), and the Windows build reads them from
// LORVU_SIGNATURE_FIXTURES.

namespace {

// The name each check demands as the signer's common name. The publisher rows vary it by length,
// case and place in the subject, so changing it means changing the subjects in verdict_data() too.
const QString PUBLISHER = u"Lorvu Software"_s;

} // namespace

#ifndef Q_OS_WIN
namespace {

// Offsets in minimal_pe(): the checksum field and the certificate-table entry.
constexpr int CHECKSUM = 0x58 + 64;
// The optional header starts at 0x58, its data directories 112 bytes into it, and each takes 8
// bytes, so the fifth one is at 88 + 112 + 32 = 232. The entry holds a file offset in its first
// four bytes and a size in the next four.
constexpr int CERT_ENTRY = 0x58 + 112 + 4 * 8;

// PE fields are little-endian whatever the host. There is no bounds check, so `at` + 4 must lie
// within `b`.
quint32 get32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Overwrites four bytes in place and never grows the array; the field must already exist.
void put32(QByteArray& b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Grows the one certificate entry by eight bytes of `fill` after the signature.
QByteArray with_padding(QByteArray pe, char fill)
{
    // The certificate table is addressed by file offset, not by a virtual address, so the value
    // indexes the bytes directly.
    const quint32 table = get32(pe, CERT_ENTRY);
    // Both sizes must grow together, the one in the directory and the one at the head of the
    // entry. Otherwise the new bytes would count as data behind the table, which is the separate
    // row "data after the table".
    put32(pe, CERT_ENTRY + 4, get32(pe, CERT_ENTRY + 4) + 8);
    put32(pe, int(table), get32(pe, int(table)) + 8);
    return pe + QByteArray(8, fill);
}

// Parses the PKCS#7 structure out of the certificate table; null if it does not parse. The caller
// frees the result.
PKCS7* signature_of(const QByteArray& pe)
{
    const quint32 table = get32(pe, CERT_ENTRY);
    // The entry's length counts its own 8-byte header, so the content starts 8 bytes in and is 8
    // bytes shorter. It may end in alignment padding, which does no harm because the DER encoding
    // carries its own length.
    const QByteArray der = pe.mid(table + 8, get32(pe, int(table)) - 8);
    const auto* p = reinterpret_cast<const uchar*>(der.constData());
    // d2i_PKCS7 advances the pointer it is given, hence the separate `p`. The result does not
    // refer to `der`, which ends with this function.
    return d2i_PKCS7(nullptr, &p, der.size());
}

// The signer info still belongs to `p7`: do not free it, and do not use it after PKCS7_free(p7).
// Changes made through it show up when `p7` is encoded again.
PKCS7_SIGNER_INFO* signer_info_of(PKCS7* p7)
{
    return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
}

// `pe` with `p7` in place of its signature; empty if it cannot be encoded.
QByteArray with_signature(const QByteArray& pe, PKCS7* p7)
{
    const quint32 table = get32(pe, CERT_ENTRY);
    unsigned char* encoded = nullptr;
    // With a null target pointer OpenSSL allocates the buffer itself, so it has to go back through
    // OPENSSL_free.
    const int length = i2d_PKCS7(p7, &encoded);
    if (length <= 0)
        return {};
    // Room for the entry's header: four bytes of length, two of revision, two of type, filled in
    // below once the size is known.
    QByteArray entry(8, '\0');
    entry += QByteArray(reinterpret_cast<const char*>(encoded), length);
    OPENSSL_free(encoded);
    // Entries are aligned to 8 bytes. With 1501 bytes of DER the entry has 1509, 1509 % 8 is 5,
    // and 3 zeros bring it to 1512; the outer % 8 keeps an aligned entry from getting 8 more.
    entry += QByteArray((8 - entry.size() % 8) % 8, '\0');
    // The length covers header, DER and padding, and has to equal the directory size written
    // below.
    put32(entry, 0, quint32(entry.size()));
    // Little-endian again: revision 0x0200 and type 0x0002, the values for a PKCS#7 SignedData
    // entry.
    entry[4] = 0x00;
    entry[5] = 0x02;
    entry[6] = 0x02;
    entry[7] = 0x00;
    QByteArray out = pe.left(table) + entry;
    // The table still starts at the same offset, so only the size in the directory changes. The
    // part in front of it is otherwise kept, and this field is outside the Authenticode digest, so
    // the file digest stays valid.
    put32(out, CERT_ENTRY + 4, quint32(entry.size()));
    return out;
}

// Owns the certificate and private key of one identity. Either pointer may be null after a failed
// read, so users test both before use.
struct Keys {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    explicit Keys(const TestPki::Identity& id)
    {
        BIO* cert_bio = BIO_new_file(QFile::encodeName(id.cert).constData(), "r");
        BIO* key_bio = BIO_new_file(QFile::encodeName(id.key).constData(), "r");
        // Reads only the first certificate in the file. For a file that with_chain() put together
        // this is the signer's own, and with_timestamp() reads the rest itself.
        cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        BIO_free(cert_bio);
    }
    ~Keys()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
    // A copy would free both pointers a second time.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

// Adds a second signer to the one signature (its own signature left empty:
// the check must refuse the file before it looks at any signature).
QByteArray with_second_signer(const QByteArray& pe, const TestPki::Identity& other)
{
    PKCS7* p7 = signature_of(pe);
    const Keys keys(other);
    QByteArray out;
    // The new signer info names its certificate only by issuer and serial number, so the
    // certificate itself has to be added as well.
    if (p7 && keys.cert && keys.key && PKCS7_add_signature(p7, keys.cert, keys.key, EVP_sha256()) &&
        PKCS7_add_certificate(p7, keys.cert))
        out = with_signature(pe, p7);
    // The OpenSSL free functions accept null, so this one path serves success and every failure;
    // an empty result tells the caller that something failed.
    PKCS7_free(p7);
    return out;
}

// Adds an Authenticode countersignature by `authority` saying `time`: a
// signer info over the digest of the signature value.
QByteArray with_countersignature(const QByteArray& pe, const TestPki::Identity& authority, const QDateTime& time)
{
    PKCS7* p7 = signature_of(pe);
    const Keys keys(authority);
    QByteArray out;
    PKCS7_SIGNER_INFO* counter = PKCS7_SIGNER_INFO_new();
    // PKCS7_SIGNER_INFO_set fills in the issuer, serial number and digest algorithm that lead a
    // verifier to the authority's certificate.
    if (p7 && keys.cert && keys.key && counter &&
        PKCS7_SIGNER_INFO_set(counter, keys.cert, keys.key, EVP_sha256()) == 1) {
        // The countersignature covers the signature value, not the file. That ties it to this one
        // signature, which the row "countersignature taken from another file" relies on.
        const ASN1_OCTET_STRING* signature = signer_info_of(p7)->enc_digest;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(signature->data, size_t(signature->length), digest, &size, EVP_sha256(), nullptr);
        ASN1_OCTET_STRING* digest_value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(digest_value, digest, int(size));
        // The signature below is made over the signed attributes, so all three must be in place
        // before PKCS7_SIGNER_INFO_sign. The values pass to the attributes, which is why none of
        // them is freed here.
        PKCS7_add_signed_attribute(counter, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
        PKCS7_add_signed_attribute(counter, NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                                   ASN1_UTCTIME_set(nullptr, time_t(time.toSecsSinceEpoch())));
        PKCS7_add_signed_attribute(counter, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest_value);
        unsigned char* der = nullptr;
        // The -1 keeps an unsigned countersignature from being attached: the result then stays
        // empty.
        const int length = PKCS7_SIGNER_INFO_sign(counter) == 1 ? i2d_PKCS7_SIGNER_INFO(counter, &der) : -1;
        if (length > 0) {
            // The attribute takes the DER bytes as they are, typed as a SEQUENCE; the string is
            // only a carrier for them.
            ASN1_STRING* sequence = ASN1_STRING_new();
            ASN1_STRING_set(sequence, der, length);
            // An unsigned attribute is outside what the signer signed, so adding it leaves the
            // main signature valid. The authority's certificate goes into the outer signature
            // because a countersignature has no place for certificates of its own.
            if (PKCS7_add_attribute(signer_info_of(p7), NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence) == 1 &&
                PKCS7_add_certificate(p7, keys.cert) == 1)
                out = with_signature(pe, p7);
        }
        OPENSSL_free(der);
    }
    PKCS7_SIGNER_INFO_free(counter);
    PKCS7_free(p7);
    return out;
}

// A code-signing leaf by the test root whose common name is `common_name`
// byte for byte, which the openssl command line cannot make when it holds a NUL.
TestPki::Identity leaf_named(const TestPki& pki, const QString& base, const QByteArray& common_name)
{
    const Keys root(pki.root());
    // Follows the key type of the other leaves, so that an export with RSA keys gets an RSA key
    // here too.
    EVP_PKEY* key = pki.default_key() == u"ec"_s ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                                 : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    X509* cert = X509_new();
    TestPki::Identity id{base + u".pem"_s, base + u".key"_s};
    // Each step runs only if the ones before it worked, and `made` carries the outcome to the end.
    // Version 2 means X.509 v3, which extensions require. The name is passed with its length, so a
    // NUL inside it is kept instead of ending it.
    bool made = root.cert && root.key && key && cert && X509_set_version(cert, 2) == 1 &&
                ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242) == 1 &&
                X509_gmtime_adj(X509_getm_notBefore(cert), -60) && X509_gmtime_adj(X509_getm_notAfter(cert), 86400) &&
                X509_NAME_add_entry_by_NID(X509_get_subject_name(cert), NID_commonName, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(common_name.constData()),
                                           int(common_name.size()), -1, 0) == 1 &&
                X509_set_issuer_name(cert, X509_get_subject_name(root.cert)) == 1 && X509_set_pubkey(cert, key) == 1;
    X509V3_CTX ctx;
    // The extension values below are complete in themselves, so no configuration database is
    // needed to resolve them.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, root.cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_key_usage, "critical,digitalSignature"}, std::pair{NID_ext_key_usage, "codeSigning"}}) {
        // After a failure `extension` is null, which keeps `made` false for the remaining rounds.
        X509_EXTENSION* extension = made ? X509V3_EXT_conf_nid(nullptr, &ctx, nid, value) : nullptr;
        made = extension && X509_add_ext(cert, extension, -1) == 1;
        // X509_add_ext stores a copy, so this one is freed whether or not it was added.
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the extensions, names and key set above.
    made = made && X509_sign(cert, root.key, EVP_sha256()) > 0;
    BIO* cert_out = made ? BIO_new_file(QFile::encodeName(id.cert).constData(), "w") : nullptr;
    BIO* key_out = made ? BIO_new_file(QFile::encodeName(id.key).constData(), "w") : nullptr;
    made = cert_out && key_out && PEM_write_bio_X509(cert_out, cert) == 1 &&
           PEM_write_bio_PrivateKey(key_out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(key_out);
    BIO_free(cert_out);
    X509_free(cert);
    EVP_PKEY_free(key);
    // Thrown only after everything is freed, since none of these raw pointers would be released by
    // the exception.
    if (!made)
        throw std::runtime_error("cannot make a leaf named " + common_name.toStdString());
    return id;
}

// A small installer as makensis writes it: its data lies after the last
// section of the PE image, where the signature must cover it too.
QByteArray nsis_installer(const QString& folder)
{
    // Both files are written to `folder` under fixed names, so a second call with the same folder
    // overwrites the first installer.
    QFile script(folder + u"/small.nsi"_s);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("Unicode true\nTarget amd64-unicode\nRequestExecutionLevel user\nSilentInstall silent\n"
                 "OutFile small.exe\nSection\nSectionEnd\n");
    script.close();
    QProcess makensis;
    // OutFile in the script is a relative name; the working directory makes it land where it is
    // read below.
    makensis.setWorkingDirectory(folder);
    makensis.start(u"makensis"_s, {u"-V1"_s, script.fileName()});
    // waitForFinished also returns false when makensis cannot be started, and the exit code means
    // something only after a normal exit. Each failure gives an empty array, which verdict_data()
    // reports.
    if (!makensis.waitForFinished(60000) || makensis.exitStatus() != QProcess::NormalExit || makensis.exitCode() != 0)
        return {};
    QFile installer(folder + u"/small.exe"_s);
    return installer.open(QIODevice::ReadOnly) ? installer.readAll() : QByteArray();
}

// Clock callback for the time-stamp response: `data` points to the wanted time in seconds, so a
// stamp can lie in the past or after a certificate's end.
int stamp_time(TS_RESP_CTX*, void* data, long* seconds, long* microseconds)
{
    *seconds = *static_cast<const long*>(data);
    *microseconds = 0;
    // Nonzero tells OpenSSL that the time is valid; zero would make the response fail.
    return 1;
}

// Adds an RFC 3161 time-stamp token by `authority` saying `time` over the
// digest of the signature value, as a time-stamping server would answer.
// Certificates after the first in the authority's file travel in the token.
QByteArray with_timestamp(const QByteArray& pe, const TestPki::Identity& authority, const QDateTime& time)
{
    PKCS7* p7 = signature_of(pe);
    const Keys keys(authority);
    STACK_OF(X509)* extra = sk_X509_new_null();
    BIO* chain = BIO_new_file(QFile::encodeName(authority.cert).constData(), "r");
    // Skips the signer's own certificate, which Keys has already read, so that `extra` holds only
    // the ones behind it.
    X509_free(chain ? PEM_read_bio_X509(chain, nullptr, nullptr, nullptr) : nullptr);
    while (X509* cert = chain ? PEM_read_bio_X509(chain, nullptr, nullptr, nullptr) : nullptr)
        sk_X509_push(extra, cert);
    BIO_free(chain);
    // The loop ends when no further PEM block is found, and OpenSSL records that as an error.
    // Clearing it keeps it from being taken for a later failure.
    ERR_clear_error();

    TS_RESP_CTX* ctx = TS_RESP_CTX_new();
    TS_REQ* request = TS_REQ_new();
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    // A token must state a policy. The request names none, so the response takes this default.
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    // TS_RESP_create_response reads the request as DER from a BIO, so the request is encoded into
    // memory first.
    BIO* request_der = BIO_new(BIO_s_mem());
    TS_RESP* response = nullptr;
    long seconds = long(time.toSecsSinceEpoch());
    QByteArray out;
    if (p7 && keys.cert && keys.key && ctx && request && imprint && algorithm && policy && request_der &&
        TS_RESP_CTX_set_signer_cert(ctx, keys.cert) == 1 && TS_RESP_CTX_set_signer_key(ctx, keys.key) == 1 &&
        TS_RESP_CTX_set_certs(ctx, extra) == 1 && TS_RESP_CTX_set_def_policy(ctx, policy) == 1 &&
        TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256()) == 1 &&
        TS_RESP_CTX_set_ess_cert_id_digest(ctx, EVP_sha256()) == 1 && TS_RESP_CTX_add_md(ctx, EVP_sha256()) == 1) {
        // The context keeps only the address of `seconds`, so the variable must live until the
        // response has been created.
        TS_RESP_CTX_set_time_cb(ctx, stamp_time, &seconds);
        // As with a countersignature, what gets stamped is the signature value. A stamp moved to
        // another signature therefore no longer matches.
        const ASN1_OCTET_STRING* signature = signer_info_of(p7)->enc_digest;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(signature->data, size_t(signature->length), digest, &size, EVP_sha256(), nullptr);
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
        // Asking for certificates makes the response carry the authority's own and those in
        // `extra`, so a verifier can build the authority's chain from the token alone.
        if (TS_MSG_IMPRINT_set_algo(imprint, algorithm) == 1 &&
            TS_MSG_IMPRINT_set_msg(imprint, digest, int(size)) == 1 && TS_REQ_set_version(request, 1) == 1 &&
            TS_REQ_set_msg_imprint(request, imprint) == 1 && TS_REQ_set_cert_req(request, 1) == 1 &&
            i2d_TS_REQ_bio(request_der, request) == 1)
            response = TS_RESP_create_response(ctx, request_der);
    }
    // The token is part of the response and is freed with it. Freeing it separately would release
    // it twice, and freeing the response before the encoding would leave it dangling.
    PKCS7* token = response ? TS_RESP_get_token(response) : nullptr;
    unsigned char* der = nullptr;
    const int length = token ? i2d_PKCS7(token, &der) : -1;
    if (length > 0) {
        // The lookup finds the identifier once it has been registered, so OBJ_create runs for the
        // first stamp only and later calls reuse its number.
        int nid = OBJ_txt2nid("1.3.6.1.4.1.311.3.3.1");
        if (nid == NID_undef)
            nid = OBJ_create("1.3.6.1.4.1.311.3.3.1", "lorvuTestRfc3161", "RFC 3161 time-stamp token");
        ASN1_STRING* sequence = ASN1_STRING_new();
        ASN1_STRING_set(sequence, der, length);
        // Attached as an unsigned attribute, so the publisher's signature stays as it was.
        if (PKCS7_add_attribute(signer_info_of(p7), nid, V_ASN1_SEQUENCE, sequence) == 1)
            out = with_signature(pe, p7);
    }
    OPENSSL_free(der);
    TS_RESP_free(response);
    BIO_free(request_der);
    ASN1_OBJECT_free(policy);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    TS_REQ_free(request);
    TS_RESP_CTX_free(ctx);
    // The context holds references of its own, so the stack releases both itself and the
    // certificates it read.
    sk_X509_pop_free(extra, X509_free);
    PKCS7_free(p7);
    return out;
}

// `pe` with the timestamps of `donor`, which signed other bytes.
QByteArray with_timestamps_of(const QByteArray& pe, const QByteArray& donor)
{
    PKCS7* p7 = signature_of(pe);
    PKCS7* from = signature_of(donor);
    QByteArray out;
    if (p7 && from) {
        PKCS7_SIGNER_INFO* si = signer_info_of(p7);
        // Swapping instead of copying leaves each structure with exactly one set of attributes, so
        // the two PKCS7_free calls below release everything once.
        std::swap(si->unauth_attr, signer_info_of(from)->unauth_attr);
        STACK_OF(X509)* certs = from->d.sign->cert;
        // A countersignature's authority certificate sits in the donor's outer signature and must
        // come along. Without it the row would fail for a missing certificate and not for the
        // mismatched digest. The donor's signer certificate is added too.
        for (int i = 0; i < sk_X509_num(certs); ++i)
            PKCS7_add_certificate(p7, sk_X509_value(certs, i));
        out = with_signature(pe, p7);
    }
    PKCS7_free(from);
    PKCS7_free(p7);
    return out;
}

// Checks `file` as the update does, through a descriptor of the file at `path`.
std::optional<QString> check(const QString& path, const QByteArray& file,
                             const std::optional<platform::Certificates>& roots)
{
    // Trouble with the test's own files comes back as a problem text. It makes a passing row fail
    // and does not contain the text a refusing row expects, so it cannot pass for a verdict.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
        return u"cannot write %1"_s.arg(path);
    // Closing flushes the buffered bytes; the descriptor opened next would otherwise see a shorter
    // file.
    out.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return u"cannot open %1"_s.arg(path);
    // The descriptor stays ours and is closed after the check. `path` is passed along for the
    // messages, which verdict() expects to start with it.
    std::optional<QString> found = signature::code_signature_problem(fd, path, roots, PUBLISHER);
    ::close(fd);
    return found;
}

} // namespace
#else
namespace {

// Checks `file` as the update does, through a handle that denies writers.
std::optional<QString> check(const QString& path, const QByteArray& file)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
        return u"cannot write %1"_s.arg(path);
    // The file must be closed first: opening it below without sharing write access fails while a
    // writing handle exists.
    out.close();
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle = CreateFileW(platform::wide(native), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value, not with null.
    if (handle == INVALID_HANDLE_VALUE)
        return u"cannot open %1"_s.arg(path);
    // No roots are passed, since the system's store decides here; that is why initTestCase() adds
    // the test root to it.
    std::optional<QString> found = signature::code_signature_problem(reinterpret_cast<platform::NativeFile>(handle),
                                                                     native, std::nullopt, PUBLISHER);
    CloseHandle(handle);
    return found;
}

// An unreadable file gives an empty array, the same as an empty file; callers treat both as a
// missing fixture.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace
#endif

// Qt Test runs the private slots: initTestCase() first, verdict() once for each row of
// verdict_data(), cleanupTestCase() last.
class TestCodeSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verdict_data();
    void verdict();
    void system_roots_do_not_know_the_test_root();

    void cleanupTestCase();

private:
#ifndef Q_OS_WIN
    // Empty until initTestCase() fills it; the other slots dereference it without asking.
    std::optional<TestPki> pki;
    // Empty when the variable is unset, and then nothing is exported.
    QString export_folder = qEnvironmentVariable("LORVU_SIGNATURE_EXPORT");
#else
    // Set once the root is in the store, and used to remove exactly that certificate again.
    PCCERT_CONTEXT added_root = nullptr;
#endif
    QTemporaryDir scratch;
};

#ifndef Q_OS_WIN
void TestCodeSignature::initTestCase()
{
    pki.emplace();
    QVERIFY(scratch.isValid());
    if (!export_folder.isEmpty()) {
        // Has to come before the first leaf is made, since the exported files must all carry RSA
        // keys.
        pki->use_rsa_leaves();
        // verdict() appends to rows.tsv, so rows left from an earlier run would be kept and
        // repeated without this.
        QVERIFY(QDir(export_folder).removeRecursively() && QDir().mkpath(export_folder));
        QFile root(export_folder + u"/root.der"_s);
        QVERIFY(root.open(QIODevice::WriteOnly));
        // DER, because the Windows build hands these bytes straight to
        // CertAddEncodedCertificateToStore.
        root.write(pki->root_certificate().toDer());
    }
}

void TestCodeSignature::cleanupTestCase() {}
#else
void TestCodeSignature::initTestCase()
{
    QVERIFY(scratch.isValid());
    // The test root among the user's trusted roots, as an installed root
    // would be; taken out again when the test ends.
    const QByteArray root = read_all(QStringLiteral(LORVU_SIGNATURE_FIXTURES) + u"/root.der"_s);
    // An empty array means that the fixtures were not exported beforehand.
    QVERIFY2(!root.isEmpty(), "no fixtures: scripts/windows.sh makes them with the Linux build");
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    QVERIFY(store);
    // Replacing lets a root left behind by an aborted run be overwritten instead of making this
    // call fail. The context returned in `added_root` outlives the store handle closed below.
    const BOOL added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.constData()),
                                         DWORD(root.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_root);
    CertCloseStore(store, 0);
    // Checked only after the store is closed, because QVERIFY returns from the function on
    // failure.
    QVERIFY(added);
}

void TestCodeSignature::cleanupTestCase()
{
    // Null if initTestCase() stopped before the root was added; then there is nothing to remove.
    if (added_root)
        CertDeleteCertificateFromStore(added_root); // frees the context too
}
#endif

#ifndef Q_OS_WIN

// Builds the table with freshly made certificates. `problem` is only a fragment that the message
// must contain, so it has to be specific enough to tell one refusal from another.
void TestCodeSignature::verdict_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("trusted_root"); // whether the test root is among the trusted roots
    QTest::addColumn<QString>("problem");   // empty: the file passes
    // What decides the row: "file" (the file and its signature), "chain"
    // (the certificate chain: trust, validity, usages, key strength) or
    // "publisher" (the name in the signer's certificate).
    QTest::addColumn<QString>("basis");

    TestPki& p = *pki;
    const QByteArray pe = minimal_pe();
    const auto good = p.code_signing_leaf(u"good"_s, u"/CN=Lorvu Software"_s);
    const QByteArray signed_pe = p.sign(pe, good);
    // Reassigned as the table goes on, and the lambdas below capture it by reference. A row gets
    // the value current when it is added, so moving a row to another group changes its basis.
    QString basis = u"file"_s;

    QTest::newRow("signed by the publisher") << signed_pe << true << QString() << basis;
    QTest::newRow("stronger digest") << p.sign(pe, good, u"sha384"_s) << true << QString() << basis;
    QByteArray checksum_changed = signed_pe;
    // XOR with a nonzero value changes the byte whatever it held; a fixed value might equal the
    // old one and test nothing.
    checksum_changed[CHECKSUM] = char(checksum_changed[CHECKSUM] ^ 0x5a);
    QTest::newRow("checksum field is not covered") << checksum_changed << true << QString() << basis;
    const QByteArray installer = nsis_installer(scratch.path());
    QVERIFY2(!installer.isEmpty(), "makensis (Debian's nsis) cannot make an installer");
    const QByteArray signed_installer = p.sign(installer, good);
    QTest::newRow("NSIS installer") << signed_installer << true << QString() << basis;
    QByteArray installer_data_changed = signed_installer;
    // Counted from the end of the unsigned installer, so the byte lies in the installer's data and
    // not in the signature appended behind it.
    installer_data_changed[installer.size() - 16] = char(installer_data_changed[installer.size() - 16] ^ 0x01);
    QTest::newRow("NSIS installer, data after the sections changed")
        << installer_data_changed << true << u"verändert"_s << basis;
    QTest::newRow("zero padding after the signature") << with_padding(signed_pe, 0) << true << QString() << basis;

    QTest::newRow("unsigned") << pe << true << u"nicht signiert"_s << basis;
    QTest::newRow("not a PE file") << QByteArray("#!/bin/sh\necho hi\n") << true << u"keine ausführbare"_s << basis;
    QByteArray tampered = signed_pe;
    tampered[0x200 + 3] = 'X';
    QTest::newRow("tampered section") << tampered << true << u"verändert"_s << basis;
    QByteArray tampered_header = signed_pe;
    // The PE header starts at 0x40, its signature takes 4 bytes and the field is 18 bytes into the
    // COFF header: offset 86.
    tampered_header[0x40 + 4 + 18] = 0x23; // COFF characteristics
    QTest::newRow("tampered header") << tampered_header << true << u"verändert"_s << basis;
    // Here no size field grows, unlike in with_padding(), so these bytes lie outside the
    // certificate table.
    QTest::newRow("data after the table") << signed_pe + QByteArray(8, 'x') << true << u"nicht am Ende"_s << basis;
    QTest::newRow("other bytes after the signature")
        << with_padding(signed_pe, 1) << true << u"weitere Daten"_s << basis;
    const QByteArray two_signers = with_second_signer(signed_pe, good);
    QVERIFY(!two_signers.isEmpty());
    QTest::newRow("two signers") << two_signers << true << u"genau einen Unterzeichner"_s << basis;
    QTest::newRow("weak digest") << p.sign(pe, good, u"sha1"_s) << true << u"schwaches"_s << basis;
    basis = u"chain"_s;
    // The same bytes as in the first row; only the missing root makes the difference.
    QTest::newRow("untrusted root") << signed_pe << false << u"ungültige Signatur"_s << basis;

    const auto other_root = p.make_root(u"Other Root"_s);
    // The subject and usages match a good leaf, so nothing but the issuer can cause the refusal.
    const auto foreign =
        p.make_leaf(u"foreign"_s, u"/CN=Lorvu Software"_s,
                    u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, other_root);
    QTest::newRow("issued by another root") << p.sign(pe, foreign) << true << u"ungültige Signatur"_s << basis;

    // The signature carries the intermediate; only the root is trusted.
    const auto intermediate =
        p.make_leaf(u"intermediate"_s, u"/CN=Lorvu Test Intermediate"_s,
                    u"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"_s, p.root());
    auto chained = p.make_leaf(u"chained"_s, u"/CN=Lorvu Software"_s,
                               u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, intermediate);
    QTest::newRow("leaf without its intermediate") << p.sign(pe, chained) << true << u"ungültige Signatur"_s << basis;
    // The signer's certificate file with the intermediate after it.
    const auto with_chain = [](TestPki::Identity leaf, const TestPki::Identity& ca) {
        // `leaf` is a copy, so the identity passed in keeps its plain certificate file; `chained`
        // is used both ways.
        QFile chain(leaf.cert + u".chain"_s);
        if (chain.open(QIODevice::WriteOnly)) {
            // The leaf has to come first, because readers of the file such as Keys take the first
            // certificate as the signer's.
            for (const QString& part : {leaf.cert, ca.cert}) {
                QFile f(part);
                if (f.open(QIODevice::ReadOnly))
                    chain.write(f.readAll());
            }
        }
        leaf.cert = chain.fileName();
        return leaf;
    };
    QTest::newRow("leaf with its intermediate")
        << p.sign(pe, with_chain(chained, intermediate)) << true << QString() << basis;

    // Every certificate on the path that names its usages must name code signing.
    const auto through = [&](const char* row, const QString& ca_usage, const QString& problem) {
        // The row name doubles as the certificate's name, which keeps the identities of different
        // rows apart.
        const QString name = QString::fromUtf8(row).replace(u' ', u'_');
        const auto ca =
            p.make_leaf(name + u"-ca"_s, u"/CN=Lorvu Test "_s + name,
                        u"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"_s + ca_usage, p.root());
        const auto leaf = p.make_leaf(name, u"/CN=Lorvu Software"_s,
                                      u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, ca);
        QTest::newRow(row) << p.sign(pe, with_chain(leaf, ca)) << true << problem << basis;
    };
    // The leaf itself is fit for code signing, so the refusal can come only from the
    // intermediate's list of usages.
    through("intermediate for server authentication only", u"extendedKeyUsage=serverAuth\n"_s,
            u"in der Kette ist nicht zum Signieren von Programmen bestimmt"_s);
    through("intermediate for code signing", u"extendedKeyUsage=serverAuth,codeSigning\n"_s, QString());

    // Keys and signatures too weak for the chain.
    const auto strength = [&](const char* row, const LeafOptions& options, const QString& problem) {
        // Only the key or digest given in `options` differs from a good leaf.
        const auto leaf =
            p.make_leaf(QString::fromUtf8(row).replace(u' ', u'_'), u"/CN=Lorvu Software"_s,
                        u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s, p.root(), options);
        QTest::newRow(row) << p.sign(pe, leaf) << true << problem << basis;
    };
    strength("leaf signed with MD5", {.key = u"rsa:2048"_s, .digest = u"md5"_s}, u"too weak"_s);
    strength("leaf signed with SHA-1", {.key = u"rsa:2048"_s, .digest = u"sha1"_s}, u"too weak"_s);
    strength("512-bit RSA leaf", {.key = u"rsa:512"_s}, u"too weak"_s);
    strength("1024-bit RSA leaf", {.key = u"rsa:1024"_s}, u"too weak"_s);
    // The counterpart to the refused sizes: without it, a check that refused every RSA key would
    // go unnoticed.
    strength("2048-bit RSA leaf", {.key = u"rsa:2048"_s}, QString());

    // Signed while the certificate was valid, as a trusted timestamp shows.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto days = [&](int n) { return now.addDays(n); };
    const auto code_signing = u"keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"_s;
    // Valid from day -20 to day -10, with today as day 0. The stamps below fall on day -15, inside
    // that span, or on day -5, after it.
    const auto expired = p.make_leaf(u"expired"_s, u"/CN=Lorvu Software"_s, code_signing, p.root(),
                                     {.not_before = days(-20), .not_after = days(-10)});
    const auto authority = p.time_stamping_leaf(u"tsa"_s, p.root(), {.not_before = days(-30), .not_after = days(30)});
    const auto stamped = [&](const TestPki::Identity& signer, const TestPki::Identity& by, int day) {
        // The order is fixed: the stamp covers the signature value, so the file must be signed
        // first.
        return with_timestamp(p.sign(pe, signer), by, days(day));
    };
    QTest::newRow("expired, stamped while valid") << stamped(expired, authority, -15) << true << QString() << basis;
    QTest::newRow("expired, not stamped") << p.sign(pe, expired) << true << u"expired"_s << basis;
    QTest::newRow("expired, stamped after it expired")
        << stamped(expired, authority, -5) << true << u"expired"_s << basis;
    const auto stranger = p.make_root(u"Stranger TSA Root"_s);
    const auto foreign_authority =
        p.time_stamping_leaf(u"foreign-tsa"_s, stranger, {.not_before = days(-30), .not_after = days(30)});
    QTest::newRow("expired, stamped by an untrusted authority")
        << stamped(expired, foreign_authority, -15) << true << u"Zeitstempel nicht anerkannt"_s << basis;
    // This CA names its usages but time stamping is not among them, so it may issue signers of
    // programs and not the authority below.
    const auto signing_ca = p.make_leaf(
        u"signing-ca"_s, u"/CN=Lorvu Test Signing CA"_s,
        u"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\nextendedKeyUsage=codeSigning\n"_s,
        p.root());
    const auto chained_authority =
        p.time_stamping_leaf(u"chained-tsa"_s, signing_ca, {.not_before = days(-30), .not_after = days(30)});
    QTest::newRow("expired, stamped through a CA not for time stamps")
        << stamped(expired, with_chain(chained_authority, signing_ca), -15) << true << u"nicht für Zeitstempel"_s
        << basis;
    // Valid from day -12 only. A stamp of day -15 lies within the signer's validity but before the
    // authority's own.
    const auto late_authority =
        p.time_stamping_leaf(u"late-tsa"_s, p.root(), {.not_before = days(-12), .not_after = days(30)});
    QTest::newRow("expired, stamped before the authority's certificate was valid")
        << stamped(expired, late_authority, -15) << true << u"Zeitstempel nicht anerkannt"_s << basis;
    // Other content gives another signature value, so the stamp made for it is sound in itself and
    // merely belongs elsewhere.
    const QByteArray other_pe = minimal_pe(0x400);
    QTest::newRow("expired, stamp taken from another file")
        << with_timestamps_of(p.sign(pe, expired), with_timestamp(p.sign(other_pe, expired), authority, days(-15)))
        << true << u"Zeitstempel nicht anerkannt"_s << basis;
    // The signer's certificate is valid today and needs no stamp, so a stamp that cannot be
    // trusted must not turn the file away.
    QTest::newRow("valid, stamped by an untrusted authority")
        << stamped(good, foreign_authority, 0) << true << QString() << basis;
    QTest::newRow("expired, countersigned while valid")
        << with_countersignature(p.sign(pe, expired), authority, days(-15)) << true << QString() << basis;
    QTest::newRow("expired, countersigned after it expired")
        << with_countersignature(p.sign(pe, expired), authority, days(-5)) << true << u"expired"_s << basis;
    QTest::newRow("expired, countersigned by an untrusted authority")
        << with_countersignature(p.sign(pe, expired), foreign_authority, days(-15)) << true
        << u"Zeitstempel nicht anerkannt"_s << basis;
    QTest::newRow("expired, countersignature taken from another file")
        << with_timestamps_of(p.sign(pe, expired),
                              with_countersignature(p.sign(other_pe, expired), authority, days(-15)))
        << true << u"Zeitstempel nicht anerkannt"_s << basis;

    basis = u"publisher"_s;
    const auto named = [&](const char* row, const QString& subject, const QString& problem) {
        QTest::newRow(row) << p.sign(pe, p.code_signing_leaf(QString::fromUtf8(row).replace(u' ', u'_'), subject))
                           << true << problem << basis;
    };
    named("longer name", u"/CN=Lorvu Software GmbH"_s, u"statt"_s);
    named("shorter name", u"/CN=Lorvu"_s, u"statt"_s);
    named("other case", u"/CN=lorvu software"_s, u"statt"_s);
    named("name in the organisation only", u"/O=Lorvu Software/CN=Mallory"_s, u"statt"_s);
    // Both names are right; the row is refused because there are two, so the check may not simply
    // take the first match.
    named("two common names", u"/CN=Lorvu Software/CN=Lorvu Software"_s, u"mehrere"_s);
    named("no common name", u"/O=Lorvu Software"_s, u"keinen Herausgeber"_s);
    // Shows that a certificate from leaf_named() passes as such, so the next row can fail only
    // because of its NUL.
    QTest::newRow("common name made byte for byte")
        << p.sign(pe, leaf_named(p, scratch.filePath(u"bytes"_s), "Lorvu Software")) << true << QString() << basis;
    // The length is given because a plain C string would end at the NUL: 14 bytes of name, the NUL
    // and 4 more make 19. Code that read the name as a C string would see exactly the right
    // publisher.
    QTest::newRow("common name with a NUL inside")
        << p.sign(pe, leaf_named(p, scratch.filePath(u"nul"_s), QByteArray("Lorvu Software\0evil", 19))) << true
        << u"Nullzeichen"_s << basis;

    basis = u"chain"_s;
    // The leaf comes straight from the trusted root, so only its own extensions decide.
    const auto usage = [&](const char* row, const QString& extensions, const QString& problem) {
        const auto leaf =
            p.make_leaf(QString::fromUtf8(row).replace(u' ', u'_'), u"/CN=Lorvu Software"_s, extensions, p.root());
        QTest::newRow(row) << p.sign(pe, leaf) << true << problem << basis;
    };
    usage("server-auth leaf", u"keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"_s,
          u"nicht zum Signieren"_s);
    usage("no extended key usage", u"keyUsage=critical,digitalSignature\n"_s, u"nicht zum Signieren"_s);
    usage("no digitalSignature", u"keyUsage=critical,nonRepudiation\nextendedKeyUsage=codeSigning\n"_s,
          u"keine digitale Signatur"_s);
}

#else
void TestCodeSignature::verdict_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("trusted_root");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("basis");

    const QString folder = QStringLiteral(LORVU_SIGNATURE_FIXTURES);
    // Each line is tag, file name, trusted flag, basis and problem, separated by tabs, as
    // verdict() writes them in the Linux build.
    const QList<QByteArray> lines = read_all(folder + u"/rows.tsv"_s).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // Also drops the empty piece that split() leaves after the last newline.
        if (fields.size() != 5)
            continue;
        // The last two fields are swapped here: the file stores basis before problem, while the
        // table's columns run the other way round.
        QTest::newRow(fields[0].constData())
            << read_all(folder + u'/' + QString::fromUtf8(fields[1])) << (fields[2] == "1")
            << QString::fromUtf8(fields[4]) << QString::fromUtf8(fields[3]);
    }
}
#endif

#ifndef Q_OS_WIN
void TestCodeSignature::verdict()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, trusted_root);
    QFETCH(QString, problem);
    QFETCH(QString, basis);

    if (!export_folder.isEmpty()) {
        // "expired, not stamped" becomes "expired__not_stamped.exe". Tags must stay distinct after
        // this, or one exported file would overwrite another.
        const QString name =
            u"%1.exe"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'_').replace(u',', u'_');
        QFile out(export_folder + u'/' + name);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        QFile rows(export_folder + u"/rows.tsv"_s);
        // The slot runs once for each row, so every run adds one line to the file that
        // initTestCase() cleared away.
        QVERIFY(rows.open(QIODevice::Append));
        // An empty problem still leaves its tab in the line, so a row that passes also splits into
        // the five fields the reader demands.
        rows.write(QByteArray(QTest::currentDataTag()) + '\t' + name.toUtf8() + '\t' + (trusted_root ? "1" : "0") +
                   '\t' + basis.toUtf8() + '\t' + problem.toUtf8() + '\n');
    }

    const QString path = scratch.filePath(u"installer.exe"_s);
    // An untrusted row passes an empty list, not an absent one; the absent one is what
    // system_roots_do_not_know_the_test_root() tries.
    const platform::Certificates roots =
        trusted_root ? platform::Certificates{pki->root_certificate().toDer()} : platform::Certificates{};
    const std::optional<QString> found = check(path, file, roots);

    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        QVERIFY2(found, "the file passed");
        QVERIFY2(found->contains(problem), qPrintable(*found));
        // The message must begin with the path of the file it is about.
        QVERIFY(found->startsWith(path));
    }
}
#else
void TestCodeSignature::verdict()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, trusted_root);
    QFETCH(QString, problem);
    QFETCH(QString, basis);

    // read_all() turns a missing file into an empty array, which would otherwise be refused and
    // look like a proper verdict.
    QVERIFY2(!file.isEmpty(), "fixture missing");
    if (basis == u"chain"_s && under_wine())
        QSKIP("Wine's WinVerifyTrust does not judge chain trust (it accepts a missing issuer): not judgeable here");
    if (!trusted_root)
        QSKIP("the system's store decides here, and it holds the test root during this test");

    // Native separators, because check() passes the path on in that form and the message is
    // compared with it below.
    const QString path = QDir::toNativeSeparators(scratch.filePath(u"installer.exe"_s));
    const std::optional<QString> found = check(path, file);
    // The layer leaves these to WinVerifyTrust, and Wine's accepts them
    // where the OpenSSL layer refuses.
    if (under_wine()) {
        // These must stand before the checks they concern. In the named row the next check is
        // expected to fail, and Abort then ends that row; other rows are unaffected.
        QEXPECT_FAIL("other bytes after the signature", "Wine's WinVerifyTrust accepts data after the signature",
                     Abort);
        QEXPECT_FAIL("weak digest", "Wine's WinVerifyTrust accepts a SHA-1 file digest", Abort);
    }
    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        // Without this, reading `found` below would dereference an empty optional.
        QVERIFY2(found, "the file passed");
        QVERIFY(found->startsWith(path));
        // The system's check words its own reasons; the publisher check is
        // ours and says what the OpenSSL layer says.
        if (basis == u"publisher"_s)
            QVERIFY2(found->contains(problem), qPrintable(*found));
    }
}
#endif

void TestCodeSignature::system_roots_do_not_know_the_test_root()
{
#ifdef Q_OS_WIN
    // With the root in the system's store, the refusal tested here could not occur.
    QSKIP("the Windows layer always asks the system's store, which holds the test root during this test");
#else
    // The signature is sound and the publisher right, so the missing root is the only ground for
    // refusal.
    const QByteArray file = pki->sign(minimal_pe(), pki->code_signing_leaf(u"system"_s, u"/CN=Lorvu Software"_s));
    const std::optional<QString> found = check(scratch.filePath(u"installer.exe"_s), file, std::nullopt);
    // When the check wrongly accepts the file there is no message to show, so "passed" is printed
    // in its place.
    QVERIFY2(found && found->contains(u"ungültige Signatur"_s), qPrintable(found.value_or(u"passed"_s)));
#endif
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCodeSignature)
#include "tst_code_signature.moc"
