/*
 * Exercises the trace writer and the problem reports that pass through it. A test sets a level,
 * sends messages that each carry a level and an indent action, and compares the lines found in the
 * temporary home. Level and trace folder are held by the process-wide GeneralFunctions instance,
 * and the indentation carries over from one message to the next, so the order of calls decides
 * what a line looks like. Problem reports return the text they build, trace it and, unless silent,
 * show it in a prompt.
 */
#include "platform/settings/registry.h"
#include "runtime/debugtrace.h"
#include "support/casename.h"
#include "tracefixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

namespace cf::test {
namespace {

// The key in the local machine hive under which the tests place DebugMode and DebugPath.
const QString kHalvane = QStringLiteral("SOFTWARE\\Halvane");

// A failed ASSERT leaves only this helper: the test is marked as failed but its body carries on.
void setRegistry(const QString& name, const QString& value) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::LocalMachine, kHalvane, name, value));
}

// --- The configured level -------------------------------------------------------------------------------

struct LevelCase {
    const char* commandLine;
    const char* registry; // nullptr: no registry value
    // The level in force afterwards. In the table the switch leads to 0, 5 or 10, while a number
    // from the registry is taken as it stands, -1 and 7 included.
    qint32 expected;
};

// Lets GoogleTest print a case in readable form. Streaming a null character pointer is undefined,
// hence the "(none)".
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << '"' << c.commandLine << "\" registry " << (c.registry ? c.registry : "(none)");
}

// WithParamInterface adds the parameter to a class that already is a test fixture; TestWithParam
// would bring in a second ::testing::Test base.
class DebugModeFromCommandLine : public TraceTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(DebugModeFromCommandLine, MapsSwitchOrFallsBackToRegistry) {
    const LevelCase& c = GetParam();
    // A null leaves the value out of the registry altogether, which is a different case from a
    // text that is no number, such as "lots". Both end at level 0.
    if (c.registry)
        setRegistry("DebugMode", c.registry);
    InitialiseDebugMode(QString::fromUtf8(c.commandLine));
    EXPECT_EQ(GeneralFunctions::Instance().DebugMode(), c.expected);
}

// The switch wins over the registry: "/DEBUG=NONE" with "10" stored gives 0, while "/SILENT" with
// "10" stored gives 10 because no debug switch is present. A switch without a value, or with an
// unknown one such as "chatty", means the maximum, 10. Case and surrounding quotes make no
// difference to the value.
INSTANTIATE_TEST_SUITE_P(
    Table, DebugModeFromCommandLine,
    ::testing::Values(LevelCase{"/DEBUG", nullptr, 10}, LevelCase{"/debug", nullptr, 10},
                      LevelCase{"/DEBUG=MAX", nullptr, 10}, LevelCase{"/DEBUG=normal", nullptr, 5},
                      LevelCase{"/Debug=Medium", nullptr, 5}, LevelCase{"/DEBUG=NONE", "10", 0},
                      LevelCase{"/DEBUG=off", "5", 0}, LevelCase{"/DEBUG=chatty", nullptr, 10},
                      LevelCase{"/DEBUG=\"Normal\"", nullptr, 5},
                      LevelCase{"  /NOPREVCHECK /DEBUG=NORMAL /SILENT  ", nullptr, 5},
                      // The letters inside a longer word still turn the trace on, but its value is not read.
                      LevelCase{"X/DEBUG=NORMAL", nullptr, 10}, LevelCase{"/DEBUGGING", "5", 10},
                      LevelCase{"", "5", 5}, LevelCase{"/SILENT", "10", 10}, LevelCase{"", "-1", -1},
                      LevelCase{"", "7", 7}, LevelCase{"", nullptr, 0}, LevelCase{"", "lots", 0}),
    cf::test::PrintedName());

// On its own the switch would give 10. InitialiseDebugMode leaves a level alone that was set
// before it runs, so 5 remains.
TEST_F(TraceTest, ALevelAlreadyConfiguredIsKept) {
    configure(dbmNormal);
    InitialiseDebugMode(QStringLiteral("/DEBUG=MAX"));
    EXPECT_EQ(GeneralFunctions::Instance().DebugMode(), dbmNormal);
}

// --- Which messages are written ---------------------------------------------------------------------------

TEST_F(TraceTest, LevelOffCreatesNoFolderAndNoFile) {
    WriteDebug("entry", dbmNormal, hvIndent);
    WriteDebug("detail", dbmMax, hvNone);
    // The folder is made only when a line is really to be written, so a program with tracing off
    // leaves no empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(defaultFolder()));
    EXPECT_TRUE(mPrompt.shown().isEmpty());
}

