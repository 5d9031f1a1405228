/*
 * Drives the group editor window through its OK button and checks what it refuses, asks, warns
 * about and finally stores. A test builds a cImporterGroup, hands it to edit or editCounted with a
 * step to run on the open window, and then looks at the returned flag, the recorded prompts and
 * the group. Refusals come from a table run by one parameterised test; the accepted input, the
 * warnings and the questions have tests of their own. Answers to questions have to be queued with
 * prompts.answerNext before the step clicks OK. The last tests put a counting wrapper around the
 * store, because they check cart stamps, saves and refreshes as well.
 */
#include "editortestsupport.h"
#include "platform/helpers/datetimefunctions.h"
#include "support/wavewriter.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace cf::test {
namespace {

using Step = std::function<void(frmGroupDetails&)>;

// Serves plain text boxes and masked time boxes alike, as both are found as a QLineEdit.
QLineEdit* box(frmGroupDetails& e, const char* name) {
    return control<QLineEdit>(&e, name);
}

// Leaves a set of options with none chosen, which the window itself never does.
void chooseNoOption(frmGroupDetails& e, const char* anyOption) {
    // One button leads to its whole set through the group, so the caller may name whichever option
    // it likes.
    QButtonGroup* options = control<QRadioButton>(&e, anyOption)->group();
    // An exclusive QButtonGroup does not let its checked button be unchecked, so without this the
    // chosen option would survive the loop. The group is made exclusive again afterwards, so OK
    // meets it in its usual mode.
    options->setExclusive(false);
    for (QAbstractButton* option : options->buttons())
        option->setChecked(false);
    options->setExclusive(true);
}

// Text put in from code, as a value loaded into the box, reaches it past its digit filter.
void relativeExtro(frmGroupDetails& e, const QString& text) {
    // The override is ticked and the relative kind picked, so that OK judges this text and not the
    // absolute time. Words such as "nan" and "inf", which a number parser may accept, get in this
    // way and must still be refused.
    control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
    control<QRadioButton>(&e, "optExtroRelative")->setChecked(true);
    box(e, "txtExtroRelative")->setText(text);
}

// Ticks no notice itself. Called alone with a good sender it ends in the refusal for having chosen
// none, so cases aimed at the address lists tick a notice as well.
void notifyFrom(frmGroupDetails& e, const QString& sender) {
    control<QCheckBox>(&e, "chkEmailNotify")->setChecked(true);
    box(e, "txtEmailNotifyFrom")->setText(sender);
}

// One refused OK: the message, and the tab in front afterwards (-1: the History tab that was in front stays).
struct Refusal {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs in the open window before the History tab is brought forward and OK is clicked.
    Step change;
    QString message;
    int tab;
    // Starts from a group that checks existing carts and has no folder, in place of the folder
    // group.
    bool recheck = false;
    // What the group holds before the editor opens, beyond a valid folder group.
    std::function<void(cImporterGroup&)> prepare = {};
};

// Each row of the table runs as a separate test with a newly built fixture.
class GroupEditorRefusalTest : public GroupEditorTest, public ::testing::WithParamInterface<Refusal> {};

// A refusal has to show in three ways: the window is still open after the click, edit returns
// false, and the last prompt carries the row's message with an OK button alone.
TEST_P(GroupEditorRefusalTest, RefusesWithItsMessageOnItsTab) {
    const Refusal& c = GetParam();
    cImporterGroup group = validFolderGroup();
    if (c.recheck) {
        group.CheckCurrent = true;
        group.Path.clear();
    }
    // Runs before the copy below is taken, so what it sets counts as the starting state and not as
    // a change made by the editor.
    if (c.prepare)
        c.prepare(group);
    const cImporterGroup before = group;
    const bool ok = edit(group, [&](frmGroupDetails& e) {
        c.change(e);
        auto* tabs = control<QTabWidget>(&e, "tbsGroupDetails");
        // Tab 4 is put in front after the row's change, since no row names 4 as its expected tab.
        // A check that brings its own tab forward is then told apart from one that leaves the tabs
        // alone: for a row with tab 0 the index goes from 4 to 0, for a row with -1 it stays at 4.
        tabs->setCurrentIndex(4);
        click(&e, "cmdOK");
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(tabs->currentIndex(), c.tab < 0 ? 4 : c.tab);
    });
    EXPECT_FALSE(ok);
    // Stops the test here when nothing was shown, as last() must not be called on an empty list.
    ASSERT_FALSE(prompts.shown().isEmpty());
    // Only the last prompt is compared, so earlier prompts would not fail the row.
    const PromptRequest& shown = prompts.shown().last();
    EXPECT_EQ(shown.text, c.message);
    EXPECT_EQ(shown.icon, PromptIcon::Exclamation);
    EXPECT_EQ(shown.buttons, PromptButtons::Ok);
    EXPECT_EQ(shown.caption, "");
    // A refused OK must not write to the caller's group. The row that empties the name box shows
    // it best: the box is blank, yet GroupName keeps its old value.
    EXPECT_EQ(group.GroupName, before.GroupName);
}

// A row breaks as little as it can, so that the message can be put down to its own change. The
// lambda at the end names the tests after the rows, for example
// Checks/GroupEditorRefusalTest.RefusesWithItsMessageOnItsTab/EmptyName.
INSTANTIATE_TEST_SUITE_P(
    Checks, GroupEditorRefusalTest,
    ::testing::Values(
        Refusal{"EmptyName", [](frmGroupDetails& e) { box(e, "txtGroupName")->clear(); },
                "You must enter a Group Name", -1},
        Refusal{"NoStartCart", [](frmGroupDetails& e) { box(e, "txtStartCart")->clear(); },
                "You must enter a Start cart between 1 and 99999", 0},
        Refusal{"EndCartZero", [](frmGroupDetails& e) { box(e, "txtEndCart")->setText("0"); },
                "You must enter an End cart between 1 and 99999", 0},
        Refusal{"StartAboveEnd",
                [](frmGroupDetails& e) {
                    // Both numbers lie between 1 and 99999, so each passes its own range check and
                    // only their order, 500 above 100, is left to refuse.
                    box(e, "txtStartCart")->setText("500");
                    box(e, "txtEndCart")->setText("100");
                },
                "Your Start cart cannot be higher than your End Cart", 0},
        Refusal{"NoFolder", [](frmGroupDetails& e) { box(e, "txtImportDirectory")->clear(); },
                "You must enter a directory", 0},
        Refusal{"SenderWithoutAt", [](frmGroupDetails& e) { notifyFrom(e, "cartfeeder"); },
                "You must enter a valid 'From' e-mail address for notifications", 1},
        Refusal{
            "NoNoticeChosen", [](frmGroupDetails& e) { notifyFrom(e, "me@example.com"); },
            "You have selected to send e-mail nofifcations, but you have not chosen to send either 'Success' "
            "or 'Fail' notifications",
            1},
        Refusal{"SuccessWithoutAddress",
                [](frmGroupDetails& e) {
                    // A good sender gets this row past the 'From' check, and the tick below gets
                    // it past the check for a chosen notice.
                    notifyFrom(e, "me@example.com");
                    control<QCheckBox>(&e, "chkNotifySuccessEmailTo")->setChecked(true);
                },
                "You must enter at least one e-mail address to send 'Success' notifications 'To'", 1},
        Refusal{"FailWithBlanksOnly",
                [](frmGroupDetails& e) {
                    notifyFrom(e, "me@example.com");
                    control<QCheckBox>(&e, "chkNotifyFailEmailTo")->setChecked(true);
                    // Three blanks must count as an empty list, giving this message and not the
                    // one about an invalid address.
                    box(e, "txtNotifyFailEmailTo")->setText("   ");
                },
                "You must enter at least one e-mail address to send 'Fail' notifications 'To'", 1},
        Refusal{"SuccessListEndingInSemicolon",
                [](frmGroupDetails& e) {
                    notifyFrom(e, "me@example.com");
                    control<QCheckBox>(&e, "chkNotifySuccessEmailTo")->setChecked(true);
                    box(e, "txtNotifySuccessEmailTo")->setText("a@example.com;");
                },
                "\"\" is not a valid e-mail address to send 'Success' notifications 'To'", 1},
        Refusal{"UntickedSuccessListIsCheckedToo",
                [](frmGroupDetails& e) {
                    notifyFrom(e, "me@example.com");
                    // Retry is ticked so that some notice is chosen. Success stays unticked, yet
                    // the text in its list is still checked once notification is on.
                    control<QCheckBox>(&e, "chkNotifyRetryEmailTo")->setChecked(true);
                    box(e, "txtNotifySuccessEmailTo")->setText("nobody");
                },
                "\"nobody\" is not a valid e-mail address to send 'Success' notifications 'To'", 1},
        Refusal{"FailPieceIsNotTrimmed",
                [](frmGroupDetails& e) {
                    notifyFrom(e, "me@example.com");
                    control<QCheckBox>(&e, "chkNotifyFailEmailTo")->setChecked(true);
                    box(e, "txtNotifyFailEmailTo")->setText("x@example.com; ops");
                },
                "\" ops\" is not a valid e-mail address to send 'Fail' notifications 'To'", 1},
        Refusal{"IntroStartIncomplete",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideIntroStart")->setChecked(true);
                    // Stops after three digits, so the time is left unfinished.
                    box(e, "mtxtIntroStart")->setText("12:3");
                },
                "You must enter a valid 'Intro Start' Override", -1},
        Refusal{"IntroEndEmpty",
                [](frmGroupDetails& e) {
                    // The tick is what makes an empty time box count: ChecksThatPass shows an
                    // emptied Intro Start being accepted while its override is unticked.
                    control<QCheckBox>(&e, "chkOverrideIntroEnd")->setChecked(true);
                    box(e, "mtxtIntroEnd")->clear();
                },
                "You must enter a valid 'Intro End' Override", -1},
        Refusal{"ExtroWithoutType",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
                    // Clicking an option can only move the choice within the set, so the helper is
                    // needed to leave neither absolute, relative nor auto chosen.
                    chooseNoOption(e, "optExtroAbsolute");
                },
                "You must select a valid Extro Override Type (Absolute/relative or Auto)", -1},
        Refusal{"AbsoluteExtroIncomplete",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
                    // Picking the absolute kind makes the unfinished time matter. With the
                    // relative kind chosen an unfinished absolute time is accepted, as
                    // ChecksThatPass shows.
                    control<QRadioButton>(&e, "optExtroAbsolute")->setChecked(true);
                    box(e, "mtxtExtro")->setText("00:0");
                },
                "You must enter a valid Extro Override absolute value", -1},
        // The box shows no more than 99 hours: a time typed past them (minutes or seconds above 59 add up)
        // could not be shown again.
        Refusal{"IntroOfAHundredHours",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideIntroStart")->setChecked(true);
                    QLineEdit* intro = box(e, "mtxtIntroStart");
                    // Selecting everything first makes the typed keys replace the old time from
                    // its start. Key clicks pass through the box's input rules as a user's typing
                    // does.
                    intro->selectAll();
                    // 99 hours and 60 minutes add up to exactly 100 hours, the first value past
                    // the limit.
                    QTest::keyClicks(intro, "99:60:00.00");
                },
                "You must enter a valid 'Intro Start' Override", -1},
        Refusal{"AbsoluteExtroPastAHundredHours",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
                    control<QRadioButton>(&e, "optExtroAbsolute")->setChecked(true);
                    QLineEdit* extro = box(e, "mtxtExtro");
                    extro->selectAll();
                    // 99 minutes are 1:39:00 and 99.99 seconds are 1:39.99, so the sum is
                    // 100:40:39.99, past the limit although each part is only two digits long.
                    QTest::keyClicks(extro, "99:99:99.99");
                },
                "You must enter a valid Extro Override absolute value", -1},
        Refusal{"RelativeExtroEmpty",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
                    control<QRadioButton>(&e, "optExtroRelative")->setChecked(true);
                },
                "You must enter a valid Extro Override relative value", -1},
        Refusal{"RelativeExtroLetters", [](frmGroupDetails& e) { relativeExtro(e, "abc"); },
                "You must enter a valid Extro Override relative value", -1},
        Refusal{"RelativeExtroNotANumber", [](frmGroupDetails& e) { relativeExtro(e, "nan"); },
                "You must enter a valid Extro Override relative value", -1},
        Refusal{"RelativeExtroInfinite", [](frmGroupDetails& e) { relativeExtro(e, "inf"); },
                "You must enter a valid Extro Override relative value", -1},
        Refusal{"TitleBlank",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideTitle")->setChecked(true);
                    // Blanks alone do not make a title, whereas a group name of one blank is
                    // accepted in ChecksThatPass.
                    box(e, "txtOverrideTitle")->setText("  ");
                },
                "You must enter a valid 'Title' Override", -1},
        Refusal{"ArtistEmpty",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideArtist")->setChecked(true);
                    box(e, "txtOverrideArtist")->clear();
                },
                "You must enter a valid 'Artist' Override", -1},
        Refusal{"DescriptionEmpty",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkOverrideDescription")->setChecked(true);
                    box(e, "txtOverrideDescription")->clear();
                },
                "You must enter a valid 'Description' Override", -1},
        Refusal{"CommandEmpty",
                [](frmGroupDetails& e) { control<QCheckBox>(&e, "chkOverrideCommand")->setChecked(true); },
                "You must enter a valid 'Command' Override", -1},
        Refusal{"DatabaseOnRecheckGroup",
                [](frmGroupDetails& e) { control<QCheckBox>(&e, "chkStationDatabase")->setChecked(true); },
                "You cannot Import Items into the Database when using the option to 'Check the Trackvault "
                "for new "
                "changes to audio files'",
                3, true},
        Refusal{"DatabaseNotChosen",
                [](frmGroupDetails& e) { control<QCheckBox>(&e, "chkStationDatabase")->setChecked(true); },
                "You must select the database to import items into!", 3},
        Refusal{"NoSongCategory",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkStationDatabase")->setChecked(true);
                    click(&e, "cmdSelectStationDB"); // the test chooser answers "Main"
                    // Index -1 leaves the combo box with nothing selected. It is set after the
                    // database has been chosen, because without a database OK gives the message of
                    // the DatabaseNotChosen row instead.
                    control<QComboBox>(&e, "comboDBSongsCategory")->setCurrentIndex(-1);
                },
                "You must select the Song Category to import items into!", 3},
        Refusal{"NoLinkCategory",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkStationDatabase")->setChecked(true);
                    click(&e, "cmdSelectStationDB");
                    // With the link option chosen OK looks at the link category, so the message
                    // names that one and not the song category.
                    control<QRadioButton>(&e, "optDBImportLink")->setChecked(true);
                    control<QComboBox>(&e, "comboDBLinksCategory")->setCurrentIndex(-1);
                },
                "You must select the Link Category to import items into!", 3},
        Refusal{"NoDatabaseOption",
                [](frmGroupDetails& e) {
                    control<QCheckBox>(&e, "chkStationDatabase")->setChecked(true);
                    click(&e, "cmdSelectStationDB");
                    // Done after the database is chosen, so that the missing Song or Link choice
                    // is the only thing left to refuse.
                    chooseNoOption(e, "optDBImportSong");
                },
                "You must select whether to import items into either a Song or a Link Category!", 3}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The counterpart of the refusal table: each case lies just on the accepted side of a check, or
