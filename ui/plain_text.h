#pragma once

class QString;
class QWidget;

namespace ui {

// Qt shows a tooltip that looks like markup as rich text; names come from
// the user or a file and are shown as they were typed.
void set_plain_tool_tip(QWidget* widget, const QString& text);

// The tooltip text that shows text as it is.
QString plain_tool_tip(const QString& text);

} // namespace ui
