/*
 * Drives the group details dialog through its own widgets and checks the binding both ways: what a
 * cImporterGroup shows in the controls on opening, and what the controls write back on OK. A test
 * prepares a group and hands it to the fixture's edit() with a lambda that works on the open
 * dialog; edit() changes that same group in place and returns true for OK, false for Cancel, the
 * close box or Escape. Tests that expect whole groups to survive copy the group first and compare
 * the two through fieldsOf. The two parameterised fixtures run one shared body over a table of
 * cases, each starting from a fresh valid folder group.
 */
#include "editortestsupport.h"
#include "ui/editboxhooks.h"
#include "ui/listsettings.h"

#include <QClipboard>
#include <QTreeWidget>

namespace cf::test {
namespace {

// Every settings field of a group, for comparing whole groups.
QStringList fieldsOf(const cImporterGroup& g) {
    // The entries read "name=value", so a failed list comparison names the field that differs. A
    // settings field added to cImporterGroup has to be added here as well, or the round-trip tests
    // pass without looking at it. The history is not listed, so groups that differ only in their
    // history compare equal.
    QStringList f;
    // Values are compared as the text QVariant makes of them, so two values that print alike count
    // as equal.
    const auto add = [&f](const char* name, const QVariant& value) {
        f << QString("%1=%2").arg(name, value.toString());
    };
    add("GroupName", g.GroupName);
    add("Path", g.Path);
    add("StationDBName", g.StationDBName);
    add("TakeSnapShotBeforeImport", g.TakeSnapShotBeforeImport);
    add("StartHDRef", g.StartHDRef);
    add("EndHDRef", g.EndHDRef);
    add("Enabled", g.Enabled);
    add("CheckCurrent", g.CheckCurrent);
    add("CheckCurrentLastModified", g.CheckCurrentLastModified);
    add("RemoveIfDeleted", g.RemoveIfDeleted);
    add("ReplaceChangedLengthCarts", g.ReplaceChangedLengthCarts);
    add("ImportNumberedFiles", g.ImportNumberedFiles);
    add("DeleteAfterImport", g.DeleteAfterImport);
    add("UseArchiveBit", g.UseArchiveBit);
    add("ImportPreserveTitles", g.ImportPreserveTitles);
    add("OverrideIntroStart", g.OverrideIntroStart);
    add("OverrideIntroEnd", g.OverrideIntroEnd);
    add("OverrideExtro", g.OverrideExtro);
    add("OverrideExtroType", g.OverrideExtroType);
    add("OverrideTitle", g.OverrideTitle);
    add("OverrideArtist", g.OverrideArtist);
    add("OverrideDescription", g.OverrideDescription);
    add("OverrideContentType", g.OverrideContentType);
    add("OverrideCategory", g.OverrideCategory);
    add("OverrideBackColour", g.OverrideBackColour);
    add("OverrideBackColourEnabled", g.OverrideBackColourEnabled);
    add("OverrideTextColour", g.OverrideTextColour);
    add("OverrideTextColourEnabled", g.OverrideTextColourEnabled);
    add("OverrideCommand", g.OverrideCommand);
    add("OverrideNormalise", g.OverrideNormalise);
    add("NormaliseMode", g.NormaliseMode);
    add("AutoTop", g.AutoTop);
    add("DBImportType", g.DBImportType);
    add("DBImportCategory", g.DBImportCategory);
    add("DBUseCategoryName", g.DBUseCategoryName);
    add("DBUseTypeName", g.DBUseTypeName);
    add("DBUseGenderName", g.DBUseGenderName);
    add("DBUseEraName", g.DBUseEraName);
    add("NotifySuccessEmailRecipients", g.NotifySuccessEmailRecipients);
    add("NotifyFailEmailRecipients", g.NotifyFailEmailRecipients);
    add("NotifyRetryEmailRecipients", g.NotifyRetryEmailRecipients);
    add("NotifyEmailSender", g.NotifyEmailSender);
    return f;
}

// A folder group with every field away from its default.
cImporterGroup fullFolderGroup(const QString& folder) {
    cImporterGroup g;
    g.GroupName = "Music drops";
    g.Path = folder;
    g.TakeSnapShotBeforeImport = true;
    g.StartHDRef = "1000";
    g.EndHDRef = "1999";
    g.Enabled = false;
    g.ImportNumberedFiles = true;
    g.DeleteAfterImport = true;
    g.UseArchiveBit = false;
    g.ImportPreserveTitles = true;
    // The three times are exact in binary and need no more than hundredths, so they pass through
    // the time boxes without loss.
    g.OverrideIntroStart = 1.5f;
    g.OverrideIntroEnd = 12.25f;
    g.OverrideExtroType = cImporterGroup::ExtroAbsolute;
    g.OverrideExtro = 185.5f;
    g.OverrideTitle = "<FILETITLE>";
    g.OverrideArtist = "Various";
    g.OverrideDescription = "From the drop";
    g.OverrideContentType = 0; // Music
    // A category survives OK only beside a content type that allows one. With type 0 it is kept;
    // with type 1 the editor disables the category box and stores -1, which would spoil the
    // unchanged round trip.
    g.OverrideCategory = 2;
    g.OverrideBackColour = 0x0000FFu;
    g.OverrideBackColourEnabled = true;
    g.OverrideTextColour = 0xFFFFFFu;
    g.OverrideTextColourEnabled = true;
    g.OverrideCommand = "PLAY NEXT";
    g.OverrideNormalise = 80;
    // Mode 1 shows the level as it is stored. Mode 0 turns it over on opening (37 shows as 63) and
    // OK stores the turned value, so a group meant to come back unchanged cannot use mode 0 with
    // this level.
    g.NormaliseMode = 1;
    g.AutoTop = true;
    // Just two of the four name mappings are switched on, so a test can tell them apart: the era
    // must show as set and the type as not set.
    g.DBUseCategoryName = true;
    g.DBUseEraName = true;
    // The sender is what keeps the three recipient lists below alive: with an empty sender the
    // editor shows them blank and stores them empty.
    g.NotifyEmailSender = "cartfeeder@example.com";
    g.NotifySuccessEmailRecipients = "a@example.com;b@example.com";
    g.NotifyFailEmailRecipients = "ops@example.com";
    g.NotifyRetryEmailRecipients = "night@example.com";
    return g;
}

TEST_F(GroupEditorTest, NewGroupOpensInItsDesignedState) {
    cImporterGroup group; // as Add Group makes it
    // The lambda presses neither button, because only the opening state matters here, and so the
    // result of edit() is not looked at.
    edit(group, [](frmGroupDetails& e) {
        EXPECT_EQ(e.windowTitle(), "Import Group Details");
        EXPECT_EQ(control<QLineEdit>(&e, "txtGroupName")->text(), "");
        EXPECT_EQ(control<QLineEdit>(&e, "txtStartCart")->text(), "");
        // Index 1 is the import from a folder. It shows fraImportNew and hides fraScanExisting; a
        // recheck group does the opposite.
        EXPECT_EQ(control<QComboBox>(&e, "comboImportType")->currentIndex(), 1);
        EXPECT_TRUE(control<QWidget>(&e, "fraImportNew")->isVisible());
        EXPECT_FALSE(control<QWidget>(&e, "fraScanExisting")->isVisible());
        EXPECT_EQ(control<QGroupBox>(&e, "fraImportNew")->title(), "Import new files from a directory");
        EXPECT_EQ(control<QGroupBox>(&e, "fraScanExisting")->title(),
                  "Check the Trackvault for new changes to audio files");
        EXPECT_TRUE(control<QRadioButton>(&e, "optImportAllFiles")->isChecked());
        EXPECT_TRUE(control<QCheckBox>(&e, "chkUseArchiveBit")->isChecked());
        // The box name is streamed into the message because every failure in this loop reports the
        // same line.
        for (const char* box :
             {"chkOverrideIntroStart", "chkOverrideIntroEnd", "chkOverrideExtro", "chkOverrideTitle",
              "chkOverrideArtist", "chkOverrideDescription", "chkOverrideContentType", "chkOverrideCategory",
              "chkOverrideBackcolour", "chkOverrideTextColour", "chkOverrideCommand", "chkOverrideNormalise",
              "chkEmailNotify", "chkStationDatabase"})
            EXPECT_FALSE(control<QCheckBox>(&e, box)->isChecked()) << box;
        // From here on, the controls hold starting values although their boxes are unticked. Such
        // a value is only on show: an unticked intro time, for instance, reads 00:00:00.00 here
        // while the group stores -1.
        EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroStart")->text(), "00:00:00.00");
        EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroEnd")->text(), "00:00:00.00");
        EXPECT_TRUE(control<QRadioButton>(&e, "optExtroAutoDetect")->isChecked());
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideTitle")->text(), "<FILENAME>");
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideArtist")->text(), "On <COMPUTERNAME>");
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideDescription")->text(), "Imported <CURRENTDATETIME>");
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideCommand")->text(), "");
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideNormalise")->text(), "100"); // the store's default level
        EXPECT_EQ(control<QComboBox>(&e, "comboNormalisationMode")->currentIndex(), 0);
        EXPECT_TRUE(control<QRadioButton>(&e, "optDBImportSong")->isChecked());
        EXPECT_EQ(control<QComboBox>(&e, "comboDBSongsCategory")->currentText(),
                  "<Detect from Imported File>");
        EXPECT_EQ(control<QTreeWidget>(&e, "lvwHistory")->topLevelItemCount(), 0);
        EXPECT_EQ(control<QTabWidget>(&e, "tbsGroupDetails")->currentIndex(), 0);
    });
}

TEST_F(GroupEditorTest, ListsCarryTheirItemData) {
    cImporterGroup group;
    edit(group, [](frmGroupDetails& e) {
        auto* modes = control<QComboBox>(&e, "comboNormalisationMode");
        ASSERT_EQ(modes->count(), 3);
        EXPECT_EQ(modes->itemText(1), "Peak Normalisation");
        // Row and stored mode are different numbers: row 0 carries -1 and row 2 carries 1. Code
        // that reads the mode must take the item data, not the current index.
        EXPECT_EQ(modes->itemData(0).toInt(), -1);
        EXPECT_EQ(modes->itemData(2).toInt(), 1);
        auto* types = control<QComboBox>(&e, "cboOverrideContentType");
        ASSERT_EQ(types->count(), 6); // the store's default content types
        EXPECT_EQ(types->itemText(0), "Music");
        EXPECT_EQ(types->itemData(5).toInt(), 5);
        auto* categories = control<QComboBox>(&e, "cboOverrideCategory");
        ASSERT_EQ(categories->count(), 6);
        // fullFolderGroup stores category 2, and the round-trip test expects this same text for
        // it.
        EXPECT_EQ(categories->itemText(2), "Gold");
        auto* history = control<QTreeWidget>(&e, "lvwHistory");
        EXPECT_EQ(history->headerItem()->text(0), "Date/Time");
        EXPECT_EQ(history->headerItem()->text(1), "Information");
        // 1800 twips, or more where the whole date and time need it.
        EXPECT_GE(history->columnWidth(0), 120);
        auto* options = control<ListSettings>(&e, "ctlDBImportOptions");
        // An ASSERT leaves the lambda at once. That matters here because topLevelItem(0) is null
        // for an empty tree and the next line would dereference it; the child count below guards
        // child(3) in the same way.
        ASSERT_EQ(options->topLevelItemCount(), 1);
        EXPECT_EQ(options->topLevelItem(0)->text(0), "Transport File Category/Type/Gender/Era Mapping:");
        ASSERT_EQ(options->topLevelItem(0)->childCount(), 4);
        EXPECT_EQ(options->topLevelItem(0)->child(3)->text(0),
                  "Map the destination Era by name instead of number");
    });
}

TEST_F(GroupEditorTest, FolderGroupShowsEveryFieldAndOkStoresItBackUnchanged) {
    const cImporterGroup original = fullFolderGroup(dropFolder());
    cImporterGroup group = original;
    // The entry is added after the copy was taken, so only the edited group has a history. It
    // gives the history list its one row and does not disturb the comparison at the end.
    group.AddToHistory(QDateTime::currentDateTime(), "Imported 1000");
    const bool ok = edit(group, [](frmGroupDetails& e) {
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideNormalise")->text(), "80");
        EXPECT_EQ(control<QComboBox>(&e, "comboNormalisationMode")->currentText(), "RMS Normalisation");
        EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroStart")->text(), "00:00:01.50");
        EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroEnd")->text(), "00:00:12.25");
        // 185.5 seconds are 3 minutes and 5.5 seconds, shown as hours, minutes, seconds and
        // hundredths.
        EXPECT_EQ(control<QLineEdit>(&e, "mtxtExtro")->text(), "00:03:05.50");
        EXPECT_TRUE(control<QRadioButton>(&e, "optExtroAbsolute")->isChecked());
        EXPECT_EQ(control<QComboBox>(&e, "cboOverrideCategory")->currentText(), "Gold");
        EXPECT_TRUE(control<QCheckBox>(&e, "chkOverrideCategory")->isChecked());
        EXPECT_TRUE(control<QCheckBox>(&e, "chkNotifyRetryEmailTo")->isChecked());
        EXPECT_EQ(control<QLineEdit>(&e, "txtNotifySuccessEmailTo")->text(), "a@example.com;b@example.com");
        EXPECT_EQ(control<QTreeWidget>(&e, "lvwHistory")->topLevelItemCount(), 1);
        // The list is asked by key: UseEraName stands for the group's DBUseEraName, and
        // UseTypeName for DBUseTypeName.
        EXPECT_TRUE(control<ListSettings>(&e, "ctlDBImportOptions")->Value("UseEraName"));
        EXPECT_FALSE(control<ListSettings>(&e, "ctlDBImportOptions")->Value("UseTypeName"));
        click(&e, "cmdOK");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(fieldsOf(group), fieldsOf(original));
    // Storing a valid group that nobody touched must not bring up a single message.
    EXPECT_TRUE(prompts.shown().isEmpty());
}

// The boxes' limits are for typing: values written by hand into Importer.ini, or by an older editor, come
// back whole from an untouched OK instead of being cut and rewritten.
TEST_F(GroupEditorTest, ValuesLongerThanTheTypingLimitsStayWholeUntilEdited) {
    cImporterGroup group = fullFolderGroup(dropFolder());
    // 63 characters are 13 more than the 50 that typing allows in this box, as the second half of
    // the test shows.
    group.OverrideTitle = QString(63, 'T');
    group.OverrideArtist = QString(51, 'A');
    group.OverrideDescription = QString(80, 'D');
    group.OverrideCommand = "PLAYNEXT LONGCMD";
    group.OverrideExtroType = cImporterGroup::ExtroRelative;
    // A relative extro is shown in whole milliseconds, so 123.456 seconds read 123456 in the box
    // and must come back as the same number of seconds.
    group.OverrideExtro = 123.456;
    // The copy is taken only after the long values are in, so the comparison is with those and not
    // with the plain folder group.
    const cImporterGroup original = group;
    EXPECT_TRUE(edit(group, [](frmGroupDetails& e) {
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideTitle")->text(), QString(63, 'T'));
        EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideCommand")->text(), "PLAYNEXT LONGCMD");
        EXPECT_EQ(control<QLineEdit>(&e, "txtExtroRelative")->text(), "123456");
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(fieldsOf(group), fieldsOf(original));

    // Typing still stops at the limit, and a shortened long value cannot grow again.
    cImporterGroup fresh = validFolderGroup();
    EXPECT_TRUE(edit(fresh, [](frmGroupDetails& e) {
        click(&e, "chkOverrideTitle");
        auto* title = control<QLineEdit>(&e, "txtOverrideTitle");
        // The title box opens with <FILENAME> in it. Without clearing, that text would take up
        // part of the 50 characters and the stored title would not be 50 x's.
        title->clear();
        QTest::keyClicks(title, QString(60, 'x'));
        EXPECT_EQ(title->text().size(), 50);
        click(&e, "chkOverrideCommand");
        auto* command = control<QLineEdit>(&e, "txtOverrideCommand");
        // SetWholeText gets all 16 characters in although they exceed the command's typing limit.
        // Backspace leaves 15, and then both D's are refused. The room allowed therefore shrinks
        // with the text; had it stayed at 16, one D would have gone back in.
        SetWholeText(command, "PLAYNEXT LONGCMD");
        command->end(false);
        QTest::keyClick(command, Qt::Key_Backspace);
        QTest::keyClicks(command, "DD");
        EXPECT_EQ(command->text(), "PLAYNEXT LONGCM");
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(fresh.OverrideTitle, QString(50, 'x'));
}

// A long loaded value replaced by the user: what the user puts in is held to the box's typing limit again,
// and only what the edit kept of the loaded value may stay beyond it.
struct ReplaceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    // Runs on the title box while that still holds the loaded value of 63 T's.
    std::function<void(QLineEdit*)> edit;
    // Expected three times: in the box right after the edit, in the box after more typing, and in
    // the group after OK.
    QString stored;
};

// Adds nothing to the group editor's fixture but the parameter, which TEST_P needs to reach the
// case through GetParam().
class LongValueReplaced : public GroupEditorTest, public ::testing::WithParamInterface<ReplaceCase> {};

// Pastes as a user does, through the clipboard and Ctrl+V, so the box sees one insertion of the
// whole text and not a row of key strokes. It replaces the current selection, so the caller
// selects first. The clipboard keeps the text afterwards.
void paste(QLineEdit* box, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

TEST_P(LongValueReplaced, TakesTheTypingLimitAgain) {
    cImporterGroup group = validFolderGroup();
    group.OverrideTitle = QString(63, 'T');
    EXPECT_TRUE(edit(group, [](frmGroupDetails& e) {
        auto* title = control<QLineEdit>(&e, "txtOverrideTitle");
        GetParam().edit(title);
        EXPECT_EQ(title->text(), GetParam().stored);
        // Nothing more goes in.
        title->end(false);
        // After each of the edits the box is full, either at 50 characters or at what remains of
        // the long value, so further keys at the end must change nothing.
        QTest::keyClicks(title, "zz");
        EXPECT_EQ(title->text(), GetParam().stored);
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(group.OverrideTitle, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Edits, LongValueReplaced,
                         ::testing::Values(ReplaceCase{"PastedOverTheWholeValue",
                                                       [](QLineEdit* box) {
                                                           // Selecting everything means nothing of the loaded
                                                           // value is kept, so the plain limit applies and 50
                                                           // of the 60 pasted characters stay.
                                                           QTest::keyClick(box, Qt::Key_A,
                                                                           Qt::ControlModifier);
                                                           paste(box, QString(60, 'p'));
                                                       },
                                                       QString(50, 'p')},
                                           ReplaceCase{"TypedOverTheWholeValue",
                                                       [](QLineEdit* box) {
                                                           box->selectAll();
                                                           // The first key replaces the selection and with it
                                                           // the whole long value; the other 59 go in one by
                                                           // one until the box holds 50.
                                                           QTest::keyClicks(box, QString(60, 'x'));
                                                       },
                                                       QString(50, 'x')},
                                           ReplaceCase{"PastedOverPartOfTheValue",
                                                       [](QLineEdit* box) {
                                                           // Replacing 3 of the 63 T's leaves 60, which is
                                                           // already over the limit of 50. The paste gets only
                                                           // the room the selection gave up, so "abc" of the
                                                           // eight letters goes in and the total is 63 again.
                                                           box->setSelection(0, 3);
                                                           paste(box, "abcdefgh");
                                                       },
                                                       "abc" + QString(60, 'T')}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                             // GoogleTest would number the cases without this; the name makes a
                             // failing case readable and lets it be picked with a filter.
                             return std::string(info.param.name);
                         });

TEST_F(GroupEditorTest, RecheckGroupRoundTrip) {
    cImporterGroup group;
    group.GroupName = "Library";
    group.StartHDRef = "1";
    group.EndHDRef = "50";
    // This flag makes it a recheck group, so no import folder is set and the folder box is
    // expected to be empty.
    group.CheckCurrent = true;
    group.CheckCurrentLastModified = true;
    group.RemoveIfDeleted = true;
    group.ReplaceChangedLengthCarts = false;
    group.ImportNumberedFiles = true;
    group.UseArchiveBit = false;
    const cImporterGroup original = group;
    EXPECT_TRUE(edit(group, [](frmGroupDetails& e) {
        EXPECT_TRUE(control<QWidget>(&e, "fraScanExisting")->isVisible());
        EXPECT_TRUE(control<QRadioButton>(&e, "optCheckLengthUpdateOnly")->isChecked());
        EXPECT_FALSE(control<QRadioButton>(&e, "optCheckLengthUpdateOnly")->isEnabled());
        // Neither folder option is chosen for a recheck group, although ImportNumberedFiles is
        // true. The comparison after OK then proves that the field is left alone and not read from
        // the two unchecked buttons.
        EXPECT_FALSE(control<QRadioButton>(&e, "optFilenameStartWithCartNumber")->isChecked());
        EXPECT_FALSE(control<QRadioButton>(&e, "optImportAllFiles")->isChecked());
        EXPECT_EQ(control<QLineEdit>(&e, "txtImportDirectory")->text(), "");
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(fieldsOf(group), fieldsOf(original));
}

TEST_F(GroupEditorTest, CancelAfterChangingEverythingLeavesTheGroupButItsRecheckFlags) {
    cImporterGroup group = fullFolderGroup(dropFolder());
    // Both flags belong to rechecking, which this group does not do, since CheckCurrent is not
    // set.
    group.CheckCurrentLastModified = true; // stale flags of a folder group
    group.RemoveIfDeleted = true;
    cImporterGroup expected = group;
    // These two come back false from a folder group even when the edit is cancelled. Every other
    // field in the comparison must be as it was before opening, so the expected copy differs from
    // the group in nothing else.
    expected.CheckCurrentLastModified = false;
    expected.RemoveIfDeleted = false;
    const bool ok = edit(group, [](frmGroupDetails& e) {
        control<QLineEdit>(&e, "txtGroupName")->setText("Changed");
        control<QLineEdit>(&e, "txtStartCart")->setText("5");
        // Changes the kind of group as well, so Cancel is tested against a switch from folder
        // import to recheck and not just against changed texts.
        control<QComboBox>(&e, "comboImportType")->setCurrentIndex(0);
        // The loaded group has these six settings switched on, so each click takes one away.
        for (const char* box : {"chkOverrideTitle", "chkOverrideExtro", "chkEmailNotify", "chkAutoTop",
                                "chkOverrideBackcolour", "chkTakeSnapShotBeforeImport"})
            click(&e, box);
        control<ListSettings>(&e, "ctlDBImportOptions")->SetValue("UseTypeName", true);
        click(&e, "cmdCancel");
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fieldsOf(group), fieldsOf(expected));
}

TEST_F(GroupEditorTest, CloseBoxAndEscapeAreCancel) {
    // The first pass uses the close box, the second the Escape key; each starts from a new group
    // so that one cannot hide a failure of the other.
    for (const bool escape : {false, true}) {
        cImporterGroup group = validFolderGroup();
        const bool ok = edit(group, [escape](frmGroupDetails& e) {
            control<QLineEdit>(&e, "txtGroupName")->setText("Changed");
            if (escape)
                QTest::keyClick(&e, Qt::Key_Escape);
            else
                e.close();
            // Checked inside the lambda, so the dialog must already be gone when the key or close
            // request has been handled.
            EXPECT_FALSE(e.isVisible());
        });
        EXPECT_FALSE(ok);
        // "News" is the name validFolderGroup gives; the text typed above must not have reached
        // the group.
        EXPECT_EQ(group.GroupName, "News");
    }
}

TEST_F(GroupEditorTest, NoGroupShowsNothing) {
    // The editor is made directly because edit() takes a group and cannot pass a null pointer.
    // Nothing here would press a button, so DisplayGroup must return by itself.
    frmGroupDetails editor(services());
    EXPECT_FALSE(editor.DisplayGroup(nullptr));
    EXPECT_FALSE(editor.isVisible());
}

// One opening, one change made in the editor, one OK: what the group holds afterwards.
struct StoreCase {
    const char* name;
    // Alters the valid folder group before the editor opens. The group must stay one that OK
    // accepts, because the shared body asserts that.
    std::function<void(cImporterGroup&)> prepare;
    // Runs on the open editor. It may check what is shown as well as change it, but must not press
    // OK, which the shared body does next.
    std::function<void(frmGroupDetails&)> change;
    // Sees the group after the editor has closed, and runs only if OK was accepted.
    std::function<void(const cImporterGroup&)> check;
};

class GroupEditorStoreTest : public GroupEditorTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(GroupEditorStoreTest, OkStoresTheControls) {
    const StoreCase& c = GetParam();
    cImporterGroup group = validFolderGroup();
    c.prepare(group);
    // An ASSERT, so that a refused OK ends the test here and the check does not add misleading
    // failures about a group that was never stored.
    ASSERT_TRUE(
        edit(group, [&](frmGroupDetails& e) {
            c.change(e);
            click(&e, "cmdOK");
            // If OK was refused, the editor is still open and the text of its last message goes
            // into the failure. The test for an empty list is needed because last() may not be
            // called on one.
            EXPECT_FALSE(e.isVisible())
                << (prompts.shown().isEmpty() ? QString() : prompts.shown().last().text).toStdString();
        }));
    c.check(group);
}

// A generic lambda, so it fits any of the callbacks that take a reference. The table uses it for
// prepare, where the valid folder group needs no change.
const auto nothing = [](auto&) {};

INSTANTIATE_TEST_SUITE_P(
    Fields, GroupEditorStoreTest,
    ::testing::Values(
        StoreCase{"IntroOfZeroOpensTicked", [](cImporterGroup& g) { g.OverrideIntroStart = 0; },
                  [](frmGroupDetails& e) {
                      // Zero is a real intro time and must open ticked. No override is -1, which
                      // is what the untouched intro end stores below, so a test for "greater than
                      // zero" would lose this setting.
                      EXPECT_TRUE(control<QCheckBox>(&e, "chkOverrideIntroStart")->isChecked());
                      EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroStart")->text(), "00:00:00.00");
                      EXPECT_FALSE(control<QCheckBox>(&e, "chkOverrideIntroEnd")->isChecked());
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.OverrideIntroStart, 0.0f);
                      EXPECT_EQ(g.OverrideIntroEnd, -1.0f);
                  }},
        StoreCase{"IntroTypedIn", nothing,
                  [](frmGroupDetails& e) {
                      click(&e, "chkOverrideIntroEnd");
                      // 1 minute and 2.5 seconds are stored as 62.5 seconds.
                      control<QLineEdit>(&e, "mtxtIntroEnd")->setText("00:01:02.50");
                  },
                  [](const cImporterGroup& g) { EXPECT_EQ(g.OverrideIntroEnd, 62.5f); }},
        // The boxes show hundredths; a time loaded to the millisecond is kept to it while its box is
        // unchanged, up to the last millisecond below 100 hours.
        StoreCase{"IntroTimesToTheMillisecondKeptWhileUnchanged",
                  [](cImporterGroup& g) {
                      g.OverrideIntroStart = 1.234;
                      // One millisecond below 100 hours, which are 360000 seconds. The display has
                      // to cut the thousandths: rounding up would give 100:00:00.00, which has no
                      // place in two digits of hours.
                      g.OverrideIntroEnd = 359999.999;
                  },
                  [](frmGroupDetails& e) {
                      EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroStart")->text(), "00:00:01.23");
                      EXPECT_EQ(control<QLineEdit>(&e, "mtxtIntroEnd")->text(), "99:59:59.99");
                      EXPECT_TRUE(control<QLineEdit>(&e, "mtxtIntroEnd")->hasAcceptableInput());
                  },
                  [](const cImporterGroup& g) {
                      // Compared exactly, so the stored time must be the loaded one. Reading the
                      // box back would give 1.23.
                      EXPECT_EQ(g.OverrideIntroStart, 1.234);
                      EXPECT_EQ(g.OverrideIntroEnd, 359999.999);
                  }},
        StoreCase{
            "AbsoluteExtroToTheMillisecondKeptWhileUnchanged",
            [](cImporterGroup& g) {
                g.OverrideExtroType = cImporterGroup::ExtroAbsolute;
                // In milliseconds this is 2^24 + 1, the first whole number a float cannot hold, so
                // a float anywhere on the way would fail the exact comparison. It shows as 4
                // hours, 39 minutes and 37.21 seconds: 14400 + 2340 + 37, with .217 cut to .21 and
                // not rounded to .22.
                g.OverrideExtro = 16777.217;
            },
            [](frmGroupDetails& e) { EXPECT_EQ(control<QLineEdit>(&e, "mtxtExtro")->text(), "04:39:37.21"); },
            [](const cImporterGroup& g) {
                EXPECT_EQ(g.OverrideExtroType, cImporterGroup::ExtroAbsolute);
                EXPECT_EQ(g.OverrideExtro, 16777.217);
            }},
        StoreCase{"IntroToTheMillisecondRetyped", [](cImporterGroup& g) { g.OverrideIntroStart = 1.234; },
                  [](frmGroupDetails& e) {
                      auto* intro = control<QLineEdit>(&e, "mtxtIntroStart");
                      intro->selectAll();
                      // Once the box changes, the remembered 1.234 no longer counts: 5 hours are
                      // exactly 18000 seconds, with no thousandths left over.
                      QTest::keyClicks(intro, "05:00:00.00");
                  },
                  [](const cImporterGroup& g) { EXPECT_EQ(g.OverrideIntroStart, 18000.0); }},
        StoreCase{
            "RelativeExtroInMilliseconds",
            [](cImporterGroup& g) {
                g.OverrideExtroType = cImporterGroup::ExtroRelative;
                // The group holds seconds and the relative box shows milliseconds, so 2.5 reads
                // 2500 and must be divided again on OK.
                g.OverrideExtro = 2.5f;
            },
            [](frmGroupDetails& e) { EXPECT_EQ(control<QLineEdit>(&e, "txtExtroRelative")->text(), "2500"); },
            [](const cImporterGroup& g) {
                EXPECT_EQ(g.OverrideExtroType, cImporterGroup::ExtroRelative);
                EXPECT_EQ(g.OverrideExtro, 2.5f);
            }},
        StoreCase{"UntickedExtroStoresNone",
                  [](cImporterGroup& g) {
                      g.OverrideExtroType = cImporterGroup::ExtroAbsolute;
                      g.OverrideExtro = 10;
                  },
                  [](frmGroupDetails& e) { click(&e, "chkOverrideExtro"); },
                  [](const cImporterGroup& g) {
                      // Unticking clears both the type and the time; the loaded 10 seconds are not
                      // kept for a later tick.
                      EXPECT_EQ(g.OverrideExtroType, cImporterGroup::ExtroNone);
                      EXPECT_EQ(g.OverrideExtro, -1.0f);
                  }},
        StoreCase{"AutoDetectKeepsTheExtro",
                  [](cImporterGroup& g) {
                      g.OverrideExtroType = cImporterGroup::ExtroAbsolute;
                      g.OverrideExtro = 12.5f;
                  },
                  [](frmGroupDetails& e) { click(&e, "optExtroAutoDetect"); },
                  [](const cImporterGroup& g) {
                      // Only the type changes. The time stays in the group, unlike when the extro
                      // is unticked.
                      EXPECT_EQ(g.OverrideExtroType, cImporterGroup::ExtroAutomatic);
                      EXPECT_EQ(g.OverrideExtro, 12.5f);
                  }},
        StoreCase{"PeakLevelShownOnItsScale",
                  [](cImporterGroup& g) {
                      g.NormaliseMode = 0;
                      g.OverrideNormalise = 37;
                  },
                  [](frmGroupDetails& e) {
                      // The peak scale runs the other way: 100 - 37 = 63 is shown. OK stores what
                      // is shown, so the level becomes 63 although nobody edited it.
                      EXPECT_EQ(control<QLineEdit>(&e, "txtOverrideNormalise")->text(), "63");
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.OverrideNormalise, 63);
                      EXPECT_EQ(g.NormaliseMode, 0);
                  }},
        StoreCase{"UntickedNormaliseStoresZero", [](cImporterGroup& g) { g.OverrideNormalise = 70; },
                  [](frmGroupDetails& e) { click(&e, "chkOverrideNormalise"); },
                  [](const cImporterGroup& g) { EXPECT_EQ(g.OverrideNormalise, 0); }},
        StoreCase{"UnknownModeStoresTheDefault", [](cImporterGroup& g) { g.NormaliseMode = 9; },
                  [](frmGroupDetails& e) {
                      // No row carries 9 as its data, so nothing is selected. OK must cope with
                      // the index of -1 and falls back to mode -1, the one row 0 carries.
                      EXPECT_EQ(control<QComboBox>(&e, "comboNormalisationMode")->currentIndex(), -1);
                  },
                  [](const cImporterGroup& g) { EXPECT_EQ(g.NormaliseMode, -1); }},
        StoreCase{"RecipientsWithoutSenderAreDropped",
                  [](cImporterGroup& g) {
                      g.NotifySuccessEmailRecipients = "a@example.com";
                      g.NotifyFailEmailRecipients = "b@example.com";
                      g.NotifyRetryEmailRecipients = "c@example.com";
                  },
                  [](frmGroupDetails& e) {
                      // No sender is set, so the notification opens unticked and the recipients
                      // are not even shown; OK then empties all three lists.
                      EXPECT_FALSE(control<QCheckBox>(&e, "chkEmailNotify")->isChecked());
                      EXPECT_EQ(control<QLineEdit>(&e, "txtNotifySuccessEmailTo")->text(), "");
                      EXPECT_FALSE(control<QCheckBox>(&e, "chkNotifyFailEmailTo")->isChecked());
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.NotifyEmailSender, "");
                      EXPECT_EQ(g.NotifySuccessEmailRecipients, "");
                      EXPECT_EQ(g.NotifyFailEmailRecipients, "");
                      EXPECT_EQ(g.NotifyRetryEmailRecipients, "");
                  }},
        StoreCase{"UntickedNoticeStoresNoRecipients",
                  [](cImporterGroup& g) {
                      g.NotifyEmailSender = "me@example.com";
                      g.NotifySuccessEmailRecipients = "a@example.com";
                      g.NotifyRetryEmailRecipients = "c@example.com";
                  },
                  [](frmGroupDetails& e) { click(&e, "chkNotifyRetryEmailTo"); },
                  [](const cImporterGroup& g) {
                      // Each notice has its own tick: taking away the retry notice leaves the
                      // success recipients as they were.
                      EXPECT_EQ(g.NotifySuccessEmailRecipients, "a@example.com");
                      EXPECT_EQ(g.NotifyRetryEmailRecipients, "");
                  }},
        StoreCase{"BlanksTrimmedWhereTheFieldSaysSo", nothing,
                  [](frmGroupDetails& e) {
                      control<QLineEdit>(&e, "txtGroupName")->setText(" Name ");
                      control<QLineEdit>(&e, "txtStartCart")->setText(" 100 ");
                      control<QLineEdit>(&e, "txtEndCart")->setText(" 200 ");
                      // The overrides and the notices are ticked before their text is set, because
                      // an unticked one is not stored from its box.
                      click(&e, "chkOverrideTitle");
                      control<QLineEdit>(&e, "txtOverrideTitle")->setText("  Title  ");
                      click(&e, "chkOverrideArtist");
                      control<QLineEdit>(&e, "txtOverrideArtist")->setText(" Artist ");
                      click(&e, "chkOverrideDescription");
                      control<QLineEdit>(&e, "txtOverrideDescription")->setText(" Desc ");
                      click(&e, "chkOverrideCommand");
                      control<QLineEdit>(&e, "txtOverrideCommand")->setText(" CMD ");
                      click(&e, "chkEmailNotify");
                      control<QLineEdit>(&e, "txtEmailNotifyFrom")->setText(" me@example.com ");
                      click(&e, "chkNotifyRetryEmailTo");
                      control<QLineEdit>(&e, "txtNotifyRetryEmailTo")->setText(" r@example.com ");
                  },
                  [](const cImporterGroup& g) {
                      // The group name and the command keep their outer blanks; the other fields
                      // in this case lose them.
                      EXPECT_EQ(g.GroupName, " Name ");
                      EXPECT_EQ(g.StartHDRef, "100");
                      EXPECT_EQ(g.EndHDRef, "200");
                      EXPECT_EQ(g.OverrideTitle, "Title");
                      EXPECT_EQ(g.OverrideArtist, "Artist");
                      EXPECT_EQ(g.OverrideDescription, "Desc");
                      EXPECT_EQ(g.OverrideCommand, " CMD ");
                      EXPECT_EQ(g.NotifyEmailSender, "me@example.com");
                      EXPECT_EQ(g.NotifyRetryEmailRecipients, "r@example.com");
                  }},
        StoreCase{"OtherDatabaseImportTypeBecomesSong", [](cImporterGroup& g) { g.DBImportType = 4; },
                  [](frmGroupDetails& e) {
                      // Type 4 has no button of its own here, so the song button is chosen, and OK
                      // replaces the 4 with the type that button stores.
                      EXPECT_TRUE(control<QRadioButton>(&e, "optDBImportSong")->isChecked());
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.DBImportType, 7);
                      EXPECT_EQ(g.DBImportCategory, -1);
                  }},
        StoreCase{"LinkImportType",
                  [](cImporterGroup& g) {
                      g.DBImportType = 3;
                      g.DBImportCategory = 0;
                  },
                  [](frmGroupDetails& e) {
                      EXPECT_TRUE(control<QRadioButton>(&e, "optDBImportLink")->isChecked());
                      // Category 0 is an entry of the list and must not be taken for "none set",
                      // for which the song case stores -1.
                      EXPECT_EQ(control<QComboBox>(&e, "comboDBLinksCategory")->currentText(), "<Held>");
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.DBImportType, 3);
                      EXPECT_EQ(g.DBImportCategory, 0);
                  }},
        StoreCase{"ContentTypeOtherThanMusicDropsTheCategory",
                  [](cImporterGroup& g) {
                      // Any category is valid only together with music, so the 3 set below cannot
                      // be shown ticked and is stored as -1.
                      g.OverrideContentType = 1;
                      g.OverrideCategory = 3;
                  },
                  [](frmGroupDetails& e) {
                      EXPECT_FALSE(control<QCheckBox>(&e, "chkOverrideCategory")->isChecked());
                      EXPECT_FALSE(control<QCheckBox>(&e, "chkOverrideCategory")->isEnabled());
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_EQ(g.OverrideContentType, 1);
                      EXPECT_EQ(g.OverrideCategory, -1);
                  }},
        StoreCase{"ColoursOffStoreTheSystemColours",
                  [](cImporterGroup& g) {
                      g.OverrideBackColour = 0x00FF00u;
                      g.OverrideBackColourEnabled = true;
                  },
                  [](frmGroupDetails& e) { click(&e, "chkOverrideBackcolour"); },
                  [](const cImporterGroup& g) {
                      EXPECT_FALSE(g.OverrideBackColourEnabled);
                      // The loaded colour is not kept for a later tick: a colour that is off is
                      // stored as a fixed value. The text colour is checked too, although this
                      // case never touches it.
                      EXPECT_EQ(g.OverrideBackColour, 0x8000000Fu);
                      EXPECT_EQ(g.OverrideTextColour, 0x80000012u);
                  }},
        StoreCase{"NameMappingFlags", nothing,
                  [](frmGroupDetails& e) {
                      control<ListSettings>(&e, "ctlDBImportOptions")->SetValue("UseGenderName", true);
                  },
                  [](const cImporterGroup& g) {
                      EXPECT_TRUE(g.DBUseGenderName);
                      // Guards against the keys being mixed up, since setting one mapping must not
                      // switch on another.
                      EXPECT_FALSE(g.DBUseCategoryName);
                  }}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(GroupEditorTest, RecheckGroupSwitchedToFolderShowsTheFolderFrameAsDesigned) {
    cImporterGroup group;
    group.GroupName = "Library";
    group.StartHDRef = "1";
    group.EndHDRef = "50";
    group.CheckCurrent = true;
    group.ImportNumberedFiles = true;
    // Asked for outside the lambda, because the same path is compared with the group after the
    // editor has closed.
    const QString folder = dropFolder();
    ASSERT_TRUE(edit(group, [&](frmGroupDetails& e) {
        control<QComboBox>(&e, "comboImportType")->setCurrentIndex(1);
        EXPECT_TRUE(control<QWidget>(&e, "fraImportNew")->isVisible());
        EXPECT_FALSE(control<QWidget>(&e, "fraScanExisting")->isVisible());
        EXPECT_EQ(control<QLineEdit>(&e, "txtImportDirectory")->text(), "");
        // Switching the kind does not pick an option: both buttons stay unchecked and the archive
        // box unticked, unlike in a new group, which opens with all files chosen and the archive
        // bit on.
        EXPECT_FALSE(control<QRadioButton>(&e, "optFilenameStartWithCartNumber")->isChecked());
        EXPECT_FALSE(control<QRadioButton>(&e, "optImportAllFiles")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(&e, "chkUseArchiveBit")->isChecked());
        // The folder box starts empty after the switch, so the group needs a path before OK.
        control<QLineEdit>(&e, "txtImportDirectory")->setText(folder);
        click(&e, "cmdOK");
    }));
    EXPECT_FALSE(group.CheckCurrent);
    // Now a folder group, it takes this field from the buttons. With neither chosen the loaded
    // true becomes false, whereas a group that remains a recheck keeps it.
    EXPECT_FALSE(group.ImportNumberedFiles);
    EXPECT_EQ(group.Path, folder);
    EXPECT_FALSE(group.ReplaceChangedLengthCarts);
}

TEST_F(GroupEditorTest, StoreWithoutCategoriesHidesTheCategoryAndKeepsTheField) {
    // Set before the editor opens, so that the dialog is built up without categories from the
    // start.
    useCategories(false);
    cImporterGroup group = validFolderGroup();
    // Content type 0 is the one that allows a category. Any loss of the 4 would then come from the
    // hidden controls and not from the rule that drops a category beside another content type.
    group.OverrideContentType = 0;
    group.OverrideCategory = 4;
    ASSERT_TRUE(edit(group, [](frmGroupDetails& e) {
        EXPECT_TRUE(control<QCheckBox>(&e, "chkOverrideContentType")->isChecked());
        // isHidden() reports only a widget hidden on its own account. isVisible() would also be
        // false on a tab page that is not in front, and so would prove nothing.
        EXPECT_TRUE(control<QCheckBox>(&e, "chkOverrideCategory")->isHidden());
        EXPECT_TRUE(control<QComboBox>(&e, "cboOverrideCategory")->isHidden());
        EXPECT_EQ(control<QComboBox>(&e, "cboOverrideCategory")->count(), 0);
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(group.OverrideContentType, 0);
    // The hidden list is empty and its tick cannot be seen, so OK must leave the stored category
    // alone instead of reading it from those controls.
    EXPECT_EQ(group.OverrideCategory, 4);
}

} // namespace
} // namespace cf::test
