#pragma once

#include <QtGlobal>

namespace cf {

// A control's place in twips: left and top in its container's inner area, then width and height.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// The main window's controls and list columns in twips. The panels have no border, so a panel's inner area
// is its own size.
struct MainLayout {
    TwipsRect picMain;
    TwipsRect lblGroupsDesc;
    TwipsRect lvwGroups;
    TwipsRect lblHistoryDesc;
    TwipsRect lvwHistory;
    TwipsRect picStatus;
    TwipsRect lblCurrentProgressDesc;
    TwipsRect lblCurrentProgress;
    TwipsRect prgCurrentProgress;
    TwipsRect lblOverallStatusDesc;
    TwipsRect lblOverallStatus;
    TwipsRect prgOverallProgress;
    int pathColumnWidth = 0;        // the group list's "PATH" column
    int informationColumnWidth = 0; // the history list's "INFORMATION" column
    friend bool operator==(const MainLayout&, const MainLayout&) = default;

    // The window as designed, before its first layout.
    static MainLayout design();
};

// The main window's fixed width, and the least height it may be given.
inline constexpr int kMainWindowWidthTwips = 11000;
inline constexpr int kMainWindowMinHeightTwips = 6600;

// The group list's columns other than "PATH", in twips: "ENABLED" (kept invisible), "NAME", "RANGE",
// "DATABASE", "DELETEAFTERIMPORT", "USEARCHIVEBIT".
inline constexpr int kGroupEnabledColumnWidth = 0;
inline constexpr int kGroupNameColumnWidth = 1200;
inline constexpr int kGroupRangeColumnWidth = 1200;
inline constexpr int kGroupDatabaseColumnWidth = 800;
inline constexpr int kGroupFlagColumnWidth = 500;
inline constexpr int kHistoryDateColumnWidth = 1800;

// The widths of the two columns that take the rest of their list, for lists of the given widths.
int PathColumnWidth(int groupListWidth);
int InformationColumnWidth(int historyListWidth, int dateColumnWidth = kHistoryDateColumnWidth);

// Lays the controls out for a client area of scaleWidth x scaleHeight twips, from their current places
// (some rules keep a control's left edge or height as it is).
MainLayout LayOutMainWindow(const MainLayout& current, int scaleWidth, int scaleHeight);

} // namespace cf
