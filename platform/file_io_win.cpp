#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/platform_error.h"
#include "platform/wide_text_win.h"

#include <QDir>

#include <atomic>
#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

[[noreturn]] void fail(const QString& path, DWORD code)
{
    throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), system_message(code)),
                        means_no_room(code) ? PlatformError::Cause::NoRoom : PlatformError::Cause::Other);
}

HANDLE as_handle(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

HANDLE create_beside(const QString& path, QString& created)
{
    static std::atomic<unsigned> counter{0};
    for (;;) {
        created = detail::replacement_name(path, GetCurrentProcessId(), counter++);
        const HANDLE file =
            CreateFileW(wide(created), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
}

} // namespace

QString detail::write_beside(const QString& path, QByteArrayView bytes)
{
    QString temporary;
    const HANDLE file = create_beside(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        fail(path, GetLastError());
    auto give_up = [&](DWORD code, bool open) {
        if (open)
            CloseHandle(file);
        DeleteFileW(wide(temporary));
        fail(path, code);
    };
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr))
            give_up(GetLastError(), true);
        if (written == 0)
            give_up(ERROR_DISK_FULL, true);
        p += written;
        left -= written;
    }
    if (!FlushFileBuffers(file))
        give_up(GetLastError(), true);
    if (!CloseHandle(file))
        give_up(GetLastError(), false);
    return temporary;
}

void detail::put_in_place(const QString& written, const QString& path)
{
    // Waits out a reader that holds the file open for a moment.
    if (const std::optional<QString> failure = rename_over(written, path))
        throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), *failure));
}

// Others may go on reading, writing, renaming and deleting: a save of
// another instance must not wait for this reader.
detail::FileReader::FileReader(const QString& path)
    : m_file(reinterpret_cast<std::intptr_t>(CreateFileW(wide(QDir::toNativeSeparators(path)), GENERIC_READ,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)))
{
    if (as_handle(m_file) == INVALID_HANDLE_VALUE)
        throw ReadError(ReadError::Step::Open, system_message(GetLastError()));
}

detail::FileReader::~FileReader()
{
    CloseHandle(as_handle(m_file));
}

qint64 detail::FileReader::size_hint() const
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(as_handle(m_file), &size) ? qint64(size.QuadPart) : 0;
}

qint64 detail::FileReader::read(char* into, qint64 most)
{
    DWORD got = 0;
    if (!ReadFile(as_handle(m_file), into, DWORD(std::min<qint64>(most, 1 << 30)), &got, nullptr))
        throw ReadError(ReadError::Step::Read, system_message(GetLastError()));
    return qint64(got);
}

FileLock::FileLock(const QString& path)
    : m_path(path)
    , m_file(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))
{
}

FileLock::~FileLock()
{
    const HANDLE file = reinterpret_cast<HANDLE>(m_file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

bool FileLock::try_lock()
{
    // Opened without sharing: nobody else can open it while this handle
    // lives, and the system closes the handle and removes the file when the
    // holder ends, however it ends.
    // Never through a link: a dangling one would make a file where it points.
    const DWORD attributes = GetFileAttributesW(wide(m_path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        detail::refuse_linked_lock(m_path);
    const HANDLE file =
        CreateFileW(wide(m_path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        m_file = reinterpret_cast<std::intptr_t>(file);
        return true;
    }
    const DWORD code = GetLastError();
    // Access is denied while the last holder's file is being removed.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
        return false;
    fail(m_path, code);
}

} // namespace platform
