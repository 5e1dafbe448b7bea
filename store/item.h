#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QtNumeric>

#include <array>
#include <limits>
#include <utility>

namespace store {

// One inventory record. Makes no checks: negative counts are valid.
struct Item {
    QString name;
    qint64 ist = 0;
    qint64 soll = 0;

    // The record's value in the data file: "ist", then "soll".
    std::array<std::pair<QLatin1StringView, qint64>, 2> to_dict() const
    {
        return {{{QLatin1StringView("ist"), ist}, {QLatin1StringView("soll"), soll}}};
    }

    friend bool operator==(const Item&, const Item&) = default;
};

// What is missing up to the target, soll - ist, and 0 when nothing is. A
// gap wider than 64 bits is the largest count, never a wrapped one.
inline qint64 fehlmenge(const Item& item)
{
    qint64 gap = 0;
    if (qSubOverflow(item.soll, item.ist, &gap))
        return item.soll > item.ist ? std::numeric_limits<qint64>::max() : qint64(0);
    return gap < 0 ? qint64(0) : gap;
}

} // namespace store
