/*
 * Checks who may edit a cart and how a tool starts and ends, all inside the test process. The cart
 * tests put a fake directory in gDirectory and look at which number its user was asked about. The
 * start-up tests prepare registry keys, a profile chooser and a splash factory, call
 * InitialiseTool with a command line, then read the globals, the registry and the trace it left.
 * These globals outlive a single test, so the fixtures clear them, and a started tool has to be
 * ended with TerminateTool before the next start.
 */
#include "platform/playout/profilelibrary.h"
#include "platform/settings/registry.h"
#include "runtime/tools4common.h"
#include "support/casename.h"
#include "support/fakedirectory.h"
#include "tracefixture.h"

#include <QFileInfo>
#include <optional>
#include <set>

namespace cf::test {
namespace {

// --- CanEditCart ------------------------------------------------------------------------------------------

struct CartCase {
    // The cart reference as text, which may hold blanks, letters or no number at all.
    const char* reference;
    bool expected;
    std::optional<int> asked; // the cart number the rights were asked about; none: not asked
};

void PrintTo(const CartCase& c, std::ostream* os) {
    *os << '"' << c.reference << '"';
}

class CanEditCartTable : public ::testing::TestWithParam<CartCase> {
protected:
    // gDirectory is global; without this the fake would still be there for the next test.
    ~CanEditCartTable() override { gDirectory.reset(); }
};

TEST_P(CanEditCartTable, AsksTheRightsWithTheLeadingNumber) {
    const CartCase& c = GetParam();
    auto directory = std::make_unique<FakeDirectory>();
    const std::set<int> mayEdit{3, 4, 12, 500};
    auto user = std::make_shared<FakeUser>([mayEdit](int cart) { return mayEdit.count(cart) > 0; });
    // The user is shared, so the test can still read asked() after the directory itself has moved
    // into gDirectory.
    directory->user = user;
    gDirectory = std::move(directory);

    EXPECT_EQ(CanEditCart(QString::fromUtf8(c.reference)), c.expected);
    if (c.asked) {
        // The whole list is compared, so the rights must be asked exactly once.
        EXPECT_EQ(user->asked(), std::vector<int>{*c.asked});
    } else {
        EXPECT_TRUE(user->asked().empty());
    }
}

// Letters after the number are dropped, so "12A" asks about 12, and "abc" asks about 0. An empty
// text, or a number beyond the 2147483647 a 32-bit int can hold, is refused without asking. "2.5"
// becomes 2, which is not among the allowed carts, while "3.5" becomes 4, which is.
INSTANTIATE_TEST_SUITE_P(Table, CanEditCartTable,
                         ::testing::Values(CartCase{"12", true, 12}, CartCase{"12A", true, 12},
                                           CartCase{"  500", true, 500}, CartCase{"13", false, 13},
                                           CartCase{"abc", false, 0}, CartCase{"", false, std::nullopt},
                                           // Halves go to the even neighbour.
                                           CartCase{"2.5", false, 2}, CartCase{"3.5", true, 4},
                                           CartCase{"99999999999", false, std::nullopt},
                                           CartCase{"0004", true, 4}, CartCase{"999999999", false, 999999999},
                                           CartCase{"4000000000", false, std::nullopt}),
                         cf::test::PrintedName());

// Each link may be absent: no global directory, a directory with no user set, a null directory and
// a null user. The answer is false in each case, without a crash.
TEST(CanEditCart, NoDirectoryOrNobodyLoggedInAnswersFalse) {
    gDirectory.reset();
    EXPECT_FALSE(CanEditCart(QStringLiteral("12")));
    FakeDirectory nobody;
    EXPECT_FALSE(CanDirectoryEditCart(&nobody, QStringLiteral("12")));
    EXPECT_FALSE(CanDirectoryEditCart(nullptr, QStringLiteral("12")));
    EXPECT_FALSE(CanUserEditCart(nullptr, QStringLiteral("12")));
}

// --- InitialiseTool in the process ----------------------------------------------------------------------

// Records what the start-up asks of the splash window.
class RecordingSplash : public ISplashWindow {
public:
    // The list belongs to the test and must outlive the splash window, which the tool owns until
    // TerminateTool.
    explicit RecordingSplash(QStringList& calls) : mCalls(calls) {}
    void NumberIcons(qint16 count) override { mCalls << "NumberIcons " + QString::number(count); }
    void SetIconInfo(qint16 index, const QString& key, const QString& caption) override {
        // Key and caption go in with one arg() call, so a percent sign in the key is not taken for
        // a placeholder.
        mCalls << QString("SetIconInfo %1 %2 %3").arg(index).arg(key, caption);
    }
    void SetCurrentAction(const QString& action) override { mCalls << "SetCurrentAction " + action; }
    void Show() override { mCalls << "Show"; }

private:
    QStringList& mCalls;
};

const QString kProfilesKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Profiles");
const QString kToolsKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Tools");
// Asks for a profile but for no directory, which keeps most start-up tests free of the directory
// step.
constexpr quint8 kProfileOnly = ToolOptionProfile;

class InitialiseToolTest : public TraceTest {
protected:
    // The base class leaves the trace switched off. It is turned on here because the tests read
    // the start-up's steps from the trace file.
    InitialiseToolTest() {
        ResetToolForTests();
        configure(dbmNormal);
    }
    // TerminateTool comes first, while the clock and the trace of the base class are still in
    // place. The factory and the chooser are taken out because they hold references to locals of
    // the test body, which no longer exist.
    ~InitialiseToolTest() override {
        TerminateTool();
        ResetToolForTests();
        setSplashFactory({});
        ProfileLibrary::setChooser({});
    }
    // A failed assertion in here leaves only this helper, not the calling test, though the test is
    // still marked as failed.
    static void addProfiles(const QStringList& names) {
        for (const QString& name : names)
            ASSERT_TRUE(Registry::createKey(RegistryHive::CurrentUser, kProfilesKey + '\\' + name));
    }
    // The trace's texts without their indentation.
    QStringList texts() const {
        QStringList plain;
        for (const QString& text : traceTexts()) {
            qsizetype start = 0;
            while (start < text.size() && text.at(start) == ' ')
                ++start;
            plain << text.mid(start);
        }
        return plain;
    }
    // Whether the texts hold the lines in this order.
    bool tracedInOrder(const QStringList& expected) const {
        // The search goes on one past each match, so other lines may lie between but no line
        // counts twice. With the trace A, x, B and the expected A, B, the search starts at 0, then
        // at 1, and finds B at 2.
        const QStringList texts = this->texts();
        qsizetype from = 0;
        for (const QString& text : expected) {
            from = texts.indexOf(text, from);
            if (from < 0)
                return false;
            ++from;
        }
        return true;
    }
    QString lastProfile() const {
        // The default "(none)" tells a value that was never written from one stored empty.
        return Registry::readString(RegistryHive::CurrentUser, kToolsKey, "LastProfile", "(none)");
    }
};

TEST_F(InitialiseToolTest, TheChooserSuggestsTheLastProfileAndItsChoiceIsRemembered) {
    addProfiles({"Breakfast", "Drive"});
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kToolsKey, "LastProfile", "Drive"));
    QString suggested;
    // The chooser stands in for the dialog: it notes the suggestion and answers with the other
    // profile, so the test can tell the choice from the suggestion.
    ProfileLibrary::setChooser([&](const QList<ProfileEntry>&, const QString& suggestion, QObject*) {
        suggested = suggestion;
        return std::optional<QString>("Breakfast");
    });
    ASSERT_TRUE(InitialiseTool("Cartfeeder", kProfileOnly, false, {}, false, "/NOPREVCHECK"));
    EXPECT_EQ(suggested, "Drive");
    EXPECT_EQ(gProfileName, "Breakfast");
    EXPECT_TRUE(gMultipleProfiles);
    EXPECT_EQ(lastProfile(), "Breakfast");
    EXPECT_TRUE(tracedInOrder({"Creating Profile Library", "Getting Profile Name (Suggesting 'Drive')",
                               "Profile Chosen: 'Breakfast'", "Finished OK"}));
}

