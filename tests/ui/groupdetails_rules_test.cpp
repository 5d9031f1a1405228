/*
 * Drives the real group editor dialog and checks how its controls act on one another: what gets
 * enabled or greyed, where the focus goes, how typed values are corrected and what reaches the
 * group on OK. Most tests build a cImporterGroup, hand it to edit with a callback that works on
 * the open dialog, and read the group again once edit has returned. Colour, folder and database
 * choices come from answers stored in the fixture, so an answer has to be set before the click
 * that asks for it. The later tests add three real station databases to that fixture.
 */
#include "editortestsupport.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "support/tabvisits.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QPushButton>

namespace cf::test {
namespace {

QLineEdit* box(frmGroupDetails& e, const char* name) {
    return control<QLineEdit>(&e, name);
}
QCheckBox* tick(frmGroupDetails& e, const char* name) {
    return control<QCheckBox>(&e, name);
}
// Sends the event straight to the widget, so its handler has run by the time this returns and
// neither real focus nor an active window is needed. sendEvent does not take ownership, which is
// why the event can live on the stack.
void focusOut(QWidget* widget) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

// Enabled with the window colour, or greyed with the button face.
void expectTextBoxEnabled(QWidget* widget, bool enabled) {
    // The object name goes into the message because a failure is reported at this helper's line,
    // which many boxes share.
    EXPECT_EQ(widget->isEnabled(), enabled) << widget->objectName().toStdString();
    EXPECT_EQ(baseColour(widget), enabled ? windowColour() : buttonFaceColour())
        << widget->objectName().toStdString();
}

// The lists of the Database and History tabs: Tab goes on to the next control, the arrow keys move within.
TEST_F(GroupEditorTest, TabLeavesTheListsOfTheDatabaseAndHistoryTabs) {
    cImporterGroup group = validFolderGroup();
    group.StationDBName = "Main";
    // Two entries are needed: the Down key can only leave row 0 if there is a row 1.
    group.AddToHistory(QDateTime(QDate(2026, 12, 1), QTime(8, 0)), "Imported 101");
    group.AddToHistory(QDateTime(QDate(2026, 12, 1), QTime(9, 0)), "Imported 102");
    edit(group, [](frmGroupDetails& e) {
        // Starts on row 0 and presses Down. The current row must change while the focus stays on
        // the list, which shows that the arrow keys still work in a list that Tab leaves.
        const auto arrowsMoveIn = [&e](QAbstractItemView* list) {
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(list, Qt::Key_Down);
            EXPECT_NE(list->currentIndex(), list->model()->index(0, 0)) << list->objectName().toStdString();
            EXPECT_EQ(e.focusWidget(), list);
        };
        auto* tabs = control<QTabWidget>(&e, "tbsGroupDetails");
        tabs->setCurrentIndex(3);
        // Ten visits cover the whole ring and return to the start. comboDBLinksCategory is absent
        // because the song option is chosen, which leaves the links list disabled, and Tab skips
        // disabled controls.
        EXPECT_EQ(tabVisits(&e, control<QWidget>(&e, "chkStationDatabase"), 10).join(" > ").toStdString(),
                  "chkStationDatabase > cmdSelectStationDB > optDBImportSong > comboDBSongsCategory > "
                  "optDBImportLink > ctlDBImportOptions > cmdOK > cmdCancel > tbsGroupDetails > "
                  "chkStationDatabase");
        arrowsMoveIn(control<QAbstractItemView>(&e, "ctlDBImportOptions"));
        tabs->setCurrentIndex(4);
        auto* history = control<QAbstractItemView>(&e, "lvwHistory");
        // Five visits close the ring here: the list, the two buttons, the tab bar and the list
        // again. A list that kept Tab for itself would show up as a repeated lvwHistory.
        EXPECT_EQ(tabVisits(&e, history, 5).join(" > ").toStdString(),
                  "lvwHistory > cmdOK > cmdCancel > tbsGroupDetails > lvwHistory");
        arrowsMoveIn(history);
    });
}

TEST_F(GroupEditorTest, OverrideBoxesEnableTheirTexts) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        // Each pair holds a tick box and the text box it governs. The first expectation in the
        // loop relies on validFolderGroup leaving these overrides off.
        for (auto [check, text] : {std::pair{"chkOverrideTitle", "txtOverrideTitle"},
                                   std::pair{"chkOverrideArtist", "txtOverrideArtist"},
                                   std::pair{"chkOverrideDescription", "txtOverrideDescription"},
                                   std::pair{"chkOverrideCommand", "txtOverrideCommand"},
                                   std::pair{"chkOverrideIntroStart", "mtxtIntroStart"},
                                   std::pair{"chkOverrideIntroEnd", "mtxtIntroEnd"},
                                   std::pair{"chkOverrideNormalise", "txtOverrideNormalise"}}) {
            // Names the pair in any failure raised inside expectTextBoxEnabled, whose own message
            // gives only the text box.
            SCOPED_TRACE(check);
            expectTextBoxEnabled(box(e, text), false);
            tick(e, check)->setChecked(true); // set from code runs the rule as a click does
            expectTextBoxEnabled(box(e, text), true);
            tick(e, check)->setChecked(false);
            expectTextBoxEnabled(box(e, text), false);
        }
        // The normalise box governs two controls, so the mode list is checked apart from the level
        // text covered by the loop.
        tick(e, "chkOverrideNormalise")->setChecked(true);
        EXPECT_TRUE(control<QComboBox>(&e, "comboNormalisationMode")->isEnabled());
    });
}

