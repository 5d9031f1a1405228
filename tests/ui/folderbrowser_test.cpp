/*
 * Tests the folder browser: where it opens, how a typed or picked name becomes the result, and
 * when it offers to create a folder. Each dialog test goes through browse(), which registers an
 * action for the moment the dialog appears and then calls BrowseForFolder; the action has to close
 * the dialog for that call to come back. Creation questions go to the scripted prompt, whose
 * answer must be queued before browse() starts. The folders used lie mostly below a temporary
 * directory made afresh for each test.
 */
#include "platform/prompt.h"
#include "platform/ui/dialogdriver.h"
#include "support/scriptedprompt.h"
#include "ui/folderbrowser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

const QString kTitle = QStringLiteral("Choose the directory to check for new files:");

// The box can be found even when it is hidden, which lets a test type into a browser that shows no
// edit box.
QLineEdit* editBox(FolderBrowseDialog& dialog) {
    return dialog.findChild<QLineEdit*>("fileNameEdit");
}

// Types a path into the browser and presses OK.
void typeAndAccept(FolderBrowseDialog& dialog, const QString& text) {
    // A failed ASSERT leaves only this helper, not the test that called it. The dialog is accepted
    // by a direct call, so the state of its button plays no part.
    QLineEdit* edit = editBox(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    dialog.accept();
}

class FolderBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRoot.isValid());
        // One call makes both levels, "watch" and "incoming".
        ASSERT_TRUE(QDir().mkpath(folder("watch/incoming")));
    }
    // Cleaned paths have no trailing or doubled slashes, so they can be compared with the dialog's
    // answers as plain text.
    QString folder(const QString& relative) const { return QDir::cleanPath(mRoot.filePath(relative)); }

    QString browse(const QString& initialFolder, qint32 flags, std::function<void(FolderBrowseDialog&)> act) {
        // The action must be registered first, because BrowseForFolder returns only after the
        // dialog has closed.
        whenDialogShown<FolderBrowseDialog>(std::move(act));
        return BrowseForFolder(nullptr, kTitle, initialFolder, flags);
    }

    QTemporaryDir mRoot;
    ScriptedPrompt mPrompt;
};

// Each result has 0x1 set, and 0x10 brings 0x20 with it: 0x50 becomes 0x50 + 0x20 + 0x1 = 0x71.
// The reverse does not hold, as 0x20 gives just 0x21. The value -1 is not read as a set of bits
// but gives 0x71.
TEST(BrowseFlags, AnEditBoxAlwaysValidatesAndOnlyFoldersAreOffered) {
    const QList<std::pair<qint32, qint32>> table{
        {-1, 0x71}, {0, 0x1}, {0x10, 0x31}, {0x40, 0x41}, {0x50, 0x71}, {0x1, 0x1}, {0x20, 0x21},
    };
    for (const auto& [flags, shown] : table)
        EXPECT_EQ(NormaliseBrowseFlags(flags), shown) << flags;
}

TEST_F(FolderBrowser, OpensOnTheInitialFolderAndGivesItBack) {
    // The slash added at the end must be gone from the start folder, the status line and the
    // result.
    const QString chosen = browse(folder("watch") + "/", -1, [&](FolderBrowseDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), kTitle);
        EXPECT_EQ(dialog.StartFolder(), folder("watch"));
        EXPECT_EQ(QDir::cleanPath(dialog.directory().absolutePath()), folder("watch"));
        EXPECT_EQ(dialog.findChild<QLabel*>("lblStatus")->text(), folder("watch"));
        EXPECT_FALSE(editBox(dialog)->isHidden());
        dialog.accept();
    });
    EXPECT_EQ(chosen, folder("watch"));
    EXPECT_TRUE(mPrompt.shown().isEmpty());
}

