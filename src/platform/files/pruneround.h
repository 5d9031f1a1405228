#pragma once

#include <QtGlobal>
#include <vector>

namespace cf {

// One round at most of a table's housekeeping, in pieces of at most `limit` rows: from `cursor` (the last row
// id visited) to the end of the table, then from the top back to where it began. `nextRows(count)` answers
// up to count rows after `cursor`, in row id order; `prune(row)` answers whether it removed the row. Counts
// the rows removed into `removed` as it goes, so that a round cut short by an error still counts them;
// `cursor` is left where the next round goes on.
template <typename NextRows, typename Prune>
void pruneRound(qint64& cursor, int limit, int& removed, NextRows&& nextRows, Prune&& prune) {
    const qint64 start = cursor;
    bool wrapped = false;
    int visited = 0;
    while (visited < limit) {
        const auto rows = nextRows(limit - visited);
        if (rows.empty()) {
            if (wrapped || start == 0)
                break;
            cursor = 0;
            wrapped = true;
            continue;
        }
        for (const auto& row : rows) {
            if (wrapped && row.rowId > start)
                return;
            cursor = row.rowId;
            ++visited;
            removed += prune(row) ? 1 : 0;
        }
    }
}

} // namespace cf
