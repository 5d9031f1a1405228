/*
 * Checks what a group does to an imported item: PerformOverrides rewrites members of the HDItem it
 * is given and returns how many overrides it applied, while AddToHistory keeps a bounded list of
 * events. cartFrom supplies items with known old values, so a changed member and an untouched one
 * can be told apart. A table of cases tries the overrides, each case with a new group and item,
 * against the settings of a real store in a temporary home. The tag test also installs a fixed
 * clock, which it has to take away again.
 */
#include "engine/importergroup.h"
#include "platform/clock.h"
#include "platform/helpers/systeminfo.h"
#include "platform/store/trackvaultsettings.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/localdates.h"
#include "support/temphome.h"

#include <functional>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Content type 2 and category 4 are neither the "no override" value -1 nor any value a case sets,
// so a case can see whether they were left alone. The file tags are filled from sourceFile, which
// is why it is a file URL.
HDItem cartFrom(const QString& sourceFile, float endMarker = 180, float extro = 170) {
    HDItem item(HDItem::StoreFacts{"123", "123.wav", true, sourceFile, 1.0, 0, {}, -1});
    item.Title = "Old title";
    item.Artist(1) = "Old artist";
    item.Description(1) = "Old description";
    item.EndMarker(1) = endMarker;
    item.Extro(1) = extro;
    item.IntroStart(1) = 0;
    item.IntroEnd(1) = 0;
    item.ContentType = 2;
    item.Category = 4;
    item.Command(1).CommandText = "old";
    return item;
}

TEST(ImporterGroup, ANewGroupStartsWithItsDefaultsAndOverridesNothing) {
    const cImporterGroup group;
    EXPECT_TRUE(group.Enabled);
    EXPECT_TRUE(group.UseArchiveBit);
    EXPECT_FALSE(group.CheckCurrent);
    EXPECT_FALSE(group.ImportNumberedFiles);
    // For the intro points -1 means no override, since 0 is a valid time that counts as one.
    EXPECT_EQ(group.OverrideIntroStart, -1);
    EXPECT_EQ(group.OverrideIntroEnd, -1);
    EXPECT_EQ(group.OverrideExtro, -1);
    EXPECT_EQ(group.OverrideExtroType, 0);
    EXPECT_EQ(group.OverrideContentType, -1);
    EXPECT_EQ(group.OverrideCategory, -1);
    EXPECT_EQ(group.OverrideBackColour, 0x8000000Fu);
    EXPECT_FALSE(group.OverrideBackColourEnabled);
    EXPECT_EQ(group.OverrideTextColour, 0x80000012u);
    EXPECT_FALSE(group.OverrideTextColourEnabled);
    EXPECT_EQ(group.OverrideNormalise, 0);
    EXPECT_EQ(group.NormaliseMode, -1);
    EXPECT_EQ(group.DBImportType, 7);
    EXPECT_EQ(group.DBImportCategory, -1);
    EXPECT_TRUE(group.GroupName.isEmpty() && group.Path.isEmpty() && group.StartHDRef.isEmpty());
    EXPECT_TRUE(group.History().empty());

    HDItem item = cartFrom("file:///In/Song.mp3");
    const HDItem before = item;
    // With no override set there is nothing to look up, so null settings must be accepted.
    EXPECT_EQ(group.PerformOverrides(&item, nullptr), 0);
    EXPECT_EQ(item.Title, before.Title);
    EXPECT_EQ(item.Extro(1), before.Extro(1));
    EXPECT_EQ(item.Category, before.Category);
    // A null item gives a count of 0 instead of being used.
    EXPECT_EQ(group.PerformOverrides(nullptr, nullptr), 0);
}

// Overrides against a real store's settings: content type 0 is "Music" and categories are in use.
class PerformOverrides : public ::testing::Test {
protected:
    PerformOverrides() : store(home.file("Store")) {}
    const ITrackvaultSettings* settings() { return store.Settings(); }

    // Declared before the store because members are built in this order and destroyed in reverse:
    // the folder has to exist before the store opens in it and outlast it.
    TempHome home;
    TrackvaultStore store;
};

// endMarker and extro are the item's values before the override. count is the expected return
// value, which can be 1 even when the member keeps its old value, as with the automatic extro.
struct OverrideCase {
    const char* name;
    std::function<void(cImporterGroup&)> setUp;
    float endMarker;
    float extro;
    int count;
    std::function<void(const HDItem&)> check;
};

