#include "app/main_window.h"
#include "store/data_file.h"
#include "store/store.h"
#include "support/dialog_script.h"
#include "support/find_child.h"
#include "support/test_folder.h"
#include "support/user_input.h"
#include "ui/metrics.h"
#include "ui/theme.h"
#include "ui/working_window.h"
#include "windows/auffuellen_window.h"
#include "windows/verbrauch_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using ui::dialogs::Kind;
using ui::dialogs::Request;

namespace {

constexpr qint64 MAX = std::numeric_limits<qint64>::max();

struct BookingRow {
    bool refill;
    qint64 ist;
    qint64 soll;
    qint64 initial; // the query's offer
    qint64 menge;   // typed into the query
    QString box_title;
    QString box_message;
    qint64 ist_after; // stock in the file afterwards; equal to ist when refused
};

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

// Runs `act` once a modal dialog other than `skip` is open.
void when_modal_open(std::function<void(QDialog*)> act, const QWidget* skip = nullptr)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    // A dialog that never comes leaves the test's own checks to fail; the
    // poll ends, and cannot act in a later test.
    const QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), skip, deadline] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const bool open = dialog && dialog != skip && dialog->isVisible();
        if (!open && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (!open)
            return;
        const QPointer<QDialog> shown(dialog);
        act(dialog);
        // A failed check returns from `act` with the dialog open: closed, the
        // test goes on to report it instead of waiting in the dialog's loop.
        if (shown && shown->isVisible() && QTest::currentTestFailed())
            shown->reject();
    });
    poll->start();
}

// The state of a button's caption that a redraw must get right.
QString caption_state(const QPushButton* button)
{
    const bool tight = button->property("tight").toBool();
    if (!button->toolTip().isEmpty())
        return tight ? u"tight, cut"_s : u"cut"_s;
    return tight ? u"tight"_s : u"plain"_s;
}

// Everything a button shows and is, one line each.
QStringList described(const BookingWindow& w)
{
    QStringList lines;
    for (const QPushButton* b : w.item_buttons()) {
        const QRect g = b->geometry();
        lines << u"%1 | tip %2 | %3 | %4 | %5 | %6 | %7,%8 %9x%10 | %11"_s.arg(
            b->text(), b->toolTip(), b->accessibleName(), b->accessibleDescription(), caption_state(b),
            b->property("item_name").toString(), QString::number(g.x()), QString::number(g.y()),
            QString::number(g.width()), QString::number(g.height()), b->isVisible() ? u"shown"_s : u"hidden"_s);
    }
    return lines;
}

// The item buttons in the order that Tab reaches them.
QList<QPushButton*> tab_order(const BookingWindow& w)
{
    const QList<QPushButton*> buttons = w.item_buttons();
    QList<QPushButton*> order;
    if (buttons.isEmpty())
        return order;
    QWidget* next = buttons.first();
    do {
        if (auto* button = qobject_cast<QPushButton*>(next); button && buttons.contains(button))
            order << button;
        next = next->nextInFocusChain();
    } while (next != buttons.first() && order.size() <= buttons.size());
    return order;
}

} // namespace

Q_DECLARE_METATYPE(store::testing::ReadStep)
Q_DECLARE_METATYPE(BookingRow)
Q_DECLARE_METATYPE(QList<store::Item>)

class TestBookingWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Every test gets a data folder of its own.
    void init() { folder.emplace(); }
    void cleanup() { folder.reset(); }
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
    void line_breaks_in_names_data();
    void line_breaks_in_names();
    void cut_caption_shown_on_keyboard_focus();
    void refill_stock_line();
    void booking_data();
    void booking();
    void cancel_data();
    void cancel();
    void redraw_reads_the_file();
    void redraw_shows_what_a_new_window_shows_data();
    void redraw_shows_what_a_new_window_shows();
    void two_windows_lose_no_booking();
    void item_gone_from_the_file_data();
    void item_gone_from_the_file();
    void broken_file_said_so_data();
    void broken_file_said_so();
    void write_failure_data();
    void write_failure();
    void read_failure_data();
    void read_failure();
    void full_disk();
    void dialogs_block_their_own_window_only_data();
    void dialogs_block_their_own_window_only();
    void scrolls_when_the_grid_is_taller();
    void keyboard_booking();
    void main_menu_opens_new_windows();

