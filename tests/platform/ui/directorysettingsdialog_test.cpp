/*
 * Runs the editor for a directory's users and their carts through its real modal loop. A test
 * first queues a step with whenDialogShown and then calls editDirectorySettings, which does not
 * return until that step has closed the dialog, so the order of the two cannot be swapped. The
 * outcome is read from the returned bool, from the directory's users and from the messages the
 * scripted prompt recorded. The last test goes through the installed hook instead and expects no
 * window at all.
 */
#include "dialogdriver.h"
#include "platform/directory/hvdirectory.h"
#include "platform/ui/directorysettingsdialog.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using cf::DirectorySettingsDialog;
using cf::DirectoryUserEntry;

namespace {

// Each test starts from the same two saved users in a home folder of its own. The home is declared
// first, so it exists before the directory is built and is destroyed after it.
class DirectorySettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory.OpenDefaultDirectory(false));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // directory that lacks its starting users.
        ASSERT_TRUE(directory.SaveUsers(before));
    }

    // The helpers are static so that the tests' lambdas can call them without capturing the
    // fixture. They find widgets by object name, so a widget renamed in the dialog has to be
    // renamed here too.
    static QTableWidget& table(DirectorySettingsDialog& dialog) {
        return *dialog.findChild<QTableWidget*>("tblUsers");
    }
    // Writes to the item directly and opens no cell editor; the Tab test therefore types its keys
    // into the editor instead.
    static void setCell(DirectorySettingsDialog& dialog, int row, int column, const QString& text) {
        table(dialog).item(row, column)->setText(text);
    }
    static void click(DirectorySettingsDialog& dialog, const char* name) {
        dialog.findChild<QPushButton*>(name)->click();
    }
    static void clickOk(DirectorySettingsDialog& dialog) {
        dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
    }

    cf::test::TempHome home;
    cf::test::ScriptedPrompt prompt;
    cf::HVDirectory directory;
    // Carts are ranges with both ends given: alice's {1, 10} shows as "1-10", and bob, who has
    // none, shows an empty cell.
    const QList<DirectoryUserEntry> before{{"alice", {{1, 10}}}, {"bob", {}}};
};

} // namespace

