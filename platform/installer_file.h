#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace platform {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;

// The downloaded installer from its first byte to its start. The file stays
// open the whole time, so the bytes that the signature check reads are the
// bytes that are started: once sealed, nobody but this user can change the
// file or put another one at its path. Every failure throws PlatformError.
class InstallerFile {
public:
    // Creates the file or empties it. The temporary folder may be shared with
    // other users, so a link, or anything but a regular file of this user, is
    // refused and left as it is.
    explicit InstallerFile(const QString& path);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    void write(QByteArrayView chunk);
    // Ends writing. From here on the file cannot be written by anybody else.
    void seal();
    // Throws unless the path still names the sealed file.
    void check_still_at_path() const;

    QString path() const { return m_path; }
    NativeFile handle() const { return m_file; }

private:
    QString m_path;
    NativeFile m_file;
    bool m_sealed = false;
};

} // namespace platform
