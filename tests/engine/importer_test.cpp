/*
 * Drives a cImporter through its public calls and checks three outlets against each other: Qt
 * signals caught by QSignalSpy, the application log file, and the ini file on disk. The fixture
 * supplies a settable clock, an audio store and scripted editors, whose answers are queued before
 * the call that opens an editor. Settings have to be read before groups can be added or anything
 * is saved, so the derived fixtures do that in their constructors. Group numbers start at 1, and 0
 * stands for the importer itself in the log or for "no group added" as a result.
 */
#include "importertestsupport.h"
#include "support/wavewriter.h"

#include <QSignalSpy>

namespace cf::test {
namespace {

// Starts each log test with two groups, so that a line meant for one group can be shown not to
// reach the other's history.
class ImporterLog : public ImporterTest {
protected:
    ImporterLog() {
        // Has to come first: without settings read, AddGroup returns 0 and the tests would have no
        // groups to log to.
        importer->ReadSettings("Default");
        for (const char* name : {"One", "Two"}) {
            // Queues the answer that the following AddGroup consumes; the pair must stay in this
            // order, one answer for each group.
            editors.okGroup([name](cImporterGroup& g) { g.GroupName = name; });
            importer->AddGroup();
        }
    }
};

TEST_F(ImporterLog, AGroupsLineGoesBareToItsHistoryAndPrefixedToTheWindowAndTheLog) {
    QSignalSpy events(importer.get(), &cImporter::LogEventAdded);
    importer->AddToLog(2, "abc");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][0].toDateTime(), clock.now());
    EXPECT_EQ(events[0][1].toString(), "GRP:2:abc");
    const auto& history = importer->ImporterGroup(2)->History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back().EventInfo, "abc");
    EXPECT_EQ(history.back().EventDate, clock.now());
    EXPECT_TRUE(importer->ImporterGroup(1)->History().empty());
    EXPECT_EQ(appLogLines().back(), "GRP:2:abc");
}

TEST_F(ImporterLog, TheImportersOwnLineHasNoPrefixAndNoHistory) {
    QSignalSpy events(importer.get(), &cImporter::LogEventAdded);
    importer->AddToLog(0, "abc");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][1].toString(), "abc");
    EXPECT_EQ(appLogLines().back(), "abc");
    EXPECT_TRUE(importer->ImporterGroup(1)->History().empty());
    EXPECT_TRUE(importer->ImporterGroup(2)->History().empty());
}

TEST_F(ImporterLog, TheHistoryKeeps300WhileTheLogKeepsEverything) {
    for (int i = 1; i <= 301; ++i)
        importer->AddToLog(1, "line " + QString::number(i));
    const auto& history = importer->ImporterGroup(1)->History();
    ASSERT_EQ(history.size(), 300u);
    EXPECT_EQ(history.front().EventInfo, "line 2");
    // The anchored pattern counts only this test's own lines, whatever else the log holds.
    EXPECT_EQ(appLogLines().filter(QRegularExpression("^GRP:1:line")).size(), 301);
}

TEST_F(ImporterLog, NamesWithLineBreaksCannotForgeLines) {
    QSignalSpy events(importer.get(), &cImporter::LogEventAdded);
    const QString name = "Imported 'a\r\n2026-12-17 14:05:09 GRP:2:Failed'";
    importer->AddToLog(1, name);
    const QString expected = "Imported 'a??2026-12-17 14:05:09 GRP:2:Failed'";
    EXPECT_EQ(events[0][1].toString(), "GRP:1:" + expected);
    EXPECT_EQ(importer->ImporterGroup(1)->History().back().EventInfo, expected);
    // A single match shows that the text after the break did not become a log line of its own.
    EXPECT_EQ(appLogLines().filter("Failed").size(), 1);
    EXPECT_EQ(appLogLines().back(), "GRP:1:" + expected);
}

TEST_F(ImporterLog, ALineAfterMidnightGoesToTheNextDaysFile) {
    importer->AddToLog(1, "today");
    // The path follows the clock, so the first day's file has to be remembered before the clock
    // moves on.
    const QString first = AppLogFile();
    clock.set(QDateTime(QDate(2026, 12, 18), QTime(0, 0, 2)));
    importer->AddToLog(1, "tomorrow");
    EXPECT_NE(AppLogFile(), first);
    EXPECT_TRUE(AppLogFile().contains("2026-12-18")) << AppLogFile().toStdString();
    // The new day's file holds only the new line; the earlier one is then read through the
    // remembered path.
    EXPECT_EQ(appLogLines(), QStringList({"GRP:1:tomorrow"}));
    EXPECT_TRUE(QString::fromUtf8(readFile(first)).endsWith("GRP:1:today\n"));
}

