/*
 * Runs the support-file dialog against a real playout store in a temporary home, with message
 * boxes and the personal-details dialog answered from scripts. The fixture points the dialog's
 * generator at a work folder, a save folder and an upload address where nothing is expected to
 * answer. A test fills in the fields, queues its answers and calls cmdMakeFile_Click, which has
 * finished the build, the upload or the save when it returns. What happened is then read from the
 * prompts shown, the generator's file list, the folders and the requests the upload server saw.
 * Answers therefore have to be queued before the handler is called.
 */
#include "dialogs/about.h"
#include "dialogs/goodinputbox.h"
#include "dialogs/supportfile.h"
#include "dialogtestsupport.h"
#include "platform/clock.h"
#include "platform/helpers/systeminfo.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/settings/folders.h"
#include "platform/store/playoutaudio.h"
#include "platform/support/supportfilegenerator.h"
#include "platform/ui/personaldetailsdialog.h"
#include "runtime/applog.h"
#include "support/scopedconnection.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "support/uploadserver.h"
#include "support/wavewriter.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Just the start of the message: the path of the saved file follows it, so tests append the path
// or compare the beginning.
const QString kSaved = QStringLiteral("Your Support File has been successfully saved to ");
const QString kSent = QStringLiteral("Your Support File has been successfully sent to Halvane");
const QString kUploadQuestion =
    QStringLiteral("Do you want to automatically upload this Support File to Halvane?\n\n"
                   "Note that you must be connected to the internet before clicking "
                   "'Yes'");
// Tail shared by the upload warnings that tell the user the file can be saved locally instead.
const QString kSaveHint =
    QStringLiteral("\n\nFor more information, please contact Halvane Technical Support\n\n"
                   "You will now be able to save the file to your local system");

// Answers the personal-details dialog from a script (True: confirmed) and counts its showings.
struct DetailsScript {
    // Taken from the front, one for each showing; once the list is empty, a further showing counts
    // as cancelled.
    QList<bool> answers;
    int shown = 0;
    // Written into the details on a confirmed showing, so that a make which stopped for want of an
    // address can go on.
    QString emailOnConfirm = QStringLiteral("ann@station.example");
};

class SupportFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Default profile has to exist before Initialise opens it by name. Requiring Created
        // also shows that this run made it and did not pick up one left by an earlier test.
        ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
        ASSERT_TRUE(general.Initialise("Default", true, true, true));
        // The hook is static and captures this fixture, so it outlives the test unless TearDown
        // clears it; a later showing would then call into a destroyed object.
        PersonalDetails::setEditHook([this](PersonalDetails& details, bool, quint32, QObject*) {
            ++details_.shown;
            // takeFirst needs a non-empty list, hence the check; a showing the test did not script
            // is answered as a cancel.
            const bool confirmed = details_.answers.isEmpty() ? false : details_.answers.takeFirst();
            if (confirmed) {
                details.Name = "Ann Example";
                details.EmailAddress = details_.emailOnConfirm;
            }
            return confirmed;
        });
        // The dialog receives plain pointers into general, which must therefore outlive it.
        dialog = std::make_unique<frmSupportFile>(nullptr, SupportFileServices{&general,
                                                                               general.Audio().get(),
                                                                               QColor(10, 20, 30),
                                                                               "Studio Nine",
                                                                               "help@halvane.example",
                                                                               {}});
        generator().SetWorkFolder(home.file("work"));
        generator().SetSaveFolder(home.file("saved"));
        // Port 1 on the loopback address stands for a server that cannot be reached: the upload
        // fails at once and nothing leaves the machine. Tests that want an answer replace this
        // address with that of an UploadTestServer.
        generator().SetUploadAddress("http://127.0.0.1:1/upload");
        dialog->show();
    }
    void TearDown() override { PersonalDetails::setEditHook({}); }

    // Goes through the current dialog on each call, so it stays right when a test replaces the
    // dialog. The new dialog has a new generator, though, and the folders set here do not carry
    // over.
    SupportFileGenerator& generator() { return *dialog->SupportFileGenerator1; }
    IPlayoutAudio& store() { return *general.Audio(); }

    // A reason and a support id, so that a make passes its checks; known sender details.
    void readyToMake() {
        dialog->txtReason->setPlainText("It stops at night");
        dialog->txtSupportID->setText("0042");
        generator().PersonalDetails().Name = "Ann Example";
        generator().PersonalDetails().EmailAddress = "ann@station.example";
    }

    // Gives the store a cart with a quarter second of audio, enough for it to count as not empty.
    // A failed ASSERT leaves this helper but not the calling test, which would run on without the
    // cart.
    void importCart(const QString& cart) {
        WaveSpec spec;
        spec.seconds = 0.25;
        writeWave(home.file("in/" + cart + ".wav"), spec);
        ASSERT_TRUE(store().ImportAudioFile(0, cart, home.file("in/" + cart + ".wav"), 0, -1));
    }

    // Answers the Add Cart box with the text (or cancels it) and runs the handler.
    void addCart(const QString& typed, bool ok = true) {
        // The reaction is registered before the handler runs, because the handler itself opens the
        // box and waits for it; nothing after the call could type into it. The values are captured
        // by copy for the later callback.
        whenShown<frmGoodInputBox>([typed, ok](frmGoodInputBox* box) {
            ASSERT_NE(box, nullptr);
            QTest::keyClicks(box->Text1, typed);
            QTest::mouseClick(ok ? box->cmdOk : box->cmdCancel, Qt::LeftButton);
        });
        dialog->cmdAddCart_Click();
    }

    // The messages in the order they were shown, counted from the last prompt.clear(). Comparing
    // the whole list also proves that no further box appeared.
    QStringList texts() const {
        QStringList shown;
        for (const PromptRequest& request : prompt.shown())
            shown << request.text;
        return shown;
    }

    QStringList entries() const {
        QStringList list;
        for (int row = 0; row < dialog->listCarts->count(); ++row)
            list << dialog->listCarts->item(row)->text();
        return list;
    }

    // A folder that does not exist yet gives an empty list, so this also works before anything has
    // been saved.
    QStringList savedFiles() const { return QDir(home.file("saved")).entryList(QDir::Files); }

    // The state the window must return to after each make, whether it succeeded, was refused,
    // stopped or cancelled. The start date and the cart list are compared with their check boxes
    // instead of being expected enabled: giving the controls back must not switch on what an
    // unchecked option keeps off.
    void expectIdle() {
        EXPECT_FALSE(dialog->Busy());
        EXPECT_TRUE(dialog->pnlStatus->isHidden());
        EXPECT_TRUE(dialog->cmdMakeFile->isEnabled());
        EXPECT_TRUE(dialog->cmdEditPerson->isEnabled());
        EXPECT_TRUE(dialog->txtReason->isEnabled());
        EXPECT_TRUE(dialog->txtSupportID->isEnabled());
        EXPECT_TRUE(dialog->fraInformation->isEnabled());
        EXPECT_TRUE(dialog->chkLogFiles->isEnabled());
        EXPECT_EQ(dialog->dtpLogsStartDate->isEnabled(), dialog->chkLogFiles->isChecked());
        EXPECT_EQ(dialog->listCarts->isEnabled(), dialog->chkSendCart->isChecked());
    }

    // Members are destroyed in reverse order: the dialog goes first, while the playout objects it
    // points to still exist, and the temporary home goes last, after everything that has files in
    // it.
    TempHome home;
    SpinworkGeneral general;
    ScriptedPrompt prompt;
    DetailsScript details_;
    std::unique_ptr<frmSupportFile> dialog;
};

