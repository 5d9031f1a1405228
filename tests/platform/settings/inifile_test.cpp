/*
 * Tests IniFile from parsing through editing to saving, largely by comparing the bytes on disk.
 * Edits stay in the object until save() writes them out, and the private profile functions do the
 * whole round in a single call. The first half fixes the reading rules and what an edit may change
 * in a hand-written file. The second half makes saves fail on purpose, to check that the old
 * content and the pending edits both survive, and then looks at file permissions.
 */
#include "platform/settings/inifile.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using cf::IniFile;
using cf::test::readFile;
using cf::test::writeFile;

namespace {

// Each test gets its own temporary home with one path in it, and no file is there until the test
// creates it. The member order matters, because path is initialised from home.
class IniFileTest : public ::testing::Test {
protected:
    cf::test::TempHome home;
    QString path = home.file("Profiles/Default/Importer.ini");

    // Takes raw bytes rather than text, so that a test controls line ends, encoding and a byte
    // order mark exactly.
    IniFile fileWith(const QByteArray& bytes) {
        writeFile(path, bytes);
        return IniFile(path);
    }
};

// A station's hand-edited file: comments, blank lines, a line that is neither, spacing around "=".
const QByteArray kHandEdited = "; Importer settings\n"
                               "[General]\n"
                               "NumberGroups = 2   \n"
                               "# keep this note\n"
                               "CheckInterval=90\n"
                               "\n"
                               "[Group1]\n"
                               "Name=News\n"
                               "just some text\n"
                               "\n"
                               "; trailing comment\n";

} // namespace

TEST_F(IniFileTest, SectionsAndKeysMatchRegardlessOfCase) {
    const IniFile ini = fileWith("[General]\nNumberGroups=3\n");
    EXPECT_EQ(ini.readString("general", "NUMBERGROUPS", "x"), "3");
    EXPECT_EQ(ini.readString("GENERAL", "numbergroups", "x"), "3");
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(IniFile(path).readString("General", "NumberGroups", "dflt"), "dflt");
    // A file that does not exist counts as readable and empty, unlike one that is there but cannot
    // be read, which save() refuses to replace.
    EXPECT_TRUE(IniFile(path).isReadable());
    const IniFile ini = fileWith("[General]\nNumberGroups=3\n");
    EXPECT_EQ(ini.readString("General", "CheckInterval", "60"), "60");
    EXPECT_EQ(ini.readString("SMTPServer", "Address", "none"), "none");
    EXPECT_EQ(ini.readInt("General", "CheckInterval", 60), 60);
}

TEST_F(IniFileTest, EmptyValueIsNotAMissingKey) {
    const IniFile ini = fileWith("[General]\nAddress=\n");
    EXPECT_EQ(ini.readString("General", "Address", "dflt"), "");
    EXPECT_EQ(ini.readInt("General", "Address", 7), 7); // but a number reader takes it as missing
}

TEST_F(IniFileTest, BlanksAroundNamesAndValuesAreTrimmed) {
    // Blanks and tabs are dropped outside and inside the section brackets and on both sides of
    // "=", while those within the value stay.
    const IniFile ini = fileWith("  [ General ]  \n\t Name \t=  News at six \t\n");
    EXPECT_EQ(ini.readString("General", "Name", ""), "News at six");
}

// Quotes go only when the value both starts and ends with one and the two are separate characters.
// A lone quote therefore stays, a doubled pair loses its outer layer, and "a"b stays whole because
// it ends in a letter. Blanks are trimmed first, which is why the last case still finds its pair.
TEST_F(IniFileTest, OnePairOfSurroundingDoubleQuotesIsStripped) {
    const struct {
        const char* stored;
        const char* read;
    } cases[] = {
        {"\"x y\"", "x y"},
        {"\" padded \"", " padded "},
        {"\"\"", ""},
        {"\"", "\""},
        {"\"\"x\"\"", "\"x\""},
        {"\"a\"b", "\"a\"b"},
        {"'single'", "'single'"},
        {"  \"q\"  ", "q"},
    };
    for (const auto& c : cases) {
        const IniFile ini = fileWith(QByteArray("[S]\nK=") + c.stored + "\n");
        EXPECT_EQ(ini.readString("S", "K", "?"), QString::fromUtf8(c.read)) << c.stored;
    }
}

