/*
 * Checks with real files and a database in a temporary folder that a digest is given back only
 * while its file is still as it was when read. The fixture writes a file, takes its identity from
 * the disk and stores a digest under it; a test then alters the file, its folder or the identity
 * and asks again. File stamps come from the real clock, so a test that rewrites a kept file first
 * waits for that clock to move on.
 */
#include "platform/files/archiveattribute.h"
#include "platform/files/keptdigests.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using cf::FileIdentity;
using cf::FileLook;
using cf::KeptDigests;
using cf::test::waitForTheClockToPass;
using cf::test::writeFile;

namespace {

// Any 32 bytes: the table keeps what it is given, it does not read files.
const QByteArray kDigest(32, 'd');
const QByteArray kOtherDigest(32, 'e');
// A reading begun long after any file of a test changed.
const qint64 kLongAfter = KeptDigests::NowNs() + 3600LL * 1'000'000'000;

class KeptDigestsTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home.file("in/" + name); }
    QString database() const { return home.file("digests.db"); }
    static FileIdentity identity(const QString& path) { return FileLook::at(path).identity; }
    // The identity is taken from the disk at the time of the call, so the file must already be
    // written. The reading time an hour ahead keeps the settling rule of Keep out of tests that
    // are not about it.
    bool keep(KeptDigests& kept, const QString& path, const QByteArray& digest = kDigest) {
        return kept.Keep(path, identity(path), digest, kLongAfter);
    }

    cf::test::TempHome home;
};

TEST_F(KeptDigestsTest, ADigestIsAnsweredAfterARestartOnlyWhileTheFileIsAsItWasRead) {
    const struct {
        const char* name;
        // An ASSERT inside a change returns from the lambda only: the failure is recorded, but the
        // case goes on.
        std::function<void(const QString&)> change; // none: the file is left as it was
        bool answered;
    } cases[] = {
        {"unchanged", {}, true},
        {"rewritten with the same bytes", [](const QString& path) { writeFile(path, "audio"); }, false},
        {"its time set back as a copy would",
         [](const QString& path) {
             // Both stamps become 1'000'000'000 seconds after the epoch, in 2001. The call itself
             // renews the file's change time, which it cannot set, so the identity still differs.
             const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         },
         false},
        {"its mode changed",
         [](const QString& path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0); },
         false},
        {"replaced by another file of the same bytes",
         [](const QString& path) {
             // The new file is made while the old one still exists, so the two cannot share an
             // inode number. The old one must go before the rename, because QFile::rename does not
             // overwrite.
             writeFile(path + ".new", "audio");
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".new", path));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString(c.name) + ".wav");
        writeFile(path, "audio");
        {
            // The block closes this table before the same database is opened again below, which
            // stands for the restart.
            KeptDigests kept(database());
            ASSERT_TRUE(keep(kept, path));
        }
        // The change time comes from a coarse clock: the change must show in it.
        waitForTheClockToPass(path);
        if (c.change)
            c.change(path);
        KeptDigests restarted(database());
        EXPECT_EQ(restarted.Find(identity(path)), c.answered ? std::optional(kDigest) : std::nullopt);
    }
}

TEST_F(KeptDigestsTest, TheDeviceIsPartOfTheIdentity) {
    KeptDigests kept(database());
    writeFile(file("a.wav"), "audio");
    ASSERT_TRUE(keep(kept, file("a.wav")));
    FileIdentity elsewhere = identity(file("a.wav"));
    // Only the device differs, as for a file with the same inode number on another file system.
    elsewhere.device += 1;
    EXPECT_EQ(kept.Find(elsewhere), std::nullopt);
    EXPECT_EQ(kept.Find(identity(file("a.wav"))), kDigest);
}

