/*
 * Rebuilds the whole list on each call, one row for each entry in the order the group gives them,
 * so that calling it again leaves no duplicate rows.
 */
#include "ui/historylistview.h"

#include "engine/importergroup.h"
#include "runtime/localdates.h"

#include <QTreeWidget>
#include <memory>

namespace cf {

void FillHistoryListView(const cImporterGroup& group, QTreeWidget* lvwHistory) {
    if (!lvwHistory)
        return;
    lvwHistory->clear();
    for (const HistoryEntry& entry : group.History()) {
        auto row = std::make_unique<QTreeWidgetItem>(
            QStringList{FormatShortDateTime(entry.EventDate), entry.EventInfo});
        lvwHistory->addTopLevelItem(row.release()); // the list owns its rows
    }
}

} // namespace cf
