/*
 * Launches the real program as a separate process in a home of the test's own and judges its
 * start-up from outside: by exit code, trace, application log, error output, registry and folders.
 * Starts meant to succeed go through startRunning, which comes back once the trace shows the
 * start-up finished; the test then ends the process with a signal. Starts meant to be refused run
 * to their own end, and their exit code is compared with kRefused. Several runs in one test add to
 * the same trace, so checks on a later run cut it with lastRun first. Tables of cases drive the
 * signal, damaged database, player count and trace switch tests.
 */
#include "cartfeederprocess.h"
#include "platform/directory/hvdirectory.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/settings/registry.h"
#include "platform/store/trackvaultstore.h"
#include "support/casename.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// startRunning puts this switch in front by itself, but runToEnd does not, so a caller of runToEnd
// that wants to read the trace has to pass it.
const QString kTrace = QStringLiteral("/DEBUG=NORMAL");
const QString kToolsKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Tools");
const QString kProfilesKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Profiles");
// The exit code of a refused start, distinct from the 0 of an orderly close and the -1 that
// waitForExit gives for a killed process.
constexpr int kRefused = 1;

// Each test starts the program on a bare machine of its own.
class Startup : public ::testing::Test {
protected:
    QString home() const { return mHome.path(); }
    QString programData(const QString& relative) const { return home() + "/ProgramData/" + relative; }
    QStringList texts() const { return traceTexts(home()); }

    // Starts the program and waits until its start-up has gone through.
    std::unique_ptr<CartfeederProcess> startRunning(QStringList arguments = {}) {
        // Taken before the launch, because the trace still holds the starts of earlier runs in the
        // same home.
        const int before = countStarted();
        arguments.prepend(kTrace);
        auto process = std::make_unique<CartfeederProcess>(home(), arguments);
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which does not
        // compile in a function that returns one. A failure is recorded and the helper carries on.
        EXPECT_TRUE(process->started());
        EXPECT_TRUE(waitForTrace(home(), kFinishedOK, finishedCount() + 1, 0))
            << texts().join('\n').toStdString();
        // With one earlier run in the trace, before is 1 and the count must now be 2: this launch
        // wrote exactly one start line.
        EXPECT_EQ(countStarted(), before + 1);
        // The process is still running when the caller gets it; the tests signal it and then read
        // its exit code.
        return process;
    }
    // Runs the program to its end; its exit code.
    int runToEnd(QStringList arguments) {
        // The arguments go through unchanged, which lets the trace level tests start the program
        // without a switch.
        CartfeederProcess process(home(), arguments);
        EXPECT_TRUE(process.started());
        return process.waitForExit();
    }
    int countStarted() const { return static_cast<int>(texts().count(kStarted)); }
    int finishedCount() const {
        int count = 0;
        // The comparison adds 0 or 1. Lines further in are left out, as they do not close an
        // outermost block. A start followed by a close adds one for the start and one for
        // TerminateTool, so this is not a count of runs.
        for (const TraceLine& line : traceLines(home()))
            count += line.text == kFinishedOK && line.indent == 0;
        return count;
    }
    // The texts from the last "Started InitialiseTool" on: the latest run's.
    QStringList lastRun() const {
        const QStringList all = texts();
        // Without this cut, a line left by an earlier run could satisfy a check meant for the
        // latest one, or spoil a check that a line is absent.
        return all.mid(all.lastIndexOf(kStarted));
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's home. Processes
    // held in a test body are destroyed before this member, so the home outlives them.
    TempHome mHome;
};

// The lines in the order given, each found after the one before it.
::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype from = 0;
    for (const QString& text : expected) {
        // Matches whole lines, not parts of them, which is why expected texts keep details such as
        // the space at the end of "Start TerminateTool ". Other lines may stand in between.
        const qsizetype at = lines.indexOf(text, from);
        if (at < 0)
            return ::testing::AssertionFailure() << "missing in order: \"" << text.toStdString() << "\" in\n"
                                                 << lines.join('\n').toStdString();
        // Stepping past the match makes a repeated text need a second line: for lines A, B, A and
        // expected A, A, the first is found at 0, the search resumes at 1 and the second is found
        // at 2.
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Startup, FirstStartOnABareMachineMakesTheDefaultAndClosesOnSigterm) {
    auto program = startRunning();
    EXPECT_TRUE(
        inOrder(texts(), {kStarted, "Check if already running", "Read StartupOptions /DEBUG=NORMAL ",
                          "Created the Profile 'Default' to start with",
                          "Getting Profile Name (Suggesting 'Profile1')", "Profile Chosen: 'Default'",
                          "Opening Default Directory", "Creating Playout Interface (Audio)", kFinishedOK}));
    EXPECT_TRUE(QFileInfo(programData("Halvane/Orvell v3/Profiles/Default")).isDir());
    EXPECT_TRUE(QFileInfo(programData("Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Default")).isDir());
    // A default chosen by the program itself is remembered as the last profile; the command line
    // test below checks that a forced one is not.
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kToolsKey, "LastProfile", {}), "Default");

    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(), 0) << program->standardError().toStdString();
    // If the signal line is missing, indexOf gives -1 and mid returns the whole trace, so the
    // comparison below fails instead of passing on an empty list.
    const QStringList closing = texts().mid(texts().indexOf("Closing on SIGTERM"));
    // Plain equality, unlike inOrder, also proves that nothing else is traced during the close.
    EXPECT_EQ(closing, QStringList({"Closing on SIGTERM", "AppLog: Importer Closing", "Start TerminateTool ",
                                    kFinishedOK}));
    const QStringList log = appLogLines(home());
    // Must stop the test here, since last() on an empty list is undefined.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith("Importer Closing")) << log.last().toStdString();
}

