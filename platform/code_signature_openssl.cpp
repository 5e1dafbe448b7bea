#include "platform/code_signature.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

struct Problem {
    QString text;
};

[[noreturn]] void fail(const QString& text)
{
    throw Problem{text};
}

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
using DigestInfoPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

const char* const SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4";
const char* const SPC_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15";
constexpr quint16 WIN_CERT_REVISION_2_0 = 0x0200;
constexpr quint16 WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;

QString openssl_error()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return u"unbekannter Fehler"_s;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Reads the file through its descriptor, piece by piece: an installer can be
// large, and only its headers and its certificate table are needed whole.
class PeFile {
public:
    explicit PeFile(NativeFile file)
        : m_fd(static_cast<int>(file))
    {
        struct stat status {};
        if (::fstat(m_fd, &status) != 0)
            fail(QString::fromLocal8Bit(std::strerror(errno)));
        m_size = status.st_size;
    }

    qint64 size() const { return m_size; }

    QByteArray read(qint64 offset, qint64 length) const
    {
        if (offset < 0 || length < 0 || offset + length > m_size)
            fail(u"beschädigte PE-Datei"_s);
        QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got =
                ::pread(m_fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), offset + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(QString::fromLocal8Bit(std::strerror(errno)));
            if (got == 0)
                fail(u"die Datei ist kürzer geworden"_s);
            done += got;
        }
        return bytes;
    }

    void digest(EVP_MD_CTX* ctx, qint64 from, qint64 to) const
    {
        constexpr qint64 block = 1 << 16;
        for (qint64 at = from; at < to; at += block) {
            const QByteArray part = read(at, std::min(block, to - at));
            if (EVP_DigestUpdate(ctx, part.constData(), static_cast<size_t>(part.size())) != 1)
                fail(openssl_error());
        }
    }

private:
    int m_fd;
    qint64 m_size = 0;
};

quint32 le32(const QByteArray& b, qint64 offset)
{
    if (offset < 0 || offset + 4 > b.size())
        fail(u"beschädigte PE-Datei"_s);
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, qint64 offset)
{
    if (offset < 0 || offset + 2 > b.size())
        fail(u"beschädigte PE-Datei"_s);
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + offset);
    return quint16(p[0] | p[1] << 8);
}

// Where the parts left out of the image digest lie.
struct Layout {
    qint64 checksum = 0;   // the 4-byte checksum field
    qint64 cert_entry = 0; // the 8-byte certificate-table directory entry
    qint64 table = 0;      // the certificate table: file offset ...
    qint64 table_size = 0; // ... and size
};

Layout read_layout(const PeFile& file)
{
    if (file.size() < 64)
        fail(u"keine ausführbare Windows-Datei"_s);
    const QByteArray dos = file.read(0, 64);
    if (dos[0] != 'M' || dos[1] != 'Z')
        fail(u"keine ausführbare Windows-Datei"_s);
    const qint64 header = le32(dos, 0x3c);
    // Enough for the PE headers up to the largest optional header.
    const QByteArray pe = file.read(0, std::min(file.size(), header + 24 + 0xffff));
    if (header + 24 > pe.size() || pe.mid(header, 4) != QByteArrayView("PE\0\0", 4))
        fail(u"keine ausführbare Windows-Datei"_s);
    const qint64 coff = header + 4;
    const qint64 optional = coff + 20;
    const qint64 optional_size = le16(pe, coff + 16);
    qint64 count_at = 0;
    switch (le16(pe, optional)) {
    case 0x10b: // PE32
        count_at = optional + 92;
        break;
    case 0x20b: // PE32+
        count_at = optional + 108;
        break;
    default:
        fail(u"unbekannter PE-Kopf"_s);
    }
    const qint64 directories = count_at + 4;
    constexpr int security = 4;
    if (le32(pe, count_at) <= security || directories + (security + 1) * 8 > optional + optional_size)
        fail(u"die Datei ist nicht signiert"_s);
    Layout layout;
    layout.checksum = optional + 64;
    layout.cert_entry = directories + security * 8;
    layout.table = le32(pe, layout.cert_entry);
    layout.table_size = le32(pe, layout.cert_entry + 4);
    return layout;
}

