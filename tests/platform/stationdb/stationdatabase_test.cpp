/*
 * Checks a station database through its public calls: opening by name, categories, and the song
 * and link records kept per cart. The fixture hands each test a newly created, already opened
 * database "Main", so a test opens a second handle or reopens its own only when that is the point.
 * Records are filled from an HDItem made by cartWithAudio, passed to the importer and looked up
 * again by cart. Some tests close and reopen in between, so that the answers come from what was
 * stored.
 */
#include "platform/clock.h"
#include "platform/store/hditem.h"
#include "stationdbtestsupport.h"

#include <QDir>
#include <QFileInfo>

namespace cf::test {
namespace {

// The blanks around the title are there for FillFromItem to trim. The extro lies two seconds
// before the end, so the default 30 seconds give an extro of 28.
HDItem cartWithAudio(const QString& cart, const QString& title, float seconds = 30) {
    HDItem::StoreFacts facts;
    facts.hdReference = cart;
    facts.audioFileExists = true;
    facts.sourceFile = "file:///in/" + title + ".wav";
    HDItem item(facts);
    item.Title = "  " + title + " ";
    item.Artist(1) = "The Band";
    item.Length = seconds;
    item.EndMarker(1) = seconds;
    item.IntroEnd(1) = 4;
    item.Extro(1) = seconds - 2;
    return item;
}

// --- opening ---

TEST_F(StationDbTest, OpensByNameAndShowsItsDisplayName) {
    EXPECT_TRUE(database.IsOpen());
    EXPECT_EQ(database.Info().Name(), "Main Station");
}

TEST_F(StationDbTest, FindsANameThatDiffersOnlyInCase) {
    StationDatabase other;
    EXPECT_EQ(open(other, "MAIN"), kStationDBOpened);
}

TEST_F(StationDbTest, AnEmptyFolderSettingMeansTheFamilyFolder) {
    StationDatabase other;
    // Folder and provider are both empty here and still lead to "Main" in the default folder. The
    // second open names a folder that does not exist and must not fall back to the default one.
    EXPECT_EQ(other.Open("", "", "Main", 3), kStationDBOpened);
    StationDatabase elsewhere;
    EXPECT_EQ(elsewhere.Open(home.file("nowhere"), "SQLite", "Main", 3), kStationDBNotFound);
}

TEST_F(StationDbTest, AnUnknownDatabaseDoesNotOpen) {
    StationDatabase other;
    EXPECT_EQ(open(other, "Missing"), kStationDBNotFound);
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(StationDbTest, AnOfflineDatabaseDoesNotOpenUntilBackOnline) {
    database.Close();
    // SetOffline is static and finds the database by folder and name, so it needs no open handle,
    // and the offline state outlives the closed one.
    ASSERT_TRUE(StationDatabase::SetOffline(folder(), "Main", true));
    EXPECT_EQ(open(database, "Main"), kStationDBOffline);
    EXPECT_FALSE(database.IsOpen());
    ASSERT_TRUE(StationDatabase::SetOffline(folder(), "Main", false));
    EXPECT_EQ(open(database, "Main"), kStationDBOpened);
}

TEST_F(StationDbTest, AnotherProviderIsRefused) {
    StationDatabase other;
    // "Main" exists in the default folder, so the refusal can only come from the provider's name.
    EXPECT_EQ(other.Open(QString(), "SQLOLEDB", "Main", 3), kStationDBUnknownProvider);
}

TEST_F(StationDbTest, AFileThatIsNoStationDatabaseDoesNotOpen) {
    // The file has a database's name and extension but only filler inside. It is therefore found,
    // and the answer is "unreadable" rather than "not found".
    writeFile(folder() + "/Junk.sqlite", QByteArray(4096, 'x'));
    StationDatabase junk;
    EXPECT_EQ(open(junk, "Junk"), kStationDBUnreadable);
}

TEST_F(StationDbTest, HostileNamesAreRefusedBeforeAnyFileIsLookedFor) {
    // A real database just outside the folder: a name that climbs out must not reach it.
    ASSERT_TRUE(StationDatabase::Create(home.path(), "Outside", "Outside"));
    // Path steps, both kinds of slash, the empty name and control characters each get the bad-name
    // code. A "not found" would mean that the name had already been used for a lookup.
    for (const QString& name : {QString("../Outside"), QString(".."), QString("."), QString(""),
                                QString("a/b"), QString("a\\b"), QString("Main\n"), QString("Ma\x01in")}) {
        StationDatabase other;
        EXPECT_EQ(open(other, name), kStationDBBadName) << name.toStdString();
        EXPECT_FALSE(StationDatabase::Create(folder(), name, "x")) << name.toStdString();
    }
    EXPECT_FALSE(StationDatabase::SetOffline(folder(), "../Outside", true));
}

TEST_F(StationDbTest, CreateRefusesANameInUse) {
    // "main" and "Main" count as the same name, in keeping with the lookup that ignores case. The
    // existing database keeps its display name.
    EXPECT_FALSE(StationDatabase::Create(folder(), "main", "Again"));
    EXPECT_EQ(database.Info().Name(), "Main Station");
}

// --- categories ---

TEST_F(StationDbTest, CategoriesReadBackByKindAndNumber) {
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 1, "Pop"));
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 64, "Oldies"));
    ASSERT_TRUE(database.SetCategory(kDBKindLink, 1, "Jingles"));
    database.Close();
    ASSERT_EQ(open(database, "Main"), kStationDBOpened);

    struct Case {
        int kind;
        int number;
        QString name;
    };
    // The kinds are written as plain numbers to pin the constants: 7 must find what was set under
    // kDBKindSong, and 3 what was set under kDBKindLink. Number 1 exists in both kinds with
    // different names, 0 and 65 lie just outside the range, and 5 is a kind with no categories.
    for (const Case& c : {Case{7, 1, "Pop"}, Case{7, 64, "Oldies"}, Case{3, 1, "Jingles"}, Case{7, 2, ""},
                          Case{3, 64, ""}, Case{7, 0, ""}, Case{7, 65, ""}, Case{5, 1, ""}}) {
        // The record starts with a stale name, so a failed lookup has to empty it and not just
        // return false.
        DBCategoryRecord record{"stale", 0, 0};
        EXPECT_EQ(database.Categories().GetCategory(c.kind, c.number, record), !c.name.isEmpty());
        EXPECT_EQ(record.Name, c.name) << c.kind << "/" << c.number;
    }
}

