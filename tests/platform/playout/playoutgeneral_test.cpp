/*
 * Tests SpinworkGeneral, through which a loaded profile's audio store, station database, play logs
 * and file locations are reached. Most of its answers depend on order: until Initialise()
 * succeeds, settings and file lists that belong to a profile are empty and saving or applying
 * fails. Changed locations pass through three steps, the dialog, SaveProfile() and
 * ApplySettings(), and a second SpinworkGeneral shows what was really stored. The dialog is a
 * static hook shared by all instances, so the tests that set it clear it again.
 */
#include "platform/playout/audiosettings.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/playout/profilelibrary.h"
#include "platform/playout/profilename.h"
#include "platform/settings/registry.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/trackvaultstore.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

QString profileKey(const QString& name) {
    return ProfileLibrary::kProfilesKey + "\\" + name;
}

// A fresh home after the first start made its default profile.
class PlayoutGeneralTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp() keeps the test body from running, so the tests can rely on the
    // default profile being there.
    void SetUp() override { ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created); }

    // Declared first so that `general` is constructed inside the temporary home and destroyed
    // before it.
    TempHome home;
    SpinworkGeneral general;
};

TEST_F(PlayoutGeneralTest, InitialiseLoadsTheDefaultProfileWithAUsableStore) {
    // The audio object exists before any profile does, and Initialise() must fill this same
    // object: callers keep the pointer and the settings they attached to it.
    const std::shared_ptr<IPlayoutAudio> audio = general.Audio();
    AudioSettings settings;
    // Start-up hands the audio settings to the store before the profile is loaded.
    audio->setAudioSettings(&settings);
    EXPECT_EQ(audio->Settings(), nullptr);
    EXPECT_FALSE(audio->IsValidCart("1"));

    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    EXPECT_EQ(general.Audio(), audio);
    EXPECT_EQ(audio->AudioSettings(), &settings);
    EXPECT_NE(audio->Settings(), nullptr);
    EXPECT_EQ(audio->DataFolder(), profileDataFolder("Default") + "/Trackvault");
    EXPECT_EQ(audio->MaxCartReference(0), "99999");
    // A new store is empty, so the search that starts at cart 1 ends there as well.
    EXPECT_EQ(audio->FindFirstEmptyCart("1"), "1");

    WaveSpec spec;
    spec.seconds = 0.25;
    writeWave(home.file("in/song.wav"), spec);
    ASSERT_TRUE(audio->ImportAudioFile(0, "1", home.file("in/song.wav"), 0x64, -1));
    EXPECT_TRUE(audio->GetCartItem("1")->AudioFileExists());
    EXPECT_TRUE(QFileInfo::exists(audio->GetAudioFilePath("1")));
}

// Covers an unknown name, one that leads outside, an empty one and one with a separator. Asking
// for a missing profile must not create its folder, and with none loaded there is nothing to
// apply.
TEST_F(PlayoutGeneralTest, AProfileThatDoesNotExistIsNotLoaded) {
    for (const QString& name : {QString("Studio"), QString("../Default"), QString(""), QString("a/b")})
        EXPECT_FALSE(general.Initialise(name, true, true, true)) << name.toStdString();
    EXPECT_FALSE(QDir(profileDataFolder("Studio")).exists());
    EXPECT_FALSE(general.ApplySettings(nullptr, true));
}

TEST_F(PlayoutGeneralTest, SettingsSixAndEightOpenTheDefaultStationDatabase) {
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    EXPECT_EQ(general.GetSetting(6), StationDatabaseFolder::defaultFolder());
    EXPECT_EQ(general.GetSetting(8), "SQLite");
    const std::unique_ptr<IStationDatabase> database = general.StationDatabase();
    // The folder and type go from GetSetting() into Open() unchanged, so settings 6 and 8 must
    // keep a form that Open() understands. Here 0 means opened.
    ASSERT_EQ(database->Open(general.GetSetting(6), general.GetSetting(8), "Default", 3), 0);
    EXPECT_EQ(database->Info().Name(), "Default");
    DBCategoryRecord record;
    EXPECT_FALSE(database->Categories().GetCategory(7, 1, record));
    database->Close();
    // Opening does not create: a name without a database in the same folder gives an error code.
    EXPECT_NE(general.StationDatabase()->Open(general.GetSetting(6), general.GetSetting(8), "Other", 3), 0);
}

