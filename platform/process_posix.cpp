#include "platform/platform_error.h"
#include "platform/process.h"

#include <QProcess>

#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {

void start_detached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw PlatformError(u"%1: %2"_s.arg(program, process.errorString()));
}

void end_process_now(int status)
{
    std::fflush(stdout);
    ::_exit(status);
}

} // namespace platform
