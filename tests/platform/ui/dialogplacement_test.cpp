#include "platform/ui/dialogplacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// A frame as a window manager draws one: a title bar above, thin borders around.
const QMargins kFrame(4, 30, 4, 4);
const QRect kScreen(0, 0, 1280, 1024);
const QRect kSecondScreen(1280, 0, 1920, 1080);

struct PlacementCase {
    const char* name;
    QRect client;
    QRect area;
    QSize minimum;
    QRect expected;
};

class KeepWithin : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(KeepWithin, PutsTheWholeFramedWindowInsideTheArea) {
    const PlacementCase& c = GetParam();
    const QRect placed = KeepWindowWithin(c.client, kFrame, c.area, c.minimum);
    EXPECT_EQ(placed, c.expected);
    if (c.minimum.isEmpty()) {
        EXPECT_TRUE(c.area.contains(placed.marginsAdded(kFrame)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepWithin,
    ::testing::Values(
        PlacementCase{"AlreadyInside", {100, 100, 400, 300}, kScreen, {}, {100, 100, 400, 300}},
        // Centred on a main window at the top of the screen: the title bar comes down onto the screen.
        PlacementCase{"AboveTheTop", {100, -120, 400, 300}, kScreen, {}, {100, 30, 400, 300}},
        PlacementCase{"ClientAtTheTopEdge", {100, 0, 400, 300}, kScreen, {}, {100, 30, 400, 300}},
        PlacementCase{"BeyondTheRightAndBottom", {1000, 900, 400, 300}, kScreen, {}, {876, 720, 400, 300}},
        PlacementCase{
            "LeftOfTheOwnersSecondScreen", {1200, 50, 400, 300}, kSecondScreen, {}, {1284, 50, 400, 300}},
        PlacementCase{"TallerThanTheScreen", {100, 100, 400, 1500}, kScreen, {}, {100, 30, 400, 990}},
        PlacementCase{"WiderThanTheScreen", {-50, 100, 2000, 300}, kScreen, {}, {4, 100, 1272, 300}},
        // What cannot be made small enough keeps its title bar and window menu on the screen.
        PlacementCase{"MinimumLargerThanTheScreen",
                      {300, -200, 400, 1500},
                      kScreen,
                      {400, 1200},
                      {300, 30, 400, 1200}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(CentreWindowOn, CentresTheFramedWindow) {
    // A framed window of 408 x 334 on a window of 808 x 634 at (100, 0): 200 and 150 on each side.
    EXPECT_EQ(CentreWindowOn({400, 300}, kFrame, {100, 0, 808, 634}), QRect(304, 180, 400, 300));
}

// Real dialogs as the tool shows them, on the offscreen platform's screen.
class ShownDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDialogPlacement();
        owner.setGeometry(area.left(), area.top(), 600, 80);
        owner.show();
    }

    // Shows the dialog and answers where it went.
    static QRect shownAt(QDialog& dialog) {
        dialog.show();
        const QRect frame = dialog.frameGeometry();
        dialog.hide();
        return frame;
    }

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow owner;
};

TEST_F(ShownDialogs, ACentredDialogIsCentredOnItsOwnerAndKeptOnItsScreen) {
    QDialog dialog(&owner);
    dialog.resize(400, 300);
    const QRect frame = shownAt(dialog);
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_EQ(frame.center().x(), owner.frameGeometry().center().x());
    EXPECT_EQ(dialog.size(), QSize(400, 300));

    // Shown again after its owner moved, it is centred again.
    owner.move(area.left() + 100, area.top() + 150);
    const QRect again = shownAt(dialog);
    EXPECT_EQ(again.center(), owner.frameGeometry().center());
}

TEST_F(ShownDialogs, ADialogLargerThanTheScreenIsMadeToFit) {
    QDialog dialog(&owner);
    dialog.resize(area.width() + 300, area.height() + 200);
    const QRect frame = shownAt(dialog);
    EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height();
}

TEST_F(ShownDialogs, ADialogPlacedOffTheScreenByTheProgramIsMovedOnToIt) {
    QDialog dialog(&owner);
    dialog.resize(300, 200);
    dialog.move(area.left() - 150, area.bottom() - 50);
    const QRect frame = shownAt(dialog);
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.left(), area.left());
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_EQ(dialog.size(), QSize(300, 200));
}

} // namespace
} // namespace cf::test
