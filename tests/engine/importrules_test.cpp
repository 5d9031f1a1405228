/*
 * Checks how an importer group's settings and a file's path decide what an import asks for, and
 * what happens to files and cart titles around it. The flag, level, parameter and path rules are
 * called as plain functions on a bare group or on strings; the sibling search needs only a
 * temporary folder. The other tests run on the ImportRoutinesTest fixture, which supplies an
 * importer, a watched folder and a fixed start time. Those that handle files call addGroup first,
 * because the number it returns selects the group whose history receives the outcome. They then
 * lay out files, call the importer, and compare the disk with that history and, for snapshots,
 * with the recorded captions.
 */
#include "engine/importergroup.h"
#include "engine/importroutines.h"
#include "importroutinestestsupport.h"
#include "support/casename.h"

#include <QFile>

namespace cf::test {
namespace {

// ---- import flags and normalisation level ----

struct FlagsCase {
    bool autoTop;
    bool checkCurrent;
    int extroType;
    int normaliseMode;
    // The complete expected value, compared without a mask, so a surplus bit fails the test just
    // as a missing one does.
    int flags;
};

class ImportFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(ImportFlags, FollowTheGroup) {
    const FlagsCase& c = GetParam();
    cImporterGroup group;
    group.AutoTop = c.autoTop;
    group.CheckCurrent = c.checkCurrent;
    group.OverrideExtroType = c.extroType;
    group.NormaliseMode = c.normaliseMode;
    EXPECT_EQ(AudioImportFlags(group), c.flags);
}

// Every row contains 0x64. The first row adds 0x80 with extro type 3, 0x100 for autoTop and 0x400
// with mode 1: 0x64 + 0x80 + 0x100 + 0x400 = 0x5E4. The second differs only in checkCurrent, which
// takes 0x100 away again and leaves 0x4E4, so autoTop counts only while checkCurrent is off.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFlags,
    ::testing::Values(FlagsCase{true, false, 3, 1, 0x5E4}, FlagsCase{true, true, 3, 1, 0x4E4},
                      FlagsCase{false, false, 0, -1, 0x64}, FlagsCase{false, false, 2, 0, 0x264},
                      FlagsCase{true, false, 1, 2, 0x164}, FlagsCase{false, true, 3, -1, 0xE4}),
    cf::test::NamedBy<FlagsCase>([](const FlagsCase& c) {
        // The word "recheck" in the case name stands for checkCurrent.
        return QString("autoTop %1 recheck %2 extro %3 mode %4")
            .arg(c.autoTop)
            .arg(c.checkCurrent)
            .arg(c.extroType)
            .arg(c.normaliseMode);
    }));

// A new group yields -1, the value that leaves the level to the store; an override such as 85 is
// passed on unchanged.
TEST(ImportNormaliseLevel, IsTheOverrideElseTheStoresDefault) {
    cImporterGroup group;
    EXPECT_EQ(ImportNormaliseLevel(group), -1);
    group.OverrideNormalise = 85;
    EXPECT_EQ(ImportNormaliseLevel(group), 85);
    // Handed over whatever the normalisation mode says.
    group.NormaliseMode = -1;
    EXPECT_EQ(ImportNormaliseLevel(group), 85);
}

// ---- parameter texts of the station database's imports ----

struct TransportParametersCase {
    int category;
    bool categoryName, typeName, genderName, eraName;
    // Serves twice: as the expected parameter text and as the text from which the case is named.
    const char* text;
};

class TransportParameters : public ::testing::TestWithParam<TransportParametersCase> {};

TEST_P(TransportParameters, HoldThePairsTheGroupAsksFor) {
    const TransportParametersCase& c = GetParam();
    cImporterGroup group;
    // The case holds an int while the group's category is set from a 16-bit value, so table
    // entries must stay within that range.
    group.DBImportCategory = static_cast<std::int16_t>(c.category);
    group.DBUseCategoryName = c.categoryName;
    group.DBUseTypeName = c.typeName;
    group.DBUseGenderName = c.genderName;
    group.DBUseEraName = c.eraName;
    EXPECT_EQ(TransportImportParameters(group), c.text);
}

// A setting that is off is left out altogether rather than written as "=0", and the pairs keep a
// fixed order with one space between them. Category -1 means none and gives no pair, but 0 is a
// real category: it still produces "ItemCategory=0". A test for a non-zero category would
// therefore break the third row.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportParameters,
    ::testing::Values(
        TransportParametersCase{5, true, false, false, true, "ItemCategory=5 UseCategoryName=1 UseEraName=1"},
        TransportParametersCase{-1, false, false, false, false, ""},
        TransportParametersCase{0, true, true, true, true,
                                "ItemCategory=0 UseCategoryName=1 UseTypeName=1 UseGenderName=1 "
                                "UseEraName=1"}),
    cf::test::NamedBy<TransportParametersCase>([](const TransportParametersCase& c) { return c.text; }));

