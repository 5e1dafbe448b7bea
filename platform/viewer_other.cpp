#include "platform/system.h"
#include "platform/viewer.h"

#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace platform {

std::optional<QString> open_in_viewer(const QString& path)
{
    QProcess process;
    process.setProgram(system_name() == u"Darwin"_s ? u"open"_s : u"xdg-open"_s);
    // An absolute path cannot be mistaken for an option, whatever it begins with.
    process.setArguments({QFileInfo(path).absoluteFilePath()});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return process.errorString();
    process.waitForFinished(-1);
    return std::nullopt;
}

} // namespace platform
