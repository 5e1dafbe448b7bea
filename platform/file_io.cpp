#include "platform/file_io.h"

#include "platform/error_text.h"
#include "platform/file_time.h"
#include "platform/platform_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace platform {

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
    m_committed = true;
}

void replace_file(const QString& path, QByteArrayView bytes)
{
    Replacement(path, bytes).commit();
}

// The new files are named "<target>.neu-<process>-<count>" on every system.
void remove_unfinished_replacements(const QString& path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QStringList unfinished =
        folder.entryList({target.fileName() + u".neu-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : unfinished)
        folder.remove(name);
}

} // namespace platform