TEST_F(SupportFileDialogTest, OpensWithItsDefaults) {
    EXPECT_EQ(dialog->windowTitle(), "Create Halvane Support File");
    EXPECT_EQ(dialog->txtReason->toPlainText(), "<Enter the reason you are sending this file to Halvane>");
    EXPECT_EQ(dialog->txtSupportID->text(), "");
    // Taken from the program's own clock, so the expected range of yesterday to today is counted
    // from the same source as the dates in the dialog.
    const QDate today = clock().now().date();
    for (QCheckBox* box : {dialog->chkLogFiles, dialog->chkPlayLogFiles, dialog->chkTrackvault})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(dialog->chkSendCart->isChecked());
    EXPECT_EQ(dialog->dtpLogsStartDate->date(), today.addDays(-1));
    EXPECT_EQ(dialog->dtpLogsEndDate->date(), today);
    EXPECT_EQ(dialog->dtpPlayLogsStartDate->date(), today.addDays(-1));
    EXPECT_EQ(dialog->dtpPlayLogsEndDate->date(), today);
    EXPECT_TRUE(dialog->dtpLogsStartDate->isEnabled());
    EXPECT_FALSE(dialog->listCarts->isEnabled());
    EXPECT_FALSE(dialog->cmdAddCart->isEnabled());
    EXPECT_FALSE(dialog->cmdRemoveCart->isEnabled());
    EXPECT_TRUE(dialog->pnlStatus->isHidden());
    EXPECT_TRUE(dialog->cmdMakeFile->isDefault());
    EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(generator().CfgFileSection(), "orvellv3");
}

TEST_F(SupportFileDialogTest, TheOptionsEnableWhatBelongsToThem) {
    dialog->chkLogFiles->setChecked(false);
    // Each log option governs its own pair of dates: turning off the application logs must leave
    // the play-log dates enabled.
    EXPECT_FALSE(dialog->dtpLogsStartDate->isEnabled());
    EXPECT_FALSE(dialog->lblLogsEndDateDesc->isEnabled());
    EXPECT_TRUE(dialog->dtpPlayLogsStartDate->isEnabled());
    dialog->chkPlayLogFiles->setChecked(false);
    EXPECT_FALSE(dialog->dtpPlayLogsEndDate->isEnabled());
    dialog->chkSendCart->setChecked(true);
    EXPECT_TRUE(dialog->listCarts->isEnabled());
    EXPECT_TRUE(dialog->cmdAddCart->isEnabled());
    // Turning the option on is not enough for Remove, which also needs a selected cart, and the
    // list is still empty.
    EXPECT_FALSE(dialog->cmdRemoveCart->isEnabled());

    // A rejected key is dropped without blocking the ones after it: of 4a2-x7 the digits 4, 2 and
    // 7 remain.
    QTest::keyClicks(dialog->txtSupportID, "4a2-x7");
    EXPECT_EQ(dialog->txtSupportID->text(), "427");
}

