#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/wide_text_win.h"

#include <QDir>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

// ShellExecuteEx may hand the request to shell extensions that need COM on
// the calling thread; a thread that has it already keeps its own.
class ComForThisThread {
public:
    ComForThisThread()
        : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {
    }
    ~ComForThisThread()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

private:
    HRESULT m_result;
};

} // namespace

void start_detached(const QString& program, const QStringList& arguments)
{
    ComForThisThread com;
    // ShellExecuteEx rather than CreateProcess: an installer that asks for
    // elevation gets its consent prompt instead of failing to start.
    const QString file = QDir::toNativeSeparators(program);
    const QString parameters = windows_command_line(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide(file);
    info.lpParameters = wide(parameters);
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throw PlatformError(u"%1: %2"_s.arg(file, system_message(GetLastError())));
}

void start_bound_child(QProcess& process)
{
    // Children in this job die when its last handle closes, which is at the
    // end of this process at the latest.
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created)
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    process.start();
    if (job && process.waitForStarted()) {
        if (const HANDLE child =
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()))) {
            AssignProcessToJobObject(job, child);
            CloseHandle(child);
        }
    }
}

void use_binary_standard_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void end_process_now(int status)
{
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status)); // not reached
}

} // namespace platform
