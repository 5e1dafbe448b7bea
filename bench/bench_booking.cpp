// Opening a booking window on 1,000 items with realistic names (some 400 of
// them too wide for a button), to its first paint, against the floor: a
// bare grid of 1,000 push buttons with the same captions, uncut, in a
// window of the same size with the same scroll area, once in plain Fusion
// and once under the program's theme with the buttons in the same colour
// role and width. Each kind runs in a process of its own: wall time as the
// median of several opens, and, when valgrind is installed, the
// instructions of one open after a first one has warmed the caches.
//
// Then, counted with callgrind, the redraw after a booking (refresh_ui up
// to the booked button's paint, after a first booking and redraw) against
// the first open of the same window on the same file, at 1,000, 10,000
// and 20,000 items, and how the redraw grows with the items.
// Run: ./build/bench/bench_booking [rounds]

#include "callgrind.h"
#include "first_paint.h"
#include "realistic_names.h"
#include "store/store.h"
#include "ui/metrics.h"
#include "ui/theme.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ITEMS = 1000;
constexpr int REFRESH_ITEMS[] = {1000, 10'000, 20'000};

enum class Kind { Plain, Themed, Booking };
const char* const KIND_NAMES[] = {"plain", "themed", "booking"};

// The booking window's frame: 500 x 500, a scroll area without a frame
// whose widget is the container of the grid.
std::unique_ptr<QWidget> bare_grid(bool themed)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->resize(500, 500);
    auto* layout = new QVBoxLayout(window.get());
    auto* scroll = new QScrollArea(window.get());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* container = new QWidget;
    scroll->setWidget(container);
    layout->addWidget(scroll);
    auto* grid = new QGridLayout(container);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QList<store::Item> items = store::load().sorted();
    int width = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* button = new QPushButton(u"%1\n(%2 da)"_s.arg(items[i].name, QString::number(items[i].ist)), container);
        if (themed) {
            ui::set_role(button, ui::Role::Primary);
            if (i == 0)
                width = ui::character_width(button, 18);
            button->setFixedWidth(width);
        }
        grid->addWidget(button, int(i / 3), int(i % 3));
    }
    return window;
}

std::unique_ptr<QWidget> make(Kind kind)
{
    if (kind == Kind::Booking)
        return std::make_unique<VerbrauchWindow>(nullptr);
    return bare_grid(kind == Kind::Themed);
}

// What a booking writes: one more of the first item in the window's order,
// the button at the top that the user clicked.
QString book_first_item()
{
    QString name;
    store::modify([&name](store::Bestand& bestand) {
        const QList<store::Item> sorted = bestand.sorted();
        name = sorted.first().name;
        ++bestand.find(name)->ist;
        return true;
    });
    return name;
}

// Made, shown and painted once; destroyed after the clock stops.
std::unique_ptr<QWidget> open_window(Kind kind)
{
    std::unique_ptr<QWidget> window = make(kind);
    bench::show_until_painted(*window);
    return window;
}

// Callgrind counts inside this function only (--toggle-collect).
Q_NEVER_INLINE std::unique_ptr<QWidget> measured_open(Kind kind)
{
    return open_window(kind);
}