// The zero-valued numbers are always spelled out here, unlike the switches in the transport text.
// Only the category is optional, and when set it goes in front: category 4 turns "ItemNumber=0
// ..." into "ItemCategory=4 ItemNumber=0 ...".
TEST(XmlParameters, NameTheCartAndTheCategoryWhenThereIsOne) {
    cImporterGroup group;
    EXPECT_EQ(XmlImportParameters(group, "123"),
              "ItemNumber=0 HDReference=123 ItemTitleNumber=0 AlbumNumber=0 "
              "ArtistNumber1=0 ArtistNumber2=0 ArtistNumber3=0");
    group.DBImportCategory = 4;
    EXPECT_TRUE(XmlImportParameters(group, "123").startsWith("ItemCategory=4 ItemNumber=0 HDReference=123 "));
}

// ---- sibling files ----

TEST(SiblingFiles, AreTheFilesOfTheSameNameWithAnotherExtension) {
    TempHome home;
    const QString in = home.file("In");
    // What follows "123 Song." may itself contain dots, so the .backup.zip file counts. The near
    // misses are a longer name, the bare name without an extension, another number, and a hidden
    // file with a leading dot.
    for (const char* name : {"123 Song.MP3", "123 Song.xml", "123 Song.txt", "123 Song.backup.zip",
                             "123 Songs.xml", "123 Song", "124 Song.xml", ".123 Song.xml"})
        writeFile(in + '/' + name, "x");
    // The folder and the link both have a matching name, so only their kind can keep them out of
    // the result: siblings are regular files.
    QDir().mkpath(in + "/123 Song.dir");
    ASSERT_TRUE(QFile::link(in + "/124 Song.xml", in + "/123 Song.lnk"));

    // The file as the checker names it may differ in case from the listing; it is never its own sibling.
    EXPECT_EQ(AudioSiblingFiles(in + "/123 song.mp3"),
              (QStringList{in + "/123 Song.backup.zip", in + "/123 Song.txt", in + "/123 Song.xml"}));
}

// The name comes from the cart's audio file and the extension from the sibling. Only the part
// after the last dot is taken, with its case kept, so "123 Song.backup.TXT" becomes "123.TXT".
TEST(SiblingFiles, GoBesideTheCartsAudioUnderTheCartsName) {
    EXPECT_EQ(SiblingDestination("/s/Audio/123.wav", "/in/123 Song.xml"), "/s/Audio/123.xml");
    EXPECT_EQ(SiblingDestination("/s/Audio/123.mp3", "/in/123 Song.backup.TXT"), "/s/Audio/123.TXT");
}

// ---- Failed! and Snapshots! paths ----

TEST(FailedAndSnapshotPaths, LieBesideTheFile) {
    EXPECT_EQ(FailedFolderPath("/in/sub/news.mp3"), "/in/sub/Failed!/news.mp3");
    // The time uses dashes because a colon is not allowed in Windows file names. Date and time
    // parts are padded to fixed widths, so 5 March gives "03-05" and names sort by time.
    EXPECT_EQ(SnapshotPath("/in/news.mp3", QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))),
              "/in/Snapshots!/2026-03-05 14-07-09 - news.mp3");
    EXPECT_EQ(SnapshotPath("/in/news.mp3", QDateTime(QDate(2026, 11, 25), QTime(9, 0, 0))),
              "/in/Snapshots!/2026-11-25 09-00-00 - news.mp3");
}

// ---- MoveToFailedFolder ----

using FailedFolder = ImportRoutinesTest;

