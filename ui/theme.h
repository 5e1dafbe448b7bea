#pragma once

class QApplication;
class QWidget;

namespace ui {

enum class Role { Primary, Secondary, Success, Info, Danger };

// Fusion, a dark palette and the colour-role stylesheet, once for the whole
// application; loads Qt's German texts for the standard buttons.
void apply_theme(QApplication& app);

// Gives a widget a colour role; the stylesheet selects on the "role" property.
void set_role(QWidget* widget, Role role);

} // namespace ui