// fills a box that does not count at the time. OK must store the group without showing a single
// prompt.
TEST_F(GroupEditorTest, ChecksThatPass) {
    const std::vector<std::pair<const char*, Step>> passing = {
        {"name of one blank", [](frmGroupDetails& e) { box(e, "txtGroupName")->setText(" "); }},
        {"equal start and end",
         [](frmGroupDetails& e) {
             // Equal ends make a range of one cart, 150 to 150. Only a start above the end is
             // refused.
             box(e, "txtStartCart")->setText("150");
             box(e, "txtEndCart")->setText("150");
         }},
        {"retry alone with no list",
         [](frmGroupDetails& e) {
             notifyFrom(e, "me@example.com");
             // Unlike Success and Fail, Retry may be ticked without an address in its list.
             control<QCheckBox>(&e, "chkNotifyRetryEmailTo")->setChecked(true);
         }},
        {"notification off whatever the boxes hold",
         [](frmGroupDetails& e) {
             // chkEmailNotify is not ticked here. Without it neither the list ending in a
             // semicolon nor the sender without an @ is held against the group.
             control<QCheckBox>(&e, "chkNotifySuccessEmailTo")->setChecked(true);
             box(e, "txtNotifySuccessEmailTo")->setText("junk;");
             box(e, "txtEmailNotifyFrom")->setText("no at");
         }},
        {"incomplete absolute extro while relative is chosen",
         [](frmGroupDetails& e) {
             control<QCheckBox>(&e, "chkOverrideExtro")->setChecked(true);
             // "1" is no complete time, but the relative kind is picked next and has a usable
             // value of 300, so the absolute box is not judged.
             box(e, "mtxtExtro")->setText("1");
             control<QRadioButton>(&e, "optExtroRelative")->setChecked(true);
             box(e, "txtExtroRelative")->setText("300");
         }},
        {"incomplete intro while unticked", [](frmGroupDetails& e) { box(e, "mtxtIntroStart")->clear(); }},
        {"minutes and seconds past 59 within 100 hours",
         [](frmGroupDetails& e) {
             control<QCheckBox>(&e, "chkOverrideIntroEnd")->setChecked(true);
             // 99 minutes and 99.99 seconds come to 1:40:39.99. Added to 98 hours that gives
             // 99:40:39.99, which still fits the box.
             box(e, "mtxtIntroEnd")->setText("98:99:99.99");
         }},
    };
    for (const auto& [name, change] : passing) {
        SCOPED_TRACE(name);
        // The cases share one fixture, so prompts left from an earlier case would fail the check
        // for an empty list below.
        prompts.clear();
        cImporterGroup group = validFolderGroup();
        EXPECT_TRUE(edit(group, [&](frmGroupDetails& e) {
            change(e);
            click(&e, "cmdOK");
        }));
        EXPECT_TRUE(prompts.shown().isEmpty());
    }
}