TEST_F(PerformOverrides, EachOverrideChangesItsMemberAndCounts) {
    // The content type cases rely on these two facts, so the test stops here if the store does not
    // provide them.
    ASSERT_EQ(settings()->FindContentType("Music", true), 0);
    ASSERT_TRUE(settings()->UseCategories());
    const std::vector<OverrideCase> cases = {
        {"absolute extro beyond the end stops at the end",
         [](cImporterGroup& g) {
             // Type 1 is a time from the start: 5 lies past the end marker at 3, so the extro
             // becomes 3.
             g.OverrideExtro = 5;
             g.OverrideExtroType = 1;
         },
         3, 2, 1, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 3); }},
        {"relative extro counts back from the end",
         [](cImporterGroup& g) {
             // Type 2 is a distance from the end marker: 180 - 5 = 175.
             g.OverrideExtro = 5;
             g.OverrideExtroType = 2;
         },
         180, 170, 1, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 175); }},
        {"relative extro before the start stops at a tenth",
         [](cImporterGroup& g) {
             // 180 - 200 would be -20, which is raised to 0.1 rather than to 0.
             g.OverrideExtro = 200;
             g.OverrideExtroType = 2;
         },
         180, 170, 1, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 0.1f); }},
        {"an extro of 0 is no override",
         [](cImporterGroup& g) {
             // Unlike an intro start of 0, which counts, an extro time of 0 switches the override
             // off although a type is set.
             g.OverrideExtro = 0;
             g.OverrideExtroType = 1;
         },
         180, 170, 0, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 170); }},
        {"automatic extro counts without changing the extro",
         [](cImporterGroup& g) {
             g.OverrideExtro = 4;
             g.OverrideExtroType = 3;
         },
         180, 170, 1, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 170); }},
        {"intro end stays a hundredth below the extro", [](cImporterGroup& g) { g.OverrideIntroEnd = 10; },
         180, 8, 1, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.IntroEnd(1), 7.99f); }},
        {"intro start stops at the extro", [](cImporterGroup& g) { g.OverrideIntroStart = 10; }, 180, 8, 1,
         [](const HDItem& i) { EXPECT_FLOAT_EQ(i.IntroStart(1), 8); }},
        {"intro start 0 counts", [](cImporterGroup& g) { g.OverrideIntroStart = 0; }, 180, 8, 1,
         [](const HDItem& i) { EXPECT_FLOAT_EQ(i.IntroStart(1), 0); }},
        {"intro end follows the new intro start",
         [](cImporterGroup& g) {
             // The end is compared with the start just set, not the old one: 1 lies before 3, so
             // it is raised to 3. Both overrides count although one was adjusted.
             g.OverrideIntroStart = 3;
             g.OverrideIntroEnd = 1;
         },
         180, 8, 2,
         [](const HDItem& i) {
             EXPECT_FLOAT_EQ(i.IntroStart(1), 3);
             EXPECT_FLOAT_EQ(i.IntroEnd(1), 3);
         }},
        {"content type music sets the category, -1 too",
         [](cImporterGroup& g) {
             // Music is the one type here that carries the category along, so the old 4 is
             // replaced even by -1. The pair counts once.
             g.OverrideContentType = 0;
             g.OverrideCategory = -1;
         },
         180, 170, 1,
         [](const HDItem& i) {
             EXPECT_EQ(i.ContentType, 0);
             EXPECT_EQ(i.Category, -1);
         }},
        {"another content type leaves the category",
         [](cImporterGroup& g) {
             // Type 3 is not Music, so category 1 is ignored and the old 4 stays.
             g.OverrideContentType = 3;
             g.OverrideCategory = 1;
         },
         180, 170, 1,
         [](const HDItem& i) {
             EXPECT_EQ(i.ContentType, 3);
             EXPECT_EQ(i.Category, 4);
         }},
        {"a category without a content type sets nothing", [](cImporterGroup& g) { g.OverrideCategory = 1; },
         180, 170, 0, [](const HDItem& i) { EXPECT_EQ(i.Category, 4); }},
        {"colours only when switched on",
         [](cImporterGroup& g) {
             // The text colour is given but not enabled, so it is neither applied nor counted. The
             // back colour alone makes the count 1.
             g.OverrideBackColour = 255;
             g.OverrideBackColourEnabled = true;
             g.OverrideTextColour = 65280;
         },
         180, 170, 1,
         [](const HDItem& i) {
             EXPECT_EQ(i.BackColour, 255u);
             EXPECT_EQ(i.TextColour, kColourButtonText);
         }},
        {"text colour",
         [](cImporterGroup& g) {
             g.OverrideTextColour = 65280;
             g.OverrideTextColourEnabled = true;
         },
         180, 170, 1, [](const HDItem& i) { EXPECT_EQ(i.TextColour, 65280u); }},
        {"command text without tag replacement",
         [](cImporterGroup& g) { g.OverrideCommand = "PLAY <FILENAME>"; }, 180, 170, 1,
         [](const HDItem& i) { EXPECT_EQ(i.Command(1).CommandText, "PLAY <FILENAME>"); }},
        {"artist and description take tags",
         [](cImporterGroup& g) {
             // Tags match in either case. The URL becomes a plain path, and FILEPATH is the folder
             // without a closing slash.
             g.OverrideArtist = "<fileextension>";
             g.OverrideDescription = "<FILEFULLNAME>|<FILENAME>|<FILEPATH>";
         },
         180, 170, 2,
         [](const HDItem& i) {
             EXPECT_EQ(i.Artist(1), "mp3");
             EXPECT_EQ(i.Description(1), "/In/Song.mp3|Song.mp3|/In");
         }},
        {"everything at once counts ten",
         [](cImporterGroup& g) {
             // Extro, intro start, intro end, title, artist, description, content type, two
             // colours and command make ten; the extro's time and type count as one. The extro
             // ends at 180 - 2 = 178.
             g.OverrideExtro = 2;
             g.OverrideExtroType = 2;
             g.OverrideIntroStart = 1;
             g.OverrideIntroEnd = 2;
             g.OverrideTitle = "t";
             g.OverrideArtist = "a";
             g.OverrideDescription = "d";
             g.OverrideContentType = 1;
             g.OverrideBackColourEnabled = true;
             g.OverrideTextColourEnabled = true;
             g.OverrideCommand = "c";
         },
         180, 170, 10, [](const HDItem& i) { EXPECT_FLOAT_EQ(i.Extro(1), 178); }},
    };
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.name);
        cImporterGroup group;
        c.setUp(group);
        HDItem item = cartFrom("file:///In/Song.mp3", c.endMarker, c.extro);
        EXPECT_EQ(group.PerformOverrides(&item, settings()), c.count);
        c.check(item);
    }
}

