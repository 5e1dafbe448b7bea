#include "app/main_window.h"
#include "store/store.h"
#include "support/dialog_script.h"
#include "support/test_folder.h"
#include "ui/metrics.h"
#include "ui/theme.h"
#include "windows/auffuellen_window.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using ui::dialogs::Kind;
using ui::dialogs::Request;

namespace {

constexpr qint64 MAX = std::numeric_limits<qint64>::max();

std::unique_ptr<BookingWindow> open_window(bool refill, QWidget* owner)
{
    std::unique_ptr<BookingWindow> w;
    if (refill)
        w = std::make_unique<AuffuellenWindow>(owner);
    else
        w = std::make_unique<VerbrauchWindow>(owner);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// The data file in a valid form that differs from the one the store writes,
// so that a test can tell whether the file was rewritten.
QByteArray compact(const QList<store::Item>& items)
{
    QByteArray bytes = "{";
    for (const store::Item& item : items) {
        if (bytes.size() > 1)
            bytes += ',';
        bytes += '"' + item.name.toUtf8() + "\":{\"soll\":" + QByteArray::number(item.soll) +
                 ",\"ist\":" + QByteArray::number(item.ist) + '}';
    }
    return bytes + '}';
}

QString caption(bool refill, const QString& name, qint64 ist, qint64 soll)
{
    if (refill)
        return name + u"\n(Ist: "_s + QString::number(ist) + u" / Soll: "_s + QString::number(soll) + u')';
    return name + u"\n("_s + QString::number(ist) + u" da)"_s;
}

// The caption a button stands for: the tooltip holds it where the text is cut.
QString full_caption(const QPushButton* button)
{
    if (!button->toolTip().isEmpty())
        return button->toolTip();
    return QString(button->text()).replace(u"&&"_s, u"&"_s);
}

QPushButton* button_for(const BookingWindow& w, const QString& name)
{
    for (QPushButton* button : w.item_buttons()) {
        if (full_caption(button).section(u'\n', 0, 0) == name)
            return button;
    }
    return nullptr;
}

QStringList captions(const BookingWindow& w)
{
    QStringList list;
    for (const QPushButton* button : w.item_buttons())
        list << full_caption(button);
    return list;
}

void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void book(BookingWindow& w, const QString& name)
{
    QPushButton* button = button_for(w, name);
    QVERIFY2(button, qPrintable(u"no button for "_s + name));
    QTest::mouseClick(button, Qt::LeftButton);
    flush_deletions();
}

qint64 ist_in_file(const QString& name)
{
    const store::Bestand bestand = store::load();
    const store::Item* item = bestand.find(name);
    return item ? item->ist : -999;
}

QList<QPointer<QPushButton>> guarded(const QList<QPushButton*>& buttons)
{
    QList<QPointer<QPushButton>> list;
    for (QPushButton* b : buttons)
        list << b;
    return list;
}

} // namespace

class TestBookingWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void window_texts_data();
    void window_texts();
    void grid_order_data();
    void grid_order();
    void grid_geometry();
    void empty_inventory_data();
    void empty_inventory();
    void captions_that_need_care();
    void button_heights_data();
    void button_heights();
    void refill_stock_line();
    void booking_data();
    void booking();
    void cancel_data();
    void cancel();
    void redraw_reads_the_file();
    void two_windows_lose_no_booking();
    void item_gone_from_the_file_data();
    void item_gone_from_the_file();
    void write_failure_data();
    void write_failure();
    void scrolls_when_the_grid_is_taller();
    void keyboard_booking();
    void main_menu_opens_new_windows();

private:
    QWidget m_owner;
};

void TestBookingWindows::initTestCase()
{
    ui::apply_theme(*qApp);
}

void TestBookingWindows::window_texts_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Verbrauch") << false << u"VerbrauchWindow"_s << u"Lorvu - Verbrauch erfassen"_s
                               << u"Was wurde verbraucht?"_s << u"Milch\n(-3 da)"_s;
    QTest::newRow("Auffüllen") << true << u"AuffuellenWindow"_s << u"Lorvu - Bestand auffüllen"_s
                               << u"Welchen Gegenstand auffüllen?"_s << u"Milch\n(Ist: -3 / Soll: 5)"_s;
}

