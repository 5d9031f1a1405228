#include "dialogs/about.h"
#include "dialogs/goodinputbox.h"
#include "dialogs/printpreview.h"
#include "dialogs/supportfile.h"
#include "platform/ui/basefont.h"
#include "platform/ui/directorysettingsdialog.h"
#include "platform/ui/profilechooserdialog.h"
#include "runtime/tools4common.h"
#include "support/temphome.h"
#include "ui/frmmain.h"
#include "ui/groupdetails.h"
#include "ui/importersettings.h"

#include <QLineEdit>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {
namespace {

// One window of the tool, made as the tool makes it.
struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

class EveryWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    EveryWindow() { ResetToolForTests(); }
    ~EveryWindow() override { ResetToolForTests(); }
    TempHome home;
};

// The main window, its editors, the dialogs and the message boxes all show the main window's font: none of
// them is left at the desktop's larger default or sets a size of its own.
TEST_P(EveryWindow, ShowsTheMainWindowsFont) {
    const std::unique_ptr<QWidget> window = GetParam().make();
    const QFont expected = BaseFont();
    EXPECT_EQ(window->font().pointSizeF(), 8.25);
    EXPECT_EQ(window->font().families(), expected.families());
    // What the controls inherit: the window's first control.
    const auto* control = window->findChild<QWidget*>();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->font().pointSizeF(), 8.25) << control->metaObject()->className();
}

template <typename Window, typename... Arguments>
std::function<std::unique_ptr<QWidget>()> made(Arguments... arguments) {
    return [=] { return std::make_unique<Window>(arguments...); };
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EveryWindow,
    ::testing::Values(
        WindowCase{"MainWindow", made<frmMain>()},
        WindowCase{"GroupEditor", made<frmGroupDetails>(GroupEditorServices{})},
        WindowCase{"ImporterSettings", made<frmImporterSettings>()},
        WindowCase{"About", made<frmAbout>(nullptr, AboutServices{})},
        WindowCase{"InputBox", made<frmGoodInputBox>()},
        WindowCase{"PrintPreview", made<frmPrintPreview>(nullptr, PrintPreviewServices{})},
        WindowCase{"SupportFile", made<frmSupportFile>(nullptr, SupportFileServices{})},
        WindowCase{"ProfileChooser", made<ProfileChooserDialog>(QList<ProfileEntry>{{"A", "A"}}, QString())},
        WindowCase{"DirectorySettings", made<DirectorySettingsDialog>(QList<DirectoryUserEntry>{})},
        WindowCase{"MessageBox",
                   [] {
                       auto box = std::make_unique<QMessageBox>(QMessageBox::Information, "Cartfeeder",
                                                                "Text", QMessageBox::Ok);
                       return std::unique_ptr<QWidget>(std::move(box));
                   }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cf::test
