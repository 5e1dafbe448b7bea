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
//   pe_probe values KEY      the values of the registry key KEY (below HKCU\),
//                            one "name<TAB>value" a line, in UTF-8, whatever
//                            the console's code page; a DWORD as 0x...
//   pe_probe run LINE        runs the command line LINE as Windows runs an
//                            uninstall entry's command (CreateProcess, no
//                            shell), waits for it and exits with its status
//   pe_probe texts TITLE     the texts of the visible controls in the visible
//                            windows whose title begins with TITLE: for each
//                            window a line "window", then one a line, each
//                            after "enabled" or "disabled", a line break
//                            in one as \n
//
// Exits 1 when FILE lacks what was asked for (with values: when there is no
// such key; with texts: when no such window is there), 2 on wrong arguments; run exits 127 when LINE cannot be
// started.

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

int values(const wchar_t* key)
{
    std::wstring path = key;
    if (path.rfind(L"HKCU\\", 0) == 0)
        path.erase(0, 5);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        std::fprintf(stderr, "no such key\n");
        return 1;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_size = 256;
        DWORD type = 0;
        BYTE data[4096];
        DWORD data_size = sizeof data;
        if (RegEnumValueW(opened, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS)
            break;
        std::wstring value;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            value.assign(reinterpret_cast<const wchar_t*>(data), data_size / sizeof(wchar_t));
            while (!value.empty() && value.back() == L'\0')
                value.pop_back();
        } else if (type == REG_DWORD && data_size == 4) {
            wchar_t number[16];
            std::swprintf(number, 16, L"0x%lx", static_cast<unsigned long>(*reinterpret_cast<const DWORD*>(data)));
            value = number;
        } else {
            continue;
        }
        print(std::wstring(name, name_size) + L"\t" + value + L"\n");
    }
    RegCloseKey(opened);
    return 0;
}

int run(wchar_t* line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start it: %lu\n", GetLastError());
        return 127;
    }
    CloseHandle(process.hThread);
    // The caller's deadline bounds the wait: it ends this probe and the Wine prefix.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}

// The text of a window of another process; a hung one gives none.
std::wstring text_of(HWND window)
{
    wchar_t buffer[1024];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &length))
        return {};
    return std::wstring(buffer, length);
}

struct Search {
    std::wstring title;
    int found = 0;
};

BOOL CALLBACK print_control(HWND control, LPARAM)
{
    if (!IsWindowVisible(control))
        return TRUE;
    const std::wstring text = text_of(control);
    // An icon's text is the number of its resource, no text at all.
    if (text.empty() || text[0] == L'\xffff')
        return TRUE;
    // One line a text: a line break in it is written as \n.
    std::wstring line;
    for (const wchar_t c : text) {
        if (c == L'\n')
            line += L"\\n";
        else if (c != L'\r')
            line += c;
    }
    print((IsWindowEnabled(control) ? L"enabled " : L"disabled ") + line + L"\n");
    return TRUE;
}

BOOL CALLBACK print_window(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window) || text_of(window).rfind(search->title, 0) != 0)
        return TRUE;
    ++search->found;
    print(L"window\n");
    EnumChildWindows(window, print_control, 0);
    return TRUE;
}

int texts(const wchar_t* title)
{
    Search search{.title = title};
    EnumWindows(print_window, reinterpret_cast<LPARAM>(&search));
    if (search.found == 0) {
        std::fprintf(stderr, "no such window\n");
        return 1;
    }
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
        if (command == L"values")
            return values(argv[2]);
        if (command == L"run")
            return run(argv[2]);
        if (command == L"texts")
            return texts(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: pe_probe version|manifest|icons|trust|hold FILE | values KEY | run LINE | texts TITLE\n");
    return 2;
}
