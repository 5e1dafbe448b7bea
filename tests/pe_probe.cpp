// What Windows reads from a program file, for tst_program_files and the
// update loop under Wine, and the test root among the user's trusted roots:
//
//   pe_probe version FILE    the version resource, one name=value a line
//   pe_probe manifest FILE   the embedded manifest
//   pe_probe icons FILE      the sizes in the main icon group, one a line
//   pe_probe trust FILE.der  adds the certificate to the user's trusted roots
//   pe_probe hold FILE       holds FILE open for writing, sharing reading and
//                            writing only, until standard input ends; says
//                            "held" once it does
//
// Exits 1 when FILE lacks what was asked for, 2 on wrong arguments.

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

void print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int version(const wchar_t* file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, data.data())) {
        std::fprintf(stderr, "no version resource\n");
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("fixed=%u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
                    unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                    unsigned(LOWORD(fixed->dwFileVersionLS)));
    }
    struct Translation {
        WORD language;
        WORD code_page;
    }* translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "no translation\n");
        return 1;
    }
    std::printf("translation=%04x%04x\n", translation->language, translation->code_page);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t query[128];
        std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->code_page,
                      name);
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && value)
            print(std::wstring(name) + L"=" + value + L"\n");
    }
    return 0;
}

// The resource `id` of `type` in `file`, or nothing.
std::string resource(const wchar_t* file, const wchar_t* type, const wchar_t* id)
{
    const HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {};
    std::string bytes;
    if (const HRSRC found = FindResourceW(module, id, type)) {
        const HGLOBAL loaded = LoadResource(module, found);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (data)
            bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

int manifest(const wchar_t* file)
{
    const std::string text = resource(file, MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    if (text.empty()) {
        std::fprintf(stderr, "no manifest\n");
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int icons(const wchar_t* file)
{
    // A group icon: a six-byte header whose last word counts the entries,
    // then fourteen bytes an entry, width first (0 for 256).
    const std::string group = resource(file, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(1));
    if (group.size() < 6) {
        std::fprintf(stderr, "no icon\n");
        return 1;
    }
    const auto count = size_t(unsigned(group[4]) | unsigned(group[5]) << 8);
    for (size_t i = 0; i < count && 6 + i * 14 < group.size(); ++i) {
        const unsigned width = static_cast<unsigned char>(group[6 + i * 14]);
        std::printf("%u\n", width == 0 ? 256u : width);
    }
    return 0;
}

int trust(const wchar_t* file)
{
    const HANDLE handle =
        CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the certificate\n");
        return 1;
    }
    std::vector<BYTE> der(GetFileSize(handle, nullptr));
    DWORD read = 0;
    const bool complete = ReadFile(handle, der.data(), DWORD(der.size()), &read, nullptr) && read == der.size();
    CloseHandle(handle);
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    const bool added = complete && store &&
                       CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store)
        CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "cannot add the certificate: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}

int hold(const wchar_t* file)
{
    const HANDLE handle = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    CloseHandle(handle);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    // Lines end in LF, and a manifest goes out byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3) {
        const std::wstring command = argv[1];
        if (command == L"version")
            return version(argv[2]);
        if (command == L"manifest")
            return manifest(argv[2]);
        if (command == L"icons")
            return icons(argv[2]);
        if (command == L"trust")
            return trust(argv[2]);
        if (command == L"hold")
            return hold(argv[2]);
    }
    std::fprintf(stderr, "usage: pe_probe version|manifest|icons|trust|hold FILE\n");
    return 2;
}