TEST_F(FolderBrowser, AnEmptyInitialFolderOpensOnTheDefaultFolder) {
    browse({}, -1, [](FolderBrowseDialog& dialog) {
        EXPECT_EQ(dialog.StartFolder(), QDir::cleanPath(BrowseDefaults::InitialFolder()));
        dialog.reject();
    });
}

// The missing folder is replaced before the dialog shows, so accepting at once gives the default
// folder and not the path that was asked for.
TEST_F(FolderBrowser, AMissingInitialFolderOpensOnTheDefaultFolder) {
    const QString chosen = browse(folder("no such folder"), -1, [](FolderBrowseDialog& dialog) {
        EXPECT_EQ(dialog.StartFolder(), QDir::cleanPath(BrowseDefaults::InitialFolder()));
        dialog.accept();
    });
    EXPECT_EQ(chosen, QDir::cleanPath(BrowseDefaults::InitialFolder()));
}

// An empty text is how the caller learns that nothing was chosen.
TEST_F(FolderBrowser, CancelGivesNothing) {
    EXPECT_EQ(browse(folder("watch"), -1, [](FolderBrowseDialog& dialog) { dialog.reject(); }), "");
}

// The bare name is looked up in the folder on show, so "incoming" gives watch/incoming.
TEST_F(FolderBrowser, TypingAnExistingFolderChoosesIt) {
    const QString chosen =
        browse(folder("watch"), -1, [](FolderBrowseDialog& dialog) { typeAndAccept(dialog, "incoming"); });
    EXPECT_EQ(chosen, folder("watch/incoming"));
}

TEST_F(FolderBrowser, PickingAFolderChoosesIt) {
    const QString chosen = browse(folder("watch"), -1, [](FolderBrowseDialog& dialog) {
        // The entry is selected without typing; accepting must then give the selected subfolder,
        // not the folder being shown.
        dialog.selectFile("incoming");
        dialog.accept();
    });
    EXPECT_EQ(chosen, folder("watch/incoming"));
}

// Taking off the trailing slash must spare the root, which would otherwise become an empty text
// and read as a cancel.
TEST_F(FolderBrowser, TheRootFolderIsGivenAsItIs) {
    EXPECT_EQ(browse("/", -1, [](FolderBrowseDialog& dialog) { dialog.accept(); }), "/");
}

TEST_F(FolderBrowser, ANewFolderIsCreatedWithItsParentsAfterYes) {
    // Neither "new" nor "deeper" exists yet, so one Yes has to create two levels.
    const QString wanted = folder("watch/new/deeper");
    mPrompt.answerNext(PromptAnswer::Yes);
    const QString chosen =
        browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) { typeAndAccept(dialog, wanted); });
    EXPECT_EQ(chosen, wanted);
    EXPECT_TRUE(QFileInfo(wanted).isDir());

    ASSERT_EQ(mPrompt.shown().size(), 1);
    const PromptRequest& asked = mPrompt.shown().first();
    EXPECT_EQ(asked.text,
              "The folder '" + wanted + "' cannot be found\n\nDo you want it to be created for you?");
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked.icon, PromptIcon::Question);
    EXPECT_TRUE(asked.caption.isEmpty());
}

// The offer to create a typed folder is reached with the mouse as well as with Enter.
TEST_F(FolderBrowser, TheChooseButtonStaysUsableForATypedFolderThatIsNotThereYet) {
    const QString wanted = folder("watch/by mouse");
    mPrompt.answerNext(PromptAnswer::Yes);
    // Noted inside the action but checked after browse() has returned, when the dialog is closed.
    bool usable = false;
    const QString chosen = browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) {
        QLineEdit* edit = editBox(dialog);
        ASSERT_NE(edit, nullptr);
        edit->setText(wanted);
        // Lets pending events run, so that the button is looked at in the state the user would
        // find after typing.
        QApplication::processEvents();
        const auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* choose = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(choose, nullptr);
        usable = choose->isEnabled();
        QTest::mouseClick(choose, Qt::LeftButton);
        // If the click did not close the dialog, this does; otherwise browse() would never return
        // and the test would hang.
        if (dialog.isVisible())
            dialog.reject();
    });
    EXPECT_TRUE(usable);
    EXPECT_EQ(chosen, wanted);
    EXPECT_TRUE(QFileInfo(wanted).isDir());
    EXPECT_EQ(mPrompt.shown().size(), 1);
}