// The same import runs before Start, after it and after ShutDown. The spies add up over the whole
// test, so an unchanged count means that an import raised no event.
TEST_F(ImporterTest, RegistersWithTheStoreAndTurnsItsProgressIntoEvents) {
    QSignalSpy started(importer.get(), &cImporter::ProcessStarted);
    QSignalSpy progress(importer.get(), &cImporter::ProcessProgress);
    QSignalSpy ended(importer.get(), &cImporter::ProcessEnd);
    WaveSpec spec;
    spec.seconds = 2;
    writeFile(home.file("In/song.wav"), makeWave(spec));

    ASSERT_TRUE(store->ImportAudioFile(0, "10", home.file("In/song.wav"), 0, -1));
    EXPECT_EQ(started.size(), 0) << "not registered before Start";

    importer->Start();
    // A second Start must not register twice; otherwise the next import would raise ProcessStarted
    // two times.
    importer->Start();
    ASSERT_TRUE(store->ImportAudioFile(0, "11", home.file("In/song.wav"), 0, -1));
    ASSERT_EQ(started.size(), 1);
    EXPECT_FALSE(started[0][0].toString().isEmpty());
    EXPECT_TRUE(started[0][1].toBool());
    // The number of progress steps is left open; only the last one is fixed, at 100.
    ASSERT_GE(progress.size(), 1);
    EXPECT_EQ(progress.back()[1].toInt(), 100);
    ASSERT_EQ(ended.size(), 1);

    importer->ShutDown();
    ASSERT_TRUE(store->ImportAudioFile(0, "12", home.file("In/song.wav"), 0, -1));
    EXPECT_EQ(started.size(), 1) << "unregistered by the shut-down";
}

// Callback, HardDiskItemsFound and Progress emit neither signal, while Progress2 passes its text
// and percentage on as ProcessProgress. The flag starts false, so the checks show that none of
// them requests a cancel.
TEST_F(ImporterTest, CallbacksWithoutAnEventLeaveCancelAlone) {
    QSignalSpy progress(importer.get(), &cImporter::ProcessProgress);
    QSignalSpy started(importer.get(), &cImporter::ProcessStarted);
    bool cancel = false;
    importer->Callback(1, "1", "2", "x", cancel);
    importer->HardDiskItemsFound({"1"}, cancel);
    importer->Progress("1", 40, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(progress.size() + started.size(), 0);
    importer->Progress2(7, "Copying", 40, cancel);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0][0].toString(), "Copying");
    EXPECT_EQ(progress[0][1].toInt(), 40);
    EXPECT_FALSE(cancel);
}

TEST_F(ImporterTest, ShutDownLogsImporterClosingOnceAndDropsTheGroups) {
    importer->ReadSettings("Default");
    editors.okGroup();
    importer->AddGroup();
    importer->Start();
    // Created after Start and AddGroup, so that only the events of the two ShutDown calls are
    // counted.
    QSignalSpy events(importer.get(), &cImporter::LogEventAdded);
    importer->ShutDown();
    importer->ShutDown();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][1].toString(), "Importer Closing");
    EXPECT_EQ(appLogLines().back(), "Importer Closing");
    EXPECT_EQ(importer->NumberGroups(), 0);
    // The spy cannot watch a destroyed importer, so the destructor's silence is checked in the log
    // file, where the one line from ShutDown must remain the only one.
    importer.reset();
    EXPECT_EQ(appLogLines().filter("Importer Closing").size(), 1) << "the destructor logs nothing";
}

// The store outlives the importer here, so destruction itself has to end the registration made by
// Start. A leftover one would make the store call a destroyed object during the import.
TEST_F(ImporterTest, ADestroyedImporterIsNoLongerCalledByTheStore) {
    importer->Start();
    importer.reset(); // without ShutDown
    WaveSpec spec;
    writeFile(home.file("In/song.wav"), makeWave(spec));
    EXPECT_TRUE(store->ImportAudioFile(0, "10", home.file("In/song.wav"), 0, -1));
    EXPECT_TRUE(appLogLines().filter("Importer Closing").isEmpty());
}

