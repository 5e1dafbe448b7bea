// The store on realistic names (long ones, umlauts): median times of load,
// save and one read-change-write on 100 to 10,000 items; then, counted in
// instructions with callgrind where valgrind is installed, one load of
// 10,000 items against its floor (reading the file and visiting every item
// with simdjson On-Demand, where simdjson was found at build time); loads
// of 100,000 items in layouts other than the program's own (a line end
// after the value, minified, indented otherwise) against the same items in
// that layout; and one search on 100,000 items, which reads the file anew,
// against one load of the same file, with German names and with names in
// five scripts, the one found last in each of them.
//
//   build/bench/bench_store [rounds]
//   python3 bench/python_json_baseline.py   (the same files through Python's json)

#include "app/main_window.h"
#include "callgrind.h"
#include "platform/system.h"
#include "realistic_names.h"
#include "store/data_file.h"
#include "store/store.h"
#include "support/find_child.h"
#include "text/text.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QTemporaryDir>

#ifdef LORVU_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int LOAD_ITEMS = 10'000;
constexpr int SEARCH_ITEMS = 100'000;

// Times each call separately and takes the element at half the sorted list: with 31 runs index 15,
// the true middle; with 4 runs index 2, the larger of the two middle ones. There must be at least
// one run, since an empty list has no element to give.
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

// Callgrind counts inside the functions named measured_* only. The map is
// the load's result: it is destroyed outside.
Q_NEVER_INLINE store::Bestand measured_load()
{
    return store::load();
}

#ifdef LORVU_BENCH_SIMDJSON
// What a load cannot do without: the file's bytes, every name unescaped and
// both counts of every item read as whole numbers.
qint64 visit_every_item(const std::string& path)
{
    // The parser and the padded bytes must outlive doc, which reads from them lazily while the
    // loop runs.
    simdjson::ondemand::parser parser;
    const simdjson::padded_string json = simdjson::padded_string::load(path);
    simdjson::ondemand::document doc = parser.iterate(json);
    // The sum only makes use of every name and count, so that the compiler cannot drop the reads;
    // run_counted() takes 0 as a failure.
    qint64 sum = 0;
    for (simdjson::ondemand::field field : doc.get_object()) {
        const std::string_view name = field.unescaped_key();
        simdjson::ondemand::object item = field.value().get_object();
        sum += qint64(name.size()) + item["ist"].get_int64().value() + item["soll"].get_int64().value();
    }
    return sum;
}

// Kept apart from visit_every_item() so that the warm-up call stays out of the count. Inlined, it
// would leave no function for callgrind's pattern to match.
Q_NEVER_INLINE qint64 measured_floor(const std::string& path)
{
    return visit_every_item(path);
}
#endif

// Answers each dialog at once, so a search runs through with nobody there to close its box. found
// tells whether the latest dialog was an information box, which suchen() shows only for an item it
// has found.
class SilentDialogs : public ui::dialogs::Backend {
public:
    ui::dialogs::Answer show(const ui::dialogs::Request& request) override
    {
        found = request.kind == ui::dialogs::Kind::Information;
        return {};
    }
    bool found = false;
};

Q_NEVER_INLINE void measured_search(MainWindow& window)
{
    window.suchen();
}

// The query: the file's last item, typed in lower case with blanks around.
QString search_query()
{
    const store::Bestand bestand = store::load();
    return bestand.empty() ? QString() : u"  "_s + text::lower((bestand.end() - 1)->name) + u" "_s;
}