private:
    QWidget m_owner;
    std::optional<TestFolder> folder;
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

    folder->write_items({{u"Milch"_s, -3, 5}});
    auto w = open_window(refill, &m_owner);

    QCOMPARE(w->objectName(), class_name);
    QCOMPARE(w->windowTitle(), title);
    QVERIFY(w->isWindow());
    // It belongs to the main window without being its child (see ui/working_window.h).
    QCOMPARE(w->parentWidget(), nullptr);
    QCOMPARE(ui::working_windows(&m_owner), QList<QWidget*>{w.get()});
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w->size(), QSize(500, 500));
    QCOMPARE(w->findChild<QFrame*>(u"main_frame"_s), find_child<QFrame>(*w, "main_frame"));
    QCOMPARE(w->findChild<QFrame*>(u"button_container"_s), find_child<QFrame>(*w, "button_container"));

    auto* label = find_child<QFrame>(*w, "main_frame")->findChild<QLabel*>(u"heading"_s);
    QCOMPARE(label->text(), heading);
    QCOMPARE(label->font().family(), u"Arial"_s);
    QCOMPARE(label->font().pointSize(), 14);
    QVERIFY(label->font().bold());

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

    QList<store::Item> items;
    for (const QString& name : names)
        items.append({name, 1, 2});
    folder->write_items(items);

    for (const bool refill : {false, true}) {
        auto w = open_window(refill, &m_owner);
        auto* grid = qobject_cast<QGridLayout*>(find_child<QFrame>(*w, "button_container")->layout());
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
    folder->write_items({{u"Apfel"_s, 1, 1}, {u"Birne"_s, 1, 1}, {u"Milch"_s, 1, 1}, {u"Zucker"_s, 1, 1}});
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

    QVERIFY(!find_child<QScrollArea>(*w, "scroll_area")->verticalScrollBar()->isVisible());
    QVERIFY(!find_child<QScrollArea>(*w, "scroll_area")->horizontalScrollBar()->isVisible());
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

    if (write)
        folder->write_db(content);
    for (const bool refill : {false, true}) {
        auto w = open_window(refill, &m_owner);
        QVERIFY(find_child<QFrame>(*w, "main_frame")->findChild<QLabel*>(u"heading"_s)->isVisible());
        QVERIFY(find_child<QFrame>(*w, "button_container")->findChildren<QPushButton*>().isEmpty());
        const QList<QLabel*> labels = find_child<QFrame>(*w, "button_container")->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), u"Keine Daten vorhanden."_s);
        QVERIFY(labels[0]->isVisible());
        // Centred at the top.
        QCOMPARE(labels[0]->y(), 0);
        QVERIFY(qAbs(labels[0]->geometry().center().x() - find_child<QFrame>(*w, "button_container")->width() / 2) <=
                1);
    }
}

void TestBookingWindows::captions_that_need_care()
{
    folder->write_items(
        {{u"Salz & Pfeffer"_s, 1, 2}, {u"100%1"_s, 2, 3}, {u"Vollkornhaferflocken extra zart"_s, 4, 5}});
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
    QVERIFY(longer->fontMetrics().horizontalAdvance(lines[0]) <= ui::average_character_width(longer->font()) * 18);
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
    QList<store::Item> items;
    for (const QString& name : names)
        items.append({name, 12, 345});
    folder->write_items(items);
    auto w = open_window(refill, &m_owner);
    QCOMPARE(w->item_buttons().size(), names.size());
    for (QPushButton* button : w->item_buttons()) {
        QPushButton alone(button->text());
        ui::set_role(&alone, ui::Role::Primary);
        alone.setProperty("tight", button->property("tight"));
        QCOMPARE(button->height(), alone.sizeHint().height());
    }
}