TEST_F(InitialiseToolTest, CancellingTheChooserEndsTheStart) {
    addProfiles({"Breakfast", "Drive"});
    // An empty name inside the optional means that the user cancelled. Start-up then returns false
    // and writes no LastProfile.
    ProfileLibrary::setChooser([](const QList<ProfileEntry>&, const QString&, QObject*) {
        return std::optional<QString>(QString());
    });
    EXPECT_FALSE(InitialiseTool("Cartfeeder", kProfileOnly, false, {}, false, "/NOPREVCHECK"));
    EXPECT_EQ(texts().last(), "No Profile chosen so finished");
    EXPECT_EQ(lastProfile(), "(none)");
}

TEST_F(InitialiseToolTest, AStoredLastProfileThatIsNotPlainIsNotSuggested) {
    addProfiles({"Breakfast", "Drive"});
    // The profile name becomes part of a folder path, so a stored value with path parts is not
    // passed on. The chooser gets "Profile1" instead, even though no such profile was added.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kToolsKey, "LastProfile", "../../etc"));
    // This start value shows whether the chooser ran at all, which an empty text would not.
    QString suggested = "(not asked)";
    ProfileLibrary::setChooser([&](const QList<ProfileEntry>&, const QString& suggestion, QObject*) {
        suggested = suggestion;
        return std::optional<QString>("Drive");
    });
    ASSERT_TRUE(InitialiseTool("Cartfeeder", kProfileOnly, false, {}, false, "/NOPREVCHECK"));
    EXPECT_EQ(suggested, "Profile1");
    EXPECT_TRUE(texts().contains("Ignoring LastProfile '../../etc' as it is not a plain name"));
}