// An optional sign and the digits after it count, and reading stops at the first other character:
// 12abc gives 12 and 250.7 gives 250. Text without leading digits gives 0, not the default. Too
// large a number wraps: 2147483663 - 4294967296 = -2147483633.
TEST_F(IniFileTest, ReadsWholeNumbersAsTheWindowsReaderDoes) {
    const struct {
        const char* stored;
        qint32 read;
    } cases[] = {
        {"90", 90},
        {"-1000", -1000},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 99}, // empty counts as missing
        {"250.7", 250},
        {"-2147483633", -2147483633},
        {"2147483663", -2147483633}, // wraps at 32 bits
        {"- 5", 0},
    };
    for (const auto& c : cases) {
        const IniFile ini = fileWith(QByteArray("[S]\nK=") + c.stored + "\n");
        EXPECT_EQ(ini.readInt("S", "K", 99), c.read) << c.stored;
    }
}

TEST_F(IniFileTest, EditsKeepEveryOtherLineByteForByte) {
    IniFile ini = fileWith(kHandEdited);
    EXPECT_TRUE(ini.writeString("general", "checkinterval", "120")); // in place, keeping the file's spelling
    EXPECT_TRUE(ini.writeString("General", "MinimiseToSysTray", "1")); // after the section's last key
    // The new key goes straight after "Name=News", the last key, and not at the end of the
    // section, so the loose text line and the trailing comment stay below it.
    EXPECT_TRUE(ini.writeString("Group1", "Enabled", "1"));
    EXPECT_TRUE(ini.writeString("SMTPServer", "Address", "mail.example.org")); // new section at the end
    ASSERT_TRUE(ini.save()) << ini.errorText().toStdString();
    // The uneven spacing in "NumberGroups = 2   " must survive, since that line was not edited.
    // The new section follows the last line with no blank line put in.
    EXPECT_EQ(readFile(path), "; Importer settings\n"
                              "[General]\n"
                              "NumberGroups = 2   \n"
                              "# keep this note\n"
                              "CheckInterval=120\n"
                              "MinimiseToSysTray=1\n"
                              "\n"
                              "[Group1]\n"
                              "Name=News\n"
                              "Enabled=1\n"
                              "just some text\n"
                              "\n"
                              "; trailing comment\n"
                              "[SMTPServer]\n"
                              "Address=mail.example.org\n");
}

TEST_F(IniFileTest, AKeyAtItsDefaultCanBeRemoved) {
    IniFile ini = fileWith(kHandEdited);
    EXPECT_TRUE(ini.removeKey("GENERAL", "checkinterval"));
    ASSERT_TRUE(ini.save());
    QByteArray expected = kHandEdited;
    expected.replace("CheckInterval=90\n", "");
    EXPECT_EQ(readFile(path), expected);
    // A new IniFile reads from disk, so the default shows that the key is gone from the file and
    // not just from the edited object.
    EXPECT_EQ(IniFile(path).readString("General", "CheckInterval", "60"), "60");
}

// Removing something absent counts as success, since the wanted state is already reached, and it
// must not mark the file as modified.
TEST_F(IniFileTest, RemovingAMissingKeyOrSectionChangesNothing) {
    IniFile ini = fileWith(kHandEdited);
    EXPECT_TRUE(ini.removeKey("General", "Nothing"));
    EXPECT_TRUE(ini.removeKey("Nowhere", "Nothing"));
    ini.removeSection("Nowhere");
    EXPECT_FALSE(ini.isModified());
}