TEST_F(GroupEditorTest, ExtroControlsFollowTheBoxAndTheOption) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        QCheckBox* extro = tick(e, "chkOverrideExtro");
        // The extro box has to be ticked first: it governs the three options, and the chosen
        // option then decides which of the two texts is open.
        extro->setChecked(true);
        control<QRadioButton>(&e, "optExtroRelative")->setChecked(true);
        expectTextBoxEnabled(box(e, "mtxtExtro"), false);
        expectTextBoxEnabled(box(e, "txtExtroRelative"), true);
        EXPECT_TRUE(control<QLabel>(&e, "lblExtroRelative")->isEnabled());
        // Switching the option swaps the two texts, and the label of the relative value follows
        // its text box.
        control<QRadioButton>(&e, "optExtroAbsolute")->setChecked(true);
        expectTextBoxEnabled(box(e, "mtxtExtro"), true);
        expectTextBoxEnabled(box(e, "txtExtroRelative"), false);
        EXPECT_FALSE(control<QLabel>(&e, "lblExtroRelative")->isEnabled());
        // Unticking overrules the option: the absolute option is still the chosen one, yet its
        // text is greyed along with everything else.
        extro->setChecked(false);
        for (const char* option : {"optExtroAbsolute", "optExtroRelative", "optExtroAutoDetect"})
            EXPECT_FALSE(control<QRadioButton>(&e, option)->isEnabled()) << option;
        expectTextBoxEnabled(box(e, "mtxtExtro"), false);
        expectTextBoxEnabled(box(e, "txtExtroRelative"), false);
    });
}