TEST_F(InitialiseToolTest, AForcedProfileIsTakenWithoutTheChooserAndNotRemembered) {
    addProfiles({"Breakfast", "Drive"});
    bool chooserAsked = false;
    ProfileLibrary::setChooser([&](const QList<ProfileEntry>&, const QString&, QObject*) {
        chooserAsked = true;
        return std::optional<QString>("Breakfast");
    });
    ASSERT_TRUE(InitialiseTool("Cartfeeder", kProfileOnly, false, "Drive", false, "/NOPREVCHECK"));
    EXPECT_FALSE(chooserAsked);
    EXPECT_EQ(gProfileName, "Drive");
    // Only a choice made in the chooser is written back; a forced profile leaves the stored value
    // alone.
    EXPECT_EQ(lastProfile(), "(none)");
    EXPECT_TRUE(texts().contains("Forcing Profile (not via Command Line) 'Drive'"));

    // The switch wins over the forced profile.
    TerminateTool();
    // TerminateTool leaves gProfileName standing, so the reset follows it to give the second start
    // the same beginning as the first.
    ResetToolForTests();
    ASSERT_TRUE(
        InitialiseTool("Cartfeeder", kProfileOnly, false, "Drive", false, "/NOPREVCHECK /Profile=Breakfast"));
    EXPECT_EQ(gProfileName, "Breakfast");
}

TEST_F(InitialiseToolTest, WithoutTheProfileOptionTheProfileIsProfile1) {
    // With no options set, even /Profile=Drive on the command line is passed over.
    ASSERT_TRUE(InitialiseTool("Cartfeeder", 0, false, {}, false, "/NOPREVCHECK /Profile=Drive"));
    EXPECT_EQ(gProfileName, "Profile1");
    EXPECT_TRUE(gProfileDisplayName.isEmpty());
    EXPECT_TRUE(QFileInfo(gToolProfileFolder).isDir());
    // Only the end of the path is compared, as the part before it lies in the temporary home and
    // differs from run to run.
    EXPECT_TRUE(gToolProfileFolder.endsWith("/Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Profile1"));
    EXPECT_TRUE(QFileInfo(gProfileDataFolder).isDir());
    EXPECT_FALSE(gDirectory);
    EXPECT_TRUE(gAudioSettings);
}

