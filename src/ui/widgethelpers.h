#pragma once

#include <QtGlobal>

class QComboBox;
class QTreeView;

// The widget helpers of the general module hvGeneral; the rest of it is in runtime/generalhelpers.h.

namespace cf {

// The total width of the list's column headers (numbered from 1), leaving out the column numbered exclude;
// a number outside the columns leaves out none. 0 without a list. Widths are in the list's own units.
qint32 GetColumnHeadersWidth(const QTreeView* listView, qint16 exclude);

// Enables or disables the list and gives it the matching back colour: the window background when enabled,
// the button face when disabled, as the text boxes beside it get. Nothing without a list.
void EnableComboBox(QComboBox* combo, bool enabled);

} // namespace cf
