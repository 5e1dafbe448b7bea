#include "signature/code_signature.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace signature {

using platform::Certificates;
using platform::NativeFile;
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
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using TsVerifyPtr = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO_free>>;

const char* const SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4";
const char* const SPC_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15";
const char* const SPC_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1";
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

// Level 2 (112-bit security: RSA and DSA keys of 2048 bits, no MD5 or SHA-1
// signatures anywhere in a chain) rather than the minimum level 1: code-signing
// certificates have had to meet it since 2016, and the file digest above already
// refuses anything below SHA-256, so no genuine installer is turned away.
constexpr int SECURITY_LEVEL = 2;

StorePtr trust_store(const std::optional<Certificates>& roots)
{
    StorePtr store(X509_STORE_new());
    if (!store)
        fail(openssl_error());
    if (!roots && X509_STORE_set_default_paths(store.get()) != 1)
        fail(openssl_error());
    for (const QByteArray& der : roots.value_or(Certificates())) {
        const auto* p = reinterpret_cast<const uchar*>(der.constData());
        X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
        if (cert)
            X509_STORE_add_cert(store.get(), cert.get());
    }
    // The usages are checked along the chain below instead of by OpenSSL's
    // purposes, whose one for signed data rejects code-signing certificates.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_get0_param(store.get()), SECURITY_LEVEL);
    return store;
}

QString subject_text(const X509* cert)
{
    char buffer[256];
    X509_NAME_oneline(X509_get_subject_name(cert), buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// What a certificate is checked for: an extended key usage and how to say
// that one is not meant for it.
struct Usage {
    uint32_t bit;
    QString not_meant;
};

Usage code_signing()
{
    return {XKU_CODE_SIGN, u"nicht zum Signieren von Programmen bestimmt"_s};
}

Usage time_stamping()
{
    return {XKU_TIMESTAMP, u"nicht für Zeitstempel bestimmt"_s};
}

// Verifies the chain from `leaf` to a trusted root as of `at` (now when
// nothing), and, as Windows does, that every certificate on it that names
// its usages names `usage`. Failures begin with `what`.
void verify_chain(X509_STORE* store, X509* leaf, STACK_OF(X509) * untrusted, const Usage& usage,
                  std::optional<time_t> at, const QString& what)
{
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, untrusted) != 1)
        fail(openssl_error());
    if (at)
        X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), *at);
    if (X509_verify_cert(ctx.get()) != 1) {
        ERR_clear_error();
        fail(u"%1: %2"_s.arg(what,
                             QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())))));
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(cert) & usage.bit))
            fail(u"%1: „%2“ in der Kette ist %3"_s.arg(what, subject_text(cert), usage.not_meant));
    }
}

void check_signer_usage(X509* signer, const Usage& usage)
{
    const uint32_t flags = X509_get_extension_flags(signer);
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & usage.bit))
        fail(u"das Zertifikat ist "_s + usage.not_meant);
    if (!(flags & EXFLAG_KUSAGE) || !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
        fail(u"das Zertifikat erlaubt keine digitale Signatur"_s);
}

std::optional<time_t> to_time(const ASN1_TIME* time)
{
    struct tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    return ::timegm(&parts);
}

// The single value of the unsigned attribute `oid` of `si`, if it has one.
const ASN1_TYPE* unsigned_attribute(PKCS7_SIGNER_INFO* si, const char* oid)
{
    const ObjectPtr wanted(OBJ_txt2obj(oid, 1));
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        if (wanted && OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), wanted.get()) == 0) {
            if (X509_ATTRIBUTE_count(attribute) != 1)
                fail(u"unlesbarer Zeitstempel"_s);
            return X509_ATTRIBUTE_get0_type(attribute, 0);
        }
    }
    return nullptr;
}

// A time-stamping authority vouches for `time` only with a certificate that
// chains to a trusted root today, is meant for time stamps and was valid then.
void check_authority(X509_STORE* store, X509* authority, STACK_OF(X509) * untrusted, time_t time)
{
    check_signer_usage(authority, time_stamping());
    verify_chain(store, authority, untrusted, time_stamping(), std::nullopt, u"ungültiger Zeitstempel"_s);
    if (X509_cmp_time(X509_get0_notBefore(authority), &time) > 0 ||
        X509_cmp_time(X509_get0_notAfter(authority), &time) < 0)
        fail(u"der Zeitstempel liegt außerhalb der Gültigkeit seines Zertifikats"_s);
}

