#pragma once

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

// Removes the new files that replace_file(path) left beside path when its
// process was killed midway. Only for a caller that knows that no replace of
// path is running, such as the holder of the lock that all its writers take.
void remove_unfinished_replacements(const QString& path);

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

// The two steps of a Replacement, one form per system.
namespace detail {
// Writes the new file beside path and brings it to disk; gives its name.
QString write_beside(const QString& path, QByteArrayView bytes);
// Renames the new file over path; a failure leaves the new file for its owner to remove.
void put_in_place(const QString& written, const QString& path);
} // namespace detail

} // namespace platform
