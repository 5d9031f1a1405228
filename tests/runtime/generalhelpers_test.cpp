/*
 * Exercises a set of independent helpers: values taken from a command line, folder listings,
 * character filters, settings keys, update notes and copies into byte arrays. Tests that touch the
 * disk build real files in a temporary home and compare the results exactly, including their
 * order. Of the two ways to walk a folder tree, GetFolderTree gives only the paths, while
 * ReadFolderTree also tells which names could not be decoded and which folders could not be read.
 * The update tests redirect the program folder for the whole process and undo that when they end.
 */
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"
#include "runtime/generalhelpers.h"
#include "support/casename.h"
#include "support/withoutfileoverride.h"
#include "tracefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>

namespace cf::test {
namespace {

// --- Command-line values ----------------------------------------------------------------------------------

struct ParameterCase {
    const char* text;
    const char* name;
    // Must stand directly between name and value; it may be empty, as for the number after "(".
    const char* separator;
    // Ends an unquoted value. The same text before a name also marks the name as standing on its
    // own.
    const char* terminator;
    const char* expected;
};

void PrintTo(const ParameterCase& c, std::ostream* os) {
    *os << c.name << " in '" << c.text << "'";
}

class ParameterValue : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterValue, FindsTheValueAfterTheName) {
    const ParameterCase& c = GetParam();
    EXPECT_EQ(GetParameterValue(QString::fromUtf8(c.text), QString::fromUtf8(c.name),
                                QString::fromUtf8(c.separator), false, QString::fromUtf8(c.terminator)),
              QString::fromUtf8(c.expected));
}

// A name counts at the start of the text or after the terminator, so "X/Profile=Studio" gives
// nothing while " /Profile=Studio" is found. A value that opens with a quote runs to the closing
// quote, or to the end of the text if there is none, and so may contain blanks. A name without its
// separator gives an empty value, which callers cannot tell from "/Profile=".
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValue,
    ::testing::Values(
        ParameterCase{"/PROFILE=Studio /X", "/Profile", "=", " ", "Studio"},
        ParameterCase{"/profile=Studio /X", "/PROFILE", "=", " ", "Studio"},
        ParameterCase{"/SILENT /Profile=\"Studio A\" /X", "/Profile", "=", " ", "Studio A"},
        ParameterCase{"/Profile=\"Studio A", "/Profile", "=", " ", "Studio A"}, // no closing quote
        ParameterCase{"X/Profile=Studio", "/Profile", "=", " ", ""},            // inside a longer word
        ParameterCase{"/X /Profile=Studio", "/Profile", "=", " ", "Studio"},    // value at the end
        ParameterCase{" /Profile=Studio", "/Profile", "=", " ", "Studio"}, // text begins with the terminator
        ParameterCase{"/Profile=", "/Profile", "=", " ", ""},
        ParameterCase{"/Profile Studio", "/Profile", "=", " ", ""},
        ParameterCase{"/PLAYERS=4 /SILENT ", "/PLAYERS", "=", " ", "4"},
        // A name beginning with "<", or the separator ">", looks for the name anywhere.
        ParameterCase{"x<a>=1 y", "<a>", "=", " ", "1"}, ParameterCase{"xa>b c", "a", ">", " ", "b"},
        ParameterCase{"xa=b c", "a", "=", " ", ""},
        // The debug switch as the trace reads it.
        ParameterCase{" /DEBUG=MAX /SILENT", "/DEBUG", "=", " ", "MAX"},
        ParameterCase{"/DEBUG", "/DEBUG", "=", " ", ""},
        ParameterCase{"/DEBUG=\"NORMAL\"", "/DEBUG", "=", " ", "NORMAL"},
        // A language column title: the number in parentheses counts only at the start of the title.
        ParameterCase{"(44) English", "(", "", ")", "44"}, ParameterCase{"English (44)", "(", "", ")", ""}),
    cf::test::PrintedName());

