#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/wide_text_win.h"

#include <QDir>
#include <QMutex>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <map>

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <psapi.h>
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

void start_bound_child(QProcess& process, qint64 memory_ceiling)
{
    // Children in a job die when its last handle closes, which is at the end
    // of this process at the latest; one job for each ceiling asked for.
    static QMutex mutex;
    static std::map<qint64, HANDLE> jobs;
    HANDLE job = nullptr;
    {
        const QMutexLocker lock(&mutex);
        HANDLE& made = jobs[memory_ceiling];
        if (!made) {
            made = CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            limits.ProcessMemoryLimit = SIZE_T(memory_ceiling);
            if (made)
                SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        job = made;
    }
    process.start();
    if (job && process.waitForStarted()) {
        if (const HANDLE child =
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()))) {
            AssignProcessToJobObject(job, child);
            CloseHandle(child);
        }
    }
}

qint64 memory_in_use(qint64 id)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(id));
    if (!process)
        return -1;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    const bool read =
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    CloseHandle(process);
    // Under Wine another process's working set stops growing early; its
    // commit does not.
    return read ? qint64(std::max(counters.PrivateUsage, counters.WorkingSetSize)) : -1;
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