TEST_F(GroupEditorTest, MissingServerSettingsOnlyWarn) {
    // Set before the editor opens. The sender and the retry address are both good, so the missing
    // server settings are the only thing to mention, and OK has to go through all the same.
    smtpEnabled = false;
    cImporterGroup group = validFolderGroup();
    ASSERT_TRUE(edit(group, [](frmGroupDetails& e) {
        notifyFrom(e, "me@example.com");
        control<QCheckBox>(&e, "chkNotifyRetryEmailTo")->setChecked(true);
        box(e, "txtNotifyRetryEmailTo")->setText("r@example.com");
        click(&e, "cmdOK");
    }));
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown()[0].text, "Warning: To allow emails to be sent, you must specify the e-mail "
                                       "server details in 'Importer Settings'");
    EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Information);
}

TEST_F(GroupEditorTest, RangeWithoutEditRightsAsksToGoOn) {
    // Cart 200 is the end cart of the group from validFolderGroup, so the range 'contains' a cart
    // without edit rights.
    refusedCarts = {"200"};
    const QString question =
        "Warning: Cartfeeder does not have permission to edit some of the carts in that range, so "
        "it will not be able to correctly check the Trackvault\n\nDo you want to continue?";
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        prompts.clear();
        // Emptied for each round, or first() at the end would still return an entry from the round
        // before.
        rightsAsked.clear();
        prompts.answerNext(answer);
        cImporterGroup group = validFolderGroup();
        const bool ok = edit(group, [](frmGroupDetails& e) {
            // Another tab is put in front so that the move to tab 0 can be seen. The move is
            // expected for both answers, not just when the user declines.
            control<QTabWidget>(&e, "tbsGroupDetails")->setCurrentIndex(2);
            click(&e, "cmdOK");
            EXPECT_EQ(control<QTabWidget>(&e, "tbsGroupDetails")->currentIndex(), 0);
        });
        // No keeps the group from being stored, Yes lets OK carry on.
        EXPECT_EQ(ok, answer == PromptAnswer::Yes);
        ASSERT_EQ(prompts.shown().size(), 1);
        EXPECT_EQ(prompts.shown()[0].text, question);
        EXPECT_EQ(prompts.shown()[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompts.shown()[0].defaultAnswer, PromptAnswer::No);
        EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Question);
        EXPECT_EQ(rightsAsked.first(), "200"); // the end cart first
    }
}