void TestBookingWindows::window_texts()
{
    QFETCH(bool, refill);
    QFETCH(QString, class_name);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, caption);

    TestFolder folder;
    folder.write_items({{u"Milch"_s, -3, 5}});
    auto w = open_window(refill, &m_owner);

    QCOMPARE(w->objectName(), class_name);
    QCOMPARE(w->windowTitle(), title);
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), &m_owner);
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w->size(), QSize(500, 500));
    QCOMPARE(w->findChild<QFrame*>(u"main_frame"_s), w->main_frame);
    QCOMPARE(w->findChild<QFrame*>(u"button_container"_s), w->button_container);

    auto* label = w->main_frame->findChild<QLabel*>(u"heading"_s);
    QCOMPARE(label->text(), heading);
    QCOMPARE(label->font().family(), u"Arial"_s);
    QCOMPARE(label->font().pointSize(), 14);
    QVERIFY(label->font().bold());

    QCOMPARE(w->bestand, store::load());
    const QList<QPushButton*> buttons = w->item_buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), caption);
    QCOMPARE(buttons[0]->property("role").toString(), u"primary"_s);
    QCOMPARE(buttons[0]->width(), ui::character_width(buttons[0], 18));
}

void TestBookingWindows::grid_order_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("four items") << QStringList{u"Zucker"_s, u"Milch"_s, u"Apfel"_s, u"Birne"_s}
                                << QStringList{u"Apfel"_s, u"Birne"_s, u"Milch"_s, u"Zucker"_s};
    QTest::newRow("code-point order") << QStringList{u"apfel"_s, u"Zucker"_s, u"Äpfel"_s, u"2er"_s, u"10er"_s}
                                      << QStringList{u"10er"_s, u"2er"_s, u"Zucker"_s, u"apfel"_s, u"Äpfel"_s};
    QTest::newRow("beyond the basic plane") << QStringList{u"\U0001F34E Apfel"_s, u"\uFB01le"_s, u"Zitrone"_s}
                                            << QStringList{u"Zitrone"_s, u"\uFB01le"_s, u"\U0001F34E Apfel"_s};
}

void TestBookingWindows::grid_order()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, order);

    TestFolder folder;
    QList<store::Item> items;
    for (const QString& name : names)
        items.append({name, 1, 2});
    folder.write_items(items);

    for (const bool refill : {false, true}) {
        auto w = open_window(refill, &m_owner);
        auto* grid = qobject_cast<QGridLayout*>(w->button_container->layout());
        QVERIFY(grid);
        for (int i = 0; i < order.size(); ++i) {
            QLayoutItem* cell = grid->itemAtPosition(i / 3, i % 3);
            QVERIFY2(cell, qPrintable(u"nothing at %1"_s.arg(i)));
            auto* button = qobject_cast<QPushButton*>(cell->widget());
            QVERIFY(button);
            QCOMPARE(full_caption(button), caption(refill, order[i], 1, 2));
            QCOMPARE(cell->alignment(), Qt::Alignment()); // fills its cell east to west
        }
        QCOMPARE(w->item_buttons().size(), order.size());
    }
}

// 10 px around each button, the grid in the top left corner at its natural
// size, and nothing else when it fits: no scroll bars.
void TestBookingWindows::grid_geometry()
{
    TestFolder folder;
    folder.write_items({{u"Apfel"_s, 1, 1}, {u"Birne"_s, 1, 1}, {u"Milch"_s, 1, 1}, {u"Zucker"_s, 1, 1}});
    auto w = open_window(false, &m_owner);
    const QList<QPushButton*> b = w->item_buttons();
    QCOMPARE(b.size(), 4);

    QCOMPARE(b[0]->mapTo(w.get(), QPoint(0, 0)).x(), 20 + 10); // frame margin + space around
    QCOMPARE(b[0]->geometry().topLeft(), QPoint(10, 10));
    QCOMPARE(b[1]->x(), b[0]->geometry().right() + 1 + 20);
    QCOMPARE(b[2]->x(), b[1]->geometry().right() + 1 + 20);
    QCOMPARE(b[3]->x(), b[0]->x());
    QCOMPARE(b[3]->y(), b[0]->geometry().bottom() + 1 + 20);
    QCOMPARE(b[1]->y(), b[0]->y());

    QVERIFY(!w->scroll_area->verticalScrollBar()->isVisible());
    QVERIFY(!w->scroll_area->horizontalScrollBar()->isVisible());
    // The third column lies inside the window's inner margin.
    QVERIFY(b[2]->mapTo(w.get(), QPoint(b[2]->width(), 0)).x() <= 500 - 20);
}

