#pragma once

#include "platform/platform_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

// The file facilities that the data file needs from the system. Every
// failure throws PlatformError with the system's own text for it.
namespace platform {

// A new file beside `path` that holds `bytes`, brought to disk, and that
// takes path's place on commit(); dropped uncommitted, it is removed. Every
// short write or failed flush counts: a full disk is reported, never taken
// for success. With `modified`, the new file gets that modification time.
// Lets a caller finish every new file before it replaces any.
class Replacement {
public:
    Replacement(const QString& path, QByteArrayView bytes,
                std::optional<std::filesystem::file_time_type> modified = std::nullopt);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    void commit();

private:
    QString m_path;
    QString m_new;
    bool m_committed = false;
};

// Replaces the file at path with bytes through a Replacement, so that the
// old content stays whole until the new one is complete.
void replace_file(const QString& path, QByteArrayView bytes);

// Creates the folder at path with its missing parents. Anything already at
// the path, folder or not, is left as it is: what is no folder makes the
// writes into it fail with their own text. Throws PlatformError with the
// path and the system's reason.
void create_folder(const QString& path);

// Removes from `folder` every new file that a Replacement of a file whose
// name matches `targets` (a regular expression of whole names) left behind
// when its process was killed midway: plain files of exactly that shape,
// never through a link, and nothing when `folder` itself is a link. Only for
// a caller that knows that no replace in that folder is running, such as
// the holder of the lock that all its writers take.
void remove_unfinished_replacements(const QString& folder, const QString& targets);

// Why a file could not be read: it could not be opened, or a read failed.
// The text is the system's, without the path.
class ReadError : public PlatformError {
public:
    enum class Step { Open, Read };
    ReadError(Step step, const QString& text)
        : PlatformError(text)
        , m_step(step)
    {
    }
    Step step() const { return m_step; }

private:
    Step m_step;
};

// The whole file, read until the system reports its end. A read that fails
// after some bytes fails the whole: a disk gives just that at a bad sector,
// a short read and then an I/O error. Throws ReadError.
QByteArray read_file(const QString& path);

// An exclusive lock on a file that the system drops when its holder ends,
// however it ends, so that a killed process never leaves a lock behind.
// The file is created for the lock and removed when it is released; a file
// that a killed holder left behind is simply locked anew.
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False while another holder, in this process or another, has it.
    bool try_lock();

private:
    QString m_path;
    std::intptr_t m_file;
};

namespace testing {

// Makes every read of the file at `path` give its first `good_bytes` bytes and
// then fail with the system's error `code` (an errno value here, a Win32 code
// on Windows), as a bad sector does. An empty path ends it.
void set_read_fault(const QString& path, qint64 good_bytes, std::uint32_t code);

} // namespace testing

// The steps of a Replacement and of read_file, one form per system.
namespace detail {
// The name of a new file beside path: "<path>.neu-<process>-<count>".
QString replacement_name(const QString& path, std::uint64_t process, unsigned count);
// Writes the new file beside path and brings it to disk; gives its name.
QString write_beside(const QString& path, QByteArrayView bytes);
// Renames the new file over path; a failure leaves the new file for its owner to remove.
void put_in_place(const QString& written, const QString& path);
// A lock file that is a link: refused, so that no file is made where it points.
[[noreturn]] void refuse_linked_lock(const QString& path);

// A file open for reading. Every failure throws ReadError.
class FileReader {
public:
    explicit FileReader(const QString& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size that the system gives for the file; 0 when it gives none.
    qint64 size_hint() const;
    // Reads at most `most` bytes; 0 at the end of the file.
    qint64 read(char* into, qint64 most);

private:
    std::intptr_t m_file;
};
} // namespace detail

} // namespace platform
