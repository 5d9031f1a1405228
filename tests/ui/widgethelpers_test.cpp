/*
 * Checks two widget helpers on small widgets built in place: the summed width of a tree's columns
 * with one left out, and the switching of a combo box together with its background colour.
 */
#include "platform/ui/controlfunctions.h"
#include "ui/widgethelpers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

TEST(GetColumnHeadersWidth, AddsEveryColumnButTheExcludedOne) {
    QTreeWidget list;
    list.setColumnCount(3);
    // A stretched last section would take up the spare width, and the 50 set below would not hold.
    list.header()->setStretchLastSection(false);
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 200);
    list.header()->resizeSection(2, 50);
    EXPECT_EQ(GetColumnHeadersWidth(&list, 0), 350);
    // The excluded column counts from 1: 1 drops the first section, 350 - 100 = 250. With 0, 4 or
    // -1 nothing matches and the full 350 remains.
    EXPECT_EQ(GetColumnHeadersWidth(&list, 1), 250);
    EXPECT_EQ(GetColumnHeadersWidth(&list, 2), 150);
    EXPECT_EQ(GetColumnHeadersWidth(&list, 3), 300);
    EXPECT_EQ(GetColumnHeadersWidth(&list, 4), 350);
    EXPECT_EQ(GetColumnHeadersWidth(&list, -1), 350);
    EXPECT_EQ(GetColumnHeadersWidth(nullptr, 1), 0);
}

TEST(EnableComboBox, SwitchesStateAndBackColour) {
    const ControlFunctions& controls = ControlFunctions::Instance();
    QComboBox combo;
    EnableComboBox(&combo, false);
    EXPECT_FALSE(combo.isEnabled());
    for (const auto group : {QPalette::Active, QPalette::Disabled})
        EXPECT_EQ(combo.palette().color(group, QPalette::Base), controls.ToQColor(0x8000000Fu));
    // Reuses the disabled combo, so the earlier colour must be replaced in both groups.
    EnableComboBox(&combo, true);
    EXPECT_TRUE(combo.isEnabled());
    for (const auto group : {QPalette::Active, QPalette::Disabled})
        EXPECT_EQ(combo.palette().color(group, QPalette::Base), controls.ToQColor(0x80000005u));
    EnableComboBox(nullptr, false);
}

} // namespace
} // namespace cf::test