// Starts with settings read but no groups; tests add the groups they need by name.
class ImporterEditing : public ImporterTest {
protected:
    // EXPECT is used because Google Test's ASSERT macros return from the function, which a
    // constructor does not allow.
    ImporterEditing() { EXPECT_TRUE(importer->ReadSettings("Default")); }

    // Goes through the scripted editor like a user would, which also adds one entry per name to
    // editors.groupCalls; later counts include these.
    void addGroups(const QStringList& names) {
        for (const QString& name : names) {
            editors.okGroup([name](cImporterGroup& g) {
                g.GroupName = name;
                g.Path = "/In/" + name;
            });
            importer->AddGroup();
        }
    }
    QStringList groupNames() const {
        QStringList names;
        for (int i = 1; i <= importer->NumberGroups(); ++i)
            names << importer->ImporterGroup(i)->GroupName;
        return names;
    }
};

// Reading settings that have no file yet succeeds, and neither that nor the refused calls create
// one.
TEST_F(ImporterEditing, WithoutGroupsNothingIsFoundAndNothingOpens) {
    EXPECT_EQ(importer->NumberGroups(), 0);
    EXPECT_EQ(importer->ImporterGroup(1), nullptr);
    EXPECT_EQ(importer->ImporterGroup(0), nullptr);
    EXPECT_FALSE(importer->RemoveGroup(1));
    EXPECT_FALSE(importer->DisplayGroup(1));
    EXPECT_TRUE(editors.groupCalls.empty());
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ImporterEditing, AddGroupKeepsTheGroupOnlyOnOkAndRewritesTheFileEitherWay) {
    editors.okGroup([](cImporterGroup& g) { g.GroupName = "News"; });
    EXPECT_EQ(importer->AddGroup(), 1);
    ASSERT_EQ(editors.groupCalls.size(), 1u);
    EXPECT_TRUE(editors.groupCalls[0].isNew);
    EXPECT_EQ(importer->ImporterGroup(1)->GroupName, "News");
    EXPECT_TRUE(iniText().contains("[Group1]\nName=News\n")) << iniText().toStdString();

    // Serves as a marker: 90 can appear in the file only if the cancelled AddGroup writes it
    // again.
    importer->CheckInterval = 90; // changed in memory only
    editors.cancelGroup();
    EXPECT_EQ(importer->AddGroup(), 0);
    EXPECT_EQ(importer->NumberGroups(), 1);
    EXPECT_TRUE(iniText().contains("CheckInterval=90")) << "rewritten after the cancel";
    EXPECT_FALSE(iniText().contains("[Group2]"));
}

TEST_F(ImporterEditing, DisplayGroupEditsTheLiveGroupAndRewritesOnlyOnOk) {
    addGroups({"A", "B"});
    // Taken before the edit, so the new name showing up here proves that the editor changed the
    // same object and not a replacement.
    const auto live = importer->ImporterGroup(2);
    editors.okGroup([](cImporterGroup& g) { g.GroupName = "Bee"; });
    EXPECT_TRUE(importer->DisplayGroup(2));
    EXPECT_EQ(live->GroupName, "Bee");
    EXPECT_FALSE(editors.groupCalls.back().isNew);
    EXPECT_TRUE(iniText().contains("Name=Bee"));

    importer->CheckInterval = 90;
    editors.cancelGroup();
    EXPECT_FALSE(importer->DisplayGroup(1));
    // The earlier rewrite left CheckInterval out because it was still unchanged, so its absence
    // now shows that no write followed.
    EXPECT_FALSE(iniText().contains("CheckInterval")) << "no rewrite after a cancel";
    EXPECT_FALSE(importer->DisplayGroup(3));
    // Two calls come from addGroups and two from DisplayGroup; the number 3 is out of range and
    // opens no editor.
    EXPECT_EQ(editors.groupCalls.size(), 4u);
}