void TestBookingWindows::line_breaks_in_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("U+2028") << u"Erste\u2028Zweite"_s;
    QTest::newRow("U+2029") << u"Erste\u2029Zweite"_s;
    QTest::newRow("CR LF") << u"Erste\r\nZweite"_s;
    QTest::newRow("CR") << u"Erste\rZweite"_s;
    QTest::newRow("U+0085") << u"Erste\u0085Zweite"_s;
    QTest::newRow("U+000B") << u"Erste\u000bZweite"_s;
}

// Every character that breaks a line gives the caption a line, which the
// button's height counts: nothing of the first line or of the stock is cut.
void TestBookingWindows::line_breaks_in_names()
{
    QFETCH(QString, name);
    folder->write_items({{name, 12, 345}});
    auto w = open_window(false, &m_owner);
    QCOMPARE(w->item_buttons().size(), 1);
    QPushButton* button = w->item_buttons().first();
    QCOMPARE(button->text(), u"Erste\nZweite\n(12 da)"_s);
    QCOMPARE(button->accessibleName(), u"Erste Zweite (12 da)"_s);
    QPushButton alone(button->text());
    ui::set_role(&alone, ui::Role::Primary);
    QCOMPARE(button->height(), alone.sizeHint().height());
    QVERIFY(button->height() >= 3 * button->fontMetrics().lineSpacing());
}

// A cut caption is whole in the tooltip that the keyboard brings up too,
// and in the accessible name.
void TestBookingWindows::cut_caption_shown_on_keyboard_focus()
{
    const QString name = u"Spülmittel für empfindliche Haut, Nachfüllpack"_s;
    folder->write_items({{u"Apfel"_s, 1, 1}, {name, 2, 2}});
    auto w = open_window(false, &m_owner);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QPushButton* cut = button_for(*w, name);
    QVERIFY(cut);
    QVERIFY(cut->text().contains(u'…'));
    QCOMPARE(cut->accessibleName(), name + u" (2 da)"_s);
    QPushButton* apfel = button_for(*w, u"Apfel"_s);
    apfel->setFocus(Qt::TabFocusReason);
    const auto tip = [cut] { return cut->window()->findChild<QLabel*>(u"focus_tip"_s); };
    QVERIFY(!tip() || !tip()->isVisible());
    QTest::keyClick(apfel, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cut);
    QTest::qWait(50); // after the key's release, which ends a tooltip of Qt's
    QVERIFY(tip() && tip()->isVisible());
    QCOMPARE(tip()->text(), name + u"\n(2 da)"_s);
    QVERIFY(tip()->geometry().top() >= cut->mapToGlobal(QPoint(0, cut->height())).y() ||
            tip()->geometry().bottom() < cut->mapToGlobal(QPoint(0, 0)).y());
    QTest::keyClick(cut, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), apfel);
    QVERIFY(!tip()->isVisible());
}

// The refill's stock line is longer than 18 characters with three-digit
// counts; it stays whole without widening the button. Only absurd counts
// are cut.
void TestBookingWindows::refill_stock_line()
{
    folder->write_items({{u"Tee"_s, 1, 2}, {u"Kaffee Filter"_s, 100, 120}, {u"Reis"_s, MAX, MAX}});
    auto w = open_window(true, &m_owner);
    const int width = ui::character_width(button_for(*w, u"Tee"_s), 18);

    QPushButton* filter = button_for(*w, u"Kaffee Filter"_s);
    QCOMPARE(filter->text(), u"Kaffee Filter\n(Ist: 100 / Soll: 120)"_s);
    QVERIFY(filter->toolTip().isEmpty());
    QCOMPARE(filter->width(), width);
    // Wider than the usual inside of a button, but it fits this one's.
    const int advance = filter->fontMetrics().horizontalAdvance(u"(Ist: 100 / Soll: 120)"_s);
    QVERIFY(advance > ui::average_character_width(filter->font()) * 18);
    QStyleOptionButton option;
    option.initFrom(filter);
    option.text = filter->text();
    const QRect inside = filter->style()->subElementRect(QStyle::SE_PushButtonContents, &option, filter);
    QVERIFY2(advance <= inside.width(), qPrintable(u"%1 > %2"_s.arg(advance).arg(inside.width())));

    QPushButton* rice = button_for(*w, u"Reis"_s);
    QVERIFY(rice->text().endsWith(u'…'));
    QCOMPARE(rice->toolTip(), u"Reis\n(Ist: 9223372036854775807 / Soll: 9223372036854775807)"_s);
    QCOMPARE(rice->width(), width);
    QVERIFY(!find_child<QScrollArea>(*w, "scroll_area")->horizontalScrollBar()->isVisible());
}