TEST_F(InitialiseToolTest, TheSplashFollowsTheStartUpAndGoesAtTheEnd) {
    addProfiles({"Drive"});
    QStringList calls;
    setSplashFactory([&calls] { return std::make_unique<RecordingSplash>(calls); });
    ASSERT_TRUE(InitialiseTool("Cartfeeder", ToolOptionDirectory | ToolOptionProfile, true, {}, false,
                               "/NOPREVCHECK"));
    // The first six calls are fixed in order: the icons and the first action are set before Show,
    // so the window appears complete. Later calls are only looked up, which leaves their order
    // open.
    EXPECT_EQ(calls.mid(0, 6),
              QStringList({"NumberIcons 3", "SetIconInfo 1 local Local Settings",
                           "SetIconInfo 2 playout Audio Systems", "SetIconInfo 3 security User Security",
                           "SetCurrentAction Initialising Tool", "Show"}));
    // Icon 1 is set a second time under another key, with the same number and caption.
    EXPECT_TRUE(calls.contains("SetIconInfo 1 localon Local Settings"));
    EXPECT_TRUE(calls.contains("SetCurrentAction Opening Halvane Directory"));
    EXPECT_EQ(calls.last(), "SetCurrentAction Finished Initialising Tool");
    EXPECT_NE(Splash(), nullptr);
    TerminateTool();
    // The window stays after a finished start; TerminateTool is what removes it.
    EXPECT_EQ(Splash(), nullptr);
}

TEST_F(InitialiseToolTest, SilentShowsNoSplash) {
    addProfiles({"Drive"});
    QStringList calls;
    setSplashFactory([&calls] { return std::make_unique<RecordingSplash>(calls); });
    // The third argument asks for the splash, but /silent wins, and not even NumberIcons is
    // called.
    ASSERT_TRUE(InitialiseTool("Cartfeeder", kProfileOnly, true, {}, false, "/NOPREVCHECK /silent"));
    EXPECT_TRUE(gSilent);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(InitialiseToolTest, ScheduleAndImportSwitchesAreAcceptedWithoutEffect) {
    addProfiles({"Drive"});
    ASSERT_TRUE(
        InitialiseTool("Cartfeeder", kProfileOnly, false, {}, false, "/NOPREVCHECK /SCHEDULE /IMPORT"));
    // No chooser is set in this test; the one existing profile is taken by itself.
    EXPECT_EQ(gProfileName, "Drive");
    EXPECT_FALSE(gSilent);
    // The blank at the end belongs to the text: texts() strips only leading blanks.
    EXPECT_TRUE(texts().contains("Read StartupOptions /NOPREVCHECK /SCHEDULE /IMPORT "));
}

TEST_F(InitialiseToolTest, TerminateToolRunsOnceAndReleasesEverything) {
    addProfiles({"Drive"});
    ASSERT_TRUE(InitialiseTool("Cartfeeder", ToolOptionDirectory | ToolOptionProfile, false, {}, true,
                               "/NOPREVCHECK"));
    // Checks first that everything exists, since otherwise the release below would prove nothing.
    ASSERT_TRUE(gDirectory && gAudioSettings && gPlayoutGeneral && gPlayoutAudio);
    TerminateTool();
    TerminateTool();
    // False only when all four are gone.
    EXPECT_FALSE(gDirectory || gAudioSettings || gPlayoutGeneral || gPlayoutAudio);
    // The profile name is plain text and outlives the release.
    EXPECT_EQ(gProfileName, "Drive");
    // The second call returns without a trace line, so calling TerminateTool again, as the
    // fixture's destructor does, is allowed.
    EXPECT_EQ(texts().count("Start TerminateTool "), 1);
    EXPECT_EQ(texts().last(), "Finished OK");
}

} // namespace
} // namespace cf::test
