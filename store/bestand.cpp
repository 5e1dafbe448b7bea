#include "store/bestand.h"

#include "text/text.h"

#include <algorithm>

namespace store {

void Bestand::store(const Item& item)
{
    // One hash lookup: operator[] inserts the name when it is new.
    const qsizetype before = m_index.size();
    qsizetype& at = m_index[item.name];
    if (m_index.size() == before) {
        m_items[at] = item;
        return;
    }
    at = m_items.size();
    m_items.append(item);
}

bool Bestand::remove(const QString& name)
{
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd())
        return false;
    const qsizetype at = *it;
    m_items.removeAt(at);
    m_index.erase(it);
    for (qsizetype i = at; i < m_items.size(); ++i)
        m_index[m_items.at(i).name] = i;
    return true;
}

const Item* Bestand::find(const QString& name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_items.at(*it);
}

Item* Bestand::find(const QString& name)
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_items[*it];
}

QList<Item> Bestand::sorted() const
{
    QList<Item> items = m_items;
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return text::code_point_less(a.name, b.name); });
    return items;
}

} // namespace store