void TestBookingWindows::booking_data()
{
    QTest::addColumn<BookingRow>("row");
    const auto row = [](const char* name, const BookingRow& r) { QTest::newRow(name) << r; };

    row("consume some", {false, 5, 5, 1, 2, u"Erfolg"_s, u"Bestand aktualisiert: 3x Milch verbleibend."_s, 3});
    row("consume exact stock", {false, 3, 5, 1, 3, u"Erfolg"_s, u"Bestand aktualisiert: 0x Milch verbleibend."_s, 0});
    row("consume too much", {false, 3, 5, 1, 4, u"Fehler"_s, u"Nicht genug Bestand! Nur 3 vorhanden."_s, 3});
    row("consume from negative stock",
        {false, -2, 5, 1, 1, u"Fehler"_s, u"Nicht genug Bestand! Nur -2 vorhanden."_s, -2});
    row("refill 2/5 offers 3", {true, 2, 5, 3, 3, u"Erfolg"_s, u"3x Milch hinzugefügt. Neuer Stand: 5"_s, 5});
    row("refill 5/5 offers 0", {true, 5, 5, 0, 4, u"Erfolg"_s, u"4x Milch hinzugefügt. Neuer Stand: 9"_s, 9});
    row("refill 7/5 offers 0", {true, 7, 5, 0, 1, u"Erfolg"_s, u"1x Milch hinzugefügt. Neuer Stand: 8"_s, 8});
    row("refill -2/5 offers 7", {true, -2, 5, 7, 7, u"Erfolg"_s, u"7x Milch hinzugefügt. Neuer Stand: 5"_s, 5});
    row("refill 0", {true, 4, 5, 1, 0, u"Erfolg"_s, u"0x Milch hinzugefügt. Neuer Stand: 4"_s, 4});
    row("refill to the 64-bit maximum",
        {true, MAX - 1, MAX, 1, 1, u"Erfolg"_s, u"1x Milch hinzugefügt. Neuer Stand: 9223372036854775807"_s, MAX});
    row("refill beyond 64 bits",
        {true, MAX - 1, MAX, 1, 2, u"Fehler"_s,
         u"Der neue Bestand von 'Milch' wäre zu groß. Höchstens 1 können noch hinzugefügt werden."_s, MAX - 1});
    row("refill offer wider than 64 bits",
        {true, -5, MAX, MAX, 3, u"Erfolg"_s, u"3x Milch hinzugefügt. Neuer Stand: -2"_s, -2});
}

void TestBookingWindows::booking()
{
    QFETCH(BookingRow, row);
    const auto& [refill, ist, soll, initial, menge, box_title, box_message, ist_after] = row;
    const bool booked = box_title == u"Erfolg"_s;

    const QByteArray before = compact({{u"Apfel"_s, 1, 1}, {u"Milch"_s, ist, soll}});
    folder->write_db(before);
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
        QVERIFY(folder->read_db() != before); // written, even for a refill of 0
        const store::Bestand file = store::load();
        QCOMPARE(file.find(u"Milch"_s)->soll, soll);
        QCOMPARE(*file.find(u"Apfel"_s), (store::Item{u"Apfel"_s, 1, 1}));
        QCOMPARE(guarded(w->item_buttons()), old_buttons); // the same widgets, one caption changed
        QCOMPARE(captions(*w),
                 (QStringList{caption(refill, u"Apfel"_s, 1, 1), caption(refill, u"Milch"_s, ist_after, soll)}));
    } else {
        QCOMPARE(folder->read_db(), before);
        QCOMPARE(guarded(w->item_buttons()), old_buttons);
        QCOMPARE(captions(*w), old_captions);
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
    const QByteArray before = compact({{u"Milch"_s, 3, 5}});
    folder->write_db(before);
    DialogScript script;
    script.cancel();
    auto w = open_window(refill, &m_owner);
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    const QStringList old_captions = captions(*w);

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 1);
    QCOMPARE(script.shown[0].kind, Kind::Integer);
    QCOMPARE(folder->read_db(), before);
    QCOMPARE(guarded(w->item_buttons()), old_buttons);
    QCOMPARE(captions(*w), old_captions);
}