TEST(CommandLine, ArgumentsWithBlanksGetTheirValueQuotedAsTyped) {
    // Arguments reach a program already split and without their quotes. A switch with "=" is
    // quoted after the equals sign, as it would be typed; other arguments with a blank are quoted
    // as a whole, including "/Odd name", which has no value.
    EXPECT_EQ(CommandLineFromArguments({"/Profile=Studio A", "/SILENT", "my file", "/Odd name"}),
              "/Profile=\"Studio A\" /SILENT \"my file\" \"/Odd name\"");
    // The two functions fit together: without the added quotes the value would end at the blank
    // and come back as "Studio".
    EXPECT_EQ(
        GetParameterValue(CommandLineFromArguments({"/NOPREVCHECK", "/Profile=Studio A", "/X"}), "/Profile"),
        "Studio A");
    EXPECT_EQ(CommandLineFromArguments({}), "");
}

// --- Folder tree ------------------------------------------------------------------------------------------

class FolderTree : public TraceTest {
protected:
    // The names mix upper and lower case to make the sort order visible. A failed ASSERT here
    // keeps the test body from running on half a tree.
    void SetUp() override {
        mRoot = mHome.path() + "/watch";
        mOutside = mHome.path() + "/outside";
        writeFile(mRoot + "/b.wav", "b");
        writeFile(mRoot + "/A.wav", "a");
        writeFile(mRoot + "/sub/c.wav", "c");
        writeFile(mRoot + "/Z.mp3", "z");
        writeFile(mOutside + "/x.wav", "x");
        // Both links lead out of the tree. Neither they nor x.wav appear in the expected lists, so
        // the walk must pass over links to folders and to files alike.
        ASSERT_TRUE(QFile::link(mOutside, mRoot + "/linked folder"));
        ASSERT_TRUE(QFile::link(mOutside + "/x.wav", mRoot + "/linked.wav"));
    }
    // Keeps the order given, because the tests compare the order of the listing as well as its
    // content.
    QStringList under(const QStringList& relative) const {
        QStringList paths;
        for (const QString& name : relative)
            paths << mRoot + '/' + name;
        return paths;
    }

    // Held without a trailing separator; tests add one where they want to show that it makes no
    // difference.
    QString mRoot;
    QString mOutside;
};

TEST_F(FolderTree, ListsFilesDepthFirstSortedRegardlessOfCaseWithoutFollowingLinks) {
    // By character code Z.mp3 would come before b.wav; ignoring case it comes last. The contents
    // of "sub" stand where the folder itself would be sorted. An empty filter in the next check
    // means the same as "*.*".
    EXPECT_EQ(GetFolderTree(mRoot, "*.*", false), under({"A.wav", "b.wav", "sub/c.wav", "Z.mp3"}));
    EXPECT_EQ(GetFolderTree(mRoot + '/', "", false), under({"A.wav", "b.wav", "sub/c.wav", "Z.mp3"}));
}

TEST_F(FolderTree, IncludedFolderComesBeforeItsContents) {
    EXPECT_EQ(GetFolderTree(mRoot, "*.*", true), under({"A.wav", "b.wav", "sub", "sub/c.wav", "Z.mp3"}));
}

TEST_F(FolderTree, FilterAlsoDecidesWhichFoldersAreEntered) {
    // "sub" does not match "*.wav", so the walk never reaches sub/c.wav although that file would
    // match.
    EXPECT_EQ(GetFolderTree(mRoot, "*.wav", false), under({"A.wav", "b.wav"}));
    writeFile(mRoot + "/deep.wav/d.wav", "d");
    // deep.wav matches, regardless of case, and is entered. The folder itself is not listed
    // because folders were not asked for.
    EXPECT_EQ(GetFolderTree(mRoot, "*.WAV", false), under({"A.wav", "b.wav", "deep.wav/d.wav"}));
}

TEST_F(FolderTree, AFolderNamedLikeAFileIsEnteredAndAFileNamedLikeAFolderIsListed) {
    // What is on the disk decides whether an entry is a folder, not an ending in its name. "*.*"
    // also accepts names without a dot.
    writeFile(mRoot + "/looks like a file.wav/inner.wav", "i");
    writeFile(mRoot + "/looks like a folder", "f");
    EXPECT_EQ(GetFolderTree(mRoot, "*.*", false), under({"A.wav", "b.wav", "looks like a file.wav/inner.wav",
                                                         "looks like a folder", "sub/c.wav", "Z.mp3"}));
}