TEST_F(FolderBrowser, ARelativeNameIsTakenInTheShownFolder) {
    mPrompt.answerNext(PromptAnswer::Yes);
    const QString chosen =
        browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) { typeAndAccept(dialog, "Drop Box"); });
    EXPECT_EQ(chosen, folder("watch/Drop Box"));
    EXPECT_TRUE(QFileInfo(folder("watch/Drop Box")).isDir());
    ASSERT_EQ(mPrompt.shown().size(), 1);
    // The question repeats the name as typed, while the folder is created under its full path.
    EXPECT_TRUE(mPrompt.shown().first().text.startsWith("The folder 'Drop Box' cannot be found"));
}

TEST_F(FolderBrowser, NoKeepsTheBrowserOpenWithTheTypedText) {
    const QString wanted = folder("watch/not wanted");
    mPrompt.answerNext(PromptAnswer::No);
    const QString chosen = browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) {
        typeAndAccept(dialog, wanted);
        // Accepting came back without closing the dialog, so the result is still Rejected and the
        // typed text can be corrected.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(editBox(dialog)->text(), wanted);
        // Another choice is still possible.
        typeAndAccept(dialog, folder("watch/incoming"));
    });
    EXPECT_EQ(chosen, folder("watch/incoming"));
    EXPECT_FALSE(QFileInfo::exists(wanted));
    // The second choice exists already, so it raises no further question.
    EXPECT_EQ(mPrompt.shown().size(), 1);
}

TEST_F(FolderBrowser, AFolderThatCannotBeMadeKeepsTheBrowserOpenWithoutAMessage) {
    // An ordinary file stands where a parent folder would be needed, so creating "below" must fail
    // even after Yes.
    QFile blocker(folder("watch/a file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    mPrompt.answerNext(PromptAnswer::Yes);
    const QString chosen = browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) {
        typeAndAccept(dialog, folder("watch/a file/below"));
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    EXPECT_EQ(chosen, "");
    // The one prompt is the creation question; the failure itself adds none.
    EXPECT_EQ(mPrompt.shown().size(), 1);
}

TEST_F(FolderBrowser, WithoutAnEditBoxThereIsNoCreationQuestion) {
    // Flags 0 become 0x1, which lacks the edit box bit. A missing folder that gets into the hidden
    // box is then neither accepted nor offered for creation.
    const QString chosen = browse(folder("watch"), 0, [&](FolderBrowseDialog& dialog) {
        EXPECT_TRUE(editBox(dialog)->isHidden());
        EXPECT_TRUE(dialog.findChild<QAbstractButton*>("newFolderButton")->isHidden());
        typeAndAccept(dialog, folder("watch/elsewhere"));
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    EXPECT_EQ(chosen, "");
    EXPECT_TRUE(mPrompt.shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder("watch/elsewhere")));
}

TEST_F(FolderBrowser, TheStatusLineShowsTheFolderUnderTheCursor) {
    browse(folder("watch"), -1, [&](FolderBrowseDialog& dialog) {
        // The signal is sent by hand in place of moving the cursor through the list.
        emit dialog.currentChanged(folder("watch/incoming"));
        EXPECT_EQ(dialog.findChild<QLabel*>("lblStatus")->text(), folder("watch/incoming"));
        // A name that is no folder leaves the line as it was.
        emit dialog.currentChanged(folder("watch/nothing here"));
        EXPECT_EQ(dialog.findChild<QLabel*>("lblStatus")->text(), folder("watch/incoming"));
        dialog.reject();
    });
}

} // namespace
} // namespace cf::test