TEST_F(DirectorySettingsDialogTest, ShowsTheUsersAndSavesTheEditsWhenConfirmed) {
    cf::test::whenDialogShown<DirectorySettingsDialog>([](DirectorySettingsDialog& dialog) {
        QTableWidget& users = table(dialog);
        ASSERT_EQ(users.rowCount(), 2);
        EXPECT_EQ(users.item(0, 0)->text(), "alice");
        EXPECT_EQ(users.item(0, 1)->text(), "1-10");
        EXPECT_EQ(users.item(1, 1)->text(), "");
        setCell(dialog, 1, 1, "20-30, 40");
        click(dialog, "cmdAddUser");
        ASSERT_EQ(users.rowCount(), 3);
        // The spaces around the name are dropped on saving. A single cart becomes a range with
        // equal ends, so "5" is saved as {5, 5} and "20-30, 40" as {20, 30} and {40, 40}.
        setCell(dialog, 2, 0, " carol ");
        setCell(dialog, 2, 1, "5");
        clickOk(dialog);
    });
    EXPECT_TRUE(cf::editDirectorySettings(directory));
    EXPECT_EQ(directory.Users(),
              (QList<DirectoryUserEntry>{
                  {"alice", {{1, 10}}}, {"bob", {{20, 30}, {40, 40}}}, {"carol", {{5, 5}}}}));
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(DirectorySettingsDialogTest, RemoveTakesTheSelectedUserOut) {
    cf::test::whenDialogShown<DirectorySettingsDialog>([](DirectorySettingsDialog& dialog) {
        // Remove acts on the current row, so row 0 has to be made current first; alice goes and
        // bob is left.
        table(dialog).setCurrentCell(0, 0);
        click(dialog, "cmdRemoveUser");
        clickOk(dialog);
    });
    EXPECT_TRUE(cf::editDirectorySettings(directory));
    EXPECT_EQ(directory.Users(), (QList<DirectoryUserEntry>{{"bob", {}}}));
}

TEST_F(DirectorySettingsDialogTest, CancelLeavesTheDirectoryAsItWas) {
    cf::test::whenDialogShown<DirectorySettingsDialog>([](DirectorySettingsDialog& dialog) {
        // The edit comes before the reject, so the comparison below proves that typed text is
        // dropped and not merely that nothing was typed.
        setCell(dialog, 0, 1, "1-99999");
        dialog.reject();
    });
    EXPECT_FALSE(cf::editDirectorySettings(directory));
    EXPECT_EQ(directory.Users(), before);
}

TEST_F(DirectorySettingsDialogTest, RefusesWhatCannotBeSavedAndStaysOpen) {
    // The row and column say where the text is typed and also which cell must be current once the
    // dialog has refused it.
    struct Case {
        int row;
        int column;
        QString text;
        QString message;
    };
    // In turn: a range that runs backwards, a cart below 1, a name that is blank once trimmed, and
    // a name in row 1 that repeats alice in row 0.
    const QList<Case> cases{
        {1, 1, "30-20",
         "You must enter the carts of 'bob' as numbers and ranges from 1, such as 1-999, 2000."},
        {1, 1, "0", "You must enter the carts of 'bob' as numbers and ranges from 1, such as 1-999, 2000."},
        {1, 0, " ", "You must enter the log-in name of each user."},
        {1, 0, "alice", "You must list each user once only: 'alice' is listed twice."},
    };
    for (const Case& c : cases) {
        // Forgets the previous case's message, so that the count of one below is for this case
        // alone.
        prompt.clear();
        // Capturing by reference works because the step runs inside editDirectorySettings, while
        // the case is still in scope.
        cf::test::whenDialogShown<DirectorySettingsDialog>([&](DirectorySettingsDialog& dialog) {
            setCell(dialog, c.row, c.column, c.text);
            clickOk(dialog);
            // The click runs the dialog's handler before it returns, so a dialog still visible
            // here has refused to close. The reject below then ends the modal loop, which would
            // otherwise keep the test waiting.
            EXPECT_TRUE(dialog.isVisible()) << c.text.toStdString();
            EXPECT_EQ(table(dialog).currentRow(), c.row);
            EXPECT_EQ(table(dialog).currentColumn(), c.column);
            dialog.reject();
        });
        EXPECT_FALSE(cf::editDirectorySettings(directory));
        ASSERT_EQ(prompt.shown().size(), 1);
        EXPECT_EQ(prompt.shown().front().text, c.message);
        EXPECT_EQ(prompt.shown().front().icon, cf::PromptIcon::Exclamation);
        EXPECT_EQ(directory.Users(), before);
    }
}

// Typing a new user in: Tab keeps the name and goes on to the user's carts, and from there out of the table;
// Shift+Tab from a name being typed leaves the table backwards.
TEST_F(DirectorySettingsDialogTest, TabFromACellBeingEditedGoesOnInItsRowThenOutOfTheTable) {
    cf::test::whenDialogShown<DirectorySettingsDialog>([](DirectorySettingsDialog& dialog) {
        QTableWidget& users = table(dialog);
        click(dialog, "cmdAddUser");
        // Lets pending events run before the focus is read; the new row's name editor is expected
        // to hold it.
        QApplication::processEvents();
        QWidget* nameEditor = QApplication::focusWidget();
        ASSERT_NE(nameEditor, nullptr);
        ASSERT_TRUE(users.isAncestorOf(nameEditor));
        QTest::keyClicks(nameEditor, "carol");
        QTest::keyClick(nameEditor, Qt::Key_Tab);
        EXPECT_EQ(users.item(2, 0)->text(), "carol");
        // Tab has both stored the typed name in its item and moved on to the carts cell, whose
        // editor now takes the keys.
        EXPECT_EQ(users.currentColumn(), 1);
        QWidget* cartsEditor = QApplication::focusWidget();
        ASSERT_TRUE(users.isAncestorOf(cartsEditor));
        QTest::keyClicks(cartsEditor, "5-9");
        QTest::keyClick(cartsEditor, Qt::Key_Tab);
        EXPECT_EQ(users.item(2, 1)->text(), "5-9");
        // From the last column Tab goes to the button after the table, not to another row.
        EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QPushButton*>("cmdAddUser"));

        users.setCurrentCell(0, 0);
        users.editItem(users.item(0, 0));
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(users.isAncestorOf(editor));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(),
                  dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Cancel));
        EXPECT_EQ(users.item(0, 0)->text(), "alice");
        clickOk(dialog);
    });
    EXPECT_TRUE(cf::editDirectorySettings(directory));
    EXPECT_EQ(directory.Users(),
              (QList<DirectoryUserEntry>{{"alice", {{1, 10}}}, {"bob", {}}, {"carol", {{5, 9}}}}));
}

TEST_F(DirectorySettingsDialogTest, TheInstalledDialogNeverBlocksAHeadlessRun) {
    cf::installDirectorySettingsDialog();
    bool appeared = false;
    // Queued before the call, so that it would fire inside the modal loop if one were started; it
    // would then close the dialog, and the test would fail rather than hang.
    QTimer::singleShot(0, [&] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            appeared = true;
            open->reject();
        }
    });
    directory.ShowSettingsDialog();
    // With no modal loop the timer is still waiting. It is run here, while the local flag it
    // refers to still exists.
    QCoreApplication::processEvents();
    // The hook is static and would otherwise stay set for later tests in this process.
    cf::HVDirectory::setSettingsDialog({});
    EXPECT_FALSE(appeared);
}