TEST_F(FolderTree, MissingFolderGivesNothing) {
    EXPECT_TRUE(GetFolderTree(mHome.path() + "/nowhere", "*.*", false).isEmpty());
}

TEST_F(FolderTree, EmptyPathGivesNothingAndTracesTheExit) {
    configure(dbmNormal);
    EXPECT_TRUE(GetFolderTree("", "*.*", false).isEmpty());
    // The early exit takes back the indent of the start line, so both stand at the same depth and
    // later messages are not shifted.
    EXPECT_EQ(traceTexts(), QStringList({" Started GetFolderTree: , *.*, False", " Exit : No Path"}));
}

TEST_F(FolderTree, EachLevelTracesItsOwnNestedStartAndFinish) {
    // The tree is built anew with one file and one folder, so the whole trace can be written out
    // below.
    QDir(mRoot).removeRecursively();
    writeFile(mRoot + "/a.wav", "a");
    writeFile(mRoot + "/sub/c.wav", "c");
    configure(dbmNormal);
    GetFolderTree(mRoot, "*.*", false);
    // The inner walk starts at the depth the outer one has reached, and its own entries stand one
    // step further in. "Found File" is traced for the folder too, before it is entered, and the
    // folder is handed on with a trailing separator.
    EXPECT_EQ(
        traceTexts(),
        QStringList({" Started GetFolderTree: " + mRoot + ", *.*, False", "     Found File: a.wav",
                     "     Found File: sub", "     Started GetFolderTree: " + mRoot + "/sub/, *.*, False",
                     "         Found File: c.wav", "     Finish GetFolderTree", " Finish GetFolderTree"}));
}

// Names from Windows shares and archive tools that are not UTF-8 have no path as text: the walk keeps them
// apart by their bytes rather than listing a lossy text that leads nowhere.
TEST_F(FolderTree, NamesThatAreNotUtf8AreKeptApartByTheirBytesAndTheirFoldersAreNotEntered) {
    // From here on paths are built from bytes, since the names to be made have no faithful form as
    // a QString.
    const QByteArray root = QFile::encodeName(mRoot);
    // Goes through fopen, which takes the bytes as they are. The ASSERT inside leaves only the
    // lambda, not the test.
    const auto make = [](const QByteArray& path) {
        std::FILE* file = std::fopen(path.constData(), "w");
        ASSERT_NE(file, nullptr) << path.toStdString();
        std::fclose(file);
    };
    // The byte 0xff never occurs in UTF-8. In the literal the escape would swallow any hex digits
    // after it, so it matters that a dot follows.
    make(root + "/13 Bad\xff.wav");
    ASSERT_EQ(::mkdir((root + "/Old\xe9").constData(), 0755), 0);
    // This name is plain, but it lies below a folder whose name cannot be decoded. It is expected
    // in neither list, which shows that the folder was not entered.
    make(root + "/Old\xe9/inside.wav");
    // Valid UTF-8 that begins with a byte-order mark is an ordinary name, whose path must open.
    make(root + "/\xef\xbb\xbfmarked.wav");

    const FolderTreeListing tree = ReadFolderTree(mRoot, "*.*", false);
    // The byte-order mark has to survive as the character U+FEFF. If decoding dropped it, the path
    // would name a file that does not exist, which the isFile check would show.
    const QString marked = mRoot + "/" + QChar(0xFEFF) + "marked.wav";
    EXPECT_EQ(tree.paths, under({"A.wav", "b.wav", "sub/c.wav", "Z.mp3"}) << marked);
    EXPECT_TRUE(QFileInfo(marked).isFile());
    // Fatal, because the entries are addressed by index next.
    ASSERT_EQ(tree.undecodable.size(), 2u);
    EXPECT_EQ(tree.undecodable[0].path, root + "/13 Bad\xff.wav");
    EXPECT_FALSE(tree.undecodable[0].isFolder);
    EXPECT_EQ(tree.undecodable[1].path, root + "/Old\xe9");
    EXPECT_TRUE(tree.undecodable[1].isFolder);
    EXPECT_TRUE(tree.unreadable.empty());
    // The plain listing gives the same paths and says nothing about the names left out.
    EXPECT_EQ(GetFolderTree(mRoot, "*.*", false), tree.paths);
}

