#pragma once

#include <QColor>

#include <optional>

class QApplication;
class QWidget;

namespace ui {

enum class Role { Primary, Secondary, Success, Info, Danger };

// Everything a colour role paints with: its buttons in each state, and the
// header and selection of a table or list in that role.
struct RoleColours {
    QColor text;
    QColor background;
    QColor hover;
    // The border of a pressed button and of the one with the focus.
    QColor border;
    QColor disabled_text;
    QColor disabled_background;
    QColor header;
    QColor selection;
};

const RoleColours& role_colours(Role role);

// Widgets without a role: the frame of entries, tables, lists and plain
// buttons, and the frame that takes its place while one has the focus; the
// marker of the current row and cell of a list or table that has the focus.
struct ControlColours {
    QColor border;
    QColor focus;
    QColor current;
};

const ControlColours& control_colours();

// Side padding of buttons in a colour role, and of those that also carry
// the property tight=true (for captions that need the room).
constexpr int ROLE_BUTTON_PADDING = 12;
constexpr int TIGHT_BUTTON_PADDING = 2;

// The current row's and cell's marker: two pixels wide at its ends, where
// a cell's text margin leaves room, and one pixel along its top and bottom,
// which the style adds to each row's height so that no text is covered
// (and rows of a window sized by rows grow no more than that).
constexpr int CURRENT_MARKER_WIDTH = 2;
constexpr int CURRENT_MARKER_LINE = 1;

// Fusion, a dark palette and the colour roles, once for the whole
// application; loads Qt's German texts for the standard buttons, and gives
// the windows their role for screen readers.
void apply_theme(QApplication& app);

// Gives a widget a colour role, kept in its "role" property: the theme's
// style draws buttons in it, and the header and frame of tables and lists;
// their selection takes the role's colour through their palette.
void set_role(QWidget* widget, Role role);

// The role that set_role gave the widget, if any.
std::optional<Role> role_of(const QWidget* widget);

} // namespace ui
