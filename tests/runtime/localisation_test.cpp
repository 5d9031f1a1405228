/*
 * Lays language tables in a temporary program folder, runs InitialiseLocalisation over them and
 * checks which languages, numbers and texts come out. The loader takes its root from Folders and
 * keeps its tables and the chosen language in global state, so the fixture sets the folder and
 * resets that state around each test. Files have to be laid before the load, because a second call
 * does not read them again. Places in the language list count from 1, and 0 stands for no
 * language. The last tests check two locale helpers that need neither files nor the fixture.
 */
#include "platform/settings/folders.h"
#include "runtime/localisation.h"
#include "support/casename.h"
#include "support/temphome.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace cf::test {
namespace {

// A program folder of its own, with the tables of a fresh run.
class Localisation : public ::testing::Test {
protected:
    // The tables and the choice are global, so they are reset here as well as in TearDown; a test
    // then starts clean whatever ran before it. The assertion stops the test if the temporary
    // folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(mProgram.isValid());
        Folders::setBesideProgram(mProgram.path());
        ResetLocalisationForTests();
    }
    // This runs before mProgram is destroyed, so the override is gone before the folder it points
    // to is deleted.
    void TearDown() override {
        Folders::setBesideProgram({});
        ResetLocalisationForTests();
    }

    // Writes a file beside the program (relative path), creating folders.
    void lay(const QString& relative, const QByteArray& bytes) {
        writeFile(mProgram.filePath(relative), bytes);
    }
    QString path(const QString& relative) const { return mProgram.filePath(relative); }

    // The numbers come in load order, so comparing whole lists checks the order and any duplicates
    // too.
    static QList<qint16> ids() {
        QList<qint16> found;
        for (const LanguageEntry& entry : Languages())
            found << entry.ID;
        return found;
    }
    static QStringList names() {
        QStringList found;
        for (const LanguageEntry& entry : Languages())
            found << entry.Name;
        return found;
    }
    // Takes a place as LanguageIndex() gives it, counted from 1, while the list counts from 0.
    // Place 0, meaning no language, must not be passed: it would ask at() for item -1.
    static const LanguageEntry& language(qint32 index) { return Languages().at(index - 1); }

    QTemporaryDir mProgram;
};

// --- Where the files are found ----------------------------------------------------------------------------

TEST_F(Localisation, ReadsTheLanguagesFolderAndChoosesLanguage44) {
    // Language 44 is written first but read second, so the order of writing has no say. It is then
    // chosen by its number, although it stands at place 2.
    lay("Languages/lang-44.txt", "Id\tEnglish\n1\tHello\n");
    lay("Languages/lang-1.txt", "Id\tAmerican\n1\tHowdy\n");
    InitialiseLocalisation(true);

    ASSERT_TRUE(LanguagesLoaded());
    // The listing comes sorted, so lang-1 is read before lang-44.
    EXPECT_EQ(ids(), (QList<qint16>{1, 44}));
    EXPECT_EQ(names(), (QStringList{"American", "English"}));
    EXPECT_EQ(language(2).FileName, path("Languages/lang-44.txt"));
    EXPECT_EQ(LanguageID(), 44);
    EXPECT_EQ(LanguageIndex(), 2);
    EXPECT_EQ(language(LanguageIndex()).Texts.value(1), "Hello");
}