TEST_F(FolderTree, AFolderThatCannotBeReadIsToldWithWhyAndTheRestIsListed) {
    // A process that may override file permissions, as root can, would read the folder in spite of
    // its mode, and there would be no failure to report.
    WithoutFileOverride asAnyUser;
    for (const QString& folder : {mRoot + "/sub", mRoot}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
        const FolderTreeListing tree = ReadFolderTree(mRoot, "*.*", false);
        // Given back before anything is checked: a fatal check would end the test with the folder
        // still locked, and the temporary home could then not be cleared away.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        ASSERT_EQ(tree.unreadable.size(), 1u);
        EXPECT_EQ(tree.unreadable[0].folder, folder);
        EXPECT_EQ(tree.unreadable[0].error, "Permission denied");
        // A locked "sub" costs only its own contents, whereas a locked root leaves nothing to
        // list. Either way exactly one folder is reported, with the system's reason.
        EXPECT_EQ(tree.paths, folder == mRoot ? QStringList() : under({"A.wav", "b.wav", "Z.mp3"}));
    }
    EXPECT_TRUE(ReadFolderTree(mRoot, "*.*", false).unreadable.empty());
}

// --- Small helpers ----------------------------------------------------------------------------------------

TEST(FilterCharacters, KeepsDigitsAndReplacesOrRemovesTheRest) {
    EXPECT_EQ(FilterCharacters("12ab3", 1, ""), "123");
    // The replacement stands in for each character, not for each run, so the two letters become
    // two blanks.
    EXPECT_EQ(FilterCharacters("12ab3", 1, " "), "12  3");
    EXPECT_EQ(FilterCharacters("0042 - Jingle.wav", 1, ""), "0042");
    EXPECT_EQ(FilterCharacters("", 1, " "), "");
}

TEST(IsWithinTolerance, BothBoundsCountAsWithin) {
    // 10.25, 9.75 and 0.25 have exact binary forms, so the bounds are hit precisely and rounding
    // cannot blur the test. A tolerance of 0 still accepts equal values.
    EXPECT_TRUE(IsWithinTolerance(10.25, 10.0, 0.25));
    EXPECT_TRUE(IsWithinTolerance(9.75, 10.0, 0.25));
    EXPECT_TRUE(IsWithinTolerance(10.0, 10.0, 0.0));
    EXPECT_FALSE(IsWithinTolerance(10.2500001, 10.0, 0.25));
    EXPECT_FALSE(IsWithinTolerance(9.7499999, 10.0, 0.25));
}

TEST_F(TraceTest, ClearTemporaryFileAttributeAnswersForEachKindOfFile) {
    configure(dbmNormal);
    const QString file = mHome.path() + "/cart.wav";
    writeFile(file, "RIFF");
    // Kept for comparison, since the call must change neither the permissions nor the content of
    // an ordinary file.
    const QFile::Permissions before = QFileInfo(file).permissions();

    EXPECT_FALSE(ClearTemporaryFileAttribute(""));
    EXPECT_FALSE(ClearTemporaryFileAttribute(mHome.path() + "/missing.wav"));
    // True also means that there was nothing to clear. False is the answer for an empty name and
    // for a missing file, and the trace tells the two apart.
    EXPECT_TRUE(ClearTemporaryFileAttribute(file));
    EXPECT_EQ(QFileInfo(file).permissions(), before);
    EXPECT_EQ(readFile(file), "RIFF");
    EXPECT_EQ(
        traceTexts(),
        QStringList(
            {" Start ClearTemporaryFileAttribute: ", " Finish ClearTemporaryFileAttribute -  empty filename",
             " Start ClearTemporaryFileAttribute: " + mHome.path() + "/missing.wav",
             " Finish ClearTemporaryFileAttribute -  file does not exist",
             " Start ClearTemporaryFileAttribute: " + file, "     Nothing to do - T attribute is not set",
             " Finish ClearTemporaryFileAttribute"}));
}

