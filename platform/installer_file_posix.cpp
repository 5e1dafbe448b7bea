#include "platform/error_text.h"
#include "platform/installer_file.h"
#include "platform/platform_error.h"
#include "platform/process_posix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

QString errno_text()
{
    return system_message(std::uint32_t(errno));
}

[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), why));
}

} // namespace

InstallerFile::InstallerFile(const QString& path)
    : m_path(path)
    , m_file(-1)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();

    // The folder is checked and then used through one descriptor, so the
    // file lands in the folder that passed. In a folder that others may write
    // without the sticky bit, another user could swap our file for theirs; and
    // the owner of a sticky folder may still rename anything in it, so it has
    // to be ours or the system's.
    const int folder_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        fail(folder, errno_text());
    struct stat folder_status {};
    QString refused;
    if (::fstat(folder_fd, &folder_status) != 0)
        refused = errno_text();
    else if (folder_status.st_uid != ::geteuid() && folder_status.st_uid != 0)
        refused = u"Ordner gehört einem anderen Benutzer"_s;
    else if ((folder_status.st_mode & (S_IWGRP | S_IWOTH)) && !(folder_status.st_mode & S_ISVTX))
        refused = u"Ordner ist für andere beschreibbar"_s;
    if (!refused.isEmpty()) {
        ::close(folder_fd);
        fail(folder, refused);
    }

    // A file left by an earlier download is removed and the download gets a
    // new one under the same name: whoever opened the old one for writing
    // (it may have had other modes then) keeps a descriptor of a file that
    // is no longer here. Only a regular file of this user with no second
    // name is removed; anything else is refused and left as it is.
    const QByteArray name = QFile::encodeName(info.fileName());
    const auto refuse = [&](const QString& why) {
        ::close(folder_fd);
        fail(path, why);
    };
    struct stat existing {};
    if (::fstatat(folder_fd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid() || existing.st_nlink != 1)
            refuse(u"keine reguläre Datei dieses Benutzers"_s);
        if (::unlinkat(folder_fd, name.constData(), 0) != 0 && errno != ENOENT)
            refuse(errno_text());
    } else if (errno != ENOENT) {
        refuse(errno_text());
    }
    // Created here or not at all: a name that somebody made meanwhile is refused.
    const int fd = ::openat(folder_fd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        refuse(errno_text());
    ::close(folder_fd);
    // The mask may have taken bits that the owner needs to start it.
    if (::fchmod(fd, 0700) != 0) {
        const QString why = errno_text();
        ::close(fd);
        fail(path, why);
    }
    m_file = fd;
}

InstallerFile::~InstallerFile()
{
    if (m_file >= 0)
        ::close(static_cast<int>(m_file));
}

void InstallerFile::write(QByteArrayView chunk)
{
    if (m_sealed)
        fail(m_path, u"bereits abgeschlossen"_s);
    const char* data = chunk.data();
    qsizetype left = chunk.size();
    while (left > 0) {
        const ssize_t written = ::write(static_cast<int>(m_file), data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path, errno_text());
        }
        data += written;
        left -= written;
    }
}

void InstallerFile::seal()
{
    // Swap the writing descriptor for a reading one: a file still open for
    // writing cannot be started (ETXTBSY). The file has been mode 0700 and
    // ours since it was opened, so nobody else can have reopened it meanwhile.
    const int writer = static_cast<int>(m_file);
    const int reader = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (reader < 0)
        fail(m_path, errno_text());
    struct stat written {};
    struct stat opened {};
    const bool same = ::fstat(writer, &written) == 0 && ::fstat(reader, &opened) == 0 &&
                      written.st_dev == opened.st_dev && written.st_ino == opened.st_ino;
    ::close(writer);
    m_file = reader;
    if (!same)
        fail(m_path, u"die Datei wurde ersetzt"_s);
    m_sealed = true;
}

void InstallerFile::check_still_at_path() const
{
    struct stat held {};
    struct stat named {};
    if (::fstat(static_cast<int>(m_file), &held) != 0)
        fail(m_path, errno_text());
    if (::lstat(QFile::encodeName(m_path).constData(), &named) != 0)
        fail(m_path, errno_text());
    if (!S_ISREG(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        fail(m_path, u"die Datei wurde ersetzt"_s);
}

void InstallerFile::start_detached(const QStringList& arguments) const
{
    if (!m_sealed)
        fail(m_path, u"nicht abgeschlossen"_s);
    start_file_detached(static_cast<int>(m_file), m_path, arguments);
}

} // namespace platform
