/*
 * Works out the main window's layout as plain numbers, without touching a control.
 * LayOutMainWindow copies the current layout and fixes the status panel at the bottom first,
 * because the main panel takes the height left above it and the two lists then share that panel.
 */
#include "ui/mainlayout.h"

#include <algorithm>
#include <cmath>

namespace cf {

namespace {

// Rounding to the nearest whole twip, a half going to the even neighbour, as the window's own arithmetic
// rounds.
int roundTwips(double value) {
    // A half goes to the even side under the default rounding mode: 2534.5 gives 2534 and 2535.5
    // gives 2536.
    return static_cast<int>(std::nearbyint(value));
}

// A status text reaches to 60 twips before its panel's right edge, with its thin progress bar directly under
// it.
void layOutStatusLine(const TwipsRect& panel, TwipsRect& label, TwipsRect& bar) {
    // For a panel 10040 wide and a label starting at 1200, the label and its bar become 8780 wide.
    label.width = panel.width - 60 - label.left;
    bar.left = label.left;
    bar.width = label.width;
    bar.top = label.top + label.height;
}

int otherGroupColumnsWidth() {
    return kGroupEnabledColumnWidth + kGroupNameColumnWidth + kGroupRangeColumnWidth +
           kGroupDatabaseColumnWidth + 2 * kGroupFlagColumnWidth;
}

} // namespace

MainLayout MainLayout::design() {
    MainLayout layout;
    layout.picMain = {120, 120, 9075, 1515};
    layout.lblGroupsDesc = {60, 75, 570, 195};
    layout.lvwGroups = {720, 60, 2655, 1425};
    layout.lblHistoryDesc = {4200, 75, 570, 195};
    layout.lvwHistory = {4860, 60, 2655, 1425};
    layout.picStatus = {135, 1845, 8715, 795};
    layout.lblCurrentProgressDesc = {60, 15, 1125, 195};
    layout.lblCurrentProgress = {1200, 15, 7425, 255};
    layout.prgCurrentProgress = {1200, 285, 7425, 75};
    layout.lblOverallStatusDesc = {60, 360, 1080, 195};
    layout.lblOverallStatus = {1200, 360, 7425, 255};
    layout.prgOverallProgress = {1200, 600, 7815, 75};
    layout.pathColumnWidth = PathColumnWidth(layout.lvwGroups.width);
    layout.informationColumnWidth = InformationColumnWidth(layout.lvwHistory.width);
    return layout;
}

int PathColumnWidth(int groupListWidth) {
    // The other columns take 4200 twips and the fixed allowance 315, so a list 9980 wide leaves
    // 5465. The designed list, 2655 wide, would give a negative width and gets 0.
    return std::max(0, groupListWidth - 90 - 225 - otherGroupColumnsWidth());
}

int InformationColumnWidth(int historyListWidth, int dateColumnWidth) {
    return std::max(0, historyListWidth - dateColumnWidth - 285);
}

MainLayout LayOutMainWindow(const MainLayout& current, int scaleWidth, int scaleHeight) {
    MainLayout next = current;
    const int listsLeft = roundTwips(current.picMain.left + current.lvwGroups.left);

    TwipsRect& status = next.picStatus;
    status.left = listsLeft;
    // The status panel keeps its height and stands 120 above the bottom: with a height of 6600 and
    // a panel of 795, its top is 5685.
    status.top = scaleHeight - 120 - status.height;
    status.width = scaleWidth - 120 - listsLeft;
    layOutStatusLine(status, next.lblOverallStatus, next.prgOverallProgress);
    layOutStatusLine(status, next.lblCurrentProgress, next.prgCurrentProgress);

    TwipsRect& main = next.picMain;
    // Leaves 60 twips between the panels: a status top of 5685 gives a height of 5505, and 120 +
    // 5505 ends at 5625.
    main = {120, 120, scaleWidth - 240, status.top - 60 - 120};

    const int listHeight = roundTwips((main.height - next.lblHistoryDesc.height - 240) / 2.0);
    next.lvwGroups.top = 0;
    next.lvwGroups.width = main.width - 60 - next.lvwGroups.left;
    next.lvwGroups.height = listHeight;
    next.lblGroupsDesc.top = next.lvwGroups.top;

    const int historyTop = roundTwips(next.lvwGroups.top + next.lvwGroups.height + 60);
    next.pathColumnWidth = PathColumnWidth(next.lvwGroups.width);
    next.lblHistoryDesc.left = next.lblGroupsDesc.left;
    next.lblHistoryDesc.top = historyTop;
    // The history list takes all the height that remains, so a rounded half twip above leaves no
    // gap at the bottom. In a panel 5505 high the group list gets 2535, and the history list
    // starts at 2595 and gets 2910.
    next.lvwHistory = {next.lvwGroups.left, historyTop, next.lvwGroups.width, main.height - historyTop};
    next.informationColumnWidth = InformationColumnWidth(next.lvwHistory.width);
    return next;
}

} // namespace cf