// The DER of the one PKCS#7 signature in the certificate table, which must
// close the file, checking that nothing but zero padding follows it.
Pkcs7Ptr read_signature(const PeFile& file, const Layout& layout)
{
    if (layout.table == 0 || layout.table_size == 0)
        fail(u"die Datei ist nicht signiert"_s);
    if (layout.table <= layout.cert_entry || layout.table % 8 != 0 || layout.table + layout.table_size != file.size())
        fail(u"die Signatur steht nicht am Ende der Datei"_s);
    const QByteArray table = file.read(layout.table, layout.table_size);
    const qint64 length = le32(table, 0);
    if (length <= 8 || length > layout.table_size || (length + 7) / 8 * 8 != layout.table_size)
        fail(u"die Datei muss genau eine Signatur tragen"_s);
    if (le16(table, 4) != WIN_CERT_REVISION_2_0 || le16(table, 6) != WIN_CERT_TYPE_PKCS_SIGNED_DATA)
        fail(u"unbekannte Art von Signatur"_s);

    const auto* start = reinterpret_cast<const uchar*>(table.constData() + 8);
    const uchar* p = start;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(length - 8)));
    if (!p7)
        fail(u"unlesbare Signatur: %1"_s.arg(openssl_error()));
    for (qint64 i = 8 + (p - start); i < table.size(); ++i) {
        if (table[i] != 0)
            fail(u"nach der Signatur folgen weitere Daten"_s);
    }
    return p7;
}

struct Element {
    const uchar* start;   // the tag
    const uchar* content; // after tag and length
    long content_length;
    long total_length;
    int tag;
};

Element next_element(const uchar* p, long available)
{
    Element e{p, p, 0, 0, 0};
    int cls = 0;
    const int info = ASN1_get_object(&e.content, &e.content_length, &e.tag, &cls, available);
    if ((info & 0x80) || cls != V_ASN1_UNIVERSAL)
        fail(u"unlesbarer Signaturinhalt"_s);
    e.total_length = static_cast<long>(e.content - p) + e.content_length;
    return e;
}

bool has_oid(const ASN1_OBJECT* object, const char* oid)
{
    ObjectPtr wanted(OBJ_txt2obj(oid, 1));
    return object && wanted && OBJ_cmp(object, wanted.get()) == 0;
}

bool is_strong_digest(int nid)
{
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

// The image digest as the signer saw it: everything before the certificate
// table, without the checksum field and the table's directory entry.
QByteArray image_digest(const PeFile& file, const Layout& layout, const EVP_MD* md)
{
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        fail(openssl_error());
    file.digest(ctx.get(), 0, layout.checksum);
    file.digest(ctx.get(), layout.checksum + 4, layout.cert_entry);
    file.digest(ctx.get(), layout.cert_entry + 8, layout.table);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        fail(openssl_error());
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size));
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }. Gives the body that the signature covers.
QByteArrayView check_indirect_data(const PKCS7* p7, const PeFile& file, const Layout& layout)
{
    const PKCS7* contents = p7->d.sign->contents;
    if (!contents || !has_oid(contents->type, SPC_INDIRECT_DATA) || !contents->d.other ||
        contents->d.other->type != V_ASN1_SEQUENCE)
        fail(u"die Signatur gilt keiner ausführbaren Datei"_s);
    const ASN1_STRING* der = contents->d.other->value.sequence;
    const Element outer = next_element(der->data, der->length);
    if (outer.tag != V_ASN1_SEQUENCE || outer.total_length != der->length)
        fail(u"unlesbarer Signaturinhalt"_s);

    const Element data = next_element(outer.content, outer.content_length);
    if (data.tag != V_ASN1_SEQUENCE)
        fail(u"unlesbarer Signaturinhalt"_s);
    const uchar* oid_at = data.content;
    ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &oid_at, data.content_length));
    if (!has_oid(type.get(), SPC_PE_IMAGE_DATA))
        fail(u"die Signatur gilt keiner ausführbaren Datei"_s);

    const uchar* digest_at = data.start + data.total_length;
    const long rest = outer.content_length - data.total_length;
    DigestInfoPtr digest_info(d2i_X509_SIG(nullptr, &digest_at, rest));
    if (!digest_info || digest_at != outer.content + outer.content_length)
        fail(u"unlesbarer Signaturinhalt"_s);
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* expected = nullptr;
    X509_SIG_get0(digest_info.get(), &algorithm, &expected);
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    if (!is_strong_digest(nid))
        fail(u"schwaches Prüfsummenverfahren"_s);
    const EVP_MD* md = EVP_get_digestbynid(nid);
    const QByteArray actual = image_digest(file, layout, md);
    if (expected->length != actual.size() ||
        CRYPTO_memcmp(expected->data, actual.constData(), static_cast<size_t>(actual.size())) != 0)
        fail(u"die Datei wurde nach dem Signieren verändert"_s);

    return QByteArrayView(reinterpret_cast<const char*>(outer.content), outer.content_length);
}

