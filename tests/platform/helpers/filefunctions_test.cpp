/*
 * Fixes how the shared file helper splits paths, looks files up, lists folders, copies and reads
 * text on a Linux file system while keeping some Windows habits, such as patterns that ignore
 * case. Path splitting works on the text alone; the other tests build a small tree in a temporary
 * folder and compare both the answers and what is left on disk. A search is a sequence tied to a
 * handle: the first call opens it, further calls continue it until an empty name comes, and a
 * close ends it. Copies are judged by the folder listing too, so leftovers count as failures.
 */
#include "platform/helpers/filefunctions.h"
#include "platform/settings/folders.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using cf::FileFunctions;

namespace {

FileFunctions& files() {
    return FileFunctions::Instance();
}

// Collects a whole search in the order the helper gives it. An empty name ends the loop, whether
// nothing matched at all or the matches ran out, and the handle is closed in both cases.
QStringList listAll(const QString& pattern) {
    QStringList names;
    long handle = -1;
    for (QString name = files().FindFirst(pattern, 0, handle); !name.isEmpty();
         name = files().FindNext(handle))
        names << name;
    files().FindClose(handle);
    return names;
}

QStringList entriesOf(const QString& folder) {
    // Hidden and system entries are listed as well, so a temporary file with a leading dot or a
    // broken link left by a copy would show.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The last dot of the name splits off the extension, whose case is kept: c.tar.gz gives the title
// c.tar and the extension gz. A dot that starts the name does not count, so .profile has no
// extension while .config.bak has bak. Dots in folder names are ignored, and a dot at the end
// gives an empty extension and is dropped from the title.
TEST(FileFunctions, PartsOfAPath) {
    const struct {
        const char* path;
        const char* name;
        const char* title;
        const char* extension;
        // A bare name has an empty folder, while a name directly under the root has "/".
        const char* folder;
        const char* withoutExtension;
    } cases[] = {
        {"/a/b/c.tar.gz", "c.tar.gz", "c.tar", "gz", "/a/b", "/a/b/c.tar"},
        {"/a/b/Song.Name.MP3", "Song.Name.MP3", "Song.Name", "MP3", "/a/b", "/a/b/Song.Name"},
        {"/a/b/README", "README", "README", "", "/a/b", "/a/b/README"},
        {"/home/u/.profile", ".profile", ".profile", "", "/home/u", "/home/u/.profile"},
        {"/home/u/.config.bak", ".config.bak", ".config", "bak", "/home/u", "/home/u/.config"},
        {"/a.dir/file", "file", "file", "", "/a.dir", "/a.dir/file"},
        {"/a/file.", "file.", "file", "", "/a", "/a/file"},
        {"c.mp3", "c.mp3", "c", "mp3", "", "c"},
        {"/c.mp3", "c.mp3", "c", "mp3", "/", "/c"},
        {"/w/Failed!/0123 Jingle.wav", "0123 Jingle.wav", "0123 Jingle", "wav", "/w/Failed!",
         "/w/Failed!/0123 Jingle"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(files().FileName(path), c.name) << c.path;
        EXPECT_EQ(files().FileTitle(path), c.title) << c.path;
        EXPECT_EQ(files().FileExtension(path), c.extension) << c.path;
        EXPECT_EQ(files().FilePath(path, 0), c.folder) << c.path;
        EXPECT_EQ(files().PathWithoutExtension(path), c.withoutExtension) << c.path;
    }
    EXPECT_EQ(files().ParentFolder("/opt/cartfeeder"), "/opt");
    // A slash at the end does not count as a level of its own.
    EXPECT_EQ(files().ParentFolder("/opt/cartfeeder/"), "/opt");
    EXPECT_EQ(files().ParentFolder("/opt"), "/");
    // The root has no parent, so code that climbs upwards can stop at the empty text.
    EXPECT_EQ(files().ParentFolder("/"), "");
}

TEST(FileFunctions, SpecialFoldersAreTheToolsOwn) {
    EXPECT_EQ(files().SpecialFolder(35), cf::Folders::commonAppData());
    EXPECT_EQ(files().SpecialFolder(36), cf::Folders::windowsFolder());
    // A number without a folder of its own gives an empty text, not some default folder.
    EXPECT_EQ(files().SpecialFolder(5), "");
}

TEST(FileFunctions, ExistenceLengthAndFolders) {
    cf::test::TempHome home;
    cf::test::writeFile(home.file("in/a.wav"), "12345");
    cf::test::writeFile(home.file("in/empty.wav"), "");
    cf::test::writeFile(home.file("logs/2026-03-05-PC-001.log"), "abc");

    EXPECT_TRUE(files().FileExists(home.file("in/a.wav")));
    // A folder is not a file, and a file is not a folder: each check answers false for the other
    // kind.
    EXPECT_FALSE(files().FileExists(home.file("in")));
    EXPECT_FALSE(files().FileExists(home.file("in/none.wav")));
    EXPECT_FALSE(files().FileExists(""));
    EXPECT_TRUE(files().FolderExists(home.file("in")));
    EXPECT_FALSE(files().FolderExists(home.file("in/a.wav")));

    EXPECT_EQ(files().FileLength(home.file("in/a.wav")), 5);
    // An empty file measures 0 and anything that is not a readable file -1, so a caller must not
    // treat the two alike.
    EXPECT_EQ(files().FileLength(home.file("in/empty.wav")), 0);
    EXPECT_EQ(files().FileLength(home.file("in/none.wav")), -1);
    EXPECT_EQ(files().FileLength(home.file("in")), -1);
    // A log-file pattern with a sequence-number wildcard measures the file that matches it.
    EXPECT_EQ(files().FirstMatchLength(home.file("logs/2026-03-05-PC-???.log")), 3);
    // The pattern ignores case even though the file system does not: pc and LOG still find the
    // file written as PC and .log.
    EXPECT_EQ(files().FirstMatchLength(home.file("logs/2026-03-05-pc-???.LOG")), 3);
    EXPECT_EQ(files().FirstMatchLength(home.file("logs/2026-03-06-PC-???.log")), -1);

    // Missing parents are created on the way, here x and x/y.
    EXPECT_TRUE(files().CreateFolder(home.file("x/y/z"), 0));
    EXPECT_TRUE(files().FolderExists(home.file("x/y/z")));
    EXPECT_TRUE(files().CreateFolder(home.file("x/y/z"), 0)) << "an existing folder is fine";
    // A file stands where a parent folder is needed, so the call fails.
    EXPECT_FALSE(files().CreateFolder(home.file("in/a.wav/sub"), 0));
}

// '*' and '?' are ordinary characters of Linux file names: a path names one entry, never a pattern, even when
// other entries beside it would match it as one.
TEST(FileFunctions, WildcardCharactersInAPathArePartOfTheName) {
    cf::test::TempHome home;
    const QString in = home.file("in");
    QDir().mkpath(in + "/30 X!.wav"); // a folder that a pattern "30 X?.wav" would match first
    cf::test::writeFile(in + "/30 X?.wav", "12345");
    // Read as a pattern, "A*.wav" would match this folder too, and '!' sorts before '*', so it
    // would come first.
    QDir().mkpath(in + "/A!.wav");
    cf::test::writeFile(in + "/A*.wav", "123");
    cf::test::writeFile(in + "/Best of.mp3", "1234567");

    const struct {
        const char* name;
        bool exists;
        qint64 length;
    } cases[] = {
        {"30 X?.wav", true, 5},     {"A*.wav", true, 3},  {"30 X!.wav", false, -1},
        {"Best ?f.mp3", false, -1}, {"*.mp3", false, -1}, {"B*", false, -1},
    };
    // The first two names exist literally as files. "30 X!.wav" is a folder, and the last three
    // would match "Best of.mp3" only as patterns, so these four must answer false and -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files().FileExists(in + "/" + c.name), c.exists);
        EXPECT_EQ(files().FileLength(in + "/" + c.name), c.length);
    }
    // Where a pattern is meant, it skips the folders it matches and measures the first file.
    EXPECT_EQ(files().FirstMatchLength(in + "/30 X?.wav"), 5);
    EXPECT_EQ(files().FirstMatchLength(in + "/Best ?f.mp3"), 7);
    EXPECT_EQ(files().FirstMatchLength(in + "/*.ogg"), -1);
}

TEST(FileFunctions, FindListsSortedRegardlessOfCaseAndLeavesLinksOut) {
    cf::test::TempHome home;
    const QString in = home.file("in");
    // The mix covers upper and lower case, a leading dot, a name without a dot and a subfolder,
    // each of which a listing could treat wrongly.
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "a2.wav", ".hidden", "noextension", "Sub/inner.txt"})
        cf::test::writeFile(in + "/" + name, "x");
    cf::test::writeFile(home.file("elsewhere/secret.txt"), "x");
    // One link leads to a folder and one to a file, both outside the folder searched; neither may
    // turn up below, although linked.txt fits the patterns *.* and *.txt.
    ASSERT_TRUE(QFile::link(home.file("elsewhere"), in + "/Linked folder"));
    ASSERT_TRUE(QFile::link(home.file("elsewhere/secret.txt"), in + "/linked.txt"));

