#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QStringList>

// The cells of a view that say to a screen reader that they have the focus,
// as "row,column", read through the view's own accessible interface. A new
// interface for each look: without a platform bridge (offscreen) Qt tells
// the interface it made before nothing of model changes.
inline QStringList focused_cells(QAbstractItemView* view)
{
    QStringList focused;
    if (QAccessibleInterface* before = QAccessible::queryAccessibleInterface(view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return {QStringLiteral("no table interface")};
    QAccessibleTableInterface* cells = table->tableInterface();
    for (int row = 0; row < cells->rowCount(); ++row) {
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface* cell = cells->cellAt(row, column);
            if (cell && cell->state().focused)
                focused << QStringLiteral("%1,%2").arg(row).arg(column);
        }
    }
    return focused;
}