TEST_F(StationDbTest, CategoriesOutsideOneToSixtyFourCannotBeMade) {
    EXPECT_FALSE(database.SetCategory(kDBKindSong, 0, "Zero"));
    EXPECT_FALSE(database.SetCategory(kDBKindSong, 65, "Too far"));
    EXPECT_FALSE(database.SetCategory(4, 1, "No such kind"));
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 3, "Rock"));
    // Setting an empty name succeeds and removes the category, so the lookup below finds nothing.
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 3, ""));
    DBCategoryRecord record;
    EXPECT_FALSE(database.Categories().GetCategory(kDBKindSong, 3, record));
}

// --- records ---

TEST(DBRecords, FillFromItemTakesTheCartsValues) {
    DBSongRecord record;
    ASSERT_TRUE(record.FillFromItem(cartWithAudio("12", "Song"), true));
    EXPECT_EQ(record.HDReference, "12");
    EXPECT_EQ(record.Title, "Song");
    EXPECT_EQ(record.Artist, "The Band");
    EXPECT_DOUBLE_EQ(record.Length, 30);
    EXPECT_DOUBLE_EQ(record.IntroEnd, 4);
    EXPECT_DOUBLE_EQ(record.Extro, 28);
    EXPECT_EQ(record.SourceFile, "file:///in/Song.wav");
    // The cart brings no category, so a new record keeps its "none" value after the fill.
    EXPECT_EQ(record.Category, kDBNoCategory);
}

TEST(DBRecords, FillFromItemWithoutReplaceKeepsWhatTheRecordHas) {
    DBSongRecord record;
    record.Title = "Kept";
    // Without replace, only fields that are still empty are taken from the cart: the title stays,
    // the artist is filled in.
    ASSERT_TRUE(record.FillFromItem(cartWithAudio("12", "Song"), false));
    EXPECT_EQ(record.Title, "Kept");
    EXPECT_EQ(record.Artist, "The Band");
}

TEST(DBRecords, FillFromItemRefusesACartWithoutAudioOrReference) {
    DBLinkRecord record;
    HDItem empty = cartWithAudio("12", "Song");
    // The item's facts still say that an audio file exists; the negative length alone makes the
    // fill fail.
    empty.Length = -1;
    EXPECT_FALSE(record.FillFromItem(empty, true));
    EXPECT_FALSE(record.FillFromItem(cartWithAudio("", "Song"), true));
    EXPECT_TRUE(record.HDReference.isEmpty());
}

