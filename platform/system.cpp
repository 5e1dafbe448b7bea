#include "platform/system.h"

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

} // namespace platform