TEST_F(Startup, TraceIndentationOpensAtTheStartAndClosesAtEveryEnd) {
    auto program = startRunning();
    program->signal(SIGTERM);
    ASSERT_EQ(program->waitForExit(), 0);
    const QList<TraceLine> lines = traceLines(home());
    const auto indentOf = [&](const QString& text) {
        for (const TraceLine& line : lines) {
            if (line.text == text)
                return line.indent;
        }
        // No real line has this indentation, so a text missing from the trace fails the
        // comparisons below.
        return -1;
    };
    // The start line stands at 0, the steps inside it at 1, and TerminateTool is back at 0, which
    // shows that the start closed what it opened.
    EXPECT_EQ(indentOf(kStarted), 0);
    EXPECT_EQ(indentOf("Check if already running"), 1);
    EXPECT_EQ(indentOf("Opening Default Directory"), 1);
    EXPECT_EQ(indentOf("Start TerminateTool "), 0);
    EXPECT_EQ(lines.last().text, kFinishedOK);
    EXPECT_EQ(lines.last().indent, 0);
}

struct SignalCase {
    int number;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SignalCase; without it the value would be printed as raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class StopSignal : public Startup, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, TakesTheOrderlyClose) {
    auto program = startRunning();
    program->signal(GetParam().number);
    EXPECT_EQ(program->waitForExit(), 0);
    EXPECT_TRUE(
        inOrder(texts(), {QString("Closing on ") + GetParam().name, "Start TerminateTool ", kFinishedOK}));
}

// SIGTERM is left out because the first test already follows its close line by line.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGHUP, "SIGHUP"}),
                         cf::test::PrintedName());

TEST_F(Startup, ASecondCopyIsRefusedUnlessNoPrevCheck) {
    // Has to stay running until the end of the test: it is the copy the later starts run into.
    auto first = startRunning();

    EXPECT_EQ(runToEnd({kTrace}), kRefused);
    // The refused copy still shuts down, and says why.
    EXPECT_TRUE(inOrder(lastRun(), {kStarted, "Check if already running", "Exit as App already running",
                                    "Start TerminateTool ", kFinishedOK}));

    auto second = startRunning({"/noprevcheck"});
    // Looks at the latest run alone, as the two runs before it both traced this line.
    EXPECT_FALSE(lastRun().contains("Check if already running"));
    // The second copy is closed first, so the first one's exit code of 0 afterwards shows that it
    // outlived that close unharmed.
    second->signal(SIGTERM);
    EXPECT_EQ(second->waitForExit(), 0);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(), 0);
}

