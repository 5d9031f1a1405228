#include "platform/files/fileremover.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using cf::FileLook;
using cf::FileRemover;
using cf::test::writeFile;

namespace {

class FileRemoverTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home.file(name); }

    cf::test::TempHome home;
};

// Each file is deleted only while it is still the one looked at, and the outcomes come back in the order
// asked for.
TEST_F(FileRemoverTest, DeletesOnlyAFileStillAsLookedAtAndTellsEachInTurn) {
    const struct {
        const char* what;
        // What happens to the file after it was looked at and before its deletion is asked for.
        std::function<void(const QString& path)> meanwhile;
        FileRemover::Outcome outcome;
        bool stays;
    } cases[] = {
        {"unchanged", [](const QString&) {}, FileRemover::Outcome::Deleted, false},
        {"written to", [](const QString& path) { writeFile(path, "longer than it was"); },
         FileRemover::Outcome::Changed, true},
        {"replaced by another file",
         [](const QString& path) {
             writeFile(path + ".new", "other");
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".new", path));
         },
         FileRemover::Outcome::Changed, true},
        {"gone already", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         FileRemover::Outcome::Gone, false},
    };
    FileRemover remover;
    std::vector<QString> paths;
    for (const auto& c : cases) {
        const QString path = file(QString("in/%1.wav").arg(paths.size()));
        writeFile(path, "audio");
        const FileLook looked = FileLook::at(path);
        c.meanwhile(path);
        remover.remove(path, looked.identity);
        paths.push_back(path);
    }
    // A folder is never deleted as a file: the system's reason comes back.
    const QString folder = file("in/folder.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    remover.remove(folder, FileLook::at(folder).identity);

    const std::vector<FileRemover::Done> done = remover.take(true);
    ASSERT_EQ(done.size(), std::size(cases) + 1);
    EXPECT_EQ(remover.pending(), 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(done[i].outcome, cases[i].outcome);
        EXPECT_TRUE(done[i].error.isEmpty());
        EXPECT_EQ(QFileInfo::exists(paths[i]), cases[i].stays);
    }
    EXPECT_EQ(done.back().outcome, FileRemover::Outcome::Failed);
    EXPECT_FALSE(done.back().error.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// Taken without waiting, the outcomes come as the deletions are done, never one out of its turn; the ones
// still under way are given by a later take.
TEST_F(FileRemoverTest, OutcomesTakenWhileDeletionsRunStayInTheirOrder) {
    FileRemover remover;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = file(QString("in/%1.wav").arg(i));
        writeFile(path, "audio");
        const FileLook looked = FileLook::at(path);
        // Every third file changes after its look.
        if (i % 3 == 0)
            writeFile(path, "changed since");
        remover.remove(path, looked.identity);
    }
    std::vector<FileRemover::Done> all;
    while (all.size() < kFiles) {
        for (FileRemover::Done& done : remover.take(false))
            all.push_back(std::move(done));
        EXPECT_EQ(remover.pending(), kFiles - all.size());
    }
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(all[i].outcome, i % 3 == 0 ? FileRemover::Outcome::Changed : FileRemover::Outcome::Deleted)
            << i;
    EXPECT_TRUE(remover.take(true).empty());
    EXPECT_EQ(QDir(file("in")).entryList(QDir::Files).size(), kFiles / 3);
}

TEST_F(FileRemoverTest, ARemoverThatGoesAwayFinishesTheDeletionsAskedFor) {
    {
        FileRemover remover;
        for (int i = 0; i < 50; ++i) {
            const QString path = file(QString("in/%1.wav").arg(i));
            writeFile(path, "audio");
            remover.remove(path, FileLook::at(path).identity);
        }
    }
    EXPECT_TRUE(QDir(file("in")).entryList(QDir::Files).isEmpty());
}

} // namespace
