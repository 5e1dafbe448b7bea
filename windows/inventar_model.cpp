/*
 * Serves a flat table of three text columns to a view. Each row number goes through m_order to a
 * position in m_items, so the items themselves are never rearranged.
 */
#include "windows/inventar_model.h"

using namespace Qt::Literals::StringLiterals;

void InventarModel::set_items(const store::Bestand& bestand)
{
    // Both lists must come from the same stock and change within one reset, as m_order indexes
    // m_items. Items "Mehl", "Butter" give the order 1, 0, so row 0 shows "Butter".
    beginResetModel();
    m_items = bestand.items();
    m_order = bestand.sorted_positions();
    endResetModel();
}

int InventarModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_order.size());
}

int InventarModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant InventarModel::data(const QModelIndex& index, int role) const
{
    // The index check keeps out-of-range rows away from item_at, which does not check them itself.
    if ((role != Qt::DisplayRole && role != Qt::AccessibleDescriptionRole) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    // A reader says the whole row at each of its cells: the cell, then the
    // row's other values with their headings.
    QStringList others;
    // For "Mehl" with 2 and 5, the Ist cell yields "Gegenstand: Mehl, Soll-Bestand: 5".
    for (const int column : {Name, Ist, Soll}) {
        if (column != index.column())
            others << u"%1: %2"_s.arg(headerData(column, Qt::Horizontal).toString(), text(index.row(), column));
    }
    return others.join(u", "_s);
}

QString InventarModel::text(int row, int column) const
{
    const store::Item& item = item_at(row);
    switch (column) {
    case Name:
        return item.name;
    case Ist:
        return QString::number(item.ist);
    default:
        return QString::number(item.soll);
    }
}

QVariant InventarModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return u"Gegenstand"_s;
    case Ist:
        return u"Ist-Bestand"_s;
    case Soll:
        return u"Soll-Bestand"_s;
    default:
        return {};
    }
}
