#pragma once

#include <QString>

#include <filesystem>
#include <system_error>

namespace platform {

// A file's last-modification time read and set at the file system's full
// precision (nanoseconds here, 100 ns steps on Windows, where the C++
// library keeps whole seconds only).
std::filesystem::file_time_type last_write_time(const QString& path, std::error_code& ec);
void set_last_write_time(const QString& path, std::filesystem::file_time_type time, std::error_code& ec);

} // namespace platform