// The child process's side of count(): does the work once to warm up, then once inside a measured_
// function. The status is 0 only when the result shows that the work was really done.
int run_counted(const QString& what, int argc, char* argv[])
{
    if (store::prepare_data_folder())
        return 1;
    if (what == u"load") {
        (void)store::load(); // the file in the cache, the allocator warm
        return measured_load().empty() ? 1 : 0;
    }
    if (what == u"floor") {
#ifdef LORVU_BENCH_SIMDJSON
        const std::string path = QFile::encodeName(store::db_file()).toStdString();
        visit_every_item(path);
        const qint64 sum = measured_floor(path);
        // simdjson picks its implementation at run time by the processor's features, and the
        // instruction count depends on that choice.
        std::printf("implementation %s\n", simdjson::get_active_implementation()->name().c_str());
        return sum != 0 ? 0 : 1;
#else
        return 1;
#endif
    }
    if (what == u"search") {
        // QApplication keeps a reference to argc, here the parameter, which lives until after app
        // is destroyed.
        QApplication app(argc, argv);
        SilentDialogs dialogs;
        ui::dialogs::set_backend(&dialogs);
        MainWindow window;
        const QString query = search_query();
        find_child<QLineEdit>(window, "suche_entry")->setText(query);
        window.suchen();
        // suchen() has emptied the field, and with an empty query the measured call would return
        // before loading anything. found is reset as well, so that the status speaks for the
        // measured call and not for the warm-up.
        find_child<QLineEdit>(window, "suche_entry")->setText(query);
        dialogs.found = false;
        measured_search(window);
        // Withdraws the pointer to the local backend before it goes out of scope.
        ui::dialogs::set_backend(nullptr);
        return dialogs.found ? 0 : 1;
    }
    return 1;
}

std::optional<qint64> count(const QString& what, const QProcessEnvironment& env)
{
    // The kind serves as both argument and function name: "load" runs --count load and counts in
    // *measured_load*. A new kind therefore needs a measured_ function of the same name.
    return bench::instructions(QCoreApplication::applicationFilePath(), {u"--count"_s, what},
                               u"*measured_"_s + what + u"*"_s, env);
}

void print_ratio(const char* what, qint64 measured, qint64 floor, double goal)
{
    const double ratio = double(measured) / double(floor);
    std::printf("%-60s %7.2f M / %7.2f M = %5.2fx  (goal <= %.2fx: %s)\n", what, measured / 1e6, floor / 1e6, ratio,
                goal, ratio <= goal ? "met" : "MISSED");
}

