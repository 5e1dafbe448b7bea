#include "platform/file_time.h"

namespace platform {

namespace fs = std::filesystem;

fs::file_time_type last_write_time(const QString& path, std::error_code& ec)
{
    return fs::last_write_time(fs::path(path.toStdU16String()), ec);
}

void set_last_write_time(const QString& path, fs::file_time_type time, std::error_code& ec)
{
    fs::last_write_time(fs::path(path.toStdU16String()), time, ec);
}

} // namespace platform
