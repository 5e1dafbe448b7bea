#include "platform/platform_error.h"
#include "platform/process.h"

#include <cstdio>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

using namespace Qt::Literals::StringLiterals;

namespace platform {

void start_detached(const QString& program, const QStringList& arguments)
{
    // ShellExecuteEx rather than CreateProcess: an installer that asks for
    // elevation gets its consent prompt instead of failing to start.
    const QString parameters = arguments.join(u' ');
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = reinterpret_cast<const wchar_t*>(program.utf16());
    info.lpParameters = reinterpret_cast<const wchar_t*>(parameters.utf16());
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const DWORD code = GetLastError();
        wchar_t* buffer = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        const QString why = buffer ? QString::fromWCharArray(buffer).trimmed() : u"Fehler %1"_s.arg(code);
        LocalFree(buffer);
        throw PlatformError(u"%1: %2"_s.arg(program, why));
    }
}

void end_process_now(int status)
{
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status)); // not reached
}

} // namespace platform
