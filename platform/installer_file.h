#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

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
    // Creates the file. The temporary folder may be shared with other users,
    // so a link, or anything but a regular file of this user, is refused and
    // left as it is; on POSIX so is a folder that belongs to another user, or
    // that others may write without the sticky bit. On POSIX a file that an
    // earlier download left is removed first and a new one made under its
    // name, so that no descriptor opened on the old one reaches the new one;
    // on Windows the file is opened without sharing, which fails while
    // anybody else has it open.
    explicit InstallerFile(const QString& path);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    void write(QByteArrayView chunk);
    // Ends writing. From here on the file cannot be written by anybody else.
    void seal();
    // Throws unless the path still names the sealed file.
    void check_still_at_path() const;
    // Starts the sealed file with `arguments` as a process of its own that
    // outlives this one, without waiting: on POSIX the very file held open,
    // whatever its path names by now; on Windows the held handle keeps the
    // path naming it.
    void start_detached(const QStringList& arguments) const;

    QString path() const { return m_path; }
    NativeFile handle() const { return m_file; }

private:
    QString m_path;
    NativeFile m_file;
    bool m_sealed = false;
};

} // namespace platform
