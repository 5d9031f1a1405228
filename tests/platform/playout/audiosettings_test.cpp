/*
 * Checks what AudioSettings holds after LoadProfile: the defaults where a profile has no file,
 * otherwise the values of its ini file, with nothing left from the profile loaded before. The
 * tests write that file at the path settingsFile() gives, inside a temporary home, and then load
 * the profile by name. The same object also takes a number of players set in memory, which must
 * never reach the file. Names that could lead out of the profiles' folder are refused by both
 * settingsFile() and LoadProfile().
 */
#include "platform/playout/audiosettings.h"
#include "platform/playout/profilename.h"
#include "platform/settings/folders.h"
#include "support/temphome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using cf::AudioSettings;

namespace {

class AudioSettingsTest : public ::testing::Test {
protected:
    static void writeSettings(const QString& profile, const QByteArray& text) {
        cf::test::writeFile(AudioSettings::settingsFile(profile), text);
    }

    // Members are constructed in this order, so the temporary home is in place before the settings
    // object exists.
    cf::test::TempHome home;
    AudioSettings settings;
};

void expectDefaults(AudioSettings& settings) {
    EXPECT_EQ(settings.NumberPlayers(), AudioSettings::kDefaultNumberPlayers);
    EXPECT_TRUE(settings.UseStoreFormat());
    EXPECT_EQ(settings.Format().BitsPerSample, 16);
    EXPECT_EQ(settings.Format().FileType, cf::kAudioTypeNone);
    EXPECT_TRUE(settings.Format().FormatText.isEmpty());
}

} // namespace

TEST_F(AudioSettingsTest, StartsWithTheDefaults) {
    expectDefaults(settings);
}

TEST_F(AudioSettingsTest, AProfileWithoutSettingsLoadsTheDefaults) {
    // A missing file counts as success: a profile that was never configured is an ordinary case,
    // not an error.
    EXPECT_TRUE(settings.LoadProfile("Default", 0, 12));
    expectDefaults(settings);
    EXPECT_FALSE(QFileInfo::exists(AudioSettings::settingsFile("Default"))) << "loading writes nothing";
}

TEST_F(AudioSettingsTest, ReadsTheProfilesFile) {
    EXPECT_TRUE(AudioSettings::settingsFile("Studio A")
                    .startsWith(cf::Folders::commonAppData() + "/Halvane/Orvell v3/Profiles/Studio A/"));
    // The section is in lower case here and in mixed case in the other tests, so its name must be
    // matched without regard to case.
    writeSettings("Studio A",
                  "[audiosettings]\nNumberPlayers=4\nUseStoreFormat=0\nFormat=PCM 48 kHz 16 bit\n");
    EXPECT_TRUE(settings.LoadProfile("Studio A", 0, 12));
    EXPECT_EQ(settings.NumberPlayers(), 4);
    EXPECT_FALSE(settings.UseStoreFormat());
    EXPECT_EQ(settings.Format().FormatText, "PCM 48 kHz 16 bit");
    EXPECT_EQ(settings.Format().BitsPerSample, 16);
}

TEST_F(AudioSettingsTest, AnotherProfileCarriesNothingOver) {
    writeSettings("One", "[AudioSettings]\nNumberPlayers=6\nUseStoreFormat=0\nFormat=x\n");
    ASSERT_TRUE(settings.LoadProfile("One", 0, 12));
    // Changed in memory and found in no file: the next load must reset the whole format, not just
    // the values that have a key in the ini file.
    settings.Format().BitsPerSample = 24;
    EXPECT_TRUE(settings.LoadProfile("Two", 0, 12));
    expectDefaults(settings);
}

// Zero, a negative number and a text that is no number are each dropped in favour of the default,
// while the load itself still succeeds. The setter follows the same rule: its 0 leaves the number
// as it was.
TEST_F(AudioSettingsTest, ANumberOfPlayersBelowOneIsIgnored) {
    for (const QByteArray& value : {QByteArray("0"), QByteArray("-3"), QByteArray("many")}) {
        writeSettings("P", "[AudioSettings]\nNumberPlayers=" + value + "\n");
        ASSERT_TRUE(settings.LoadProfile("P", 0, 12));
        EXPECT_EQ(settings.NumberPlayers(), AudioSettings::kDefaultNumberPlayers) << value.constData();
    }
    settings.NumberPlayers(0);
    EXPECT_EQ(settings.NumberPlayers(), AudioSettings::kDefaultNumberPlayers);
}

TEST_F(AudioSettingsTest, AnOverriddenNumberOfPlayersHoldsForTheRunOnly) {
    writeSettings("P", "[AudioSettings]\nNumberPlayers=3\n");
    ASSERT_TRUE(settings.LoadProfile("P", 0, 12));
    settings.NumberPlayers(8);
    EXPECT_EQ(settings.NumberPlayers(), 8);
    EXPECT_EQ(cf::test::readFile(AudioSettings::settingsFile("P")), "[AudioSettings]\nNumberPlayers=3\n");
    // A fresh object shows what a restart would see: 3 from the file, not the 8 set in memory.
    AudioSettings next;
    ASSERT_TRUE(next.LoadProfile("P", 0, 12));
    EXPECT_EQ(next.NumberPlayers(), 3);
}

TEST_F(AudioSettingsTest, ANameThatIsNotPlainReadsNothingOutsideTheProfiles) {
    // A settings file where "../Elsewhere" would lead.
    cf::test::writeFile(QDir::cleanPath(cf::profileDataFolder("../Elsewhere") + "/AudioSettings.ini"),
                        "[AudioSettings]\nNumberPlayers=9\n");
    // Covers both kinds of separator, the two dot names, the empty name and a control character.
    // If "../Elsewhere" were followed, the players would read 9 and expectDefaults would fail.
    for (const QString& name : {QString("../Elsewhere"), QString(".."), QString("."), QString(""),
                                QString("a/b"), QString("a\\b"), QString("Tab\there")}) {
        EXPECT_TRUE(AudioSettings::settingsFile(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(settings.LoadProfile(name, 0, 12)) << name.toStdString();
        expectDefaults(settings);
    }
    EXPECT_TRUE(cf::isPlainProfileName("Studio A (late)"));
    // Leading dots are fine as long as the name as a whole is not "." or "..".
    EXPECT_TRUE(cf::isPlainProfileName("..hidden"));
}
