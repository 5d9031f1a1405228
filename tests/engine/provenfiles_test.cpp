// A file left where it is after its import (a group that clears archive flags, or one that neither deletes
// nor flags) is met again at every check and after every restart: it must be proven on its cart by its
// content, without reading months of audio again after a restart, and also on a cart imported before the
// store kept its source's digest.

#include "roadsafetysupport.h"
#include "support/ffmpegfixture.h"
#include "support/transportfixture.h"

#include <QCryptographicHash>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace cf::test {
namespace {

class ProvenInPlace : public RoadSafety {
protected:
    ProvenInPlace() { keepDigestsAtOnce(); }

    // The files a test drops were written the moment before they are read.
    void keepDigestsAtOnce() { importer->Checks().audioFacts.keptDigests().setSettledMs(0); }
    void stop() {
        checker.reset();
        importer.reset();
        store.reset();
    }
    // The program started again: the store, the importer and its checker made afresh, the groups read from
    // the settings the first run wrote.
    void start() {
        store = std::make_unique<TrackvaultStore>(home.file("Store"));
        importer = newImporter();
        importer->ReadSettings("Default");
        importer->CheckInterval = 60;
        importer->Checks().probe.setQuietMs(0);
        keepDigestsAtOnce();
        checker = std::make_unique<GroupChecker>(*importer, *store, host);
    }
    void restart() {
        stop();
        start();
    }
    int keptInPlaceGroup(bool archiveFlag) {
        return addGroup([archiveFlag](cImporterGroup& group) {
            group.ImportNumberedFiles = false;
            group.DeleteAfterImport = false;
            group.UseArchiveBit = archiveFlag;
        });
    }
    bool holdsAudio(const QString& ref) const {
        const std::optional<HDItem> item = store->GetCartItem(ref);
        return item && item->AudioFileExists();
    }
    std::uint64_t digestReadings() const { return importer->Checks().audioFacts.DigestReadings(); }
    // The cart made as an earlier version made it, which did not record what its source held.
    void forgetSourceDigest(int cart) {
        SQLite::Database db((home.file("Store") + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                            SQLite::OPEN_READWRITE);
        SQLite::Statement forget(db,
                                 "UPDATE carts SET source_digest = x'', source_size = -1 WHERE number = ?");
        forget.bind(1, cart);
        ASSERT_EQ(forget.exec(), 1);
    }
};

struct KeptCase {
    const char* name;
    bool archiveFlag;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptInPlace : public ProvenInPlace, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptInPlace, IsProvenAfterARestartWithoutBeingReadAgainUnlessItChanged) {
    keptInPlaceGroup(GetParam().archiveFlag);
    for (int n = 1; n <= 3; ++n)
        moveIn(watched(QString("Show %1.wav").arg(n)), version(300 + 10 * n), lastWeek());
    checker->CheckGroups(true); // imports them
    checker->CheckGroups(true); // proves each on its cart
    ASSERT_TRUE(holdsAudio("3"));
    ASSERT_FALSE(holdsAudio("4"));

    restart();
    // Replaced while the program was stopped: other bytes of the same size, an older time.
    moveIn(watched("Show 2.wav"), version(500), lastWeek().addSecs(-60));
    checker->CheckGroups(true);
    EXPECT_EQ(digestReadings(), 1u);
    EXPECT_EQ(cartAudio("2"), version(320));
    EXPECT_EQ(cartAudio("4"), version(500));
    checker->CheckGroups(true);
    EXPECT_FALSE(holdsAudio("5"));
}

INSTANTIATE_TEST_SUITE_P(Table, KeptInPlace,
                         ::testing::Values(KeptCase{"ArchiveFlag", true},
                                           KeptCase{"NeitherDeletedNorFlagged", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A station's archive folder: every file on its cart and its archive flag cleared, a compressed one among
// them. Whether the program stopped right after the imports or after a further check, the first check after
// the restart reads none of them (a compressed file is read through for its format, any file for its digest).
struct RestartCase {
    const char* name;
    bool numbered;
    bool checkedBeforeTheStop;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class RestartOverAnArchiveFolder : public ProvenInPlace, public ::testing::WithParamInterface<RestartCase> {
protected:
    std::uint64_t readings() const { return importer->Checks().audioFacts.Readings(); }
};

TEST_P(RestartOverAnArchiveFolder, ReadsNoFileAgain) {
    const RestartCase& c = GetParam();
    addGroup([&](cImporterGroup& group) {
        group.ImportNumberedFiles = c.numbered;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = true;
    });
    const QString show = watched("1 Show.wav");
    wave(show, 2);
    const QString song = watched("2 Song.mp3");
    ASSERT_TRUE(makeAudioWithFfmpeg(song, 3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    checker->CheckGroups(true); // imports them and clears their flags
    ASSERT_TRUE(holdsAudio("1"));
    ASSERT_TRUE(holdsAudio("2"));
    if (c.checkedBeforeTheStop) {
        const std::uint64_t before = readings();
        checker->CheckGroups(true);
        EXPECT_EQ(readings(), before);
    }

    restart();
    checker->CheckGroups(true);
    EXPECT_EQ(readings(), 0u);
    EXPECT_FALSE(holdsAudio("3"));
    for (const QString& file : {show, song})
        EXPECT_EQ(importer->Checks().archive.IsSet(file), std::optional<bool>(false)) << qPrintable(file);
}

INSTANTIATE_TEST_SUITE_P(Table, RestartOverAnArchiveFolder,
                         ::testing::Values(RestartCase{"NumberedStoppedRightAfterTheImports", true, false},
                                           RestartCase{"NumberedStoppedAfterAFurtherCheck", true, true},
                                           RestartCase{"UnnumberedStoppedRightAfterTheImports", false, false},
                                           RestartCase{"UnnumberedStoppedAfterAFurtherCheck", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of an archive folder touched after its import (its time changed, not its bytes): proven the same by
// its digest, read once, it only has its flag cleared again. Nothing is decided, imported or mailed, and its
// cart is left as it is; only a file with other bytes is imported.
struct TouchedCase {
    const char* name;
    bool numbered;
};

void PrintTo(const TouchedCase& c, std::ostream* os) {
    *os << c.name;
}

class TouchedInAnArchiveFolder : public ProvenInPlace, public ::testing::WithParamInterface<TouchedCase> {};

TEST_P(TouchedInAnArchiveFolder, HasItsFlagClearedWithNothingImported) {
    const int g = addGroup([&](cImporterGroup& group) {
        group.ImportNumberedFiles = GetParam().numbered;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = true;
    });
    const QString touched = watched("1 Show.wav");
    const QString changed = watched("2 Show.wav");
    moveIn(touched, version(310), lastWeek());
    moveIn(changed, version(320), lastWeek());
    checker->CheckGroups(true);
    ASSERT_TRUE(holdsAudio("2"));
    const std::uint64_t stamp = store->CartChangeStamp("1");
    const std::uint64_t readingsBefore = digestReadings();

    setModified(touched, QDateTime::currentDateTime());
    moveIn(changed, version(330), lastWeek());
    ASSERT_EQ(importer->Checks().archive.IsSet(touched), std::optional<bool>(true));
    checker->CheckGroups(true);
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Imported '1 Show.wav'").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.filter("Decided to import '1 Show.wav'").isEmpty()) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("Imported '2 Show.wav'").size(), 2);
    EXPECT_EQ(traceMatching("SendStatusEmail (Success").size(), 3);
    EXPECT_EQ(
        traceMatching("CheckFileAgainstHD:'" + touched + "' holds what Cart 1 was imported from").size(), 1);
    EXPECT_EQ(importer->Checks().archive.IsSet(touched), std::optional<bool>(false));
    EXPECT_EQ(store->CartChangeStamp("1"), stamp);
    EXPECT_EQ(cartAudio("1"), version(310));
    EXPECT_EQ(cartAudio(GetParam().numbered ? "2" : "3"), version(330));
    EXPECT_FALSE(holdsAudio("4"));
    // Each file read once for its digest: the touched one, proven its cart's, and the changed one, found not
    // to be (the cart's own copy is not read).
    EXPECT_EQ(digestReadings(), readingsBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(Table, TouchedInAnArchiveFolder,
                         ::testing::Values(TouchedCase{"Numbered", true}, TouchedCase{"Unnumbered", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of a folder that neither deletes nor flags what it imports, touched after its import: its time is
// now later than its cart's audio file's, which stays so, but its bytes are those its cart was imported from
// and the store's copy still holds them (proven by their digests, read once). Nothing is imported or told at
// any check, and its cart is left as it is. A file with other bytes is imported; so is the touched file when
// the store's copy no longer holds its bytes, the cart's audio then being that file again.
struct KeptTouchedCase {
    const char* name;
    bool numbered;
    bool copyAltered; // the store's copy of cart 1 given other bytes of its size and an old time meanwhile
    bool cartWithoutSourceDigest; // cart 1 imported by an earlier version
};

void PrintTo(const KeptTouchedCase& c, std::ostream* os) {
    *os << c.name;
}

class TouchedInAFolderThatKeepsItsFiles : public ProvenInPlace,
                                          public ::testing::WithParamInterface<KeptTouchedCase> {};

TEST_P(TouchedInAFolderThatKeepsItsFiles, IsImportedAgainOnlyWhenItsCartNoLongerHoldsItsBytes) {
    const KeptTouchedCase& c = GetParam();
    const int g = addGroup([&](cImporterGroup& group) {
        group.ImportNumberedFiles = c.numbered;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = false;
    });
    const QString touched = watched("1 Show.wav");
    const QString changed = watched("2 Show.wav");
    moveIn(touched, version(310), lastWeek());
    moveIn(changed, version(320), lastWeek());
    checker->CheckGroups(true);
    ASSERT_TRUE(holdsAudio("2"));
    if (c.cartWithoutSourceDigest) {
        stop();
        forgetSourceDigest(1);
        start();
    }
    const QString copy = store->GetAudioFilePath("1");
    if (c.copyAltered) {
        writeFile(copy, version(350));
        setModified(copy, lastWeek());
    }
    const std::uint64_t stamp = store->CartChangeStamp("1");
    const qsizetype toldBefore = groupLog(g).size();
    const qsizetype mailedBefore = traceMatching("SendStatusEmail (Success").size();

    // Later than any audio file the store writes meanwhile, as a clock set ahead gives it: each file stays
    // newer than its cart's audio.
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(600);
    setModified(touched, ahead);
    moveIn(changed, version(330), ahead);
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    const std::uint64_t readings = digestReadings();
    checker->CheckGroups(true);

    const QStringList told = groupLog(g).mid(toldBefore);
    EXPECT_EQ(told.filter("Imported '1 Show.wav'").size(), c.copyAltered ? 1 : 0)
        << qPrintable(told.join('\n'));
    EXPECT_EQ(told.filter("Decided to import '1 Show.wav'").size(), c.copyAltered ? 1 : 0);
    EXPECT_EQ(told.filter("Imported '2 Show.wav'").size(), 1);
    EXPECT_EQ(traceMatching("SendStatusEmail (Success").size() - mailedBefore, c.copyAltered ? 2 : 1);
    EXPECT_EQ(cartAudio("1"), version(310));
    if (!c.copyAltered) {
        // Only the digest of its source is kept on the cart that recorded none.
        if (!c.cartWithoutSourceDigest) {
            EXPECT_EQ(store->CartChangeStamp("1"), stamp);
        }
        EXPECT_EQ(
            traceMatching("CheckFileAgainstHD:'" + touched + "' holds what Cart 1 was imported from").size(),
            3);
    }
    EXPECT_EQ(cartAudio(c.numbered ? "2" : "3"), version(330));
    EXPECT_FALSE(holdsAudio("4"));
    // Neither the files nor the store's copies are read again at every check.
    EXPECT_EQ(digestReadings(), readings);
}

INSTANTIATE_TEST_SUITE_P(Table, TouchedInAFolderThatKeepsItsFiles,
                         ::testing::Values(KeptTouchedCase{"Numbered", true, false, false},
                                           KeptTouchedCase{"Unnumbered", false, false, false},
                                           KeptTouchedCase{"NumberedItsCopyAltered", true, true, false},
                                           KeptTouchedCase{"NumberedCartWithoutItsSourceDigest", true, false,
                                                           true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Such a file whose cart plays meanwhile needs nothing from the cart: no retry is promised for it.
TEST_F(ProvenInPlace, ATouchedFileOfAFolderThatKeepsItsFilesIsNotToldOfItsCartPlaying) {
    const int g = keptInPlaceGroup(false);
    const QString file = watched("Show.wav");
    moveIn(file, version(310), lastWeek());
    checker->CheckGroups(true);
    setModified(file, QDateTime::currentDateTime().addSecs(600));
    {
        QFile playing(store->GetAudioFilePath("1"));
        ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
        checker->CheckGroups(true);
        checker->CheckGroups(true);
    }
    checker->CheckGroups(true);

    EXPECT_EQ(groupLog(g).join('\n').toStdString(),
              "Imported 'Show.wav' into Cart 1 (Show, Length: 00:00:01)");
    EXPECT_EQ(traceMatching("SendStatusEmail (").size(), 1);
}

// A transport file records no digest on its cart to prove it by: touched in an archive folder, it is imported
// again, once, and its cart made afresh from it (a title the station gave the cart meanwhile is the file's
// again).
TEST_F(ProvenInPlace, ATouchedTransportFileOfAnArchiveFolderIsImportedAgainOnce) {
    const int g = addGroup([](cImporterGroup& group) {
        group.ImportNumberedFiles = true;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = true;
    });
    const QString zip = watched("5 Promo.zip");
    makeTransportFile(zip, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrackvaultCart version=\"1\">\n"
                           "  <Audio entry=\"audio.wav\" length=\"1\"/>\n  <Title>Promo</Title>\n"
                           "</TrackvaultCart>\n");
    checker->CheckGroups(true);
    HDItem cart = *store->GetCartItem("5");
    cart.Title = "Promo, edited";
    ASSERT_EQ(store->SaveCart("5", cart, 3, true, false), 0);

    setModified(zip, QDateTime::currentDateTime());
    ASSERT_EQ(importer->Checks().archive.IsSet(zip), std::optional<bool>(true));
    for (int check = 0; check < 3; ++check)
        checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(
        log.filter("Decided to import '5 Promo.zip' into Cart 5 : File Archive attribute is set").size(), 2)
        << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("Imported '5 Promo.zip' into Cart 5 (Promo, ").size(), 2);
    EXPECT_EQ(traceMatching("SendStatusEmail (Success").size(), 2);
    EXPECT_EQ(store->GetCartItem("5")->Title, "Promo");
    EXPECT_EQ(importer->Checks().archive.IsSet(zip), std::optional<bool>(false));
}

// The flag of such a file cannot be cleared (the table held by another program): told once, and cleared at
// the first check that can.
TEST_F(ProvenInPlace, ATouchedFileWhoseFlagCannotBeClearedIsToldOnce) {
    const int g = keptInPlaceGroup(true);
    const QString file = watched("Show.wav");
    moveIn(file, version(310), lastWeek());
    checker->CheckGroups(true);
    setModified(file, QDateTime::currentDateTime());
    {
        SQLite::Database other(ArchiveAttribute::defaultDatabasePath().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        checker->CheckGroups(true);
        checker->CheckGroups(true);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(groupLog(g).filter("Couldn't clear Archive flag on '" + file + "' Error: ").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Couldn't clear Archive flag on '").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("Imported '").size(), 1);
    EXPECT_TRUE(log.filter("Decided to import").isEmpty());
    EXPECT_EQ(importer->Checks().archive.IsSet(file), std::optional<bool>(false));
    EXPECT_FALSE(holdsAudio("2"));
}

// On a store whose database was damaged meanwhile, such a file keeps its flag: told once, nothing imported.
TEST_F(ProvenInPlace, ATouchedFileKeepsItsFlagOnADamagedStore) {
    const int g = keptInPlaceGroup(true);
    const QString file = watched("Show.wav");
    moveIn(file, version(310), lastWeek());
    checker->CheckGroups(true);
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);
    setModified(file, QDateTime::currentDateTime());
    checker->CheckGroups(true);
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Couldn't import 'Show.wav' into Cart 1 - the Trackvault is damaged (").size(), 1)
        << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("Imported '").size(), 1);
    EXPECT_EQ(importer->Checks().archive.IsSet(file), std::optional<bool>(true));
}

// The digest the store learns while copying a file in is kept for the file as it was read, in the memory and
// on the disk: only for a file that stood unchanged from before the store's reading to after it, and on the
// disk only once the file had settled before the reading (one just given its old time by cp -p is read once
// more after a restart).
struct LearntCase {
    const char* name;
    bool settledBeforeTheReading;
    bool rewrittenWhileRead;
    bool keptInMemory;
    bool keptOnDisk;
};

void PrintTo(const LearntCase& c, std::ostream* os) {
    *os << c.name;
}

class DigestLearntWhileCopying : public ProvenInPlace, public ::testing::WithParamInterface<LearntCase> {
protected:
    // Whether the file's digest, as it is now, is known without reading the file.
    bool knownWithoutReading() {
        const std::uint64_t before = digestReadings();
        const std::optional<QByteArray> digest =
            importer->Checks().audioFacts.Digest(mFile, FileLook::at(mFile));
        EXPECT_EQ(digest, QCryptographicHash::hash(readFile(mFile), QCryptographicHash::Sha256));
        return digestReadings() == before;
    }
    QString mFile;
};

TEST_P(DigestLearntWhileCopying, IsKeptOnlyForTheFileAsItWasRead) {
    const LearntCase& c = GetParam();
    keptInPlaceGroup(true);
    mFile = watched("Show.wav");
    moveIn(mFile, version(440), lastWeek());
    // An hour, not the tool's two seconds: on a loaded machine the check may start more than two seconds
    // after the file was moved in, and the file would then count as settled.
    if (!c.settledBeforeTheReading)
        importer->Checks().audioFacts.keptDigests().setSettledMs(60 * 60 * 1000);
    if (c.rewrittenWhileRead) {
        importer->Start(); // hears the store's progress
        QObject::connect(importer.get(), &cImporter::ProcessStarted, [&](const QString& caption, bool) {
            if (caption.startsWith("Importing "))
                writeFile(mFile, version(660));
        });
    }
    checker->CheckGroups(true);
    ASSERT_TRUE(holdsAudio("1"));
    // What a restart finds, then what the same run knows.
    const std::optional<QByteArray> onDisk =
        importer->Checks().audioFacts.keptDigests().Find(FileLook::at(mFile).identity);
    EXPECT_EQ(onDisk.has_value(), c.keptOnDisk);
    if (onDisk) {
        EXPECT_EQ(*onDisk, QCryptographicHash::hash(readFile(mFile), QCryptographicHash::Sha256));
    }
    EXPECT_EQ(knownWithoutReading(), c.keptInMemory);
}

INSTANTIATE_TEST_SUITE_P(Table, DigestLearntWhileCopying,
                         ::testing::Values(LearntCase{"Settled", true, false, true, true},
                                           LearntCase{"ChangedJustBeforeTheReading", false, false, true,
                                                      false},
                                           LearntCase{"RewrittenDuringItsImport", true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cart imported by an earlier version, which did not record what its source held.
struct OlderCartCase {
    const char* name;
    bool archiveFlag;
    double frequency; // of the file met beside the cart: 440 is the cart's own audio
    double seconds;
    bool importedAgain;
};

void PrintTo(const OlderCartCase& c, std::ostream* os) {
    *os << c.name;
}

class CartBeforeTheDigest : public ProvenInPlace, public ::testing::WithParamInterface<OlderCartCase> {};

TEST_P(CartBeforeTheDigest, HoldsTheFileBesideItOnlyWhenItsAudioIsTheSameBytes) {
    const OlderCartCase& c = GetParam();
    keptInPlaceGroup(c.archiveFlag);
    const QString file = watched("Show.wav");
    moveIn(file, version(440), lastWeek());
    ASSERT_TRUE(store->ImportAudioFile(0, "1", file, 0, -1));
    const HDItem before = *store->GetCartItem("1");
    stop();
    forgetSourceDigest(1);
    start();
    clock.advanceMs(3'600'000);
    if (c.frequency != 440 || c.seconds != 1.0)
        moveIn(file, version(c.frequency, c.seconds), lastWeek().addSecs(-60));

    checker->CheckGroups(true);
    checker->CheckGroups(true);
    restart();
    checker->CheckGroups(true);

    EXPECT_EQ(holdsAudio("2"), c.importedAgain);
    EXPECT_FALSE(holdsAudio("3"));
    EXPECT_EQ(cartAudio("1"), version(440));
    const HDItem after = *store->GetCartItem("1");
    // Its audio's digest taken once a file of its size was met, and kept on it; its stamp as the station left
    // it.
    if (c.seconds == 1.0) {
        EXPECT_EQ(after.SourceDigest(), QCryptographicHash::hash(version(440), QCryptographicHash::Sha256));
        EXPECT_EQ(after.SourceSize(), version(440).size());
    } else {
        EXPECT_TRUE(after.SourceDigest().isEmpty());
    }
    EXPECT_EQ(after.LastModifiedDate, before.LastModifiedDate);
    EXPECT_EQ(after.LastModifiedTime, before.LastModifiedTime);
    if (c.archiveFlag) {
        EXPECT_EQ(importer->Checks().archive.IsSet(file), std::optional<bool>(false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CartBeforeTheDigest,
    ::testing::Values(OlderCartCase{"ArchiveFlagSameBytes", true, 440, 1.0, false},
                      OlderCartCase{"ArchiveFlagOtherBytesOfTheSameSize", true, 660, 1.0, true},
                      OlderCartCase{"NeitherDeletedNorFlaggedSameBytes", false, 440, 1.0, false},
                      OlderCartCase{"NeitherDeletedNorFlaggedOtherBytesOfTheSameSize", false, 660, 1.0, true},
                      OlderCartCase{"NeitherDeletedNorFlaggedAnotherLength", false, 440, 2.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cf::test
