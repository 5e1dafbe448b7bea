#pragma once

#include "app/main_window.h"
#include "ui/working_window.h"

#include <QString>

// Opens a working window of `kind` ("Inventar", "Verbrauch", "Auffüllen",
// "Einkaufszettel") as the main menu does; gives the new window.
inline QWidget* open_kind(MainWindow& main, const QString& kind)
{
    if (kind == QStringLiteral("Inventar"))
        main.oeffne_inventar();
    else if (kind == QStringLiteral("Verbrauch"))
        main.oeffne_verbrauch();
    else if (kind == QStringLiteral("Auffüllen"))
        main.oeffne_auffuellen();
    else
        main.oeffne_einkaufszettel();
    return ui::working_windows(&main).last();
}