TEST_F(SupportFileDialogTest, TheReasonBoxSelectsThePlaceholderAndTakesEnterWhileFocused) {
    // Focus events reach a widget only in the active window, so the test waits for activation
    // before it sets the focus.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->txtReason->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialog->txtReason->textCursor().selectedText(), frmSupportFile::kReasonPlaceholder);
    // While the reason box has the focus, the Make button gives up being the default, so Enter can
    // stay a line break. It becomes the default again when the focus moves on, as the end of the
    // test checks.
    EXPECT_FALSE(dialog->cmdMakeFile->isDefault());
    QTest::keyClicks(dialog->txtReason, "Crashes");
    QTest::keyClick(dialog->txtReason, Qt::Key_Return);
    EXPECT_EQ(dialog->txtReason->toPlainText(), "Crashes\n");
    EXPECT_TRUE(prompt.shown().isEmpty()) << "Enter made a new line, not a file";
    dialog->txtSupportID->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->cmdMakeFile->isDefault());
}

// A click lands after the focus and would put the caret into the placeholder; typing must still replace it.
TEST_F(SupportFileDialogTest, AClickIntoTheReasonBoxSelectsThePlaceholderAsTabDoes) {
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->txtSupportID->setFocus();
    QApplication::processEvents();
    // QPlainTextEdit receives its mouse events through the viewport, so a click sent to the edit
    // itself would not act like a user's click.
    QWidget* area = dialog->txtReason->viewport();
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, 8));
    QApplication::processEvents();
    EXPECT_TRUE(dialog->txtReason->hasFocus());
    EXPECT_EQ(dialog->txtReason->textCursor().selectedText(), frmSupportFile::kReasonPlaceholder);
    QTest::keyClicks(dialog->txtReason, "Crashes");
    EXPECT_EQ(dialog->txtReason->toPlainText(), "Crashes");
    // Once the user's own text stands there, a click only places the caret.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, 8));
    QApplication::processEvents();
    EXPECT_FALSE(dialog->txtReason->textCursor().hasSelection());
}

TEST_F(SupportFileDialogTest, PastedTextKeepsOnlyTheDigitsOfTheSupportId) {
    dialog->txtSupportID->setText("1");
    // The caret is put at the end without a selection, so the paste appends: 1 followed by the
    // digits 0042 out of the pasted text gives 10042, with the caret behind the fifth digit.
    dialog->txtSupportID->end(false);
    QApplication::clipboard()->setText("HVN 00-42x");
    dialog->txtSupportID->paste();
    EXPECT_EQ(dialog->txtSupportID->text(), "10042");
    EXPECT_EQ(dialog->txtSupportID->cursorPosition(), 5);
}

TEST_F(SupportFileDialogTest, AReasonStillHoldingThePlaceholderOrBlankIsRefused) {
    // The second reason shows that letter case is ignored and that text typed behind the
    // placeholder does not make it acceptable. The last two show that blanks and line breaks count
    // as no reason.
    for (const char* reason :
         {"<Enter the reason you are sending this file to Halvane>",
          "<ENTER THE REASON YOU ARE SENDING THIS FILE TO HALVANE> it crashes", "   \n  ", ""}) {
        // Each pass expects exactly one message, so those of the pass before have to go.
        // readyToMake fills in the other fields again, which leaves the reason as the one thing to
        // refuse.
        prompt.clear();
        readyToMake();
        dialog->txtReason->setPlainText(reason);
        dialog->cmdMakeFile_Click();
        ASSERT_EQ(prompt.shown().size(), 1) << reason;
        EXPECT_EQ(prompt.shown().front().text, "You must give a reason for this sending this Support File");
        EXPECT_EQ(prompt.shown().front().icon, PromptIcon::Exclamation);
        EXPECT_TRUE(generator().Files().isEmpty()) << "nothing was handed to the generator";
    }
    expectIdle();
}

