#pragma once

#include "store/item.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace store {

// The inventory in memory: item name to Item, in the order in which names
// entered the map (the order of the data file), with exact-name lookup.
class Bestand {
public:
    using const_iterator = QList<Item>::const_iterator;

    // Stores the item under its name: replaces in place when the name is
    // present, appends otherwise.
    void store(const Item& item);
    // Removes the name; storing it later appends it at the end.
    bool remove(const QString& name);

    const Item* find(const QString& name) const;
    Item* find(const QString& name);
    bool contains(const QString& name) const { return m_index.contains(name); }

    void reserve(qsizetype n)
    {
        m_items.reserve(n);
        m_index.reserve(n);
    }

    qsizetype size() const { return m_items.size(); }
    bool empty() const { return m_items.isEmpty(); }
    const_iterator begin() const { return m_items.cbegin(); }
    const_iterator end() const { return m_items.cend(); }

    // The items sorted by name in code-point order, as every view shows them.
    QList<Item> sorted() const;

    friend bool operator==(const Bestand& a, const Bestand& b) { return a.m_items == b.m_items; }

private:
    QList<Item> m_items;
    QHash<QString, qsizetype> m_index;
};

} // namespace store