TEST_F(TraceTest, NormalLevelFiltersDetailAndWritesMinusOneAsNormal) {
    configure(dbmNormal);
    WriteDebug("normal", dbmNormal);
    WriteDebug("detail", dbmMax);
    // A message level of -1 is treated as normal and passes, while the maximum level, being above
    // the configured one, is held back.
    WriteDebug("minus one", -1);
    EXPECT_EQ(traceTexts(), QStringList({" normal", " minus one"}));
}

// A configured -1 sets no upper limit, so even level 50 is written. The texts follow the time
// after a single blank, which shows that no counters were put in between.
TEST_F(TraceTest, LevelMinusOneWritesEverythingWithoutMemoryCounters) {
    configure(-1);
    WriteDebug("detail", dbmMax);
    WriteDebug("beyond", 50);
    EXPECT_EQ(traceTexts(), QStringList({" detail", " beyond"}));
}

TEST_F(TraceTest, MaxLevelCarriesTwoPaddedMemoryCountersBeforeTheIndentation) {
    configure(dbmMax);
    WriteDebug("entry", dbmNormal, hvIndent);
    WriteDebug("inside", dbmMax);
    const QStringList lines = traceLines();
    ASSERT_EQ(lines.size(), 2);
    // "hh:nn:ss.hh" + " " + 10 characters + " " + 10 characters + indentation + " " + text.
    const QRegularExpression layout(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d [ \\d]{9}\\d [ \\d]{9}\\d( *) (.*)$"));
    // The indentation group is greedy but must leave one blank for the separator. Five blanks
    // before "inside" therefore split into four of indentation and one separator.
    const auto first = layout.match(lines[0]);
    const auto second = layout.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    // An indent takes effect after its own line: "entry" stays at the margin and the next line
    // moves in by four.
    EXPECT_EQ(first.captured(1), "");
    EXPECT_EQ(first.captured(2), "entry");
    EXPECT_EQ(second.captured(1), "    ");
    EXPECT_EQ(second.captured(2), "inside");
    // The time takes 11 characters and a blank follows, so the first counter starts at position 12
    // and is 10 wide.
    EXPECT_GT(lines[1].mid(12, 10).trimmed().toULongLong(), 0u) << "working set";
}

// --- Indentation ------------------------------------------------------------------------------------------

TEST_F(TraceTest, IndentActionsNestLinesAndFilteredMessagesChangeNothing) {
    // An indent applies after its own line, an outdent or reset before it, so the lines that open
    // and close a block stand at the same depth. Traced: A at 0 raises the depth to 1, C is
    // written at 1 and raises it to 2, D lowers it to 1 first, and E returns to 0.
    configure(dbmNormal);
    WriteDebug("A", dbmNormal, hvIndent);
    WriteDebug("B", dbmNormal, hvNone);
    // The level is checked before the indent action. If this outdent counted, B and C would stand
    // at different depths.
    WriteDebug("filtered outdent", dbmMax, hvOutdent);
    WriteDebug("filtered reset", dbmMax, hvResetIndent);
    WriteDebug("C", dbmNormal, hvIndent);
    WriteDebug("D", dbmNormal, hvOutdent);
    WriteDebug("E", dbmNormal, hvOutdent);
    WriteDebug("F", dbmNormal, hvOutdent); // already at 0: stays there
    WriteDebug("G", dbmNormal, hvIndent);
    WriteDebug("H", dbmNormal, hvIndent);
    // H left the depth at 2. A single outdent would put this line at 1; the reset takes it
    // straight to 0.
    WriteDebug("I", dbmNormal, hvResetIndent);
    WriteDebug("J", dbmNormal, hvNone);
    EXPECT_EQ(traceTexts(),
              QStringList({" A", "     B", "     C", "     D", " E", " F", " G", "     H", " I", " J"}));
}

// --- Line layout, file name and day ---------------------------------------------------------------------

TEST_F(TraceTest, LineIsTimeWithHundredthsThenOneBlankAndText) {
    configure(dbmNormal);
    // Called without level and indent action: the defaults pass at normal level and leave the line
    // at the margin.
    WriteDebug("Hello");
    EXPECT_EQ(traceLines(), QStringList({"14:05:09.37 Hello"}));
}

TEST_F(TraceTest, HundredthsAreRoundedAndNeverShowAWholeSecond) {
    configure(dbmNormal);
    // Half a hundredth rounds up, so 4 ms shows 00 and 5 ms shows 01. 995 ms would round to 100,
    // which needs a third digit and belongs to the next second, so the result is held at 99.
    const std::pair<int, const char*> cases[] = {{0, "00"},   {4, "00"},   {5, "01"},  {370, "37"},
                                                 {994, "99"}, {995, "99"}, {999, "99"}};
    for (const auto& [ms, shown] : cases) {
        mClock.set(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, ms)));
        WriteDebug(QString::number(ms));
    }
    const QStringList lines = traceLines();
    // Fatal on purpose: the loop below uses the line index to reach into the table of cases.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], QString("23:59:59.") + cases[i].second + ' ' + QString::number(cases[i].first));
}