TEST_F(Startup, ACopyKilledOutrightDoesNotBlockTheNextStart) {
    auto killed = startRunning();
    // SIGKILL cannot be caught, so the program gets no chance to tidy up whatever marks it as
    // running.
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->waitForExit(), -1);

    auto next = startRunning();
    EXPECT_FALSE(lastRun().contains("Exit as App already running"));
    next->signal(SIGTERM);
    EXPECT_EQ(next->waitForExit(), 0);
}

TEST_F(Startup, ProfileFromTheCommandLineKeepsItsCaseAndIsNotRemembered) {
    // A profile that does not exist yet is refused where the playout loads it, not made up.
    EXPECT_EQ(runToEnd({kTrace, "/Profile=Studio A"}), kRefused);
    // The options are traced in upper case with the name in quotes, while the profile itself keeps
    // the case it was typed in: STUDIO A on the first line, Studio A on the second.
    EXPECT_TRUE(inOrder(texts(), {"Read StartupOptions /DEBUG=NORMAL /PROFILE=\"STUDIO A\" ",
                                  "Command line forcing Profile 'Studio A'",
                                  "Exit as Playout Interface could not be Initialised for Profile 'Studio A'",
                                  "Start TerminateTool "}));

    // The refusal closes the indentation its start opened, as every refused start does.
    for (const TraceLine& line : traceLines(home())) {
        if (line.text.startsWith("Exit as Playout Interface")) {
            EXPECT_EQ(line.indent, 0);
        }
    }

    // Creating this registry key is the one change between the refused run and the accepted one,
    // so it is what makes the profile exist for the playout.
    ASSERT_TRUE(Registry::createKey(RegistryHive::CurrentUser, kProfilesKey + "\\Studio A"));
    auto program = startRunning({"/Profile=Studio A"});
    EXPECT_TRUE(lastRun().contains("Command line forcing Profile 'Studio A'"));
    EXPECT_FALSE(lastRun().contains("Creating Profile Library"));
    EXPECT_TRUE(QFileInfo(programData("Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Studio A")).isDir());
    // Asks whether the value exists at all, which an empty text would not settle. Both runs in
    // this home forced the profile, so neither may have written it.
    EXPECT_FALSE(Registry::value(RegistryHive::CurrentUser, kToolsKey, "LastProfile").has_value());
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(), 0);
}

TEST_F(Startup, AProfileNameThatIsNotPlainIsRefusedBeforeAnyFolder) {
    EXPECT_EQ(runToEnd({kTrace, "/Profile=../x"}), kRefused);
    EXPECT_TRUE(inOrder(texts(), {"Exit as the Profile name '../x' from the Command Line is not a plain name",
                                  "Start TerminateTool ", kFinishedOK}));
    // Followed from the Profiles folder, ../x would land one level up, at Orvell v3/x; the next
    // check does the same for the tool's own tree.
    EXPECT_FALSE(QFileInfo::exists(programData("Halvane/Orvell v3/x")));
    EXPECT_FALSE(QFileInfo::exists(programData("Halvane/Trackvault v3/Tools/Cartfeeder/x")));
    // The lines are joined so that contains searches for part of a line; on the list itself it
    // would compare whole lines.
    EXPECT_FALSE(texts().join('\n').contains("Creating Halvane Directory Interface"));
}

TEST_F(Startup, AToolProfileFolderThatCannotBeMadeRefusesTheStart) {
    // A file where the tool's folders belong.
    writeFile(programData("Halvane/Trackvault v3"), "in the way");
    // No folder can be made below a regular file, whatever rights the user has, so this holds for
    // root too, where taking away permissions would not.
    EXPECT_EQ(runToEnd({kTrace}), kRefused);
    EXPECT_TRUE(inOrder(texts(), {"Profile Chosen: 'Default'",
                                  "Exit as the Tool Profile folder '" +
                                      programData("Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Default") +
                                      "' could not be created",
                                  "Start TerminateTool ", kFinishedOK}));
}

