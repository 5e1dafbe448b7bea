#include "platform/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace platform {

QString system_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#else
    const QString kernel = QSysInfo::kernelType();
    return kernel.isEmpty() ? kernel : kernel.at(0).toUpper() + kernel.mid(1);
#endif
}

QString program_file(const QString& installed, const QString& built)
{
    const QDir bin(QCoreApplication::applicationDirPath());
#ifdef LORVU_BUILD_TREE
    const QString tree = QFileInfo(QStringLiteral(LORVU_BUILD_TREE)).canonicalFilePath();
    if (!tree.isEmpty() && QFileInfo(bin.filePath(QStringLiteral(".."))).canonicalFilePath() == tree)
        return QDir(tree).filePath(built);
#else
    Q_UNUSED(built);
#endif
    return QDir::cleanPath(bin.filePath(installed));
}

} // namespace platform
