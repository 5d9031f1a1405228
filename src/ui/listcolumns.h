#pragma once

#include <QString>

class QTreeWidget;

namespace cf {

// The lists' columns are found by key, not by place, so that later columns can be added without renumbering
// the code that fills them. The key is kept with the column's header.

// Removes every column and row.
void ClearColumns(QTreeWidget* list);
// Adds a column at the end; its index.
int AddColumn(QTreeWidget* list, const QString& key, const QString& header, int width);
// The index of the column with the key, -1 when there is none.
int ColumnIndex(const QTreeWidget* list, const QString& key);
QString ColumnKey(const QTreeWidget* list, int column);
// Sets the width of the column with the key; nothing when there is none.
void SetColumnWidth(QTreeWidget* list, const QString& key, int width);

} // namespace cf
