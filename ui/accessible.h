#pragma once

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QPushButton;
class QString;
class QWidget;

namespace ui {

// What a screen reader says for the label: its text without the colon.
QString spoken(const QLabel* label);

// The label names the control: it becomes the control's buddy, and its
// spoken text the control's accessible name.
void label_for(QLabel* label, QWidget* control);

// Return and Enter press the button while it has the focus, as Space does.
// Only for windows where Return has no meaning of its own.
void press_on_return(QPushButton* button);

// Tells a screen reader at once what the user must hear without a box (a
// refusal): an announcement where Qt has one, else an alert from the source.
void announce(QWidget* source, const QString& text);

// Top-level windows made of a plain widget tell screen readers that they are
// windows (Qt gives them the role of a window's inside, "filler" to AT-SPI,
// which also drops their activation). Once for the application.
void give_windows_their_role();

// Qt tells screen readers that an item view's current cell has the focus
// whether or not the view has it, so a reader that follows the focus stays
// on the view after Tab. The view keeps no current cell while it lacks the
// focus; the cell it had comes back with the focus. Once the view has its
// model: a new selection model would drop the rule.
void current_only_with_focus(QAbstractItemView* view);

// The view's current cell, or the one it keeps while it lacks the focus.
QModelIndex current_cell(const QAbstractItemView* view);

} // namespace ui
