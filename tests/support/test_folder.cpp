#include "support/test_folder.h"

#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

TestFolder::TestFolder()
{
    qputenv("APPDATA", m_dir.path().toUtf8());
    if (const auto failure = store::prepare_data_folder())
        qFatal("cannot prepare the data folder: %s", qUtf8Printable(*failure));
}

QString TestFolder::data_folder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Lorvu"));
}

QString TestFolder::db_file() const
{
    return QDir(data_folder()).filePath(QStringLiteral("bestand.json"));
}

void TestFolder::write_db(const QByteArray& bytes) const
{
    QFile file(db_file());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(db_file()));
}

QByteArray TestFolder::read_db() const
{
    QFile file(db_file());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestFolder::write_items(const QList<store::Item>& items) const
{
    store::Bestand bestand;
    for (const store::Item& item : items)
        bestand.store(item);
    store::save(bestand);
}

#ifdef Q_OS_LINUX
SmallDisk::SmallDisk(int kilobytes)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + 'k';
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    if (!m_mounted)
        return;
    qputenv("APPDATA", m_dir.path().toUtf8());
    if (const auto failure = store::prepare_data_folder())
        qFatal("cannot prepare the data folder: %s", qUtf8Printable(*failure));
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString SmallDisk::data_folder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Lorvu"));
}

void SmallDisk::fill(qint64 keep) const
{
    struct statvfs room {};
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &room) != 0)
        qFatal("statvfs failed");
    const qint64 free_bytes = qint64(room.f_bavail) * qint64(room.f_frsize);
    QFile filler(QDir(data_folder()).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        qFatal("cannot create the filler file");
    // Written until the system refuses, as block rounding makes the free
    // count only an estimate.
    const QByteArray block(512, 'x');
    qint64 wanted = free_bytes - keep;
    while (wanted > 0 && filler.write(block.constData(), qMin<qint64>(block.size(), wanted)) > 0)
        wanted -= block.size();
}

#else

// A tmpfs is Linux's own; elsewhere the full-disk tests skip.
SmallDisk::SmallDisk(int) {}
SmallDisk::~SmallDisk() = default;

QString SmallDisk::data_folder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Lorvu"));
}

void SmallDisk::fill(qint64) const
{
    qFatal("no small file system here");
}

#endif

FailingRead::FailingRead(store::testing::ReadStep step, const QString& text)
{
    store::testing::set_read_failure([step, text](store::testing::ReadStep now) -> std::optional<QString> {
        if (now == step)
            return text;
        return std::nullopt;
    });
}

FailingRead::~FailingRead()
{
    store::testing::set_read_failure({});
}