TEST_F(GroupEditorTest, MissingFolderIsCreatedOnRequest) {
    // The new folder sits below "drops", which this test does not make either, so creating it
    // includes its parent.
    const QString folder = home.file("drops/new");
    // No has to come first: it must leave the folder missing, so that the second round meets the
    // same question again.
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        prompts.clear();
        prompts.answerNext(answer);
        cImporterGroup group = validFolderGroup();
        group.Path = folder;
        EXPECT_EQ(edit(group, [](frmGroupDetails& e) { click(&e, "cmdOK"); }), answer == PromptAnswer::Yes);
        ASSERT_EQ(prompts.shown().size(), 1);
        EXPECT_EQ(prompts.shown()[0].text, "Do you want the directory '" + folder + "' created?");
        EXPECT_EQ(prompts.shown()[0].defaultAnswer, PromptAnswer::Yes);
        EXPECT_EQ(QDir(folder).exists(), answer == PromptAnswer::Yes);
    }
}

// A folder of the store, one inside it or one holding it would feed the store its own files: refused, naming
// both folders, on the General tab. So is a folder holding a store's own files, however it is reached (a bind
// mount of the audio folder, a share mounted twice), saying which file tells it. A folder beside the store is
// taken.
TEST_F(GroupEditorTest, AFolderOfTheStoreIsRefusedSayingWhy) {
    const QString audio = store->AudioFolder();
    const QString data = store->DataFolder();
    // The subfolder is made beforehand, so that a question about creating it cannot get in the way
    // of the refusal.
    ASSERT_TRUE(QDir().mkpath(audio + "/sub"));
    // The second name is the audio folder in all four cases, even when the data folder or the
    // folder above it was entered.
    const auto inside = [&](const QString& folder) {
        return "'" + folder + "' is, holds or lies inside its folder '" + audio + "'";
    };
    std::vector<std::pair<QString, QString>> refused = {
        {audio, inside(audio)},
        {audio + "/sub", inside(audio + "/sub")},
        {data, inside(data)},
        {QFileInfo(data).path(), inside(QFileInfo(data).path())}};
    for (const QString name : {".trackvault-audio-folder", "Trackvault.db"}) {
        // Characters 1 to 5 of the file name give each case its own folder: "mounted/track" for
        // the first and "mounted/rackv" for the second. Each folder therefore holds just one of
        // the two files.
        const QString folder = home.file("mounted/" + name.mid(1, 5));
        // The content is plain text and no real database, so the file's name alone must be enough
        // for the refusal.
        writeFile(folder + "/" + name, "a store's own file");
        refused.push_back(
            {folder, "'" + folder + "' holds '" + name + "', a file of a Trackvault's own folder"});
    }
    for (const auto& [folder, why] : refused) {
        SCOPED_TRACE(folder.toStdString());
        prompts.clear();
        cImporterGroup group = validFolderGroup();
        group.Path = folder;
        EXPECT_FALSE(edit(group, [](frmGroupDetails& e) { click(&e, "cmdOK"); }));
        // Exactly one prompt: the refusal comes without any other question or warning.
        ASSERT_EQ(prompts.shown().size(), 1);
        EXPECT_EQ(prompts.shown()[0].text, "You must enter a directory outside the Trackvault: " + why);
    }
    prompts.clear();
    // Made in advance, so OK has no reason to ask whether to create it.
    ASSERT_TRUE(QDir().mkpath(home.file("drops")));
    cImporterGroup group = validFolderGroup();
    group.Path = home.file("drops");
    EXPECT_TRUE(edit(group, [](frmGroupDetails& e) { click(&e, "cmdOK"); }));
}