TEST_F(TraceTest, FileIsNamedAfterProgramAndDayAndRollsOverAtMidnight) {
    configure(dbmNormal);
    // Half a second before midnight; advancing by 1000 ms gives 00:00:00.50 on the 18th. Each line
    // must land in the file of the day it was written on.
    mClock.set(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 500)));
    WriteDebug("late");
    mClock.advanceMs(1000);
    WriteDebug("early");
    EXPECT_EQ(linesOf(traceFile("20261217")), QStringList({"23:59:59.50 late"}));
    EXPECT_EQ(linesOf(traceFile("20261218")), QStringList({"00:00:00.50 early"}));
}

TEST_F(TraceTest, FileIsUtf8WithCrLfAndControlCharactersBecomeQuestionMarks) {
    configure(dbmNormal);
    WriteDebug(QStringLiteral("Caf\u00e9 \u2713"));
    WriteDebug(QStringLiteral("a\tb\nc\rd"));
    // Compared as raw bytes, because encoding and line ends are what matters here. Tab, line feed
    // and carriage return each turn into one question mark, so the only line breaks in the file
    // are the ones that end a line.
    EXPECT_EQ(readFile(traceFile()), QByteArray("14:05:09.37 Caf\xc3\xa9 \xe2\x9c\x93\r\n"
                                                "14:05:09.37 a?b?c?d\r\n"));
}

TEST_F(TraceTest, LinesAreAppendedToAnExistingFile) {
    configure(dbmNormal);
    // Stands for a file left by an earlier run on the same day; the writer has to add to it and
    // not start it afresh.
    writeFile(traceFile(), "earlier run\r\n");
    WriteDebug("now");
    EXPECT_EQ(traceLines(), QStringList({"earlier run", "14:05:09.37 now"}));
}

// --- The folder -------------------------------------------------------------------------------------------

TEST_F(TraceTest, DebugPathFromRegistryGetsSeparatorAndIsKeptForTheRun) {
    configure(dbmNormal);
    const QString custom = mHome.path() + "/custom traces";
    setRegistry("DebugPath", custom);
    WriteDebug("one");
    // The first write reads the folder from the registry, adds the missing separator and stores
    // the result.
    EXPECT_EQ(GeneralFunctions::Instance().DebugPath(), custom + "/");
    // The stored folder is used from now on, so this new value has no effect and the second line
    // joins the first.
    setRegistry("DebugPath", mHome.path() + "/elsewhere");
    WriteDebug("two");
    EXPECT_EQ(linesOf(custom + "/runtime_tests.20261217.log").size(), 2);
    EXPECT_FALSE(QFileInfo::exists(defaultFolder()));
    EXPECT_FALSE(QFileInfo::exists(mHome.path() + "/elsewhere"));
}

TEST_F(TraceTest, DebugPathEndingInSeparatorIsTakenAsItIs) {
    configure(dbmNormal);
    // With the separator already there none is added, so the path does not end in a double one.
    setRegistry("DebugPath", mHome.path() + "/traces/");
    WriteDebug("one");
    EXPECT_EQ(GeneralFunctions::Instance().DebugPath(), mHome.path() + "/traces/");
    EXPECT_TRUE(QFileInfo::exists(mHome.path() + "/traces/runtime_tests.20261217.log"));
}

TEST_F(TraceTest, WithoutRegistryValueTheTraceLiesInDebugFilesBesideTheWindowsFolder) {
    configure(dbmNormal);
    WriteDebug("one");
    EXPECT_TRUE(QFileInfo::exists(mHome.path() + "/DebugFiles/runtime_tests.20261217.log"));
}

TEST_F(TraceTest, UncreatableFolderIsReportedOnceAndNothingIsWritten) {
    configure(dbmNormal);
    writeFile(mHome.path() + "/blocker", "a file where a folder should be");
    const QString folder = mHome.path() + "/blocker/traces/";
    // Set directly, with no registry value involved. The folder would have to lie inside a plain
    // file, so it cannot be made.
    GeneralFunctions::Instance().SetDebugPath(folder);
    WriteDebug("first", dbmNormal, hvIndent);
    WriteDebug("second");
    WriteDebug("third");
    // Three failed writes, one box: the failure is remembered and later lines are dropped in
    // silence.
    ASSERT_EQ(mPrompt.shown().size(), 1);
    EXPECT_EQ(mPrompt.shown()[0].text, "The Debug Files folder could not be created in '" + folder + "'!");
    EXPECT_EQ(mPrompt.shown()[0].icon, PromptIcon::Exclamation);
    EXPECT_TRUE(mPrompt.shown()[0].caption.isEmpty()) << "the application's title";

    // The indent of a line that could not be written was not applied.
    GeneralFunctions::Instance().SetDebugPath(defaultFolder() + "/");
    WriteDebug("later");
    // One blank means depth 0. Had the indent of "first" counted, four more blanks would stand
    // before "later".
    EXPECT_EQ(traceTexts(), QStringList({" later"}));
}