TEST_F(PlayoutGeneralTest, SettingOneIsTheProfilesFolderOnceOneIsLoaded) {
    EXPECT_EQ(general.GetSetting(1), "");
    EXPECT_TRUE(general.GetFileList(1).isEmpty());
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    EXPECT_EQ(general.GetSetting(1), profileDataFolder("Default"));
    EXPECT_EQ(general.GetSetting(2), "");
    writeFile(profileDataFolder("Default") + "/AudioSettings.ini", "[AudioSettings]\n");
    // The list holds exactly the file just written; the store's folder, which lies in the same
    // place, is not listed.
    EXPECT_EQ(general.GetFileList(1), QStringList{profileDataFolder("Default") + "/AudioSettings.ini"});
}

TEST_F(PlayoutGeneralTest, FileList256IsTheStoresInformation) {
    EXPECT_TRUE(general.GetFileList(256).isEmpty());
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    const QStringList files = general.GetFileList(256);
    ASSERT_FALSE(files.isEmpty());
    // The store's database file comes first, and callers may count on that place; whatever follows
    // has to be an existing file.
    EXPECT_EQ(files.front(), general.Audio()->DataFolder() + "/" + TrackvaultStore::kDatabaseFile);
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    // A number without a list of its own gives an empty list, even with a profile loaded.
    EXPECT_TRUE(general.GetFileList(7).isEmpty());
}

TEST_F(PlayoutGeneralTest, PlayLogsAreEmptyOnAFreshProfileAndFollowTheDays) {
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    // Days are counted from 30 December 1899 as day 0, the way OLE dates are, which makes 17
    // December 2026 day 46373.
    const QDate dayZero(1899, 12, 30);
    const int today = static_cast<int>(dayZero.daysTo(QDate(2026, 12, 17)));
    EXPECT_TRUE(general.PlayLogs().GetPlayLogFiles(today - 1, today).isEmpty());

    const QString folder = SpinworkGeneral::playLogFolder("Default");
    // Three names are dates with the right ending; "notes.log" has no date and the .txt file has
    // the wrong ending, so neither may ever be listed.
    for (const char* name :
         {"2026-12-15.log", "2026-12-16.log", "2026-12-17.log", "notes.log", "2026-12-16.txt"})
        writeFile(folder + "/" + name, "x");
    // Both ends of the range belong to it: days 46372 to 46373 give the logs of the 16th and the
    // 17th, in the order of the days, and leave out the 15th.
    EXPECT_EQ(general.PlayLogs().GetPlayLogFiles(today - 1, today),
              (QStringList{folder + "/2026-12-16.log", folder + "/2026-12-17.log"}));
    // 2958465 is 31 December 9999 in this count, so the range takes in every dated log.
    EXPECT_EQ(general.PlayLogs().GetPlayLogFiles(0, 2958465).size(), 3);
    // A range whose end lies before its start is empty; the two days are not swapped.
    EXPECT_TRUE(general.PlayLogs().GetPlayLogFiles(today, today - 1).isEmpty());
}

