/*
 * Replaces files whole, makes folders and reads files, with the system-specific steps left to
 * detail. A Replacement writes its new file on construction, commit() renames it over the target,
 * and the destructor removes what was not committed. replacement_name and the pattern in
 * remove_unfinished_replacements spell out the same name shape, so a change to one needs the
 * other. A fault set for testing stays in g_read_fault, where read_file looks it up.
 */
#include "platform/file_io.h"

#include "platform/error_text.h"
#include "platform/file_time.h"
#include "platform/platform_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

struct ReadFault {
    QString path;
    qint64 good_bytes = 0;
    std::uint32_t code = 0;
};

std::optional<ReadFault> g_read_fault;

// Compares cleaned paths, so that "a//b" and "a/./b" meet the same fault; a relative path does not
// match its absolute form.
std::optional<ReadFault> fault_for(const QString& path)
{
    if (g_read_fault && QDir::cleanPath(g_read_fault->path) == QDir::cleanPath(path))
        return g_read_fault;
    return std::nullopt;
}

// Enough for most data files in one read; a larger file is read in as
// many steps as it takes.
constexpr qint64 READ_STEP = 1 << 16;

} // namespace

Replacement::Replacement(const QString& path, QByteArrayView bytes,
                         std::optional<std::filesystem::file_time_type> modified)
    : m_path(path)
    , m_new(detail::write_beside(path, bytes))
{
    if (!modified)
        return;
    std::error_code ec;
    set_last_write_time(m_new, *modified, ec);
    if (ec) {
        // The destructor does not run for an object whose constructor throws, so the new file is
        // removed here.
        QFile::remove(m_new);
        throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(m_new), error_text(ec)));
    }
}

Replacement::~Replacement()
{
    if (!m_committed)
        QFile::remove(m_new);
}

void Replacement::commit()
{
    detail::put_in_place(m_new, m_path);
    // Set only after the rename: if that throws, the destructor still removes the new file.
    m_committed = true;
}

void replace_file(const QString& path, QByteArrayView bytes)
{
    Replacement(path, bytes).commit();
}

void create_folder(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so links are asked for as well.
    if (info.exists() || info.isSymLink())
        return;
    // std::filesystem rather than QDir::mkpath, which gives no reason.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), ec);
    if (ec)
        throw PlatformError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), error_text(ec)));
}

// One rule for the new files of every replaced file, so that one clean-up
// finds them all, whichever file they were to replace.
QString detail::replacement_name(const QString& path, std::uint64_t process, unsigned count)
{
    // One arg() call fills all three places at once, so a "%2" within the path stays as it is.
    return u"%1.neu-%2-%3"_s.arg(path, QString::number(process), QString::number(count));
}

void detail::refuse_linked_lock(const QString& path)
{
    throw PlatformError(u"%1 ist eine Verknüpfung, keine Datei; an ihrer Stelle wird keine Sperrdatei angelegt."_s.arg(
        QDir::toNativeSeparators(path)));
}

void remove_unfinished_replacements(const QString& folder, const QString& targets)
{
    if (QFileInfo(folder).isSymLink())
        return;
    // The group makes the anchors hold for the whole of targets: with "a|b", "b.neu-12-0" matches
    // and "xb.neu-12-0" does not.
    const QRegularExpression unfinished(u"^(?:%1)\\.neu-[0-9]+-[0-9]+$"_s.arg(targets));
    QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!file.isSymLink() && unfinished.match(file.fileName()).hasMatch())
            dir.remove(file.fileName());
    }
}

QByteArray read_file(const QString& path)
{
    const std::optional<ReadFault> fault = fault_for(path);
    detail::FileReader file(path);
    QByteArray bytes;
    // One byte more than the size, so that the end shows in the first read.
    bytes.reserve(std::max<qint64>(file.size_hint() + 1, 1024));
    for (;;) {
        qint64 most = std::max<qint64>(bytes.capacity() - bytes.size(), READ_STEP);
        // With good_bytes at 100, the first read asks for at most 100 bytes; once 100 are in, the
        // next round throws.
        if (fault) {
            if (bytes.size() >= fault->good_bytes)
                throw ReadError(ReadError::Step::Read, system_message(fault->code));
            most = std::min(most, fault->good_bytes - bytes.size());
        }
        const qsizetype at = bytes.size();
        bytes.resize(at + most);
        const qint64 got = file.read(bytes.data() + at, most);
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

void testing::set_read_fault(const QString& path, qint64 good_bytes, std::uint32_t code)
{
    if (path.isEmpty())
        g_read_fault.reset();
    else
        g_read_fault = ReadFault{path, good_bytes, code};
}

} // namespace platform
