#include "windows/booking_window.h"

#include "store/store.h"
#include "text/text.h"
#include "ui/accessible.h"
#include "ui/dialogs.h"
#include "ui/guarded.h"
#include "ui/metrics.h"
#include "ui/plain_text.h"
#include "ui/theme.h"
#include "ui/working_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int BUTTON_WIDTH_IN_CHARACTERS = 18;
constexpr int SPACE_AROUND_BUTTON = 10;
constexpr int FRAME_MARGIN = 20;
constexpr char ITEM_NAME[] = "item_name";
constexpr char TIGHT[] = "tight";
constexpr int TIGHT_PADDING_GAIN = 2 * (ui::ROLE_BUTTON_PADDING - ui::TIGHT_BUTTON_PADDING);

// Measures the lines of the captions, all in the one font of the buttons:
// the stock lines ("(3 da)") come again and again, and a character's
// font is looked up once.
class CaptionMetrics {
public:
    explicit CaptionMetrics(const QFont& font)
        : m_metrics(font)
        , m_room(ui::average_character_width(font) * BUTTON_WIDTH_IN_CHARACTERS)
    {
    }

    const QFontMetrics& metrics() const { return m_metrics; }
    int room() const { return m_room; }

    int stock_line_width(const QString& line)
    {
        auto known = m_stock_widths.constFind(line);
        if (known == m_stock_widths.constEnd())
            known = m_stock_widths.insert(line, m_metrics.horizontalAdvance(line));
        return *known;
    }

    // Whether the text's height follows from its number of lines alone: no
    // character of it needs a fallback font, whose lines may be taller.
    bool plain_lines(const QString& text)
    {
        for (const QChar c : text) {
            if (c == u'\n')
                continue;
            if (c.isSurrogate())
                return false;
            auto known = m_in_font.constFind(c.unicode());
            if (known == m_in_font.constEnd())
                known = m_in_font.insert(c.unicode(), m_metrics.inFont(c));
            if (!*known)
                return false;
        }
        return true;
    }

private:
    QFontMetrics m_metrics;
    int m_room;
    QHash<QString, int> m_stock_widths;
    QHash<char16_t, bool> m_in_font;
};

// An item button whose height the window may know beforehand: captions with
// the same number of lines, all in the button font, have the same height,
// so one measurement serves a thousand buttons. It keeps the item that its
// caption shows, so that a redraw changes only the captions of the items
// that changed.
class ItemButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return known_hint.isValid() ? known_hint : QPushButton::sizeHint(); }

    QSize known_hint;
    store::Item item;
    bool tool_tip_on_focus = false;
};

// Name lines wider than the button are cut with an ellipsis. The stock line
// matters most: it may use the button's side padding, and only numbers too
// wide even for that are cut. Every character that breaks a line counts
// (a name may hold U+2028), and the caption is shown with line feeds,
// which the button's size counts. The tooltip holds a caption that was
// cut, under the mouse and when the button takes the focus from the
// keyboard. An "&" would otherwise become a shortcut mark. A button that
// showed another caption before ends as a new one with this caption would.
void set_caption(ItemButton* button, CaptionMetrics& captions, const QString& caption)
{
    const int room = captions.room();
    bool cut = false;
    bool tight = false;
    const QStringList whole = text::lines(caption);
    QStringList lines = whole;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        const bool stock_line = i + 1 == lines.size();
        if (stock_line) {
            const int advance = captions.stock_line_width(line);
            tight = advance > room;
            if (advance > room + TIGHT_PADDING_GAIN) {
                line = captions.metrics().elidedText(line, Qt::ElideRight, room + TIGHT_PADDING_GAIN);
                cut = true;
            }
        } else if (captions.metrics().horizontalAdvance(line) > room) {
            line = captions.metrics().elidedText(line, Qt::ElideRight, room);
            cut = true;
        }
        line.replace(u'&', u"&&"_s);
    }
    if (tight != button->property(TIGHT).isValid())
        button->setProperty(TIGHT, tight ? QVariant(true) : QVariant());
    button->setText(lines.join(u'\n'));
    button->setAccessibleName(whole.join(u' '));
    if (cut) {
        ui::set_plain_tool_tip(button, whole.join(u'\n'));
        if (!button->tool_tip_on_focus) {
            ui::show_tool_tip_on_focus(button);
            button->tool_tip_on_focus = true;
        }
    } else if (!button->toolTip().isEmpty()) {
        ui::set_plain_tool_tip(button, QString());
    }
}

