#pragma once

class QString;
class QWidget;

namespace ui {

// Qt shows a tooltip that looks like markup as rich text; names come from
// the user or a file and are shown as they were typed.
void set_plain_tool_tip(QWidget* widget, const QString& text);

// Shows the widget's tooltip at the widget while it has the focus from the
// keyboard too, not only under the mouse: what a cut caption hides is then
// there for a keyboard user as well.
void show_tool_tip_on_focus(QWidget* widget);

// The tooltip text that shows text as it is.
QString plain_tool_tip(const QString& text);

} // namespace ui
