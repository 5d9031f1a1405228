// What the import road must never do, whatever a station's file tools do to a file: take one file for
// another, delete or flag a file that was not the one imported, or lose what a cart held.

#include "engine/importroutines.h"
#include "roadsafetysupport.h"
#include "support/scopedconnection.h"
#include "support/withoutfileoverride.h"

#include <QDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {
namespace {

TEST_F(RoadSafety, AnotherVersionOfTheSameSizeAndAnOlderTimeIsImportedOverItsNumberedCart) {
    const int g = numberedDeletingGroup();
    const QString file = watched("12 Jingle.wav");
    moveIn(file, version(440), lastWeek());
    checker->CheckGroups(true);
    ASSERT_FALSE(QFile::exists(file));
    ASSERT_EQ(cartAudio("12"), version(440));

    moveIn(file, version(660), lastWeek().addSecs(-60));
    checker->CheckGroups(true);
    EXPECT_EQ(cartAudio("12"), version(660));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(groupLog(g).contains("Successfully deleted '" + file + "'"));
}

TEST_F(RoadSafety, AnUnnumberedFileIsFoundOnItsCartOnlyWhenItHoldsTheSameBytes) {
    const int g = addGroup([](cImporterGroup& group) {
        group.ImportNumberedFiles = false;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = true;
    });
    const QString file = watched("b.wav");
    moveIn(file, version(440), lastWeek());
    checker->CheckGroups(true);
    ASSERT_EQ(cartAudio("1"), version(440));

    // An identical copy put in its place (a new file to the archive flag) is the audio already on cart 1: its
    // flag is cleared, nothing imported.
    moveIn(file, version(440), lastWeek());
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching("CheckFileAgainstHD:'" + file + "' holds what Cart 1 was imported from").size(),
              1);
    EXPECT_EQ(groupLog(g).filter("Imported '").size(), 1);
    EXPECT_FLOAT_EQ(store->GetCartItem("2")->Length, -1);
    EXPECT_EQ(importer->Checks().archive.IsSet(file), std::optional<bool>(false));

    // Other bytes of the same size and an older time are a new file: a new cart, the first keeps its audio.
    moveIn(file, version(660), lastWeek().addSecs(-60));
    checker->CheckGroups(true);
    EXPECT_EQ(cartAudio("1"), version(440));
    EXPECT_EQ(cartAudio("2"), version(660));
    EXPECT_EQ(groupLog(g).last(), "Successfully cleared Archive flag '" + file + "'");
}

struct ReplacedCase {
    const char* name;
    bool deleteAfterImport;
    QString refused;  // what the check that met the replacement says
    QString finished; // what the next check says
};

class ReplacedDuringImport : public RoadSafety, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedDuringImport, IsNeitherDeletedNorFlaggedAndIsImportedAtTheNextCheck) {
    const ReplacedCase& c = GetParam();
    const int g = addGroup([&](cImporterGroup& group) {
        group.ImportNumberedFiles = true;
        group.DeleteAfterImport = c.deleteAfterImport;
        group.UseArchiveBit = !c.deleteAfterImport;
    });
    const QString file = watched("7 news.wav");
    moveIn(file, version(440, 3.0), lastWeek());
    // Replaced by mv with a short version once the store has copied the long one.
    bool replaced = false;
    const QMetaObject::Connection during = QObject::connect(importer.get(), &cImporter::ImportProgress, [&] {
        if (!std::exchange(replaced, true))
            moveIn(file, version(660, 0.5), lastWeek());
    });
    checker->CheckGroups(true);
    QObject::disconnect(during);
    ASSERT_TRUE(replaced);
    EXPECT_FLOAT_EQ(store->GetCartItem("7")->Length, 3.0f);
    EXPECT_EQ(readFile(file), version(660, 0.5));
    EXPECT_EQ(groupLog(g).last(),
              c.refused + file +
                  "' Error: The file changed while it was being imported; it is left for the "
                  "next check");