void TestBookingWindows::empty_inventory_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("write");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("unreadable") << QByteArray("{\"Milch\": 3") << true;
}

void TestBookingWindows::empty_inventory()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, write);

    TestFolder folder;
    if (write)
        folder.write_db(content);
    for (const bool refill : {false, true}) {
        auto w = open_window(refill, &m_owner);
        QVERIFY(w->main_frame->findChild<QLabel*>(u"heading"_s)->isVisible());
        QVERIFY(w->button_container->findChildren<QPushButton*>().isEmpty());
        const QList<QLabel*> labels = w->button_container->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), u"Keine Daten vorhanden."_s);
        QVERIFY(labels[0]->isVisible());
        // Centred at the top.
        QCOMPARE(labels[0]->y(), 0);
        QVERIFY(qAbs(labels[0]->geometry().center().x() - w->button_container->width() / 2) <= 1);
    }
}

void TestBookingWindows::captions_that_need_care()
{
    TestFolder folder;
    folder.write_items({{u"Salz & Pfeffer"_s, 1, 2}, {u"100%1"_s, 2, 3}, {u"Vollkornhaferflocken extra zart"_s, 4, 5}});
    auto w = open_window(false, &m_owner);

    QPushButton* salt = button_for(*w, u"Salz & Pfeffer"_s);
    QVERIFY(salt);
    QCOMPARE(salt->text(), u"Salz && Pfeffer\n(1 da)"_s); // shown as "&", no shortcut
    QCOMPARE(button_for(*w, u"100%1"_s)->text(), u"100%1\n(2 da)"_s);

    QPushButton* longer = button_for(*w, u"Vollkornhaferflocken extra zart"_s);
    QVERIFY(longer);
    QCOMPARE(longer->toolTip(), u"Vollkornhaferflocken extra zart\n(4 da)"_s);
    const QStringList lines = longer->text().split(u'\n');
    QVERIFY(lines[0].endsWith(u'…'));
    QCOMPARE(lines[1], u"(4 da)"_s);
    QVERIFY(longer->fontMetrics().horizontalAdvance(lines[0]) <= longer->fontMetrics().averageCharWidth() * 18);
    QCOMPARE(longer->width(), salt->width());
    QVERIFY(salt->toolTip().isEmpty());
}

void TestBookingWindows::button_heights_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<QStringList>("names");
    const QStringList mixed{
        u"Apfel"_s,      u"Birne"_s, u"Milch\nfrisch"_s, u"Tee\nschwarz\nlose"_s, u"\u8336"_s, u"\U0001F34E Apfel"_s,
        u"Tee \uA8F2"_s, u"Zucker"_s};
    QTest::newRow("consumption") << false << mixed;
    QTest::newRow("refill") << true << mixed;
}

// Every button is as tall as its own caption makes a button of that role,
// whether its name has line breaks or characters from another font.
void TestBookingWindows::button_heights()
{
    QFETCH(bool, refill);
    QFETCH(QStringList, names);
    TestFolder folder;
    QList<store::Item> items;
    for (const QString& name : names)
        items.append({name, 12, 345});
    folder.write_items(items);
    auto w = open_window(refill, &m_owner);
    QCOMPARE(w->item_buttons().size(), names.size());
    for (QPushButton* button : w->item_buttons()) {
        QPushButton alone(button->text());
        ui::set_role(&alone, ui::Role::Primary);
        alone.setProperty("tight", button->property("tight"));
        QCOMPARE(button->height(), alone.sizeHint().height());
    }
}