TEST_F(SupportFileDialogTest, CartAudioWithNoCartsStopsAtTheCartCheck) {
    readyToMake();
    // With the other options off, the ticked cart option with its empty list is what stops the
    // make. The single message also shows that the upload question was never reached.
    dialog->chkLogFiles->setChecked(false);
    dialog->chkPlayLogFiles->setChecked(false);
    dialog->chkTrackvault->setChecked(false);
    dialog->chkSendCart->setChecked(true);
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(texts(),
              QStringList{"You must add at least one cart that you want to send, or de-select the 'Include "
                          "Audio...' option"});
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(SupportFileDialogTest, AnEmptySupportIdAsksFirstWithNoAsItsDefault) {
    readyToMake();
    // Blanks alone count as no id. No answer is queued for this make, so the question takes its
    // default, No, and the make ends before the generator gets any files.
    dialog->txtSupportID->setText("  ");
    dialog->cmdMakeFile_Click();
    ASSERT_EQ(prompt.shown().size(), 1);
    const PromptRequest& question = prompt.shown().front();
    EXPECT_EQ(question.text,
              "You should enter a Support ID from Halvane Technical Support before you create this "
              "Support File.\nIf you do not have one, you should email help@halvane.example and you "
              "will recieve a code by automated reply.\n\nDo you want to continue?");
    EXPECT_EQ(question.buttons, PromptButtons::YesNo);
    EXPECT_EQ(question.defaultAnswer, PromptAnswer::No);
    EXPECT_TRUE(generator().Files().isEmpty());

    prompt.clear();
    prompt.answerNext(PromptAnswer::Yes); // go on without an id
    prompt.answerNext(PromptAnswer::No);  // save rather than upload
    dialog->cmdMakeFile_Click();
    // A missing id stays empty and does not become a bracketed prefix without digits; compare
    // [HVN0042] for the id 0042.
    EXPECT_EQ(generator().SupportID, "");
    ASSERT_EQ(savedFiles().size(), 1) << texts().join("|").toStdString();
    EXPECT_TRUE(savedFiles().front().startsWith("Support File ")) << savedFiles().front().toStdString();
}

TEST_F(SupportFileDialogTest, TheGeneratorIsFedInOrder) {
    readyToMake();
    // Today's application log, yesterday's and today's play logs, the family's settings file, the profile's
    // settings and the store's information files.
    ResetAppLogForTests();
    // A fresh log in this test's home, with a line written to it, gives ListAppLogFiles exactly
    // one file for today.
    ASSERT_TRUE(OpenAppLog(home.file("applog"), kCartfeederAppLogOptions));
    WriteAppLog({}, "a line");
    const QString playLogs = SpinworkGeneral::playLogFolder("Default");
    const QDate today = clock().now().date();
    // The file from two days ago lies outside the default range of yesterday to today, so it must
    // not turn up in the generator's list.
    for (const QDate& day : {today.addDays(-2), today.addDays(-1), today})
        writeFile(playLogs + "/" + day.toString("yyyy-MM-dd") + ".log", "played");
    const QString orvellIni = SystemInfo::Instance().OrvellIniFolder() + "/ORVELL.INI";
    writeFile(orvellIni, "[General]\n");
    importCart("12");
    dialog->chkSendCart->setChecked(true);
    addCart("12");
    QString zipSeen;
    // The cart's ZIP exists just during the make, so it has to be looked at from inside it. Carts
    // are handed over last, which is why last() finds it. The lambda refers to a local variable
    // and is disconnected before the second make below, which has no cart.
    const QMetaObject::Connection watch =
        QObject::connect(&generator(), &SupportFileGenerator::CreateStarted, [&] {
            zipSeen = generator().Files().last();
            EXPECT_TRUE(QFileInfo::exists(zipSeen)) << "the cart's ZIP exists while the file is built";
        });
    prompt.answerNext(PromptAnswer::No);
    dialog->cmdMakeFile_Click();
    QObject::disconnect(watch);

    // ListAppLogFiles takes its first and last day as day numbers counted from 30 December 1899,
    // so 1 January 1900 would be 2. Both bounds are today, as the log was opened during this test.
    QStringList expected = ListAppLogFiles(today.toJulianDay() - QDate(1899, 12, 30).toJulianDay(),
                                           today.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    ASSERT_EQ(expected.size(), 1);
    // The lists are compared element by element, so this fixes the order too: application log,
    // play logs from old to new, settings file, profile settings, store information, carts.
    expected << playLogs + "/" + today.addDays(-1).toString("yyyy-MM-dd") + ".log"
             << playLogs + "/" + today.toString("yyyy-MM-dd") + ".log" << orvellIni
             << general.GetFileList(IPlayoutGeneral::kFileListProfileSettings)
             << general.GetFileList(IPlayoutGeneral::kFileListStoreInformation)
             << QFileInfo(store().GetAudioFilePath("12", 1)).path() + "/12.zip";
    EXPECT_EQ(generator().Files(), expected);
    EXPECT_EQ(zipSeen, expected.last());
    EXPECT_FALSE(QFileInfo::exists(zipSeen)) << "the cart's ZIP is deleted after the make";
    // The id is handled as text: its leading zeros survive and the brackets and prefix are put
    // around it.
    EXPECT_EQ(generator().SupportID, "[HVN0042]");
    EXPECT_EQ(generator().Title,
              "Cartfeeder v" + ProductInfo::VersionNumber() + " Support File for Studio Nine");
    EXPECT_EQ(generator().Reason, "It stops at night");
    ASSERT_EQ(savedFiles().size(), 1);
    EXPECT_EQ(texts(), (QStringList{kUploadQuestion, kSaved + home.file("saved/") + savedFiles().front()}));
    EXPECT_TRUE(generator().SupportFilePath().isEmpty()) << "the generator's own copy is gone";
    expectIdle();

    // An empty settings file is left out, and so are the options turned off.
    writeFile(orvellIni, "");
    dialog->chkLogFiles->setChecked(false);
    dialog->chkPlayLogFiles->setChecked(false);
    dialog->chkTrackvault->setChecked(false);
    dialog->chkSendCart->setChecked(false);
    prompt.answerNext(PromptAnswer::No);
    dialog->cmdMakeFile_Click();
    // Just the profile's settings remain, because they depend on no option. This also shows that
    // each make starts a new list and does not add to the previous one.
    EXPECT_EQ(generator().Files(), general.GetFileList(IPlayoutGeneral::kFileListProfileSettings));
}

TEST_F(SupportFileDialogTest, CartsAreAddedOnceAndOnlyWithAudioInformation) {
    importCart("12");
    importCart("13");
    dialog->chkSendCart->setChecked(true);
    // Six attempts, two entries: abc is no cart, 0012 is the same cart as 12 despite its zeros, 5
    // is a valid number without audio, and the cancelled box for 14 adds nothing and says nothing.
    // The messages repeat the cart as it was typed, while the list shows 12.
    addCart("abc");
    addCart("12");
    addCart("0012");
    addCart("5");
    addCart("13");
    addCart("14", false);
    EXPECT_EQ(texts(), (QStringList{"You must enter a valid Cart to include in the Support File",
                                    "Cart 0012 is already added to the list",
                                    "Cart 5 is empty so it cannot be included in the Support File"}));
    const QString title12 = store().GetCartItem("12")->Title;
    EXPECT_EQ(entries(), (QStringList{"12-" + title12, "13-" + store().GetCartItem("13")->Title}));
    // The cart added last is the selected one, so with two entries the current row is 1, and
    // Remove has something to act on.
    EXPECT_EQ(dialog->listCarts->currentRow(), 1);
    EXPECT_TRUE(dialog->cmdRemoveCart->isEnabled());
}

TEST_F(SupportFileDialogTest, RemovingMovesTheSelectionToTheNewLastOrToNone) {
    importCart("1");
    importCart("2");
    dialog->chkSendCart->setChecked(true);
    addCart("1");
    addCart("2");
    ASSERT_EQ(dialog->listCarts->count(), 2);
    // Adding cart 2 left row 1 selected, so the first removal takes that row and the selection
    // falls back to 0. The second empties the list, which leaves row -1 and disables Remove.
    dialog->cmdRemoveCart_Click();
    EXPECT_EQ(dialog->listCarts->count(), 1);
    EXPECT_EQ(dialog->listCarts->currentRow(), 0);
    EXPECT_TRUE(dialog->cmdRemoveCart->isEnabled());
    dialog->cmdRemoveCart_Click();
    EXPECT_EQ(dialog->listCarts->count(), 0);
    EXPECT_EQ(dialog->listCarts->currentRow(), -1);
    EXPECT_FALSE(dialog->cmdRemoveCart->isEnabled());
}

TEST_F(SupportFileDialogTest, ACartThatCannotBeExportedStopsTheMakeBeforeAnythingIsBuilt) {
    readyToMake();
    importCart("1");
    importCart("2");
    dialog->chkSendCart->setChecked(true);
    addCart("1");
    addCart("2");
    // The audio is deleted after the cart was accepted into the list, so the failure comes at
    // export time. Cart 1 is exported before it, and its finished ZIP must be cleaned up as well.
    ASSERT_TRUE(QFile::remove(store().GetAudioFilePath("2", 1)));
    bool built = false;
    // The lambda writes to a local variable. Being declared after it, the connection object is
    // destroyed first, so no signal can reach the variable once it is gone.
    const ScopedConnection building{
        QObject::connect(&generator(), &SupportFileGenerator::CreateStarted, [&] { built = true; })};
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(texts(), QStringList{"Cart 2 could not be included"});
    EXPECT_FALSE(built);
    const QString audioFolder = QFileInfo(store().GetAudioFilePath("1", 1)).path();
    EXPECT_FALSE(QFileInfo::exists(audioFolder + "/1.zip"))
        << "a ZIP left beside the audio would be taken for the cart's own file";
    EXPECT_FALSE(QFileInfo::exists(audioFolder + "/2.zip"));
    expectIdle();
}

TEST_F(SupportFileDialogTest, AZipNameTakenBesideTheAudioIsNeitherOverwrittenNorDeleted) {
    readyToMake();
    importCart("7");
    // This is the path where the cart's ZIP would normally be written. With the name taken, the
    // ZIP must go to the work folder instead, and the deletion after the make must hit that one
    // and leave this file alone.
    const QString sibling = QFileInfo(store().GetAudioFilePath("7", 1)).path() + "/7.zip";
    writeFile(sibling, "kept with the cart");
    dialog->chkSendCart->setChecked(true);
    addCart("7");
    prompt.answerNext(PromptAnswer::No);
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(readFile(sibling), "kept with the cart");
    EXPECT_EQ(generator().Files().last(), home.file("work/7.zip"));
    EXPECT_FALSE(QFileInfo::exists(home.file("work/7.zip")));
}

TEST_F(SupportFileDialogTest, CancelledPersonalDetailsSendNothingAndRestore) {
    readyToMake();
    // Without an email address the make has to show the personal details before it can go on.
    generator().PersonalDetails().EmailAddress.clear();
    importCart("3");
    dialog->chkSendCart->setChecked(true);
    addCart("3");
    details_.answers = {false};
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(details_.shown, 1);
    // Cancelling the details ends the make without a message: neither the upload question nor a
    // saved file follows, and the cart's ZIP made on the way is removed.
    EXPECT_TRUE(texts().isEmpty()) << texts().join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(store().GetAudioFilePath("3", 1)).path() + "/3.zip"));
    EXPECT_TRUE(QDir(home.file("work")).entryList(QDir::Files).isEmpty());
    expectIdle();

    // The same dialog can be used again straight away. The count of showings runs on from the
    // first attempt, so 2 means one more showing.
    details_.answers = {true};
    prompt.answerNext(PromptAnswer::No);
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(details_.shown, 2);
    EXPECT_EQ(savedFiles().size(), 1);
}

