/*
 * Drives the store's settings through a real store in a temporary folder: values go in through
 * apply() or straight into the database and are read back through the settings object. Opening the
 * store again between writing and reading shows what was kept on disk rather than in memory. Rows
 * are written by hand only while the store is closed. One test follows a setting onwards into an
 * import, where the default level decides the gain a cart gets.
 */
#include "platform/store/cartdatabase.h"
#include "platform/store/trackvaultsettings.h"
#include "storetestsupport.h"

#include <QFileInfo>

namespace cf::test {
namespace {

using SettingsTest = StoreTest;

TEST_F(SettingsTest, DefaultsOfANewStore) {
    ITrackvaultSettings& s = *store->Settings();
    EXPECT_GE(s.MaxContentTypeIndex(), 0);
    EXPECT_EQ(s.ContentTypeName(s.FindContentType("Music", true)), "Music");
    // The flag asks for a search that ignores case. With false the spelling must match exactly, so
    // "MUSIC" is not found below.
    EXPECT_EQ(s.FindContentType("MUSIC", true), s.FindContentType("Music", false));
    EXPECT_EQ(s.FindContentType("MUSIC", false), -1);
    EXPECT_EQ(s.FindContentType("Nothing", true), -1);
    EXPECT_EQ(s.ContentTypeName(-1), "");
    EXPECT_EQ(s.ContentTypeName(s.MaxContentTypeIndex() + 1), "");
    EXPECT_TRUE(s.UseCategories());
    EXPECT_GE(s.MaxCategoryIndex(7), 0);
    EXPECT_FALSE(s.CategoryName(7, 0).isEmpty());
    // Type 7 takes the song categories. A type without categories answers -1, which leaves a loop
    // from 0 up to the maximum with nothing to do.
    EXPECT_EQ(s.MaxCategoryIndex(3), -1);
    EXPECT_EQ(s.DefaultNormaliseLevel(), 100);
    EXPECT_EQ(static_cast<TrackvaultSettings&>(s).SilenceThresholdDb(), -50);
    EXPECT_EQ(static_cast<TrackvaultSettings&>(s).ExtroThresholdDb(), -30);
    const AudioFormat f = s.StoreFormat(0);
    EXPECT_EQ(f.FileType, kAudioTypeWave);
    EXPECT_EQ(f.BitsPerSample, 16);
    EXPECT_FALSE(f.FormatText.isEmpty());
    EXPECT_FALSE(s.ShowSettingsDialog()); // no dialog without the GUI
}

TEST_F(SettingsTest, AppliedSettingsAreKeptInTheStore) {
    auto& settings = static_cast<TrackvaultSettings&>(*store->Settings());
    TrackvaultSettingsValues v = settings.values();
    v.contentTypes = {"Speech", "Music"};
    v.useCategories = false;
    v.songCategories = {"A", "B", "C"};
    v.defaultNormaliseLevel = 250; // kept within 1..100
    v.silenceThresholdDb = -62;
    v.extroThresholdDb = -24;
    settings.apply(v);
    open();
    // Opening again destroyed the store that the settings reference above belongs to, so the
    // settings have to be fetched anew from the new store.
    ITrackvaultSettings& s = *store->Settings();
    EXPECT_EQ(s.MaxContentTypeIndex(), 1);
    EXPECT_EQ(s.FindContentType("music", true), 1);
    EXPECT_FALSE(s.UseCategories());
    EXPECT_EQ(s.MaxCategoryIndex(7), 2);
    EXPECT_EQ(s.CategoryName(7, 2), "C");
    EXPECT_EQ(s.DefaultNormaliseLevel(), 100);
    EXPECT_EQ(static_cast<TrackvaultSettings&>(s).SilenceThresholdDb(), -62);
    EXPECT_EQ(static_cast<TrackvaultSettings&>(s).ExtroThresholdDb(), -24);
}

// Whatever the database holds (another version's values, a hand edit), the store works with levels it can
// use.
TEST_F(SettingsTest, NumbersAreKeptWithinTheirRangesAndUnreadableOnesTakeTheirDefaults) {
    // The expected numbers follow from three ranges: level 1 to 100, silence -100 to -20, extro
    // -80 to -3. So "85" stays 85 as a level but comes down to -20 and -3 for the thresholds,
    // while "-500" ends at the lower limits 1, -100 and -80. Text that is no number gives the
    // defaults 100, -50 and -30.
    const struct {
        const char* stored;
        int level;
        int silence;
        int extro;
    } cases[] = {
        {"-75", 1, -75, -75}, {"0", 1, -20, -3},       {"-500", 1, -100, -80},
        {"", 100, -50, -30},  {"loud", 100, -50, -30}, {"85", 85, -20, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store.reset();
        {
            CartDatabase db(dataFolder() + "/" + TrackvaultStore::kDatabaseFile);
            db.transact([&] {
                for (const char* key : {"DefaultNormaliseLevel", "SilenceThreshold", "ExtroThreshold"}) {
                    db.setSetting(key, c.stored);
                }
            });
        }
        open();
        const auto& s = static_cast<const TrackvaultSettings&>(*store->Settings());
        EXPECT_EQ(s.DefaultNormaliseLevel(), c.level);
        EXPECT_EQ(s.SilenceThresholdDb(), c.silence);
        EXPECT_EQ(s.ExtroThresholdDb(), c.extro);

        // The values a dialog hands over are held to the same ranges.
        bool number = false;
        const int value = QString(c.stored).toInt(&number);
        // The empty text and "loud" stop here, since apply() takes integers and cannot be handed
        // an unreadable value.
        if (number) {
            TrackvaultSettingsValues v = s.values();
            v.defaultNormaliseLevel = v.silenceThresholdDb = v.extroThresholdDb = value;
            static_cast<TrackvaultSettings&>(*store->Settings()).apply(v);
            EXPECT_EQ(s.values().defaultNormaliseLevel, c.level);
            EXPECT_EQ(s.SilenceThresholdDb(), c.silence);
            EXPECT_EQ(s.ExtroThresholdDb(), c.extro);
        }
    }
}

TEST_F(SettingsTest, TheDefaultLevelIsWhatAnImportAskingForTheDefaultGets) {
    auto& settings = static_cast<TrackvaultSettings&>(*store->Settings());
    TrackvaultSettingsValues v = settings.values();
    v.defaultNormaliseLevel = 50;
    settings.apply(v);
    // The peak is 0.5 and the default level 50 asks for a peak of 0.5, so the gain is 1.0. Had the
    // import still used the initial default of 100, it would be 2.0.
    ASSERT_TRUE(import("1", wave("half.wav", 1.0, 0.5), -1));
    EXPECT_NEAR(store->GetCartItem("1")->NormaliseGain(), 1.0, 0.01);
}

TEST_F(SettingsTest, DataFolderIsTheOneGiven) {
    EXPECT_EQ(store->DataFolder(), dataFolder());
    EXPECT_TRUE(QFileInfo::exists(dataFolder() + "/Trackvault.db"));
    EXPECT_EQ(store->AudioSettings(), nullptr);
}

} // namespace
} // namespace cf::test
