#include "store/bestand.h"

#include "text/text.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

namespace store {

quint32 Bestand::hash_of(const QString& name)
{
    // Seeded per process, so that no file can be made to collide.
    const size_t h = qHash(name, QHashSeed::globalSeed());
    return quint32(h ^ (quint64(h) >> 32));
}

size_t Bestand::slot_of(const QString& name, quint32 hash) const
{
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
        const Slot& slot = m_slots[i];
        if (slot.position == 0 || (slot.hash == hash && m_items.at(slot.position - 1).name == name))
            return i;
    }
}

void Bestand::grow_to(size_t slot_count)
{
    std::vector<Slot> old(slot_count);
    m_slots.swap(old);
    for (const Slot& slot : old) {
        if (slot.position == 0)
            continue;
        size_t i = slot.hash & mask();
        while (m_slots[i].position != 0)
            i = (i + 1) & mask();
        m_slots[i] = slot;
    }
}

void Bestand::reserve(qsizetype n)
{
    m_items.reserve(n);
    const size_t wanted = std::bit_ceil(size_t(std::max<qsizetype>(n, 4)) * 2);
    if (wanted > m_slots.size())
        grow_to(wanted);
}

template <typename I>
void Bestand::store_item(I&& item)
{
    if (size_t(m_items.size() + 1) * 2 > m_slots.size())
        grow_to(std::max<size_t>(16, m_slots.size() * 2));
    const quint32 hash = hash_of(item.name);
    Slot& slot = m_slots[slot_of(item.name, hash)];
    if (slot.position != 0) {
        m_items[slot.position - 1] = std::forward<I>(item);
        return;
    }
    m_items.append(std::forward<I>(item));
    slot = {quint32(m_items.size()), hash};
}

void Bestand::store(const Item& item)
{
    store_item(item);
}

void Bestand::store(Item&& item)
{
    store_item(std::move(item));
}

bool Bestand::remove(const QString& name)
{
    if (m_slots.empty())
        return false;
    size_t hole = slot_of(name, hash_of(name));
    const quint32 removed = m_slots[hole].position;
    if (removed == 0)
        return false;
    m_items.removeAt(removed - 1);
    // Close the gap in the probe runs: move up every later slot of the run
    // whose home lies at or before the hole, counting around the table.
    for (size_t next = (hole + 1) & mask(); m_slots[next].position != 0; next = (next + 1) & mask()) {
        const size_t home = m_slots[next].hash & mask();
        if (((next - home) & mask()) >= ((next - hole) & mask())) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = {};
    // The items behind the removed one have moved up by one.
    for (Slot& slot : m_slots) {
        if (slot.position > removed)
            --slot.position;
    }
    return true;
}

const Item* Bestand::find(const QString& name) const
{
    if (m_slots.empty())
        return nullptr;
    const Slot& slot = m_slots[slot_of(name, hash_of(name))];
    return slot.position == 0 ? nullptr : &m_items.at(slot.position - 1);
}

Item* Bestand::find(const QString& name)
{
    const Item* item = std::as_const(*this).find(name);
    return item ? &m_items[item - m_items.constData()] : nullptr;
}

QList<qsizetype> Bestand::sorted_positions() const
{
    QList<text::TaggedText> names(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        names[i] = {m_items.at(i).name, i};
    text::sort_code_points(names);
    QList<qsizetype> positions(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        positions[i] = names.at(i).tag;
    return positions;
}

QList<Item> Bestand::sorted() const
{
    QList<Item> items;
    items.reserve(m_items.size());
    for (const qsizetype at : sorted_positions())
        items.append(m_items.at(at));
    return items;
}

} // namespace store
