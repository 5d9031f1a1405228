#pragma once

class QTreeWidget;

namespace cf {

class cImporterGroup;

// Shows the group's history in a two-column list (its owner sets the columns up): one row per line, oldest
// first, the date and time in the first column and the text in the second. Nothing happens without a list.
void FillHistoryListView(const cImporterGroup& group, QTreeWidget* lvwHistory);

} // namespace cf