TEST_F(KeptDigestsTest, AFileThatChangedJustBeforeItsReadingIsNotKept) {
    KeptDigests kept(database());
    writeFile(file("a.wav"), "audio");
    const FileIdentity id = identity(file("a.wav"));
    // Another write in the same tick of the file system's clock would leave this identity to other bytes.
    EXPECT_FALSE(kept.Keep(file("a.wav"), id, kDigest, id.changedNs + KeptDigests::kSettledMs * 500'000));
    EXPECT_EQ(kept.Find(id), std::nullopt);
    // The limit itself counts as settled: kSettledMs * 1'000'000 is the whole period in
    // nanoseconds and is accepted, while half of it was refused above.
    EXPECT_TRUE(kept.Keep(file("a.wav"), id, kDigest, id.changedNs + KeptDigests::kSettledMs * 1'000'000));
    EXPECT_EQ(kept.Find(id), kDigest);
}

TEST_F(KeptDigestsTest, KeepingAgainReplacesTheDigestOfTheSameIdentity) {
    KeptDigests kept(database());
    writeFile(file("a.wav"), "audio");
    ASSERT_TRUE(keep(kept, file("a.wav")));
    ASSERT_TRUE(keep(kept, file("a.wav"), kOtherDigest));
    EXPECT_EQ(kept.Find(identity(file("a.wav"))), kOtherDigest);
    EXPECT_EQ(kept.RowCount(), 1);
}

TEST_F(KeptDigestsTest, PruneRemovesTheRowsOfFilesGoneOrChangedAndKeepsThoseOfAMissingFolder) {
    KeptDigests kept(database());
    for (const QString& path :
         {file("kept.wav"), file("deleted.wav"), file("changed.wav"), home.file("share/unmounted.wav")}) {
        writeFile(path, "audio");
        ASSERT_TRUE(keep(kept, path));
    }
    // This file was written last, so once the clock has passed its stamp it has passed the others
    // too, and the rewrite of changed.wav gets a new change time.
    waitForTheClockToPass(home.file("share/unmounted.wav"));
    ASSERT_TRUE(QFile::remove(file("deleted.wav")));
    // Five bytes again, like "audio", so the size cannot give the change away.
    writeFile(file("changed.wav"), "other");
    // A folder that is gone may be an unmounted share.
    ASSERT_TRUE(QDir(home.path()).rename("share", "elsewhere"));

    // Of the four rows, those of deleted.wav and changed.wav go; kept.wav and the file below the
    // renamed folder keep theirs, and a second run finds nothing more to remove.
    EXPECT_EQ(kept.Prune(100), 2);
    EXPECT_EQ(kept.RowCount(), 2);
    EXPECT_EQ(kept.Find(identity(file("kept.wav"))), kDigest);
    EXPECT_EQ(kept.Prune(100), 0);
}

TEST_F(KeptDigestsTest, KeepingPrunesAsItGoesSoTheTableDoesNotGrowForever) {
    KeptDigests kept(database());
    for (int i = 0; i < 500; ++i) {
        const QString passing = file("passing" + QString::number(i));
        writeFile(passing, QByteArray::number(i));
        ASSERT_TRUE(keep(kept, passing));
        // The folder stays, so the row left here belongs to a deleted file and not to a missing
        // folder. The last file goes after the last Keep, which is why a row may remain at the
        // end.
        ASSERT_TRUE(QFile::remove(passing));
    }
    EXPECT_LE(kept.RowCount(), 2);
}

TEST_F(KeptDigestsTest, AnUnusableTableIsOnlyAFileReadAgain) {
    writeFile(home.file("blocker"), "a file where a folder should be");
    // The parent of this path is a plain file, so no database can be created there.
    KeptDigests kept(home.file("blocker/digests.db"));
    writeFile(file("a.wav"), "audio");
    EXPECT_FALSE(keep(kept, file("a.wav")));
    EXPECT_EQ(kept.Find(identity(file("a.wav"))), std::nullopt);

    writeFile(home.file("damaged.db"), QByteArray(4096, 'x'));
    KeptDigests damaged(home.file("damaged.db"));
    EXPECT_FALSE(keep(damaged, file("a.wav")));
    EXPECT_EQ(damaged.Find(identity(file("a.wav"))), std::nullopt);
}

TEST_F(KeptDigestsTest, TheDefaultTableLivesBesideTheArchiveAttributeTable) {
    EXPECT_EQ(QFileInfo(KeptDigests::defaultDatabasePath()).path(),
              QFileInfo(cf::ArchiveAttribute::defaultDatabasePath()).path());
    EXPECT_NE(KeptDigests::defaultDatabasePath(), cf::ArchiveAttribute::defaultDatabasePath());
}

} // namespace
