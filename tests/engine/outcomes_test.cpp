// What the log and the mails tell of a folder walk's imports: only what is true, as soon as it is true, and a
// trouble met again at every check only once.

#include "roadsafetysupport.h"
#include "support/ffmpegfixture.h"
#include "support/scopedconnection.h"
#include "support/withoutfileoverride.h"

#include <QDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace cf::test {
namespace {

class Outcomes : public RoadSafety {
protected:
    // The store reports its progress to the importer, as in the program.
    Outcomes() { importer->Start(); }

    QString databasePath() const { return store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile; }
    // Whether another program reading the store sees the cart with its audio.
    bool committedElsewhere(const QString& ref) const {
        SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT length FROM carts WHERE number = ?");
        q.bind(1, ref.toInt());
        return q.executeStep() && q.getColumn(0).getDouble() > 0;
    }
    int mails(const QString& status) const { return traceMatching("SendStatusEmail (" + status).size(); }
    // The store's imports begun (each copies its file), by the file's name.
    QStringList importsBegun() const { return traceMatching("Importing "); }
    static QString lines(const QStringList& log) { return log.join('\n'); }
};

// Another program holds the store's database through a round: nothing is told imported, each file is told
// once as undone, the next check does not copy every file again, and once the database is free every file is
// imported and told once.
TEST_F(Outcomes, ADatabaseHeldByAnotherProgramIsToldOnceAndNothingImportedUntilStored) {
    const int g = numberedDeletingGroup();
    constexpr int kFiles = 4;
    for (int n = 1; n <= kFiles; ++n)
        moveIn(watched(QString("%1 Lock.wav").arg(n)), version(300 + 10 * n), lastWeek());
    int copiesWhileHeld = 0;
    {
        SQLite::Database other(databasePath().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        int copies = 0;
        const ScopedConnection counting{
            QObject::connect(importer.get(), &cImporter::ProcessStarted, [&](const QString& caption, bool) {
                copies += caption.startsWith("Importing ") ? 1 : 0;
            })};
        checker->CheckGroups(true);
        EXPECT_EQ(copies, kFiles);
        checker->CheckGroups(true);
        copiesWhileHeld = copies - kFiles;
        other.exec("ROLLBACK");
    }
    QStringList log = groupLog(g);
    EXPECT_TRUE(log.filter("Imported '").isEmpty()) << qPrintable(lines(log));
    EXPECT_EQ(log.filter(QRegularExpression("^Couldn't store Cart \\d on the disk after importing")).size(),
              kFiles)
        << qPrintable(lines(log));
    EXPECT_EQ(mails("Retry"), kFiles);
    EXPECT_EQ(mails("Success"), 0);
    // While the database stays held, a check tries one file, not the whole walk.
    EXPECT_EQ(copiesWhileHeld, 1);
    EXPECT_EQ(QDir(watched()).entryList(QDir::Files).size(), kFiles);

    checker->CheckGroups(true);
    log = groupLog(g);
    for (int n = 1; n <= kFiles; ++n) {
        const QString ref = QString::number(n);
        EXPECT_EQ(log.filter(QString("Imported '%1 Lock.wav' into Cart %1 ").arg(n)).size(), 1)
            << qPrintable(lines(log));
        EXPECT_TRUE(committedElsewhere(ref));
        EXPECT_EQ(cartAudio(ref), version(300 + 10 * n));
    }
    EXPECT_EQ(mails("Success"), kFiles);
    EXPECT_EQ(mails("Retry"), kFiles);
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

// A refusal is told when it is made, before the imports of its round are stored, and not after them.
TEST_F(Outcomes, ARefusalIsToldAtOnceNotWhenItsRoundIsStored) {
    const int g = numberedDeletingGroup();
    moveIn(watched("1 Good.wav"), version(500), lastWeek());
    wave(watched("2 Deep.wav"), 1.0, 24);
    bool goodCommittedAtRefusal = true;
    const ScopedConnection refusalSeen{QObject::connect(
        importer.get(), &cImporter::LogEventAdded, [&](const QDateTime&, const QString& line) {
            if (line.contains("Could not import '2 Deep.wav'"))
                goodCommittedAtRefusal = committedElsewhere("1");
        })};
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    const qsizetype refused = log.indexOf(QRegularExpression("^Could not import '2 Deep.wav'.*"));
    const qsizetype moved = log.indexOf(QRegularExpression("^Moved '.*2 Deep.wav' to .* OK$"));
    const qsizetype imported = log.indexOf(QRegularExpression("^Imported '1 Good.wav'.*"));
    ASSERT_GE(refused, 0) << qPrintable(lines(log));
    EXPECT_FALSE(goodCommittedAtRefusal);
    EXPECT_LT(refused, moved);
    EXPECT_LT(moved, imported);
    const QStringList mailed = traceMatching("SendStatusEmail (");
    ASSERT_EQ(mailed.size(), 2);
    EXPECT_TRUE(mailed[0].startsWith("SendStatusEmail (Fail"));
    EXPECT_TRUE(mailed[1].startsWith("SendStatusEmail (Success"));
    EXPECT_TRUE(QFileInfo::exists(watched("Failed!/2 Deep.wav")));
}

// Two files for one cart in one walk: the second is judged against the cart once the first is stored, and
// this tool is never taken for another program holding the cart.
TEST_F(Outcomes, ASecondFileForACartOfTheWalkIsJudgedOnceTheFirstIsStored) {
    const int g = numberedDeletingGroup();
    moveIn(watched("12 Promo A.wav"), version(610), lastWeek());
    moveIn(watched("12 Promo B.wav"), version(620, 2.0), lastWeek());
    moveIn(watched("13 Other.wav"), version(630), lastWeek());
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_TRUE(log.filter("in use/locked").isEmpty()) << qPrintable(lines(log));
    EXPECT_EQ(mails("Retry"), 0);
    EXPECT_EQ(log.filter("Imported '12 Promo A.wav' into Cart 12 ").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter("Imported '12 Promo B.wav' into Cart 12 ").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(cartAudio("12"), version(620, 2.0));
    EXPECT_EQ(cartAudio("13"), version(630));
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

// Short files before a long import are stored while it runs, once they have waited about a second.
TEST_F(Outcomes, ImportsBeforeALongOneAreStoredWhileItRuns) {
    const int g = numberedDeletingGroup();
    for (int n = 1; n <= 3; ++n)
        moveIn(watched(QString("%1 Short.wav").arg(n)), version(700 + 10 * n), lastWeek());
    // Long enough for the copy alone, a step every 256 KiB, to take more than a second by the test's clock.
    moveIn(watched("4 Long.wav"), version(800, 120.0), lastWeek());
    QStringList committedWhileLong;
    bool inLong = false;
    const ScopedConnection longStarting{
        QObject::connect(importer.get(), &cImporter::ImportStarted,
                         [&](const QString& file, const QString&) { inLong = file.endsWith("4 Long.wav"); })};
    const ScopedConnection longProgressing{
        QObject::connect(importer.get(), &cImporter::ProcessProgress, [&](const QString&, int percent) {
            if (!inLong)
                return;
            // The long import has run for a while: the files before it have waited more than a second.
            clock.advanceMs(300);
            if (percent >= 99 && committedWhileLong.isEmpty())
                for (int n = 1; n <= 3; ++n)
                    if (committedElsewhere(QString::number(n)))
                        committedWhileLong << QString::number(n);
        })};
    checker->CheckGroups(true);

    EXPECT_EQ(committedWhileLong, QStringList({"1", "2", "3"}));
    const QStringList log = groupLog(g);
    const qsizetype toldShort = log.indexOf(QRegularExpression("^Imported '3 Short.wav'.*"));
    const qsizetype toldLong = log.indexOf(QRegularExpression("^Imported '4 Long.wav'.*"));
    ASSERT_GE(toldShort, 0) << qPrintable(lines(log));
    EXPECT_LT(toldShort, toldLong);
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

// The round falls due at the very last step of an import that joins it (its progress at 100 %): the round is
// stored then, and the import, stored with it or with the next, is told and its file deleted like the others.
TEST_F(Outcomes, ARoundDueAtTheLastStepOfAnImportJoiningItIsStoredAndTold) {
    const int g = numberedDeletingGroup();
    for (int n = 1; n <= 3; ++n)
        moveIn(watched(QString("%1 Short.wav").arg(n)), version(700 + 10 * n), lastWeek());
    bool inSecond = false;
    QObject::connect(importer.get(), &cImporter::ImportStarted,
                     [&](const QString& file, const QString&) { inSecond = file.endsWith("2 Short.wav"); });
    QObject::connect(importer.get(), &cImporter::ProcessProgress, [&](const QString&, int percent) {
        if (inSecond && percent == 100)
            clock.advanceMs(5000);
    });
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(
            log.filter(QRegularExpression(QString("^Imported '%1 Short.wav' into Cart %1 ").arg(n))).size(),
            1)
            << qPrintable(lines(log));
        EXPECT_TRUE(committedElsewhere(QString::number(n)));
        EXPECT_EQ(cartAudio(QString::number(n)), version(700 + 10 * n));
    }
    EXPECT_EQ(mails("Success"), 3);
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

// A file big enough to take long has the imports before it stored before its own import begins.
TEST_F(Outcomes, ImportsBeforeABigFileAreStoredBeforeItsImportBegins) {
    const int g = numberedDeletingGroup();
    for (int n = 1; n <= 2; ++n)
        moveIn(watched(QString("%1 Short.wav").arg(n)), version(700 + 10 * n), lastWeek());
    // 9 MB of MPEG layer 2: a long decode.
    const QString staged = home.file("Staging/3 Big.mp2");
    ASSERT_TRUE(makeAudioWithFfmpeg(staged, 190.0, {"-c:a", "mp2", "-b:a", "384k"}, 2, 48000));
    ASSERT_GT(QFileInfo(staged).size(), 8LL << 20);
    moveIn(watched("3 Big.mp2"), readFile(staged), lastWeek());
    QStringList committedAtBig{"not begun"};
    const ScopedConnection bigStarting{
        QObject::connect(importer.get(), &cImporter::ProcessStarted, [&](const QString& caption, bool) {
            if (!caption.contains("3 Big.mp2"))
                return;
            committedAtBig.clear();
            for (int n = 1; n <= 2; ++n)
                if (committedElsewhere(QString::number(n)))
                    committedAtBig << QString::number(n);
        })};
    checker->CheckGroups(true);
    EXPECT_EQ(committedAtBig, QStringList({"1", "2"}));
    EXPECT_EQ(groupLog(g).filter("Imported '3 Big.mp2' into Cart 3 ").size(), 1)
        << qPrintable(lines(groupLog(g)));
}

// ---- troubles met again at every check ----

// The Fail mails the trace recorded, with their notes.
QStringList failMails(const QStringList& mailed) {
    return mailed.filter(QRegularExpression("^SendStatusEmail \\(Fail\\)"));
}

// A refused file that cannot be moved into Failed! (a file of that name in the way) is told once, with the
// system's reason, and moved by the first check that can.
TEST_F(Outcomes, ARefusalThatCannotBeMovedIsToldOnceAndMovedWhenItCan) {
    const int g = numberedDeletingGroup();
    const QString file = watched("5 Deep.wav");
    wave(file, 1.0, 24);
    writeFile(watched("Failed!"), "in the way");
    for (int check = 0; check < 3; ++check)
        checker->CheckGroups(true);

    QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Could not import '5 Deep.wav'").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter(QRegularExpression("^Moved '.*5 Deep.wav' to .* Failed: Not a directory$")).size(),
              1)
        << qPrintable(lines(log));
    QStringList mailed = failMails(traceMatching("SendStatusEmail ("));
    ASSERT_EQ(mailed.size(), 1);
    EXPECT_TRUE(
        mailed[0].endsWith("; the file could not be moved to the 'Failed!' subfolder (Not a directory) "
                           "and was left where it is"))
        << qPrintable(mailed[0]);
    EXPECT_TRUE(QFile::exists(file));

    ASSERT_TRUE(QFile::remove(watched("Failed!")));
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    log = groupLog(g);
    EXPECT_EQ(log.filter("Could not import '5 Deep.wav'").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter(QRegularExpression("^Moved '.*5 Deep.wav' to .* OK$")).size(), 1);
    EXPECT_EQ(failMails(traceMatching("SendStatusEmail (")).size(), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(watched("Failed!/5 Deep.wav")));
}

// A folder of its own on a small disk of its own, in a mount namespace of this test's thread: made only
// where the test may mount (as root), otherwise the test is skipped.
class SmallDisk {
public:
    // By default room for the folder itself and two files: nothing more, not even a folder.
    explicit SmallDisk(const QString& folder, const char* options = "size=4m,nr_inodes=3")
        : mFolder(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        mMounted = ::mount("tmpfs", mFolder.constData(), "tmpfs", 0, options) == 0;
    }
    // Gives the disk another size; false when it cannot.
    bool resize(const char* options) {
        return mMounted && ::mount("tmpfs", mFolder.constData(), "tmpfs", MS_REMOUNT, options) == 0;
    }
    ~SmallDisk() {
        if (mMounted)
            ::umount2(mFolder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mMounted; }

private:
    QByteArray mFolder;
    bool mMounted = false;
};

TEST_F(Outcomes, ARefusalOnAFullDiskIsToldOnceWithTheSystemsReason) {
    const int g = numberedDeletingGroup();
    SmallDisk disk(watched());
    if (!disk.mounted())
        GTEST_SKIP() << "no mount namespace for a small disk here";
    const QString file = watched("5 Deep.wav");
    wave(file, 1.0, 24);
    writeFile(watched("filler"), "x");
    for (int check = 0; check < 3; ++check)
        checker->CheckGroups(true);

    QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Could not import '5 Deep.wav'").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter(QRegularExpression("Failed: No space left on device$")).size(), 1)
        << qPrintable(lines(log));
    QStringList mailed = failMails(traceMatching("SendStatusEmail ("));
    ASSERT_EQ(mailed.size(), 1);
    EXPECT_TRUE(mailed[0].contains("could not be moved to the 'Failed!' subfolder (No space left on device)"))
        << qPrintable(mailed[0]);

    ASSERT_TRUE(QFile::remove(watched("filler")));
    checker->CheckGroups(true);
    EXPECT_TRUE(QFile::exists(watched("Failed!/5 Deep.wav")));
    EXPECT_EQ(failMails(traceMatching("SendStatusEmail (")).size(), 1);
    EXPECT_EQ(groupLog(g).filter(QRegularExpression("^Moved '.*5 Deep.wav' to .* OK$")).size(), 1);
}

// The store's audio on a disk too small for some files, over several rounds each of which stores a file that
// fits: each file that does not fit is told once (line and Retry mail), however many rounds are stored after
// it, and again only as another file; once the disk has room it is imported and told.
TEST_F(Outcomes, AFileThatDoesNotFitTheStoresDiskIsToldOnceAcrossTheRoundsStoredAfterIt) {
    const int g = numberedDeletingGroup();
    const QString audioFolder = store->audioFolder();
    const QString mark = audioFolder + "/" + TrackvaultStore::kAudioFolderMark;
    const QByteArray markText = readFile(mark);
    SmallDisk disk(audioFolder, "size=256k,nr_inodes=64");
    if (!disk.mounted())
        GTEST_SKIP() << "no mount namespace for a small disk here";
    writeFile(mark, markText);
    WaveSpec big;
    big.seconds = 2.0;
    for (const int n : {11, 12})
        moveIn(watched(QString("%1 Big.wav").arg(n)), makeWave(big), lastWeek());
    constexpr int kRounds = 4;
    for (int round = 1; round <= kRounds; ++round) {
        moveIn(watched(QString("%1 Small.wav").arg(round)), version(300 + 10 * round), lastWeek());
        checker->CheckGroups(true);
        EXPECT_EQ(cartAudio(QString::number(round)), version(300 + 10 * round)) << round;
    }
    QStringList log = groupLog(g);
    for (const int n : {11, 12})
        EXPECT_EQ(
            log.filter(QString("Couldn't import '%1 Big.wav' into Cart %1 - the Trackvault could not take it "
                               "(")
                           .arg(n))
                .filter("No space left on device")
                .size(),
            1)
            << qPrintable(lines(log));
    EXPECT_EQ(mails("Retry"), 2);
    EXPECT_EQ(mails("Success"), kRounds);

    // Another file in the place of one told: news of its own.
    big.frequency = 550;
    moveIn(watched("11 Big.wav"), makeWave(big), lastWeek());
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter("Couldn't import '11 Big.wav' into Cart 11 - ").size(), 2);
    EXPECT_EQ(mails("Retry"), 3);

    ASSERT_TRUE(disk.resize("size=4m,nr_inodes=64"));
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    log = groupLog(g);
    EXPECT_EQ(log.filter(QRegularExpression("^Imported '1[12] Big.wav'")).size(), 2)
        << qPrintable(lines(log));
    EXPECT_EQ(log.filter("the Trackvault could not take it").size(), 3);
    EXPECT_EQ(cartAudio("11"), makeWave(big));
    EXPECT_TRUE(QDir(watched()).entryList(QDir::Files).isEmpty());
}

// A file whose deletion is refused after its import is not imported and told again at every check: only the
// deletion is tried again, and told once it succeeds.
TEST_F(Outcomes, ASourceThatCannotBeDeletedIsToldOnceAndDeletedWhenItCan) {
    const int g = numberedDeletingGroup();
    const QString file = watched("In/6 Spot.wav");
    moveIn(file, version(660), lastWeek());
    const QString folder = watched("In");
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        WithoutFileOverride asAnyUser;
        for (int check = 0; check < 3; ++check)
            checker->CheckGroups(true);
    }
    QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Imported '6 Spot.wav' into Cart 6 ").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter("Couldn't delete '" + file + "' Error: ").size(), 1) << qPrintable(lines(log));
    EXPECT_TRUE(log.filter("Decided to import").isEmpty()) << qPrintable(lines(log));
    EXPECT_EQ(mails("Success"), 1);

    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
    checker->CheckGroups(true);
    log = groupLog(g);
    EXPECT_EQ(log.filter("Successfully deleted '" + file + "'").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(log.filter("Imported '6 Spot.wav'").size(), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(cartAudio("6"), version(660));
}

// Troubles that hold a file back at every check, each told once while it lasts.
TEST_F(Outcomes, ACartInUseAndAFileWithoutACartAreToldOnce) {
    const int g = numberedDeletingGroup();
    cartWithAudio("7", 1);
    moveIn(watched("7 Promo.wav"), version(770, 2.0), QDateTime::currentDateTime().addSecs(-60));
    moveIn(watched("0 Nowhere.wav"), version(100), lastWeek());
    {
        QFile playing(store->GetAudioFilePath("7"));
        ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
        for (int check = 0; check < 3; ++check)
            checker->CheckGroups(true);
    }
    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("the current Cart is in use/locked by an application.").size(), 1)
        << qPrintable(lines(log));
    EXPECT_EQ(mails("Retry"), 1);
    EXPECT_EQ(log.filter("Couldn't find a valid Cart Number at the start of the filename").size(), 1)
        << qPrintable(lines(log));

    checker->CheckGroups(true);
    EXPECT_EQ(cartAudio("7"), version(770, 2.0));
}

// An import tried again at every check while the store cannot take it copies its file into Snapshots! once.
TEST_F(Outcomes, AFileWaitingForTheStoreIsSnapshotOnce) {
    const int g = addGroup([](cImporterGroup& group) {
        group.ImportNumberedFiles = true;
        group.DeleteAfterImport = true;
        group.UseArchiveBit = false;
        group.TakeSnapShotBeforeImport = true;
    });
    const QString file = watched("8 Snap.wav");
    moveIn(file, version(880), lastWeek());
    const QString audioFolder = store->audioFolder();
    ASSERT_TRUE(QFile::setPermissions(audioFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        WithoutFileOverride asAnyUser;
        for (int check = 0; check < 3; ++check)
            checker->CheckGroups(true);
    }
    ASSERT_TRUE(QFile::setPermissions(audioFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner));
    checker->CheckGroups(true);

    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter(QRegularExpression("^Copied '.*8 Snap.wav' to .*Snapshots!.* OK$")).size(), 1)
        << qPrintable(lines(log));
    EXPECT_EQ(log.filter("the Trackvault could not take it").size(), 1) << qPrintable(lines(log));
    EXPECT_EQ(cartAudio("8"), version(880));
}

} // namespace
} // namespace cf::test
