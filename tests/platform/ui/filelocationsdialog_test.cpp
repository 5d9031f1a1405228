/*
 * Checks the dialog that edits the trackvault and station database folders. editFileLocations
 * changes the locations passed to it when OK is clicked, and leaves them alone on a cancel. As it
 * blocks while the dialog is open, each step is queued beforehand. The last test reaches the
 * dialog through the hook on SpinworkGeneral and expects a headless run to answer false without a
 * window.
 */
#include "dialogdriver.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/ui/filelocationsdialog.h"
#include "support/temphome.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using cf::FileLocations;
using cf::FileLocationsDialog;

namespace {

QLineEdit& field(FileLocationsDialog& dialog, const char* name) {
    return *dialog.findChild<QLineEdit*>(name);
}

void clickOk(FileLocationsDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
}

TEST(FileLocationsDialog, ShowsTheLocationsAndAnswersTheEditedOnes) {
    FileLocations locations{"/data/Trackvault", "/data/Databases"};
    cf::test::whenDialogShown<FileLocationsDialog>([](FileLocationsDialog& dialog) {
        EXPECT_EQ(field(dialog, "txtTrackvaultFolder").text(), "/data/Trackvault");
        EXPECT_EQ(field(dialog, "txtStationDatabaseFolder").text(), "/data/Databases");
        EXPECT_NE(dialog.findChild<QPushButton*>("cmdBrowseTrackvaultFolder"), nullptr);
        // Surrounding spaces are trimmed, so this is answered as "/srv/Trackvault"; the database
        // folder, not touched here, comes back unchanged.
        field(dialog, "txtTrackvaultFolder").setText("  /srv/Trackvault ");
        clickOk(dialog);
    });
    ASSERT_TRUE(cf::editFileLocations(locations));
    EXPECT_EQ(locations, (FileLocations{"/srv/Trackvault", "/data/Databases"}));
}

TEST(FileLocationsDialog, CancelLeavesTheLocations) {
    FileLocations locations{"/data/Trackvault", "/data/Databases"};
    cf::test::whenDialogShown<FileLocationsDialog>([](FileLocationsDialog& dialog) {
        // Typed before the reject, so the check after the call shows that an edit is thrown away.
        field(dialog, "txtTrackvaultFolder").setText("/elsewhere");
        dialog.reject();
    });
    EXPECT_FALSE(cf::editFileLocations(locations));
    EXPECT_EQ(locations.trackvaultFolder, "/data/Trackvault");
}

TEST(FileLocationsDialog, TheInstalledDialogAnswersFalseHeadlessWithoutAWindow) {
    cf::test::TempHome home;
    // The new home holds no profile yet, so the default one has to be created before Initialise
    // can be asked for "Default".
    ASSERT_EQ(cf::EnsureEmbeddedDefault().outcome, cf::EmbeddedDefaultResult::Created);
    cf::SpinworkGeneral general;
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    cf::installFileLocationsDialog();
    bool appeared = false;
    QTimer::singleShot(0, [&] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            appeared = true;
            open->reject();
        }
    });
    EXPECT_FALSE(general.FileLocationsDialog(true, -1, -1));
    // Gives the queued probe its turn if no modal loop has run it, before its flag goes out of
    // scope.
    QCoreApplication::processEvents();
    // Clears the static hook, which would otherwise outlast this test.
    cf::SpinworkGeneral::setFileLocationsDialog({});
    EXPECT_FALSE(appeared);
}

} // namespace
