#pragma once

#include "store/bestand.h"

#include <QAbstractTableModel>

// The rows of the inventory table: the items of a map in code-point order
// of their names. It keeps its own share of the map's items, so rows stay
// what they were until the next set_items, and it makes a cell's text only
// when the view asks for it, for the few rows on the screen.
class InventarModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name = 0, Ist = 1, Soll = 2 };

    using QAbstractTableModel::QAbstractTableModel;

    // Shows these items instead; the view loses its selection.
    void set_items(const store::Bestand& bestand);

    const store::Item& item_at(int row) const { return m_items.at(m_order.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(int row, int column) const;

    QList<store::Item> m_items;
    QList<qsizetype> m_order;
};
