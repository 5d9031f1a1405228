/*
 * Drives the modal database chooser from within: a callback is registered first, then the blocking
 * call opens the dialog, and the callback checks it and closes it. The last test instead goes
 * through the installed chooser and expects no dialog.
 */
#include "dialogdriver.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/ui/databasechooserdialog.h"
#include "support/temphome.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using cf::DatabaseChooserDialog;
using cf::DatabaseEntry;

namespace {

// Name first, then display name. They differ for the second entry, so a test can tell which one is
// returned.
const QList<DatabaseEntry> kDatabases{{"Archive", "Archive"}, {"Main", "Main Station"}};

// Found by object name, which the dialog has to keep.
QListWidget& list(DatabaseChooserDialog& dialog) {
    return *dialog.findChild<QListWidget*>("lstDatabases");
}

QPushButton& ok(DatabaseChooserDialog& dialog) {
    return *dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok);
}

TEST(DatabaseChooserDialog, ListsDisplayNamesAndAnswersTheChosenName) {
    cf::test::whenDialogShown<DatabaseChooserDialog>([](DatabaseChooserDialog& dialog) {
        ASSERT_EQ(list(dialog).count(), 2);
        EXPECT_EQ(list(dialog).item(1)->text(), "Main Station");
        EXPECT_EQ(list(dialog).currentRow(), 0);
        list(dialog).setCurrentRow(1);
        ok(dialog).click();
    });
    EXPECT_EQ(cf::chooseDatabase(kDatabases), "Main");
}

TEST(DatabaseChooserDialog, CancelAnswersEmpty) {
    cf::test::whenDialogShown<DatabaseChooserDialog>([](DatabaseChooserDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(cf::chooseDatabase(kDatabases), "");
}

TEST(DatabaseChooserDialog, WithNoDatabasesOnlyCancelIsOffered) {
    cf::test::whenDialogShown<DatabaseChooserDialog>([](DatabaseChooserDialog& dialog) {
        EXPECT_FALSE(ok(dialog).isEnabled());
        dialog.reject();
    });
    EXPECT_EQ(cf::chooseDatabase({}), "");
}

TEST(DatabaseChooserDialog, TheInstalledChooserNeverBlocksAHeadlessRun) {
    cf::test::TempHome home;
    ASSERT_TRUE(cf::StationDatabase::Create(cf::StationDatabaseFolder::defaultFolder(), "Main", "Main"));
    cf::installDatabaseChooser();
    bool appeared = false;
    // Runs at the next turn of an event loop. Should a dialog open after all, its own loop fires
    // this and closes it, so the test fails instead of hanging.
    QTimer::singleShot(0, [&] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            appeared = true;
            open->reject();
        }
    });
    cf::DatabaseChooser chooser;
    EXPECT_EQ(chooser.ChooseDatabase(22, QString(), "SQLite", 0, nullptr, 0), "");
    // With no dialog the timer is still pending, so it is run here while the local flag exists.
    QCoreApplication::processEvents();
    // The chooser is shared, so it is cleared for later tests.
    cf::DatabaseChooser::setChooser({});
    EXPECT_FALSE(appeared);
}

} // namespace
