// Opening a booking window on 1,000 items with realistic names (some 400 of
// them too wide for a button), to its first paint, against the floor: a
// bare grid of 1,000 push buttons with the same captions, uncut, in a
// window of the same size with the same scroll area, once in plain Fusion
// and once under the program's theme with the buttons in the same colour
// role and width. Each kind runs in a process of its own: wall time as the
// median of several opens, and, when valgrind is installed, the
// instructions of one open after a first one has warmed the caches.
// Run: ./build/bench/bench_booking [rounds]

#include "callgrind.h"
#include "first_paint.h"
#include "realistic_names.h"
#include "store/store.h"
#include "ui/metrics.h"
#include "ui/theme.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ITEMS = 1000;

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
    std::printf("refresh_ui (median of %d)     %8.1f ms\n", rounds, figures[2].refresh_ms);
    return 0;
}