// The DER of a timestamp attribute's value; nothing without the attribute.
const ASN1_STRING* timestamp_der(const ASN1_TYPE* value)
{
    if (value && value->type != V_ASN1_SEQUENCE)
        fail(u"unlesbarer Zeitstempel"_s);
    return value ? value->value.sequence : nullptr;
}

// An RFC 3161 time-stamp token whose message imprint is the digest of the
// signature value.
std::optional<time_t> rfc3161_time(PKCS7_SIGNER_INFO* si, X509_STORE* store)
{
    const ASN1_STRING* der = timestamp_der(unsigned_attribute(si, SPC_RFC3161_TIMESTAMP));
    if (!der)
        return std::nullopt;
    const uchar* p = der->data;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, der->length));
    if (!token || !PKCS7_type_is_signed(token.get()))
        fail(u"unlesbarer Zeitstempel"_s);
    STACK_OF(PKCS7_SIGNER_INFO)* token_signers = PKCS7_get_signer_info(token.get());
    X509_ALGOR* token_digest = nullptr;
    if (sk_PKCS7_SIGNER_INFO_num(token_signers) != 1)
        fail(u"der Zeitstempel muss genau einen Unterzeichner haben"_s);
    PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(token_signers, 0), nullptr, &token_digest, nullptr);
    if (!token_digest || !is_strong_digest(OBJ_obj2nid(token_digest->algorithm)))
        fail(u"schwaches Prüfsummenverfahren im Zeitstempel"_s);

    // Signature, imprint over the signature value and the authority's
    // time-stamping purpose; the chain is judged again below for its usages.
    TsVerifyPtr ctx(TS_VERIFY_CTX_new());
    if (!ctx || X509_STORE_up_ref(store) != 1)
        fail(openssl_error());
    TS_VERIFY_CTX_set_store(ctx.get(), store);
    TS_VERIFY_CTX_set_data(ctx.get(), BIO_new_mem_buf(si->enc_digest->data, si->enc_digest->length));
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1)
        fail(u"ungültiger Zeitstempel: %1"_s.arg(openssl_error()));

    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    const X509_ALGOR* imprint = info ? TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get())) : nullptr;
    if (!imprint || !is_strong_digest(OBJ_obj2nid(imprint->algorithm)))
        fail(u"schwaches Prüfsummenverfahren im Zeitstempel"_s);
    const std::optional<time_t> time = to_time(TS_TST_INFO_get_time(info.get()));
    STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
    X509* authority = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers); // the certificates themselves belong to the token
    if (!time || !authority)
        fail(u"unlesbarer Zeitstempel"_s);
    check_authority(store, authority, token->d.sign->cert, *time);
    return time;
}

// The older Authenticode countersignature: a signer info over the digest of
// the signature value, whose certificate travels with the signature.
std::optional<time_t> countersignature_time(PKCS7* p7, PKCS7_SIGNER_INFO* si, X509_STORE* store)
{
    const ASN1_STRING* der = timestamp_der(PKCS7_get_attribute(si, NID_pkcs9_countersignature));
    if (!der)
        return std::nullopt;
    const uchar* p = der->data;
    SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->length));
    if (!counter || !counter->issuer_and_serial)
        fail(u"unlesbarer Zeitstempel"_s);
    const int nid = OBJ_obj2nid(counter->digest_alg->algorithm);
    if (!is_strong_digest(nid))
        fail(u"schwaches Prüfsummenverfahren im Zeitstempel"_s);
    X509* authority = X509_find_by_issuer_and_serial(p7->d.sign->cert, counter->issuer_and_serial->issuer,
                                                     counter->issuer_and_serial->serial);
    if (!authority)
        fail(u"das Zertifikat des Zeitstempels fehlt"_s);

    // PKCS7_signatureVerify takes the digest from a digest BIO that has read
    // the countersigned bytes.
    BioPtr digest(BIO_new(BIO_f_md()));
    BIO* data = BIO_new_mem_buf(si->enc_digest->data, si->enc_digest->length);
    if (!digest || !data || BIO_set_md(digest.get(), EVP_get_digestbynid(nid)) != 1) {
        BIO_free(data);
        fail(openssl_error());
    }
    BIO_push(digest.get(), data);
    char buffer[512];
    while (BIO_read(digest.get(), buffer, sizeof buffer) > 0) {
    }
    const int verified = PKCS7_signatureVerify(digest.get(), p7, counter.get(), authority);
    BIO_pop(digest.get());
    BIO_free(data);
    if (verified != 1)
        fail(u"ungültiger Zeitstempel: %1"_s.arg(openssl_error()));

    const ASN1_TYPE* signing_time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    std::optional<time_t> time;
    if (signing_time && signing_time->type == V_ASN1_UTCTIME)
        time = to_time(signing_time->value.utctime);
    else if (signing_time && signing_time->type == V_ASN1_GENERALIZEDTIME)
        time = to_time(signing_time->value.generalizedtime);
    if (!time)
        fail(u"der Zeitstempel nennt keine Zeit"_s);
    check_authority(store, authority, p7->d.sign->cert, *time);
    return time;
}

