#pragma once

#include "store/item.h"

#include <QList>
#include <QStringList>

#include <vector>

namespace store {

// The inventory in memory: item name to Item, in the order in which names
// entered the map (the order of the data file), with exact-name lookup.
class Bestand {
public:
    using const_iterator = QList<Item>::const_iterator;

    // Stores the item under its name: replaces in place when the name is
    // present, appends otherwise.
    void store(const Item& item);
    void store(Item&& item);
    // Removes the name; storing it later appends it at the end.
    bool remove(const QString& name);

    const Item* find(const QString& name) const;
    Item* find(const QString& name);
    bool contains(const QString& name) const { return find(name) != nullptr; }

    void reserve(qsizetype n);

    qsizetype size() const { return m_items.size(); }
    bool empty() const { return m_items.isEmpty(); }
    const_iterator begin() const { return m_items.cbegin(); }
    const_iterator end() const { return m_items.cend(); }

    // The items in map order.
    const QList<Item>& items() const { return m_items; }
    // The items sorted by name in code-point order, as every view shows them.
    QList<Item> sorted() const;
    // The same order as positions in items().
    QList<qsizetype> sorted_positions() const;

    friend bool operator==(const Bestand& a, const Bestand& b) { return a.m_items == b.m_items; }

private:
    // The index: open addressing with linear probing over a table at most
    // half full. A slot holds an item's position plus one (0: free) and the
    // name's hash, so that growing rehashes no name and a probe compares
    // few names. Its own rather than a QHash: that keeps a second copy of
    // every name and took a fifth of every load.
    struct Slot {
        quint32 position = 0;
        quint32 hash = 0;
    };

    QList<Item> m_items;
    std::vector<Slot> m_slots;

    static quint32 hash_of(const QString& name);
    size_t mask() const { return m_slots.size() - 1; }
    // The slot that holds the name, or the free one where it would go.
    size_t slot_of(const QString& name, quint32 hash) const;
    template <typename I>
    void store_item(I&& item);
    void grow_to(size_t slot_count);
};

} // namespace store
