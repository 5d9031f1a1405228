// A file left where it is after its import (a group that clears archive flags, or one that neither deletes
// nor flags) is met again at every check and after every restart: it must be proven on its cart by its
// content, without reading months of audio again after a restart.

#include "roadsafetysupport.h"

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

} // namespace
} // namespace cf::test