    checker->CheckGroups(true);
    EXPECT_FLOAT_EQ(store->GetCartItem("7")->Length, 0.5f);
    EXPECT_EQ(groupLog(g).last(), c.finished + file + "'");
    EXPECT_EQ(QFile::exists(file), !c.deleteAfterImport);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacedDuringImport,
                         ::testing::Values(ReplacedCase{"delete", true, "Couldn't delete '",
                                                        "Successfully deleted '"},
                                           ReplacedCase{"archive", false, "Couldn't clear Archive flag on '",
                                                        "Successfully cleared Archive flag '"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files still arriving ----

TEST_F(RoadSafety, AWaveThatHoldsLessThanItsHeaderDeclaresIsWaitedForUntilWhole) {
    importer->Checks().probe.setQuietMs(ExclusiveOpenProbe::kSettleMs);
    numberedDeletingGroup();
    const QByteArray whole = version(440, 3.0);
    const QString file = watched("9 Arriving.wav");
    ASSERT_TRUE(QDir().mkpath(watched()));
    const QString held = "'" + file +
                         "' holds less audio than its header declares, possibly still being "
                         "copied in";
    const auto append = [&](qsizetype from, qsizetype to) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        ASSERT_EQ(out.write(whole.mid(from, to - from)), to - from);
    };
    const auto writtenSecondsAgo = [&](int seconds) {
        setModified(file, QDateTime::currentDateTime().addSecs(-seconds));
    };

    // Changed a moment ago: not taken, whatever it holds.
    append(0, whole.size() / 3);
    checker->CheckGroups(true);
    EXPECT_FALSE(traceMatching("Cannot open '" + file + "' exclusively").isEmpty());
    // Quiet for a while, but a third of what its header declares: still arriving.
    writtenSecondsAgo(10);
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching(held).size(), 1);
    clock.advanceMs(30'000);
    append(whole.size() / 3, whole.size() / 2);
    writtenSecondsAgo(10);
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching(held).size(), 2);
    EXPECT_FLOAT_EQ(store->GetCartItem("9")->Length, -1);

    append(whole.size() / 2, whole.size());
    writtenSecondsAgo(10);
    checker->CheckGroups(true);
    EXPECT_EQ(cartAudio("9"), whole);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(RoadSafety, AWaveThatStaysShortIsRefusedOnceItHasNotChangedForAMinute) {
    const int g = numberedDeletingGroup();
    const QByteArray whole = version(440, 3.0);
    const QString file = watched("9 Cut.wav");
    writeFile(file, whole.left(whole.size() / 2));

    checker->CheckGroups(true);
    clock.advanceMs(59'000);
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching("'" + file + "' holds less audio than its header declares").size(), 2);
    EXPECT_TRUE(QFile::exists(file));

    clock.advanceMs(1'000);
    checker->CheckGroups(true);
    EXPECT_TRUE(
        groupLog(g).contains("Could not import '9 Cut.wav' into Cart 9 because Invalid audio format (the "
                             "WAVE file holds fewer bytes of audio than its header declares)"))
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(readFile(watched("Failed!/9 Cut.wav")), whole.left(whole.size() / 2));
    EXPECT_FLOAT_EQ(store->GetCartItem("9")->Length, -1);
}

// A recorder streaming into the folder leaves a placeholder in its header's sizes, far above what the file
// holds: once the file has stopped changing it is whole, and taken at the first check with all its audio.
TEST_F(RoadSafety, ARecordersStreamedWaveIsTakenWholeAtOnce) {
    const int g = numberedDeletingGroup();
    const struct {
        const char* recorder;
        std::uint32_t dataSize;
        std::uint32_t riffSize;
    } recorders[] = {
        {"ffmpeg", 0xFFFFFFFF, 0xFFFFFFFF},
        {"sox", 0x7FFFF000, 0x7FFFF024},
        {"arecord", 0x80000000, 0x80000024},
        {"older arecord", 0x7FFFFF00, 0x7FFFFF24},
    };
    int cart = 20;
    for (const auto& r : recorders) {
        SCOPED_TRACE(r.recorder);
        const QByteArray audio = sineSamples({.channels = 1, .sampleRate = 8000, .seconds = 2.5});
        const QByteArray bytes = riffWave(
            {riffChunk("fmt ", fmtBody(1, 1, 8000, 16)), riffChunk("data", audio, r.dataSize)}, r.riffSize);
        const QString ref = QString::number(++cart);
        const QString file = watched(ref + " Live.wav");
        moveIn(file, bytes, lastWeek());
        checker->CheckGroups(true);
        EXPECT_FLOAT_EQ(store->GetCartItem(ref)->Length, 2.5f) << qPrintable(groupLog(g).join('\n'));
        EXPECT_EQ(cartAudio(ref), bytes);
        EXPECT_FALSE(QFile::exists(file));
    }
}

// ---- a stop ----

TEST_F(RoadSafety, AStopEndsTheCheckAfterTheFileInHandHoweverManyWait) {
    numberedDeletingGroup();
    for (int n = 1; n <= 20; ++n)
        moveIn(watched(QString("%1 Song.wav").arg(n)), version(400 + n), lastWeek());
    const ScopedConnection stopping{QObject::connect(importer.get(), &cImporter::ImportFinished,
                                                     [this] { host.unloadRequested = true; })};
    checker->CheckGroups(true);

    EXPECT_EQ(host.unloads, 1);
    int imported = 0;
    for (int n = 1; n <= 20; ++n)
        imported += store->GetCartItem(QString::number(n))->Length > 0 ? 1 : 0;
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(QDir(watched()).entryList(QDir::Files).size(), 19);
}

// ---- imports made durable together ----

// The files of one walk are flushed together; each source goes only once its cart is committed, and what
// is told of the imports is told only then.
TEST_F(RoadSafety, ASourceIsDeletedOnlyOnceItsCartIsCommittedAndItsImportToldBefore) {
    const int g = numberedDeletingGroup();
    for (int n = 1; n <= 5; ++n)
        moveIn(watched(QString("%1 Song.wav").arg(n)), version(300 + n), lastWeek());
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    // What another program reading the store sees when each deletion is told.
    QStringList seen;
    const ScopedConnection deletionsSeen{QObject::connect(
        importer.get(), &cImporter::LogEventAdded, [&](const QDateTime&, const QString& line) {
            const qsizetype at = line.indexOf("Successfully deleted '");
            if (at < 0)
                return;
            const QString cart = QFileInfo(line.mid(at + 22).chopped(1)).fileName().section(' ', 0, 0);
            SQLite::Database db(database.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement q(db, "SELECT length FROM carts WHERE number = ?");
            q.bind(1, cart.toInt());
            seen << cart +
                        (q.executeStep() && q.getColumn(0).getDouble() > 0 ? " committed" : " not committed");
        })};
    checker->CheckGroups(true);

    EXPECT_EQ(seen, QStringList({"1 committed", "2 committed", "3 committed", "4 committed", "5 committed"}));
    const QStringList lines = groupLog(g);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(cartAudio(QString::number(n)), version(300 + n));
        const qsizetype imported =
            lines.indexOf(QRegularExpression(QString("Imported '%1 Song.wav'.*").arg(n)));
        const qsizetype deleted =
            lines.indexOf(QRegularExpression(QString("Successfully deleted .*/%1 Song.wav'").arg(n)));
        EXPECT_GE(imported, 0) << qPrintable(lines.join('\n'));
        EXPECT_GT(deleted, imported);
    }
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

TEST_F(RoadSafety, AFlushThatFailsUndoesTheImportKeepsTheSourceAndSaysSo) {
    const int g = numberedDeletingGroup();
    const QString first = watched("5 Song.wav");
    const QString second = watched("6 Song.wav");
    moveIn(first, version(550), lastWeek());
    moveIn(second, version(660), lastWeek());
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    // The database is damaged behind the store's back just after the first file went onto its cart,
    // before anything of it was committed.
    bool damaged = false;
    const ScopedConnection damaging{QObject::connect(importer.get(), &cImporter::ImportFinished, [&] {
        if (damaged)
            return;
        damaged = true;
        ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);
    })};
    checker->CheckGroups(true);

    const QStringList lines = groupLog(g);
    EXPECT_EQ(
        lines
            .filter(QRegularExpression("^Couldn't store Cart 5 on the disk after importing '5 Song.wav', "
                                       "the import was undone and the file left where it is: .*cut short"))
            .size(),
        1)
        << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.filter("Successfully deleted").isEmpty());
    EXPECT_EQ(traceMatching("SendStatusEmail (Retry").size(), 1);
    EXPECT_EQ(readFile(first), version(550));
    EXPECT_EQ(readFile(second), version(660));
    EXPECT_FALSE(store->GetCartItem("5")->AudioFileExists());
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));
}