// Returns once the widget has painted, or after ten seconds.
bool until_painted(QWidget& widget)
{
    struct Painted : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } filter;
    widget.installEventFilter(&filter);
    QDeadlineTimer deadline(10'000);
    while (!filter.painted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    widget.removeEventFilter(&filter);
    return filter.painted;
}

// The redraw after a booking, until the booked button shows its new stock.
Q_NEVER_INLINE bool measured_refresh(BookingWindow& window, QPushButton& booked)
{
    window.refresh_ui();
    return until_painted(booked);
}

QPushButton* button_of(const BookingWindow& window, const QString& name)
{
    for (QPushButton* button : window.item_buttons()) {
        if (button->property("item_name").toString() == name)
            return button;
    }
    return nullptr;
}

// One process for each count: the first open, or a redraw after a booking
// in a window opened before, each after a first one.
int run_refresh_kind(int items, bool refresh)
{
    if (store::prepare_data_folder() || store::load().size() != items)
        return 1;
    open_window(Kind::Booking).reset();
    if (!refresh) {
        measured_open(Kind::Booking).reset();
        return 0;
    }
    std::unique_ptr<QWidget> window = open_window(Kind::Booking);
    auto& booking = static_cast<BookingWindow&>(*window);
    for (int round = 0; round < 2; ++round) {
        const QString name = book_first_item();
        QPushButton* button = button_of(booking, name);
        if (!button)
            return 1;
        const QString before = button->text();
        const bool painted =
            round == 0 ? (booking.refresh_ui(), until_painted(*button)) : measured_refresh(booking, *button);
        // The same button, with the booked stock.
        if (!painted || button_of(booking, name) != button || button->text() == before)
            return 1;
    }
    return 0;
}

int run_kind(Kind kind, int rounds, bool counted)
{
    if (store::prepare_data_folder() || store::load().size() != ITEMS)
        return 1;
    if (kind == Kind::Plain)
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    open_window(kind).reset(); // fonts, style and file cache warm
    if (counted) {
        measured_open(kind).reset();
        return 0;
    }
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> window = open_window(kind);
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("median_ms %.3f\n", bench::median(ms));
    if (kind == Kind::Booking) {
        // A redraw after a booking, in an open window.
        std::unique_ptr<QWidget> window = open_window(kind);
        auto* booking = static_cast<BookingWindow*>(window.get());
        int cut = 0;
        for (const QPushButton* button : booking->item_buttons())
            cut += button->toolTip().isEmpty() ? 0 : 1;
        std::printf("cut %d\n", cut);
        QList<double> refresh;
        for (int i = 0; i < rounds; ++i) {
            book_first_item();
            QElapsedTimer timer;
            timer.start();
            booking->refresh_ui();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            refresh.append(timer.nsecsElapsed() / 1e6);
        }
        std::printf("refresh_ms %.3f\n", bench::median(refresh));
    }
    return 0;
}

struct Figures {
    double median_ms = 0;
    double refresh_ms = 0;
    int cut = 0;
    std::optional<qint64> instructions;
};

std::optional<Figures> measure(Kind kind, int rounds, const QProcessEnvironment& env)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString name = QString::fromLatin1(KIND_NAMES[int(kind)]);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(self, {u"--kind"_s, name, u"--rounds"_s, QString::number(rounds)});
    if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", KIND_NAMES[int(kind)], child.readAllStandardError().constData());
        return std::nullopt;
    }
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("median_ms "))
            figures.median_ms = line.mid(10).toDouble();
        else if (line.startsWith("refresh_ms "))
            figures.refresh_ms = line.mid(11).toDouble();
        else if (line.startsWith("cut "))
            figures.cut = line.mid(4).toInt();
    }
    if (bench::callgrind_available())
        figures.instructions =
            bench::instructions(self, {u"--kind"_s, name, u"--counted"_s}, u"*measured_open*"_s, env);
    return figures;
}