// After a Yes to creating the folder, OK stores the group even though the folder could not be
// made. The path is kept as entered and no second prompt follows.
TEST_F(GroupEditorTest, FolderThatCannotBeCreatedIsNotReported) {
    writeFile(home.file("plainfile"), "x");
    const QString folder = home.file("plainfile/drops"); // under a file: cannot be made
    prompts.answerNext(PromptAnswer::Yes);
    cImporterGroup group = validFolderGroup();
    group.Path = folder;
    EXPECT_TRUE(edit(group, [](frmGroupDetails& e) { click(&e, "cmdOK"); }));
    EXPECT_EQ(prompts.shown().size(), 1); // the question only
    EXPECT_EQ(group.Path, folder);
    EXPECT_FALSE(QDir(folder).exists());
}

// ------------------------------------------------------------------------------------ 'Last Modified' pass

// The real store, counting RefreshCartLists.
class CountingStore : public IPlayoutAudio {
public:
    // Keeps only a reference, so the wrapped store must outlive this object. Calls are handed on
    // with their arguments and results unchanged, which lets the tests see real effects on the
    // carts.
    explicit CountingStore(IPlayoutAudio& inner) : mInner(inner) {}
    // Both counters see only calls made through this wrapper. Calls the tests make on store
    // directly are left out.
    int refreshes = 0;
    int saves = 0;