// The button's height for its caption: the same for every caption with
// as many lines in the button font, measured once a window. The height is
// fixed as the width is, so that a new caption of the same height leaves
// the grid as it is instead of placing every button anew.
void set_height(ItemButton* button, CaptionMetrics& captions, QHash<qsizetype, QSize>& hint_by_lines)
{
    button->known_hint = QSize();
    if (captions.plain_lines(button->text())) {
        const qsizetype lines = button->text().count(u'\n') + 1;
        auto known = hint_by_lines.find(lines);
        if (known == hint_by_lines.end())
            known = hint_by_lines.insert(lines, button->sizeHint());
        button->known_hint = *known;
    }
    const int height = button->sizeHint().height();
    if (button->minimumHeight() != height || button->maximumHeight() != height)
        button->setFixedHeight(height);
}

} // namespace

BookingWindow::BookingWindow(QWidget* owner, const BookingKind& kind)
    : QWidget(nullptr, Qt::Window)
    , m_kind(kind)
{
    ui::set_up_working_window(this, owner, kind.class_name, kind.title, {500, 500});
    bestand = store::load();

    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    main_frame = new QFrame(this);
    main_frame->setObjectName(u"main_frame"_s);
    window_layout->addWidget(main_frame);

    // The right margin belongs to the scroll area, so that its vertical bar
    // takes that room instead of cutting into the grid.
    auto* frame_layout = new QVBoxLayout(main_frame);
    frame_layout->setContentsMargins(FRAME_MARGIN, FRAME_MARGIN, 0, FRAME_MARGIN);
    frame_layout->setSpacing(0);

    auto* heading = new QLabel(kind.heading, main_frame);
    heading->setObjectName(u"heading"_s);
    QFont heading_font(u"Arial"_s, 14);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    auto* heading_row = new QVBoxLayout;
    heading_row->setContentsMargins(0, 10, FRAME_MARGIN, 10);
    heading_row->addWidget(heading, 0, Qt::AlignHCenter);
    frame_layout->addLayout(heading_row);

    // The grid scrolls once it is larger than the window; with few items
    // the area is invisible (no frame, the window's own background).
    // Horizontally the grid fits the window's width, so a bar appears only
    // when the user makes the window narrower.
    scroll_area = new QScrollArea(main_frame);
    scroll_area->setObjectName(u"scroll_area"_s);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setWidgetResizable(true);
    // Tab goes straight to the buttons; the area follows the focus.
    scroll_area->setFocusPolicy(Qt::NoFocus);
    button_container = new QFrame;
    button_container->setObjectName(u"button_container"_s);
    button_container->setAccessibleName(kind.heading);
    scroll_area->setWidget(button_container);
    frame_layout->addWidget(scroll_area, 1);

    m_grid = new QGridLayout(button_container);
    draw_buttons();
}

void BookingWindow::draw_buttons()
{
    if (bestand.empty()) {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setAlignment(Qt::AlignTop);
        auto* label = new QLabel(u"Keine Daten vorhanden."_s, button_container);
        label->setObjectName(u"empty_label"_s);
        m_grid->addWidget(label, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
        return;
    }

    // Margins plus doubled spacing give every button its own space on each side.
    m_grid->setContentsMargins(SPACE_AROUND_BUTTON, SPACE_AROUND_BUTTON, SPACE_AROUND_BUTTON, SPACE_AROUND_BUTTON);
    m_grid->setSpacing(2 * SPACE_AROUND_BUTTON);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Every button has the same font, role and width: measured once. The
    // buttons appear with the window, or with the container that
    // refresh_ui shows again, all in one pass.
    const QList<store::Item> items = bestand.sorted();
    std::optional<CaptionMetrics> captions;
    int width = 0;
    m_buttons.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const store::Item& item = items.at(i);
        auto* button = new ItemButton(button_container);
        ui::set_role(button, ui::Role::Primary);
        if (!captions) {
            captions.emplace(button->font());
            // The theme's usual padding, before any caption makes a button tight.
            width = ui::character_width(button, BUTTON_WIDTH_IN_CHARACTERS);
        }
        button->setFixedWidth(width);
        set_caption(button, *captions, m_kind.caption(item));
        set_height(button, *captions, m_hint_by_lines);
        button->item = item;
        button->setProperty(ITEM_NAME, item.name);
        button->setAccessibleDescription(m_kind.heading);
        ui::press_on_return(button);
        m_grid->addWidget(button, int(i / 3), int(i % 3));
        m_buttons.append(button);
        connect(button, &QPushButton::clicked, this, ui::guarded(this, [this, button, name = item.name] {
                    m_clicked = button;
                    erfassen(name);
                }));
    }
}

void BookingWindow::refresh_ui()
{
    store::Bestand fresh = store::load();
    if (show_changes(fresh)) {
        bestand = std::move(fresh);
        return;
    }
    // Rebuilt out of sight: a thousand buttons shown one by one in a visible
    // container cost several times what showing them together does.
    button_container->hide();
    clear_buttons();
    bestand = std::move(fresh);
    draw_buttons();
    button_container->show();
}

