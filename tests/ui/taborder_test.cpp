#include "dialogs/supportfile.h"
#include "platform/ui/directorysettingsdialog.h"
#include "support/tabvisits.h"
#include "support/temphome.h"

#include <QCheckBox>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {
namespace {

// A window as the tool shows it, the control the keyboard starts on and the controls Tab visits from there.
struct TabCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    const char* first;
    QStringList visits;
};

class TabOrder : public ::testing::TestWithParam<TabCase> {
protected:
    TempHome home;
};

// Tab goes through a window in the order its controls are laid out: top to bottom, left to right.
TEST_P(TabOrder, FollowsTheLayout) {
    const TabCase& c = GetParam();
    const std::unique_ptr<QWidget> window = c.make();
    window->show();
    auto* first = window->findChild<QWidget*>(c.first);
    ASSERT_NE(first, nullptr);
    const QStringList visited = tabVisits(window.get(), first, static_cast<int>(c.visits.size()));
    EXPECT_EQ(visited.join(" > ").toStdString(), c.visits.join(" > ").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TabOrder,
    ::testing::Values(
        TabCase{"DirectorySettings",
                [] { return std::make_unique<DirectorySettingsDialog>(QList<DirectoryUserEntry>{}); },
                "tblUsers",
                {"tblUsers", "cmdAddUser", "cmdRemoveUser", "OK", "Cancel", "tblUsers"}},
        TabCase{"SupportFile",
                [] {
                    auto dialog = std::make_unique<frmSupportFile>(nullptr, SupportFileServices{});
                    dialog->chkSendCart->setChecked(true);
                    return std::unique_ptr<QWidget>(std::move(dialog));
                },
                "txtSupportID",
                {"txtSupportID", "chkLogFiles", "dtpLogsStartDate", "dtpLogsEndDate", "chkPlayLogFiles",
                 "dtpPlayLogsStartDate", "dtpPlayLogsEndDate", "chkTrackvault", "chkSendCart", "listCarts",
                 "cmdAddCart", "txtReason", "cmdEditPerson", "cmdMakeFile", "tbsOptions", "txtSupportID"}}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cf::test