TEST_F(IniFileTest, RemovingASectionTakesItsLinesAndKeepsTheRest) {
    // The section occurs three times in different spellings, once apart from the others. All have
    // to go, because a block left behind would afterwards be found as the section. The comment
    // inside the first block goes with it.
    IniFile ini = fileWith("[A]\nx=1\n[group1]\nName=News\n; note of group 1\n[GROUP1]\nLate=1\n[B]\ny=2\n"
                           "[Group1]\nLater=1\n");
    ini.removeSection("Group1");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(path), "[A]\nx=1\n[B]\ny=2\n");
    EXPECT_FALSE(ini.hasSection("group1"));
    EXPECT_EQ(ini.readString("B", "y", ""), "2");
}

TEST_F(IniFileTest, CarriageReturnLineFeedFilesStayThatWay) {
    QByteArray crlf = kHandEdited;
    crlf.replace("\n", "\r\n");
    IniFile ini = fileWith(crlf);
    // The carriage return belongs to the line end and must not show up in the value.
    EXPECT_EQ(ini.readString("General", "NumberGroups", ""), "2");
    ini.writeString("General", "CheckInterval", "30");
    ini.writeString("New", "Key", "v");
    ASSERT_TRUE(ini.save());
    QByteArray expected = crlf;
    expected.replace("CheckInterval=90", "CheckInterval=30");
    // Added lines take over the line ending the file already uses, so the result is not a mixture.
    expected += "[New]\r\nKey=v\r\n";
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(IniFileTest, NewFileIsUtf8WithLineFeeds) {
    IniFile ini(path);
    ini.writeString("Group1", "Name", "Café");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(path), "[Group1]\nName=Caf\xC3\xA9\n");
}

TEST_F(IniFileTest, Windows1252FileIsReadAndRewrittenAsUtf8) {
    // The byte E9 followed by a blank is not valid UTF-8, so the text is taken as Windows-1252,
    // where E9 is é and 80 is the euro sign.
    IniFile ini = fileWith("[Group1]\r\nName=Caf\xE9 \x80 5\r\n");
    EXPECT_EQ(ini.readString("group1", "name", ""), QString::fromUtf8("Café € 5"));
    ini.writeString("Group1", "Enabled", "1");
    ASSERT_TRUE(ini.save());
    // The encoding changes for the whole file, so the Name line gets new bytes although only
    // Enabled was added. The line ends stay as they were.
    EXPECT_EQ(readFile(path), "[Group1]\r\nName=Caf\xC3\xA9 \xE2\x82\xAC 5\r\nEnabled=1\r\n");
}

TEST_F(IniFileTest, ByteOrderMarkIsReadAndNotWritten) {
    // If the mark were taken as part of the first line, "[General]" would not be recognised as a
    // section and Name would not be found.
    IniFile ini = fileWith("\xEF\xBB\xBF[General]\nName=Caf\xC3\xA9\n");
    EXPECT_EQ(ini.readString("General", "Name", ""), QString::fromUtf8("Café"));
    ini.writeString("General", "NumberGroups", "1");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(path), "[General]\nName=Caf\xC3\xA9\nNumberGroups=1\n");
}

// The reader trims blanks and strips a pair of quotes, so values such as " leading" or "quoted"
// would come back changed if they were stored as they stand. Writing has to protect them, and each
// is read back through a new object to include the trip to disk.
TEST_F(IniFileTest, WrittenValuesReadBackUnchanged) {
    for (const QString& value : {QString(" leading"), QString("trailing\t"), QString("\"quoted\""),
                                 QString("in \"the\" middle"), QString("a=b;c"), QString("")}) {
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString("S", "K", value));
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(IniFile(path).readString("S", "K", "?"), value) << value.toStdString();
    }
}

TEST_F(IniFileTest, AValueCannotAddLines) {
    IniFile ini = fileWith("[General]\nNumberGroups=1\n");
    // Written as it is, this value would add a second [General] section and a NumberGroups line.
    // Each line break character becomes a blank instead, so "\r\n" turns into two, as the expected
    // text below shows.
    ASSERT_TRUE(ini.writeString("Group1", "Name", "x\n[General]\r\nNumberGroups=99"));
    ASSERT_TRUE(ini.save());
    const IniFile reread(path);
    EXPECT_EQ(reread.readString("General", "NumberGroups", ""), "1");
    EXPECT_EQ(reread.readString("Group1", "Name", ""), "x [General]  NumberGroups=99");
    EXPECT_EQ(reread.sections(), QStringList({"General", "Group1"}));
}

