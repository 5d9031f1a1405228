/*
 * Checks MoveFile and DeleteFile against real files, links and folders in a temporary home. A move
 * must replace what is in its way, treat a link as the link itself, and on failure give a reason
 * and leave the source as it was. FileMovesAcrossTest repeats this with a destination on a second
 * file system, where a rename cannot work and the content has to be copied; it skips its tests
 * when there is no such place. Listing the destination folder afterwards shows whether a partial
 * or temporary file was left.
 */
#include "platform/files/filemoves.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using cf::test::readFile;
using cf::test::writeFile;

namespace {

// Hidden entries are included because a leftover temporary file may have a name that begins with a
// dot, and System adds such things as links whose target is gone.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

qint64 modifiedSeconds(const QString& path) {
    struct stat info {};
    // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a value. If
    // stat fails, the zeroed struct makes the result 0.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim.tv_sec;
}

class FileMovesTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home.file(name); }

    cf::test::TempHome home;
};

TEST_F(FileMovesTest, MovesAFileReplacingWhatIsThere) {
    writeFile(file("in/a.wav"), "new");
    writeFile(file("in/Failed!/a.wav"), "older failure");
    QString error;
    ASSERT_TRUE(cf::MoveFile(file("in/a.wav"), file("in/Failed!/a.wav"), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("in/a.wav")));
    EXPECT_EQ(readFile(file("in/Failed!/a.wav")), "new");
}

TEST_F(FileMovesTest, ALinkIsMovedAsTheLinkItselfAndALinkInTheWayIsReplaced) {
    writeFile(file("target.wav"), "target");
    writeFile(file("other.wav"), "other");
    // QFile::link does not create missing folders, so the link's folder has to be there first.
    QDir().mkpath(file("in"));
    ASSERT_TRUE(QFile::link(file("target.wav"), file("in/link.wav")));
    QDir().mkpath(file("out"));
    ASSERT_TRUE(QFile::link(file("other.wav"), file("out/link.wav")));

    ASSERT_TRUE(cf::MoveFile(file("in/link.wav"), file("out/link.wav")));
    EXPECT_TRUE(QFileInfo(file("out/link.wav")).isSymLink());
    // Still the old target: the link was moved as it stood, not replaced by a copy of what it
    // points to.
    EXPECT_EQ(QFileInfo(file("out/link.wav")).symLinkTarget(), file("target.wav"));
    EXPECT_EQ(readFile(file("target.wav")), "target");
    EXPECT_EQ(readFile(file("other.wav")), "other") << "the move wrote through the link in its way";
}

TEST_F(FileMovesTest, AFailedMoveLeavesTheSourceAsItWas) {
    writeFile(file("in/a.wav"), "audio");
    QDir().mkpath(file("in/folder"));
    const struct {
        const char* name;
        QString source;
        QString destination;
    } cases[] = {
        {"destination folder missing", file("in/a.wav"), file("missing/a.wav")},
        {"destination is a folder", file("in/a.wav"), file("in/folder")},
        {"source is a folder", file("in/folder"), file("in/b")},
        {"source missing", file("in/gone.wav"), file("in/b.wav")},
    };
    // The cases share one source file and run in turn, so the checks after the loop cover what all
    // four failures did to it. A bare rename would gladly move the folder in the third case, so
    // MoveFile has to refuse it by itself.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(cf::MoveFile(c.source, c.destination, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    EXPECT_EQ(readFile(file("in/a.wav")), "audio");
    EXPECT_TRUE(QFileInfo(file("in/folder")).isDir());
}

// The moves between file systems need a second one: /dev/shm when it is not where the temporary folder is.
class FileMovesAcrossTest : public FileMovesTest {
protected:
    void SetUp() override {
        struct stat here {
        }, there{};
        // The order matters: the device numbers are compared only once both stat calls have filled
        // them in. Equal numbers mean one file system, where a plain rename would do and the
        // copying would go untested. A skip in SetUp also keeps the test body from running.
        if (::stat(QFile::encodeName(home.path()).constData(), &here) != 0 ||
            ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev || !other.isValid())
            GTEST_SKIP() << "no second file system to move to";
    }

    QString elsewhere(const QString& name) const { return other.filePath(name); }

    // Built before SetUp runs, which can therefore ask whether it is valid. The X's are replaced
    // to make a unique name, and the folder is removed with the fixture.
    QTemporaryDir other{QStringLiteral("/dev/shm/cartfeeder-test-XXXXXX")};
};

TEST_F(FileMovesAcrossTest, CopiesWholeThenDeletesTheSource) {
    const QByteArray audio(300'000, 'a');
    writeFile(file("in/a.wav"), audio);
    // A moment well in the past, so that a copy stamped with the time of copying would be noticed.
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file("in/a.wav")).constData(), times, 0), 0);
    // A file already at the destination must be replaced across file systems too.
    writeFile(elsewhere("a.wav"), "older");

    QString error;
    ASSERT_TRUE(cf::MoveFile(file("in/a.wav"), elsewhere("a.wav"), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("in/a.wav")));
    EXPECT_EQ(readFile(elsewhere("a.wav")), audio);
    EXPECT_EQ(modifiedSeconds(elsewhere("a.wav")), 1'600'000'000);
    EXPECT_EQ(entriesOf(other.path()), QStringList{"a.wav"}) << "a temporary file was left behind";
}

TEST_F(FileMovesAcrossTest, ALinkIsNotMovedAcross) {
    writeFile(file("target.wav"), "target");
    ASSERT_TRUE(QFile::link(file("target.wav"), file("link.wav")));
    QString error;
    // Copying would read through the link and turn it into a plain file, so the move is refused
    // and the link stays where it is.
    EXPECT_FALSE(cf::MoveFile(file("link.wav"), elsewhere("link.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(file("link.wav")).isSymLink());
    EXPECT_EQ(readFile(file("target.wav")), "target");
    EXPECT_TRUE(entriesOf(other.path()).isEmpty());
}

TEST_F(FileMovesAcrossTest, AFailedMoveLeavesTheSourceAsItWas) {
    writeFile(file("in/a.wav"), "audio");
    QString error;
    EXPECT_FALSE(cf::MoveFile(file("in/a.wav"), elsewhere("missing/a.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(file("in/a.wav")), "audio");
    // The failed move must not leave anything in the nearest folder that does exist.
    EXPECT_TRUE(entriesOf(other.path()).isEmpty());
}

TEST_F(FileMovesTest, DeletesAFileOrALinkButNeverAFolderOrALinksTarget) {
    writeFile(file("a.wav"), "audio");
    writeFile(file("target.wav"), "target");
    ASSERT_TRUE(QFile::link(file("target.wav"), file("link.wav")));
    QDir().mkpath(file("folder"));

    EXPECT_TRUE(cf::DeleteFile(file("a.wav")));
    EXPECT_FALSE(QFileInfo::exists(file("a.wav")));
    EXPECT_TRUE(cf::DeleteFile(file("link.wav")));
    // isSymLink asks about the link itself, whatever has become of its target.
    EXPECT_FALSE(QFileInfo(file("link.wav")).isSymLink());
    EXPECT_EQ(readFile(file("target.wav")), "target");

    // The first path was deleted above and now stands for a missing file: deleting what is not
    // there counts as a failure with a reason.
    for (const QString& path : {file("a.wav"), file("folder")}) {
        QString error;
        EXPECT_FALSE(cf::DeleteFile(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(file("folder")).isDir());
}

} // namespace