TEST_F(PlayoutGeneralTest, FileLocationsAreAnsweredFalseWithoutAWindowOrProfile) {
    // This hook would confirm at once, so the false below comes from the missing profile and not
    // from the dialog.
    SpinworkGeneral::setFileLocationsDialog([](FileLocations&, QObject*) { return true; });
    EXPECT_FALSE(general.FileLocationsDialog(true, -1, -1));
    EXPECT_FALSE(general.SaveProfile("Default", true));
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    // With a profile loaded, two ways remain to get no answer: no dialog is set, or the dialog
    // returns nullopt because it could not be shown.
    SpinworkGeneral::setFileLocationsDialog({});
    EXPECT_FALSE(general.FileLocationsDialog(true, -1, -1));
    SpinworkGeneral::setFileLocationsDialog([](FileLocations&, QObject*) { return std::nullopt; });
    EXPECT_FALSE(general.FileLocationsDialog(true, -1, -1));
    SpinworkGeneral::setFileLocationsDialog({});
}

TEST_F(PlayoutGeneralTest, ConfirmedLocationsAreSavedForTheProfileAndApplied) {
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    const QString moved = home.file("Elsewhere/Trackvault");
    const QString databases = home.file("Elsewhere/Databases");
    // The hook captures local variables by reference and is kept in static storage, so it has to
    // be cleared before this test returns.
    SpinworkGeneral::setFileLocationsDialog([&](FileLocations& locations, QObject*) -> std::optional<bool> {
        EXPECT_EQ(locations.trackvaultFolder, profileDataFolder("Default") + "/Trackvault");
        locations = {moved, databases};
        return true;
    });
    ASSERT_TRUE(general.FileLocationsDialog(true, -1, -1));
    SpinworkGeneral::setFileLocationsDialog({});
    // The confirmed folder shows in the settings at once, before anything is saved or applied.
    EXPECT_EQ(general.GetSetting(6), databases);

    // Saving under a name other than the loaded profile's fails and must not leave a registry key,
    // which would count as a new profile.
    EXPECT_FALSE(general.SaveProfile("Studio", true));
    EXPECT_FALSE(Registry::keyExists(RegistryHive::CurrentUser, profileKey("Studio")));
    ASSERT_TRUE(general.SaveProfile("Default", true));
    // Applying is what makes the running store change over: its database file is then found in the
    // new folder.
    ASSERT_TRUE(general.ApplySettings(nullptr, true));
    EXPECT_EQ(general.Audio()->DataFolder(), moved);
    EXPECT_TRUE(QFileInfo::exists(moved + "/" + TrackvaultStore::kDatabaseFile));

    // Starts from nothing but the stored data, which proves that SaveProfile() wrote both folders.
    SpinworkGeneral later;
    ASSERT_TRUE(later.Initialise("Default", true, true, true));
    EXPECT_EQ(later.Audio()->DataFolder(), moved);
    EXPECT_EQ(later.GetSetting(6), databases);
}

TEST_F(PlayoutGeneralTest, ACancelledLocationsDialogChangesNothing) {
    ASSERT_TRUE(general.Initialise("Default", true, true, true));
    const FileLocations before = general.Locations();
    SpinworkGeneral::setFileLocationsDialog([](FileLocations& locations, QObject*) -> std::optional<bool> {
        // The dialog may edit the locations it is given and still be cancelled, so its changes
        // count only when it returns true.
        locations.trackvaultFolder = "/changed";
        return false;
    });
    EXPECT_FALSE(general.FileLocationsDialog(true, -1, -1));
    SpinworkGeneral::setFileLocationsDialog({});
    EXPECT_EQ(general.Locations(), before);
}

TEST_F(PlayoutGeneralTest, AStoreThatCannotBeOpenedFailsInitialise) {
    const QString blocked = home.file("blocked");
    writeFile(blocked, "a file where the store's folder should be");
    // Written straight to the registry, in the place where a profile's store folder is read from
    // at load, so that Initialise() itself meets the blocked path.
    ASSERT_TRUE(
        Registry::writeString(RegistryHive::CurrentUser, profileKey("Default"), "TrackvaultFolder", blocked));
    EXPECT_FALSE(general.Initialise("Default", true, true, true));
    // A failed load leaves no half-loaded profile: setting 1 stays empty, as it is before any
    // Initialise().
    EXPECT_EQ(general.GetSetting(1), "");
}

} // namespace
} // namespace cf::test