QProcessEnvironment child_environment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for each child explicitly, because this process's own APPDATA points to the folder
    // prepared last, the one for the search.
    env.insert(u"APPDATA"_s, dir.path());
    if (!env.contains(u"QT_QPA_PLATFORM"_s))
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// A data folder of its own, holding these bytes as the data file.
bool write_data_file(const QTemporaryDir& dir, const QByteArray& bytes)
{
    qputenv("APPDATA", dir.path().toUtf8());
    if (store::prepare_data_folder())
        return false;
    QFile file(store::db_file());
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same JSON without any white space between its tokens.
QByteArray minified(const QByteArray& json)
{
    QByteArray out;
    out.reserve(json.size());
    bool in_string = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            if (c == '\\')
                out += json[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Two spaces a level instead of four, as many exporters write; the lines
// of the file as written hold no line break inside a string.
QByteArray indented_by_two(const QByteArray& json)
{
    QByteArrayList lines = json.split('\n');
    for (QByteArray& line : lines) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        line.remove(0, spaces / 2);
    }
    return lines.join('\n');
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--count") == 0)
            return run_counted(QString::fromLatin1(argv[i + 1]), argc, argv);
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 0;
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    if (store::prepare_data_folder())
        return 1;

    std::printf("%8s %10s %10s %10s %12s\n", "items", "load ms", "save ms", "modify ms", "file bytes");
    for (int n : {100, 1000, 10000}) {
        const store::Bestand bestand = bench::realistic_bestand(n);
        store::save(bestand);

        const int runs = rounds > 0 ? rounds : (n >= 10000 ? 31 : 101);
        const double load = median_ms(runs, [] { (void)store::load(); });
        const double save = median_ms(runs, [&] { store::save(bestand); });
        qint64 round = 0;
        const QString changed = bench::realistic_name(n / 2);
        const double modify = median_ms(runs, [&] {
            store::modify([&](store::Bestand& b) {
                b.find(changed)->ist = ++round;
                return true;
            });
        });
        QFile file(store::db_file());
        std::printf("%8d %10.2f %10.2f %10.2f %12lld\n", n, load, save, modify, (long long)file.size());
    }

    if (!bench::callgrind_available()) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return 0;
    }
    std::printf("\ninstructions (callgrind), one call after a first one:\n");
    std::fflush(stdout);
    QTemporaryDir load_dir;
    QTemporaryDir search_dir;
    for (const auto& [folder, n] : {std::pair{&load_dir, LOAD_ITEMS}, std::pair{&search_dir, SEARCH_ITEMS}}) {
        qputenv("APPDATA", folder->path().toUtf8());
        if (store::prepare_data_folder())
            return 1;
        const store::Bestand bestand = bench::realistic_bestand(n);
        if (bestand.size() != n)
            qFatal("%lld distinct names of %d", qint64(bestand.size()), n);
        store::save(bestand);
    }
    const QProcessEnvironment load_env = child_environment(load_dir);
    const std::optional<qint64> load = count(u"load"_s, load_env);
    if (!load)
        return 1;
#ifdef LORVU_BENCH_SIMDJSON
    const std::optional<qint64> floor = count(u"floor"_s, load_env);
    if (!floor)
        return 1;
    print_ratio("load of 10,000 items / read + simdjson On-Demand", *load, *floor, 2.0);
#else
    std::printf("load of 10,000 items: %.2f M (simdjson was not found at build time: no floor)\n", *load / 1e6);
#endif
    const QProcessEnvironment search_env = child_environment(search_dir);
    const std::optional<qint64> search = count(u"search"_s, search_env);
    const std::optional<qint64> search_load = count(u"load"_s, search_env);
    if (!search || !search_load)
        return 1;
    print_ratio("search on 100,000 items (found last) / one load", *search, *search_load, 1.2);

    // The same items in other layouts, each against its like in the
    // program's own.
    const store::Bestand layout_items = bench::realistic_bestand(SEARCH_ITEMS);
    const QByteArray own_lf = store::data_file::serialise(layout_items, platform::LineEnd::Lf);
    const QByteArray own_cr_lf = store::data_file::serialise(layout_items, platform::LineEnd::CrLf);
    struct Layout {
        const char* what;
        QByteArray bytes;
        const QByteArray* like;
        double goal;
    };
    const Layout layouts[] = {
        {"load, 100,000 items, LF after the value / without", own_lf + '\n', &own_lf, 1.02},
        {"load, 100,000 items, CR LF file, CR LF after it / without", own_cr_lf + "\r\n", &own_cr_lf, 1.02},
        {"load, 100,000 items, minified / own layout", minified(own_lf), &own_lf, 1.5},
        {"load, 100,000 items, indented by two / own layout", indented_by_two(own_lf), &own_lf, 1.5},
    };
    QHash<const QByteArray*, qint64> own_counts;
    for (const Layout& layout : layouts) {
        if (!own_counts.contains(layout.like)) {
            QTemporaryDir own_dir;
            if (!write_data_file(own_dir, *layout.like))
                return 1;
            const std::optional<qint64> own = count(u"load"_s, child_environment(own_dir));
            if (!own)
                return 1;
            own_counts.insert(layout.like, *own);
        }
        QTemporaryDir layout_dir;
        if (!write_data_file(layout_dir, layout.bytes))
            return 1;
        const std::optional<qint64> other = count(u"load"_s, child_environment(layout_dir));
        if (!other)
            return 1;
        print_ratio(layout.what, *other, own_counts.value(layout.like), layout.goal);
    }

    // Names in five scripts; the query in each of them in turn.
    const char* const script_labels[] = {"Latin", "Cyrillic", "Greek", "CJK", "emoji"};
    for (int script = 0; script < bench::SCRIPT_COUNT; ++script) {
        QTemporaryDir mixed_dir;
        qputenv("APPDATA", mixed_dir.path().toUtf8());
        if (store::prepare_data_folder())
            return 1;
        store::save(bench::mixed_script_bestand(SEARCH_ITEMS, bench::Script(script)));
        const QProcessEnvironment env = child_environment(mixed_dir);
        const std::optional<qint64> mixed_search = count(u"search"_s, env);
        const std::optional<qint64> mixed_load = count(u"load"_s, env);
        if (!mixed_search || !mixed_load)
            return 1;
        const QByteArray what =
            "search, 100,000 names in five scripts, " + QByteArray(script_labels[script]) + " found last / load";
        print_ratio(what.constData(), *mixed_search, *mixed_load, 1.2);
    }
    return 0;
}