// The refill's stock line is longer than 18 characters with three-digit
// counts; it stays whole without widening the button. Only absurd counts
// are cut.
void TestBookingWindows::refill_stock_line()
{
    TestFolder folder;
    folder.write_items({{u"Tee"_s, 1, 2}, {u"Kaffee Filter"_s, 100, 120}, {u"Reis"_s, MAX, MAX}});
    auto w = open_window(true, &m_owner);
    const int width = ui::character_width(button_for(*w, u"Tee"_s), 18);

    QPushButton* filter = button_for(*w, u"Kaffee Filter"_s);
    QCOMPARE(filter->text(), u"Kaffee Filter\n(Ist: 100 / Soll: 120)"_s);
    QVERIFY(filter->toolTip().isEmpty());
    QCOMPARE(filter->width(), width);
    // Wider than the usual inside of a button, but it fits this one's.
    const int advance = filter->fontMetrics().horizontalAdvance(u"(Ist: 100 / Soll: 120)"_s);
    QVERIFY(advance > filter->fontMetrics().averageCharWidth() * 18);
    QStyleOptionButton option;
    option.initFrom(filter);
    option.text = filter->text();
    const QRect inside = filter->style()->subElementRect(QStyle::SE_PushButtonContents, &option, filter);
    QVERIFY2(advance <= inside.width(), qPrintable(u"%1 > %2"_s.arg(advance).arg(inside.width())));

    QPushButton* rice = button_for(*w, u"Reis"_s);
    QVERIFY(rice->text().endsWith(u'…'));
    QCOMPARE(rice->toolTip(), u"Reis\n(Ist: 9223372036854775807 / Soll: 9223372036854775807)"_s);
    QCOMPARE(rice->width(), width);
    QVERIFY(!w->scroll_area->horizontalScrollBar()->isVisible());
}

void TestBookingWindows::booking_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<qint64>("ist");
    QTest::addColumn<qint64>("soll");
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<qint64>("menge");
    QTest::addColumn<QString>("box_title");
    QTest::addColumn<QString>("box_message");
    QTest::addColumn<qint64>("ist_after"); // stock in the file afterwards; equal to ist when refused

    QTest::newRow("consume some") << false << qint64(5) << qint64(5) << qint64(1) << qint64(2) << u"Erfolg"_s
                                  << u"Bestand aktualisiert: 3x Milch verbleibend."_s << qint64(3);
    QTest::newRow("consume exact stock") << false << qint64(3) << qint64(5) << qint64(1) << qint64(3) << u"Erfolg"_s
                                         << u"Bestand aktualisiert: 0x Milch verbleibend."_s << qint64(0);
    QTest::newRow("consume too much") << false << qint64(3) << qint64(5) << qint64(1) << qint64(4) << u"Fehler"_s
                                      << u"Nicht genug Bestand! Nur 3 vorhanden."_s << qint64(3);
    QTest::newRow("consume from negative stock")
        << false << qint64(-2) << qint64(5) << qint64(1) << qint64(1) << u"Fehler"_s
        << u"Nicht genug Bestand! Nur -2 vorhanden."_s << qint64(-2);
    QTest::newRow("refill 2/5 offers 3") << true << qint64(2) << qint64(5) << qint64(3) << qint64(3) << u"Erfolg"_s
                                         << u"3x Milch hinzugefügt. Neuer Stand: 5"_s << qint64(5);
    QTest::newRow("refill 5/5 offers 0") << true << qint64(5) << qint64(5) << qint64(0) << qint64(4) << u"Erfolg"_s
                                         << u"4x Milch hinzugefügt. Neuer Stand: 9"_s << qint64(9);
    QTest::newRow("refill 7/5 offers 0") << true << qint64(7) << qint64(5) << qint64(0) << qint64(1) << u"Erfolg"_s
                                         << u"1x Milch hinzugefügt. Neuer Stand: 8"_s << qint64(8);
    QTest::newRow("refill -2/5 offers 7") << true << qint64(-2) << qint64(5) << qint64(7) << qint64(7) << u"Erfolg"_s
                                          << u"7x Milch hinzugefügt. Neuer Stand: 5"_s << qint64(5);
    QTest::newRow("refill 0") << true << qint64(4) << qint64(5) << qint64(1) << qint64(0) << u"Erfolg"_s
                              << u"0x Milch hinzugefügt. Neuer Stand: 4"_s << qint64(4);
    QTest::newRow("refill to the 64-bit maximum") << true << MAX - 1 << MAX << qint64(1) << qint64(1) << u"Erfolg"_s
                                                  << u"1x Milch hinzugefügt. Neuer Stand: 9223372036854775807"_s << MAX;
    QTest::newRow("refill beyond 64 bits")
        << true << MAX - 1 << MAX << qint64(1) << qint64(2) << u"Fehler"_s
        << u"Der neue Bestand von 'Milch' wäre zu groß. Höchstens 1 können noch hinzugefügt werden."_s << MAX - 1;
    QTest::newRow("refill offer wider than 64 bits") << true << qint64(-5) << MAX << MAX << qint64(3) << u"Erfolg"_s
                                                     << u"3x Milch hinzugefügt. Neuer Stand: -2"_s << qint64(-2);
}