TEST_F(GroupEditorTest, NotificationRules) {
    cImporterGroup group = validFolderGroup();
    // A sender and failure recipients are given but no success or retry recipients. The ticks are
    // derived from these addresses when the editor opens, so only the first two boxes start
    // enabled.
    group.NotifyEmailSender = "me@example.com";
    group.NotifyFailEmailRecipients = "ops@example.com";
    edit(group, [](frmGroupDetails& e) {
        expectTextBoxEnabled(box(e, "txtEmailNotifyFrom"), true);
        expectTextBoxEnabled(box(e, "txtNotifyFailEmailTo"), true);
        expectTextBoxEnabled(box(e, "txtNotifySuccessEmailTo"), false);
        // The main box greys the whole frame, including texts whose own notice is still ticked.
        tick(e, "chkEmailNotify")->setChecked(false);
        EXPECT_FALSE(control<QWidget>(&e, "fraEmailNotification")->isEnabled());
        EXPECT_FALSE(control<QWidget>(&e, "lblEmailNotifyFromDesc")->isEnabled());
        EXPECT_FALSE(tick(e, "chkNotifyFailEmailTo")->isEnabled());
        for (const char* text : {"txtEmailNotifyFrom", "txtNotifySuccessEmailTo", "txtNotifyFailEmailTo",
                                 "txtNotifyRetryEmailTo"})
            expectTextBoxEnabled(box(e, text), false);
        // Ticking again must not open everything: each text returns to the state of its own
        // notice, so success and retry stay grey.
        tick(e, "chkEmailNotify")->setChecked(true);
        expectTextBoxEnabled(box(e, "txtEmailNotifyFrom"), true);
        expectTextBoxEnabled(box(e, "txtNotifyFailEmailTo"), true);
        expectTextBoxEnabled(box(e, "txtNotifySuccessEmailTo"), false);
        expectTextBoxEnabled(box(e, "txtNotifyRetryEmailTo"), false);
    });
}

TEST_F(GroupEditorTest, TickingANoticeWithNoAddressesMovesTheFocusThere) {
    cImporterGroup group = validFolderGroup();
    group.NotifyEmailSender = "me@example.com";
    group.NotifySuccessEmailRecipients = "a@example.com";
    edit(group, [](frmGroupDetails& e) {
        // The page with the notices has to be the visible one, since Qt gives no focus to a widget
        // on a hidden page.
        control<QTabWidget>(&e, "tbsGroupDetails")->setCurrentIndex(1);
        QCheckBox* fail = tick(e, "chkNotifyFailEmailTo");
        // The focus is placed on the tick box first, so finding it in the text box afterwards
        // proves that the click moved it.
        fail->setFocus();
        fail->click();
        EXPECT_EQ(e.focusWidget(), box(e, "txtNotifyFailEmailTo"));

        QCheckBox* success = tick(e, "chkNotifySuccessEmailTo");
        // This notice starts ticked because the group has success recipients, so it takes two
        // clicks to see it being switched on.
        success->click(); // off
        success->setFocus();
        success->click(); // on again, its addresses still there
        // The address text survived the unticking, so there is nothing to fill in and the focus
        // stays on the tick box.
        EXPECT_EQ(e.focusWidget(), success);

        // With its tab not shown the box cannot take the focus: ticked all the same.
        control<QTabWidget>(&e, "tbsGroupDetails")->setCurrentIndex(0);
        tick(e, "chkNotifyRetryEmailTo")->setChecked(true);
        EXPECT_TRUE(tick(e, "chkNotifyRetryEmailTo")->isChecked());
        EXPECT_NE(e.focusWidget(), box(e, "txtNotifyRetryEmailTo"));
    });
}

TEST_F(GroupEditorTest, NormalisationModeConvertsTheTwoMatchingLevels) {
    cImporterGroup group = validFolderGroup();
    // 37 is one half of the converted pair: it becomes 63 on entering Peak and 37 again on leaving
    // it, whether towards index 0 or towards RMS.
    group.OverrideNormalise = 37;
    edit(group, [](frmGroupDetails& e) {
        auto* modes = control<QComboBox>(&e, "comboNormalisationMode");
        QLineEdit* level = box(e, "txtOverrideNormalise");
        EXPECT_EQ(level->text(), "37");
        modes->setCurrentIndex(1); // Peak
        EXPECT_EQ(level->text(), "63");
        modes->setCurrentIndex(0); // the store's default
        EXPECT_EQ(level->text(), "37");
        // Back to Peak first, so that RMS is entered with 63 in the box and has something to
        // convert.
        modes->setCurrentIndex(1);
        modes->setCurrentIndex(2); // RMS
        EXPECT_EQ(level->text(), "37");
        level->setText("50");
        // Passes through Peak, the default and RMS in turn. A level of 50 must come out of all
        // three changes untouched.
        for (int mode : {1, 0, 2})
            modes->setCurrentIndex(mode);
        EXPECT_EQ(level->text(), "50");
    });
}

