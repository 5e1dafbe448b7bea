// Times the inventory window on a large inventory: opening it (load and
// table fill) and one add (read-change-write and table rebuild).
// Run: ./build/bench/bench_inventar [rounds]

#include "store/store.h"
#include "support/find_child.h"
#include "windows/inventar_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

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

void report(const char* what, const Figures& f, int rounds, double target = 0)
{
    std::printf("%-38s median %7.1f ms  (min %.1f, max %.1f, %d rounds", what, f.median, f.min, f.max, rounds);
    if (target > 0)
        std::printf("; target <= %.0f ms", target);
    std::printf(")\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;

    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    if (const auto failure = store::prepare_data_folder()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*failure));
        return 1;
    }
    store::Bestand bestand;
    // Shuffled names, some with umlauts, so that sorting and escaping do real work.
    for (int i = 0; i < ITEMS; ++i) {
        const QString stem = i % 3 == 0 ? u"Äpfel"_s : u"Gegenstand"_s;
        bestand.store({stem + u' ' + QString::number((i * 7919) % ITEMS).rightJustified(5, u'0'), i % 50, 20});
    }
    store::save(bestand);

    QWidget owner;
    InventarWindow* window = nullptr;

    const Figures open = measure(
        rounds, [] {}, [&] { window = new InventarWindow(&owner); },
        [&] {
            if (find_child<QTreeWidget>(*window, "tree")->topLevelItemCount() != ITEMS)
                qFatal("table has %d rows", find_child<QTreeWidget>(*window, "tree")->topLevelItemCount());
            delete window;
        });
    report("open (load, table fill)", open, rounds, 200);

    // The same, shown and laid out, as the user sees it.
    const Figures shown = measure(
        rounds, [] {},
        [&] {
            window = new InventarWindow(&owner);
            window->show();
            QApplication::processEvents();
        },
        [&] { delete window; });
    report("open and show", shown, rounds, 200);

    window = new InventarWindow(&owner);
    window->show();
    QApplication::processEvents();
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
    report("add_item (read-change-write, rebuild)", add, rounds, 100);

    // Its share of the add: the table rebuild alone.
    const Figures rebuild = measure(
        rounds, [] {}, [&] { window->update_table(); }, [] {});
    report("  of which update_table", rebuild, rounds);
    delete window;
    return 0;
}