    void setAudioSettings(IAudioSettings* s) override { mInner.setAudioSettings(s); }
    IAudioSettings* AudioSettings() const override { return mInner.AudioSettings(); }
    ITrackvaultSettings* Settings() override { return mInner.Settings(); }
    QString DataFolder() const override { return mInner.DataFolder(); }
    bool IsValidCart(const QString& t) const override { return mInner.IsValidCart(t); }
    bool IsCartInRange(const QString& c, const QString& f, const QString& l) const override {
        return mInner.IsCartInRange(c, f, l);
    }
    float RangeProgress(const QString& c, const QString& f, const QString& l) const override {
        return mInner.RangeProgress(c, f, l);
    }
    QString NormaliseCartReference(const QString& t) const override {
        return mInner.NormaliseCartReference(t);
    }
    QString NextCartReference(const QString& c) const override { return mInner.NextCartReference(c); }
    QString MaxCartReference(int k) const override { return mInner.MaxCartReference(k); }
    QString FindFirstEmptyCart(const QString& f, int k) override { return mInner.FindFirstEmptyCart(f, k); }
    std::optional<HDItem> GetCartItem(const QString& c, int m, bool o) override {
        return mInner.GetCartItem(c, m, o);
    }
    int SaveCart(const QString& c, const HDItem& i, int m, bool a, bool b) override {
        // Counted before the call is handed on, so a save that fails counts too.
        ++saves;
        return mInner.SaveCart(c, i, m, a, b);
    }
    QString GetAudioFilePath(const QString& c, int m) override { return mInner.GetAudioFilePath(c, m); }
    bool ClearCart(const QString& c, int f, QString* m) override { return mInner.ClearCart(c, f, m); }
    bool IsCartAudioGone(const QString& c) const override { return mInner.IsCartAudioGone(c); }
    bool IsIntact(QString* why) const override { return mInner.IsIntact(why); }
    std::uint64_t CartChangeStamp(const QString& c) const override { return mInner.CartChangeStamp(c); }
    bool ImportAudioFile(quintptr p, const QString& c, const QString& f, int i, int n, QString* m,
                         ImportRefusal* r) override {
        return mInner.ImportAudioFile(p, c, f, i, n, m, r);
    }
    bool ImportTransportFile(quintptr p, const QString& c, const QString& f, QString* m,
                             ImportRefusal* r) override {
        return mInner.ImportTransportFile(p, c, f, m, r);
    }
    bool ExportCartToZip(quintptr p, const QString& c, const QString& z, QString* m) override {
        return mInner.ExportCartToZip(p, c, z, m);
    }
    void NoticeChangesElsewhere() override { mInner.NoticeChangesElsewhere(); }
    void RefreshCartLists(bool wait) override {
        ++refreshes;
        mInner.RefreshCartLists(wait);
    }
    void AddCallback(IAudioCallback* c) override { mInner.AddCallback(c); }
    void RemoveCallback(IAudioCallback* c) override { mInner.RemoveCallback(c); }

private:
    IPlayoutAudio& mInner;
};

