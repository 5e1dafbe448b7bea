#include "platform/file_io.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace platform {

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
