#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/platform_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

[[noreturn]] void fail(const QString& path, int error)
{
    throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), system_message(std::uint32_t(error))),
                        means_no_room(std::uint32_t(error)) ? PlatformError::Cause::NoRoom
                                                            : PlatformError::Cause::Other);
}

[[noreturn]] void read_failed(ReadError::Step step, int error)
{
    throw ReadError(step, system_message(std::uint32_t(error)));
}

// A new file beside the target, with the permissions that a new target would get.
int create_beside(const QString& path, QString& created)
{
    static std::atomic<unsigned> counter{0};
    for (;;) {
        created = detail::replacement_name(path, std::uint64_t(::getpid()), counter++);
        const int fd = ::open(QFile::encodeName(created).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

} // namespace

QString detail::write_beside(const QString& path, QByteArrayView bytes)
{
    QString temporary;
    const int fd = create_beside(path, temporary);
    if (fd < 0)
        fail(path, errno);
    const QByteArray native_temporary = QFile::encodeName(temporary);
    // The file keeps the permissions that the user gave it.
    struct stat existing {};
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    auto give_up = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(native_temporary.constData());
        fail(path, error);
    };
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // a short write is followed by one that tells why
            give_up(n < 0 ? errno : EIO, true);
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        give_up(errno, true);
    if (::close(fd) != 0)
        give_up(errno, false);
    return temporary;
}

void detail::put_in_place(const QString& written, const QString& path)
{
    if (const std::optional<QString> failure = rename_over(written, path))
        throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), *failure));
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

detail::FileReader::FileReader(const QString& path)
    : m_file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
{
    if (m_file < 0)
        read_failed(ReadError::Step::Open, errno);
}

detail::FileReader::~FileReader()
{
    ::close(int(m_file));
}

qint64 detail::FileReader::size_hint() const
{
    struct stat status {};
    return ::fstat(int(m_file), &status) == 0 && S_ISREG(status.st_mode) ? qint64(status.st_size) : 0;
}

qint64 detail::FileReader::read(char* into, qint64 most)
{
    for (;;) {
        const ssize_t got = ::read(int(m_file), into, size_t(most));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            read_failed(ReadError::Step::Read, errno);
    }
}

FileLock::FileLock(const QString& path)
    : m_path(path)
    , m_file(-1)
{
}

// Removed while still locked: whoever opened it meanwhile finds, once the
// lock is theirs, that the path names another file, and tries again.
FileLock::~FileLock()
{
    if (m_file < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_file));
}

bool FileLock::try_lock()
{
    const QByteArray native = QFile::encodeName(m_path);
    for (;;) {
        // Never through a link: a dangling one would make a file where it points.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == ELOOP)
            detail::refuse_linked_lock(m_path);
        if (fd < 0)
            fail(m_path, errno);
        // flock, not fcntl: its locks belong to the open file, so two holders
        // in one process exclude each other as well.
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return false;
            fail(m_path, error);
        }
        struct stat held {};
        struct stat at_path {};
        if (::fstat(fd, &held) == 0 && ::lstat(native.constData(), &at_path) == 0 && held.st_dev == at_path.st_dev &&
            held.st_ino == at_path.st_ino) {
            m_file = fd;
            return true;
        }
        ::close(fd); // its holder removed it before we got the lock
    }
}

} // namespace platform
