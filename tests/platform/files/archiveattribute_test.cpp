/*
 * Checks ArchiveAttribute, which tells whether a file is set, meaning new or changed since it was
 * last cleared, and records the clears in a database table. The usual path is to write a file,
 * clear it, disturb it and ask IsSet again; an empty optional means that no answer could be had.
 * ClearIfUnchanged ties a clear to an earlier FileLook, while Prune and RowCount show which rows
 * leave the table. Each test works in a temporary home of its own, so that no file or row carries
 * over to the next.
 */
#include "platform/files/archiveattribute.h"
#include "platform/settings/folders.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using cf::ArchiveAttribute;
using cf::test::writeFile;

namespace {

class ArchiveAttributeTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home.file("in/" + name); }
    QString database() const { return home.file("attributes.db"); }

    // Returns void because the ASSERT macros need that. A failed one leaves only this helper, and
    // the calling test goes on.
    static void append(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Sets the modification time to a given moment, as a copy that keeps times would.
    static void setModified(const QString& path, time_t seconds) {
        // The first entry is the access time and the second the modification time. The change time
        // cannot be given; the system moves it on by itself with this call.
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // The change time comes from a coarse clock; a short pause makes sure the next change shows in it.
    static void letChangeTimeMove() { QThread::msleep(20); }

    cf::test::TempHome home;
};

TEST_F(ArchiveAttributeTest, ANewFileIsSetUntilCleared) {
    ArchiveAttribute archive(database());
    writeFile(file("a.wav"), "audio");

    EXPECT_EQ(archive.IsSet(file("a.wav")), true);
    QString error;
    ASSERT_TRUE(archive.Clear(file("a.wav"), &error)) << error.toStdString();
    EXPECT_EQ(archive.IsSet(file("a.wav")), false);

    // The clear lasts beyond the object and the program.
    ArchiveAttribute later(database());
    // The first object is still alive here, so the clear must already be in the database and not
    // wait for a destructor.
    EXPECT_EQ(later.IsSet(file("a.wav")), false);
}

TEST_F(ArchiveAttributeTest, AnyLaterChangeSetsItAgain) {
    const struct {
        const char* name;
        std::function<void(const QString&)> change;
    } cases[] = {
        {"appended", [](const QString& path) { append(path, "more"); }},
        {"rewritten with the same size", [](const QString& path) { writeFile(path, "AUDIO"); }},
        {"touched", [](const QString& path) { setModified(path, 1'000'000'000); }},
        {"permissions changed",
         [](const QString& path) {
             // A chmod leaves size and modification time alone, so the change time is the only
             // trace. Without the pause it could equal the one recorded by the clear, and the
             // change would go unseen.
             letChangeTimeMove();
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"renamed",
         [](const QString& path) {
             letChangeTimeMove();
             // Renaming there and back restores the name and keeps content, size and modification
             // time. What is left to notice is the change time.
             ASSERT_TRUE(QFile::rename(path, path + ".tmp"));
             ASSERT_TRUE(QFile::rename(path + ".tmp", path));
         }},
        {"replaced under the same name",
         [](const QString& path) {
             QFile::remove(path);
             letChangeTimeMove();
             // Same size and modification time, as a copy that keeps times makes; very likely the same
             // inode number too.
             writeFile(path, "audio");
             // The same moment as was set before the clear, so neither the 5 bytes nor the
             // modification time tells the new file from the old.
             setModified(path, 1'600'000'000);
         }},
    };
    ArchiveAttribute archive(database());
    for (const auto& c : cases) {
        const QString path = file(QString::fromUtf8(c.name) + ".wav");
        writeFile(path, "audio");
        setModified(path, 1'600'000'000);
        ASSERT_TRUE(archive.Clear(path));
        // Without this check a clear that had no effect would let the case pass, as the file would
        // be set whether or not the change was noticed.
        ASSERT_EQ(archive.IsSet(path), false) << c.name;
        c.change(path);
        EXPECT_EQ(archive.IsSet(path), true) << c.name;
    }
}

TEST_F(ArchiveAttributeTest, ClearingTheFileLookedAtRefusesAnotherThatTookItsPlace) {
    ArchiveAttribute archive(database());
    writeFile(file("a.wav"), "audio");
    // The look is taken before the swap, so its identity belongs to the first file and not to the
    // one later found under that name.
    const cf::FileLook looked = cf::FileLook::at(file("a.wav"));
    letChangeTimeMove();
    writeFile(file("staged.wav"), "other");
    // std::rename replaces an existing file in one step, where QFile::rename refuses if the new
    // name is taken. Both contents are 5 bytes long, so size does not give the swap away.
    ASSERT_EQ(std::rename(QFile::encodeName(file("staged.wav")).constData(),
                          QFile::encodeName(file("a.wav")).constData()),
              0);

    QString error;
    EXPECT_FALSE(archive.ClearIfUnchanged(file("a.wav"), looked.identity, &error));
    EXPECT_EQ(error, "The file changed while it was being imported; it is left for the next check");
    // The refused clear must not have been recorded for the newcomer either.
    EXPECT_EQ(archive.IsSet(file("a.wav")), true);

    ASSERT_TRUE(archive.ClearIfUnchanged(file("a.wav"), cf::FileLook::at(file("a.wav")).identity, &error));
    EXPECT_EQ(archive.IsSet(file("a.wav")), false);
}

TEST_F(ArchiveAttributeTest, SetForgetsTheClear) {
    ArchiveAttribute archive(database());
    writeFile(file("a.wav"), "audio");
    ASSERT_TRUE(archive.Clear(file("a.wav")));
    ASSERT_TRUE(archive.Set(file("a.wav")));
    EXPECT_EQ(archive.IsSet(file("a.wav")), true);
}

TEST_F(ArchiveAttributeTest, AFileThatCannotBeExaminedGivesNoAnswerAndAReason) {
    ArchiveAttribute archive(database());
    QDir().mkpath(file("folder.wav"));
    for (const QString& path : {file("missing.wav"), file("folder.wav")}) {
        QString error;
        // No answer is kept apart from true: a caller that took it for set would go on to handle a
        // file that cannot be examined.
        EXPECT_EQ(archive.IsSet(path, &error), std::nullopt) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        // Emptied before each call, so that the next check proves this call gave a reason and not
        // an earlier one.
        error.clear();
        EXPECT_FALSE(archive.Clear(path, &error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(archive.Set(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(ArchiveAttributeTest, AnUnusableTableGivesAReasonNotAnException) {
    writeFile(home.file("blocker"), "a file where a folder should be");
    // The parent of the database is a plain file, so the table can be neither created nor opened.
    // Constructing the object must still succeed; the trouble is told by the calls that need the
    // table.
    ArchiveAttribute archive(home.file("blocker/attributes.db"));
    writeFile(file("a.wav"), "audio");
    QString error;
    EXPECT_EQ(archive.IsSet(file("a.wav"), &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(archive.Clear(file("a.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ArchiveAttributeTest, TheDefaultTableLivesInTheCommonDataFolder) {
    ArchiveAttribute archive;
    writeFile(file("a.wav"), "audio");
    ASSERT_TRUE(archive.Clear(file("a.wav")));
    // The added slash keeps a sibling folder whose name merely begins the same from passing.
    EXPECT_TRUE(ArchiveAttribute::defaultDatabasePath().startsWith(cf::Folders::commonAppData() + "/"));
    EXPECT_TRUE(QFileInfo::exists(ArchiveAttribute::defaultDatabasePath()));
}

TEST_F(ArchiveAttributeTest, ThousandsOfFiles) {
    ArchiveAttribute archive(database());
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        writeFile(file(QString::number(i) + ".wav"), QByteArray::number(i));
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(archive.Clear(file(QString::number(i) + ".wav")));
    // Changes files 0, 100, 200 and so on up to 2900, which makes 30.
    for (int i = 0; i < kFiles; i += 100)
        append(file(QString::number(i) + ".wav"), "x");

    int set = 0;
    // value() throws on an empty optional, so a file without an answer fails the test instead of
    // being counted as not set.
    for (int i = 0; i < kFiles; ++i)
        set += archive.IsSet(file(QString::number(i) + ".wav")).value() ? 1 : 0;
    EXPECT_EQ(set, kFiles / 100);
    // The 30 changed files still have their rows: asking IsSet does not remove a row that no
    // longer fits.
    EXPECT_EQ(archive.RowCount(), kFiles);
}

TEST_F(ArchiveAttributeTest, PruneRemovesTheRowsOfFilesGoneOrChanged) {
    ArchiveAttribute archive(database());
    for (const char* name : {"kept.wav", "deleted.wav", "changed.wav"}) {
        writeFile(file(name), "audio");
        ASSERT_TRUE(archive.Clear(file(name)));
    }
    ASSERT_TRUE(QFile::remove(file("deleted.wav")));
    append(file("changed.wav"), "more");

    // The two are the deleted and the changed file. A changed file is set with or without its row,
    // so dropping the row loses nothing.
    EXPECT_EQ(archive.Prune(100), 2);
    EXPECT_EQ(archive.RowCount(), 1);
    EXPECT_EQ(archive.IsSet(file("kept.wav")), false);
    EXPECT_EQ(archive.Prune(100), 0);
}

TEST_F(ArchiveAttributeTest, PruneKeepsRowsWhoseFolderIsMissing) {
    // A folder that is gone may be an unmounted share, or renamed with its files still cleared inside.
    ArchiveAttribute archive(database());
    writeFile(home.file("share/a.wav"), "audio");
    ASSERT_TRUE(archive.Clear(home.file("share/a.wav")));
    ASSERT_TRUE(QDir(home.path()).rename("share", "renamed"));

    EXPECT_EQ(archive.Prune(100), 0);
    // The clear was made under share, yet it holds under the new folder name, so the answer does
    // not hang on the path. Renaming a folder leaves the change times of the files inside alone,
    // unlike renaming a file itself.
    EXPECT_EQ(archive.IsSet(home.file("renamed/a.wav")), false);
}

TEST_F(ArchiveAttributeTest, ClearingPrunesAsItGoesSoTheTableDoesNotGrowForever) {
    ArchiveAttribute archive(database());
    for (int i = 0; i < 50; ++i) {
        writeFile(file("old" + QString::number(i)), "audio");
        ASSERT_TRUE(archive.Clear(file("old" + QString::number(i))));
    }
    // Only the files go; their folder stays, as rows whose folder is missing would be kept.
    for (int i = 0; i < 50; ++i)
        QFile::remove(file("old" + QString::number(i)));
    for (int i = 0; i < 20; ++i) {
        writeFile(file("new" + QString::number(i)), "audio");
        ASSERT_TRUE(archive.Clear(file("new" + QString::number(i))));
    }
    // Twenty clears had to get rid of 50 old rows, 2.5 for each on average, so dropping one row
    // per clear would not be enough.
    EXPECT_EQ(archive.RowCount(), 20);
}

} // namespace