void TestBookingWindows::booking()
{
    QFETCH(bool, refill);
    QFETCH(qint64, ist);
    QFETCH(qint64, soll);
    QFETCH(qint64, initial);
    QFETCH(qint64, menge);
    QFETCH(QString, box_title);
    QFETCH(QString, box_message);
    QFETCH(qint64, ist_after);
    const bool booked = box_title == u"Erfolg"_s;

    TestFolder folder;
    const QByteArray before = compact({{u"Apfel"_s, 1, 1}, {u"Milch"_s, ist, soll}});
    folder.write_db(before);
    DialogScript script;
    script.number(menge);
    auto w = open_window(refill, &m_owner);

    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    const QStringList old_captions = captions(*w);
    QStringList captions_during_box;
    bool old_buttons_during_box = false;
    script.on_box([&](const Request&) {
        captions_during_box = captions(*w);
        old_buttons_during_box = guarded(w->item_buttons()) == old_buttons;
    });

    book(*w, u"Milch"_s);

    QCOMPARE(script.unexpected, 0);
    QCOMPARE(script.shown.size(), 2);
    const Request& query = script.shown[0];
    QCOMPARE(query.kind, Kind::Integer);
    QCOMPARE(query.title, refill ? u"Auffüllen"_s : u"Verbrauch"_s);
    QCOMPARE(query.message, refill ? u"Menge für 'Milch' hinzufügen:"_s : u"Menge für 'Milch' eingeben:"_s);
    QCOMPARE(query.initial, initial);
    QCOMPARE(query.lower, refill ? qint64(0) : qint64(1));
    QCOMPARE(query.owner.data(), w.get());

    const Request& box = script.shown[1];
    QCOMPARE(box.kind, booked ? Kind::Information : Kind::Error);
    QCOMPARE(box.title, box_title);
    QCOMPARE(box.message, box_message);
    QCOMPARE(box.owner.data(), w.get());
    // While the box is open the buttons still show the stock before the booking.
    QCOMPARE(captions_during_box, old_captions);
    QVERIFY(old_buttons_during_box);

    QCOMPARE(ist_in_file(u"Milch"_s), ist_after);
    if (booked) {
        QVERIFY(folder.read_db() != before); // written, even for a refill of 0
        const store::Bestand file = store::load();
        QCOMPARE(file.find(u"Milch"_s)->soll, soll);
        QCOMPARE(*file.find(u"Apfel"_s), (store::Item{u"Apfel"_s, 1, 1}));
        for (const QPointer<QPushButton>& old : old_buttons)
            QVERIFY(!old); // all new widgets
        QCOMPARE(captions(*w),
                 (QStringList{caption(refill, u"Apfel"_s, 1, 1), caption(refill, u"Milch"_s, ist_after, soll)}));
        QCOMPARE(w->bestand, file);
    } else {
        QCOMPARE(folder.read_db(), before);
        QCOMPARE(guarded(w->item_buttons()), old_buttons);
        QCOMPARE(captions(*w), old_captions);
        QCOMPARE(w->bestand.find(u"Milch"_s)->ist, ist);
    }
}

void TestBookingWindows::cancel_data()
{
    QTest::addColumn<bool>("refill");
    QTest::newRow("Verbrauch") << false;
    QTest::newRow("Auffüllen") << true;
}

void TestBookingWindows::cancel()
{
    QFETCH(bool, refill);
    TestFolder folder;
    const QByteArray before = compact({{u"Milch"_s, 3, 5}});
    folder.write_db(before);
    DialogScript script;
    script.cancel();
    auto w = open_window(refill, &m_owner);
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, Kind::Integer);
    QCOMPARE(folder.read_db(), before);
    QCOMPARE(guarded(w->item_buttons()), old_buttons);
    QCOMPARE(w->bestand.find(u"Milch"_s)->ist, qint64(3));
}

