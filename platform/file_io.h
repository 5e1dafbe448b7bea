#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The two file facilities that the data file needs from the system. Every
// failure throws PlatformError with the system's own text for it.
namespace platform {

// Replaces the file at path with bytes: written to a new file beside it,
// brought to disk and then renamed over it, so that the old content stays
// whole until the new one is complete. Every short write or failed flush
// counts: a full disk is reported, never taken for success.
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

} // namespace platform
