#include "store/store.h"
#include "ui/theme.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Opening a booking window on 1,000 items against the floor of a bare grid
// of 1,000 push buttons with the same captions, both shown and laid out.
class BenchBooking : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bare_grid();
    void open_booking_window();
    void refresh_booking_window();

private:
    QTemporaryDir m_dir;
    QWidget m_owner;
    store::Bestand m_bestand;
};

constexpr int ITEMS = 1000;

void BenchBooking::initTestCase()
{
    ui::apply_theme(*qApp);
    qputenv("APPDATA", m_dir.path().toUtf8());
    QVERIFY(!store::prepare_data_folder());
    for (int i = 0; i < ITEMS; ++i)
        m_bestand.store({u"Artikel %1"_s.arg(i, 4, 10, QLatin1Char('0')), i % 17, 12});
    store::save(m_bestand);
}

void BenchBooking::bare_grid()
{
    const QList<store::Item> items = m_bestand.sorted();
    QBENCHMARK
    {
        QWidget window(&m_owner, Qt::Window);
        window.resize(500, 500);
        auto* grid = new QGridLayout(&window);
        for (int i = 0; i < items.size(); ++i)
            grid->addWidget(
                new QPushButton(u"%1\n(%2 da)"_s.arg(items[i].name, QString::number(items[i].ist)), &window), i / 3,
                i % 3);
        window.show();
        QCoreApplication::processEvents();
    }
}

void BenchBooking::open_booking_window()
{
    QBENCHMARK
    {
        VerbrauchWindow window(&m_owner);
        window.show();
        QCoreApplication::processEvents();
        QCOMPARE(window.item_buttons().size(), ITEMS);
    }
}

void BenchBooking::refresh_booking_window()
{
    VerbrauchWindow window(&m_owner);
    window.show();
    QCoreApplication::processEvents();
    QBENCHMARK
    {
        window.refresh_ui();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(BenchBooking)
#include "bench_booking.moc"
