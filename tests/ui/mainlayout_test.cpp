#include "platform/ui/twips.h"
#include "support/casename.h"
#include "ui/mainlayout.h"

#include <gtest/gtest.h>
#include <ostream>

namespace cf {

void PrintTo(const TwipsRect& r, std::ostream* os) {
    *os << '(' << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ')';
}

namespace test {
namespace {

struct ResizeCase {
    int scaleWidth;
    int scaleHeight;
    TwipsRect picMain;
    TwipsRect lvwGroups;
    TwipsRect lblHistoryDesc;
    TwipsRect lvwHistory;
    TwipsRect picStatus;
    int statusTextWidth; // both status texts and both bars
    int pathColumn;
    int informationColumn;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.scaleWidth << 'x' << c.scaleHeight;
}

class ResizeRule : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeRule, PlacesEveryControlInTwips) {
    const ResizeCase& c = GetParam();
    const MainLayout layout = LayOutMainWindow(MainLayout::design(), c.scaleWidth, c.scaleHeight);
    EXPECT_EQ(layout.picMain, c.picMain);
    EXPECT_EQ(layout.lvwGroups, c.lvwGroups);
    EXPECT_EQ(layout.lblGroupsDesc, (TwipsRect{60, 0, 570, 195}));
    EXPECT_EQ(layout.lblHistoryDesc, c.lblHistoryDesc);
    EXPECT_EQ(layout.lvwHistory, c.lvwHistory);
    EXPECT_EQ(layout.picStatus, c.picStatus);
    EXPECT_EQ(layout.lblOverallStatus, (TwipsRect{1200, 360, c.statusTextWidth, 255}));
    EXPECT_EQ(layout.prgOverallProgress, (TwipsRect{1200, 615, c.statusTextWidth, 75}));
    EXPECT_EQ(layout.lblCurrentProgress, (TwipsRect{1200, 15, c.statusTextWidth, 255}));
    EXPECT_EQ(layout.prgCurrentProgress, (TwipsRect{1200, 270, c.statusTextWidth, 75}));
    // The captions on the left keep their design places.
    EXPECT_EQ(layout.lblCurrentProgressDesc, MainLayout::design().lblCurrentProgressDesc);
    EXPECT_EQ(layout.pathColumnWidth, c.pathColumn);
    EXPECT_EQ(layout.informationColumnWidth, c.informationColumn);
}

// Worked by hand from the rule: the lists start at 840 twips in the window, the status panel (795 high) sits
// 120 above the bottom, the group list takes half of what is left above it.
INSTANTIATE_TEST_SUITE_P(
    Table, ResizeRule,
    ::testing::Values(ResizeCase{11000,
                                 6000,
                                 {120, 120, 10760, 4905},
                                 {720, 0, 9980, 2235},
                                 {60, 2295, 570, 195},
                                 {720, 2295, 9980, 2610},
                                 {840, 5085, 10040, 795},
                                 8780,
                                 5465,
                                 7895},
                      // (4908 - 195 - 240) / 2 = 2236.5: the half goes to the even neighbour.
                      ResizeCase{11000,
                                 6003,
                                 {120, 120, 10760, 4908},
                                 {720, 0, 9980, 2236},
                                 {60, 2296, 570, 195},
                                 {720, 2296, 9980, 2612},
                                 {840, 5088, 10040, 795},
                                 8780,
                                 5465,
                                 7895},
                      ResizeCase{11000,
                                 12000,
                                 {120, 120, 10760, 10905},
                                 {720, 0, 9980, 5235},
                                 {60, 5295, 570, 195},
                                 {720, 5295, 9980, 5610},
                                 {840, 11085, 10040, 795},
                                 8780,
                                 5465,
                                 7895},
                      // Far below the window's limits the columns that take the rest stop at 0.
                      ResizeCase{3000,
                                 3000,
                                 {120, 120, 2760, 1905},
                                 {720, 0, 1980, 735},
                                 {60, 795, 570, 195},
                                 {720, 795, 1980, 1110},
                                 {840, 2085, 2040, 795},
                                 780,
                                 0,
                                 0}),
    cf::test::PrintedName());

TEST(ResizeRule, GivesTheSameLayoutWhenRepeated) {
    const MainLayout once = LayOutMainWindow(MainLayout::design(), 11000, 7000);
    EXPECT_EQ(LayOutMainWindow(once, 11000, 7000), once);
    // And a later size does not depend on the sizes before it.
    EXPECT_EQ(LayOutMainWindow(LayOutMainWindow(once, 11000, 9000), 11000, 7000), once);
}

TEST(ResizeRule, ColumnsThatTakeTheRest) {
    // "PATH": the list less 315 twips and less the other columns (4200 at the standard widths).
    EXPECT_EQ(PathColumnWidth(9980), 9980 - 315 - 4200);
    EXPECT_EQ(PathColumnWidth(4515), 0);
    EXPECT_EQ(PathColumnWidth(100), 0);
    EXPECT_EQ(InformationColumnWidth(9980), 9980 - 1800 - 285);
    EXPECT_EQ(InformationColumnWidth(2000), 0);
}

TEST(Twips, ConvertWithTheScreensDotsPerInch) {
    const Twips at96(96);
    EXPECT_EQ(at96.toPixels(1440), 96);
    EXPECT_EQ(at96.toPixels(11000), 733);
    EXPECT_EQ(at96.toTwips(96), 1440);
    EXPECT_DOUBLE_EQ(at96.perPixel(), 15.0);
    const Twips at144(144);
    EXPECT_EQ(at144.toPixels(11000), 1100);
    EXPECT_EQ(at144.toTwips(1100), 11000);
    EXPECT_EQ(Twips(120).toPixels(75), 6);
}

} // namespace
} // namespace test
} // namespace cf