TEST_F(Startup, AUserTheDirectoryDoesNotKnowIsRefusedAndTheToolShutsDown) {
    // A complete first run creates the directory, so that there is a user to remove from it.
    auto first = startRunning();
    first->signal(SIGTERM);
    ASSERT_EQ(first->waitForExit(), 0);
    {
        // The braces end the directory object's life before the program is started again on the
        // same data.
        HVDirectory directory;
        ASSERT_FALSE(directory.OpenDefaultDirectory(false));
        ASSERT_TRUE(directory.RemoveUser(HVDirectory::osLoginName()));
        directory.CloseDirectory();
    }

    EXPECT_EQ(runToEnd({kTrace}), kRefused);
    // The finished line comes before the refusal because the start closes its indentation first
    // and the reason is written after it, at the outer level.
    EXPECT_TRUE(inOrder(lastRun(), {kFinishedOK, "Exit as the Directory refused the log-in (2)",
                                    "Start TerminateTool ", kFinishedOK}));
}

TEST_F(Startup, AStoreWhoseAudioFolderIsMissingOrStoodInForIsRefusedAndNothingIsMadeInItsPlace) {
    // The default profile's store, its audio folder on a share, with a cart's audio on it.
    ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
    const QString storeFolder = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName);
    const QString audio = storeFolder + "/Audio";
    {
        // Scoped so that the store is closed before its audio folder is moved from under it.
        TrackvaultStore store(storeFolder);
        writeWave(home() + "/jingle.wav", WaveSpec{});
        ASSERT_TRUE(store.ImportAudioFile(0, "3", home() + "/jingle.wav", 0, -1));
    }
    // Moving the folder aside stands for a share that is not connected: the database still lists
    // cart 3, but its audio is out of reach.
    ASSERT_TRUE(QDir().rename(audio, home() + "/share"));
    const QString refusal = "Exit as Playout Interface could not be Initialised for Profile 'Default'";
    // Does the work of runToEnd itself because the error output is wanted too, and that can be
    // read only while the process object is there.
    const auto refusedStart = [&] {
        CartfeederProcess program(home(), {kTrace});
        EXPECT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(), kRefused);
        return program.standardError();
    };

    // The share is not connected: the folder is missing.
    const QString missing =
        "Could not open the cart store in '" + storeFolder + "': its audio folder '" + audio +
        "' is missing, while its carts have audio there (is the share or disk that holds it "
        "connected?)";
    // The error output carries the program's name in front of the message, while the trace checked
    // next holds the message by itself.
    EXPECT_TRUE(refusedStart().contains("Cartfeeder: " + missing));
    EXPECT_TRUE(inOrder(lastRun(), {missing, refusal, "Start TerminateTool ", kFinishedOK}));
    EXPECT_FALSE(QFileInfo::exists(audio));

    // Its mount point is left behind as an empty folder.
    ASSERT_TRUE(QDir().mkdir(audio));
    EXPECT_TRUE(refusedStart().contains("the folder '" + audio + "' holds none of its carts' audio"));
    EXPECT_TRUE(inOrder(lastRun(), {refusal}));
    // Hidden entries are asked for explicitly, since isEmpty leaves them out by default and a dot
    // file left in the mount point would go unnoticed.
    EXPECT_TRUE(QDir(audio).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Connected again, the store opens with its cart as it was.
    ASSERT_TRUE(QDir().rmdir(audio));
    // The rmdir just before succeeds only on an empty folder and frees the name for this rename.
    ASSERT_TRUE(QDir().rename(home() + "/share", audio));
    auto program = startRunning();
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(), 0);
    // The temporary store lives until the end of the statement, so the item is read while its
    // store is still open.
    EXPECT_GT(TrackvaultStore(storeFolder).GetCartItem("3")->Length, 0);
}

struct DamageCase {
    const char* name;
    // Damages the database file; answers what the refusal says after "Could not open ... database '...': ".
    QString (*damage)(const QString& database);
};

// The garbage covers the start of the file, where SQLite expects its header text, so the file is
// not recognised at all. The text returned is SQLite's own message for that.
QString overwriteWithGarbage(const QString& database) {
    writeFile(database, QByteArray(8192, 'x'));
    return QStringLiteral("file is not a database");
}

