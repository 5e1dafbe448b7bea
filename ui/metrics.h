#pragma once

#include <QSize>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>

class QFont;
class QWidget;

namespace ui {

// An item view that knows the size its style gives a cell with one line of
// text, in the view's own item options (font, margins, decoration).
template <typename View>
class MeasuringView : public View {
public:
    using View::View;

protected:
    QSize text_cell_size(const QString& text) const
    {
        QStyleOptionViewItem option;
        this->initViewItemOption(&option);
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = text;
        return this->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    }
};

// A font's average character width in pixels, as the font itself gives it
// (its OS/2 table), whichever engine draws it: Qt's DirectWrite engine (the
// default from Qt 6.8 on Windows) reports the width of an "x" instead, which
// would make every size in characters another on Windows.
int average_character_width(const QFont& font);

// Width of n average characters in the widget's own font, plus the frame
// and padding its style adds, so sizes in characters hold on any scaling.
int character_width(const QWidget* widget, int characters);

// Fixes a line edit or button to a width of n characters.
void set_width_in_characters(QWidget* widget, int characters);

} // namespace ui