// The history must hold exactly one line, so clearing away the older copy is not logged separately
// when the move succeeds.
TEST_F(FailedFolder, ANewerFileReplacesTheOlderOne) {
    const int group = addGroup();
    writeFile(inFolder("Failed!/news.mp3"), "old");
    writeFile(inFolder("news.mp3"), "new");
    EXPECT_TRUE(importer->MoveToFailedFolder(group, inFolder("news.mp3")));
    EXPECT_EQ(readFile(inFolder("Failed!/news.mp3")), "new");
    EXPECT_FALSE(QFileInfo::exists(inFolder("news.mp3")));
    EXPECT_EQ(history(group), QStringList{"Moved '" + inFolder("news.mp3") + "' to '" +
                                          inFolder("Failed!/news.mp3") + "' OK"});
    // Nothing else is left in the folder: no temporary name survives.
    EXPECT_EQ(QDir(inFolder("Failed!")).entryList(QDir::Files | QDir::Hidden), QStringList{"news.mp3"});
}

// Neither the file nor its "sub" folder exists beforehand. The Failed! folder is still created,
// parents included, because that step comes before the move that fails.
TEST_F(FailedFolder, AFileThatIsGoneMakesTheFolderAndLogsTheFailure) {
    const int group = addGroup();
    EXPECT_FALSE(importer->MoveToFailedFolder(group, inFolder("sub/gone.wav")));
    EXPECT_TRUE(QFileInfo(inFolder("sub/Failed!")).isDir());
    // Asserted rather than expected, since front() on an empty list is undefined and the test must
    // stop here instead.
    ASSERT_EQ(history(group).size(), 1);
    const QString line = history(group).front();
    EXPECT_TRUE(line.startsWith("Moved '" + inFolder("sub/gone.wav") + "' to '" +
                                inFolder("sub/Failed!/gone.wav") + "' Failed: "));
    EXPECT_GT(line.size(), QString("Moved '' to '' Failed: ").size() + 2 * inFolder("sub/gone.wav").size());
}

