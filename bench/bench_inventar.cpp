// The inventory window on 10,000 items with realistic names: wall times of
// opening it (load and table), opening it to the screen, and one add
// (read-change-write and table rebuild); then, counted with callgrind where
// valgrind is installed, its first open up to the first paint against one
// load of the same file.
// Run: ./build/bench/bench_inventar [rounds]

#include "callgrind.h"
#include "first_paint.h"
#include "realistic_names.h"
#include "store/store.h"
#include "support/find_child.h"
#include "ui/theme.h"
#include "windows/inventar_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ITEMS = 10'000;

struct Figures {
    double median = 0, min = 0, max = 0;
};

Figures measure(int rounds, const std::function<void()>& prepare, const std::function<void()>& timed,
                const std::function<void()>& after)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        timed();
        ms.append(timer.nsecsElapsed() / 1e6);
        after();
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.first(), ms.last()};
}

void report(const char* what, const Figures& f, int rounds)
{
    std::printf("%-38s median %7.1f ms  (min %.1f, max %.1f, %d rounds)\n", what, f.median, f.min, f.max, rounds);
}

int rows(const InventarWindow& window)
{
    return window.findChild<QAbstractItemView*>(u"tree"_s)->model()->rowCount();
}

// Callgrind counts inside the functions named measured_* only; what they
// give back is destroyed outside.
Q_NEVER_INLINE std::unique_ptr<InventarWindow> measured_open(QWidget& owner)
{
    auto window = std::make_unique<InventarWindow>(&owner);
    bench::show_until_painted(*window);
    return window;
}

Q_NEVER_INLINE store::Bestand measured_load()
{
    return store::load();
}

int run_counted(const QString& what)
{
    if (store::prepare_data_folder())
        return 1;
    if (what == u"load") {
        (void)store::load();
        return measured_load().size() == ITEMS ? 0 : 1;
    }
    QWidget owner;
    // Fonts, style and the file cache warm, as for a second window.
    {
        InventarWindow first(&owner);
        bench::show_until_painted(first);
    }
    return rows(*measured_open(owner)) == ITEMS ? 0 : 1;
}

std::optional<qint64> count(const QString& what)
{
    return bench::instructions(QCoreApplication::applicationFilePath(), {u"--count"_s, what},
                               u"*measured_"_s + what + u"*"_s);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::apply_theme(app);
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(u"--count"_s); at > 0)
        return run_counted(args.value(at + 1));

    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    if (const auto failure = store::prepare_data_folder()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*failure));
        return 1;
    }
    store::save(bench::realistic_bestand(ITEMS));

    QWidget owner;
    InventarWindow* window = nullptr;

    const Figures open = measure(
        rounds, [] {}, [&] { window = new InventarWindow(&owner); },
        [&] {
            if (rows(*window) != ITEMS)
                qFatal("table has %d rows", rows(*window));
            delete window;
        });
    report("open (load, table fill)", open, rounds);

    const Figures shown = measure(
        rounds, [] {},
        [&] {
            window = new InventarWindow(&owner);
            bench::show_until_painted(*window);
        },
        [&] { delete window; });
    report("open to the first paint", shown, rounds);

    window = new InventarWindow(&owner);
    bench::show_until_painted(*window);
    int n = 0;
    const Figures add = measure(
        rounds,
        [&] {
            find_child<QLineEdit>(*window, "entry_name")->setText(u"neu %1"_s.arg(++n));
            find_child<QLineEdit>(*window, "entry_ist")->setText(u"1"_s);
            find_child<QLineEdit>(*window, "entry_soll")->setText(u"2"_s);
        },
        [&] { window->add_item(); },
        [&] {
            if (!find_child<QLineEdit>(*window, "entry_name")->text().isEmpty())
                qFatal("add_item failed");
        });
    report("add_item (read-change-write, rebuild)", add, rounds);

    // Its share of the add: the table rebuild alone.
    const Figures rebuild = measure(
        rounds, [] {}, [&] { window->update_table(); }, [] {});
    report("  of which update_table", rebuild, rounds);
    delete window;
    // The next figures count the file as saved above, without the adds.
    store::save(bench::realistic_bestand(ITEMS));

    if (!bench::callgrind_available()) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return 0;
    }
    std::fflush(stdout);
    const std::optional<qint64> opened = count(u"open"_s);
    const std::optional<qint64> load = count(u"load"_s);
    if (!opened || !load)
        return 1;
    const double ratio = double(*opened) / double(*load);
    std::printf("first open to the first paint, %d items, against one load: %.2f M / %.2f M = %.2fx  "
                "(goal <= 3.0x: %s)\n",
                ITEMS, *opened / 1e6, *load / 1e6, ratio, ratio <= 3.0 ? "met" : "MISSED");
    return 0;
}