class LastModifiedPassTest : public GroupEditorTest {
protected:
    void SetUp() override {
        // Has to come first, since the next line dereferences store.
        GroupEditorTest::SetUp();
        counting = std::make_unique<CountingStore>(*store);
    }

    // Runs the step on an editor that works on the counting store and returns what DisplayGroup
    // returns: true when OK stored the group, false when it was left without storing.
    bool editCounted(cImporterGroup& group, const Step& step) {
        GroupEditorServices s = services();
        s.store = counting.get();
        frmGroupDetails editor(s);
        // Queued before DisplayGroup, which holds on to control until the window closes; the step
        // then runs from the event loop. With the editor as context the call is dropped should the
        // editor be gone by then.
        QTimer::singleShot(0, &editor, [&] {
            step(editor);
            // A step whose OK was refused leaves the window open. Cancelling it here lets
            // DisplayGroup return.
            if (editor.isVisible())
                click(&editor, "cmdCancel");
        });
        return editor.DisplayGroup(&group);
    }

    // Puts audio onto the cart, stamps the cart with base, and dates its audio file offset seconds later.
    void cartWithAudio(const QString& cart, const QDateTime& base, double offsetSeconds) {
        // The cart number in the name keeps the source files of several carts apart.
        const QString source = home.file("source-" + cart + ".wav");
        writeFile(source, makeWave(WaveSpec{}));
        ASSERT_TRUE(store->ImportAudioFile(0, cart, source, 0, -1));
        std::optional<HDItem> item = store->GetCartItem(cart);
        ASSERT_TRUE(item);
        const DateTimeFunctions& dates = DateTimeFunctions::Instance();
        // base is turned into local time for FromDate and then back by ToUTC, so the cart is
        // stamped with 10:00 UTC whatever the machine's time zone.
        const DateTimeRecord stamp = dates.ToUTC(dates.FromDate(base.toLocalTime()));
        item->LastModifiedDate = stamp.Day;
        item->LastModifiedTime = stamp.Seconds;
        ASSERT_EQ(store->SaveCart(cart, *item), 0);
        QFile audio(item->AudioFileName());
        // The file must be open for its time to be set. Append mode leaves the audio as it is,
        // where plain write mode would empty it.
        ASSERT_TRUE(audio.open(QIODevice::Append));
        // Set after the import and the save, so that neither can change the file's date again. An
        // offset of 2.1 becomes 2100 milliseconds; a negative one makes the file older than the
        // stamp.
        ASSERT_TRUE(audio.setFileTime(base.addMSecs(qint64(offsetSeconds * 1000)),
                                      QFileDevice::FileModificationTime));
    }

    // The cart must already hold an item, as the result of GetCartItem is used without a test.
    // Reading goes to store directly and leaves the counters alone.
    DateTimeRecord storedStamp(const QString& cart) {
        const std::optional<HDItem> item = store->GetCartItem(cart);
        return DateTimeRecord{item->LastModifiedDate, item->LastModifiedTime};
    }

    // The range 10 to 13 takes in carts 10, 11 and 12, which the tests fill as needed, and 13,
    // which they leave alone.
    static cImporterGroup recheckGroup(bool lastModified) {
        cImporterGroup group;
        group.GroupName = "Library";
        group.StartHDRef = "10";
        group.EndHDRef = "13";
        group.CheckCurrent = true;
        group.CheckCurrentLastModified = lastModified;
        return group;
    }

    std::unique_ptr<CountingStore> counting;
    // A fixed moment in UTC keeps the offsets independent of the clock and time zone of the
    // machine.
    const QDateTime base{QDate(2026, 3, 1), QTime(10, 0, 0), QTimeZone::utc()};
};