TEST_F(GroupEditorTest, LevelIsBoundedWhenTheBoxIsLeft) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        QLineEdit* level = box(e, "txtOverrideNormalise");
        // Each pair is the text typed and the text shown after leaving. Values are held within 0
        // to 100, and empty or unreadable text counts as 0. Halves go to the even neighbour, so
        // 1.5 and 2.5 both give 2; ordinary rounding would turn 2.5 into 3. Blanks around a number
        // are dropped.
        for (auto [typed, shown] :
             {std::pair{"150", "100"}, std::pair{"-5", "0"}, std::pair{"", "0"}, std::pair{"abc", "0"},
              std::pair{"1.5", "2"}, std::pair{"2.5", "2"}, std::pair{" 7 ", "7"}}) {
            level->setText(typed);
            // Setting the text alone does not correct it here; the correction is expected when the
            // box loses the focus.
            focusOut(level);
            EXPECT_EQ(level->text(), shown) << typed;
        }
    });
}

TEST_F(GroupEditorTest, DigitBoxesSwallowLetters) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        for (const char* name : {"txtStartCart", "txtEndCart", "txtExtroRelative"}) {
            QLineEdit* digits = box(e, name);
            // A disabled box takes no key presses, and txtExtroRelative is closed unless a
            // relative extro is chosen, so each box is opened by hand.
            digits->setEnabled(true);
            digits->clear();
            // Letters, the minus sign and the blank are mixed in between digits, so the filter has
            // to drop single keys and still accept the ones that follow: 1, 2 and 3 remain.
            QTest::keyClicks(digits, "1a2-b3 ");
            EXPECT_EQ(digits->text(), "123") << name;
        }
        // The counter-check: the name box has no digit filter and must keep letters and blanks.
        QLineEdit* name = box(e, "txtGroupName");
        name->clear();
        QTest::keyClicks(name, "A b");
        EXPECT_EQ(name->text(), "A b");
    });
}

TEST_F(GroupEditorTest, EnteringABoxSelectsItsText) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        for (const char* name :
             {"txtGroupName", "txtStartCart", "txtImportDirectory", "txtOverrideNormalise"}) {
            QLineEdit* text = box(e, name);
            // Clears any selection left from opening the dialog, so what is selected afterwards
            // comes from the focus event.
            text->deselect();
            QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(text, &event);
            EXPECT_EQ(text->selectedText(), text->text()) << name;
        }
    });
}

TEST_F(GroupEditorTest, CategoryFollowsTheMusicContentType) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        auto* types = control<QComboBox>(&e, "cboOverrideContentType");
        QCheckBox* category = tick(e, "chkOverrideCategory");
        auto* categories = control<QComboBox>(&e, "cboOverrideCategory");
        EXPECT_FALSE(types->isEnabled());
        EXPECT_FALSE(category->isEnabled());
        // The index is set while the list is still disabled, which code may do. Ticking the box
        // afterwards then has to judge the type already chosen.
        types->setCurrentIndex(0); // Music
        tick(e, "chkOverrideContentType")->setChecked(true);
        EXPECT_TRUE(types->isEnabled());
        EXPECT_TRUE(category->isEnabled());
        // The category list needs three things at once: the content type override ticked, Music as
        // the type, and its own box ticked. The last is still missing here.
        EXPECT_FALSE(categories->isEnabled());
        category->setChecked(true);
        EXPECT_TRUE(categories->isEnabled());
        EXPECT_EQ(categories->palette().color(QPalette::Active, QPalette::Base), windowColour());
        // Leaving Music closes both category controls, although the category box was ticked a
        // moment ago.
        types->setCurrentIndex(2);
        EXPECT_FALSE(category->isEnabled());
        EXPECT_FALSE(categories->isEnabled());
        // The Active group is asked for by name, so the grey must have been put into the palette
        // itself and cannot come from the separate colours Qt keeps for disabled widgets.
        EXPECT_EQ(categories->palette().color(QPalette::Active, QPalette::Base), buttonFaceColour());
    });
}