// After a booking the window shows the file, with what others wrote meanwhile.
void TestBookingWindows::redraw_reads_the_file()
{
    folder->write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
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

void TestBookingWindows::redraw_shows_what_a_new_window_shows_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<QList<store::Item>>("items");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("menge");
    QTest::addColumn<QString>("meanwhile"); // what another window writes before the booking
    QTest::addColumn<QString>("before");    // the booked button's caption state
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("kept"); // the same widgets afterwards

    const QList<store::Item> four{{u"Apfel"_s, 5, 5}, {u"Birne"_s, 3, 3}, {u"Milch"_s, 2, 4}, {u"Zucker"_s, 10, 10}};
    const QString long_name = u"Spülmittel für empfindliche Haut, Nachfüllpack"_s;
    QTest::newRow("stock") << false << four << u"Milch"_s << qint64(1) << QString() << u"plain"_s << u"plain"_s << true;
    QTest::newRow("stock line becomes tight")
        << true << QList<store::Item>{{u"Tee"_s, 1, 2}, {u"Kaffee"_s, 5, 120}, {u"Reis"_s, 3, 3}} << u"Kaffee"_s
        << qint64(95) << QString() << u"plain"_s << u"tight"_s << true;
    QTest::newRow("stock line becomes cut")
        << true << QList<store::Item>{{u"Tee"_s, 1, 2}, {u"Reis"_s, 1, 1}} << u"Reis"_s << MAX - 1 << QString()
        << u"plain"_s << u"tight, cut"_s << true;
    QTest::newRow("cut stock line becomes whole")
        << false << QList<store::Item>{{u"Tee"_s, 1, 2}, {u"Reis"_s, MAX, 1}} << u"Reis"_s << MAX - 3 << QString()
        << u"tight, cut"_s << u"plain"_s << true;
    QTest::newRow("cut name, new stock in its tooltip")
        << false << QList<store::Item>{{u"Apfel"_s, 1, 1}, {long_name, 5, 5}} << long_name << qint64(2) << QString()
        << u"cut"_s << u"cut"_s << true;
    QTest::newRow("another window booked another item")
        << false << four << u"Milch"_s << qint64(1) << u"Zucker"_s << u"plain"_s << u"plain"_s << true;
    QTest::newRow("another window added an item")
        << true << four << u"Milch"_s << qint64(1) << u"+Brot"_s << u"plain"_s << u"plain"_s << false;
    QTest::newRow("another window removed an item")
        << false << four << u"Milch"_s << qint64(1) << u"-Apfel"_s << u"plain"_s << u"plain"_s << false;
    QTest::newRow("as many items, another name")
        << false << four << u"Milch"_s << qint64(1) << u"-Apfel+Brot"_s << u"plain"_s << u"plain"_s << false;
}

