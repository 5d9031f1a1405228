/*
 * Keeps a text key in the header data of each column, so that columns are looked up and resized by
 * key instead of by position.
 */
#include "ui/listcolumns.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace cf {

namespace {

constexpr int kKeyRole = Qt::UserRole;

} // namespace

void ClearColumns(QTreeWidget* list) {
    list->clear();
    // Clearing a tree widget leaves its header in place, so the columns and their keys go only
    // with the count.
    list->setColumnCount(0);
}

int AddColumn(QTreeWidget* list, const QString& key, const QString& header, int width) {
    // The old count is the new column's index: with two columns present, the new one gets index 2.
    const int column = list->columnCount();
    list->setColumnCount(column + 1);
    QTreeWidgetItem* headers = list->headerItem();
    headers->setText(column, header);
    headers->setData(column, kKeyRole, key);
    list->header()->resizeSection(column, width);
    return column;
}

int ColumnIndex(const QTreeWidget* list, const QString& key) {
    const QTreeWidgetItem* headers = list->headerItem();
    for (int column = 0; column < list->columnCount(); ++column) {
        if (headers->data(column, kKeyRole).toString() == key)
            return column;
    }
    return -1;
}

QString ColumnKey(const QTreeWidget* list, int column) {
    return list->headerItem()->data(column, kKeyRole).toString();
}

void SetColumnWidth(QTreeWidget* list, const QString& key, int width) {
    const int column = ColumnIndex(list, key);
    if (column >= 0)
        list->header()->resizeSection(column, width);
}

} // namespace cf