// ---- a store that cannot take the file ----

enum class Trouble { ReadOnlyAudioFolder, AudioFolderOutOfReach };

class StoreCannotTakeIt : public RoadSafety, public ::testing::WithParamInterface<Trouble> {
protected:
    QString audioFolder() const { return store->audioFolder(); }
    void breakStore() {
        if (GetParam() == Trouble::ReadOnlyAudioFolder) {
            ASSERT_TRUE(QFile::setPermissions(audioFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // A share gone offline: its mount point left behind as an empty folder.
            ASSERT_TRUE(QDir().rename(audioFolder(), audioFolder() + ".away"));
            ASSERT_TRUE(QDir().mkpath(audioFolder()));
        }
    }
    void mendStore() {
        if (GetParam() == Trouble::ReadOnlyAudioFolder) {
            ASSERT_TRUE(QFile::setPermissions(
                audioFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        } else {
            ASSERT_TRUE(QDir().rmdir(audioFolder()));
            ASSERT_TRUE(QDir().rename(audioFolder() + ".away", audioFolder()));
        }
    }
};

TEST_P(StoreCannotTakeIt, TheFileStaysAndIsImportedOnceTheStoreCanTakeIt) {
    const int g = numberedDeletingGroup();
    const QString file = watched("5 Song.wav");
    moveIn(file, version(440), lastWeek());
    breakStore();
    {
        // Said once, not at every check while the store stays out of reach.
        WithoutFileOverride asAnyUser;
        checker->CheckGroups(true);
        checker->CheckGroups(true);
    }
    const QStringList notTaken =
        groupLog(g).filter("Couldn't import '5 Song.wav' into Cart 5 - the Trackvault "
                           "could not take it (");
    ASSERT_EQ(notTaken.size(), 1) << qPrintable(groupLog(g).join('\n'));
    EXPECT_TRUE(notTaken.front().endsWith("), it will be tried again"));
    EXPECT_EQ(traceMatching("SendStatusEmail (Retry").size(), 1);
    EXPECT_TRUE(traceMatching("SendStatusEmail (Fail").isEmpty());
    EXPECT_EQ(readFile(file), version(440));
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));

    mendStore();
    checker->CheckGroups(true);
    EXPECT_EQ(cartAudio("5"), version(440));
    EXPECT_FALSE(QFile::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Table, StoreCannotTakeIt,
                         ::testing::Values(Trouble::ReadOnlyAudioFolder, Trouble::AudioFolderOutOfReach),
                         [](const auto& info) {
                             return std::string(info.param == Trouble::ReadOnlyAudioFolder ? "readOnly"
                                                                                           : "outOfReach");
                         });

TEST_F(RoadSafety, AStoreDamagedWhileTheToolRunsDeletesNothingAndSaysSo) {
    const int g = numberedDeletingGroup();
    moveIn(watched("5 Song.wav"), version(440), lastWeek());
    checker->CheckGroups(true);
    ASSERT_EQ(cartAudio("5"), version(440));
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);

    // A new file for another cart: the store refuses to write.
    const QString next = watched("6 Song.wav");
    moveIn(next, version(660), lastWeek());
    // The same audio again for cart 5: nothing to write, but nothing is finished on a damaged store either.
    const QString again = watched("5 Song.wav");
    moveIn(again, version(440), lastWeek());
    checker->CheckGroups(true);
    checker->CheckGroups(true); // said once, not at every check

    const QString damaged = "the Trackvault is damaged (The cart store's database '" + database +
                            "' was damaged while the tool ran (it was cut short";
    EXPECT_EQ(groupLog(g).filter("Couldn't import '6 Song.wav' into Cart 6 - " + damaged).size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(groupLog(g).filter("Couldn't import '5 Song.wav' into Cart 5 - " + damaged).size(), 1);
    EXPECT_EQ(groupLog(g).filter("Imported '").size(), 1) << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail").size(), 2);
    EXPECT_TRUE(QFile::exists(next));
    EXPECT_TRUE(QFile::exists(again));
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));
}

// The database cut short once a round is stored, before its sources are deleted: each import was true and is
// told once; each source stays, told once why; the checks after that only find the deletion still refused,
// deciding and finishing nothing again.
TEST_F(RoadSafety, AStoreDamagedBetweenARoundsStorageAndItsDeletionsTellsEachFileOnce) {
    const int g = numberedDeletingGroup();
    constexpr int kFiles = 3;
    for (int n = 1; n <= kFiles; ++n)
        moveIn(watched(QString("%1 Song.wav").arg(n)), version(300 + 10 * n), lastWeek());
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    QObject::connect(importer.get(), &cImporter::LogEventAdded, [&](const QDateTime&, const QString& line) {
        if (line.contains("Imported '1 Song.wav'")) {
            ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);
        }
    });
    for (int check = 0; check < 4; ++check)
        checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    for (int n = 1; n <= kFiles; ++n) {
        SCOPED_TRACE(n);
        const QString file = watched(QString("%1 Song.wav").arg(n));
        EXPECT_EQ(log.filter(QString("Imported '%1 Song.wav' into Cart %1 ").arg(n)).size(), 1)
            << qPrintable(log.join('\n'));
        EXPECT_EQ(log.filter("Couldn't delete '" + file + "' Error: the Trackvault is damaged (").size(), 1);
        EXPECT_EQ(readFile(file), version(300 + 10 * n));
    }
    EXPECT_TRUE(log.filter("Decided to import").isEmpty()) << qPrintable(log.join('\n'));
    EXPECT_EQ(traceMatching("SendStatusEmail (Success").size(), kFiles);
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail").size(), kFiles);
}

