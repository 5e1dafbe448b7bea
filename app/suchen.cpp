#include "app/main_window.h"
#include "store/store.h"
#include "text/text.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

void MainWindow::suchen()
{
    const QString typed = suche_entry->text();
    const QString query = text::lower(text::trim(typed));
    if (query.isEmpty())
        return;

    // Read anew for every query, so the search sees the file as last written.
    const store::Bestand bestand = store::load();
    const store::Item* found = nullptr;
    for (const store::Item& item : bestand) {
        if (text::lower_is(item.name, query)) {
            found = &item;
            break;
        }
    }

    // A box runs an event loop of its own: the entry is emptied only when
    // its window is still there afterwards.
    const QPointer<MainWindow> self(this);
    if (found) {
        ui::dialogs::information(this, u"Gegenstand gefunden"_s,
                                 u"Gegenstand: %1\nIst-Bestand: %2\nSoll-Bestand: %3"_s.arg(
                                     found->name, QString::number(found->ist), QString::number(found->soll)));
    } else {
        ui::dialogs::warning(this, u"Nicht gefunden"_s,
                             u"Der Gegenstand '%1' ist nicht im Inventar hinterlegt."_s.arg(typed));
    }
    if (self)
        suche_entry->clear();
}