// Each of these names would be read back as something else: "]" ends a section header, "=" splits
// the key, a leading ";" makes a comment and a leading "[" starts a section. A refused write must
// leave the object unmodified.
TEST_F(IniFileTest, NamesThatCannotBeStoredAreRefused) {
    IniFile ini = fileWith(kHandEdited);
    EXPECT_FALSE(ini.writeString("", "Key", "v"));
    EXPECT_FALSE(ini.writeString("Bad]Section", "Key", "v"));
    EXPECT_FALSE(ini.writeString("Line\nBreak", "Key", "v"));
    EXPECT_FALSE(ini.writeString("General", "", "v"));
    EXPECT_FALSE(ini.writeString("General", "a=b", "v"));
    EXPECT_FALSE(ini.writeString("General", "; comment", "v"));
    EXPECT_FALSE(ini.writeString("General", "[Group1]", "v"));
    EXPECT_FALSE(ini.addSection("Bad]Section"));
    EXPECT_FALSE(ini.isModified());
}

TEST_F(IniFileTest, WritingTheSameValueIsNoChange) {
    IniFile ini = fileWith("[General]\nNumberGroups=2\n");
    // The value is compared before anything is changed, and the different spelling of the names
    // does not make it a new one.
    EXPECT_TRUE(ini.writeString("GENERAL", "numbergroups", "2"));
    EXPECT_FALSE(ini.isModified());
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceInFileOrder) {
    const IniFile ini =
        fileWith("top=ignored\n[General]\nB=1\nA=2\nb=3\n; c=4\n[Group1]\nName=x\n[GENERAL]\nZ=9\n");
    EXPECT_EQ(ini.sections(), QStringList({"General", "Group1"}));
    // "b" is a repeat of "B" and "; c=4" is a comment, so neither is listed. Z is missing too,
    // because the keys come from the first of the two General sections.
    EXPECT_EQ(ini.keys("general"), QStringList({"B", "A"}));
    EXPECT_EQ(ini.keys("Missing"), QStringList());
    EXPECT_EQ(ini.readString("General", "B", ""), "1"); // the first of duplicate keys counts, as on Windows
    EXPECT_TRUE(ini.hasSection("group1"));
}

// Each call works on the file itself, so what one writes reaches the next only through the disk.
// The first call also has to create the file.
TEST_F(IniFileTest, OneCallFormsReadWriteAndDelete) {
    ASSERT_TRUE(cf::writePrivateProfileString("General", "NumberGroups", "2", path));
    ASSERT_TRUE(cf::writePrivateProfileString("Group1", "Name", "News", path));
    EXPECT_EQ(cf::readPrivateProfileString("general", "numbergroups", "", path), "2");
    EXPECT_EQ(cf::readPrivateProfileInt("General", "NumberGroups", 0, path), 2);
    ASSERT_TRUE(cf::deletePrivateProfileKey("General", "NumberGroups", path));
    EXPECT_EQ(cf::readPrivateProfileInt("General", "NumberGroups", -1, path), -1);
    ASSERT_TRUE(cf::deletePrivateProfileSection("group1", path));
    // Deleting the only key leaves its section header in place.
    EXPECT_EQ(readFile(path), "[General]\n");
}

TEST_F(IniFileTest, SaveCreatesMissingFolders) {
    const QString deep = home.file("a/b/c/Importer.ini");
    ASSERT_TRUE(cf::writePrivateProfileString("General", "NumberGroups", "1", deep));
    EXPECT_EQ(readFile(deep), "[General]\nNumberGroups=1\n");
}

// --- saving safely -------------------------------------------------------------------------------------