    // As on Windows, *.* also matches names without a dot, here noextension and Sub. Folders
    // appear beside files, but their contents do not.
    EXPECT_EQ(listAll(in + "/*.*"),
              QStringList({".hidden", "A.txt", "a2.wav", "b.txt", "c.TXT", "noextension", "Sub"}));
    EXPECT_EQ(listAll(in + "/*.txt"), QStringList({"A.txt", "b.txt", "c.TXT"}));
    // The question mark stands for exactly one character, so A.txt and a2.wav are told apart by
    // more than the extension, and .WAV finds .wav.
    EXPECT_EQ(listAll(in + "/a?.WAV"), QStringList({"a2.wav"}));
    EXPECT_EQ(listAll(in + "/Sub/*"), QStringList({"inner.txt"}));

    // Starting from -1 shows that a search without a match sets the handle to 0 itself.
    long handle = -1;
    EXPECT_EQ(files().FindFirst(in + "/*.mp3", 0, handle), "");
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(files().FindFirst(home.file("no such folder/*.*"), 0, handle), "");
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(files().FindNext(12345), "") << "an unknown handle ends at once";
}

// Each handle keeps its own place. The inner search is opened, used up and closed while the outer
// one stands at "a", and the outer one must still go on to "b".
TEST(FileFunctions, SearchesRunSideBySide) {
    cf::test::TempHome home;
    cf::test::writeFile(home.file("one/a"), "x");
    cf::test::writeFile(home.file("one/b"), "x");
    cf::test::writeFile(home.file("two/c"), "x");
    long outer = 0;
    long inner = 0;
    EXPECT_EQ(files().FindFirst(home.file("one/*.*"), 0, outer), "a");
    EXPECT_EQ(files().FindFirst(home.file("two/*.*"), 0, inner), "c");
    EXPECT_EQ(files().FindNext(inner), "");
    files().FindClose(inner);
    EXPECT_EQ(files().FindNext(outer), "b");
    EXPECT_EQ(files().FindNext(outer), "");
    files().FindClose(outer);
    EXPECT_EQ(files().FindNext(outer), "") << "a closed search gives nothing";
}