TEST(FormatDateTimeXML, DateThenTThenTimeOfDay) {
    // Days are counted from 1899-12-30 and the time is given in seconds since midnight: 14:05:09
    // is 50400 + 300 + 9 = 50709. By the same count day 2 is 1900-01-01.
    const qint32 day = static_cast<qint32>(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 17)));
    EXPECT_EQ(FormatDateTimeXML({day, 14 * 3600 + 5 * 60 + 9}), "2026-12-17T14:05:09");
    EXPECT_EQ(FormatDateTimeXML({2, 0}), "1900-01-01T00:00:00");
}

// --- Settings-file key ------------------------------------------------------------------------------------

TEST(WriteINIString, WritesDifferingValuesAndRemovesDefaults) {
    TempHome home;
    const QString file = home.path() + "/Importer.ini";
    writeFile(file, "; kept\n[General]\nOther=1\n");
    // The last argument is the default. 30 differs from 60, so the key is written; an answer other
    // than 0 means success.
    EXPECT_NE(WriteINIString("General", "CheckInterval", "30", file, "60"), 0);
    EXPECT_EQ(readPrivateProfileString("General", "CheckInterval", "none", file), "30");
    // The value now equals the default, so the key is removed instead of stored. It is found
    // although its name is written in lower case.
    EXPECT_NE(WriteINIString("General", "checkinterval", "60", file, "60"), 0);
    EXPECT_EQ(readPrivateProfileString("General", "CheckInterval", "none", file), "none");
    // After writing and removing, the file is back to its former bytes, comment and neighbouring
    // key included.
    EXPECT_EQ(readFile(file), "; kept\n[General]\nOther=1\n");

    // Values are compared with the default by exact case, so "abc" is stored although the default
    // is "ABC".
    EXPECT_NE(WriteINIString("General", "Sender", "abc", file, "ABC"), 0);
    EXPECT_EQ(readPrivateProfileString("General", "Sender", "none", file), "abc");
}

TEST(WriteINIString, RemovingAMissingKeyIsDone) {
    TempHome home;
    const QString file = home.path() + "/Importer.ini";
    // Neither the file nor the key exists, and the value equals the default. The wanted state is
    // already there, so this counts as success.
    EXPECT_NE(WriteINIString("Group1", "Enabled", "1", file, "1"), 0);
}

TEST(WriteINIString, UnwritableFileAnswersZero) {
    TempHome home;
    // A plain file where the path needs a folder, so the settings file can be neither opened nor
    // created.
    writeFile(home.path() + "/blocker", "x");
    EXPECT_EQ(WriteINIString("General", "Key", "1", home.path() + "/blocker/Importer.ini", "0"), 0);
}

// --- Update information -----------------------------------------------------------------------------------

class UpdateInformation : public ::testing::Test {
protected:
    // The members are built before this body runs, so the temporary path can be used here. The
    // redirected folder is static state and would reach into later tests if the destructor did not
    // clear it.
    UpdateInformation() { Folders::setBesideProgram(mHome.path() + "/program"); }
    ~UpdateInformation() override { Folders::setBesideProgram({}); }

    QString program() const { return mHome.path() + "/program"; }
    // The fallback "(none)" tells a mark that was never written from one that is empty.
    static QString markFor(const QString& key) {
        return Registry::readString(RegistryHive::CurrentUser, key, "UpdateInformationFileDateUTC", "(none)");
    }

    TempHome mHome;
};

TEST_F(UpdateInformation, ProgramsOwnNotesComeBeforeUpdatesRtf) {
    // The path comes back although no such file exists yet, so a caller has to check for it before
    // opening. Once a file named after the program is there, it takes precedence.
    EXPECT_EQ(GetUpdateInformationFile(), program() + "/Updates.rtf");
    writeFile(program() + "/Updates.rtf", "{\\rtf1}");
    EXPECT_EQ(GetUpdateInformationFile(), program() + "/Updates.rtf");
    writeFile(program() + "/runtime_tests.rtf", "{\\rtf1}");
    EXPECT_EQ(GetUpdateInformationFile(), program() + "/runtime_tests.rtf");
}

