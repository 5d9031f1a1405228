/*
 * Checks that filling the history list replaces its old rows with the newest 300 entries, oldest
 * first, and that an empty history or a null list is accepted.
 */
#include "engine/importergroup.h"
#include "runtime/localdates.h"
#include "ui/historylistview.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

TEST(FillHistoryListView, ListsTheHistoryOldestFirstReplacingEarlierRows) {
    cImporterGroup group;
    const QDateTime start(QDate(2026, 12, 17), QTime(23, 59, 0));
    for (int i = 1; i <= 301; ++i)
        group.AddToHistory(start.addSecs(i), "line " + QString::number(i));
    QTreeWidget list;
    list.setColumnCount(2);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"stale", "row"}));

    FillHistoryListView(group, &list);
    ASSERT_EQ(list.topLevelItemCount(), 300);
    const QTreeWidgetItem* first = list.topLevelItem(0);
    EXPECT_EQ(first->text(0), FormatShortDate(QDate(2026, 12, 17)) + " 23:59:02");
    EXPECT_EQ(first->text(1), "line 2");
    const QTreeWidgetItem* last = list.topLevelItem(299);
    EXPECT_EQ(last->text(0), FormatShortDate(QDate(2026, 12, 18)) + " 00:04:01");
    EXPECT_EQ(last->text(1), "line 301");
}

TEST(FillHistoryListView, AnEmptyHistoryEmptiesTheListAndNoListIsNoProblem) {
    const cImporterGroup group;
    QTreeWidget list;
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"stale"}));
    FillHistoryListView(group, &list);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    // Nothing is left to compare here; the call only has to return.
    FillHistoryListView(group, nullptr);
}

} // namespace
} // namespace cf::test