// The header intact, a page that none of the statements of the opening reads overwritten.
QString overwriteTheSettingsIndex(const QString& database) {
    qint64 page = 0;
    {
        // Opened read-only and closed at the end of the block, before the file's bytes are changed
        // behind SQLite's back.
        SQLite::Database look(database.toStdString(), SQLite::OPEN_READONLY);
        // SQLite gives this name to the index it makes by itself for a UNIQUE or PRIMARY KEY
        // constraint on settings. Its page is looked up because the number depends on the order in
        // which the tables were made.
        page =
            look.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_settings_1'")
                .getInt64();
    }
    QFile file(database);
    // SQLite numbers pages from 1, so with pages of 4096 bytes page 3 starts at byte 8192.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.seek((page - 1) * 4096));
    EXPECT_EQ(file.write(QByteArray(4096, '\xa5')), 4096);
    // Just the beginning of the reason: the test looks for it with contains, so the details SQLite
    // adds after it are free to vary.
    return QStringLiteral("SQLite's check of its pages found: ");
}

// Emptied (a disk that filled, a copy cut short) beside the audio of a cart: no new store is made over it.
QString emptyBesideACartsAudio(const QString& database) {
    const QString audio = QFileInfo(database).path() + "/" + TrackvaultStore::kAudioFolder;
    writeWave(audio + "/5.wav", WaveSpec{});
    writeFile(database, {});
    // The count and file name follow from the single 5.wav written above; another file there would
    // change the expected text.
    return "it is empty (0 bytes), while the audio folder '" + audio +
           "' holds the files of 1 cart ('5.wav')";
}

// A row put in by another program, numbered beyond 32 bits: never read as another cart (4294967303 as 7).
QString aCartNumberedBeyond32Bits(const QString& database) {
    SQLite::Database db(database.toStdString(), SQLite::OPEN_READWRITE);
    // 4294967303 is 2^32 + 7, so cutting it to 32 bits would leave 7, a valid cart number.
    db.exec("INSERT INTO carts (number, audio_ext) VALUES (4294967303, 'wav')");
    return QStringLiteral("a row is numbered 4294967303, which is no cart of the store (1 to 99999)");
}

class DamagedStore : public Startup, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStore, SaysWhyOnTheErrorOutputAndInTheApplicationLogWithoutATrace) {
    ASSERT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
    const QString storeFolder = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName);
    { TrackvaultStore store(storeFolder); }
    // The store opened and closed on the line above leaves a sound database here for the case to
    // damage.
    const QString database = storeFolder + "/" + TrackvaultStore::kDatabaseFile;
    // Calling damage both spoils the file and yields the expected reason, so this has to come
    // before the program starts.
    const QString why =
        "Could not open the cart store's database '" + database + "': " + GetParam().damage(database);

    // No trace switch is passed: the reason must reach the user through the error output and the
    // log alone.
    CartfeederProcess program(home(), {"/SILENT"});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), kRefused);
    EXPECT_TRUE(program.standardError().contains("Cartfeeder: " + why))
        << program.standardError().toStdString();
    const QDir logs(storeFolder + "/Logs/Cartfeeder");
    const QStringList days = logs.entryList({"*.log"}, QDir::Files);
    // Stops the test unless there is exactly one log file, as front() below needs one.
    ASSERT_EQ(days.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(readFile(logs.filePath(days.front()))).contains(why));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// within the suite.