TEST_F(UpdateInformation, MarksTheFilesChangeTimeInUniversalTime) {
    const QString key = QStringLiteral("Software\\Halvane\\Trackvault\\Tools\\Cartfeeder v4");
    MarkUpdateInformationRead(key);
    EXPECT_EQ(markFor(key), "(none)") << "no file, no mark";

    writeFile(program() + "/Updates.rtf", "{\\rtf1}");
    // A local time fixed by the test, so the expected mark does not depend on when the file was
    // written.
    const QDateTime changed(QDate(2026, 6, 1), QTime(12, 30, 15));
    QFile file(program() + "/Updates.rtf");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time can only be set through an open file, which is why the file is opened without
    // changing its content.
    ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    file.close();

    MarkUpdateInformationRead(key);
    // The local time is converted before it is stored: in a zone two hours ahead of UTC, 12:30:15
    // is marked as 10:30:15.
    EXPECT_EQ(markFor(key), changed.toUTC().toString("yyyy-MM-ddThh:mm:ss"));
}

// --- Byte arrays ------------------------------------------------------------------------------------------

TEST(StringToByteArray, CopiesAnsiCodesAndZeroesTheRest) {
    // Filled with x, so every byte the call fails to overwrite shows up in the comparison. The
    // array keeps its size of 64.
    QByteArray tip(64, 'x');
    StringToByteArray(tip, "");
    EXPECT_EQ(tip, QByteArray(64, '\0'));

    StringToByteArray(tip, QStringLiteral("Caf\u00e9 \u20ac \u2713"));
    // One byte per character in the Windows code page: 0xe9 for the accented e, 0x80 for the euro
    // sign, and a question mark for the tick, which has no code there. The text takes 8 bytes; the
    // ninth compared is the literal's own terminating zero, and the 55 after it make up the 64.
    EXPECT_EQ(tip.left(9), QByteArray("Caf\xe9 \x80 ?", 9));
    EXPECT_EQ(tip.mid(9), QByteArray(55, '\0'));

    QByteArray small(4, 'x');
    // Six characters into four bytes fill the array completely, so a reader must go by its size
    // and not look for a final zero.
    StringToByteArray(small, "abcdef");
    EXPECT_EQ(small, "abcd") << "cut, and the last element is not forced to 0";
}

TEST(IsArrayEmpty, TrueOnlyWithoutElements) {
    EXPECT_TRUE(IsArrayEmpty(QStringList()));
    // A single empty string is still an element.
    EXPECT_FALSE(IsArrayEmpty(QStringList({""})));
}

TEST(ShownName, ALineLongIsCutWithAnEllipsisAndNeverInsideACharacter) {
    const QString line(200, QLatin1Char('a'));
    EXPECT_EQ(ShownName(line), line);
    const QString longer = line + QLatin1Char('b');
    // 200 characters are the limit and the ellipsis counts towards it: of 201 characters, 199 stay
    // and the ellipsis makes 200.
    EXPECT_EQ(ShownName(longer), line.left(199) + QChar(0x2026));
    // A character outside the basic plane where the cut would fall stays whole, or goes whole.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The clef takes two UTF-16 units. 197 + 2 fills the 199 that may stay, so it is kept whole.
    const QString whole = QString(197, QLatin1Char('a')) + clef + QString(10, QLatin1Char('z'));
    EXPECT_EQ(ShownName(whole), QString(197, QLatin1Char('a')) + clef + QChar(0x2026));
    // Here only the first half of the clef would fit into the 199 units. Half a surrogate pair is
    // no character, so the cut moves back to 198 and the result is one unit shorter than the
    // limit.
    const QString split = QString(198, QLatin1Char('a')) + clef + QString(10, QLatin1Char('z'));
    EXPECT_EQ(ShownName(split), QString(198, QLatin1Char('a')) + QChar(0x2026));
}

} // namespace
} // namespace cf::test
