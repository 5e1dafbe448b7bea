#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace store {

// One inventory record. Makes no checks: negative counts are valid.
struct Item {
    QString name;
    qint64 ist = 0;
    qint64 soll = 0;

    // The record's value in the data file: "ist", then "soll".
    QList<std::pair<QString, qint64>> to_dict() const;

    friend bool operator==(const Item&, const Item&) = default;
};

} // namespace store