// A booking redraws only what changed; the window then looks and works as
// a window opened anew on the same file: the same buttons in the same
// order and places, with the same captions, tooltips and names for screen
// readers, the same pixels and the same Tab order, and the focus on the
// booked item.
void TestBookingWindows::redraw_shows_what_a_new_window_shows()
{
    QFETCH(bool, refill);
    QFETCH(QList<store::Item>, items);
    QFETCH(QString, name);
    QFETCH(qint64, menge);
    QFETCH(QString, meanwhile);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, kept);

    folder->write_items(items);
    DialogScript script;
    script.number(menge);
    auto w = open_window(refill, &m_owner);
    make_active(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    QPushButton* booked = button_for(*w, name);
    QVERIFY(booked);
    QCOMPARE(caption_state(booked), before);

    if (!meanwhile.isEmpty()) {
        store::modify([&meanwhile](store::Bestand& b) {
            if (meanwhile.startsWith(u'-'))
                b.remove(meanwhile.mid(1).section(u'+', 0, 0));
            if (meanwhile.contains(u'+'))
                b.store({meanwhile.section(u'+', 1), 7, 7});
            if (store::Item* item = b.find(meanwhile))
                item->ist += 100;
            return true;
        });
    }

    booked->setFocus(Qt::TabFocusReason);
    QTest::keyClick(booked, Qt::Key_Space);
    flush_deletions();
    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[1].title, u"Erfolg"_s);

    QPushButton* now = button_for(*w, name);
    QVERIFY(now);
    QCOMPARE(caption_state(now), after);
    QCOMPARE(QApplication::focusWidget(), now);
    QCOMPARE(w->focusWidget(), now);
    QCOMPARE(guarded(w->item_buttons()) == old_buttons, kept);

    // A tooltip up for the keyboard's focus shows the new caption, and
    // Tab brings one up exactly when the caption is cut.
    const auto tip = [&w] { return w->findChild<QLabel*>(u"focus_tip"_s); };
    if (tip() && tip()->isVisible())
        QCOMPARE(tip()->text(), full_caption(now));
    QTest::keyClick(now, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), now);
    QCOMPARE(tip() && tip()->isVisible(), after.endsWith(u"cut"_s));
    if (tip() && tip()->isVisible())
        QCOMPARE(tip()->text(), full_caption(now));

    auto fresh = open_window(refill, &m_owner);
    QCOMPARE(described(*w), described(*fresh));
    QCOMPARE(tab_order(*w), w->item_buttons());
    QCOMPARE(tab_order(*fresh), fresh->item_buttons());
    // Drawn alike, once neither has a button in focus.
    w->setFocus();
    fresh->setFocus();
    const auto container = [](const BookingWindow& b) { return find_child<QFrame>(b, "button_container"); };
    QCOMPARE(container(*w)->size(), container(*fresh)->size());
    QCOMPARE(container(*w)->grab().toImage(), container(*fresh)->grab().toImage());
}

// Every window books against the file as it stands, never against its copy.
void TestBookingWindows::two_windows_lose_no_booking()
{
    folder->write_items({{u"Milch"_s, 10, 12}});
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
    const QByteArray before_refusal = folder->read_db();
    script.number(5);
    book(*v2, u"Milch"_s);
    QCOMPARE(script.shown.last().kind, Kind::Error);
    QCOMPARE(script.shown.last().message, u"Nicht genug Bestand! Nur 1 vorhanden."_s);
    QCOMPARE(folder->read_db(), before_refusal);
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
    folder->write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    store::modify([](store::Bestand& b) { return b.remove(u"Milch"_s); });
    const QByteArray before = folder->read_db();

    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[1].kind, Kind::Error);
    QCOMPARE(script.shown[1].message, u"'Milch' ist nicht mehr im Bestand."_s);
    QCOMPARE(script.shown[1].owner.data(), w.get());
    QCOMPARE(folder->read_db(), before); // not recreated
    QCOMPARE(captions(*w), QStringList{caption(refill, u"Apfel"_s, 1, 1)});
}