TEST_F(PerformOverrides, TitleTagsMatchRegardlessOfCaseAndTakeTheCurrentMoment) {
    FakeClock clock(QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9)));
    // From here on the time tags read this fixed moment, so the expected texts can be written out
    // exactly.
    setClock(&clock);
    cImporterGroup group;
    group.OverrideTitle = "<filetitle> - <COMPUTERNAME>";
    HDItem item = cartFrom("file:///In/Song.mp3");
    EXPECT_EQ(group.PerformOverrides(&item, settings()), 1);
    EXPECT_EQ(item.Title, "Song - " + SystemInfo::Instance().ComputerName());

    // A tag that is not known stays in the text as typed, brackets included.
    group.OverrideTitle = "<CurrentTime> <CURRENTDATETIMEXML> <NoSuchTag>";
    group.PerformOverrides(&item, settings());
    EXPECT_EQ(item.Title, "14:05:09 2026-12-17T14:05:09 <NoSuchTag>");

    group.OverrideTitle = "<CURRENTDATE>|<CURRENTDATETIME>";
    group.PerformOverrides(&item, settings());
    EXPECT_EQ(item.Title, FormatShortDate(clock.now().date()) + "|" + FormatGeneralDate(clock.now()));
    // Minutes and seconds are checked without the hour, whose form depends on the locale (14 or
    // 2).
    EXPECT_TRUE(item.Title.contains(":05:09")) << item.Title.toStdString();
    // The clock is a local variable, so the pointer has to be cleared before it goes out of scope.
    // The checks above are all EXPECT, which never return early and skip this.
    setClock(nullptr);
}

TEST(ImporterGroupHistory, KeepsTheNewest300LinesOldestFirst) {
    cImporterGroup group;
    const QDateTime start(QDate(2026, 12, 17), QTime(9, 0));
    for (int i = 1; i <= 301; ++i)
        group.AddToHistory(start.addSecs(i), "line " + QString::number(i));
    ASSERT_EQ(group.History().size(), 300u);
    EXPECT_EQ(group.History().front().EventInfo, "line 2");
    EXPECT_EQ(group.History().front().EventDate, start.addSecs(2));
    EXPECT_EQ(group.History().back().EventInfo, "line 301");
}

} // namespace
} // namespace cf::test
