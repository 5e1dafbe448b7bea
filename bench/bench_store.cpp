// Median times of load, save and one read-change-write on inventories of
// 100, 1,000 and 10,000 items, in a temporary data folder.
//
//   build/bench/bench_store
//   python3 bench/python_json_baseline.py   (the same files through Python's json)

#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

template <typename F>
double median_ms(int runs, F f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    if (store::prepare_data_folder())
        return 1;

    std::printf("%8s %10s %10s %10s %12s\n", "items", "load ms", "save ms", "modify ms", "file bytes");
    for (int n : {100, 1000, 10000}) {
        store::Bestand bestand;
        for (int i = 0; i < n; ++i)
            bestand.store({QStringLiteral("Gegenstand Nr. %1 äöü").arg(i), i % 17, 10});
        store::save(bestand);

        const int runs = n >= 10000 ? 31 : 101;
        const double load = median_ms(runs, [] { (void)store::load(); });
        const double save = median_ms(runs, [&] { store::save(bestand); });
        qint64 round = 0;
        const double modify = median_ms(runs, [&] {
            store::modify([&](store::Bestand& b) {
                b.find(QStringLiteral("Gegenstand Nr. %1 äöü").arg(n / 2))->ist = ++round;
                return true;
            });
        });
        QFile file(store::db_file());
        std::printf("%8d %10.2f %10.2f %10.2f %12lld\n", n, load, save, modify, (long long)file.size());
    }
    return 0;
}
