#include "platform/code_signature.h"

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

QString system_text(LONG code)
{
    wchar_t* buffer = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const QString text = buffer ? QString::fromWCharArray(buffer).trimmed() : u"Fehler 0x%1"_s.arg(code, 8, 16);
    LocalFree(buffer);
    return text;
}

// The simple display name of the signer certificate that WinVerifyTrust
// verified, read from its state before it is closed.
QString verified_publisher(HANDLE state)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return {};
    const PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    const DWORD size = CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring name(size, L'\0');
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
    return QString::fromWCharArray(name.c_str());
}

} // namespace

std::optional<QString> code_signature_problem(NativeFile file, const QString& path,
                                              const std::optional<QList<QSslCertificate>>& /*trusted_roots*/,
                                              const QString& expected_publisher)
{
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = reinterpret_cast<const wchar_t*>(path.utf16());
    file_info.hFile = reinterpret_cast<HANDLE>(file); // the handle that denies writers

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const QString publisher = status == ERROR_SUCCESS ? verified_publisher(data.hWVTStateData) : QString();
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS)
        return u"%1: %2"_s.arg(path, system_text(status));
    if (publisher != expected_publisher)
        return u"%1: signiert von „%2“ statt „%3“"_s.arg(path, publisher, expected_publisher);
    return std::nullopt;
}

} // namespace platform
