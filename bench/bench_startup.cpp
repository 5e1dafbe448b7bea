// Start-up of the program to the first paint of its main window, against a
// bare Qt Widgets window with the same buttons: instructions (callgrind,
// when valgrind is installed), wall time and resident memory when idle,
// each a median of separate processes.
// Run: ./build/bench/bench_startup [rounds]

#include "callgrind.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Program {
    const char* label;
    QString path;
};

QProcessEnvironment environment(const QTemporaryDir& appdata, int idle_ms)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(u"QT_QPA_PLATFORM"_s))
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"APPDATA"_s, appdata.path());
    if (idle_ms >= 0)
        env.insert(u"LORVU_PROBE_IDLE_MS"_s, QString::number(idle_ms));
    return env;
}

// Wall time of one start to the first paint, and the resident memory that
// the program reports after its idle spell (or -1).
std::optional<std::pair<double, qint64>> run(const Program& program, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QStringLiteral(LORVU_ICON_DIR));
    QElapsedTimer timer;
    timer.start();
    process.start(program.path, {});
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not start cleanly: %s\n", program.label,
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    qint64 rss = -1;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("rss_kib "))
            rss = line.mid(8).toLongLong();
    }
    return std::pair{ms, rss};
}

void print_ratio(const char* what, double program, double bare, const char* unit, double goal)
{
    const double ratio = program / bare;
    std::printf("%-22s program %10.1f %s  bare %10.1f %s  ratio %.2fx  (goal <= %.2fx: %s)\n", what, program, unit,
                bare, unit, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 11;
    const QString dir = QCoreApplication::applicationDirPath();
    const Program lorvu{"program", dir + u"/lorvu_startup_probe"_s};
    const Program bare{"bare window", dir + u"/startup_bare"_s};
    QTemporaryDir appdata;

    // Alternating, so that a busy spell of the machine hits both alike.
    QList<double> wall[2], rss[2];
    for (int i = 0; i < rounds; ++i) {
        for (int p = 0; p < 2; ++p) {
            const auto timed = run(p == 0 ? lorvu : bare, environment(appdata, -1));
            const auto idle = run(p == 0 ? lorvu : bare, environment(appdata, 1000));
            if (!timed || !idle)
                return 1;
            wall[p].append(timed->first);
            rss[p].append(double(idle->second));
        }
    }
    std::printf("start-up to the first paint, %d rounds, QT_QPA_PLATFORM=%s\n", rounds,
                qPrintable(environment(appdata, -1).value(u"QT_QPA_PLATFORM"_s)));
    if (bench::callgrind_available()) {
        const auto program =
            bench::instructions(lorvu.path, {}, {}, environment(appdata, -1), QStringLiteral(LORVU_ICON_DIR));
        const auto yardstick =
            bench::instructions(bare.path, {}, {}, environment(appdata, -1), QStringLiteral(LORVU_ICON_DIR));
        if (!program || !yardstick)
            return 1;
        print_ratio("instructions (M)", *program / 1e6, *yardstick / 1e6, "M ", 1.15);
    } else {
        std::printf("valgrind is not installed: no instruction counts\n");
    }
    print_ratio("wall time, median", bench::median(wall[0]), bench::median(wall[1]), "ms", 1.25);
    print_ratio("idle resident, median", bench::median(rss[0]) / 1024, bench::median(rss[1]) / 1024, "MiB", 1.2);
    return 0;
}
