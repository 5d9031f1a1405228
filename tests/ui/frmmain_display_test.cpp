/*
 * Tests what the main window shows of the importer: the group list and its menu items, the
 * history, and the progress bars with their labels. A test calls start(), adds groups or sends the
 * importer's signals and callbacks, and then compares widgets, groups and settings file with one
 * another. Answers for the group editor and the remove question are scripted and must be queued
 * before the action that asks for them. Time comes from a clock that the tests move by hand, which
 * decides the stamps in the history and when held-back updates are painted.
 */
#include "runtime/localdates.h"
#include "ui/mainwindowtestsupport.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace cf::test {
namespace {

using GroupDisplay = MainWindowTest;

// One kind of group and the cell texts expected for it. The name serves as the group's name and as
// the label in failure messages; setUp changes only what sets this kind apart from the values the
// test gives every group.
struct GroupRowCase {
    const char* name;
    std::function<void(cImporterGroup&)> setUp;
    QString path;
    QString range;
    QString database;
    QString deleteFlag;
    QString archiveFlag;
};

// Built once at the first call and kept, so the references handed out stay valid for the whole
// run.
const std::vector<GroupRowCase>& groupRowCases() {
    static const std::vector<GroupRowCase> cases = {
        {"Numbered folder",
         [](cImporterGroup& g) {
             // A group that imports numbered files shows its folder as it is.
             g.Path = "/srv/In";
             g.ImportNumberedFiles = true;
             g.DeleteAfterImport = true;
             g.UseArchiveBit = false;
         },
         "/srv/In", "1000-1999", "", "Y", "N"},
        {"Unnumbered folder",
         [](cImporterGroup& g) {
             g.Path = "/srv/In";
             g.ImportNumberedFiles = false;
             g.DeleteAfterImport = false;
             g.UseArchiveBit = true;
         },
         "/srv/In/*", "1000-1999", "", "N", "Y"},
        // A re-check group's folder and folder flags are kept but mean nothing, so none of them shows.
        {"Re-check",
         [](cImporterGroup& g) {
             g.CheckCurrent = true;
             g.Path = "/srv/Old";
             g.DeleteAfterImport = true;
             g.UseArchiveBit = true;
         },
         "(Current)", "1000-1999", "", "", ""},
        {"Disabled",
         [](cImporterGroup& g) {
             // A disabled group keeps its row, and its cells are filled by the same rules as those
             // of an enabled one.
             g.Enabled = false;
             g.Path = "/srv/Off";
         },
         "/srv/Off/*", "1000-1999", "", "N", "Y"},
        {"Songs",
         [](cImporterGroup& g) {
             // With a database named, the type picks the word shown: 7 gives "Song", 3 "Link" and
             // 4 "Advert".
             g.StationDBName = "Music";
             g.DBImportType = 7;
         },
         "/srv/In/*", "1000-1999", "Song", "N", "Y"},
        {"Links",
         [](cImporterGroup& g) {
             g.StationDBName = "Music";
             g.DBImportType = 3;
         },
         "/srv/In/*", "1000-1999", "Link", "N", "Y"},
        {"Adverts",
         [](cImporterGroup& g) {
             g.StationDBName = "Music";
             g.DBImportType = 4;
         },
         "/srv/In/*", "1000-1999", "Advert", "N", "Y"},
        {"Other type",
         [](cImporterGroup& g) {
             // A type without a word of its own shows as "?", so the cell still tells that a
             // database is set.
             g.StationDBName = "Music";
             g.DBImportType = 5;
         },
         "/srv/In/*", "1000-1999", "?", "N", "Y"},
        {"Type without database",
         [](cImporterGroup& g) {
             // The database name decides whether the cell is filled at all: type 7 alone shows
             // nothing.
             g.StationDBName.clear();
             g.DBImportType = 7;
         },
         "/srv/In/*", "1000-1999", "", "N", "Y"},
    };
    return cases;
}

TEST_F(GroupDisplay, ShowsOneRowPerGroupForEachKindOfGroupAndAgainAfterARestart) {
    start();
    for (const GroupRowCase& row : groupRowCases()) {
        // The shared values are set first and the case's own last, so that a case can override
        // them, as the first one does with UseArchiveBit.
        addGroup([&row](cImporterGroup& g) {
            g.GroupName = row.name;
            g.Path = "/srv/In";
            g.StartHDRef = "1000";
            g.EndHDRef = "1999";
            g.UseArchiveBit = true;
            row.setUp(g);
        });
    }

    // Once from the groups as edited, once from the settings file as a new run reads it.
    for (const char* run : {"edited", "read back"}) {
        SCOPED_TRACE(run);
        // An ASSERT, because the loop below uses the row number as an index into the cases.
        ASSERT_EQ(groups()->topLevelItemCount(), static_cast<int>(groupRowCases().size()));
        for (int row = 0; row < groups()->topLevelItemCount(); ++row) {
            const GroupRowCase& expected = groupRowCases()[static_cast<std::size_t>(row)];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(groups()->topLevelItem(row)->text(0), expected.name);
            EXPECT_EQ(cell(row, "NAME"), expected.name);
            EXPECT_EQ(cell(row, "PATH"), expected.path);
            EXPECT_EQ(cell(row, "RANGE"), expected.range);
            EXPECT_EQ(cell(row, "DATABASE"), expected.database);
            EXPECT_EQ(cell(row, "DELETEAFTERIMPORT"), expected.deleteFlag);
            EXPECT_EQ(cell(row, "USEARCHIVEBIT"), expected.archiveFlag);
        }
        // The order matters: the window goes before the tool state it uses, and start() then
        // builds a new window that can know the groups only from the settings file.
        window.reset();
        ResetToolForTests();
        start();
    }
}

TEST_F(GroupDisplay, WithNoGroupsTheListIsEmptyAndRemoveGroupStaysClosed) {
    start();
    EXPECT_EQ(groups()->topLevelItemCount(), 0);
    EXPECT_FALSE(item("mnuRemoveGroup")->isEnabled());
    EXPECT_TRUE(item("mnuAddGroup")->isEnabled());

    // A cancelled Add Group keeps no group, and the list stays as it was.
    editors.cancelGroup();
    item("mnuAddGroup")->trigger();
    // The editor was opened for a new group, so the empty list comes from the cancel and not from
    // an item that did nothing.
    EXPECT_EQ(editors.groupCalls.size(), 1u);
    EXPECT_TRUE(editors.groupCalls.front().isNew);
    EXPECT_EQ(groups()->topLevelItemCount(), 0);
    EXPECT_FALSE(item("mnuRemoveGroup")->isEnabled());

    // Triggered anyway without a row, it asks nothing.
    window->mnuRemoveGroup_Click();
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(GroupDisplay, ClickingARowOpensRemoveGroup) {
    start();
    addGroup([](cImporterGroup& g) { g.GroupName = "Jingles"; });
    // Having a group is not enough; the item needs a selected row.
    EXPECT_FALSE(item("mnuRemoveGroup")->isEnabled());
    selectRow(0);
    EXPECT_TRUE(item("mnuRemoveGroup")->isEnabled());
}

// A name as long as a pasted file (or a damaged settings file makes it) is shown cut to a line, in the list
// and in the remove question, and kept whole in the group and its settings.
TEST_F(GroupDisplay, AGroupNameLongerThanALineIsShownCutAndKeptWhole) {
    start();
    // The name has 1 << 20 = 1,048,576 characters.
    const QString name = QString(1 << 20, QLatin1Char('n'));
    addGroup([&](cImporterGroup& g) { g.GroupName = name; });
    const QString shown = groups()->topLevelItem(0)->text(0);
    EXPECT_LE(shown.size(), 200);
    // The cut text ends in an ellipsis character; without it, the rest must be the beginning of
    // the real name.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(name.startsWith(shown.chopped(1)));
    EXPECT_EQ(importer().ImporterGroup(1)->GroupName, name);
    EXPECT_TRUE(readFile(settingsFile()).contains(name.toUtf8()));

    selectRow(0);
    // Answered with No, as only the wording of the question matters here.
    prompt.answerNext(PromptAnswer::No);
    item("mnuRemoveGroup")->trigger();
    ASSERT_EQ(prompt.shown().size(), 1);
    // The fixed words and the two quotes take 34 characters, so a name cut to 200 gives at most
    // 234, within the limit of 250.
    EXPECT_LE(prompt.shown().first().text.size(), 250);
}

// Starts with two groups and the first one selected, so each test can go straight to the question.
class RemoveGroupQuestion : public GroupDisplay {
protected:
    void SetUp() override {
        start();
        addGroup([](cImporterGroup& g) { g.GroupName = "Jingles"; });
        addGroup([](cImporterGroup& g) { g.GroupName = "News"; });
        selectRow(0);
    }
};

TEST_F(RemoveGroupQuestion, NoChangesNothing) {
    // The whole file is kept for a byte-by-byte comparison after the No. The check below makes
    // sure that the group had reached the file, as two files without it would be equal as well.
    const QByteArray before = readFile(settingsFile());
    ASSERT_TRUE(before.contains("Jingles"));

    prompt.answerNext(PromptAnswer::No);
    item("mnuRemoveGroup")->trigger();

    ASSERT_EQ(prompt.shown().size(), 1);
    const PromptRequest& asked = prompt.shown().first();
    EXPECT_EQ(asked.text, "Are you sure you want to remove \"Jingles\"");
    EXPECT_EQ(asked.icon, PromptIcon::Question);
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    // Pressing Enter without reading must not remove a group.
    EXPECT_EQ(asked.defaultAnswer, PromptAnswer::No);
    EXPECT_EQ(importer().NumberGroups(), 2);
    EXPECT_EQ(groups()->topLevelItemCount(), 2);
    EXPECT_EQ(readFile(settingsFile()), before);
    EXPECT_TRUE(item("mnuRemoveGroup")->isEnabled());
}

TEST_F(RemoveGroupQuestion, YesRemovesTheSelectedGroupAndRewritesTheSettingsFile) {
    prompt.answerNext(PromptAnswer::Yes);
    item("mnuRemoveGroup")->trigger();

    ASSERT_EQ(groups()->topLevelItemCount(), 1);
    EXPECT_EQ(groups()->topLevelItem(0)->text(0), "News");
    // The numbers close up after a removal: News was group 2 and is now group 1.
    EXPECT_EQ(importer().ImporterGroup(1)->GroupName, "News");
    const QByteArray file = readFile(settingsFile());
    EXPECT_FALSE(file.contains("Jingles"));
    EXPECT_TRUE(file.contains("News"));
    EXPECT_TRUE(item("mnuRemoveGroup")->isEnabled());

    // Removing the only group left empties the list and closes the item; the file counts no group (the
    // sections beyond the count stay, unread, as a station's parked groups do).
    selectRow(0);
    prompt.answerNext(PromptAnswer::Yes);
    item("mnuRemoveGroup")->trigger();
    EXPECT_EQ(groups()->topLevelItemCount(), 0);
    EXPECT_EQ(importer().NumberGroups(), 0);
    // With no groups left the key is absent altogether, rather than written as 0.
    EXPECT_FALSE(readFile(settingsFile()).contains("NumberGroups="));
    EXPECT_FALSE(item("mnuRemoveGroup")->isEnabled());
}

TEST_F(RemoveGroupQuestion, TheSecondRowRemovesTheSecondGroup) {
    // Replaces the fixture's selection of the first row. Row 1 is group 2, and both the question
    // and the removal must follow it.
    selectRow(1);
    prompt.answerNext(PromptAnswer::Yes);
    item("mnuRemoveGroup")->trigger();
    EXPECT_EQ(prompt.shown().first().text, "Are you sure you want to remove \"News\"");
    ASSERT_EQ(importer().NumberGroups(), 1);
    EXPECT_EQ(importer().ImporterGroup(1)->GroupName, "Jingles");
}

TEST_F(GroupDisplay, DoubleClickingARowOpensItsGroupAndRebuildsTheListEvenWhenCancelled) {
    start();
    addGroup([](cImporterGroup& g) { g.GroupName = "Jingles"; });
    addGroup([](cImporterGroup& g) { g.GroupName = "News"; });
    // Forgets the calls recorded so far, so that the counts below cover only the double clicks.
    editors.groupCalls.clear();

    // Without a selected row nothing opens.
    window->lvwGroups_DblClick();
    EXPECT_TRUE(editors.groupCalls.empty());

    // Changed behind the list's back: the new name can reach the row only if the list is rebuilt,
    // since the editor is cancelled.
    importer().ImporterGroup(2)->GroupName = "News (changed meanwhile)";
    QTreeWidgetItem* row = groups()->topLevelItem(1);
    // The item's rectangle is measured within the viewport, so the mouse events have to go to the
    // viewport and not to the tree itself.
    const QPoint centre = groups()->visualItemRect(row).center();
    editors.cancelGroup();
    // A double click arrives after the press of its first click.
    QTest::mousePress(groups()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(groups()->viewport(), Qt::LeftButton, {}, centre);

    ASSERT_EQ(editors.groupCalls.size(), 1u);
    EXPECT_EQ(editors.groupCalls.front().name, "News (changed meanwhile)");
    EXPECT_FALSE(editors.groupCalls.front().isNew);
    EXPECT_EQ(groups()->topLevelItem(1)->text(0), "News (changed meanwhile)");

    // Confirmed, the edit shows and reaches the settings file.
    selectRow(0);
    editors.okGroup([](cImporterGroup& g) { g.Path = "/srv/Jingles"; });
    window->lvwGroups_DblClick();
    EXPECT_EQ(cell(0, "PATH"), "/srv/Jingles/*");
    EXPECT_TRUE(readFile(settingsFile()).contains("/srv/Jingles"));
}

TEST_F(GroupDisplay, WhileACheckRunsTheGroupItemsAndTheSettingsMenuWait) {
    start();
    addGroup([](cImporterGroup& g) { g.GroupName = "Jingles"; });
    selectRow(0);
    // The item must be open beforehand, or finding it closed during the check would prove nothing.
    ASSERT_TRUE(item("mnuRemoveGroup")->isEnabled());
    editors.groupCalls.clear();
    const QByteArray before = readFile(settingsFile());

    window->setCheckInProgress(true);
    // A menu in the menu bar is opened and closed through its action.
    EXPECT_FALSE(menu("mnuSettings")->menuAction()->isEnabled());
    EXPECT_FALSE(item("mnuAddGroup")->isEnabled());
    EXPECT_FALSE(item("mnuRemoveGroup")->isEnabled());
    // The other items stay open.
    for (const char* open :
         {"mnuViewHistory", "mnuViewLogFiles", "mnuCartBrowser", "mnuAbout", "mnuFileExit"})
        EXPECT_TRUE(item(open)->isEnabled()) << open;

    // Reached another way (a shortcut, a double click), they do nothing either.
    window->mnuAddGroup_Click();
    // Calling the handlers directly goes past the disabled items, so each handler has to check for
    // a running check itself.
    window->lvwGroups_DblClick();
    window->mnuRemoveGroup_Click();
    EXPECT_TRUE(editors.groupCalls.empty());
    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_EQ(importer().NumberGroups(), 1);
    EXPECT_EQ(readFile(settingsFile()), before);

    // A click meanwhile is remembered, but the item opens only when the check has ended.
    window->setCheckInProgress(false);
    EXPECT_TRUE(menu("mnuSettings")->menuAction()->isEnabled());
    EXPECT_TRUE(item("mnuAddGroup")->isEnabled());
    // The row is still selected, so the item opens again without another click.
    EXPECT_TRUE(item("mnuRemoveGroup")->isEnabled());
}

TEST_F(GroupDisplay, TheHistoryKeepsTheNewest500LinesWithTheNewestInView) {
    start();
    // One line more than the list keeps, so at least the oldest has to go.
    for (int line = 1; line <= 501; ++line)
        importer().AddToLog(0, QStringLiteral("Line %1").arg(line));

    QTreeWidget* list = history();
    ASSERT_EQ(list->topLevelItemCount(), 500);
    for (int row = 0; row < 500; ++row)
        ASSERT_EQ(list->topLevelItem(row)->text(1), QStringLiteral("Line %1").arg(row + 2)) << row;
    // The clock has not moved since the lines were added, so its present time is also their stamp.
    EXPECT_EQ(list->topLevelItem(499)->text(0), FormatShortDateTime(clock.now()));
    // The list must have scrolled to its end by itself; the last row has to lie within the visible
    // part.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(499))));

    // A group's line carries its group's prefix, as the application log has it.
    addGroup([](cImporterGroup& g) { g.GroupName = "Jingles"; });
    // 61 seconds always cross into another minute, so the new stamp differs even where the format
    // shows no seconds.
    clock.advanceMs(61'000);
    importer().AddToLog(1, "Imported 'a.wav' into Cart 1000");
    ASSERT_EQ(list->topLevelItemCount(), 500);
    EXPECT_EQ(list->topLevelItem(499)->text(1), "GRP:1:Imported 'a.wav' into Cart 1000");
    EXPECT_EQ(list->topLevelItem(499)->text(0), FormatShortDateTime(clock.now()));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Watches the widget from outside, with no subclass needed. Qt drops the filter when this
    // object is destroyed, so it may live on the test's stack.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints as usual while being counted.
        return false;
    }
    int paints = 0;
};

TEST_F(GroupDisplay, DuringACheckTheWindowIsPaintedTenTimesASecondAtMostAndShowsEverythingInTheEnd) {
    start();
    // A window that is not exposed gets no paint events, and a count of 0 would then say nothing
    // about the pacing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* bar = control<QProgressBar>("prgOverallProgress");
    const int linesBefore = history()->topLevelItemCount();
    window->setCheckInProgress(true);
    // Sent before the counters exist, so that painting caused by the start of the import is not
    // counted.
    emit importer().ImportStarted("/srv/In/0123 Song.wav", "0123");
    PaintCounter barPaints(bar);
    PaintCounter listPaints(history()->viewport());
    // A burst of progress steps and lines within one tenth of a second: painted in the next round only.
    for (int step = 1; step <= 100; ++step) {
        // The remainder makes the values run from 1 to 99 and end on 0, so the 90 sent later is a
        // real change for the bar.
        emit importer().ImportProgress("/srv/In/0123 Song.wav", "0123", step % 100);
        importer().AddToLog(0, QStringLiteral("Line %1").arg(step));
    }
    // The clock has stood still during the burst, so no new round has begun and nothing may be
    // painted.
    EXPECT_EQ(barPaints.paints, 0);
    clock.advanceMs(PaintPacer::kRoundMs);
    // The first step after the clock has moved on opens the round. The paint must happen within
    // this call, as the event loop does not run before the count is read.
    emit importer().ImportProgress("/srv/In/0123 Song.wav", "0123", 90);
    EXPECT_EQ(barPaints.paints, 1);
    // The lines held back came with the round.
    EXPECT_EQ(history()->topLevelItemCount(), linesBefore + 100);

    importer().AddToLog(0, "The last line");
    // The clock has not moved since that round, so this line is held back.
    EXPECT_EQ(history()->topLevelItemCount(), linesBefore + 100);
    // The end of the check brings out what is held back without waiting for another round, or the
    // last line would stay missing.
    window->setCheckInProgress(false);
    ASSERT_EQ(history()->topLevelItemCount(), linesBefore + 101);
    EXPECT_EQ(history()->topLevelItem(linesBefore + 100)->text(1), "The last line");
}

TEST_F(GroupDisplay, AnImportMovesTheOverallBarAndStatus) {
    start();
    auto* label = control<QLabel>("lblOverallStatus");
    auto* bar = control<QProgressBar>("prgOverallProgress");
    // Moves the bar away from 0 first, so that the reset by the start of an import can be seen.
    emit importer().ImportProgress("/srv/In/0123 Song.wav", "0123", 55);
    ASSERT_EQ(bar->value(), 55);

    emit importer().ImportStarted("/srv/In/0123 Song.wav", "0123");
    // The label shows the file's name without its folder.
    EXPECT_EQ(label->text(), "Importing 0123 Song.wav into Cart 0123");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);

    emit importer().ImportProgress("/srv/In/0123 Song.wav", "0123", 40);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(label->text(), "Importing 0123 Song.wav into Cart 0123");

    emit importer().ImportFinished("/srv/In/0123 Song.wav", "0123");
    // The end hides and empties the bar but leaves the text, which still names the last import.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(label->text(), "Importing 0123 Song.wav into Cart 0123");
}

TEST_F(GroupDisplay, TheStoresProgressMovesTheCurrentBarAndStatusAndIsTraced) {
    start();
    auto* label = control<QLabel>("lblCurrentProgress");
    auto* bar = control<QProgressBar>("prgCurrentProgress");
    // Reads the trace anew at each call, so the counts below grow with every line added.
    const auto statusLines = [this] { return traceTexts().filter(QRegularExpression("^Current Status: ")); };
    bool cancel = false;

    // Through the store's callback, as the importer hears it.
    importer().ProgressStart(1, QString(), true, cancel);
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(statusLines().isEmpty());

    // Here the text is there but the third argument is false: the label changes and the bar stays
    // hidden. Only the next call, with both, shows it.
    importer().ProgressStart(1, "Exporting cart 12", false, cancel);
    EXPECT_EQ(label->text(), "Exporting cart 12");
    EXPECT_FALSE(bar->isVisible());

    importer().ProgressStart(1, "Exporting cart 12", true, cancel);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    // Each start traces its text, even the same one twice.
    EXPECT_EQ(statusLines(),
              QStringList({"Current Status: Exporting cart 12", "Current Status: Exporting cart 12"}));

    // The same text again is not set again, so it is not traced again.
    importer().Progress2(1, "Exporting cart 12", 30, cancel);
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(statusLines().size(), 2);
    importer().Progress2(1, "Exporting cart 13", 60, cancel);
    EXPECT_EQ(label->text(), "Exporting cart 13");
    EXPECT_EQ(bar->value(), 60);
    EXPECT_EQ(statusLines().size(), 3);
    EXPECT_EQ(statusLines().last(), "Current Status: Exporting cart 13");

    // The text passed here does not appear: the label is emptied, and that change is traced as a
    // line with nothing after the colon.
    importer().ProgressEnd(1, "Done", true);
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(statusLines().size(), 4);
    EXPECT_EQ(statusLines().last(), "Current Status: ");
}

} // namespace
} // namespace cf::test
