#include "windows/verbrauch_window.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const BookingKind VERBRAUCH{
    .class_name = u"VerbrauchWindow"_s,
    .title = u"Lorvu - Verbrauch erfassen"_s,
    .heading = u"Was wurde verbraucht?"_s,
    .query_title = u"Verbrauch"_s,
    .lower = 1,
    .caption = [](const store::Item& item) { return u"%1\n(%2 da)"_s.arg(item.name, QString::number(item.ist)); },
    .prompt = [](const QString& name) { return u"Menge für '%1' eingeben:"_s.arg(name); },
    .initial = [](const store::Item&) { return qint64(1); },
    .book =
        [](const store::Item& item, qint64 menge) {
            if (menge > item.ist)
                return BookingKind::Result{std::nullopt, u"Nicht genug Bestand! Nur %1 vorhanden."_s.arg(item.ist)};
            return BookingKind::Result{item.ist - menge, {}};
        },
    .confirmation =
        [](const store::Item& booked, qint64) {
            return u"Bestand aktualisiert: %1x %2 verbleibend."_s.arg(QString::number(booked.ist), booked.name);
        },
};

} // namespace

VerbrauchWindow::VerbrauchWindow(QWidget* owner)
    : BookingWindow(owner, VERBRAUCH)
{
}
