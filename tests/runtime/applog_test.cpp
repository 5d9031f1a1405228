/*
 * Exercises the application log from the caller's side: a test opens it on a folder with naming
 * options, writes lines, and reads back the files, the prompts shown and the trace. The open log
 * is state shared by the whole process, so the fixture resets it around each test. Time comes from
 * the fixture's clock, which stands at 2026-12-17 14:05:09 until a test moves it, so file names
 * and line stamps can be compared exactly.
 */
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/systeminfo.h"
#include "runtime/applog.h"
#include "tracefixture.h"

#include <QDir>

namespace cf::test {
namespace {

class AppLogTest : public TraceTest {
protected:
    // Reset on both sides, so a test starts with a closed log whatever ran before it. The
    // destructor body runs before the base class is torn down, while the fixture's own members
    // still exist.
    AppLogTest() { ResetAppLogForTests(); }
    ~AppLogTest() override { ResetAppLogForTests(); }

    QString folder() const { return mHome.file("Store/Logs/Cartfeeder"); }
    static QString host() { return SystemInfo::Instance().ComputerName(); }
    QString dayFile(const QString& day) const { return folder() + '/' + day + '-' + host() + ".log"; }
    // Skipping empty parts drops the piece after the last line break, so a file holding one line
    // gives one entry.
    static QStringList linesOf(const QString& file) {
        return QString::fromUtf8(readFile(file)).split('\n', Qt::SkipEmptyParts);
    }
    // Midnight is used so that the day number stands for the start of the day; the listing test
    // then adds fractions of a day to it.
    static qint32 dayNumber(QDate date) {
        return DateTimeFunctions::Instance().FromDate(QDateTime(date, QTime(0, 0))).Day;
    }
};

TEST_F(AppLogTest, AnEmptyFolderLeavesTheLogClosedAndEveryLineShowsTheInternalProblem) {
    EXPECT_FALSE(OpenAppLog({}, kCartfeederAppLogOptions));
    EXPECT_TRUE(AppLogFile().isEmpty());
    WriteAppLog({}, "one");
    WriteAppLog("GRP:1", "two");
    // With no log open, each line brings its own box: two writes, two boxes. The failures of an
    // opened log tested below are told once instead.
    ASSERT_EQ(mPrompt.shown().size(), 2);
    for (const PromptRequest& box : mPrompt.shown()) {
        EXPECT_EQ(box.text, "Internal problem writing to Application Log File, please contact Halvane");
        EXPECT_EQ(box.icon, PromptIcon::Exclamation);
        EXPECT_EQ(box.buttons, PromptButtons::Ok);
    }
}

TEST_F(AppLogTest, LinesGoToTheDaysFileNamedAfterTheComputerWithTheirCategory) {
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    EXPECT_TRUE(QDir(folder()).exists());
    // The name is already settled by opening, before a line has been written.
    EXPECT_EQ(AppLogFile(), dayFile("2026-12-17"));
    WriteAppLog({}, "Loaded Settings OK");
    WriteAppLog("GRP:3", "abc");
    // An empty category leaves no colon behind; "GRP:3" is joined to the text with one.
    EXPECT_EQ(linesOf(AppLogFile()),
              QStringList({"2026-12-17 14:05:09 Loaded Settings OK", "2026-12-17 14:05:09 GRP:3:abc"}));
    EXPECT_TRUE(mPrompt.shown().isEmpty());
}

TEST_F(AppLogTest, EveryLineIsTracedAsWritten) {
    // The trace needs a level that lets messages through, otherwise there would be nothing to look
    // for.
    configure(dbmNormal);
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    WriteAppLog("GRP:2", "Imported");
    EXPECT_TRUE(traceTexts().contains(" AppLog: GRP:2:Imported")) << traceTexts().join('\n').toStdString();
}

TEST_F(AppLogTest, ControlCharactersCannotStartALineOfTheirOwn) {
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    // The line feed and the line separator U+2028 each become one question mark, so the forged
    // entry stays inside the line that carried it.
    WriteAppLog("GRP:1", QString("Song\n2026-12-17 14:05:09 GRP:2:forged") + QChar(0x2028) + "x");
    EXPECT_EQ(linesOf(AppLogFile()),
              QStringList({"2026-12-17 14:05:09 GRP:1:Song?2026-12-17 14:05:09 GRP:2:forged?x"}));
}

TEST_F(AppLogTest, TheFirstLineAfterMidnightStartsTheNextDaysFile) {
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    WriteAppLog({}, "before");
    // The log is not opened again; the write itself has to notice the new day and change files.
    mClock.set(QDateTime(QDate(2026, 12, 18), QTime(0, 0, 1)));
    WriteAppLog({}, "after");
    EXPECT_EQ(AppLogFile(), dayFile("2026-12-18"));
    EXPECT_EQ(linesOf(dayFile("2026-12-17")), QStringList({"2026-12-17 14:05:09 before"}));
    EXPECT_EQ(linesOf(dayFile("2026-12-18")), QStringList({"2026-12-18 00:00:01 after"}));
}

TEST_F(AppLogTest, WithoutTheNewDayOptionTheWholeRunGoesToTheFirstDaysFile) {
    // Only the computer name is asked for, so the file chosen on the 17th is kept although the
    // clock moves on two days.
    ASSERT_TRUE(OpenAppLog(folder(), AppLogComputerName));
    mClock.set(QDateTime(QDate(2026, 12, 19), QTime(9, 0)));
    WriteAppLog({}, "later");
    EXPECT_EQ(AppLogFile(), dayFile("2026-12-17"));
    EXPECT_EQ(linesOf(dayFile("2026-12-17")).size(), 1);
}

TEST_F(AppLogTest, SequenceNumbersSkipExistingFilesAndStartAgainOnANewDay) {
    writeFile(folder() + "/2026-12-17-001.log", "x\n");
    writeFile(folder() + "/2026-12-17-002.log", "x\n");
    ASSERT_TRUE(OpenAppLog(folder(), AppLogSequenceNumber | AppLogNewFileEachDay));
    // 001 and 002 are taken, so the first free number is 003. After the change of day no file of
    // the 18th exists yet, and counting begins again at 001.
    EXPECT_EQ(AppLogFile(), folder() + "/2026-12-17-003.log");
    mClock.set(QDateTime(QDate(2026, 12, 18), QTime(8, 0)));
    WriteAppLog({}, "new day");
    EXPECT_EQ(AppLogFile(), folder() + "/2026-12-18-001.log");
}

TEST_F(AppLogTest, ListingGivesTheExistingFilesOfTheDaysOldestFirst) {
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    writeFile(dayFile("2026-12-15"), "a\n");
    writeFile(dayFile("2026-12-17"), "c\n");
    const double first = dayNumber(QDate(2026, 12, 15));
    const double last = dayNumber(QDate(2026, 12, 17));
    // The 16th has no file and is left out rather than listed as a name that leads nowhere.
    EXPECT_EQ(ListAppLogFiles(first, last), QStringList({dayFile("2026-12-15"), dayFile("2026-12-17")}));
    // A time after noon counts as the next day.
    EXPECT_EQ(ListAppLogFiles(first - 0.75, first + 0.25), QStringList({dayFile("2026-12-15")}));
    // Three quarters past the start of the 15th rounds up to the 16th, so the file of the 15th
    // drops out. A span whose end lies before its start gives an empty list.
    EXPECT_EQ(ListAppLogFiles(first + 0.75, last), QStringList({dayFile("2026-12-17")}));
    EXPECT_TRUE(ListAppLogFiles(last, first).isEmpty());
}

TEST_F(AppLogTest, AFolderThatCannotBeCreatedIsReportedOnceNotOnEveryLine) {
    configure(dbmNormal);
    // A plain file takes the name of the parent folder, so the log folder below it cannot be made.
    // Opening still answers true.
    writeFile(mHome.file("Store/Logs"), "a file where the folder should be");
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    for (int i = 0; i < 3; ++i)
        WriteAppLog({}, "line " + QString::number(i));
    ASSERT_EQ(mPrompt.shown().size(), 1);
    EXPECT_EQ(mPrompt.shown().front().text,
              "The Application Log folder could not be created in '" + folder() + "'!");
    EXPECT_EQ(mPrompt.shown().front().icon, PromptIcon::Exclamation);
    const QStringList failures = traceTexts().filter("could not be created");
    EXPECT_EQ(failures.size(), 1) << traceTexts().join('\n').toStdString();
    // The lines after the first failure must not move on to the other message, about a file that
    // cannot be written.
    EXPECT_EQ(traceTexts().filter("cannot be written").size(), 0);
}

TEST_F(AppLogTest, AFolderRemovedWhileTheToolRunsIsMadeAgain) {
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    WriteAppLog({}, "first");
    ASSERT_TRUE(QDir(mHome.file("Store/Logs")).removeRecursively());
    WriteAppLog({}, "second");
    // "first" went with the folder; only the line written after the removal is left.
    EXPECT_EQ(linesOf(AppLogFile()).size(), 1);
    EXPECT_TRUE(linesOf(AppLogFile()).front().endsWith(" second"));
    EXPECT_TRUE(mPrompt.shown().empty());
}

TEST_F(AppLogTest, AFileThatCannotBeWrittenIsReportedOnceUntilWritingWorksAgain) {
    configure(dbmNormal);
    QStringList notices;
    // With a notice handler set, the message arrives here and no prompt is shown, which the last
    // check confirms.
    SetAppLogNotice([&](const QString& message) { notices << message; });
    ASSERT_TRUE(OpenAppLog(folder(), kCartfeederAppLogOptions));
    QDir().mkpath(AppLogFile()); // a folder in the file's place: nothing can be appended
    WriteAppLog({}, "lost 1");
    WriteAppLog({}, "lost 2");
    EXPECT_EQ(traceTexts().filter("cannot be written").size(), 1);
    QDir().rmdir(AppLogFile());
    WriteAppLog({}, "kept");
    QDir().rmdir(AppLogFile());
    // The path now holds the file with "kept" in it, which has to go before a folder can take its
    // place again.
    QFile::remove(AppLogFile());
    QDir().mkpath(AppLogFile());
    WriteAppLog({}, "lost 3");
    // Said again after the recovery, and never in a box that would hold up the checks.
    EXPECT_EQ(traceTexts().filter("cannot be written").size(), 2);
    // One notice covers "lost 1" and "lost 2"; the successful write in between makes "lost 3"
    // worth a second one.
    EXPECT_EQ(notices,
              QStringList(2, "The Application Log File '" + AppLogFile() + "' could not be written!"));
    EXPECT_TRUE(mPrompt.shown().empty());
}

} // namespace
} // namespace cf::test
