/*
 * Follows EnsureEmbeddedDefault() through the starts of a station, each test in a temporary home
 * of its own. The first start makes a profile, an audio store, a station database and a directory
 * user, and these are then opened through their own classes to show that they work together.
 * Whether a profile is recorded decides about later starts: with one present the answer is
 * AlreadySetUp and nothing is made. A start that fails records no profile, so the next one tries
 * again.
 */
#include "platform/directory/hvdirectory.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/playout/profilelibrary.h"
#include "platform/playout/profilename.h"
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/trackvaultstore.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Profiles are registry keys below kProfilesKey, one for each name; tests use this path to look
// behind the library's back.
QString profileKey(const QString& name) {
    return ProfileLibrary::kProfilesKey + "\\" + name;
}

// Returns just the status, so callers can check for success or for failure; the database object is
// gone again on return.
int openDefaultDatabase() {
    StationDatabase database;
    return database.Open(QString(), "SQLite", "Default", 3);
}

TEST(EmbeddedDefault, TheFirstStartCreatesAWorkingDefault) {
    TempHome home;
    ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);

    ProfileLibrary library;
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "Default");
    EXPECT_TRUE(
        QFileInfo::exists(profileDataFolder("Default") + "/Trackvault/" + TrackvaultStore::kDatabaseFile));
    EXPECT_EQ(openDefaultDatabase(), kStationDBOpened);

    StationDatabase database;
    ASSERT_EQ(database.Open(QString(), "SQLite", "Default", 3), kStationDBOpened);
    EXPECT_EQ(database.ItemCount(), 0);

    ScriptedPrompt prompt;
    HVDirectory directory;
    // The tests carry on with the directory after a false result, so false must not be read as a
    // failure here.
    ASSERT_FALSE(directory.OpenDefaultDirectory(false));
    ASSERT_EQ(directory.LoginTool("", "", 2, "Cartfeeder", 0), kLoginAllowed);
    const auto user = directory.CurrentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Name(), HVDirectory::osLoginName());
    // The rights run from cart 1 to 99999: both ends and a value between are allowed, and 100000,
    // the first one past the end, is not.
    for (int cart : {1, 500, 99999})
        EXPECT_TRUE(user->Rights().CanEditCart(cart)) << cart;
    EXPECT_FALSE(user->Rights().CanEditCart(100000));
}

TEST(EmbeddedDefault, TheSecondStartCreatesNothing) {
    TempHome home;
    ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
    // What the station did since: the database removed on purpose must not come back.
    ASSERT_TRUE(QFile::remove(StationDatabaseFolder::defaultFolder() + "/Default.sqlite"));
    EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::AlreadySetUp);
    EXPECT_NE(openDefaultDatabase(), kStationDBOpened);
    // Still one profile, so the second call did not add another entry either.
    EXPECT_EQ(ProfileLibrary::Profiles(ProfileLibrary::kProfilesKey).size(), 1);
}

// Any profile, not just one called Default, marks the station as set up. The registry entry alone
// is enough, and neither the profile folder, the databases nor the directory file may then appear.
TEST(EmbeddedDefault, AnExistingProfileIsLeftAsItIs) {
    TempHome home;
    ASSERT_TRUE(
        Registry::writeString(RegistryHive::CurrentUser, profileKey("Studio"), "DisplayName", "On Air"));
    EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::AlreadySetUp);
    EXPECT_FALSE(Registry::keyExists(RegistryHive::CurrentUser, profileKey("Default")));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, profileKey("Studio"), "DisplayName", ""),
              "On Air");
    EXPECT_FALSE(QDir(profileDataFolder("Default")).exists());
    EXPECT_FALSE(QFileInfo::exists(StationDatabaseFolder::defaultFolder()));
    EXPECT_FALSE(QFileInfo::exists(HVDirectory::defaultDirectoryFile()));
}

TEST(EmbeddedDefault, AUserTheDirectoryKnowsKeepsTheirRights) {
    TempHome home;
    {
        // The block closes this directory before EnsureEmbeddedDefault() works on the same one.
        HVDirectory directory;
        ASSERT_FALSE(directory.OpenDefaultDirectory(false));
        ASSERT_TRUE(directory.AddUser(HVDirectory::osLoginName(), {{100, 199}}));
        ASSERT_TRUE(directory.AddUser("bob", {{1, 5}}));
    }
    // The outcome is Created although a directory already exists, because no profile is recorded
    // yet.
    ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
    HVDirectory directory;
    ASSERT_FALSE(directory.OpenDefaultDirectory(false));
    const QList<DirectoryUserEntry> users = directory.Users();
    // Two users as before: the login name was recognised and not entered a second time. Its range
    // must still be 100 to 199 and not the full range a new user gets.
    ASSERT_EQ(users.size(), 2);
    for (const DirectoryUserEntry& user : users) {
        if (user.name == HVDirectory::osLoginName()) {
            EXPECT_EQ(user.ranges, (QList<CartRange>{{100, 199}}));
        }
    }
}

TEST(EmbeddedDefault, AFailedFirstStartRecordsNoProfileAndIsCompletedLater) {
    TempHome home;
    // Something in the way of the station databases' folder: the first start fails part-way.
    const QString databases = StationDatabaseFolder::defaultFolder();
    // A plain file under the folder's name keeps the folder from being created.
    writeFile(databases, "not a folder");
    const EmbeddedDefaultResult failed = EnsureEmbeddedDefault();
    EXPECT_EQ(failed.outcome, EmbeddedDefaultResult::Failed);
    EXPECT_FALSE(failed.error.isEmpty());
    // This is what makes the retry possible: had the profile been recorded before the failure, the
    // next start would answer AlreadySetUp and leave the station without a database.
    EXPECT_FALSE(Registry::keyExists(RegistryHive::CurrentUser, profileKey("Default")));

    ASSERT_TRUE(QFile::remove(databases));
    EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
    EXPECT_EQ(openDefaultDatabase(), kStationDBOpened);
}

} // namespace
} // namespace cf::test