TEST_F(StationDbTest, ASongThenALinkOnTheSameCartLeavesOneItemOfTheLaterKind) {
    // A fixed time lets the stored AddedAt be compared as exact text.
    FakeClock fake(QDateTime(QDate(2026, 12, 17), QTime(4, 0)));
    setClock(&fake);
    auto& importer = database.Importer();
    ASSERT_FALSE(importer.FindSongRecord(0, "12"));

    DBSongRecord song;
    ASSERT_TRUE(song.FillFromItem(cartWithAudio("12", "Song"), true));
    song.Category = 5;
    ASSERT_TRUE(importer.AddSongRecord(song, &user, 0));
    const auto foundSong = importer.FindSongRecord(0, "12");
    ASSERT_TRUE(foundSong);
    EXPECT_EQ(foundSong->Title, "Song");
    EXPECT_EQ(foundSong->Category, 5);
    EXPECT_EQ(foundSong->AddedBy, "alice");
    EXPECT_EQ(foundSong->AddedAt, "2026-12-17T04:00:00");
    EXPECT_FALSE(importer.FindLinkRecord(0, "12"));

    DBLinkRecord link;
    ASSERT_TRUE(link.FillFromItem(cartWithAudio("12", "Station Ident"), true));
    // Adding without a user is allowed and leaves AddedBy empty.
    ASSERT_TRUE(importer.AddLinkRecord(link, nullptr, 0));
    setClock(nullptr);
    const auto foundLink = importer.FindLinkRecord(0, "12");
    ASSERT_TRUE(foundLink);
    EXPECT_EQ(foundLink->Title, "Station Ident");
    EXPECT_EQ(foundLink->AddedBy, "");
    // A cart has one item across both kinds, so adding the link removes the song and the count
    // stays at one.
    EXPECT_FALSE(importer.FindSongRecord(0, "12"));
    EXPECT_EQ(database.ItemCount(), 1);
}

TEST_F(StationDbTest, AFoundRecordRefilledAndAddedAgainReplacesTheItem) {
    auto& importer = database.Importer();
    DBSongRecord first;
    ASSERT_TRUE(first.FillFromItem(cartWithAudio("7", "Old"), true));
    first.Category = 2;
    ASSERT_TRUE(importer.AddSongRecord(first, &user, 0));
    auto again = importer.FindSongRecord(0, "7");
    ASSERT_TRUE(again);
    // Refilling with replace changes the title but leaves the category of the found record, which
    // is why 2 is still stored after the second add.
    ASSERT_TRUE(again->FillFromItem(cartWithAudio("7", "New"), true));
    ASSERT_TRUE(importer.AddSongRecord(*again, &user, 0));
    database.Close();
    ASSERT_EQ(open(database, "Main"), kStationDBOpened);
    const auto stored = database.Importer().FindSongRecord(0, "7");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Title, "New");
    EXPECT_EQ(stored->Category, 2);
    EXPECT_EQ(database.ItemCount(), 1);
}

TEST_F(StationDbTest, ARecordWithoutCartOrWithACategoryBeyondSixtyFourIsNotAdded) {
    auto& importer = database.Importer();
    DBSongRecord noCart;
    // A new record has an empty HDReference, and without one there is no cart to store it under.
    EXPECT_FALSE(importer.AddSongRecord(noCart, &user, 0));
    DBSongRecord badCategory;
    ASSERT_TRUE(badCategory.FillFromItem(cartWithAudio("3", "Song"), true));
    badCategory.Category = 65;
    EXPECT_FALSE(importer.AddSongRecord(badCategory, &user, 0));
    // The held category is a special value that is accepted, although 65 is refused as out of
    // range.
    badCategory.Category = kDBHeldCategory;
    EXPECT_TRUE(importer.AddSongRecord(badCategory, &user, 0));
}

TEST_F(StationDbTest, AClosedDatabaseAnswersNothing) {
    database.Close();
    DBSongRecord song;
    ASSERT_TRUE(song.FillFromItem(cartWithAudio("12", "Song"), true));
    EXPECT_FALSE(database.Importer().AddSongRecord(song, &user, 0));
    EXPECT_FALSE(database.Importer().FindSongRecord(0, "12"));
    EXPECT_EQ(database.Info().Name(), "");
    DBCategoryRecord record;
    EXPECT_FALSE(database.Categories().GetCategory(kDBKindSong, 1, record));
    QString error;
    // The two null pointers show that kind and category are optional results; the reason is still
    // reported.
    EXPECT_FALSE(database.Importer().DBImportXMLIntoLibrary("<x/>", "HDReference=1", &user, -32767, &error,
                                                            nullptr, nullptr));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace cf::test
