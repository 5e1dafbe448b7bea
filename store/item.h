#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>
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

} // namespace store