TEST(FileFunctions, CopyFileReplacesTheDestinationWholeAndKeepsTheStamp) {
    cf::test::TempHome home;
    const QString source = home.file("in/song.wav");
    // The source is far longer than the 17 bytes already at the destination, and the content is
    // one repeated letter, so any rest of the old file would show in the comparison.
    cf::test::writeFile(source, QByteArray(300'000, 'a'));
    const QDateTime stamp(QDate(2025, 6, 1), QTime(10, 20, 30));
    {
        // The stamp can only be set through an open file, and the block closes it before the copy
        // starts. The time has whole seconds, so the comparison below does not depend on the
        // precision of the file system.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    cf::test::writeFile(home.file("out/song.wav"), "older and shorter");

    ASSERT_TRUE(files().CopyFile(source, home.file("out/song.wav"), "", 0, false, false, 4));
    EXPECT_EQ(cf::test::readFile(home.file("out/song.wav")), QByteArray(300'000, 'a'));
    EXPECT_EQ(entriesOf(home.file("out")), QStringList({"song.wav"})) << "no temporary file is left";
    // Without carrying the stamp over, the copy would show the time at which it was made.
    EXPECT_EQ(files().FileDateTime(home.file("out/song.wav")).LastModified, stamp);
    EXPECT_EQ(cf::test::readFile(source), QByteArray(300'000, 'a'));
}

TEST(FileFunctions, CopyFileLeavesNothingBehindWhenItCannotCopy) {
    cf::test::TempHome home;
    const QString source = home.file("in/song.wav");
    cf::test::writeFile(source, "audio");

    // The destination folder does not exist and is not created by the copy; that is left to
    // CreateFolder. The reason can be read from LastError afterwards.
    EXPECT_FALSE(files().CopyFile(source, home.file("missing/Failed!/song.wav")));
    EXPECT_FALSE(files().LastError().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file("missing")));
    EXPECT_EQ(entriesOf(home.file("in")), QStringList({"song.wav"}));

    EXPECT_FALSE(files().CopyFile(home.file("in/none.wav"), home.file("in/copy.wav")));
    // A folder as the source is refused like a missing file.
    EXPECT_FALSE(files().CopyFile(home.file("in"), home.file("in/copy.wav")));

    // A link as the source is refused, so a copy never reaches outside the watched folder through it.
    cf::test::writeFile(home.file("private/secret"), "secret");
    ASSERT_TRUE(QFile::link(home.file("private/secret"), home.file("in/link.wav")));
    EXPECT_FALSE(files().CopyFile(home.file("in/link.wav"), home.file("in/copy.wav")));

    // A folder in the way of the destination.
    ASSERT_TRUE(QDir().mkpath(home.file("in/taken.wav")));
    EXPECT_FALSE(files().CopyFile(source, home.file("in/taken.wav")));
    // The listing covers the refusals above together: no copy.wav from any of them, no temporary
    // file, and the folder taken.wav still in place.
    EXPECT_EQ(entriesOf(home.file("in")), QStringList({"link.wav", "song.wav", "taken.wav"}));

    EXPECT_TRUE(files().CopyFile(source, home.file("in/copy.wav")));
    // A copy that succeeds clears the error left by the failures before it, so LastError speaks of
    // the latest copy only.
    EXPECT_TRUE(files().LastError().isEmpty());
}

TEST(FileFunctions, CopyFileReplacesALinkAtTheDestinationWithoutWritingThroughIt) {
    cf::test::TempHome home;
    cf::test::writeFile(home.file("in/song.wav"), "audio");
    cf::test::writeFile(home.file("private/secret"), "secret");
    // The folder has to exist first, because QFile::link does not create it.
    ASSERT_TRUE(QDir().mkpath(home.file("out")));
    ASSERT_TRUE(QFile::link(home.file("private/secret"), home.file("out/song.wav")));

    ASSERT_TRUE(files().CopyFile(home.file("in/song.wav"), home.file("out/song.wav")));
    // Reading follows links, so the content "audio" alone would not prove the replacement: a copy
    // written through the link would read the same. This check and the untouched target below tell
    // the two apart.
    EXPECT_FALSE(QFileInfo(home.file("out/song.wav")).isSymLink());
    EXPECT_EQ(cf::test::readFile(home.file("out/song.wav")), "audio");
    EXPECT_EQ(cf::test::readFile(home.file("private/secret")), "secret");
}

TEST(FileFunctions, FileDateTimeGivesTheLocalLastModifiedTime) {
    cf::test::TempHome home;
    cf::test::writeFile(home.file("a.wav"), "x");
    const QDateTime stamp(QDate(2024, 12, 31), QTime(23, 59, 58));
    {
        QFile file(home.file("a.wav"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const cf::FileDateTimes times = files().FileDateTime(home.file("a.wav"));
    EXPECT_EQ(times.LastModified, stamp);
    // The test has no known creation time to compare with, so it only asks for a valid one.
    EXPECT_TRUE(times.Created.isValid());
    // A missing file gives an invalid time instead of an error.
    EXPECT_FALSE(files().FileDateTime(home.file("none.wav")).LastModified.isValid());
}

TEST(FileFunctions, ReadTextFileReadsUtf8ElseWindows1252) {
    cf::test::TempHome home;
    const struct {
        // Held as QByteArray because one case contains zero bytes, at which a plain C string would
        // end; that case gives its length of 6.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain\r\ntext", "plain\r\ntext"},
        {"caf\xC3\xA9 \xE2\x82\xAC", QString::fromUtf8("café €")},
        {"\xEF\xBB\xBFwith mark", "with mark"},
        {"caf\xE9 \x80 \x93quoted\x94", QString::fromUtf8("café € “quoted”")},
        {QByteArray("\xFF\xFEh\0i\0", 6), "hi"},
        {"", ""},
    };
    // Bytes that form valid UTF-8 are read as such, and a leading mark is dropped. In the fourth
    // case E9 is followed by a blank, which UTF-8 does not allow, so the whole text is read as
    // Windows-1252, where 80 is the euro sign and 93 and 94 are curly quotes. The mark FF FE
    // selects little-endian UTF-16. Line ends stay as they are.
    for (const auto& c : cases) {
        cf::test::writeFile(home.file("t.txt"), c.bytes);
        EXPECT_EQ(files().ReadTextFile(home.file("t.txt")), c.text) << c.bytes.toHex().toStdString();
    }
    // A missing file reads like an empty one; a caller that must tell them apart has to ask
    // FileExists.
    EXPECT_EQ(files().ReadTextFile(home.file("none.txt")), "");
}