// One row of the upload table: what the server and the user answer, and what must come of it.
struct UploadCase {
    // Becomes the end of the test's name, so it must be unique in the table and consist of letters
    // and digits.
    const char* name;
    QString serverAnswers; // empty: no server at the address
    // Its length is also the expected number of showings, so an answer left unused fails the test.
    QList<bool> details;   // the personal-details answers
    int uploads;           // requests the server sees
    QStringList messages;  // after the upload question
    bool saved;
};

// Adds the table row to the dialog fixture. The TEST_F tests belong to the base fixture and are
// not repeated for each row.
class SupportFileUploadTest : public SupportFileDialogTest,
                              public ::testing::WithParamInterface<UploadCase> {};

TEST_P(SupportFileUploadTest, TheAnswerDecidesWhatFollows) {
    const UploadCase& c = GetParam();
    readyToMake();
    std::unique_ptr<UploadTestServer> server;
    // A row without server answers keeps the unreachable address from SetUp. The server is held
    // outside this block because it must live until the make is over.
    if (!c.serverAnswers.isEmpty()) {
        server = std::make_unique<UploadTestServer>(c.serverAnswers);
        generator().SetUploadAddress(server->address());
    }
    details_.answers = c.details;
    // No prompt answer is queued, so the upload question takes its default, Yes, and each row gets
    // as far as trying to upload.
    dialog->cmdMakeFile_Click();
    ASSERT_FALSE(prompt.shown().isEmpty());
    EXPECT_EQ(prompt.shown().front().text, kUploadQuestion);
    EXPECT_EQ(prompt.shown().front().defaultAnswer, PromptAnswer::Yes);
    // The upload question was checked above, so what remains are the messages that depend on the
    // row.
    QStringList after = texts().mid(1);
    // The saved message ends in a path that differs from run to run. It is cut back to its fixed
    // beginning so that the list can be compared with the table.
    if (c.saved && !after.isEmpty() && after.last().startsWith(kSaved))
        after.last() = kSaved;
    EXPECT_EQ(after, c.messages);
    EXPECT_EQ(savedFiles().size(), c.saved ? 1 : 0);
    EXPECT_EQ(details_.shown, c.details.size());
    if (server) {
        EXPECT_EQ(server->requests().size(), c.uploads);
    }
    expectIdle();
}

