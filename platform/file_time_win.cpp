#include "platform/file_time.h"
#include "platform/wide_text_win.h"

#include <QDir>

#include <chrono>
#include <windows.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// FILETIME counts 100 ns steps from 1601-01-01; the system clock counts from
// 1970. Computed in those steps: in nanoseconds the span overflows 64 bits.
using Ticks = duration<long long, std::ratio<1, 10'000'000>>;
constexpr Ticks FROM_1601_TO_1970 = duration_cast<Ticks>(seconds{11'644'473'600});

class Handle {
public:
    Handle(const QString& path, DWORD access)
        : m_handle(CreateFileW(wide(QDir::toNativeSeparators(path)), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
    }
    ~Handle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::error_code last_error()
{
    return {static_cast<int>(GetLastError()), std::system_category()};
}

} // namespace

fs::file_time_type last_write_time(const QString& path, std::error_code& ec)
{
    ec.clear();
    const Handle file(path, FILE_READ_ATTRIBUTES);
    FILETIME written{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileTime(file.get(), nullptr, nullptr, &written)) {
        ec = last_error();
        return fs::file_time_type::min();
    }
    const Ticks ticks{(static_cast<long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime};
    const sys_time<nanoseconds> system{duration_cast<nanoseconds>(ticks - FROM_1601_TO_1970)};
    return file_clock::from_sys(system);
}

void set_last_write_time(const QString& path, fs::file_time_type time, std::error_code& ec)
{
    ec.clear();
    const auto since_1970 = file_clock::to_sys(time).time_since_epoch();
    const long long ticks = (duration_cast<Ticks>(since_1970) + FROM_1601_TO_1970).count();
    FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    const Handle file(path, FILE_WRITE_ATTRIBUTES);
    if (file.get() == INVALID_HANDLE_VALUE || !SetFileTime(file.get(), nullptr, nullptr, &written))
        ec = last_error();
}

} // namespace platform