// After a booking the window shows the file, with what others wrote meanwhile.
void TestBookingWindows::redraw_reads_the_file()
{
    TestFolder folder;
    folder.write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(false, &m_owner);

    store::modify([](store::Bestand& b) {
        b.find(u"Apfel"_s)->ist = 9;
        b.store({u"Brot"_s, 2, 2});
        return true;
    });
    QCOMPARE(captions(*w), (QStringList{u"Apfel\n(1 da)"_s, u"Milch\n(3 da)"_s})); // not read yet

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.last().message, u"Bestand aktualisiert: 2x Milch verbleibend."_s);
    QCOMPARE(captions(*w), (QStringList{u"Apfel\n(9 da)"_s, u"Brot\n(2 da)"_s, u"Milch\n(2 da)"_s}));
    const store::Bestand file = store::load();
    QCOMPARE(file.size(), 3); // the other writer's item survives the booking
    QCOMPARE(file.find(u"Apfel"_s)->ist, qint64(9));
}

// Every window books against the file as it stands, never against its copy.
void TestBookingWindows::two_windows_lose_no_booking()
{
    TestFolder folder;
    folder.write_items({{u"Milch"_s, 10, 12}});
    DialogScript script;
    auto v1 = open_window(false, &m_owner);
    auto v2 = open_window(false, &m_owner);
    auto a = open_window(true, &m_owner);

    script.number(3);
    book(*v1, u"Milch"_s);
    QCOMPARE(ist_in_file(u"Milch"_s), qint64(7));
    QCOMPARE(captions(*v1), QStringList{u"Milch\n(7 da)"_s});
    QCOMPARE(captions(*v2), QStringList{u"Milch\n(10 da)"_s}); // another window's booking is not shown

    script.number(5);
    book(*a, u"Milch"_s);
    QCOMPARE(script.shown.last().message, u"5x Milch hinzugefügt. Neuer Stand: 12"_s);

    script.number(2);
    book(*v2, u"Milch"_s);
    QCOMPARE(script.shown.last().message, u"Bestand aktualisiert: 10x Milch verbleibend."_s);

    // More than v1 shows, but the file has enough.
    script.number(9);
    book(*v1, u"Milch"_s);
    QCOMPARE(script.shown.last().message, u"Bestand aktualisiert: 1x Milch verbleibend."_s);

    // v2 still shows 10; the refusal names the stock in the file, and the
    // buttons follow it.
    const QByteArray before_refusal = folder.read_db();
    script.number(5);
    book(*v2, u"Milch"_s);
    QCOMPARE(script.shown.last().kind, Kind::Error);
    QCOMPARE(script.shown.last().message, u"Nicht genug Bestand! Nur 1 vorhanden."_s);
    QCOMPARE(folder.read_db(), before_refusal);
    QCOMPARE(captions(*v2), QStringList{u"Milch\n(1 da)"_s});

    QCOMPARE(ist_in_file(u"Milch"_s), qint64(10 - 3 + 5 - 2 - 9));
    QCOMPARE(store::load().find(u"Milch"_s)->soll, qint64(12));
    QCOMPARE(script.unexpected, 0);
}

void TestBookingWindows::item_gone_from_the_file_data()
{
    cancel_data();
}

void TestBookingWindows::item_gone_from_the_file()
{
    QFETCH(bool, refill);
    TestFolder folder;
    folder.write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    store::modify([](store::Bestand& b) { return b.remove(u"Milch"_s); });
    const QByteArray before = folder.read_db();

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[1].kind, Kind::Error);
    QCOMPARE(script.shown[1].message, u"'Milch' ist nicht mehr im Bestand."_s);
    QCOMPARE(script.shown[1].owner.data(), w.get());
    QCOMPARE(folder.read_db(), before); // not recreated
    QCOMPARE(captions(*w), QStringList{caption(refill, u"Apfel"_s, 1, 1)});
}

void TestBookingWindows::write_failure_data()
{
    cancel_data();
}