// Another program writes a cart's row into one the store cannot use (its audio named outside its folder): the
// file meant for that cart waits, and is told why once.
TEST_F(RoadSafety, AFileForACartWhoseRowWasDamagedWhileTheToolRunsIsToldOnce) {
    const int g = numberedDeletingGroup();
    cartWithAudio("5", 1.0);
    {
        SQLite::Database other((store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile).toStdString(),
                               SQLite::OPEN_READWRITE);
        other.exec("UPDATE carts SET audio_ext = '../../elsewhere' WHERE number = 5");
    }
    const QString file = watched("5 Song.wav");
    moveIn(file, version(550, 2.0), lastWeek());
    for (int check = 0; check < 3; ++check)
        checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter(QRegularExpression("^Couldn't import '5 Song.wav' into Cart 5 - the Trackvault is "
                                            "damaged \\(.*cart 5 gives its audio the extension "))
                  .size(),
              1)
        << qPrintable(log.join('\n'));
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail").size(), 1);
    EXPECT_EQ(readFile(file), version(550, 2.0));
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));
}

TEST_F(RoadSafety, AStoreWhosePagesAreOverwrittenWhileTheToolRunsDeletesNothingAndSaysSo) {
    const int g = numberedDeletingGroup();
    moveIn(watched("5 Song.wav"), version(440), lastWeek());
    checker->CheckGroups(true);
    ASSERT_EQ(cartAudio("5"), version(440));
    // Garbage over every page after the first, in place, once SQLite has moved its log into the file (as it
    // does from time to time): the carts' pages are then the garbage. The size and the file stay the same.
    const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
    {
        SQLite::Database other(database.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 4096);
        ASSERT_TRUE(file.seek(4096));
        ASSERT_EQ(file.write(QByteArray(file.size() - 4096, '\x5a')), file.size() - 4096);
    }

    const QString next = watched("6 Song.wav");
    moveIn(next, version(660), lastWeek());
    // Cart 5 can no longer be read: its file waits, told why, and is not deleted.
    const QString again = watched("5 Song.wav");
    moveIn(again, version(440), lastWeek());
    checker->CheckGroups(true);
    checker->CheckGroups(true); // said once, not at every check

    const QString damaged = "the Trackvault is damaged (The cart store's database '" + database +
                            "' was damaged while the tool ran (";
    EXPECT_EQ(groupLog(g).filter("Couldn't import '6 Song.wav' into Cart 6 - " + damaged).size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(groupLog(g).filter("Couldn't import '5 Song.wav' into Cart 5 - " + damaged).size(), 1);
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail").size(), 2);
    EXPECT_FALSE(store->IsIntact());
    EXPECT_TRUE(QFile::exists(next));
    EXPECT_TRUE(QFile::exists(again));
    EXPECT_FALSE(QFileInfo::exists(watched("Failed!")));
}

// ---- a re-check that imports a cart's audio again ----

struct RecheckCase {
    const char* name;
    bool lastModified; // the group compares stamps; the audio is only touched
    double newSeconds; // the audio's new length
    float endMarker;   // the cart's end marker before; 0 = at the end of its audio
    float expectedEnd;
};

class ReimportedByRecheck : public RoadSafety, public ::testing::WithParamInterface<RecheckCase> {};

TEST_P(ReimportedByRecheck, KeepsTheCartsOwnInformationAndOnlyItsTimingFollowsTheAudio) {
    const RecheckCase& c = GetParam();
    const int g = addGroup([&](cImporterGroup& group) {
        group.CheckCurrent = true;
        group.UseArchiveBit = false;
        group.ReplaceChangedLengthCarts = true;
        group.CheckCurrentLastModified = c.lastModified;
        group.EndHDRef = "5";
    });
    cartWithAudio("3", 2.0);
    HDItem own = *store->GetCartItem("3");
    own.Title = "Morning Show Intro";
    own.Artist(1) = "Station Voice";
    own.Description(1) = "Monday to Friday";
    own.InfoText2 = "Promo";
    own.InfoNumber1 = 42;
    own.Category = 4;
    own.ContentType = 2;
    own.BackColour = 0x00FF00;
    own.TextColour = 0x0000FF;
    own.Command(1) = {2, "PLAYNEXT", "LONGCMD"};
    own.StartMarker(1) = 0.25f;
    if (c.endMarker > 0)
        own.EndMarker(1) = c.endMarker;
    ASSERT_EQ(store->SaveCart("3", own), 0);

    const QString audio = store->GetAudioFilePath("3");
    if (c.lastModified)
        setModified(audio, clock.now().addSecs(3600));
    else
        writeFile(audio, version(660, c.newSeconds));
    checker->CheckGroups(true);

    const HDItem cart = *store->GetCartItem("3");
    EXPECT_TRUE(groupLog(g).filter("Imported '3.wav' into Cart 3 (Morning Show Intro").size() == 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(cart.Title, "Morning Show Intro");
    EXPECT_EQ(cart.Artist(1), "Station Voice");
    EXPECT_EQ(cart.Description(1), "Monday to Friday");
    EXPECT_EQ(cart.InfoText2, "Promo");
    EXPECT_EQ(cart.InfoNumber1, 42);
    EXPECT_EQ(cart.Category, 4);
    EXPECT_EQ(cart.ContentType, 2);
    EXPECT_EQ(cart.BackColour, 0x00FF00u);
    EXPECT_EQ(cart.TextColour, 0x0000FFu);
    EXPECT_EQ(cart.Command(1), (ItemCommand{2, "PLAYNEXT", "LONGCMD"}));
    EXPECT_FLOAT_EQ(cart.Length, static_cast<float>(c.newSeconds));
    EXPECT_FLOAT_EQ(cart.StartMarker(1), 0.25f);
    EXPECT_FLOAT_EQ(cart.EndMarker(1), c.expectedEnd);
}

INSTANTIATE_TEST_SUITE_P(Table, ReimportedByRecheck,
                         ::testing::Values(RecheckCase{"longerAudioEndAtTheEnd", false, 3.0, 0, 3.0f},
                                           RecheckCase{"longerAudioEndInside", false, 3.0, 1.5f, 1.5f},
                                           RecheckCase{"shorterAudioEndBeyondIt", false, 1.0, 1.5f, 1.0f},
                                           RecheckCase{"touchedAudio", true, 2.0, 1.5f, 1.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what a re-check's flags ask the store to find in the new audio ----

struct DetectedCase {
    const char* name;
    std::function<void(cImporterGroup&)> edit;
    bool extroFound; // the flags ask for the automatic extro
};

class RecheckFinds : public RoadSafety, public ::testing::WithParamInterface<DetectedCase> {
protected:
    // Half a second of silence, three seconds of a quieter tone than the cart's and five of silence: its
    // extro is where the tone ends.
    static QByteArray toneThenSilence() {
        WaveSpec shape;
        shape.channels = 1;
        shape.sampleRate = 8000;
        std::vector<double> values(static_cast<std::size_t>(8.5 * shape.sampleRate), 0.0);
        for (std::size_t i = 4000; i < 28000; ++i)
            values[i] = 0.25 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / shape.sampleRate);
        return riffWave({riffChunk("fmt ", fmtBody(1, 1, shape.sampleRate, 16)),
                         riffChunk("data", encodeSamples(values, shape))});
    }
};

TEST_P(RecheckFinds, WhatTheFlagsAskForWinsOverTheKeptCart) {
    const DetectedCase& c = GetParam();
    const int g = addGroup([&](cImporterGroup& group) {
        group.CheckCurrent = true;
        group.UseArchiveBit = false;
        group.ReplaceChangedLengthCarts = true;
        group.EndHDRef = "3";
        c.edit(group);
    });
    cartWithAudio("3", 2.0);
    HDItem own = *store->GetCartItem("3");
    own.StartMarker(1) = 0.25f;
    own.Extro(1) = 1.0f;
    ASSERT_EQ(store->SaveCart("3", own), 0);
    const QString audio = store->GetAudioFilePath("3");
    writeFile(audio, toneThenSilence());
    // What the store finds in that audio on a cart of its own, with the same flags and level.
    const cImporterGroup& group = *importer->ImporterGroup(g);
    const QString copy = home.file("Sources/copy.wav");
    writeFile(copy, toneThenSilence());
    ASSERT_TRUE(store->ImportAudioFile(0, "4", copy, AudioImportFlags(group), ImportNormaliseLevel(group)));
    const HDItem fresh = *store->GetCartItem("4");
    if (c.extroFound) {
        ASSERT_NEAR(fresh.Extro(1), 3.5, 0.01);
    }

    checker->CheckGroups(true);

    const HDItem cart = *store->GetCartItem("3");
    ASSERT_EQ(groupLog(g).filter("Imported '3.wav' into Cart 3").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_FLOAT_EQ(cart.Length, 8.5f);
    EXPECT_FLOAT_EQ(cart.Extro(1), c.extroFound ? fresh.Extro(1) : 1.0f);
    EXPECT_DOUBLE_EQ(cart.NormaliseGain(), fresh.NormaliseGain());
    EXPECT_NE(cart.NormaliseGain(), own.NormaliseGain());
    // A re-check's flags never remove the silence at the top: the cart's own start stays.
    EXPECT_FLOAT_EQ(cart.StartMarker(1), 0.25f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecheckFinds,
    ::testing::Values(DetectedCase{"automaticExtroAutoTopAndRms",
                                   [](cImporterGroup& g) {
                                       g.AutoTop = true;
                                       g.OverrideExtroType = 3;
                                       g.NormaliseMode = 1;
                                       g.OverrideNormalise = 50;
                                   },
                                   true},
                      DetectedCase{"ownExtroAndPeak", [](cImporterGroup& g) { g.NormaliseMode = 0; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the cart's audio saved by another program during a re-check ----

enum class Save { ByRename, InPlace };

class SavedDuringRecheck : public RoadSafety, public ::testing::WithParamInterface<Save> {};

// A re-check re-imports a cart from its own audio file; an editor saving that file meanwhile keeps its save:
// the re-import is undone, and the next check takes the saved audio.
TEST_P(SavedDuringRecheck, TheSaveIsKeptAndTakenAtTheNextCheck) {
    const int g = addGroup([](cImporterGroup& group) {
        group.CheckCurrent = true;
        group.UseArchiveBit = false;
        group.ReplaceChangedLengthCarts = true;
        group.EndHDRef = "5";
    });
    importer->Start(); // the store reports its progress, as in the program
    cartWithAudio("3", 2.0);
    const QString audio = store->GetAudioFilePath("3");
    writeFile(audio, version(660, 3.0)); // changed length: the re-check re-imports it
    const QByteArray saved = version(770, 4.0);
    bool savedOnce = false;
    const ScopedConnection saving{
        QObject::connect(importer.get(), &cImporter::ProcessProgress, [&](const QString&, int) {
            if (savedOnce)
                return;
            savedOnce = true;
            if (GetParam() == Save::ByRename) {
                writeFile(audio + ".saving", saved);
                ASSERT_EQ(std::rename(QFile::encodeName(audio + ".saving").constData(),
                                      QFile::encodeName(audio).constData()),
                          0);
            } else {
                QFile file(audio);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
                ASSERT_EQ(file.write(saved), saved.size());
            }
        })};
    checker->CheckGroups(true);

    ASSERT_TRUE(savedOnce);
    EXPECT_EQ(readFile(audio), saved);
    EXPECT_TRUE(groupLog(g).filter("Imported '3.wav'").isEmpty()) << qPrintable(groupLog(g).join('\n'));
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 2.0f);

    checker->CheckGroups(true);
    EXPECT_EQ(readFile(audio), saved);
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 4.0f);
    EXPECT_EQ(groupLog(g).filter("Imported '3.wav'").size(), 1) << qPrintable(groupLog(g).join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Table, SavedDuringRecheck, ::testing::Values(Save::ByRename, Save::InPlace),
                         [](const auto& info) {
                             return std::string(info.param == Save::ByRename ? "byRename" : "inPlace");
                         });

// ---- a watched folder that is the store's ----

struct StoreFolderCase {
    const char* name;
    // The watched folder, from the store's audio and data folders and the test's home.
    std::function<QString(const QString& audio, const QString& data, const QString& home)> folder;
};

class WatchingTheStore : public RoadSafety, public ::testing::WithParamInterface<StoreFolderCase> {};

// A group pointed at the store (its audio folder, a folder inside it or holding it, another name for it) is
// never checked: the carts keep their audio, and the group's log says why once.
TEST_P(WatchingTheStore, IsNeverCheckedAndSaysWhyOnce) {
    cartWithAudio("1", 1.0);
    cartWithAudio("2", 2.0);
    const QString audio = store->AudioFolder();
    ASSERT_TRUE(QDir().mkpath(audio + "/Sub"));
    const QString folder = GetParam().folder(audio, store->DataFolder(), home.file("Elsewhere"));
    const int g = addGroup([&](cImporterGroup& group) {
        group.Path = folder;
        group.ImportNumberedFiles = true;
        group.DeleteAfterImport = true;
        group.UseArchiveBit = false;
    });
    const QByteArray one = readFile(store->GetAudioFilePath("1"));
    checker->CheckGroups(true);
    checker->CheckGroups(true);

    EXPECT_EQ(readFile(store->GetAudioFilePath("1")), one);
    EXPECT_TRUE(store->GetCartItem("2")->AudioFileExists());
    const QStringList told = groupLog(g).filter("Couldn't check the directory");
    ASSERT_EQ(told.size(), 1) << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(told[0], "Couldn't check the directory \"" + folder +
                           "\": it is, holds or lies inside the Trackvault's folder \"" + audio +
                           "\", whose files are never imported; choose another directory");
    EXPECT_EQ(groupLog(g).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchingTheStore,
    ::testing::Values(StoreFolderCase{"theAudioFolder", [](const QString& audio, const QString&,
                                                           const QString&) { return audio; }},
                      StoreFolderCase{"insideIt", [](const QString& audio, const QString&,
                                                     const QString&) { return audio + "/Sub"; }},
                      StoreFolderCase{"theDataFolder", [](const QString&, const QString& data,
                                                          const QString&) { return data; }},
                      StoreFolderCase{"aLinkToIt",
                                      [](const QString& audio, const QString&, const QString& home) {
                                          QDir().mkpath(home);
                                          QFile::link(audio, home + "/Drop");
                                          return home + "/Drop";
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a folder of the store's reached by another road ----

// What a watched tree holds of a store's own files, laid out by the test inside the watched folder: a folder
// that holds them is a store's, whatever path reaches it (a bind mount of the audio folder, a share mounted
// twice), and holds what would be taken for carts' audio.
struct StoreFilesCase {
    const char* name;
    const char* folder;    // relative to the watched folder; empty for the watched folder itself
    const char* storeFile; // the store's own file it holds
};

class StoreReachedByAnotherPath : public RoadSafety, public ::testing::WithParamInterface<StoreFilesCase> {};

// Its files are never imported nor deleted, the rest of the tree is, and the group's log says why once.
TEST_P(StoreReachedByAnotherPath, GivesNoFileAndIsToldOnce) {
    const StoreFilesCase& c = GetParam();
    const int g = numberedDeletingGroup();
    const QString folder = QString(c.folder).isEmpty() ? watched() : watched(c.folder);
    writeFile(folder + "/" + c.storeFile, "a store's own file");
    const QString cartAudio = folder + "/3.wav";
    moveIn(cartAudio, version(440), lastWeek());
    const QString beside = watched("Beside/5 Jingle.wav");
    moveIn(beside, version(660), lastWeek());

    checker->CheckGroups(true);
    checker->CheckGroups(true);

    EXPECT_TRUE(QFile::exists(cartAudio));
    EXPECT_FALSE(store->GetCartItem("3")->AudioFileExists());
    const QStringList log = groupLog(g);
    if (QString(c.folder).isEmpty()) {
        EXPECT_EQ(log, QStringList{"Couldn't check the directory \"" + watched() + "\": it holds \"" +
                                   c.storeFile +
                                   "\", a file of a Trackvault's own folder, whose files are never imported; "
                                   "choose another directory"});
        return;
    }
    EXPECT_EQ(log.filter("Passed over the folder"),
              QStringList{"Passed over the folder \"" + folder + "\": it holds \"" + c.storeFile +
                          "\", a file of a Trackvault's own folder, whose files are never imported"});
    EXPECT_FALSE(QFile::exists(beside));
    EXPECT_TRUE(store->GetCartItem("5")->AudioFileExists());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreReachedByAnotherPath,
    ::testing::Values(StoreFilesCase{"audioFolderAsTheWatchedFolder", "", ".trackvault-audio-folder"},
                      StoreFilesCase{"dataFolderAsTheWatchedFolder", "", "Trackvault.db"},
                      StoreFilesCase{"audioFolderInsideTheWatchedFolder", "Carts",
                                     ".trackvault-audio-folder"},
                      StoreFilesCase{"dataFolderDeepInsideIt", "A/B/Store", "Trackvault.db"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what is not a file ----

// A named pipe where a dropped file would be: never opened (an open would wait for a writer for ever), told
// once, and the files beside it are imported.
TEST_F(RoadSafety, ANamedPipeInTheWatchedFolderIsToldOnceAndNeverOpened) {
    const int g = numberedDeletingGroup();
    ASSERT_TRUE(QDir().mkpath(watched()));
    const QString pipe = watched("4 Promo.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const QString file = watched("5 Jingle.wav");
    moveIn(file, version(440), lastWeek());

    checker->CheckGroups(true);
    checker->CheckGroups(true);

    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(store->GetCartItem("5")->AudioFileExists());
    EXPECT_FALSE(store->GetCartItem("4")->AudioFileExists());
    EXPECT_EQ(
        groupLog(g).filter(pipe),
        QStringList{"Passed over \"" + pipe + "\": it is a named pipe, not a file, and is never imported"});
}

// A cart's audio file replaced by a named pipe: a re-check neither waits on it nor takes it for audio that
// has gone (which would clear the cart), and says so once.
TEST_F(RoadSafety, ANamedPipeAsACartsAudioIsToldOnceAndTheCartKept) {
    cartWithAudio("3", 1.0);
    const int g = addGroup([](cImporterGroup& group) {
        group.CheckCurrent = true;
        group.UseArchiveBit = false;
        group.RemoveIfDeleted = true;
        group.ReplaceChangedLengthCarts = true;
    });
    const QString audio = store->GetAudioFilePath("3");
    ASSERT_TRUE(QFile::remove(audio));
    ASSERT_EQ(::mkfifo(QFile::encodeName(audio).constData(), 0644), 0);

    checker->CheckGroups(true);
    checker->CheckGroups(true);

    EXPECT_EQ(store->GetCartItem("3")->Title, "Title 3");
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 1.0f);
    EXPECT_EQ(groupLog(g), QStringList{"Passed over Cart 3: its audio file \"" + audio +
                                       "\" is a named pipe, not a file; the cart was left as it is"});
}

} // namespace
} // namespace cf::test