TEST_F(LastModifiedPassTest, UpdatesOnlyStampsMoreThanTwoSecondsOlderThanTheirFiles) {
    // Three sides of the limit: cart 10's file is newer by exactly 2 seconds, which is not enough,
    // cart 11's by 2.1 seconds, which is, and cart 12's is a minute older than its stamp.
    cartWithAudio("10", base, 2.0);
    cartWithAudio("11", base, 2.1);
    cartWithAudio("12", base, -60);
    const DateTimeRecord before10 = storedStamp("10");
    const DateTimeRecord before12 = storedStamp("12");
    counting->saves = 0;
    // Switching the option on asks two questions in a row, so two answers are queued.
    prompts.answerNext(PromptAnswer::Yes);
    prompts.answerNext(PromptAnswer::Yes);
    // The option starts switched off; ticking it in the step is what leads to the questions and
    // the pass.
    cImporterGroup group = recheckGroup(false);
    ASSERT_TRUE(editCounted(group, [](frmGroupDetails& e) {
        control<QCheckBox>(&e, "chkCheckCurrentLastModified")->setChecked(true);
        click(&e, "cmdOK");
        // isHidden looks at the panel's own state. isVisible would also be false merely because
        // the window around it had closed.
        EXPECT_TRUE(control<QWidget>(&e, "pnlProgress")->isHidden());
    }));
    ASSERT_EQ(prompts.shown().size(), 2);
    EXPECT_TRUE(prompts.shown()[0].text.startsWith("CAUTION! Before activating the 'Compare Cart's 'Last "
                                                   "Modified' field against the file's date/time.' option"));
    EXPECT_TRUE(prompts.shown()[0].text.endsWith(
        "\n\nAre you absolutely sure you want to continue - if you are unsure, "
        "click 'NO' and contact Halvane for more information?"));
    EXPECT_EQ(prompts.shown()[1].text.count("\n\n"), 2);
    EXPECT_EQ(prompts.shown()[1].defaultAnswer, PromptAnswer::No);

    // Only cart 11 is saved. Carts 10 and 12 are not even written back with their old stamps.
    EXPECT_EQ(counting->saves, 1);
    EXPECT_EQ(storedStamp("10"), before10);
    EXPECT_EQ(storedStamp("12"), before12);
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    // before10 equals base, since cart 10 was stamped with it and not changed. Cart 11 must now
    // carry its file's time, base plus 2.1 seconds, give or take a hundredth for rounding.
    EXPECT_NEAR(dates.DifferenceSeconds(storedStamp("11"), before10), 2.1, 0.01);
    EXPECT_TRUE(group.CheckCurrentLastModified);
    EXPECT_EQ(counting->refreshes, 1);
}

TEST_F(LastModifiedPassTest, NoToEitherQuestionLeavesTheEditorOpenAndTheCartsAlone) {
    // A file 30 seconds newer would be picked up by the pass, so an unchanged stamp shows that the
    // pass did not run.
    cartWithAudio("11", base, 30);
    const DateTimeRecord before = storedStamp("11");
    // Round 0 says No to the first question and sees one prompt. Round 1 says Yes and then No and
    // sees two, hence noAt + 1.
    for (int noAt = 0; noAt < 2; ++noAt) {
        prompts.clear();
        if (noAt == 1)
            prompts.answerNext(PromptAnswer::Yes);
        prompts.answerNext(PromptAnswer::No);
        cImporterGroup group = recheckGroup(false);
        EXPECT_FALSE(editCounted(group, [](frmGroupDetails& e) {
            control<QCheckBox>(&e, "chkCheckCurrentLastModified")->setChecked(true);
            click(&e, "cmdOK");
            EXPECT_TRUE(e.isVisible());
        }));
        EXPECT_EQ(prompts.shown().size(), noAt + 1);
        EXPECT_EQ(storedStamp("11"), before);
        EXPECT_FALSE(group.CheckCurrentLastModified);
    }
    // The counter is not reset between the rounds, so zero covers both.
    EXPECT_EQ(counting->refreshes, 0);
}

// Only switching the option on starts the pass. Here it was on before the editor opened, so cart
// 11 keeps its stamp although its file is 30 seconds newer.
TEST_F(LastModifiedPassTest, AlreadyOnAsksNothingAndRunsNoPass) {
    cartWithAudio("11", base, 30);
    const DateTimeRecord before = storedStamp("11");
    cImporterGroup group = recheckGroup(true);
    ASSERT_TRUE(editCounted(group, [](frmGroupDetails& e) { click(&e, "cmdOK"); }));
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(storedStamp("11"), before);
    EXPECT_EQ(counting->refreshes, 0);
}

TEST_F(LastModifiedPassTest, FolderGroupSwitchedToRecheckWithLastModified) {
    prompts.answerNext(PromptAnswer::Yes);
    prompts.answerNext(PromptAnswer::Yes);
    cImporterGroup group = validFolderGroup();
    group.StartHDRef = "10";
    group.EndHDRef = "13";
    ASSERT_TRUE(editCounted(group, [](frmGroupDetails& e) {
        // Entry 0 makes the folder group one that checks existing carts, as CheckCurrent confirms
        // below. It is chosen before the option that belongs to that type is ticked.
        control<QComboBox>(&e, "comboImportType")->setCurrentIndex(0);
        control<QCheckBox>(&e, "chkCheckCurrentLastModified")->setChecked(true);
        click(&e, "cmdOK");
    }));
    EXPECT_TRUE(group.CheckCurrent);
    EXPECT_TRUE(group.CheckCurrentLastModified);
    // The step touches neither these two flags nor the folder. They have to hold these values once
    // the group has been stored with its new type.
    EXPECT_TRUE(group.ReplaceChangedLengthCarts);
    EXPECT_TRUE(group.ImportNumberedFiles);
    EXPECT_EQ(group.Path, "");
    // This test puts no audio on the carts, so the refresh belongs to the pass as such and does
    // not depend on a cart having been updated.
    EXPECT_EQ(counting->refreshes, 1);
}

} // namespace
} // namespace cf::test
