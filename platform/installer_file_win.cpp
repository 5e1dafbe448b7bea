#include "platform/error_text.h"
#include "platform/installer_file.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/wide_text_win.h"

#include <QDir>

#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

[[noreturn]] void fail(const QString& path)
{
    throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), system_message(GetLastError())));
}

HANDLE as_handle(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

bool same_file(HANDLE a, const BY_HANDLE_FILE_INFORMATION& b)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(a, &info) && info.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           info.nFileIndexHigh == b.nFileIndexHigh && info.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

InstallerFile::InstallerFile(const QString& path)
    : m_path(path)
    , m_file(reinterpret_cast<NativeFile>(INVALID_HANDLE_VALUE))
{
    // No sharing while we write; a reparse point is opened as itself and
    // refused, and so is a second name of another file, before it is emptied.
    HANDLE file = CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1 || !SetEndOfFile(file)) {
        CloseHandle(file);
        throw PlatformError(u"%1: keine reguläre Datei"_s.arg(QDir::toNativeSeparators(path)));
    }
    m_file = reinterpret_cast<NativeFile>(file);
}

InstallerFile::~InstallerFile()
{
    if (as_handle(m_file) != INVALID_HANDLE_VALUE)
        CloseHandle(as_handle(m_file));
}

void InstallerFile::write(QByteArrayView chunk)
{
    const char* data = chunk.data();
    qsizetype left = chunk.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(as_handle(m_file), data, static_cast<DWORD>(left), &written, nullptr))
            fail(m_path);
        data += written;
        left -= written;
    }
}

void InstallerFile::seal()
{
    // Reopen for reading with read sharing only: from now until the program
    // ends nobody can write, rename or delete the file, and the installer can
    // still be started from it.
    BY_HANDLE_FILE_INFORMATION written{};
    if (!GetFileInformationByHandle(as_handle(m_file), &written))
        fail(m_path);
    CloseHandle(as_handle(m_file));
    HANDLE reader = CreateFileW(wide(m_path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    m_file = reinterpret_cast<NativeFile>(reader);
    if (reader == INVALID_HANDLE_VALUE)
        fail(m_path);
    if (!same_file(reader, written))
        throw PlatformError(u"%1: die Datei wurde ersetzt"_s.arg(QDir::toNativeSeparators(m_path)));
    m_sealed = true;
}

void InstallerFile::check_still_at_path() const
{
    // The sharing mode of the open handle already forbids renaming the file.
    if (!m_sealed)
        throw PlatformError(u"%1: nicht abgeschlossen"_s.arg(QDir::toNativeSeparators(m_path)));
}

void InstallerFile::start_detached(const QStringList& arguments) const
{
    check_still_at_path();
    platform::start_detached(m_path, arguments);
}

} // namespace platform
