/*
 * Tests the chooser that lists profiles by display name and answers the name of the one picked.
 * Steps are queued before chooseProfile, which blocks until the dialog closes. One parameterised
 * test checks the dialog's width against its longest entry. The last test installs the chooser in
 * ProfileLibrary and expects a headless start to take the suggested profile with no window.
 */
#include "dialogdriver.h"
#include "platform/playout/profilelibrary.h"
#include "platform/settings/registry.h"
#include "platform/ui/profilechooserdialog.h"
#include "support/temphome.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

using cf::ProfileChooserDialog;
using cf::ProfileEntry;

namespace {

// Each entry holds the profile's name and then its display name. The two differ for the studios,
// so a mix-up shows: the list must say "Studio A (on air)" while the answer must be "Studio A".
const QList<ProfileEntry> kProfiles{
    {"Default", "Default"}, {"Studio A", "Studio A (on air)"}, {"Studio B", "B"}};

QListWidget& list(ProfileChooserDialog& dialog) {
    return *dialog.findChild<QListWidget*>("lstProfiles");
}

void clickOk(ProfileChooserDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
}

} // namespace

TEST(ProfileChooserDialog, ListsDisplayNamesWithTheSuggestionSelected) {
    cf::test::whenDialogShown<ProfileChooserDialog>([](ProfileChooserDialog& dialog) {
        ASSERT_EQ(list(dialog).count(), 3);
        EXPECT_EQ(list(dialog).item(1)->text(), "Studio A (on air)");
        EXPECT_EQ(list(dialog).currentRow(), 1);
        clickOk(dialog);
    });
    // The suggestion is matched without regard to case, and the answer has the profile's own
    // spelling, not the suggestion's.
    EXPECT_EQ(cf::chooseProfile(kProfiles, "studio a"), "Studio A");
}

TEST(ProfileChooserDialog, AnswersTheProfileTheUserPicks) {
    cf::test::whenDialogShown<ProfileChooserDialog>([](ProfileChooserDialog& dialog) {
        list(dialog).setCurrentRow(2);
        clickOk(dialog);
    });
    // The row picked shows "B", yet the answer is the name behind it; the suggestion loses to the
    // user's choice.
    EXPECT_EQ(cf::chooseProfile(kProfiles, "Studio A"), "Studio B");
}

TEST(ProfileChooserDialog, SelectsTheFirstWhenTheSuggestionIsNoProfile) {
    cf::test::whenDialogShown<ProfileChooserDialog>([](ProfileChooserDialog& dialog) {
        EXPECT_EQ(list(dialog).currentRow(), 0);
        clickOk(dialog);
    });
    // "Profile1" matches no entry, so row 0 is selected and a plain OK answers "Default".
    EXPECT_EQ(cf::chooseProfile(kProfiles, "Profile1"), "Default");
}

TEST(ProfileChooserDialog, CancelChoosesNone) {
    cf::test::whenDialogShown<ProfileChooserDialog>([](ProfileChooserDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(cf::chooseProfile(kProfiles, "Studio A"), "");
}

// The chooser is as wide as its longest name, within the screen it opens on.
struct WidthCase {
    const char* name;
    QString longest;
    // False for a name too wide for any fit; then only the dialog's staying on the screen is
    // checked.
    bool shownWhole;
};

class ProfileChooserWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ProfileChooserWidth, FollowsTheLongestNameWithinTheScreen) {
    const WidthCase& c = GetParam();
    // The long name is in the second row, not the selected one, so the width has to come from all
    // the entries.
    const QList<ProfileEntry> profiles{{"Default", "Default"}, {"Long", c.longest}};
    cf::test::whenDialogShown<ProfileChooserDialog>([&c](ProfileChooserDialog& dialog) {
        QListWidget& names = list(dialog);
        const QRect area = dialog.screen()->availableGeometry();
        // The frame geometry includes the window's borders and title bar, so these must fit on the
        // screen as well.
        EXPECT_TRUE(area.contains(dialog.frameGeometry()));
        if (c.shownWhole) {
            // The viewport is the part of the list left after its frame and scroll bars, so the
            // text has to fit into what is really visible.
            EXPECT_GE(names.viewport()->width(), names.fontMetrics().horizontalAdvance(c.longest));
            EXPECT_FALSE(names.horizontalScrollBar()->isVisible());
        }
        dialog.reject();
    });
    // The answer does not matter here; the call is made to show the dialog, and the step always
    // rejects it.
    cf::chooseProfile(profiles, "Default");
}

// The last argument turns each case's name into part of the test's name, for which GoogleTest
// takes only letters, digits and underscores; hence names without spaces.
INSTANTIATE_TEST_SUITE_P(
    Names, ProfileChooserWidth,
    ::testing::Values(WidthCase{"Long", "Studio A - the breakfast show, on air from the main building", true},
                      WidthCase{"LongerThanTheScreen", QString(400, 'W'), false}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(ProfileChooserDialog, TheInstalledChooserNeverBlocksAHeadlessStart) {
    cf::test::TempHome home;
    // Creating a key under the profiles key is enough to make a profile, so the library has two to
    // choose from.
    for (const QString& name : {QString("Studio A"), QString("Studio B")})
        ASSERT_TRUE(cf::Registry::createKey(cf::RegistryHive::CurrentUser,
                                            cf::ProfileLibrary::kProfilesKey + "\\" + name));
    cf::installProfileChooser();
    bool appeared = false;
    QTimer::singleShot(0, [&] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            appeared = true;
            open->reject();
        }
    });
    cf::ProfileLibrary library;
    // Suggests the second profile, so that the answer cannot be mistaken for a fallback to the
    // first.
    library.SuggestedProfile("Studio B");
    EXPECT_EQ(library.ChooseProfile(cf::ProfileLibrary::kProfilesKey, nullptr), "Studio B");
    // Runs the probe now if nothing has yet, while the flag it writes to is alive.
    QCoreApplication::processEvents();
    cf::ProfileLibrary::setChooser({});
    EXPECT_FALSE(appeared);
}
