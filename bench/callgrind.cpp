/*
 * Runs a program under valgrind's callgrind tool and reads the instruction count back from the
 * output file it leaves in a temporary directory; a median for lists of figures stands beside it.
 */
#include "callgrind.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace bench {

bool callgrind_available()
{
    return !QStandardPaths::findExecutable(u"valgrind"_s).isEmpty();
}

std::optional<qint64> instructions(const QString& program, const QStringList& arguments, const QString& function,
                                   const QProcessEnvironment& environment)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(u"callgrind.out"_s);
    QStringList args{u"--tool=callgrind"_s, u"--callgrind-out-file="_s + out};
    // Counting starts switched off and is toggled on entering and leaving the function.
    if (!function.isEmpty())
        args << u"--collect-atstart=no"_s << u"--toggle-collect="_s + function;
    args << program << arguments;
    QProcess valgrind;
    valgrind.setProcessEnvironment(environment);
    // Standard output is passed through, while standard error stays readable for the message
    // below.
    valgrind.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    valgrind.start(u"valgrind"_s, args);
    if (!valgrind.waitForFinished(600'000) || valgrind.exitStatus() != QProcess::NormalExit ||
        valgrind.exitCode() != 0) {
        std::fprintf(stderr, "callgrind failed: %s\n", valgrind.readAllStandardError().constData());
        return std::nullopt;
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The first number after the colon counts: "totals: 1200 30" gives 1200.
        if (line.startsWith("totals:") || line.startsWith("summary:"))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return std::nullopt;
}

// An even count gives the upper of the two middle values: 4, 1, 3, 2 gives 3. An empty list gives
// 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace bench