TEST_F(Localisation, FilesBesideTheProgramAreReadOnlyWhenTheLanguagesFolderHasNone) {
    // The folder exists and holds a file, but not one named like a language file, so the search
    // goes on beside the program. There lang-44.txt in turn hides language.txt, and number 7 does
    // not appear.
    lay("Languages/readme.txt", "not a language file");
    lay("lang-44.txt", "Id\tEnglish\n");
    lay("language.txt", "Id\t(7) Seven\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(ids(), (QList<qint16>{44}));
    EXPECT_EQ(language(1).FileName, path("lang-44.txt"));
}

TEST_F(Localisation, TheLanguagesFolderHidesTheFilesBesideTheProgram) {
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    lay("lang-1.txt", "Id\tAmerican\n");
    lay("language.txt", "Id\t(7) Seven\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(names(), (QStringList{"English"}));
}

TEST_F(Localisation, TheSingleFileIsReadWhenNoLangFileExists) {
    // One file holds four languages, one per column. "(44) English" gives 44 and "(2)" gives 2;
    // "Français (33)" gives 1 because its number is not in front, and "(0) Zero" gives 1 because
    // zero is not taken as a number.
    lay("language.txt", "Id\t(44) English\tFrançais (33)\t(2)\t(0) Zero\n1\tHello\tBonjour\tTwo\n");
    InitialiseLocalisation(true);
    // Only a title that begins with the number in parentheses carries it; the others get 1.
    EXPECT_EQ(ids(), (QList<qint16>{44, 1, 2, 1}));
    EXPECT_EQ(language(2).Texts.value(1), "Bonjour");
    EXPECT_EQ(language(1).FileName, path("language.txt"));
    EXPECT_EQ(LanguageIndex(), 1);
}

TEST_F(Localisation, NoLanguageFilesLeaveNoLanguage) {
    InitialiseLocalisation(true);
    EXPECT_TRUE(LanguagesLoaded());
    EXPECT_TRUE(Languages().isEmpty());
    EXPECT_EQ(LanguageIndex(), 0);
    // 44 was not found, so language 1 is asked for, and is not there either.
    EXPECT_EQ(LanguageID(), 1);
}

TEST_F(Localisation, WithoutLoadingOnlyTheLocaleIsRead) {
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    // With false the laid file is not read, but the code page and character set of the system are
    // still filled in.
    InitialiseLocalisation(false);
    EXPECT_FALSE(LanguagesLoaded());
    EXPECT_TRUE(Languages().isEmpty());
    EXPECT_EQ(FindLanguageIndex(44), 0);
    EXPECT_FALSE(gSysCodePage.isEmpty());
    EXPECT_EQ(gSysCharSet, CodePageToCharSet(gSysCodePage));
}

TEST_F(Localisation, TheFilesAreReadOncePerRun) {
    lay("Languages/lang-1.txt", "Id\tAmerican\n");
    InitialiseLocalisation(true);
    // This file arrives after the first load. The second call leaves the tables as they are, so 44
    // stays unknown and language 1 stays chosen.
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(ids(), (QList<qint16>{1}));
    EXPECT_EQ(LanguageID(), 1);
}

// --- Language numbers -------------------------------------------------------------------------------------

struct FileIdCase {
    const char* file;
    qint16 id;
};

void PrintTo(const FileIdCase& c, std::ostream* os) {
    *os << c.file;
}

// Joins the folder fixture with a table of cases, so each file name is tried in a program folder
// of its own.
class LanguageNumberOfFile : public Localisation, public ::testing::WithParamInterface<FileIdCase> {};

TEST_P(LanguageNumberOfFile, ComesFromTheNameAfterLang) {
    lay(QStringLiteral("Languages/") + GetParam().file, "Id\tTitle\n");
    InitialiseLocalisation(true);
    // Must stop the test on failure, since language(1) below needs an entry to refer to.
    ASSERT_EQ(Languages().size(), 1);
    EXPECT_EQ(language(1).ID, GetParam().id);
}

// Digits are read up to the first other character, so "lang-44-uk" gives 44 and "lang-2.5" gives
// 2. No digits, zero, or 99999, which is above the 32767 a qint16 can hold, give 1. The prefix and
// the extension match in capitals too.
INSTANTIATE_TEST_SUITE_P(Table, LanguageNumberOfFile,
                         ::testing::Values(FileIdCase{"lang-44.txt", 44}, FileIdCase{"LANG-33.TXT", 33},
                                           FileIdCase{"lang-44-uk.txt", 44}, FileIdCase{"lang-x.txt", 1},
                                           FileIdCase{"lang-0.txt", 1}, FileIdCase{"lang-.txt", 1},
                                           FileIdCase{"lang-99999.txt", 1}, FileIdCase{"lang-2.5.txt", 2}),
                         cf::test::PrintedName());

// Column titles carry no number of their own in such a file, so both columns get 44. The choice
// then falls on the first of them.
TEST_F(Localisation, EveryColumnOfAFileTakesTheFilesNumber) {
    lay("Languages/lang-44.txt", "Id\tEnglish\tWelsh\n1\tHello\tHelo\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(ids(), (QList<qint16>{44, 44}));
    EXPECT_EQ(language(2).Texts.value(1), "Helo");
    EXPECT_EQ(LanguageIndex(), 1);
}

// --- Choosing the language --------------------------------------------------------------------------------

TEST_F(Localisation, OnlyLanguage1FallsBackFrom44) {
    // When start-up falls back it also changes LanguageID() to 1. SelectLanguage differs: it keeps
    // the number asked for and lets only the index fall back.
    lay("Languages/lang-1.txt", "Id\tAmerican\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(LanguageID(), 1);
    EXPECT_EQ(LanguageIndex(), 1);
}

TEST_F(Localisation, SelectLanguageFallsBackTo44ThenTo1) {
    lay("Languages/lang-1.txt", "Id\tAmerican\n");
    lay("Languages/lang-33.txt", "Id\tFrançais\n");
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    InitialiseLocalisation(true);

    SelectLanguage(33);
    EXPECT_EQ(LanguageID(), 33);
    EXPECT_EQ(LanguageIndex(), 2);
    // 49 is not loaded, so the index goes to language 44 at place 3, while LanguageID() still
    // reports 49. The two values need not name the same language.
    SelectLanguage(49);
    EXPECT_EQ(LanguageID(), 49);
    EXPECT_EQ(LanguageIndex(), 3);
}

TEST_F(Localisation, SelectLanguageWithOnlyLanguage1) {
    lay("Languages/lang-1.txt", "Id\tAmerican\n");
    InitialiseLocalisation(true);
    // Asking for 44 itself may fall back to language 1.
    SelectLanguage(44);
    EXPECT_EQ(LanguageID(), 44);
    EXPECT_EQ(LanguageIndex(), 1);
    // Another number falls back to 44, which is not there either.
    SelectLanguage(49);
    EXPECT_EQ(LanguageID(), 49);
    // The fallback goes one step only: 49 leads to 44, and from there it does not go on to 1,
    // although language 1 is loaded. A caller must therefore expect place 0 even when the list is
    // not empty.
    EXPECT_EQ(LanguageIndex(), 0);
}

TEST_F(Localisation, SelectLanguageBeforeLoadingChoosesNothing) {
    // Without loaded tables the call is ignored: 33 is not kept, and LanguageID() stays at 44, its
    // value after a reset.
    SelectLanguage(33);
    EXPECT_EQ(LanguageID(), 44);
    EXPECT_EQ(LanguageIndex(), 0);
    EXPECT_EQ(FindLanguageIndex(44), 0);
}

TEST_F(Localisation, FindLanguageIndexGivesTheFirstWithTheNumber) {
    lay("Languages/lang-44.txt", "Id\tEnglish\tScots\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(FindLanguageIndex(44), 1);
    // The plain lookup has no fallback; a number that is not loaded gives 0.
    EXPECT_EQ(FindLanguageIndex(1), 0);
}

// --- Texts ------------------------------------------------------------------------------------------------

TEST_F(Localisation, TextLinesFillTheTablesByTextId) {
    // Only ids above zero count, so the lines with 0, "Title", no id and -2 are dropped. "5abc" is
    // read as 5 and " 7" as 7. A cell beyond the two titles is ignored, and a missing cell, as in
    // the line of id 1, leaves that language's text empty.
    lay("Languages/lang-44.txt", "Id\tEnglish\tWelsh\n"
                                 "3\tThree\tTri\textra column\n"
                                 "1\tOne\n"
                                 "0\tZero\tDim\n"
                                 "Title\tNot a text\tline\n"
                                 "\tNo id\tat all\n"
                                 "-2\tMinus\tline\n"
                                 "5abc\tFive\t\n"
                                 " 7\tSeven\tSaith\n"
                                 "\n");
    InitialiseLocalisation(true);
    ASSERT_EQ(Languages().size(), 2);
    const LanguageEntry& english = language(1);
    const LanguageEntry& welsh = language(2);
    // Indices 0 to the highest id of the file.
    EXPECT_EQ(english.Texts.size(), 8);
    EXPECT_EQ(welsh.Texts.size(), 8);
    // The highest id is 7, which gives eight entries. Ids without a line stay empty, and so does
    // index 0 in spite of the line "0\tZero\tDim".
    EXPECT_EQ(english.Texts, (QStringList{"", "One", "", "Three", "", "Five", "", "Seven"}));
    EXPECT_EQ(welsh.Texts, (QStringList{"", "", "", "Tri", "", "", "", "Saith"}));
}

TEST_F(Localisation, ALaterLineOfTheSameIdWins) {
    lay("Languages/lang-44.txt", "Id\tEnglish\n2\tFirst\n2\tSecond\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(language(1).Texts.value(2), "Second");
}

TEST_F(Localisation, AFileWithoutTextLinesStillHasText1) {
    // The title line has no line end either. The tables still get indices 0 and 1, both empty.
    lay("Languages/lang-44.txt", "Id\tEnglish");
    InitialiseLocalisation(true);
    EXPECT_EQ(language(1).Texts, (QStringList{"", ""}));
}

TEST_F(Localisation, EmptyTitlesAndCellsAreKept) {
    // The first cell of the title line belongs to the id column, so the three cells after it are
    // the titles: empty, "Welsh" and empty. The line "2" has no texts at all but still stretches
    // each table to index 2.
    lay("Languages/lang-44.txt", "\t\tWelsh\t\n1\t\tHelo\t\n2\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(names(), (QStringList{"", "Welsh", ""}));
    EXPECT_EQ(language(2).Texts, (QStringList{"", "Helo", ""}));
    EXPECT_EQ(language(1).Texts, (QStringList{"", "", ""}));
}

TEST_F(Localisation, ReadsWindowsLineEnds) {
    // The carriage return has to go with the line feed, or it would stick to the last cell of each
    // line and the title would be "English\r".
    lay("Languages/lang-44.txt", "Id\tEnglish\r\n1\tOne\r\n2\tTwo\r\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(names(), (QStringList{"English"}));
    EXPECT_EQ(language(1).Texts, (QStringList{"", "One", "Two"}));
}

TEST_F(Localisation, ReadsUtf8AndWindows1252Files) {
    // The first file is UTF-8 with a byte order mark, the second Windows-1252, and both must give
    // the same texts. The letter a is written as \x61 because a plain a after a hex escape would
    // be read as one more digit of it.
    lay("Languages/lang-1.txt", "\xEF\xBB\xBFId\tFran\xC3\xA7\x61is\n1\tCaf\xC3\xA9 \xE2\x82\xAC\n");
    lay("Languages/lang-2.txt", "Id\tFran\xE7\x61is\n1\tCaf\xE9 \x80\n");
    InitialiseLocalisation(true);
    ASSERT_EQ(Languages().size(), 2);
    for (const LanguageEntry& entry : Languages()) {
        EXPECT_EQ(entry.Name, QString::fromUtf8("Français")) << entry.FileName.toStdString();
        EXPECT_EQ(entry.Texts.value(1), QString::fromUtf8("Café €")) << entry.FileName.toStdString();
    }
}

TEST_F(Localisation, ALaterFileWithFewerTextsKeepsEarlierTables) {
    // Each file sizes its own tables: the highest id 9 gives ten entries and the highest id 2
    // gives three. Reading the second file must not cut the first down to its size.
    lay("Languages/lang-1.txt", "Id\tAmerican\n9\tNine\n");
    lay("Languages/lang-44.txt", "Id\tEnglish\n2\tTwo\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(language(1).Texts.size(), 10);
    EXPECT_EQ(language(1).Texts.value(9), "Nine");
    EXPECT_EQ(language(2).Texts.size(), 3);
}

// --- Damaged files ----------------------------------------------------------------------------------------

TEST_F(Localisation, EmptyFilesAndFilesWithoutATabAddNothing) {
    // Neither an empty file nor one whose first line lacks a tab adds a language, even when later
    // lines have tabs. Loading goes on, and lang-3 takes place 1.
    lay("Languages/lang-1.txt", "");
    lay("Languages/lang-2.txt", "No tab on the title line\n1\tText\tmore\n");
    lay("Languages/lang-3.txt", "Id\tThree\n1\tDrei\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(ids(), (QList<qint16>{3}));
    EXPECT_EQ(language(1).Texts.value(1), "Drei");
}

TEST_F(Localisation, AHugeTextIdIsPassedOver) {
    // The first id is the largest 32-bit number and the second fits no 64-bit one. Both are
    // dropped instead of stretching the table, while 32767, equal to kHighestTextId, is still
    // kept.
    lay("Languages/lang-44.txt", "Id\tEnglish\n2147483647\tToo far\n99999999999999999999\tFar too far\n"
                                 "32767\tLast\n1\tOne\n");
    InitialiseLocalisation(true);
    ASSERT_EQ(Languages().size(), 1);
    EXPECT_EQ(language(1).Texts.size(), kHighestTextId + 1);
    EXPECT_EQ(language(1).Texts.value(kHighestTextId), "Last");
    EXPECT_EQ(language(1).Texts.value(1), "One");
}

TEST_F(Localisation, BinaryGarbageIsReadWithoutHarm) {
    QByteArray garbage;
    // 7919 is odd, so the product modulo 256 runs through all 256 byte values before it repeats.
    // Tabs, line ends and NULs are therefore among the garbage.
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 7919) % 256));
    lay("Languages/lang-1.txt", garbage);
    lay("Languages/lang-44.txt", "Id\tEnglish\n1\tOne\n");
    InitialiseLocalisation(true);
    // How many languages the garbage yields is left open; only the last entry is checked, as
    // lang-44.txt is read after it.
    EXPECT_EQ(Languages().last().ID, 44);
    EXPECT_EQ(LanguageID(), 44);
    EXPECT_EQ(language(LanguageIndex()).Texts.value(1), "One");
}

TEST_F(Localisation, AFolderNamedLikeALanguageFileIsPassedOver) {
    // The folder's name matches the pattern. It has to be skipped before an attempt to open it,
    // because a file that fails to open ends the loading, as the next test shows.
    ASSERT_TRUE(QDir().mkpath(path("Languages/lang-2.txt")));
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    InitialiseLocalisation(true);
    EXPECT_EQ(ids(), (QList<qint16>{44}));
}

TEST_F(Localisation, AFileThatCannotBeOpenedEndsTheLoading) {
    // Permission bits do not stop the superuser, so lang-2.txt would open and the case could not
    // arise.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser opens any file";
    lay("Languages/lang-1.txt", "Id\tAmerican\n");
    lay("Languages/lang-2.txt", "Id\tSecret\n");
    lay("Languages/lang-44.txt", "Id\tEnglish\n");
    ASSERT_TRUE(QFile::setPermissions(path("Languages/lang-2.txt"), QFileDevice::Permissions()));
    InitialiseLocalisation(true);
    // lang-1 was read before the failure and stays. lang-44 sorts after the locked file and is not
    // reached, though it could be read.
    EXPECT_EQ(ids(), (QList<qint16>{1}));
    // The start-up still chooses among the languages read before it.
    EXPECT_EQ(LanguageID(), 1);
    EXPECT_EQ(LanguageIndex(), 1);
}

// --- Locale helpers ---------------------------------------------------------------------------------------

TEST(CodePageToCharSet, MapsTheKnownCodePages) {
    // The text must match exactly: " 932" with a leading blank gives 0, just like an unknown page
    // or an empty text. A result of 0 thus does not tell page 1252 from an unknown one.
    const QList<std::pair<const char*, qint16>> table{
        {"932", 128}, {"936", 134},  {"949", 129},  {"950", 136},  {"1250", 238}, {"1251", 204},
        {"1252", 0},  {"1253", 161}, {"1254", 162}, {"1255", 177}, {"1256", 178}, {"1257", 186},
        {"1258", 0},  {"437", 0},    {"", 0},       {" 932", 0},
    };
    for (const auto& [codePage, charSet] : table)
        EXPECT_EQ(CodePageToCharSet(codePage), charSet) << codePage;
}

TEST(TrimNull, CutsAtTheFirstNul) {
    // The NUL is added as a QChar because a plain literal would already end at it when converted
    // to QString, leaving TrimNull nothing to cut.
    EXPECT_EQ(TrimNull(QString("44") + QChar(0) + "junk" + QChar(0)), "44");
    EXPECT_EQ(TrimNull(QString(QChar(0)) + "junk"), "");
    EXPECT_EQ(TrimNull("whole"), "whole");
    EXPECT_EQ(TrimNull(""), "");
}

} // namespace
} // namespace cf::test
