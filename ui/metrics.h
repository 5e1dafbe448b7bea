#pragma once

class QWidget;

namespace ui {

// Width of n average characters in the widget's own font, plus the frame
// and padding its style adds, so sizes in characters hold on any scaling.
int character_width(const QWidget* widget, int characters);

// Fixes a line edit or button to a width of n characters.
void set_width_in_characters(QWidget* widget, int characters);

} // namespace ui