namespace {

// Caps the size of any file this process writes, so a write fails half-way as on a full disk (EFBIG instead
// of SIGXFSZ); also effective when the tests run as root, unlike permission bits.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is set, as a write past the limit would otherwise end
    // the process. Only the soft limit is lowered: an unprivileged process cannot raise its hard
    // limit again, so the destructor could not restore it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, mOld.rlim_max};
        mApplied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse order, so that the signal is still ignored for as long as the small limit
    // holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    // Lets a test stop when the limit was not set, since a save would then succeed for the wrong
    // reason.
    bool applied() const { return mApplied; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mApplied = false;
};

// The mask keeps the permission bits and drops the file type. A failed stat gives 0, which matches
// no mode a test expects.
unsigned modeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// Hidden files are included so that a leftover temporary file shows up even if its name starts
// with a dot.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST_F(IniFileTest, DiskWriteFailingHalfWayLeavesTheOldFileWhole) {
    writeFile(path, kHandEdited);
    IniFile ini(path);
    // 400 values of 100 characters make more than 40,000 bytes, well beyond the 8192 allowed
    // below, so the write starts and then fails part of the way.
    for (int group = 1; group <= 400; ++group)
        ini.writeString(QString("Group%1").arg(group), "Name", QString(100, u'x'));
    {
        // The limit holds for the whole process, so the block has to end before the second save,
        // which needs the full size.
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.applied());
        EXPECT_FALSE(ini.save());
    }
    EXPECT_FALSE(ini.errorText().isEmpty());
    EXPECT_EQ(readFile(path), kHandEdited);
    EXPECT_EQ(filesIn(QFileInfo(path).absolutePath()), QStringList({"Importer.ini"})); // no temporary left
    EXPECT_TRUE(ini.isModified());
    ASSERT_TRUE(ini.save()); // the edits were kept and go out once the disk has room again
    EXPECT_EQ(IniFile(path).readString("Group400", "Name", ""), QString(100, u'x'));
}

// A plain file stands where the parent folder should be, so the folder cannot be created. Both
// ways of saving must report that and leave the file in the way untouched.
TEST_F(IniFileTest, SaveReportsAFolderThatCannotExist) {
    writeFile(home.file("blocker"), "a file where a folder should be");
    IniFile ini(home.file("blocker/Importer.ini"));
    ini.writeString("General", "NumberGroups", "1");
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.errorText().isEmpty());
    EXPECT_FALSE(cf::writePrivateProfileString("General", "NumberGroups", "1", home.file("blocker/x.ini")));
    EXPECT_EQ(readFile(home.file("blocker")), "a file where a folder should be");
}

TEST_F(IniFileTest, AnUnreadableFileIsNeverOverwritten) {
    QDir().mkpath(path); // a folder in the file's place cannot be read as a file
    IniFile ini(path);
    EXPECT_FALSE(ini.isReadable());
    ini.writeString("General", "NumberGroups", "1");
    // The old content is unknown here, so saving would replace it with the edits alone. The save
    // is refused instead.
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(IniFileTest, OwnerOnlyFilesGetMode0600) {
    const QString shared = home.file("Shared/Importer.ini");
    ASSERT_TRUE(cf::writePrivateProfileString("General", "NumberGroups", "1", shared));
    ASSERT_NE(modeOf(shared), 0600u) << "the check below would prove nothing";

    IniFile fresh(path, IniFile::Access::OwnerOnly);
    fresh.writeString("SMTPServer", "Password", "secret");
    ASSERT_TRUE(fresh.save());
    EXPECT_EQ(modeOf(path), 0600u);

    // Later writes through the plain form keep the file private.
    ASSERT_TRUE(cf::writePrivateProfileString("General", "NumberGroups", "1", path));
    EXPECT_EQ(modeOf(path), 0600u);

    // A file that was readable by others is made private by the next save, changed or not.
    const QString other = home.file("Other/Importer.ini");
    writeFile(other, "[General]\nNumberGroups=1\n");
    // chmod sets these bits exactly, whatever file mask the tests run under, so the file does
    // start out readable by others.
    ASSERT_EQ(chmod(QFile::encodeName(other).constData(), 0644), 0);
    IniFile unchanged(other, IniFile::Access::OwnerOnly);
    ASSERT_TRUE(unchanged.save());
    EXPECT_EQ(modeOf(other), 0600u);
}
