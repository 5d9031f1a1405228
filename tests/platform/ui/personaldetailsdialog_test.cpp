/*
 * Covers personal details from storage to dialog: one object saves them, and a new one reads them
 * back for the same section. The dialog tests queue a step with whenDetailsShown and then call
 * EditDetails, which waits until the step confirms or rejects. Reading through a fresh
 * PersonalDetails tells what was stored from what the edited object merely holds.
 */
#include "platform/settings/registry.h"
#include "platform/support/personaldetails.h"
#include "platform/ui/personaldetailsdialog.h"
#include "support/temphome.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Runs the step on the details dialog once it shows.
void whenDetailsShown(std::function<void(frmPersonalDetails*)> step) {
    // The timer needs a running event loop, which the modal dialog provides. The search takes the
    // first visible dialog of the type and stops right after the step, which may have closed it.
    QTimer::singleShot(10, [step] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<frmPersonalDetails*>(widget); dialog && dialog->isVisible()) {
                step(dialog);
                return;
            }
        }
        ADD_FAILURE() << "the details dialog did not show";
    });
}

QPushButton* okButton(frmPersonalDetails* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

class PersonalDetailsTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so the static hook never reaches the next test; the test
    // that expects no dialog depends on that in whatever order the tests run.
    void TearDown() override { PersonalDetails::setEditHook({}); }
    TempHome home;
};

TEST_F(PersonalDetailsTest, DetailsAreKeptPerSectionWithAUserIdMadeOnce) {
    PersonalDetails details;
    EXPECT_FALSE(details.IsComplete());
    details.Name = "Ann Example";
    details.EmailAddress = "ann@station.example";
    EXPECT_TRUE(details.IsComplete());
    ASSERT_TRUE(details.Save());
    const QString id = details.UserID();
    EXPECT_FALSE(id.isEmpty());

    PersonalDetails again;
    EXPECT_EQ(again.Name, "Ann Example");
    EXPECT_EQ(again.EmailAddress, "ann@station.example");
    // The id was made for the first object, and the second one reads the same id back instead of
    // making another.
    EXPECT_EQ(again.UserID(), id);
    EXPECT_TRUE(PersonalDetails("other").Name.isEmpty());
}

TEST_F(PersonalDetailsTest, WithoutADialogEditingAnswersFalse) {
    PersonalDetails details;
    EXPECT_FALSE(details.EditDetails(true, 0x8000000F, nullptr));
}

TEST_F(PersonalDetailsTest, TheDialogOffersOkOnlyForANameAndAValidAddressAndKeepsWhatWasConfirmed) {
    InstallPersonalDetailsDialog();
    PersonalDetails details;
    whenDetailsShown([](frmPersonalDetails* dialog) {
        EXPECT_FALSE(okButton(dialog)->isEnabled());
        QTest::keyClicks(dialog->txtName, "Ann Example");
        QTest::keyClicks(dialog->txtEmail, "ann@station");
        EXPECT_FALSE(okButton(dialog)->isEnabled());
        QTest::keyClicks(dialog->txtEmail, ".example");
        EXPECT_TRUE(okButton(dialog)->isEnabled());
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    });
    ASSERT_TRUE(details.EditDetails(true, 0x8000000F, nullptr));
    // No test code calls Save here, so finding the address in a new object shows that EditDetails
    // stores what was confirmed.
    EXPECT_EQ(PersonalDetails().EmailAddress, "ann@station.example");

    whenDetailsShown([](frmPersonalDetails* dialog) {
        EXPECT_EQ(dialog->txtName->text(), "Ann Example");
        // A rejected edit must reach neither the object in use nor the stored details; both are
        // checked after the call.
        dialog->txtName->setText("Someone Else");
        dialog->reject();
    });
    EXPECT_FALSE(details.EditDetails(true, 0x8000000F, nullptr));
    EXPECT_EQ(details.Name, "Ann Example");
    EXPECT_EQ(PersonalDetails().Name, "Ann Example");
}

} // namespace
} // namespace cf::test