// When the signature was made, as far as a valid timestamp says; otherwise
// nothing and why the timestamp did not count.
struct SigningTime {
    std::optional<time_t> time;
    QString ignored;
};

SigningTime signing_time(PKCS7* p7, PKCS7_SIGNER_INFO* si, X509_STORE* store)
{
    try {
        if (const std::optional<time_t> time = rfc3161_time(si, store))
            return {time, {}};
        return {countersignature_time(p7, si, store), {}};
    } catch (const Problem& problem) {
        ERR_clear_error();
        return {std::nullopt, problem.text};
    }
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
    if (name.contains(QChar(u'\0')))
        fail(u"der Name des Herausgebers enthält ein Nullzeichen"_s);
    return name;
}

void verify(const PeFile& file, const std::optional<Certificates>& roots, const QString& expected_publisher)
{
    const Layout layout = read_layout(file);
    const Pkcs7Ptr p7 = read_signature(file, layout);
    if (!PKCS7_type_is_signed(p7.get()))
        fail(u"unbekannte Art von Signatur"_s);
    const QByteArrayView body = check_indirect_data(p7.get(), file, layout);

    STACK_OF(PKCS7_SIGNER_INFO)* signer_infos = PKCS7_get_signer_info(p7.get());
    if (!signer_infos || sk_PKCS7_SIGNER_INFO_num(signer_infos) != 1)
        fail(u"die Datei muss genau einen Unterzeichner haben"_s);
    PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signer_infos, 0);
    X509_ALGOR* signer_digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(signer_info, nullptr, &signer_digest, nullptr);
    if (!signer_digest || !is_strong_digest(OBJ_obj2nid(signer_digest->algorithm)))
        fail(u"schwaches Prüfsummenverfahren"_s);

    // The signature over the content here; the chain below, as of the time
    // that a timestamp may vouch for. PKCS7_verify wants the content without
    // its own tag and length.
    const StorePtr store = trust_store(roots);
    BioPtr content(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    if (!content ||
        PKCS7_verify(p7.get(), nullptr, store.get(), content.get(), nullptr, PKCS7_BINARY | PKCS7_NOVERIFY) != 1)
        fail(u"ungültige Signatur: %1"_s.arg(openssl_error()));

    STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if (!signers || sk_X509_num(signers) != 1) {
        sk_X509_free(signers);
        fail(u"die Datei muss genau einen Unterzeichner haben"_s);
    }
    X509* signer = sk_X509_value(signers, 0);
    sk_X509_free(signers); // the certificates themselves belong to p7

    // Signed while the certificate was valid, as a trusted timestamp shows,
    // the file stays valid after the certificate expires.
    check_signer_usage(signer, code_signing());
    const SigningTime signed_at = signing_time(p7.get(), signer_info, store.get());
    try {
        verify_chain(store.get(), signer, p7->d.sign->cert, code_signing(), signed_at.time, u"ungültige Signatur"_s);
    } catch (const Problem& problem) {
        if (signed_at.ignored.isEmpty())
            throw;
        fail(u"%1 (Zeitstempel nicht anerkannt: %2)"_s.arg(problem.text, signed_at.ignored));
    }
    const QString publisher = common_name(signer);
    if (publisher != expected_publisher)
        fail(u"signiert von „%1“ statt „%2“"_s.arg(publisher, expected_publisher));
}

} // namespace

std::optional<QString> code_signature_problem(NativeFile file, const QString& path,
                                              const std::optional<Certificates>& trusted_roots,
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

} // namespace signature