TEST_F(TraceTest, UnwritableFileLosesTheLineButStillAppliesTheIndent) {
    configure(dbmNormal);
    QDir().mkpath(traceFile()); // a folder in the file's place: the line cannot be appended
    WriteDebug("lost", dbmNormal, hvIndent);
    QDir().rmdir(traceFile());
    WriteDebug("kept");
    // Unlike a folder that cannot be made, a line lost at the file itself still raises the depth,
    // so "kept" is indented. Nothing is shown to the user either.
    EXPECT_EQ(traceTexts(), QStringList({"     kept"}));
    EXPECT_TRUE(mPrompt.shown().isEmpty());
}

// --- Memory counters --------------------------------------------------------------------------------------

TEST(ProcessMemory, ReportsTheRunningProgramsResidentAndPrivateMemory) {
    // Both start at 0, so a call that fills in nothing fails the checks below.
    quint64 workingSet = 0;
    quint64 pagefileUsage = 0;
    GetProcessMemoryUsage(workingSet, pagefileUsage);
    EXPECT_GT(workingSet, 1024u * 1024u);
    EXPECT_GT(pagefileUsage, 0u);
    // The bounds are deliberately wide: they catch a counter that is missing or absurd without
    // depending on the machine the tests run on.
    EXPECT_LT(pagefileUsage, 64ull * 1024 * 1024 * 1024);
}

// --- Problem report ---------------------------------------------------------------------------------------

struct ReportCase {
    // Completes the sentence "There was a problem ...". Blanks around it are trimmed and no full
    // stop is added.
    const char* action;
    // The error number; 0 means that there is no error to describe.
    qint32 number;
    // An error number with its own description, used only when that number is the one being
    // reported.
    HandledError handled;
    const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << '"' << c.action << "\" error " << c.number;
}

class ProblemReport : public TraceTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ProblemReport, BuildsShowsAndTracesTheMessage) {
    const ReportCase& c = GetParam();
    configure(dbmNormal);
    // False keeps the report from being silent, so exactly one box is expected.
    const QString message = ReportError(QString::fromUtf8(c.action), c.number, false, c.handled);
    EXPECT_EQ(message, QString::fromUtf8(c.expected));
    ASSERT_EQ(mPrompt.shown().size(), 1);
    EXPECT_EQ(mPrompt.shown()[0].text, message);
    EXPECT_EQ(mPrompt.shown()[0].icon, PromptIcon::Exclamation);
    EXPECT_EQ(mPrompt.shown()[0].buttons, PromptButtons::Ok);
    // The message holds two line breaks when it carries a description. The trace turns each into a
    // question mark, which keeps the report on one line.
    EXPECT_EQ(traceTexts(), QStringList({' ' + QString(message).replace('\n', '?')}));
}

// Number 0 gives the bare sentence, even with a handled text on offer. ENOENT is described by the
// system's own text. 90001 takes the handled text and adds the number in parentheses, but when the
// handled error is number 5 the description is left out altogether.
INSTANTIATE_TEST_SUITE_P(
    Table, ProblemReport,
    ::testing::Values(
        ReportCase{"  while printing.  ", 0, {}, "There was a problem while printing."},
        ReportCase{"creating the Support File - disk gone",
                   0,
                   {0, "ignored"},
                   "There was a problem creating the Support File - disk gone"},
        ReportCase{"while printing.",
                   ENOENT,
                   {},
                   "There was a problem while printing. and the error's description was reported as : \n\n"
                   "\"No such file or directory\""},
        ReportCase{"sending an email",
                   90001,
                   {90001, "Server said no"},
                   "There was a problem sending an email and the error's description was reported as : \n\n"
                   "\"Server said no (90001)\""},
        // The handled error is another one: the number has no description.
        ReportCase{"sending an email", 90001, {5, "Other"}, "There was a problem sending an email"}),
    cf::test::PrintedName());

TEST_F(TraceTest, SilentReportIsTracedAndReturnedButNotShown) {
    configure(dbmNormal);
    // The description is passed in directly, so it appears in quotes without a number. Being
    // silent suppresses the box and nothing else: the text is still returned and traced.
    const QString message = ShowProblemMessage("while printing.", "Out of paper", true);
    EXPECT_EQ(message, "There was a problem while printing. and the error's description was reported as : "
                       "\n\n\"Out of paper\"");
    EXPECT_TRUE(mPrompt.shown().isEmpty());
    EXPECT_EQ(traceLines().size(), 1);
}

} // namespace
} // namespace cf::test