TEST_F(GroupEditorTest, ColourButtons) {
    cImporterGroup group = validFolderGroup();
    // The stored colour has red in its lowest byte, the reverse of the usual RGB order: 0x0000FF
    // shows as QColor(255, 0, 0), where an RGB reading would give blue.
    const quint32 red = 0x0000FFu;
    const bool ok = edit(group, [&](frmGroupDetails& e) {
        auto* swatch = control<QLabel>(&e, "picOverrideBackColour");
        auto* button = control<QPushButton>(&e, "cmdOverrideBackColour");
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(swatch->palette().color(QPalette::Window), buttonFaceColour());
        tick(e, "chkOverrideBackcolour")->setChecked(true);
        EXPECT_TRUE(button->isEnabled());

        colourAnswer.reset(); // cancelled
        button->click();
        // The colour chooser starts from the group's stored colour, translated to RGB first.
        // Cancelling must then leave the swatch as it was.
        EXPECT_EQ(colourOffered, GeneralFunctions::Instance().OleColourToRGB(0x8000000Fu));
        EXPECT_EQ(swatch->palette().color(QPalette::Window), buttonFaceColour());

        colourAnswer = red;
        button->click();
        EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(255, 0, 0));
        // Unticking only changes what the swatch shows; the chosen red stays behind it and returns
        // with the next tick.
        tick(e, "chkOverrideBackcolour")->setChecked(false);
        EXPECT_EQ(swatch->palette().color(QPalette::Window), buttonFaceColour());
        tick(e, "chkOverrideBackcolour")->setChecked(true);
        EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(255, 0, 0)); // the choice is kept
        click(&e, "cmdOK");
    });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(group.OverrideBackColourEnabled);
    // The group gets the colour in its stored byte order, not as the RGB value the swatch was
    // painted with.
    EXPECT_EQ(group.OverrideBackColour, red);
}

TEST_F(GroupEditorTest, TagListMessage) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) { click(&e, "cmdOverrideHelp"); });
    // Stops the test here if no prompt came up, because the next lines index the list.
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Information);
    EXPECT_EQ(prompts.shown()[0].text,
              "Available Tags "
              "are:\n\n\t<CURRENTDATE>\n\t<CURRENTTIME>\n\t<CURRENTDATETIME>\n\t<CURRENTDATETIMEXML>\n\t\n"
              "\t<COMPUTERNAME>\n\t\n\t<FILEFULLNAME>\n\t<FILENAME>\n\t<FILETITLE>\n\t<FILEEXTENSION>\n\t<"
              "FILEPATH>\n");
}

TEST_F(GroupEditorTest, BrowseReplacesTheFolderUnlessCancelled) {
    cImporterGroup group = validFolderGroup();
    group.Path = "/srv/drops";
    edit(group, [this](frmGroupDetails& e) {
        // An empty answer stands for a cancelled folder dialog, so the path in the box must
        // survive it.
        browseAnswer.clear();
        click(&e, "cmdBrowseImportDirectory");
        EXPECT_EQ(browseTitle, "Choose the directory to check for new files:");
        EXPECT_EQ(browseInitial, "/srv/drops");
        EXPECT_EQ(box(e, "txtImportDirectory")->text(), "/srv/drops");
        browseAnswer = "/srv/other";
        click(&e, "cmdBrowseImportDirectory");
        EXPECT_EQ(box(e, "txtImportDirectory")->text(), "/srv/other");
    });
}

