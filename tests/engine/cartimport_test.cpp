/*
 * Drives the importer's two entry points, for audio files and for transport zips, against a store
 * and a station database on disk, and checks what each outcome leaves behind. A test adds a group,
 * drops a file into the watched folder and calls the fixture's import helper. It then reads back
 * the cart, the database entry, the log lines, the signals, the mails and the place of the file.
 * The value returned matters as much as these: true lets the caller finish with the file, while
 * false goes with either a refusal or a file kept for another try. Tables of cases cover the group
 * settings, and single tests cover failures, retries and finding the cart of a file.
 */
#include "importroutinestestsupport.h"
#include "support/casename.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace cf::test {
namespace {

// Asked of the system at run time because the expected name in a database entry depends on the
// account that runs the tests.
QString loginName() {
    return HVDirectory::osLoginName();
}

// Tells an audio file left alone from one replaced by a copy with the same bytes, which comparing
// contents can't do. A failed stat gives 0, so two missing files would compare equal; the tests
// using this also check that the cart has audio or reads correctly.
ino_t inode(const QString& path) {
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class AudioImport : public ImportRoutinesTest {
protected:
    // Fixes the second argument at 0 and by default passes no original item, so a test names just
    // what it varies. The result is the importer's own and is not checked here.
    bool import(int group, const QString& file, const QString& cart,
                const std::optional<HDItem>& original = std::nullopt) {
        return importer->ImportAudioFile(group, 0, file, cart, original);
    }
};

// ---- flags and normalisation reach the cart ----

struct StoreCase {
    const char* what;
    // May be empty, as in the "defaults" case, which leaves the group as addGroup makes it.
    std::function<void(cImporterGroup&)> edit;
    // The whole flag word expected on the cart, compared for equality, so an extra bit fails the
    // test as well as a missing one.
    int flags;
    // The gain the store gives the file's sine of peak 0.5 (RMS 0.354) at the store's default level of 100.
    double gain;
    // The length in the log line: from the start marker on.
    const char* length = "00:00:01";
};

class AudioImportToStore : public AudioImport, public ::testing::WithParamInterface<StoreCase> {};

// Checks one successful import from end to end: the audio, the settings stored with it, the log,
// the signals in their order and the mail.
TEST_P(AudioImportToStore, PutsTheFileOnItsCartWithTheGroupsFlagsAndLevel) {
    const StoreCase& c = GetParam();
    const int group = addGroup(c.edit);
    const QString file = dropWave("7 Jingle.wav");
    ASSERT_TRUE(import(group, file, "7"));

    const HDItem item = cart("7");
    // The bytes must match even where the gain is not 1: the level is kept as a value on the item
    // and the samples are not rewritten.
    EXPECT_EQ(readFile(item.AudioFileName()), readFile(file));
    EXPECT_EQ(item.ImportFlags(), c.flags);
    // The tolerance absorbs the rounding of a peak or RMS measured from samples. It is still far
    // smaller than the gap between the expected gains of 1.41 and 2.0.
    EXPECT_NEAR(item.NormaliseGain(), c.gain, 0.01);
    EXPECT_EQ(
        history(group),
        QStringList{QString("Imported '7 Jingle.wav' into Cart 7 (7 Jingle, Length: %1)").arg(c.length)});
    EXPECT_EQ(events, (QStringList{"started 7 Jingle.wav 7", "progress 7 Jingle.wav 7 90",
                                   "finished 7 Jingle.wav 7"}));
    EXPECT_EQ(emails(), QStringList{"Success 1," + file + ",7,Successfully imported new audio file."});
    // What becomes of the file is the checker's to do.
    EXPECT_TRUE(QFileInfo::exists(file));
}

// The flag words build on the default 0x64. Mode 0 adds 0x200, giving 0x264, and mode 1 adds
// 0x400, giving 0x464. Automatic top and extro type 3 together add a further 0x180, giving 0x5E4.
// The level does not show in the flags, just in the gain: by peak it is 1.0 / 0.5 = 2.0.
INSTANTIATE_TEST_SUITE_P(Table, AudioImportToStore,
                         ::testing::Values(StoreCase{"defaults", {}, 0x64, 2.0},
                                           // The RMS level of 85 per cent would clip the peak: held at it.
                                           // The sine's first sample is 0, so the start moves one sample on
                                           // and the second shown is not quite whole.
                                           StoreCase{"auto top, automatic extro, RMS, level 85",
                                                     [](cImporterGroup& g) {
                                                         g.AutoTop = true;
                                                         g.OverrideExtroType = 3;
                                                         g.NormaliseMode = 1;
                                                         g.OverrideNormalise = 85;
                                                     },
                                                     0x5E4, 2.0, "00:00:00"},
                                           StoreCase{"RMS, level 50",
                                                     [](cImporterGroup& g) {
                                                         // A target of 0.5 over an RMS of 0.354 gives about
                                                         // 1.41. That lifts the peak of 0.5 to about 0.71,
                                                         // below full scale, so nothing limits the gain here.
                                                         // At level 85 the same sum gives 0.85 / 0.354 = 2.4,
                                                         // which would take the peak to 1.2.
                                                         g.NormaliseMode = 1;
                                                         g.OverrideNormalise = 50;
                                                     },
                                                     0x464, 0.5 * std::sqrt(2.0) / 0.5},
                                           StoreCase{"peak normalisation",
                                                     [](cImporterGroup& g) { g.NormaliseMode = 0; }, 0x264,
                                                     2.0}),
                         cf::test::NamedBy<StoreCase>([](const StoreCase& c) { return c.what; }));

// ---- sibling files ----

TEST_F(AudioImport, AFolderGroupCopiesTheSiblingsButNeverOverTheCartsAudio) {
    const int group = addGroup();
    const QString file = dropWave("7 Jingle.wav");
    // A sibling shares the audio file's base name. Its copy goes beside the cart's audio under the
    // cart's number, so this one becomes 7.txt.
    writeFile(inFolder("7 Jingle.txt"), "notes");
    // The upper-case extension has to survive the copy: the check below looks for 7.XML.
    writeFile(inFolder("7 Jingle.XML"), cartDescription("Described").toUtf8());
    // Its destination would be the cart's own audio file, 7.wav.
    writeFile(inFolder("7 Jingle.old.wav"), "not audio");
    ASSERT_TRUE(import(group, file, "7"));

    const QString audio = cart("7").AudioFileName();
    const QString base = QFileInfo(audio).path() + "/7.";
    EXPECT_EQ(readFile(base + "txt"), "notes");
    EXPECT_EQ(readFile(base + "XML"), cartDescription("Described").toUtf8());
    // Compared with the source after the siblings are copied, so a sibling written over 7.wav
    // would show up here.
    EXPECT_EQ(readFile(audio), readFile(file));
}

// A re-check group is given the cart's own audio file, so source and destination are the same
// file. Copying it onto itself, or copying its neighbours onto it, could destroy the audio.
TEST_F(AudioImport, AReCheckGroupCopiesNoSiblingsAndImportsTheCartsOwnAudioIntact) {
    const int folderGroup = addGroup();
    // Two seconds rather than the usual one, so that the length checked at the end can't come from
    // a default file.
    ASSERT_TRUE(import(folderGroup, dropWave("7 Jingle.wav", 2.0), "7"));
    const QString audio = cart("7").AudioFileName();
    // Read before the second import, as afterwards there is no other copy in the store to compare
    // with.
    const QByteArray bytes = readFile(audio);
    writeFile(QFileInfo(audio).path() + "/7.txt", "beside the cart");
    // Were siblings copied here, this text file would be written to 7.wav by the same rule as in
    // the test above, and the comparison of bytes would fail.
    writeFile(QFileInfo(audio).path() + "/7.old.wav", "beside the cart");

    const int recheck = addGroup([](cImporterGroup& g) { g.CheckCurrent = true; });
    ASSERT_TRUE(import(recheck, audio, "7"));
    EXPECT_EQ(readFile(audio), bytes);
    EXPECT_FLOAT_EQ(cart("7").Length, 2.0f);
    EXPECT_EQ(readFile(QFileInfo(audio).path() + "/7.txt"), "beside the cart");
}

// ---- kept titles and overrides are saved ----

struct SavedCase {
    const char* what;
    bool preserve;
    // Empty means that the group overrides nothing.
    QString overrideTitle;
    QString originalTitle; // empty: no original item
    QString title;
};

class AudioImportSaves : public AudioImport, public ::testing::WithParamInterface<SavedCase> {};

// The title comes from the override if there is one, then from the original item if the group
// keeps titles, then from the file name. The artist override is set in each case and has to win
// whatever happens to the title.
TEST_P(AudioImportSaves, KeptTitlesAndOverrides) {
    const SavedCase& c = GetParam();
    const int group = addGroup([&](cImporterGroup& g) {
        g.ImportPreserveTitles = c.preserve;
        g.OverrideTitle = c.overrideTitle;
        g.OverrideArtist = "Station";
    });
    std::optional<HDItem> original;
    // An original is passed just when the case names one. This separates "keep titles" with
    // nothing to keep from "keep titles" with a previous item.
    if (!c.originalTitle.isEmpty()) {
        HDItem previous;
        previous.Length = 20;
        previous.Title = c.originalTitle;
        previous.InfoText5 = "kept";
        original = previous;
    }
    ASSERT_TRUE(import(group, dropWave("7 Jingle.wav"), "7", original));
    const HDItem item = cart("7");
    EXPECT_EQ(item.Title, c.title) << c.what;
    EXPECT_EQ(item.Artist(1), "Station") << c.what;
    // Needs both the setting and an original. In "override over kept" the title is replaced by
    // "Fixed", yet this text is still carried over: an override replaces its own field and not the
    // rest of what is kept.
    EXPECT_EQ(item.InfoText5, c.preserve && original ? "kept" : "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, AudioImportSaves,
                         ::testing::Values(SavedCase{"nothing kept", false, "", "Jingle 4", "7 Jingle"},
                                           SavedCase{"title kept", true, "", "Jingle 4", "Jingle 4"},
                                           SavedCase{"kept, no original", true, "", "", "7 Jingle"},
                                           SavedCase{"override over kept", true, "Fixed", "Jingle 4",
                                                     "Fixed"}),
                         cf::test::NamedBy<SavedCase>([](const SavedCase& c) { return c.what; }));

// ---- the store's refusal ----

TEST_F(AudioImport, ARefusedFileGoesToFailed) {
    const int group = addGroup();
    const QString file = inFolder("7 Broken.wav");
    // Has the look of a WAVE header, with RIFF, four bytes for a size and WAVE, but no chunk
    // follows. The file therefore passes by name and first bytes and is refused when its content
    // is read.
    writeFile(file, "RIFF....WAVEnot really");
    EXPECT_FALSE(import(group, file, "7"));
    // The order matters: the failure is logged before the move to the subfolder.
    EXPECT_EQ(history(group),
              (QStringList{"Failed to import '7 Broken.wav' into Cart 7",
                           "Moved '" + file + "' to '" + inFolder("Failed!/7 Broken.wav") + "' OK"}));
    EXPECT_TRUE(QFileInfo::exists(inFolder("Failed!/7 Broken.wav")));
    // A negative length is how a cart without audio reads back, so the refused file has left
    // nothing on it.
    EXPECT_LT(cart("7").Length, 0);
    // No progress is signalled, but "finished" still follows "started", so a listener that opened
    // something on the first can close it on the second.
    EXPECT_EQ(events, (QStringList{"started 7 Broken.wav 7", "finished 7 Broken.wav 7"}));
    EXPECT_TRUE(traceText().contains("ImportAudioFile:Exit - Couldn't import new audio file"));
    EXPECT_EQ(emails(), QStringList{"Fail 1," + file +
                                    ",7,Could not import new audio file, file moved to 'Failed!' subfolder"});
}

// The file of a re-check group is normally the cart's own audio. Moving it to the failed folder
// would take the audio off the cart, so a refusal here is just logged and mailed.
TEST_F(AudioImport, AReCheckGroupsRefusedFileStaysInPlace) {
    const int group = addGroup([](cImporterGroup& g) { g.CheckCurrent = true; });
    const QString file = inFolder("7.wav");
    writeFile(file, "not audio");
    EXPECT_FALSE(import(group, file, "7"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(inFolder("Failed!")));
    EXPECT_EQ(history(group), QStringList{"Failed to import '7.wav' into Cart 7"});
    EXPECT_EQ(emails(),
              QStringList{"Fail 1," + file +
                          ",7,Could not import new audio file, the cart's audio file was left in place"});
}

// ---- the cart must show the new audio before the file is done with ----

TEST_F(AudioImport, ACartThatDoesNotReadBackIsLoggedAndTheFileStays) {
    const int group = addGroup();
    const QString file = dropWave("7 Jingle.wav");
    // Between the store's import and the read-back, the cart's audio goes missing.
    QObject::connect(importer.get(), &cImporter::ImportProgress,
                     [this] { QFile::remove(store->GetAudioFilePath("7", 2)); });
    // The handler runs inside this call, at the moment progress is signalled. That point lies
    // after the store has taken the file and before the importer reads the cart back.
    EXPECT_FALSE(import(group, file, "7"));
    EXPECT_EQ(history(group), QStringList{"Failed to read Cart 7 back after importing '7 Jingle.wav'"});
    // The file itself was accepted, so it is not treated as a bad one: it stays where it is for
    // another try, as the mail says.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(inFolder("Failed!")));
    EXPECT_EQ(events.back(), "finished 7 Jingle.wav 7");
    EXPECT_EQ(emails(),
              QStringList{"Retry 1," + file +
                          ",7,Imported the audio file onto the Trackvault but could not read the cart back, "
                          "import will be re-tried"});
}

TEST_F(AudioImport, ACartThatCannotBeSavedIsAFailureLineNotImported) {
    const int group = addGroup([](cImporterGroup& g) { g.OverrideTitle = "Fixed"; });
    const QString file = dropWave("7 Jingle.wav");
    // Another writer holds the store's database while the cart is saved.
    std::unique_ptr<SQLite::Database> other;
    // Declared after the connection so that it is destroyed first if the test leaves early; a
    // transaction must not outlive its database.
    std::unique_ptr<SQLite::Transaction> lock;
    // The connection is kept so it can be removed before the second import, which signals progress
    // too and would otherwise lock the database again.
    const QMetaObject::Connection locking = QObject::connect(importer.get(), &cImporter::ImportProgress, [&] {
        other = std::make_unique<SQLite::Database>((store->DataFolder() + "/Trackvault.db").toStdString(),
                                                   SQLite::OPEN_READWRITE);
        // IMMEDIATE takes SQLite's write lock at once instead of at the first write, while others
        // can still read. The importer can thus read the cart back and fails at saving it.
        lock = std::make_unique<SQLite::Transaction>(*other, SQLite::TransactionBehavior::IMMEDIATE);
    });
    EXPECT_FALSE(import(group, file, "7"));
    QObject::disconnect(locking);
    // Destroying the uncommitted transaction rolls it back and frees the lock. This has to come
    // before the connection is closed on the next line.
    lock.reset();
    other.reset();
    EXPECT_EQ(history(group), QStringList{"Failed to save Cart 7 after importing '7 Jingle.wav'"});
    EXPECT_TRUE(QFileInfo::exists(file));

    // The next try finds the audio on the cart and only finishes it.
    const ino_t audio = inode(cart("7").AudioFileName());
    // The first try put the audio on the cart but lost the title. This one has to save the title,
    // while the unchanged inode shows that the audio was not copied again.
    ASSERT_TRUE(import(group, file, "7"));
    EXPECT_EQ(cart("7").Title, "Fixed");
    EXPECT_EQ(inode(cart("7").AudioFileName()), audio);
}

// ---- imports batched by a folder walk ----

struct BatchCase {
    // Used as the test name as it stands, without NamedBy, so it must hold letters, digits or
    // underscores and no spaces.
    const char* name;
    std::function<void(cImporterGroup&)> edit;
    bool deferred;
};

class AudioImportBatched : public AudioImport, public ::testing::WithParamInterface<BatchCase> {};

// While a walk batches its imports, a plain folder group's import waits in the store for the walk's flush,
// and its outcome is told only then; a station-database group's (whose entry names the cart) and a re-check
// group's are durable before the import returns, and told at once.
TEST_P(AudioImportBatched, OnlyAPlainFolderGroupsImportWaitsForTheFlush) {
    const BatchCase& c = GetParam();
    const int group = addGroup(c.edit);
    // Switched on just around the import. What was deferred must still be waiting after batching
    // is switched off, since that alone does not flush the store.
    importer->setImportsBatched(true);
    ASSERT_TRUE(import(group, dropWave("7 Jingle.wav"), "7"));
    importer->setImportsBatched(false);
    EXPECT_EQ(store->HasDeferredImports(), c.deferred);
    // The log is empty exactly when the import was deferred, so nobody is told of a success that
    // has not yet reached the disk.
    EXPECT_EQ(history(group).isEmpty(), c.deferred);
    // Empty even when an import was waiting and succeeded, so an empty result does not mean that
    // there was nothing to settle.
    EXPECT_TRUE(importer->SettleDeferredImports().empty());
    // One line in each case: settling writes the line of a deferred import and must not repeat
    // that of one already told.
    EXPECT_EQ(history(group).filter("Imported '7 Jingle.wav'").size(), 1);
    EXPECT_GT(cart("7").Length, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioImportBatched,
    ::testing::Values(BatchCase{"plainFolderGroup", [](cImporterGroup&) {}, true},
                      BatchCase{"stationDatabaseGroup",
                                [](cImporterGroup& g) { g.StationDBName = "Default"; }, false},
                      BatchCase{"recheckGroup", [](cImporterGroup& g) { g.CheckCurrent = true; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the station database ----

struct DatabaseCase {
    const char* what;
    // Chooses the kind of record made when no usable description supplies one: 7 gives a song, 3 a
    // link and 0 none.
    int importType;
    // With -1 the group sets no category: one from the description is used if present, otherwise
    // -1 is stored.
    int category;
    QString description; // beside the file as "7 Jingle.xml" when not empty
    // An empty kind means that no entry is expected.
    QString kind, title;
    int storedCategory;
    QString line;
};

class AudioImportToDatabase : public AudioImport, public ::testing::WithParamInterface<DatabaseCase> {};

// A description beside the file supplies kind, title and category. Without one, or with one that
// can't be parsed, the group's record type and category are used and the title comes from the file
// name.
TEST_P(AudioImportToDatabase, EntersTheCartAsTheGroupSays) {
    const DatabaseCase& c = GetParam();
    const int group = addGroup([&](cImporterGroup& g) {
        g.StationDBName = "Default";
        g.DBImportType = c.importType;
        g.DBImportCategory = static_cast<std::int16_t>(c.category);
    });
    if (!c.description.isEmpty())
        writeFile(inFolder("7 Jingle.xml"), c.description.toUtf8());
    // True even for record type 0, where no entry is made: the audio is on the cart and another
    // try would change nothing, so just the log line tells of it.
    ASSERT_TRUE(import(group, dropWave("7 Jingle.wav"), "7")) << c.what;
    const DBEntry entry = dbEntry("7");
    EXPECT_EQ(entry.kind, c.kind) << c.what;
    EXPECT_EQ(entry.title, c.title) << c.what;
    // Without an entry there is no category or user to compare.
    if (!c.kind.isEmpty()) {
        EXPECT_EQ(entry.category, c.storedCategory) << c.what;
        EXPECT_EQ(entry.addedBy, loginName()) << c.what;
    }
    EXPECT_EQ(history(group), QStringList{c.line}) << c.what;
}

const QString kInDatabase =
    "Imported '7 Jingle.wav' into Database 'Default', using Cart 7 (7 Jingle, Length: 00:00:01)";

// The log lines are compared exactly, including the two spaces after "Cart" in the line for a
// failed entry.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioImportToDatabase,
    ::testing::Values(
        DatabaseCase{"song record", 7, -1, "", "song", "7 Jingle", -1, kInDatabase},
        DatabaseCase{"link record with category", 3, 2, "", "link", "7 Jingle", 2, kInDatabase},
        DatabaseCase{"description beside the file", 7, -1, cartDescription("From XML", "link", 3), "link",
                     "From XML", 3, kInDatabase},
        DatabaseCase{"refused description falls back to the record", 7, 4, "<not xml", "song", "7 Jingle", 4,
                     kInDatabase},
        DatabaseCase{
            "no kind of record", 0, -1, "", "", "", -1,
            "Imported (but failed to add to database) '7 Jingle.wav' into Cart  7 (7 Jingle, Length: "
            "00:00:01)"}),
    cf::test::NamedBy<DatabaseCase>([](const DatabaseCase& c) { return c.what; }));

// The audio goes onto the cart before the database is opened, so a database that is away leaves
// the work half done. The next try must add the entry without importing the audio again.
TEST_F(AudioImport, ADatabaseThatCannotBeOpenedLeavesTheFileAndTheNextTryCompletesTheEntry) {
    const int group = addGroup([](cImporterGroup& g) { g.StationDBName = "Default"; });
    const QString file = dropWave("7 Jingle.wav");
    setDatabaseOffline(true);
    // False although the audio is on the cart: the missing entry can still be made, so the caller
    // must not finish with the file.
    EXPECT_FALSE(import(group, file, "7"));
    EXPECT_EQ(
        history(group),
        (QStringList{"Failed to open Station Database ",
                     "Imported (but couldn't open database 'Default')'7 Jingle.wav' into Cart  7 (7 Jingle, "
                     "Length: 00:00:01)"}));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_GT(cart("7").Length, 0);
    EXPECT_EQ(emails(),
              QStringList{"Success 1," + file +
                          ",7,Successfully imported Audio file onto the Trackvault but failed to add to the "
                          "database 'Default' as it couldn't be opened."});
    const QString audio = cart("7").AudioFileName();
    // Taken after the first try, for comparison after the second. Both tries would write the same
    // bytes, so just the file's identity can show a second copy.
    const ino_t imported = inode(audio);

    setDatabaseOffline(false);
    ASSERT_TRUE(import(group, file, "7"));
    EXPECT_EQ(dbEntry("7").kind, "song");
    EXPECT_EQ(history(group).back(), kInDatabase);
    // The audio was not imported a second time.
    EXPECT_EQ(inode(audio), imported);
    EXPECT_TRUE(traceText().contains("ImportAudioFile:Audio already on the cart - finishing the cart only"));
    EXPECT_EQ(emails().back(),
              "Success 1," + file +
                  ",7,Successfully imported Audio file onto the Trackvault and into the Database "
                  "'Default'");
}

// The first import leaves its description beside the cart as 7.xml. The second file goes to the
// same cart and brings none, so an importer that looked just beside the cart would give it the
// first file's title and kind.
TEST_F(AudioImport, ADescriptionLeftByAnEarlierImportDoesNotDescribeTheNextFile) {
    const int group = addGroup([](cImporterGroup& g) { g.StationDBName = "Default"; });
    writeFile(inFolder("7 First.xml"), cartDescription("First from XML", "link").toUtf8());
    ASSERT_TRUE(import(group, dropWave("7 First.wav"), "7"));
    // Asserted so that the rest proves something: if the first description had not been used, the
    // second import could not wrongly pick it up.
    ASSERT_EQ(dbEntry("7").title, "First from XML");

    ASSERT_TRUE(import(group, dropWave("7 Second.wav", 2.0), "7"));
    const DBEntry entry = dbEntry("7");
    EXPECT_EQ(entry.kind, "song");
    EXPECT_EQ(entry.title, "7 Second");
}

// The opposite of the test above: here the file is the cart's own audio, so 7.xml beside it does
// describe it and has to be read.
TEST_F(AudioImport, AReCheckGroupReadsTheDescriptionBesideTheCart) {
    const int folderGroup = addGroup();
    ASSERT_TRUE(import(folderGroup, dropWave("7 Jingle.wav"), "7"));
    const QString audio = cart("7").AudioFileName();
    writeFile(QFileInfo(audio).path() + "/7.xml", cartDescription("Beside", "song", 1).toUtf8());
    const int recheck = addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.StationDBName = "Default";
    });
    ASSERT_TRUE(import(recheck, audio, "7"));
    // The title proves where the entry came from; the kind would not, since "song" is also what
    // the group gives by default.
    EXPECT_EQ(dbEntry("7").title, "Beside");
}

// ---- the cart of a source file ----

TEST_F(AudioImport, AFileAlreadyOnACartOfTheRangeIsFoundThere) {
    const int group = addGroup([](cImporterGroup& g) { g.DeleteAfterImport = false; });
    // Its range of 200 to 300 leaves out cart 3, so the same file must not be found for this group
    // although it is on a cart of the store.
    const int other = addGroup([](cImporterGroup& g) {
        g.StartHDRef = "200";
        g.EndHDRef = "300";
    });
    const QString file = dropWave("Promo.wav");
    EXPECT_EQ(importer->FindCartOfSourceFile(group, file), "");
    ASSERT_TRUE(import(group, file, "3"));
    EXPECT_EQ(importer->FindCartOfSourceFile(group, file), "3");
    // The same file under other spellings of its path.
    for (const QString& spelling : {watched + "/./Promo.wav", watched + "//Promo.wav"})
        EXPECT_EQ(importer->FindCartOfSourceFile(group, spelling), "3") << qPrintable(spelling);
    EXPECT_EQ(importer->FindCartOfSourceFile(other, file), "");
    // Made by the same call under another name, so a match by sound or length alone would wrongly
    // answer 3.
    EXPECT_EQ(importer->FindCartOfSourceFile(group, dropWave("Other.wav")), "");

    // A fresh importer finds it by walking the store.
    cImporter fresh(store.get(), home.file("Tool2"), &editors);
    // Queued before AddGroup, which takes its settings from the editor. The range 1 to 10 includes
    // cart 3.
    editors.okGroup([this](cImporterGroup& g) {
        g.Path = watched;
        g.StartHDRef = "1";
        g.EndHDRef = "10";
    });
    ASSERT_EQ(fresh.AddGroup(), 1);
    EXPECT_EQ(fresh.FindCartOfSourceFile(1, file), "3");

    // Changed since: a new file under the old name.
    dropWave("Promo.wav", 3.0);
    // The path is the same but the file now lasts three seconds, so the path alone must not be
    // enough to find the cart.
    EXPECT_EQ(importer->FindCartOfSourceFile(group, file), "");
}

// A cart answers for the last file imported onto it. A remembered answer for the first file would
// let that file pass as imported although its audio is gone from the cart.
TEST_F(AudioImport, ACartImportedAgainFromAnotherFileNoLongerAnswersForTheFirst) {
    const int group = addGroup();
    const QString first = dropWave("First.wav");
    ASSERT_TRUE(import(group, first, "3"));
    ASSERT_TRUE(import(group, dropWave("Second.wav"), "3"));
    EXPECT_EQ(importer->FindCartOfSourceFile(group, first), "");
    EXPECT_EQ(importer->FindCartOfSourceFile(group, inFolder("Second.wav")), "3");
}

TEST_F(AudioImport, AnAnswerFollowsTheCartAndItsAudioWhoeverChangedThem) {
    const int group = addGroup([](cImporterGroup& g) { g.DeleteAfterImport = false; });
    const QString file = dropWave("Jingle.wav");
    ASSERT_TRUE(import(group, file, "3"));
    ASSERT_EQ(importer->FindCartOfSourceFile(group, file), "3");
    ASSERT_EQ(importer->FindCartOfSourceFile(group, file), "3"); // answered again without reading the cart

    // The cart's audio replaced behind the store's back: the cart still names the file (the store's records
    // are what a check judges by), but finishing the cart without importing again would take the wrong
    // audio for the file's, so the file is imported again.
    const QString audio = store->GetAudioFilePath("3");
    const QByteArray original = readFile(audio);
    // The same size as before, so comparing sizes would not reveal the change.
    writeFile(audio, QByteArray(original.size(), 'x'));
    EXPECT_EQ(importer->FindCartOfSourceFile(group, file), "3");
    ASSERT_TRUE(import(group, file, "3"));
    // The original bytes are back, which with the missing trace line below shows a real import and
    // not just a finished cart.
    EXPECT_EQ(readFile(store->GetAudioFilePath("3")), original);
    EXPECT_FALSE(traceText().contains("ImportAudioFile:Audio already on the cart"));

    // The cart given another file's audio through the store, not through this importer: the same bytes, but
    // no longer this file's.
    const QString twin = inFolder("Twin.wav");
    ASSERT_TRUE(QFile::copy(file, twin));
    // Goes straight to the store, so the importer gets no call from which it could drop its
    // earlier answer; it has to notice the change when asked.
    ASSERT_TRUE(store->ImportAudioFile(0, "3", twin, 0, -1));
    EXPECT_EQ(importer->FindCartOfSourceFile(group, file), "");
}

// ---- transport files ----

class TransportImport : public ImportRoutinesTest {
protected:
    bool import(int group, const QString& file, const QString& cart) {
        return importer->ImportTransportFile(group, 0, file, cart, std::nullopt);
    }
};

// The title comes from the description inside the zip: the file name would have given "5 Promo".
// The date in the snapshot's name is a literal, so this relies on the fixture supplying a fixed
// time. Unlike an audio import, this one signals no progress.
TEST_F(TransportImport, WithoutADatabaseTheStoreImportsIt) {
    const int group = addGroup([](cImporterGroup& g) { g.TakeSnapShotBeforeImport = true; });
    const QString zip = inFolder("5 Promo.zip");
    makeTransportFile(zip, cartDescription("Promo"));
    ASSERT_TRUE(import(group, zip, "5"));
    EXPECT_EQ(cart("5").Title, "Promo");
    EXPECT_EQ(history(group).back(), "Imported '5 Promo.zip' into Cart 5 (Promo, Length: 00:00:01)");
    EXPECT_TRUE(QFileInfo::exists(inFolder("Snapshots!/2026-03-05 14-07-09 - 5 Promo.zip")));
    EXPECT_EQ(events, (QStringList{"started 5 Promo.zip 5", "finished 5 Promo.zip 5"}));
}

TEST_F(TransportImport, ARefusedFileGoesToFailed) {
    const int group = addGroup();
    const QString zip = inFolder("5 Broken.zip");
    // Starts with the PK of a zip signature, but no archive follows.
    writeFile(zip, "PK not a zip");
    EXPECT_FALSE(import(group, zip, "5"));
    EXPECT_EQ(history(group).front(), "Failed to import '5 Broken.zip' into Cart 5");
    EXPECT_TRUE(QFileInfo::exists(inFolder("Failed!/5 Broken.zip")));
}

struct TransportDatabaseCase {
    const char* what;
    QString description;
    // Used just when the description inside the zip has no database entry of its own.
    int importType;
    // Wins over the category in the description unless it is -1. With 2 in the description, a
    // group category of -1 stores 2 and one of 6 stores 6.
    int category;
    QString kind;
    int storedCategory;
    QString line;
};

class TransportImportToDatabase : public TransportImport,
                                  public ::testing::WithParamInterface<TransportDatabaseCase> {};

TEST_P(TransportImportToDatabase, EntersTheCart) {
    const TransportDatabaseCase& c = GetParam();
    const int group = addGroup([&](cImporterGroup& g) {
        g.StationDBName = "Default";
        g.DBImportType = c.importType;
        g.DBImportCategory = static_cast<std::int16_t>(c.category);
    });
    const QString zip = inFolder("5 Promo.zip");
    makeTransportFile(zip, c.description);
    // As for audio, true even when neither the description nor the group gives a kind of record:
    // the cart is filled and the log line says that no entry was made.
    ASSERT_TRUE(import(group, zip, "5")) << c.what;
    const DBEntry entry = dbEntry("5");
    EXPECT_EQ(entry.kind, c.kind) << c.what;
    if (!c.kind.isEmpty()) {
        EXPECT_EQ(entry.category, c.storedCategory) << c.what;
    }
    EXPECT_EQ(history(group), QStringList{c.line}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportImportToDatabase,
    ::testing::Values(
        TransportDatabaseCase{
            "entry in the description", cartDescription("Promo", "song", 2), 7, -1, "song", 2,
            "Imported '5 Promo.zip' into Database 'Default', using Cart 5 (Promo, Length: 00:00:01)"},
        TransportDatabaseCase{
            "category of the group wins", cartDescription("Promo", "song", 2), 7, 6, "song", 6,
            "Imported '5 Promo.zip' into Database 'Default', using Cart 5 (Promo, Length: 00:00:01)"},
        TransportDatabaseCase{
            "no entry: a link record", cartDescription("Promo"), 3, 1, "link", 1,
            "Imported '5 Promo.zip' into Database 'Default', using Cart 5 (Promo, Length: 00:00:01)"},
        TransportDatabaseCase{
            "no entry, no record kind", cartDescription("Promo"), 0, -1, "", -1,
            "Imported (but failed to add to database) '5 Promo.zip' into Cart  5 (Promo, Length: "
            "00:00:01)"}),
    cf::test::NamedBy<TransportDatabaseCase>([](const TransportDatabaseCase& c) { return c.what; }));

// With a database the zip goes in by another route, with its own log line and mail. A zip that
// can't be read must still be refused and moved, not kept for another try.
TEST_F(TransportImport, ADatabaseImportThatFailsIsRefused) {
    const int group = addGroup([](cImporterGroup& g) { g.StationDBName = "Default"; });
    const QString zip = inFolder("5 Broken.zip");
    writeFile(zip, "PK not a zip");
    EXPECT_FALSE(import(group, zip, "5"));
    EXPECT_EQ(history(group).front(), "Failed to import '5 Broken.zip' into DB and Cart 5");
    EXPECT_TRUE(QFileInfo::exists(inFolder("Failed!/5 Broken.zip")));
    EXPECT_TRUE(traceText().contains(
        "CheckFileAgainstHD:Exit - Couldn't import Transport File into Database due to "));
    // Asserted because front() on an empty list is undefined.
    ASSERT_EQ(emails().size(), 1);
    // Just the beginning is compared, as the reason that follows is worded by the code that
    // failed.
    EXPECT_TRUE(emails().front().startsWith("Fail 1," + zip +
                                            ",5,Could not import transport file into Database - Reason:'"));
}

// Unlike audio, a transport file is not put on its cart when the database can't be opened. The
// cart stays empty, nothing is half done, and the next try starts from the beginning.
TEST_F(TransportImport, AnOfflineDatabaseIsARetry) {
    const int group = addGroup([](cImporterGroup& g) { g.StationDBName = "Default"; });
    const QString zip = inFolder("5 Promo.zip");
    makeTransportFile(zip, cartDescription("Promo", "song"));
    setDatabaseOffline(true);
    EXPECT_FALSE(import(group, zip, "5"));
    EXPECT_EQ(history(group), QStringList{"Failed to open Station Database 'Default'"});
    EXPECT_TRUE(QFileInfo::exists(zip));
    EXPECT_LT(cart("5").Length, 0);
    EXPECT_EQ(emails(),
              QStringList{"Retry 1," + zip +
                          ",5,Could not import transport file as could not open database 'Default'"});
}

// A database locked by someone else says nothing about the zip, so the outcome has to match that
// of an offline database: logged, left in place and not moved to the failed folder.
TEST_F(TransportImport, ABusyDatabaseIsARetryNotARefusal) {
    const int group = addGroup([](cImporterGroup& g) { g.StationDBName = "Default"; });
    const QString zip = inFolder("5 Promo.zip");
    makeTransportFile(zip, cartDescription("Promo", "song"));
    SQLite::Database other(databaseFile().toStdString(), SQLite::OPEN_READWRITE);
    // EXCLUSIVE also keeps readers out in SQLite's rollback-journal mode, where IMMEDIATE would
    // let them in. It is held to the end of the test and released before the connection, which was
    // declared first.
    SQLite::Transaction lock(other, SQLite::TransactionBehavior::EXCLUSIVE);
    EXPECT_FALSE(import(group, zip, "5"));
    EXPECT_EQ(history(group), QStringList{"Failed to open Station Database 'Default'"});
    EXPECT_TRUE(QFileInfo::exists(zip));
    EXPECT_FALSE(QFileInfo::exists(inFolder("Failed!")));
}

} // namespace
} // namespace cf::test