void print_ratio(const char* what, const Figures& a, const Figures& b, double goal)
{
    std::printf("%-28s wall %5.2fx", what, a.median_ms / b.median_ms);
    if (a.instructions && b.instructions) {
        const double ratio = double(*a.instructions) / double(*b.instructions);
        std::printf("   instructions %5.2fx", ratio);
        if (goal > 0)
            std::printf("   (goal <= %.1fx: %s)", goal, ratio <= goal ? "met" : "MISSED");
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::apply_theme(app);
    const QStringList args = QCoreApplication::arguments();

    if (const qsizetype at = args.indexOf(u"--refresh-of"_s); at > 0)
        return run_refresh_kind(args.value(at + 1).toInt(), args.value(at + 2) == u"refresh"_s);
    if (const qsizetype at = args.indexOf(u"--kind"_s); at > 0) {
        const Kind kind = Kind(QByteArrayList{"plain", "themed", "booking"}.indexOf(args.value(at + 1).toLatin1()));
        const qsizetype rounds_at = args.indexOf(u"--rounds"_s);
        const int rounds = rounds_at > 0 ? args.value(rounds_at + 1).toInt() : 1;
        return run_kind(kind, rounds, args.contains(u"--counted"_s));
    }

    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    if (const std::optional<QString> failure = store::prepare_data_folder()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*failure));
        return 1;
    }
    store::save(bench::realistic_bestand(ITEMS));

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::printf("open + first paint, %d items, 500 x 500 with a scroll area; wall: median of %d opens\n", ITEMS,
                rounds);
    std::fflush(stdout);
    Figures figures[3];
    const char* const labels[] = {"bare grid, plain Fusion", "bare grid, theme + role", "booking window"};
    for (int k = 0; k < 3; ++k) {
        const std::optional<Figures> f = measure(Kind(k), rounds, env);
        if (!f)
            return 1;
        figures[k] = *f;
        std::printf("%-28s %8.1f ms", labels[k], f->median_ms);
        if (f->instructions)
            std::printf("   %8.1f M instructions", *f->instructions / 1e6);
        std::printf("\n");
    }
    if (!figures[0].instructions)
        std::printf("valgrind is not installed: wall time only\n");
    std::printf("captions cut in the booking window: %d of %d\n", figures[2].cut, ITEMS);
    print_ratio("booking / plain grid", figures[2], figures[0], 1.1);
    print_ratio("booking / themed grid", figures[2], figures[1], 0);
    print_ratio("themed grid / plain grid", figures[1], figures[0], 0);
    std::printf("refresh_ui after a booking (median of %d) %8.1f ms\n", rounds, figures[2].refresh_ms);
    if (!figures[0].instructions)
        return 0;

    std::printf("\nredraw after a booking / first open, same window and file, instructions (callgrind):\n");
    std::fflush(stdout);
    QList<double> refresh_counts;
    for (const int items : REFRESH_ITEMS) {
        QTemporaryDir items_dir;
        QProcessEnvironment items_env = env;
        items_env.insert(u"APPDATA"_s, items_dir.path());
        qputenv("APPDATA", items_dir.path().toUtf8());
        if (store::prepare_data_folder())
            return 1;
        store::save(bench::realistic_bestand(items));
        const QString self = QCoreApplication::applicationFilePath();
        const QString n = QString::number(items);
        const std::optional<qint64> open =
            bench::instructions(self, {u"--refresh-of"_s, n, u"open"_s}, u"*measured_open*"_s, items_env);
        const std::optional<qint64> refresh =
            bench::instructions(self, {u"--refresh-of"_s, n, u"refresh"_s}, u"*measured_refresh*"_s, items_env);
        if (!open || !refresh)
            return 1;
        refresh_counts.append(double(*refresh));
        const double share = 100.0 * double(*refresh) / double(*open);
        std::printf("%6d items: redraw %8.2f M / first open %9.2f M = %5.2f %%", items, *refresh / 1e6, *open / 1e6,
                    share);
        if (items == 10'000)
            std::printf("  (goal <= 2 %%: %s)", share <= 2.0 ? "met" : "MISSED");
        std::printf("\n");
    }
    const auto exponent = [&refresh_counts](int from, int to) {
        return std::log(refresh_counts.at(to) / refresh_counts.at(from)) /
               std::log(double(REFRESH_ITEMS[to]) / double(REFRESH_ITEMS[from]));
    };
    std::printf("growth of the redraw: exponent %.2f from %d to %d items, %.2f from %d to %d;\n", exponent(0, 1),
                REFRESH_ITEMS[0], REFRESH_ITEMS[1], exponent(1, 2), REFRESH_ITEMS[1], REFRESH_ITEMS[2]);
    std::printf("  %.2f from %d to %d items  (goal <= 1.0, linear: %s)\n", exponent(0, 2), REFRESH_ITEMS[0],
                REFRESH_ITEMS[2], exponent(0, 2) <= 1.0 ? "met" : "MISSED");
    return 0;
}