TEST_F(GroupEditorTest, GroupTypeChoosesTheFrame) {
    cImporterGroup group = validFolderGroup();
    edit(group, [](frmGroupDetails& e) {
        auto* type = control<QComboBox>(&e, "comboImportType");
        type->setCurrentIndex(0);
        // isVisible is true only when all parents are visible too, so this also needs the page
        // holding the frames to be the one shown.
        EXPECT_TRUE(control<QWidget>(&e, "fraScanExisting")->isVisible());
        EXPECT_FALSE(control<QWidget>(&e, "fraImportNew")->isVisible());
        type->setCurrentIndex(1);
        EXPECT_FALSE(control<QWidget>(&e, "fraScanExisting")->isVisible());
        EXPECT_TRUE(control<QWidget>(&e, "fraImportNew")->isVisible());
    });
}

// ---------------------------------------------------------------------------------- station-database tab

class StationDatabaseTabTest : public GroupEditorTest {
protected:
    void SetUp() override {
        GroupEditorTest::SetUp();
        // The numbers overlap on purpose. Song category 5 exists in all three databases under
        // different names, while link category 9 is in Main and Other but not in Third. That lets
        // a test tell a kept number from a kept name, and see what happens when the number is
        // gone. Main's categories are given out of order, so the sorting of the lists shows.
        makeDatabase("Main", "Main Station", {{5, "Hits"}, {1, "Gold"}}, {{9, "Promos"}, {2, "Idents"}});
        makeDatabase("Other", "Other Station", {{5, "Rock"}}, {{9, "Trailers"}});
        makeDatabase("Third", "Third Station", {{5, "Pop"}}, {{8, "Beds"}});
    }

    static void makeDatabase(const QString& name, const QString& display,
                             const QList<std::pair<int, QString>>& songs,
                             const QList<std::pair<int, QString>>& links) {
        ASSERT_TRUE(StationDatabase::Create(StationDatabaseFolder::defaultFolder(), name, display));
        StationDatabase db;
        ASSERT_EQ(db.Open(QString(), StationDatabaseFolder::kProvider, name, 3), kStationDBOpened);
        // Songs are stored under type 7 and links under type 3; the same 3 ends up in DBImportType
        // when the link option is confirmed.
        for (const auto& [n, category] : songs)
            ASSERT_TRUE(db.SetCategory(7, n, category));
        for (const auto& [n, category] : links)
            ASSERT_TRUE(db.SetCategory(3, n, category));
    }

    // Writes each entry as text:number, for example Gold:1, so one comparison covers the order,
    // the wording and the number behind every row.
    static QStringList entries(const QComboBox* list) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << QString("%1:%2").arg(list->itemText(i)).arg(list->itemData(i).toInt());
        return all;
    }
};

TEST_F(StationDatabaseTabTest, GroupWithADatabaseOpensWithItsCategories) {
    cImporterGroup group = validFolderGroup();
    group.StationDBName = "Main";
    group.DBImportCategory = 5;
    edit(group, [](frmGroupDetails& e) {
        EXPECT_TRUE(tick(e, "chkStationDatabase")->isChecked());
        EXPECT_EQ(control<QLabel>(&e, "lblStationDatabase")->text(), " Main Station");
        auto* songs = control<QComboBox>(&e, "comboDBSongsCategory");
        auto* links = control<QComboBox>(&e, "comboDBLinksCategory");
        // The two fixed entries come first with -1 and 0, then the database's own categories by
        // rising number: Gold with 1 precedes Hits with 5, though Hits was created first.
        EXPECT_EQ(entries(songs),
                  (QStringList{"<Detect from Imported File>:-1", "<Held>:0", "Gold:1", "Hits:5"}));
        EXPECT_EQ(entries(links),
                  (QStringList{"<Detect from Imported File>:-1", "<Held>:0", "Idents:2", "Promos:9"}));
        EXPECT_EQ(songs->currentText(), "Hits");
        EXPECT_TRUE(songs->isEnabled());
        EXPECT_FALSE(links->isEnabled());
        control<QRadioButton>(&e, "optDBImportLink")->setChecked(true);
        EXPECT_FALSE(songs->isEnabled());
        EXPECT_TRUE(links->isEnabled());
        // Row 3 is Promos, after the two fixed entries and Idents, so OK has to store its number 9
        // and not the row.
        links->setCurrentIndex(3);
        click(&e, "cmdOK");
    });
    EXPECT_EQ(group.StationDBName, "Main");
    EXPECT_EQ(group.DBImportType, 3);
    EXPECT_EQ(group.DBImportCategory, 9);
}

