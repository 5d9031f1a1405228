/*
 * Builds each window of the tool, walks it with Tab and compares the names of the controls visited
 * with an expected list. One parameterised test body serves all the cases: a case supplies the
 * factory, the starting control and the expected order. Where a case also names a table, the body
 * then checks that Down and Up move its current row without giving up the focus.
 */
#include "dialogs/goodinputbox.h"
#include "dialogs/supportfile.h"
#include "platform/ui/databasechooserdialog.h"
#include "platform/ui/directorysettingsdialog.h"
#include "platform/ui/profilechooserdialog.h"
#include "support/tabvisits.h"
#include "support/temphome.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {
namespace {

// A window as the tool shows it, the control the keyboard starts on and the controls Tab visits from there.
struct TabCase {
    const char* name;
    // A factory rather than a window, so each test builds its own inside the test body, after the
    // fixture's home exists.
    std::function<std::unique_ptr<QWidget>()> make;
    const char* first;
    // Starts with the first control and ends with it again, so the step that wraps round is
    // checked too. Its length sets how many visits are asked for.
    QStringList visits;
    // A table or list of the window, of two rows or more, in which the arrow keys move.
    const char* table = nullptr;
};

class TabOrder : public ::testing::TestWithParam<TabCase> {
protected:
    // Constructed before the test body and destroyed after it, so it outlives the window, which is
    // local to the body.
    TempHome home;
};

// Tab goes through a window in the order its controls are laid out: top to bottom, left to right.
TEST_P(TabOrder, FollowsTheLayout) {
    const TabCase& c = GetParam();
    const std::unique_ptr<QWidget> window = c.make();
    window->show();
    // Looked up by object name; a misspelt or renamed control gives null and ends the test here.
    auto* first = window->findChild<QWidget*>(c.first);
    ASSERT_NE(first, nullptr);
    const QStringList visited = tabVisits(window.get(), first, static_cast<int>(c.visits.size()));
    // Joined into one string, so a failure prints both whole orders instead of a single differing
    // entry.
    EXPECT_EQ(visited.join(" > ").toStdString(), c.visits.join(" > ").toStdString());
    if (!c.table)
        return;
    auto* table = window->findChild<QAbstractItemView*>(c.table);
    ASSERT_NE(table, nullptr);
    // The Tab walk need not end on the table: SupportFile ends on txtSupportID, so keys meant for
    // listCarts need the focus moved first.
    table->setFocus(Qt::TabFocusReason);
    // Starts from row 0 whatever was current before, so Down must give 1 and Up must give 0 again.
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(table->currentIndex().row(), 0);
    // The arrows must change the row only, not carry the focus to a neighbouring control.
    EXPECT_EQ(window->focusWidget(), table);
}

std::unique_ptr<QWidget> inputBoxWithAList() {
    auto box = std::make_unique<frmGoodInputBox>();
    box->ReturnMultiList = true;
    box->listMulti->addItems({"Jingles", "News", "Sport"});
    return box;
}

// The last argument turns the case name into the test's suffix, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Windows, TabOrder,
    ::testing::Values(
        TabCase{"DirectorySettings",
                [] { return std::make_unique<DirectorySettingsDialog>(QList<DirectoryUserEntry>{}); },
                "tblUsers",
                {"tblUsers", "cmdAddUser", "cmdRemoveUser", "OK", "Cancel", "tblUsers"}},
        // Tab leaves a table of users whether a cell is current or not.
        TabCase{"DirectorySettingsWithUsers",
                [] {
                    return std::make_unique<DirectorySettingsDialog>(QList<DirectoryUserEntry>{
                        {"anna", {{1, 999}}}, {"ben", {{2000, 2000}}}, {"cleo", {}}});
                },
                "tblUsers",
                {"tblUsers", "cmdAddUser", "cmdRemoveUser", "OK", "Cancel", "tblUsers"},
                "tblUsers"},
        TabCase{"ProfileChooser",
                [] {
                    return std::make_unique<ProfileChooserDialog>(
                        QList<ProfileEntry>{{"Default", "Default"}, {"Studio A", "Studio A"}}, "Default");
                },
                "lstProfiles",
                {"lstProfiles", "OK", "Cancel", "lstProfiles"},
                "lstProfiles"},
        TabCase{"DatabaseChooser",
                [] {
                    return std::make_unique<DatabaseChooserDialog>(
                        QList<DatabaseEntry>{{"Main", "Main"}, {"Archive", "Archive"}});
                },
                "lstDatabases",
                {"lstDatabases", "OK", "Cancel", "lstDatabases"},
                "lstDatabases"},
        TabCase{"InputBoxWithAList",
                inputBoxWithAList,
                "listMulti",
                {"listMulti", "cmdCancel", "cmdOk", "listMulti"},
                "listMulti"},
        TabCase{"SupportFile",
                [] {
                    auto dialog = std::make_unique<frmSupportFile>(nullptr, SupportFileServices{});
                    // Ticked and filled before the window is shown; the expected order has
                    // listCarts and cmdAddCart straight after this box, and two rows let the
                    // arrows move.
                    dialog->chkSendCart->setChecked(true);
                    dialog->listCarts->addItems({"12", "20"});
                    return std::unique_ptr<QWidget>(std::move(dialog));
                },
                "txtSupportID",
                {"txtSupportID", "chkLogFiles", "dtpLogsStartDate", "dtpLogsEndDate", "chkPlayLogFiles",
                 "dtpPlayLogsStartDate", "dtpPlayLogsEndDate", "chkTrackvault", "chkSendCart", "listCarts",
                 "cmdAddCart", "txtReason", "cmdEditPerson", "cmdMakeFile", "tbsOptions", "txtSupportID"},
                "listCarts"}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cf::test
