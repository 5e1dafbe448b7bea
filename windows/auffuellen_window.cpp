/*
 * Supplies the texts and the arithmetic for adding to an item's stock, while the base window draws
 * the buttons, asks for the amount, calls book on the item as the file holds it and stores the
 * result.
 */
#include "windows/auffuellen_window.h"

#include <QtNumeric>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

const BookingKind AUFFUELLEN{
    .class_name = u"AuffuellenWindow"_s,
    .title = u"Lorvu - Bestand auffüllen"_s,
    .heading = u"Welchen Gegenstand auffüllen?"_s,
    .query_title = u"Auffüllen"_s,
    .lower = 0,
    .caption =
        [](const store::Item& item) {
            // All three values go in at once, so a name containing "%2" stays as written. The
            // counts form the last line, which the base window lets use the button's side padding.
            return u"%1\n(Ist: %2 / Soll: %3)"_s.arg(item.name, QString::number(item.ist), QString::number(item.soll));
        },
    .prompt = [](const QString& name) { return u"Menge für '%1' hinzufügen:"_s.arg(name); },
    .initial = [](const store::Item& item) { return store::fehlmenge(item); },
    .book =
        [](const store::Item& item, qint64 menge) {
            qint64 ist = 0;
            // With ist 5 below the maximum, adding 6 overflows: the refusal names 5 and nothing is
            // stored.
            if (qAddOverflow(item.ist, menge, &ist)) {
                const qint64 room = std::numeric_limits<qint64>::max() - item.ist;
                return BookingKind::Result{
                    std::nullopt,
                    u"Der neue Bestand von '%1' wäre zu groß. Höchstens %2 können noch hinzugefügt werden."_s.arg(
                        item.name, QString::number(room))};
            }
            return BookingKind::Result{ist, {}};
        },
    .confirmation =
        [](const store::Item& booked, qint64 menge) {
            return u"%1x %2 hinzugefügt. Neuer Stand: %3"_s.arg(QString::number(menge), booked.name,
                                                                QString::number(booked.ist));
        },
};

} // namespace

AuffuellenWindow::AuffuellenWindow(QWidget* owner)
    : BookingWindow(owner, AUFFUELLEN)
{
}