TEST_F(StationDatabaseTabTest, ChoosingADatabaseKeepsTheChosenCategoryNumbers) {
    cImporterGroup group = validFolderGroup();
    group.StationDBName = "Main";
    group.DBImportCategory = 5;
    const bool ok = edit(group, [this](frmGroupDetails& e) {
        auto* songs = control<QComboBox>(&e, "comboDBSongsCategory");
        auto* links = control<QComboBox>(&e, "comboDBLinksCategory");
        // The links list is disabled at this point, but its choice must be carried along as well
        // when the database changes.
        links->setCurrentIndex(ControlFunctions::Instance().FindComboItemData(links, 9));
        chooserAnswer = "Other";
        click(&e, "cmdSelectStationDB");
        EXPECT_EQ(control<QLabel>(&e, "lblStationDatabase")->text(), " Other Station");
        // Number 5 was Hits in Main and is Rock in Other: the choice follows the number, not the
        // name or the row.
        EXPECT_EQ(songs->currentText(), "Rock");
        EXPECT_EQ(links->currentText(), "Trailers");
        chooserAnswer = "Third"; // has song 5, no link 9
        click(&e, "cmdSelectStationDB");
        EXPECT_EQ(songs->currentText(), "Pop");
        // Third has only link 8, so number 9 finds no match and the list falls back to its first
        // entry.
        EXPECT_EQ(links->currentText(), "<Detect from Imported File>");
        chooserAnswer.clear(); // cancelled
        click(&e, "cmdSelectStationDB");
        EXPECT_EQ(control<QLabel>(&e, "lblStationDatabase")->text(), " Third Station");
        click(&e, "cmdOK");
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(group.StationDBName, "Third");
    // The list has to be checked before its first element is read.
    ASSERT_FALSE(chooserAsked.isEmpty());
    EXPECT_EQ(chooserAsked[0], QString("22|%1|%2").arg(general.GetSetting(6), general.GetSetting(8)));
}

TEST_F(StationDatabaseTabTest, DatabaseThatCannotBeOpenedLeavesTheFixedEntries) {
    cImporterGroup group = validFolderGroup();
    group.StationDBName = "Missing";
    group.DBImportCategory = 5;
    const bool ok = edit(group, [](frmGroupDetails& e) {
        EXPECT_EQ(control<QLabel>(&e, "lblStationDatabase")->text(), " <Couldn't open Database>");
        EXPECT_EQ(entries(control<QComboBox>(&e, "comboDBSongsCategory")),
                  (QStringList{"<Detect from Imported File>:-1", "<Held>:0"}));
        EXPECT_EQ(entries(control<QComboBox>(&e, "comboDBLinksCategory")),
                  (QStringList{"<Detect from Imported File>:-1", "<Held>:0"}));
        click(&e, "cmdOK"); // still accepted: a name and a category are set
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(group.StationDBName, "Missing");
    // Category 5 could not be found among the two fixed entries, so the selection fell to the
    // first one, and OK stores its -1 in place of the 5.
    EXPECT_EQ(group.DBImportCategory, -1);
}

TEST_F(StationDatabaseTabTest, TickingTheBoxEnablesTheTabButLoadsNothing) {
    cImporterGroup group = validFolderGroup();
    const bool ok = edit(group, [](frmGroupDetails& e) {
        for (const char* name :
             {"fraStationDatabase", "lblStationDBNameDesc", "lblStationDatabase", "cmdSelectStationDB",
              "optDBImportSong", "optDBImportLink", "comboDBSongsCategory"})
            EXPECT_FALSE(control<QWidget>(&e, name)->isEnabled()) << name;
        tick(e, "chkStationDatabase")->setChecked(true);
        for (const char* name :
             {"fraStationDatabase", "lblStationDBNameDesc", "lblStationDatabase", "cmdSelectStationDB",
              "optDBImportSong", "optDBImportLink", "comboDBSongsCategory"})
            EXPECT_TRUE(control<QWidget>(&e, name)->isEnabled()) << name;
        // Only the two fixed entries are there, since no database has been chosen yet.
        EXPECT_EQ(control<QComboBox>(&e, "comboDBSongsCategory")->count(), 2);
        EXPECT_EQ(control<QLabel>(&e, "lblStationDatabase")->text(), "");
        click(&e, "cmdSelectStationDB"); // "Main"
        // The two fixed entries plus Main's two song categories.
        EXPECT_EQ(control<QComboBox>(&e, "comboDBSongsCategory")->count(), 4);
        click(&e, "cmdOK");
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(group.StationDBName, "Main");
    // No category was picked after the database was loaded, so the first entry with -1 is still
    // the one selected.
    EXPECT_EQ(group.DBImportCategory, -1);
}

TEST_F(StationDatabaseTabTest, TheFamilysChooserIsUsedWhenNoneIsHandedIn) {
    // The chooser is set through a static function and outlives this test, so it has to be taken
    // out again at the end.
    DatabaseChooser::setChooser(
        [](const QList<DatabaseEntry>& databases, QObject*) -> std::optional<QString> {
            return databases.isEmpty() ? QString() : databases.first().name;
        });
    GroupEditorServices s = services();
    s.makeDatabaseChooser = nullptr;
    frmGroupDetails editor(s);
    cImporterGroup group = validFolderGroup();
    // DisplayGroup does not return until the dialog closes, so the clicks are queued beforehand
    // and run inside its event loop.
    QTimer::singleShot(0, &editor, [&] {
        control<QCheckBox>(&editor, "chkStationDatabase")->setChecked(true);
        click(&editor, "cmdSelectStationDB");
        click(&editor, "cmdOK");
    });
    // An EXPECT lets the test go on after a failure; an ASSERT here would skip the line that
    // removes the chooser and leave it to later tests.
    EXPECT_TRUE(editor.DisplayGroup(&group));
    DatabaseChooser::setChooser({});
    EXPECT_FALSE(group.StationDBName.isEmpty());
}

TEST_F(StationDatabaseTabTest, WithoutThePlayoutObjectNoDatabaseIsChosen) {
    GroupEditorServices s = services();
    // Without this object the select button must do nothing: the chooser is not even asked, and
    // the group remains without a database name.
    s.playoutGeneral = nullptr;
    frmGroupDetails editor(s);
    cImporterGroup group = validFolderGroup();
    QTimer::singleShot(0, &editor, [&] {
        control<QCheckBox>(&editor, "chkStationDatabase")->setChecked(true);
        click(&editor, "cmdSelectStationDB");
        click(&editor, "cmdOK");
        // OK is refused with a message and the editor stays open. The Cancel that follows is what
        // ends DisplayGroup, and why it returns false.
        EXPECT_TRUE(editor.isVisible());
        click(&editor, "cmdCancel");
    });
    EXPECT_FALSE(editor.DisplayGroup(&group));
    EXPECT_TRUE(chooserAsked.isEmpty());
    ASSERT_FALSE(prompts.shown().isEmpty());
    EXPECT_EQ(prompts.shown().last().text, "You must select the database to import items into!");
}

} // namespace
} // namespace cf::test
