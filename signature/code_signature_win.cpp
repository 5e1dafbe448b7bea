#include "platform/error_text.h"
#include "platform/wide_text_win.h"
#include "signature/code_signature.h"

#include <QDir>

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace signature {

using platform::Certificates;
using platform::NativeFile;
namespace {

struct Publisher {
    QString name;
    QString problem; // why there is no name
};

// The one common name in the subject of `cert`, read from the decoded
// attributes themselves: the display name would fall back to other
// attributes, take the first of several and end at a NUL.
Publisher common_name(PCCERT_CONTEXT cert)
{
    CERT_NAME_INFO* subject = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, cert->pCertInfo->Subject.pbData,
                             cert->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &subject, &size))
        return {{}, platform::system_message(GetLastError())};
    Publisher publisher;
    int found = 0;
    for (DWORD r = 0; r < subject->cRDN; ++r) {
        const CERT_RDN& rdn = subject->rgRDN[r];
        for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
            const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
            if (std::strcmp(attribute.pszObjId, szOID_COMMON_NAME) != 0)
                continue;
            if (++found != 1)
                continue;
            const auto* text = reinterpret_cast<const wchar_t*>(attribute.Value.pbData);
            auto length = static_cast<qsizetype>(attribute.Value.cbData / sizeof(wchar_t));
            // Some decoders (Wine's) count the string's terminator in the
            // size; only a NUL before it is part of the name.
            if (length > 0 && text[length - 1] == L'\0')
                --length;
            publisher.name = QString::fromWCharArray(text, length);
        }
    }
    LocalFree(subject);
    if (found == 0)
        return {{}, u"das Zertifikat nennt keinen Herausgeber"_s};
    if (found > 1)
        return {{}, u"das Zertifikat nennt mehrere Herausgeber"_s};
    if (publisher.name.contains(QChar(u'\0')))
        return {{}, u"der Name des Herausgebers enthält ein Nullzeichen"_s};
    return publisher;
}

// The publisher of the signer certificate that WinVerifyTrust verified,
// read from its state before it is closed.
Publisher verified_publisher(HANDLE state)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return {{}, u"kein Unterzeichner"_s};
    return common_name(signer->pasCertChain[0].pCert);
}

} // namespace

std::optional<QString> code_signature_problem(NativeFile file, const QString& path,
                                              const std::optional<Certificates>& /*trusted_roots*/,
                                              const QString& expected_publisher)
{
    const QString shown = QDir::toNativeSeparators(path);
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = platform::wide(shown);
    file_info.hFile = reinterpret_cast<HANDLE>(file); // the handle that denies writers

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;

    // The policy verifies a timestamp (RFC 3161 or Authenticode
    // countersignature) itself and then judges the signer at the stamped time,
    // as the OpenSSL layer does; the usages along the chain and weak algorithms
    // follow the system's own rules.
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const Publisher publisher = status == ERROR_SUCCESS ? verified_publisher(data.hWVTStateData) : Publisher{};
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS)
        return u"%1: %2"_s.arg(shown, platform::system_message(static_cast<std::uint32_t>(status)));
    if (!publisher.problem.isEmpty())
        return u"%1: %2"_s.arg(shown, publisher.problem);
    if (publisher.name != expected_publisher)
        return u"%1: signiert von „%2“ statt „%3“"_s.arg(shown, publisher.name, expected_publisher);
    return std::nullopt;
}

} // namespace signature
