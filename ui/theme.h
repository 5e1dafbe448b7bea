#pragma once

class QApplication;
class QWidget;

namespace ui {

enum class Role { Primary, Secondary, Success, Info, Danger };

// Side padding of buttons in a colour role, and of those that also carry
// the property tight=true (for captions that need the room).
constexpr int ROLE_BUTTON_PADDING = 12;
constexpr int TIGHT_BUTTON_PADDING = 2;

// Fusion, a dark palette and the colour-role stylesheet, once for the whole
// application; loads Qt's German texts for the standard buttons.
void apply_theme(QApplication& app);

// Gives a widget a colour role; the stylesheet selects on the "role" property.
void set_role(QWidget* widget, Role role);

} // namespace ui
