#pragma once

#include "store/bestand.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QFrame;
class QGridLayout;
class QScrollArea;

// What a consumption and a refill differ in. Everything else about the two
// booking windows is BookingWindow's.
struct BookingKind {
    // The stock after a booking, or the refusal shown instead.
    struct Result {
        std::optional<qint64> ist;
        QString refusal;
    };

    QString class_name;
    QString title;
    QString heading;
    QString query_title;
    qint64 lower = 0;
    QString (*caption)(const store::Item& item);
    QString (*prompt)(const QString& name);
    qint64 (*initial)(const store::Item& item);
    // Applied to the item as the data file holds it at the moment of writing.
    Result (*book)(const store::Item& item, qint64 menge);
    QString (*confirmation)(const store::Item& booked, qint64 menge);
};

// A window with one button per item, three to a row; a click books a
// quantity of that item into the data file.
class BookingWindow : public QWidget {
    Q_OBJECT
public:
    void draw_buttons();
    // Reads the data file anew and shows it. With the same names as shown,
    // the buttons stay and only the captions of changed items change;
    // otherwise the grid is built anew.
    void refresh_ui();

    // The item buttons in drawing order (code-point order of the names).
    QList<QPushButton*> item_buttons() const;

protected:
    BookingWindow(QWidget* owner, const BookingKind& kind);

    // The booking that every item button runs.
    void erfassen(const QString& name);

private:
    bool show_changes(const store::Bestand& fresh);
    void clear_buttons();
    void focus_button(const QString& name);

    store::Bestand bestand;
    QFrame* main_frame;
    QScrollArea* scroll_area;
    QFrame* button_container;

    const BookingKind& m_kind;
    QGridLayout* m_grid;
    QList<QPushButton*> m_buttons;
    // A button's height by its caption's number of lines.
    QHash<qsizetype, QSize> m_hint_by_lines;
    QPointer<QPushButton> m_clicked;
};