// A link named Failed! leads to another folder. The move must fail, leaving the file where it was
// and the link's target empty, so that files cannot end up outside the watched folder.
TEST_F(FailedFolder, ALinkedFailedFolderIsNotWrittenThrough) {
    const int group = addGroup();
    const QString elsewhere = home.file("Elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, inFolder("Failed!")));
    writeFile(inFolder("bad.wav"), "x");
    EXPECT_FALSE(importer->MoveToFailedFolder(group, inFolder("bad.wav")));
    EXPECT_TRUE(QFileInfo::exists(inFolder("bad.wav")));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(history(group).front().contains("' Failed: "));
}

// Removing the old copy is a step of its own ahead of the move. When it fails, the routine ends
// with its own message and no "Moved" line follows, which the history size of 1 confirms.
TEST_F(FailedFolder, AnExistingCopyThatCannotBeRemovedStopsTheMove) {
    const int group = addGroup();
    // A folder under the file's name cannot be removed as a file.
    QDir().mkpath(inFolder("Failed!/bad.wav"));
    writeFile(inFolder("bad.wav"), "x");
    EXPECT_FALSE(importer->MoveToFailedFolder(group, inFolder("bad.wav")));
    EXPECT_TRUE(QFileInfo::exists(inFolder("bad.wav")));
    ASSERT_EQ(history(group).size(), 1);
    // Only the beginning is compared, because the reason after the colon is left open.
    EXPECT_TRUE(history(group).front().startsWith("Couldn't remove existing file in Failed! folder '" +
                                                  inFolder("Failed!/bad.wav") + "' : "));
}

// ---- TakeSnapshot ----

using Snapshot = ImportRoutinesTest;

// The expected name can be written out because the fixture sets the clock to 5 March 2026,
// 14:07:09. Unlike the move to Failed!, the source must still be there with its content
// afterwards.
TEST_F(Snapshot, IsACopyStampedWithTheLocalTime) {
    const int group = addGroup();
    writeFile(inFolder("news.mp3"), "audio");
    EXPECT_TRUE(importer->TakeSnapshot(group, inFolder("news.mp3")));
    const QString copy = inFolder("Snapshots!/2026-03-05 14-07-09 - news.mp3");
    EXPECT_EQ(readFile(copy), "audio");
    EXPECT_EQ(readFile(inFolder("news.mp3")), "audio");
    // The start and end signals both append to this one list, so the comparison also proves their
    // order.
    EXPECT_EQ(captions, (QStringList{"Taking Snapshot of 'news.mp3'", "Taken Snapshot of 'news.mp3'"}));
    EXPECT_EQ(history(group), QStringList{"Copied '" + inFolder("news.mp3") + "' to '" + copy + "' OK"});
    // Hidden files are counted too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(inFolder("Snapshots!")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The stamp has a resolution of one second, so both calls arrive at the same file name. The second
// must overwrite the first rather than fail because the name is taken.
TEST_F(Snapshot, ALaterOneInTheSameSecondReplacesTheEarlier) {
    const int group = addGroup();
    writeFile(inFolder("news.mp3"), "first");
    ASSERT_TRUE(importer->TakeSnapshot(group, inFolder("news.mp3")));
    writeFile(inFolder("news.mp3"), "second");
    ASSERT_TRUE(importer->TakeSnapshot(group, inFolder("news.mp3")));
    EXPECT_EQ(readFile(inFolder("Snapshots!/2026-03-05 14-07-09 - news.mp3")), "second");
}

// A plain file occupies the folder's name, so the folder cannot be created. The closing caption is
// still sent, with the failure wording, so whoever shows the captions is not left at "Taking
// Snapshot".
TEST_F(Snapshot, AFolderThatCannotBeMadeIsLogged) {
    const int group = addGroup();
    writeFile(inFolder("news.mp3"), "audio");
    writeFile(inFolder("Snapshots!"), "a file in the way");
    EXPECT_FALSE(importer->TakeSnapshot(group, inFolder("news.mp3")));
    EXPECT_EQ(history(group), QStringList{"Couldn't create folder '" + inFolder("Snapshots!") + "'"});
    EXPECT_EQ(captions,
              (QStringList{"Taking Snapshot of 'news.mp3'", "Failed to take Snapshot of 'news.mp3'"}));
}

// The watched name is a link to a file outside the folder. Following it would copy that file's
// content into Snapshots!, so the copy is refused and logged as failed.
TEST_F(Snapshot, OfALinkIsRefusedAndLeavesNothingUnderTheFinalName) {
    const int group = addGroup();
    writeFile(home.file("secret"), "not for the snapshot");
    ASSERT_TRUE(QFile::link(home.file("secret"), inFolder("news.mp3")));
    EXPECT_FALSE(importer->TakeSnapshot(group, inFolder("news.mp3")));
    // QDir::System widens the listing to entries Qt otherwise hides, such as broken links on Unix,
    // so a link copied as a link would be noticed as well.
    EXPECT_TRUE(QDir(inFolder("Snapshots!")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    ASSERT_EQ(history(group).size(), 1);
    EXPECT_TRUE(history(group).front().contains("' Failed: "));
    EXPECT_EQ(captions.back(), "Failed to take Snapshot of 'news.mp3'");
}

// ---- PreserveOriginalTitles ----

struct KeptCase {
    // Shown in failure messages only. It contains spaces and commas, which GoogleTest does not
    // accept in test names, so the cases are named by index instead.
    const char* what;
    std::function<void(HDItem&)> previous;
    std::function<void(const HDItem&)> check;
    // The expected return value: true when at least one field was taken over from the previous
    // cart.
    bool changed;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class KeptTitles : public ImportRoutinesTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptTitles, CopyWhatThePreviousCartHeld) {
    const KeptCase& c = GetParam();
    HDItem previous;
    // Gives the previous cart audio, without which nothing is kept. It is set before the case's
    // own changes so that a case can override it.
    previous.Length = 30;
    c.previous(previous);
    HDItem item;
    item.Title = "From the file";
    // Most cases leave this text empty in the previous cart; the info texts case checks that such
    // an empty value does not wipe out the new item's own.
    item.InfoText3 = "own";
    item.Length = 12;
    item.EndMarker(1) = 12;
    EXPECT_EQ(importer->PreserveOriginalTitles(&previous, &item), c.changed) << c.what;
    c.check(item);
    // Times belong to the new audio whatever was kept.
    EXPECT_EQ(item.Length, 12.0f) << c.what;
    EXPECT_EQ(item.EndMarker(1), 12.0f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptTitles,
    ::testing::Values(KeptCase{"title", [](HDItem& p) { p.Title = "Jingle 4"; },
                               [](const HDItem& i) { EXPECT_EQ(i.Title, "Jingle 4"); }, true},
                      KeptCase{"empty title", [](HDItem&) {},
                               [](const HDItem& i) { EXPECT_EQ(i.Title, "From the file"); }, false},
                      KeptCase{"info texts",
                               [](HDItem& p) {
                                   // Texts 2 and 13 are filled and 3 is left empty, so each text
                                   // is judged by itself and not as a block.
                                   p.InfoText2 = "A";
                                   p.InfoText13 = "M";
                               },
                               [](const HDItem& i) {
                                   EXPECT_EQ(i.InfoText2, "A");
                                   EXPECT_EQ(i.InfoText3, "own");
                                   EXPECT_EQ(i.InfoText13, "M");
                               },
                               true},
                      KeptCase{"artist, description and numbers",
                               [](HDItem& p) {
                                   p.Artist(1) = "Band";
                                   p.Description(1) = "Desc";
                                   p.InfoNumber1 = 7;
                                   // A negative number counts as set, so the rule cannot be
                                   // "greater than zero".
                                   p.InfoNumber2 = -3;
                               },
                               [](const HDItem& i) {
                                   EXPECT_EQ(i.Artist(1), "Band");
                                   EXPECT_EQ(i.Description(1), "Desc");
                                   EXPECT_EQ(i.InfoNumber1, 7);
                                   EXPECT_EQ(i.InfoNumber2, -3);
                               },
                               true},
                      KeptCase{"unset colours",
                               [](HDItem& p) {
                                   // The two button colours mean that no colour was chosen, so
                                   // they do not count as something kept and the result is false.
                                   p.TextColour = kColourButtonText;
                                   p.BackColour = kColourButtonFace;
                               },
                               [](const HDItem& i) {
                                   EXPECT_EQ(i.TextColour, kColourButtonText);
                                   EXPECT_EQ(i.BackColour, kColourButtonFace);
                               },
                               false},
                      KeptCase{"chosen colours",
                               [](HDItem& p) {
                                   p.TextColour = 0xFF;
                                   p.BackColour = 0xFF00;
                               },
                               [](const HDItem& i) {
                                   EXPECT_EQ(i.TextColour, 0xFFu);
                                   EXPECT_EQ(i.BackColour, 0xFF00u);
                               },
                               true},
                      KeptCase{"empty command of type 0",
                               [](HDItem& p) { p.Command(1).CommandData = "stale"; },
                               [](const HDItem& i) { EXPECT_EQ(i.Command(1), ItemCommand{}); }, false},
                      KeptCase{"command of type 2 without text",
                               [](HDItem& p) {
                                   // The type decides whether a command is kept: type 2 is copied
                                   // whole even with empty text, whereas the type 0 command in the
                                   // case before is ignored although it carries data.
                                   p.ExtraRecord6(1) = ItemCommand{2, QString(), "data"};
                               },
                               [](const HDItem& i) {
                                   EXPECT_EQ(i.ExtraRecord6(1), (ItemCommand{2, QString(), "data"}));
                               },
                               true},
                      KeptCase{"previous cart without audio",
                               [](HDItem& p) {
                                   // Replaces the 30 set by the test body. A negative length marks
                                   // a cart without audio, and then even a filled title is not
                                   // carried over.
                                   p.Length = -1;
                                   p.Title = "Jingle 4";
                               },
                               [](const HDItem& i) { EXPECT_EQ(i.Title, "From the file"); }, false}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return "Case" + std::to_string(info.index); });

// Either pointer may be null; the call then reports that nothing was kept.
TEST_F(ImportRoutinesTest, KeptTitlesNeedBothItems) {
    HDItem item;
    EXPECT_FALSE(importer->PreserveOriginalTitles(nullptr, &item));
    EXPECT_FALSE(importer->PreserveOriginalTitles(&item, nullptr));
}

} // namespace
} // namespace cf::test