// A file broken by hand after the window opened: the booking says it
// cannot be read, and leaves it as it is for the user to mend.
void TestBookingWindows::broken_file_said_so()
{
    QFETCH(bool, refill);
    folder->write_items({{u"Kaffee"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    folder->write_db("{\"Kaffee\": {\"ist\": 3, \"soll\": 5}, kaputt");
    const QByteArray broken = folder->read_db();

    book(*w, u"Kaffee"_s);

    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(script.shown[1].kind, Kind::Error);
    QCOMPARE(script.shown[1].message,
             u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: Die Datendatei %1 ist "
             u"unlesbar: ihr Inhalt ist kein Bestand."_s.arg(QDir::toNativeSeparators(folder->db_file())));
    QCOMPARE(folder->read_db(), broken);
    QCOMPARE(QDir(folder->data_folder()).entryList({u"*unlesbar*"_s}), QStringList());
}

void TestBookingWindows::broken_file_said_so_data()
{
    cancel_data();
}

void TestBookingWindows::write_failure_data()
{
    cancel_data();
}

void TestBookingWindows::write_failure()
{
    QFETCH(bool, refill);
    folder->write_items({{u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    const QStringList old_captions = captions(*w);

    // A plain file where the data folder was: no write can succeed, even as root.
    QVERIFY(QDir(folder->data_folder()).removeRecursively());
    QFile blocker(folder->data_folder());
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
}

void TestBookingWindows::read_failure_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<store::testing::ReadStep>("step");
    QTest::newRow("Verbrauch, the file cannot be opened") << false << store::testing::ReadStep::Open;
    QTest::newRow("Verbrauch, the file cannot be read") << false << store::testing::ReadStep::Read;
    QTest::newRow("Auffüllen, the file cannot be opened") << true << store::testing::ReadStep::Open;
    QTest::newRow("Auffüllen, the file cannot be read") << true << store::testing::ReadStep::Read;
}

// A file held by another program for a moment: the booking is refused with
// the system's text instead of being booked into an empty inventory.
void TestBookingWindows::read_failure()
{
    QFETCH(bool, refill);
    QFETCH(store::testing::ReadStep, step);
    const QByteArray before = compact({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    folder->write_db(before);
    DialogScript script;
    script.number(1);
    auto w = open_window(refill, &m_owner);
    const QList<QPointer<QPushButton>> old_buttons = guarded(w->item_buttons());
    const QStringList old_captions = captions(*w);
    const QString held = u"Eingabe-/Ausgabefehler"_s;
    {
        const FailingRead failing(step, held);
        book(*w, u"Milch"_s);
    }

    QCOMPARE(script.shown.size(), 2);
    const Request& box = script.shown[1];
    QCOMPARE(box.kind, Kind::Error);
    QCOMPARE(box.owner.data(), w.get());
    const QString verb = step == store::testing::ReadStep::Open ? u"geöffnet"_s : u"gelesen"_s;
    QCOMPARE(box.message, u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: "_s +
                              QDir::toNativeSeparators(folder->db_file()) + u" konnte nicht "_s + verb +
                              u" werden: "_s + held);
    QCOMPARE(folder->read_db(), before);
    QCOMPARE(QDir(folder->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList{u"bestand.json"_s});
    QCOMPARE(guarded(w->item_buttons()), old_buttons);
    QCOMPARE(captions(*w), old_captions);
}

void TestBookingWindows::full_disk()
{
    SmallDisk disk(256);
    if (!disk.available())
        QSKIP("no right to mount a small file system here");
    store::save(*store::data_file::parse("{\"Milch\": {\"ist\": 3, \"soll\": 5}}"));
    const QString db = QDir(disk.data_folder()).filePath(u"bestand.json"_s);
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    DialogScript script;
    script.number(1);
    auto w = open_window(false, &m_owner);
    disk.fill();
    book(*w, u"Milch"_s);

    QCOMPARE(script.shown.size(), 2);
    const Request& box = script.shown[1];
    QCOMPARE(box.kind, Kind::Error);
    QVERIFY2(box.message.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(box.message));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestBookingWindows::dialogs_block_their_own_window_only_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<bool>("confirmation"); // or the integer query
    QTest::newRow("Verbrauch, integer query") << false << false;
    QTest::newRow("Auffüllen, integer query") << true << false;
    QTest::newRow("Verbrauch, confirmation") << false << true;
    QTest::newRow("Auffüllen, confirmation") << true << true;
}

// The real query and the real box: while one is open, its own window takes
// no click, and the main window and the other working windows do.
void TestBookingWindows::dialogs_block_their_own_window_only()
{
    QFETCH(bool, refill);
    QFETCH(bool, confirmation);
    folder->write_items({{u"Milch"_s, 3, 5}});
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    user_click(refill ? find_child<QPushButton>(main, "einkauf_button")
                      : find_child<QPushButton>(main, "verbrauch_button"));
    user_click(find_child<QPushButton>(main, "verbrauch_button"));
    const QList<BookingWindow*> windows = ui::working_windows_of<BookingWindow>(&main);
    QCOMPARE(windows.size(), 2);
    BookingWindow* booking = windows[0];
    BookingWindow* other = windows[1];
    QVERIFY(QTest::qWaitForWindowExposed(booking));
    QVERIFY(QTest::qWaitForWindowExposed(other));

    bool checked = false;
    bool own_window_blocked = false;
    bool other_window_works = false;
    bool main_window_works = false;
    auto while_open = [&](QDialog* dialog) {
        checked = true;
        QCOMPARE(dialog->parentWidget(), booking);
        // A click on the booking window's own button starts no second booking.
        user_click(booking->item_buttons().first());
        own_window_blocked = QApplication::activeModalWidget() == dialog;
        // The main window opens a new window ...
        user_click(find_child<QPushButton>(main, "inventar_button"));
        main_window_works = ui::working_windows(&main).size() == 3;
        // ... and another booking window opens its own query, here cancelled.
        when_modal_open(
            [&](QDialog* query) {
                other_window_works = query->parentWidget() == other;
                user_click(query->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
            },
            dialog);
        user_click(other->item_buttons().first());
        QTRY_COMPARE(QApplication::activeModalWidget(), dialog);
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            user_click(box->button(QMessageBox::Ok));
        else
            user_click(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
    };
    if (confirmation) {
        when_modal_open([&](QDialog* query) {
            query->findChild<QLineEdit*>()->setText(u"1"_s);
            when_modal_open(while_open, query);
            user_click(query->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
        });
    } else {
        when_modal_open(while_open);
    }
    user_click(booking->item_buttons().first());
    QTRY_VERIFY(checked);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    flush_deletions();

    QVERIFY(own_window_blocked);
    QVERIFY(main_window_works);
    QVERIFY(other_window_works);
    QCOMPARE(ist_in_file(u"Milch"_s), confirmation ? (refill ? 4 : 2) : 3);
}

void TestBookingWindows::scrolls_when_the_grid_is_taller()
{
    QList<store::Item> items;
    for (int i = 0; i < 100; ++i)
        items.append({u"Artikel %1"_s.arg(i, 3, 10, QLatin1Char('0')), i, 100});
    folder->write_items(items);
    auto w = open_window(true, &m_owner);

    QScrollBar* bar = find_child<QScrollArea>(*w, "scroll_area")->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QVERIFY(!find_child<QScrollArea>(*w, "scroll_area")->horizontalScrollBar()->isVisible());

    QPushButton* last = w->item_buttons().last();
    QCOMPARE(full_caption(last), u"Artikel 099\n(Ist: 99 / Soll: 100)"_s);
    QVERIFY(last->visibleRegion().isEmpty());
    bar->setValue(bar->maximum());
    QVERIFY(!last->visibleRegion().isEmpty());
    // The whole third column stays inside the viewport beside the bar.
    const QWidget* viewport = find_child<QScrollArea>(*w, "scroll_area")->viewport();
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
    folder->write_items({{u"Apfel"_s, 1, 1}, {u"Milch"_s, 3, 5}});
    DialogScript script;
    script.number(2);
    auto w = open_window(false, &m_owner);
    make_active(w.get());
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
    folder->write_items({{u"Milch"_s, 3, 5}});
    MainWindow main;
    main.show();

    QTest::mouseClick(find_child<QPushButton>(main, "verbrauch_button"), Qt::LeftButton);
    QTest::mouseClick(find_child<QPushButton>(main, "verbrauch_button"), Qt::LeftButton);
    QTest::mouseClick(find_child<QPushButton>(main, "einkauf_button"), Qt::LeftButton);

    const auto consumption = ui::working_windows_of<VerbrauchWindow>(&main);
    const auto refill = ui::working_windows_of<AuffuellenWindow>(&main);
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