// Sections beyond the number of groups stay as they are (a station parks groups by lowering the number) and
// are not read.
TEST_F(ImporterEditing, RemovingAGroupRenumbersTheLaterOnesAndKeepsTheSectionsBeyondTheNumber) {
    addGroups({"A", "B", "C", "D"});
    const auto held = importer->ImporterGroup(2);
    EXPECT_TRUE(importer->RemoveGroup(2));
    EXPECT_EQ(groupNames(), QStringList({"A", "C", "D"}));
    EXPECT_EQ(held->GroupName, "B") << "a holder keeps a valid group";
    EXPECT_TRUE(importer->RemoveGroup(3));
    EXPECT_EQ(groupNames(), QStringList({"A", "C"}));
    EXPECT_FALSE(importer->RemoveGroup(3));

    // Removing B writes A, C, D to sections 1 to 3 and leaves D in section 4. Removing the third
    // group then writes only A and C, so sections 3 and 4 both still name D.
    const QString text = iniText();
    EXPECT_TRUE(text.contains("NumberGroups=2"));
    EXPECT_TRUE(text.contains("[Group2]\nName=C\nDirectory=/In/C\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Group3]\nName=D\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Group4]\nName=D\n")) << text.toStdString();

    // A fresh importer sees only the file, which shows that NumberGroups and not the sections
    // present decides what is loaded.
    auto reread = newImporter();
    ASSERT_TRUE(reread->ReadSettings("Default"));
    ASSERT_EQ(reread->NumberGroups(), 2);
    EXPECT_EQ(reread->ImporterGroup(2)->GroupName, "C");
}

TEST_F(ImporterEditing, GroupsStayPutWhileACheckRuns) {
    addGroups({"A", "B"});
    importer->setCheckRunning(true);
    // An OK answer is waiting, so the 0 from AddGroup comes from the running check and not from a
    // cancel.
    editors.okGroup();
    EXPECT_EQ(importer->AddGroup(), 0);
    EXPECT_FALSE(importer->RemoveGroup(1));
    EXPECT_FALSE(importer->DisplayGroup(1));
    EXPECT_EQ(editors.groupCalls.size(), 2u) << "no editor opened during the check";
    EXPECT_EQ(groupNames(), QStringList({"A", "B"}));
    importer->setCheckRunning(false);
    EXPECT_TRUE(importer->RemoveGroup(1));
}

TEST_F(ImporterEditing, DisplaySettingsWritesTheProfileOnOk) {
    editors.cancelSettings();
    EXPECT_FALSE(importer->DisplaySettings());
    EXPECT_FALSE(QFile::exists(iniPath()));
    editors.okSettings([](cImporter& i) {
        i.CheckInterval = 30;
        i.MinimiseToSysTray = true;
    });
    EXPECT_TRUE(importer->DisplaySettings());
    // Comparing the whole text also shows that settings left unchanged, and a group count of zero,
    // are not written.
    EXPECT_EQ(iniText(), "[General]\nCheckInterval=30\nMinimiseToSysTray=1\n");
}

// Having no editors acts like a cancel: AddGroup returns 0 but still writes the file, as it does
// when the user cancels.
TEST_F(ImporterEditing, WithoutEditorsNothingIsEditedButAddGroupStillRewrites) {
    importer->setEditors(nullptr);
    importer->CheckInterval = 90;
    EXPECT_EQ(importer->AddGroup(), 0);
    EXPECT_FALSE(importer->DisplaySettings());
    EXPECT_TRUE(iniText().contains("CheckInterval=90"));
}

TEST_F(ImporterEditing, AFailedWriteIsLoggedAndAnsweredFalse) {
    // A plain file where a parent folder is needed makes creating the folder fail, without
    // depending on access rights.
    writeFile(home.file("Blocked"), "a file in the folder's place");
    cImporter blocked(store.get(), home.file("Blocked/Cartfeeder"), &editors);
    ASSERT_TRUE(blocked.ReadSettings("Default"));
    QSignalSpy events(&blocked, &cImporter::LogEventAdded);
    EXPECT_FALSE(blocked.WriteSettings({}));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0][1].toString().startsWith("Saving Settings failed: the folder '"))
        << events[0][1].toString().toStdString();
    EXPECT_EQ(appLogLines().back(), events[0][1].toString());
}

// An importer that has read nothing holds no groups, so saving it would wipe the station's
// existing ones. Each attempt is refused, and the refusal is logged with the file's path.
TEST_F(ImporterTest, NothingIsWrittenBeforeTheSettingsWereRead) {
    writeFile(iniPath(), "[General]\nNumberGroups=1\n[Group1]\nName=Station group\n");
    EXPECT_FALSE(importer->WriteSettings({}));
    EXPECT_FALSE(importer->WriteSettings("Default"));
    EXPECT_TRUE(appLogLines().back().startsWith("Settings not saved: '" + iniPath()));
    EXPECT_EQ(importer->AddGroup(), 0);
    EXPECT_TRUE(iniText().contains("Name=Station group"));
}

} // namespace
} // namespace cf::test