void TestBookingWindows::write_failure()
{
    QFETCH(bool, refill);
    TestFolder folder;
    folder.write_items({{u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    const QStringList old_captions = captions(*w);

    // A plain file where the data folder was: no write can succeed, even as root.
    QVERIFY(QDir(folder.data_folder()).removeRecursively());
    QFile blocker(folder.data_folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 2);
    const Request& box = script.shown[1];
    QCOMPARE(box.kind, Kind::Error);
    QCOMPARE(box.title, u"Fehler"_s);
    const QString lead = u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: "_s;
    QVERIFY2(box.message.startsWith(lead), qPrintable(box.message));
    QVERIFY(box.message.size() > lead.size()); // the reason follows
    QCOMPARE(box.owner.data(), w.get());
    QCOMPARE(guarded(w->item_buttons()), old_buttons);
    QCOMPARE(captions(*w), old_captions);
    QCOMPARE(w->bestand.find(u"Milch"_s)->ist, qint64(3));
}

void TestBookingWindows::scrolls_when_the_grid_is_taller()
{
    TestFolder folder;
    QList<store::Item> items;
    for (int i = 0; i < 100; ++i)
        items.append({u"Artikel %1"_s.arg(i, 3, 10, QLatin1Char('0')), i, 100});
    folder.write_items(items);
    auto w = open_window(true, &m_owner);

    QScrollBar* bar = w->scroll_area->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QVERIFY(!w->scroll_area->horizontalScrollBar()->isVisible());

    QPushButton* last = w->item_buttons().last();
    QCOMPARE(full_caption(last), u"Artikel 099\n(Ist: 99 / Soll: 100)"_s);
    QVERIFY(last->visibleRegion().isEmpty());
    bar->setValue(bar->maximum());
    QVERIFY(!last->visibleRegion().isEmpty());
    // The whole third column stays inside the viewport beside the bar.
    const QWidget* viewport = w->scroll_area->viewport();
    QVERIFY(last->mapTo(viewport, QPoint(last->width(), last->height())).x() <= viewport->width());
    QVERIFY(last->mapTo(viewport, QPoint(0, last->height())).y() <= viewport->height());

    // A booking down there keeps the place: the new button is in view.
    DialogScript script;
    script.number(1);
    book(*w, u"Artikel 099"_s);
    QCOMPARE(script.shown.last().message, u"1x Artikel 099 hinzugefügt. Neuer Stand: 100"_s);
    QTest::qWait(0);
    last = w->item_buttons().last();
    QCOMPARE(full_caption(last), u"Artikel 099\n(Ist: 100 / Soll: 100)"_s);
    QVERIFY(!last->visibleRegion().isEmpty());
}

// Tab and Space reach every item; after the booking the item's new button
// has the focus again.
void TestBookingWindows::keyboard_booking()
{
    TestFolder folder;
    folder.write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(2);
    auto w = open_window(false, &m_owner);
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    w->item_buttons().first()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button_for(*w, u"Milch"_s));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    flush_deletions();

    QCOMPARE(script.shown.last().message, u"Bestand aktualisiert: 1x Milch verbleibend."_s);
    QCOMPARE(ist_in_file(u"Milch"_s), qint64(1));
    QCOMPARE(QApplication::focusWidget(), button_for(*w, u"Milch"_s));
}

void TestBookingWindows::main_menu_opens_new_windows()
{
    TestFolder folder;
    folder.write_items({{u"Milch"_s, 3, 5}});
    MainWindow main;
    main.show();

    QTest::mouseClick(main.verbrauch_button, Qt::LeftButton);
    QTest::mouseClick(main.verbrauch_button, Qt::LeftButton);
    QTest::mouseClick(main.einkauf_button, Qt::LeftButton);

    const auto consumption = main.findChildren<VerbrauchWindow*>();
    const auto refill = main.findChildren<AuffuellenWindow*>();
    QCOMPARE(consumption.size(), 2);
    QCOMPARE(refill.size(), 1);
    for (BookingWindow* w : {static_cast<BookingWindow*>(consumption[0]), static_cast<BookingWindow*>(consumption[1]),
                             static_cast<BookingWindow*>(refill[0])}) {
        QVERIFY(w->isVisible());
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QCOMPARE(w->item_buttons().size(), 1);
    }

    QPointer<VerbrauchWindow> closed = consumption[0];
    QVERIFY(closed->close());
    flush_deletions();
    QVERIFY(!closed);
}

QTEST_MAIN(TestBookingWindows)
#include "tst_booking_windows.moc"
