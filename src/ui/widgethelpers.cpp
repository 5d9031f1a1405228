#include "ui/widgethelpers.h"

#include "platform/ui/controlfunctions.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>

namespace cf {

namespace {

constexpr quint32 kWindowColour = 0x80000005u;
constexpr quint32 kButtonFaceColour = 0x8000000Fu;

} // namespace

qint32 GetColumnHeadersWidth(const QTreeView* listView, qint16 exclude) {
    if (!listView)
        return 0;
    const QHeaderView* header = listView->header();
    qint32 total = 0;
    for (int column = 1; column <= header->count(); ++column) {
        if (column != exclude)
            total += header->sectionSize(column - 1);
    }
    return total;
}

void EnableComboBox(QComboBox* combo, bool enabled) {
    if (!combo)
        return;
    combo->setEnabled(enabled);
    const QColor back = ControlFunctions::Instance().ToQColor(enabled ? kWindowColour : kButtonFaceColour);
    QPalette palette = combo->palette();
    // A list that can be typed in paints its field with Base, a drop-down list with Button: both roles, so
    // the colour shows whichever kind it is; every group, because a disabled list paints with the Disabled
    // one.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::Button, back);
    }
    combo->setPalette(palette);
}

} // namespace cf
