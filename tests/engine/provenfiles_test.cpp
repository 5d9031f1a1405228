// A file left where it is after its import (a group that clears archive flags, or one that neither deletes
// nor flags) is met again at every check and after every restart: it must be proven on its cart by its
// content, without reading months of audio again after a restart, and also on a cart imported before the
// store kept its source's digest.

#include "roadsafetysupport.h"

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
    checker->CheckGroups(true); // proves each on its cart, reading it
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

class CartBeforeTheDigest : public ProvenInPlace, public ::testing::WithParamInterface<OlderCartCase> {
protected:
    void forgetSourceDigest(int cart) {
        SQLite::Database db((home.file("Store") + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                            SQLite::OPEN_READWRITE);
        SQLite::Statement forget(db,
                                 "UPDATE carts SET source_digest = x'', source_size = -1 WHERE number = ?");
        forget.bind(1, cart);
        ASSERT_EQ(forget.exec(), 1);
    }
};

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