// These strings are built from kSaveHint when the program starts. Within one source file that
// happens from top to bottom, so kSaveHint has to stay above them. The numbers 9, 13 and 14 in the
// names are the server answers that bring up the message; kWarn1 belongs to an unreachable server.
const QString kWarn1 =
    "You can not upload a support file because a connection to the Internet could not be found." + kSaveHint;
const QString kWarn13 =
    "You can not upload a support file because your email address has been blocked." + kSaveHint;
const QString kWarn14 = "You can not upload a support file because your HVNUID has been blocked." + kSaveHint;
const QString kWarn9 = "You must enter a valid email address to send the support file to Halvane";

// Server answers are separated by commas, one for each request. With 9,0 the first request brings
// kWarn9, the confirmed details start a second request, and its 0 ends in kSent with nothing
// saved. With 9 and cancelled details, one request is made and the file is saved. Answer 5 ends
// silently and also saves nothing. The x is not a number, so it is reported as a fault although
// the request itself came back with status 200.
INSTANTIATE_TEST_SUITE_P(
    Answers, SupportFileUploadTest,
    ::testing::Values(UploadCase{"Uploaded", "0", {}, 1, {kSent}, false},
                      UploadCase{"NoFurtherAction", "5", {}, 1, {}, false},
                      UploadCase{"NoConnection", "", {}, 0, {kWarn1, kSaved}, true},
                      UploadCase{"UserBlocked", "14", {}, 1, {kWarn14, kSaved}, true},
                      UploadCase{"InvalidEmailThenConfirmed", "9,0", {true}, 2, {kWarn9, kSent}, false},
                      UploadCase{"InvalidEmailThenCancelled", "9", {false}, 1, {kWarn9, kSaved}, true},
                      UploadCase{"EmailBlockedThenConfirmed", "13,0", {true}, 2, {kWarn13, kSent}, false},
                      UploadCase{
                          "ServerFault",
                          "x",
                          {},
                          1,
                          {"There was a problem uploading the Support File - The support server answered 200",
                           kSaved},
                          true}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// No address configured (the installation's default) or one that may not be used: nowhere to upload to.
TEST_F(SupportFileDialogTest, AnAddressThatCannotBeUsedIsToldAndTheFileSaved) {
    readyToMake();
    // A plain http address on another host is turned down before any connection is tried. The
    // loopback http address from SetUp does get that far and leads to the no-connection message
    // instead.
    for (const QString& address : {QString(), QString("http://support.halvane.example/upload")}) {
        prompt.clear();
        generator().SetUploadAddress(address);
        dialog->cmdMakeFile_Click();
        // The upload question, answered by its default Yes, then the warning, then the saved
        // message.
        ASSERT_EQ(texts().size(), 3) << address.toStdString();
        EXPECT_EQ(texts().at(1),
                  "You can not upload a support file because the information could not be read to "
                  "determine where to upload the Support File to." +
                      kSaveHint);
        EXPECT_TRUE(texts().at(2).startsWith(kSaved));
    }
}

// A file that could not be uploaded is saved where the user says, offered in their documents folder.
TEST_F(SupportFileDialogTest, TheUserChoosesWhereAFileThatWasNotSentGoes) {
    QStringList offered;
    // The chooser below reads this by reference, so clearing it later makes the same chooser
    // report a cancelled choice.
    QString answer = home.file("desk/support.zip");
    SupportFileServices services{&general,      general.Audio().get(),  QColor(),
                                 "Studio Nine", "help@halvane.example", {}};
    services.chooseSaveFile = [&](QWidget* parent, const QString& suggested) {
        EXPECT_NE(parent, nullptr);
        offered << suggested;
        return answer;
    };
    // The services are fixed at construction, so a chooser needs a new dialog. Its generator
    // starts without the folders from SetUp: the work folder is set again, and no save folder is
    // given because the path comes from the chooser.
    dialog = std::make_unique<frmSupportFile>(nullptr, std::move(services));
    generator().SetWorkFolder(home.file("work"));
    // The chosen path lies in a folder that has to exist before the file can be written there.
    QDir().mkpath(home.file("desk"));
    readyToMake();
    prompt.answerNext(PromptAnswer::No); // do not upload
    dialog->cmdMakeFile_Click();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(QFileInfo(offered.first()).path(), SupportFileSaveFolder()) << offered.first().toStdString();
    EXPECT_TRUE(offered.first().endsWith(".zip"));
    EXPECT_TRUE(QFileInfo(answer).size() > 0);
    EXPECT_EQ(texts().last(), "Your Support File has been successfully saved to " + answer);

    // Cancelling the choice saves nothing and says nothing more.
    prompt.clear();
    answer.clear();
    prompt.answerNext(PromptAnswer::No);
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(texts(), QStringList{kUploadQuestion});
    expectIdle();
}

// Sets an environment variable for the life of the object; the previous value comes back afterwards.
class ScopedVariable {
public:
    // The old state is read in the initialisers, before the body overwrites it. Whether the
    // variable was set is kept separately, because qgetenv gives an empty value both for an unset
    // and for an empty variable.
    ScopedVariable(const char* name, const QString& value)
        : mName(name), mHad(qEnvironmentVariableIsSet(name)), mPrevious(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    // A variable that was not set before is removed again, since leaving it empty would not be the
    // same to code that tests whether it is set.
    ~ScopedVariable() {
        if (mHad)
            qputenv(mName, mPrevious);
        else
            qunsetenv(mName);
    }
    // A copy would restore the old value a second time, and possibly too early, when the first of
    // the two objects ends.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* mName;
    bool mHad;
    QByteArray mPrevious;
};

// The save dialog starts in the user's documents folder; where a desktop never made one, in the home folder
// rather than in a folder that does not exist.
struct SaveFolderCase {
    const char* name;
    bool documentsMade;
    // Appended to the user's home folder; an empty tail means the home folder itself.
    const char* expected;
};

class SupportFileSaveFolderTest : public ::testing::TestWithParam<SaveFolderCase> {};

TEST_P(SupportFileSaveFolderTest, IsTheDocumentsFolderElseTheHomeFolder) {
    TempHome home;
    const QString user = home.file("user");
    ASSERT_TRUE(QDir().mkpath(user));
    if (GetParam().documentsMade) {
        ASSERT_TRUE(QDir().mkpath(user + "/Documents"));
    }
    // Both variables are declared after the temporary home, so they are restored before it goes.
    // XDG_CONFIG_HOME matters because a desktop's user-dirs.dirs file there can name another
    // documents folder; the new user folder contains none.
    ScopedVariable homeVariable("HOME", user);
    ScopedVariable configVariable("XDG_CONFIG_HOME", user + "/.config");
    EXPECT_EQ(SupportFileSaveFolder(), user + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Homes, SupportFileSaveFolderTest,
                         ::testing::Values(SaveFolderCase{"WithDocuments", true, "/Documents"},
                                           SaveFolderCase{"WithoutDocuments", false, ""}),
                         [](const ::testing::TestParamInfo<SaveFolderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SupportFileDialogTest, TheLargeFileQuestionDefaultsToYesAndNoSavesInstead) {
    readyToMake();
    UploadTestServer server;
    generator().SetUploadAddress(server.address());
    // With a limit of one byte, any support file is large enough to bring up the question.
    generator().SetLargeFileBytes(1);
    prompt.answerNext(PromptAnswer::Yes); // upload
    prompt.answerNext(PromptAnswer::No);  // not so large a file
    dialog->cmdMakeFile_Click();
    // Guards the at(1) below. The first prompt is the upload question and the second is the
    // caution about the size.
    ASSERT_GE(prompt.shown().size(), 2);
    const PromptRequest& question = prompt.shown().at(1);
    EXPECT_EQ(question.text,
              "Caution - this Support File is quite large and may take some time to send.\n\nAre you "
              "sure you want to continue?");
    EXPECT_EQ(question.defaultAnswer, PromptAnswer::Yes);
    // Declining because of the size must not send anything, but the finished file is not lost: it
    // is saved as if the upload had been declined.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(savedFiles().size(), 1);
}

TEST_F(SupportFileDialogTest, AStopAfterTheBuildStopsTheUploadAtItsFirstProgress) {
    readyToMake();
    UploadTestServer server;
    generator().SetUploadAddress(server.address());
    // The stop comes when the file is complete but before the upload begins. The default Yes still
    // starts the upload, which gives up at its first progress report, so the server sees no
    // request and the file is saved. The lambda uses just the fixture, and the connection ends
    // with the dialog's generator.
    QObject::connect(&generator(), &SupportFileGenerator::CreateFinished,
                     [this] { dialog->cmdStop_Click(); });
    dialog->cmdMakeFile_Click();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(savedFiles().size(), 1);
    EXPECT_FALSE(dialog->StopRequested() && dialog->Busy());
    expectIdle();
}

TEST_F(SupportFileDialogTest, AStopDuringTheBuildBuildsNothing) {
    readyToMake();
    bool stopped = false;
    const ScopedConnection stopping{
        QObject::connect(&generator(), &SupportFileGenerator::CreateProgress, [&](int, bool&) {
            if (!stopped) {
                stopped = true;
                dialog->cmdStop_Click();
                EXPECT_EQ(dialog->lblStatus->text(), "Stopping...");
                EXPECT_FALSE(dialog->cmdStop->isEnabled());
            }
        })};
    dialog->cmdMakeFile_Click();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(texts().isEmpty()) << "no upload question after a stopped build";
    // A stopped build leaves no partial file behind in the work folder.
    EXPECT_TRUE(QDir(home.file("work")).entryList(QDir::Files).isEmpty());
    expectIdle();
}

TEST_F(SupportFileDialogTest, TheWindowStaysWhileBusyAndClosesWhenIdle) {
    readyToMake();
    // CreateStarted is emitted from inside cmdMakeFile_Click, so this runs in the middle of the
    // make. It tries to close, to escape and to start a second make; all three must be refused. A
    // second make that got through would emit the signal again and re-enter this lambda.
    QObject::connect(&generator(), &SupportFileGenerator::CreateStarted, [this] {
        EXPECT_TRUE(dialog->Busy());
        EXPECT_FALSE(dialog->pnlStatus->isHidden());
        EXPECT_EQ(dialog->lblStatus->text(), "Creating...");
        EXPECT_FALSE(dialog->cmdMakeFile->isEnabled());
        EXPECT_FALSE(dialog->txtReason->isEnabled());
        EXPECT_FALSE(dialog->dtpLogsStartDate->isEnabled());
        dialog->close();
        dialog->reject(); // Escape
        dialog->cmdMakeFile_Click();
        EXPECT_TRUE(dialog->isVisible());
    });
    prompt.answerNext(PromptAnswer::Ok); // the refused close
    prompt.answerNext(PromptAnswer::No); // save rather than upload
    dialog->cmdMakeFile_Click();
    EXPECT_EQ(texts().first(),
              "You cannot close this window while a support file is being generated/uploaded");
    // One refusal, the upload question and the saved message. The three attempts during the make
    // thus bring up a single box between them.
    EXPECT_EQ(texts().size(), 3) << texts().join("|").toStdString();
    expectIdle();
    EXPECT_EQ(dialog->txtReason->toPlainText(), "It stops at night");
    // After the make the check boxes must govern their dates again, and the window that refused to
    // close must now do so.
    dialog->chkLogFiles->setChecked(false);
    EXPECT_FALSE(dialog->dtpLogsStartDate->isEnabled());
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

// The Personal Details dialog opens over the support-file dialog that asks for it, also while another window
// of the program is the active one (as after a message box, before the desktop activates the dialog again).
TEST(SupportFilePersonalDetails, OpenOverTheDialogThatAsks) {
    TempHome home;
    // This test needs the real details dialog, so no hook may be installed that would answer in
    // its place.
    PersonalDetails::setEditHook({});
    const auto restore = qScopeGuard([] { PersonalDetails::setEditHook({}); });
    // The services stay empty, since opening the window and editing the personal details need none
    // of them here.
    frmSupportFile dialog(nullptr, SupportFileServices{});
    // The two windows are placed apart, so that details centred over the wrong one would be
    // clearly off in the check at the end.
    dialog.move(0, 0);
    dialog.show();
    QWidget other;
    other.setGeometry(500, 400, 200, 100);
    other.show();
    other.activateWindow();
    // Activation happens some time after the request, so this waits until the other window really
    // is the active one; otherwise the test would not cover the case it is for.
    QTRY_COMPARE(QApplication::activeWindow(), &other);

    QRect shownAt;
    QWidget* owner = nullptr;
    // Registered before the click, which does not return while the details dialog is open. Owner
    // and position are read before reject() closes it and lets the click return.
    whenShown<frmPersonalDetails>([&](frmPersonalDetails* details) {
        ASSERT_NE(details, nullptr);
        owner = details->parentWidget();
        shownAt = details->frameGeometry();
        details->reject();
    });
    dialog.cmdEditPerson->click();
    EXPECT_EQ(owner, &dialog);
    // The distance is the horizontal plus the vertical offset between the two centres. Up to 4
    // pixels are allowed for rounding and window frames: 2 across and 1 down gives 3 and passes.
    const QPoint offset = shownAt.center() - dialog.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << shownAt.center().x() << "," << shownAt.center().y();
}

} // namespace
} // namespace cf::test
