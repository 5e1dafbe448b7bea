#include "support/faulty_file.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#endif

namespace {
const char FILE_NAME[] = "bestand.json";
}

#ifdef Q_OS_LINUX

// Speaks just enough of the kernel's FUSE protocol for one file in the root
// folder: look it up, read its attributes, open, read and close it.
struct FaultyFile::Server {
    static constexpr std::uint64_t FILE_NODE = 2;

    int device = -1;
    QByteArray content;
    qint64 good_bytes = 0;
    std::thread thread;

    void reply(const fuse_in_header& in, int error, const void* payload = nullptr, size_t size = 0) const
    {
        fuse_out_header out{};
        out.len = std::uint32_t(sizeof out + size);
        out.error = -error;
        out.unique = in.unique;
        std::vector<char> message(sizeof out + size);
        std::memcpy(message.data(), &out, sizeof out);
        if (size > 0)
            std::memcpy(message.data() + sizeof out, payload, size);
        (void)::write(device, message.data(), message.size());
    }

    fuse_attr attributes(std::uint64_t node) const
    {
        fuse_attr attr{};
        attr.ino = node;
        attr.uid = ::getuid();
        attr.gid = ::getgid();
        attr.blksize = 4096;
        if (node == FUSE_ROOT_ID) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        } else {
            attr.mode = S_IFREG | 0644;
            attr.nlink = 1;
            attr.size = std::uint64_t(content.size());
            attr.blocks = (attr.size + 511) / 512;
        }
        return attr;
    }

    void handle(const fuse_in_header& in, const char* body)
    {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = 0;
            out.max_background = 1;
            out.congestion_threshold = 1;
            out.max_write = 4096;
            out.time_gran = 1;
            reply(in, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, FILE_NAME) != 0)
                return reply(in, ENOENT);
            fuse_entry_out out{};
            out.nodeid = FILE_NODE;
            out.attr = attributes(FILE_NODE);
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attributes(in.nodeid);
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_OPEN: {
            // Every read comes here, past the page cache.
            fuse_open_out out{};
            out.open_flags = FOPEN_DIRECT_IO;
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_READ: {
            fuse_read_in request{};
            std::memcpy(&request, body, sizeof request);
            const qint64 at = qint64(request.offset);
            if (at >= content.size())
                return reply(in, 0);
            if (at >= good_bytes)
                return reply(in, EIO);
            const qint64 size = std::min({qint64(request.size), good_bytes - at, content.size() - at});
            return reply(in, 0, content.constData() + at, size_t(size));
        }
        case FUSE_FLUSH:
        case FUSE_RELEASE:
            return reply(in, 0);
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer expected
        default:
            return reply(in, ENOSYS);
        }
    }

    void serve()
    {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 65536);
        for (;;) {
            const ssize_t got = ::read(device, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == ENOENT)) // ENOENT: an interrupted request
                continue;
            if (got < ssize_t(sizeof(fuse_in_header)))
                return; // ENODEV once unmounted
            fuse_in_header in{};
            std::memcpy(&in, buffer.data(), sizeof in);
            handle(in, buffer.data() + sizeof in);
        }
    }
};

FaultyFile::FaultyFile(const QByteArray& content, qint64 good_bytes)
{
    auto server = std::make_unique<Server>();
    server->content = content;
    server->good_bytes = good_bytes;
    server->device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server->device < 0)
        return;
    const QByteArray options = "fd=" + QByteArray::number(server->device) +
                               ",rootmode=40000,user_id=" + QByteArray::number(::getuid()) +
                               ",group_id=" + QByteArray::number(::getgid());
    if (::mount("lorvu-faulty", QFile::encodeName(m_dir.path()).constData(), "fuse", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        ::close(server->device);
        return;
    }
    Server* const serving = server.get();
    server->thread = std::thread([serving] { serving->serve(); });
    m_server = std::move(server);
}

FaultyFile::~FaultyFile()
{
    if (!m_server)
        return;
    ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    m_server->thread.join();
    ::close(m_server->device);
}

#else

// FUSE is Linux's; elsewhere the tests that need it skip.
struct FaultyFile::Server {};

FaultyFile::FaultyFile(const QByteArray&, qint64) {}
FaultyFile::~FaultyFile() = default;

#endif

QString FaultyFile::path() const
{
    return QDir(m_dir.path()).filePath(QString::fromLatin1(FILE_NAME));
}