INSTANTIATE_TEST_SUITE_P(Startup, DamagedStore,
                         ::testing::Values(DamageCase{"garbage", overwriteWithGarbage},
                                           DamageCase{"settingsIndex", overwriteTheSettingsIndex},
                                           DamageCase{"emptyBesideACartsAudio", emptyBesideACartsAudio},
                                           DamageCase{"aCartNumberedBeyond32Bits",
                                                      aCartNumberedBeyond32Bits}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlayersCase {
    const char* argument;
    const char* traced; // nullptr: no override
};

void PrintTo(const PlayersCase& c, std::ostream* os) {
    *os << c.argument;
}

class Players : public Startup, public ::testing::WithParamInterface<PlayersCase> {};

// By the table, 2.6 is rounded and traced as 3, while 2 leaves no line because it equals the
// default. 0, -3, many and 99999 are passed over without a line.
TEST_P(Players, OverrideTheNumberOfPlayersOnlyWhenValidAndDifferent) {
    // A profile that does not exist ends the start right after the audio settings: enough to see the
    // override.
    EXPECT_EQ(runToEnd({kTrace, "/Profile=Elsewhere", GetParam().argument}), kRefused);
    const QStringList run = texts();
    // Guards the cases that expect no override: a run that ended before the audio settings would
    // have none either and would pass for the wrong reason.
    ASSERT_TRUE(run.contains("Loading Profile 'Elsewhere' into Audio Settings Interface"));
    const QStringList overrides = run.filter("Overriding NumberPlayers to ");
    if (GetParam().traced) {
        // Comparing whole lists also checks that the override is traced exactly once.
        EXPECT_EQ(overrides, QStringList(GetParam().traced));
    } else {
        EXPECT_TRUE(overrides.isEmpty()) << overrides.join('\n').toStdString();
    }
}

// The default number of players is 2.
INSTANTIATE_TEST_SUITE_P(Table, Players,
                         ::testing::Values(PlayersCase{"/PLAYERS=4", "Overriding NumberPlayers to 4"},
                                           PlayersCase{"/players=2.6", "Overriding NumberPlayers to 3"},
                                           PlayersCase{"/PLAYERS=1", "Overriding NumberPlayers to 1"},
                                           PlayersCase{"/PLAYERS=2", nullptr},
                                           PlayersCase{"/PLAYERS=0", nullptr},
                                           PlayersCase{"/PLAYERS=-3", nullptr},
                                           PlayersCase{"/PLAYERS=many", nullptr},
                                           PlayersCase{"/PLAYERS=99999", nullptr}),
                         cf::test::PrintedName());

struct DebugCase {
    const char* argument; // nullptr: no switch
    const char* registry; // the registry's DebugMode; nullptr: none
    bool traced;
    bool memoryColumns;
};

void PrintTo(const DebugCase& c, std::ostream* os) {
    *os << (c.argument ? c.argument : "no switch") << " registry " << (c.registry ? c.registry : "none");
}

class DebugLevels : public Startup, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugLevels, ChooseWhetherAndHowTheStartIsTraced) {
    const DebugCase& c = GetParam();
    // Written before the launch, because the program has to find it when it starts.
    if (c.registry) {
        ASSERT_TRUE(
            Registry::writeString(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "DebugMode", c.registry));
    }
    // The name .. is not a plain one, so the start is refused early, which keeps the run short
    // while still tracing a beginning and an end.
    QStringList arguments{"/Profile=.."};
    if (c.argument)
        arguments << c.argument;
    EXPECT_EQ(runToEnd(arguments), kRefused);
    // An untraced run must leave no trace lines whatever, and the checks further down need lines
    // to look at, so the case ends here.
    if (!c.traced) {
        EXPECT_TRUE(traceFileLines(home()).isEmpty());
        return;
    }
    // The reader is told whether to expect memory columns, so a trace in the other layout should
    // not yield the lines checked below.
    const QList<TraceLine> lines = traceLines(home(), c.memoryColumns);
    // Makes the fixed positions used below valid. On failure the raw file lines are shown, since
    // the parsing may be what went wrong.
    ASSERT_GE(lines.size(), 4) << traceFileLines(home()).join('\n').toStdString();
    EXPECT_EQ(lines.first().text, kStarted);
    EXPECT_EQ(lines.first().indent, 0);
    EXPECT_EQ(lines.at(1).text, "Check if already running");
    EXPECT_EQ(lines.at(1).indent, 1);
    EXPECT_EQ(lines.last().text, kFinishedOK);
    EXPECT_EQ(lines.last().indent, 0);
    // A negative indentation would mean that more blocks were closed than opened.
    for (const TraceLine& line : lines)
        EXPECT_GE(line.indent, 0) << line.text.toStdString();
}

// A switch on the command line outranks the registry: NONE silences a DebugMode of 10. With no
// switch the registry decides, and 5 gives a trace without memory columns; with neither there is
// no trace.
INSTANTIATE_TEST_SUITE_P(Table, DebugLevels,
                         ::testing::Values(DebugCase{"/DEBUG", nullptr, true, true},
                                           DebugCase{"/debug=max", nullptr, true, true},
                                           DebugCase{"/DEBUG=NORMAL", nullptr, true, false},
                                           DebugCase{"/DEBUG=NONE", "10", false, false},
                                           DebugCase{nullptr, "5", true, false},
                                           DebugCase{nullptr, nullptr, false, false}),
                         cf::test::PrintedName());

} // namespace
} // namespace cf::test