StorePtr trust_store(const std::optional<QList<QSslCertificate>>& roots)
{
    StorePtr store(X509_STORE_new());
    if (!store)
        fail(openssl_error());
    if (!roots && X509_STORE_set_default_paths(store.get()) != 1)
        fail(openssl_error());
    for (const QSslCertificate& root : roots.value_or(QList<QSslCertificate>())) {
        const QByteArray der = root.toDer();
        const auto* p = reinterpret_cast<const uchar*>(der.constData());
        X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
        if (cert)
            X509_STORE_add_cert(store.get(), cert.get());
    }
    // OpenSSL's default purpose for signed data rejects code-signing
    // certificates; the key usages are checked on the signer below instead.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

void check_signer_usage(X509* signer)
{
    const uint32_t flags = X509_get_extension_flags(signer);
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        fail(u"das Zertifikat ist nicht zum Signieren von Programmen bestimmt"_s);
    if (!(flags & EXFLAG_KUSAGE) || !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
        fail(u"das Zertifikat erlaubt keine digitale Signatur"_s);
}

QString common_name(X509* signer)
{
    const X509_NAME* subject = X509_get_subject_name(signer);
    const int first = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (first < 0)
        fail(u"das Zertifikat nennt keinen Herausgeber"_s);
    if (X509_NAME_get_index_by_NID(subject, NID_commonName, first) >= 0)
        fail(u"das Zertifikat nennt mehrere Herausgeber"_s);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, first)));
    if (length < 0)
        fail(openssl_error());
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return name;
}

void verify(const PeFile& file, const std::optional<QList<QSslCertificate>>& roots, const QString& expected_publisher)
{
    const Layout layout = read_layout(file);
    const Pkcs7Ptr p7 = read_signature(file, layout);
    if (!PKCS7_type_is_signed(p7.get()))
        fail(u"unbekannte Art von Signatur"_s);
    const QByteArrayView body = check_indirect_data(p7.get(), file, layout);

    STACK_OF(PKCS7_SIGNER_INFO)* signer_infos = PKCS7_get_signer_info(p7.get());
    if (!signer_infos || sk_PKCS7_SIGNER_INFO_num(signer_infos) != 1)
        fail(u"die Datei muss genau einen Unterzeichner haben"_s);
    X509_ALGOR* signer_digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(signer_infos, 0), nullptr, &signer_digest, nullptr);
    if (!signer_digest || !is_strong_digest(OBJ_obj2nid(signer_digest->algorithm)))
        fail(u"schwaches Prüfsummenverfahren"_s);

    // PKCS7_verify wants the content without its own tag and length.
    const StorePtr store = trust_store(roots);
    BioPtr content(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    if (!content || PKCS7_verify(p7.get(), nullptr, store.get(), content.get(), nullptr, PKCS7_BINARY) != 1)
        fail(u"ungültige Signatur: %1"_s.arg(openssl_error()));

    STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if (!signers || sk_X509_num(signers) != 1) {
        sk_X509_free(signers);
        fail(u"die Datei muss genau einen Unterzeichner haben"_s);
    }
    X509* signer = sk_X509_value(signers, 0);
    sk_X509_free(signers); // the certificates themselves belong to p7
    check_signer_usage(signer);
    const QString publisher = common_name(signer);
    if (publisher != expected_publisher)
        fail(u"signiert von „%1“ statt „%2“"_s.arg(publisher, expected_publisher));
}

} // namespace

std::optional<QString> code_signature_problem(NativeFile file, const QString& path,
                                              const std::optional<QList<QSslCertificate>>& trusted_roots,
                                              const QString& expected_publisher)
{
    ERR_clear_error();
    try {
        verify(PeFile(file), trusted_roots, expected_publisher);
        return std::nullopt;
    } catch (const Problem& problem) {
        return u"%1: %2"_s.arg(path, problem.text);
    }
}

} // namespace platform