// A booking changes one item's counts: with the same names in the file,
// every button stays and only the captions of changed items change.
bool BookingWindow::show_changes(const store::Bestand& fresh)
{
    if (fresh.size() != m_buttons.size())
        return false;
    QList<std::pair<ItemButton*, const store::Item*>> changed;
    for (QPushButton* shown : std::as_const(m_buttons)) {
        auto* button = static_cast<ItemButton*>(shown);
        const store::Item* item = fresh.find(button->item.name);
        if (!item)
            return false;
        if (!(*item == button->item))
            changed.append({button, item});
    }
    if (changed.isEmpty())
        return true;
    CaptionMetrics captions(changed.first().first->font());
    for (const auto& [button, item] : std::as_const(changed)) {
        set_caption(button, captions, m_kind.caption(*item));
        set_height(button, captions, m_hint_by_lines);
        button->item = *item;
    }
    return true;
}

void BookingWindow::clear_buttons()
{
    // The booking runs inside the clicked signal of one of these buttons:
    // that one is taken out at once and deleted once the signal has returned.
    const QList<QWidget*> widgets = button_container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* widget : widgets) {
        if (widget == m_clicked) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else {
            delete widget;
        }
    }
    m_buttons.clear();
    m_hint_by_lines.clear();
    delete m_grid;
    m_grid = new QGridLayout(button_container);
}

QList<QPushButton*> BookingWindow::item_buttons() const
{
    return m_buttons;
}

// Keyboard users keep their place: the item's button takes the focus.
void BookingWindow::focus_button(const QString& name)
{
    // The buttons are in code-point order of their names.
    const auto at =
        std::lower_bound(m_buttons.cbegin(), m_buttons.cend(), name, [](QPushButton* button, const QString& n) {
            return text::code_point_less(static_cast<ItemButton*>(button)->item.name, n);
        });
    if (at == m_buttons.cend() || static_cast<ItemButton*>(*at)->item.name != name)
        return;
    m_grid->activate();
    (*at)->setFocus();
    scroll_area->ensureWidgetVisible(*at);
}

void BookingWindow::erfassen(const QString& clicked_name)
{
    // A copy: the button that carries the name is gone after a redraw that
    // builds the grid anew.
    const QString name = clicked_name;
    const store::Item* shown = bestand.find(name);
    if (!shown)
        return;
    // Each box runs an event loop of its own; a window closed meanwhile
    // books nothing and redraws nothing.
    const QPointer<BookingWindow> self(this);
    const std::optional<qint64> menge =
        ui::dialogs::integer(this, m_kind.query_title, m_kind.prompt(name), m_kind.initial(*shown), m_kind.lower);
    if (!self || !menge)
        return;

    // The booking applies to the item as the file holds it now, so that
    // what other windows booked meanwhile is neither lost nor overdrawn.
    enum class Outcome { Booked, Refused, Gone };
    Outcome outcome = Outcome::Gone;
    QString refusal;
    store::Item booked;
    store::Bestand after;
    try {
        // A booking needs the stock that the file holds: an unreadable file
        // is said to be so, not taken for an empty inventory.
        after = store::modify(
                    [&](store::Bestand& current) {
                        store::Item* item = current.find(name);
                        if (!item) {
                            outcome = Outcome::Gone;
                            return false;
                        }
                        const BookingKind::Result result = m_kind.book(*item, *menge);
                        if (!result.ist) {
                            outcome = Outcome::Refused;
                            refusal = result.refusal;
                            return false;
                        }
                        item->ist = *result.ist;
                        booked = *item;
                        outcome = Outcome::Booked;
                        return true;
                    },
                    store::IfUnreadable::Refuse)
                    .bestand;
    } catch (const store::StoreError& e) {
        ui::dialogs::error(this, u"Fehler"_s, u"Der Bestand konnte nicht gespeichert werden.\n\nFehler: "_s + e.text());
        return;
    }

    switch (outcome) {
    case Outcome::Booked:
        bestand = std::move(after);
        ui::dialogs::information(this, u"Erfolg"_s, m_kind.confirmation(booked, *menge));
        if (!self)
            return;
        refresh_ui();
        focus_button(name);
        break;
    case Outcome::Refused: {
        const bool stale = !(after == bestand);
        ui::dialogs::error(this, u"Fehler"_s, refusal);
        // The refusal names the current stock; buttons that show another
        // one would contradict it.
        if (self && stale) {
            refresh_ui();
            focus_button(name);
        }
        break;
    }
    case Outcome::Gone:
        ui::dialogs::error(this, u"Fehler"_s, u"'%1' ist nicht mehr im Bestand."_s.arg(name));
        if (self)
            refresh_ui();
        break;
    }
}
