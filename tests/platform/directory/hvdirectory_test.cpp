/*
 * Exercises the user directory on a database file in a temporary home: opening it, storing users
 * with their cart ranges, logging in, answering edit rights and recording usage.
 * OpenDefaultDirectory answers false on success, so the fixture asserts false before a test body
 * starts. Tests that need a logged-in user go through logInWithRanges, which stores the OS user
 * first because LoginTool refuses a name the directory does not hold. The free-standing tests
 * build their own home and directory to control the opening or leave it closed.
 */
#include "platform/clock.h"
#include "platform/directory/hvdirectory.h"
#include "platform/settings/folders.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

using cf::CartRange;
using cf::HVDirectory;

namespace {

// A fresh home with an opened directory; the test decides who is in it.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(directory.OpenDefaultDirectory(false)); }

    void logInWithRanges(const QList<CartRange>& ranges) {
        ASSERT_TRUE(directory.AddUser(HVDirectory::osLoginName(), ranges));
        ASSERT_EQ(directory.LoginTool("Cartfeeder3",
                                      "Software\\Halvane\\Orvell v3\\Tools\\Cartfeeder\\Profiles\\P", 2,
                                      "Cartfeeder", 0),
                  cf::kLoginAllowed);
    }

    // Declared first, so the home is set up before the directory and torn down after it.
    cf::test::TempHome home;
    cf::test::ScriptedPrompt prompt;
    HVDirectory directory;
};

struct EditCase {
    int cart;
    bool allowed;
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << "cart " << c.cart << (c.allowed ? " allowed" : " refused");
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring along.
class CanEditCart : public DirectoryTest, public ::testing::WithParamInterface<EditCase> {};

} // namespace

TEST(HVDirectoryOpen, CreatesTheDatabaseOnAFreshHome) {
    cf::test::TempHome home;
    const QString file = HVDirectory::defaultDirectoryFile();
    EXPECT_TRUE(file.startsWith(cf::Folders::commonAppData() + "/Halvane/Orvell v3/"));
    EXPECT_FALSE(QFileInfo::exists(file));
    HVDirectory directory;
    EXPECT_FALSE(directory.OpenDefaultDirectory(true)) << "False means opened";
    EXPECT_TRUE(directory.IsOpen());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(directory.Users().isEmpty());
}

TEST(HVDirectoryOpen, KeepsUsersBetweenRuns) {
    cf::test::TempHome home;
    {
        HVDirectory first;
        ASSERT_FALSE(first.OpenDefaultDirectory(true));
        ASSERT_TRUE(first.AddUser("alice", {{1, 10}}));
        // Closed before the second object opens, so the users read below come from the file and
        // not from memory.
        first.CloseDirectory();
        EXPECT_FALSE(first.IsOpen());
    }
    HVDirectory second;
    ASSERT_FALSE(second.OpenDefaultDirectory(true));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(second.Users(), (QList<cf::DirectoryUserEntry>{{"alice", {{1, 10}}}}));
}

TEST(HVDirectoryOpen, AFileThatIsNoDatabaseFailsAndIsReportedWhenAsked) {
    cf::test::TempHome home;
    // The file exists but lacks the SQLite header, so opening fails on its content and not on a
    // missing path.
    cf::test::writeFile(HVDirectory::defaultDirectoryFile(), QByteArray(4096, 'x'));
    cf::test::ScriptedPrompt prompt;
    HVDirectory quiet;
    EXPECT_TRUE(quiet.OpenDefaultDirectory(false)) << "True means it failed";
    EXPECT_TRUE(prompt.shown().isEmpty());
    HVDirectory loud;
    EXPECT_TRUE(loud.OpenDefaultDirectory(true));
    // The quiet attempt left the list empty, so this single prompt comes from the loud one.
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_EQ(prompt.shown().front().icon, cf::PromptIcon::Exclamation);
    EXPECT_TRUE(prompt.shown().front().text.startsWith("There was a problem opening the Halvane Directory"));
    EXPECT_FALSE(loud.IsOpen());
}

TEST(HVDirectoryOpen, RefusesADirectoryOfANewerSchema) {
    cf::test::TempHome home;
    {
        HVDirectory directory;
        ASSERT_FALSE(directory.OpenDefaultDirectory(false));
    }
    {
        // The scope above has ended, so the directory object is gone before the file is edited
        // through a separate connection.
        SQLite::Database db(HVDirectory::defaultDirectoryFile().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = 99");
    }
    HVDirectory directory;
    EXPECT_TRUE(directory.OpenDefaultDirectory(false));
}

TEST_P(CanEditCart, AnswersFromTheUsersRanges) {
    logInWithRanges({{100, 199}, {500, 500}, {1000, 1999}});
    const auto user = directory.CurrentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Name(), HVDirectory::osLoginName());
    EXPECT_EQ(user->Rights().CanEditCart(GetParam().cart), GetParam().allowed) << GetParam().cart;
}

// Both ends of a range count as inside: 199 is allowed by 100-199 and 200 is refused, while
// 500-500 admits 500 but neither 499 nor 501. Cart -150 shows that the sign matters, since 150 is
// allowed.
INSTANTIATE_TEST_SUITE_P(Ranges, CanEditCart,
                         ::testing::Values(EditCase{0, false}, EditCase{-150, false}, EditCase{99, false},
                                           EditCase{100, true}, EditCase{150, true}, EditCase{199, true},
                                           EditCase{200, false}, EditCase{499, false}, EditCase{500, true},
                                           EditCase{501, false}, EditCase{1999, true}, EditCase{2000, false}),
                         [](const auto& info) {
                             return "Cart" + std::to_string(info.index) +
                                    (info.param.allowed ? "Allowed" : "Refused");
                         });

// An empty list grants nothing; it does not mean unrestricted.
TEST_F(DirectoryTest, AUserWithNoRangesMayEditNothing) {
    logInWithRanges({});
    ASSERT_NE(directory.CurrentUser(), nullptr);
    EXPECT_FALSE(directory.CurrentUser()->Rights().CanEditCart(1));
}

TEST_F(DirectoryTest, AnUnknownOsUserIsRefusedAtLogIn) {
    // The directory is not empty and this entry covers a wide range, so the refusal depends on the
    // name alone.
    ASSERT_TRUE(directory.AddUser("somebody-else", {{1, 99999}}));
    directory.ApplicationName("Cartfeeder");
    EXPECT_EQ(directory.LoginTool("Cartfeeder3", "key", 2, "Cartfeeder", 0), cf::kLoginUnknownUser);
    EXPECT_EQ(directory.CurrentUser(), nullptr);
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_EQ(prompt.shown().front().icon, cf::PromptIcon::Exclamation);
    EXPECT_TRUE(prompt.shown().front().text.contains("'" + HVDirectory::osLoginName() + "'"));
}

TEST(HVDirectoryLogin, IsRefusedWhileTheDirectoryIsNotOpen) {
    cf::test::TempHome home;
    HVDirectory directory;
    EXPECT_EQ(directory.LoginTool("Cartfeeder3", "key", 2, "Cartfeeder", 0), cf::kLoginDirectoryNotOpen);
    EXPECT_EQ(directory.CurrentUser(), nullptr);
}

TEST_F(DirectoryTest, LogoutAndCloseLeaveNobodyLoggedIn) {
    logInWithRanges({{1, 10}});
    // Held across Logout: CurrentUser turns null, yet the rights behind this pointer must still
    // answer, here for cart 5 in 1-10.
    const auto heldByCaller = directory.CurrentUser();
    directory.Logout();
    EXPECT_EQ(directory.CurrentUser(), nullptr);
    EXPECT_TRUE(heldByCaller->Rights().CanEditCart(5)) << "a user handed out stays valid";
    directory.CloseDirectory();
    EXPECT_FALSE(directory.IsOpen());
    EXPECT_EQ(directory.LoginTool("Cartfeeder3", "key", 2, "Cartfeeder", 0), cf::kLoginDirectoryNotOpen);
}

TEST_F(DirectoryTest, RightsChangedWhileLoggedInApplyAtOnce) {
    logInWithRanges({{1, 10}});
    // Adding a name that is already stored replaces its ranges instead of extending them: cart 5
    // was allowed by 1-10 and is refused once 20-30 is in place. No new login is needed.
    ASSERT_TRUE(directory.AddUser(HVDirectory::osLoginName(), {{20, 30}}));
    EXPECT_FALSE(directory.CurrentUser()->Rights().CanEditCart(5));
    EXPECT_TRUE(directory.CurrentUser()->Rights().CanEditCart(25));
    // Removing the logged-in user also ends the session.
    ASSERT_TRUE(directory.RemoveUser(HVDirectory::osLoginName()));
    EXPECT_EQ(directory.CurrentUser(), nullptr);
}

TEST_F(DirectoryTest, SaveUsersIsAllOrNothing) {
    const QList<cf::DirectoryUserEntry> before{{"alice", {{1, 10}}}, {"bob", {{11, 20}, {30, 30}}}};
    ASSERT_TRUE(directory.SaveUsers(before));
    EXPECT_EQ(directory.Users(), before);

    // Each list opens with a valid carol and fails on its second entry: reversed ends, a repeated
    // name, a blank name. Saving entry by entry would leave carol behind or lose alice and bob,
    // which the comparison with the earlier list would show.
    const QList<QList<cf::DirectoryUserEntry>> refused{
        {{"carol", {{1, 5}}}, {"dave", {{9, 3}}}},
        {{"carol", {{1, 5}}}, {"carol", {{6, 9}}}},
        {{"carol", {{1, 5}}}, {"  ", {{6, 9}}}},
    };
    for (const auto& users : refused) {
        EXPECT_FALSE(directory.SaveUsers(users));
        EXPECT_EQ(directory.Users(), before);
    }
    // Adding a single user checks ranges too; 0-4 is refused because it starts at zero.
    EXPECT_FALSE(directory.AddUser("erin", {{0, 4}}));
    EXPECT_EQ(directory.Users(), before);
}

TEST_F(DirectoryTest, NamesAreStoredAsDataNotSql) {
    // The quote would end a string literal if the name were pasted into a statement; it has to
    // come back unchanged.
    const QString hostile = "x'); DROP TABLE Users; --";
    ASSERT_TRUE(directory.AddUser(hostile, {{1, 2}}));
    EXPECT_EQ(directory.Users(), (QList<cf::DirectoryUserEntry>{{hostile, {{1, 2}}}}));
}

TEST_F(DirectoryTest, UsageLogRecordsOneRowPerOpenAndClose) {
    cf::FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0)));
    // The clock is installed by pointer to a local, so it must be reset before the test returns.
    // Only EXPECT checks stand in between, because a failing ASSERT would leave early and skip the
    // reset.
    cf::setClock(&clock);
    // These values are set on the directory and reappear in each usage row, although the log calls
    // pass only the type and the application object.
    directory.ProfileName("Studio A");
    directory.ApplicationType(2);
    directory.ApplicationName("Cartfeeder");
    EXPECT_TRUE(directory.UsageLog().ApplicationOpened(2, QCoreApplication::instance()));
    // One hour in milliseconds, which moves the second row from 9:15 to 10:15.
    clock.advanceMs(3600 * 1000);
    directory.Logout();
    EXPECT_TRUE(directory.UsageLog().ApplicationClosed(2, QCoreApplication::instance()));
    cf::setClock(nullptr);

    const auto rows = directory.UsageEvents();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].event, "ApplicationOpened");
    EXPECT_EQ(rows[1].event, "ApplicationClosed");
    EXPECT_EQ(rows[0].time, QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0)));
    EXPECT_EQ(rows[1].time, QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0)));
    for (const auto& row : rows) {
        EXPECT_EQ(row.applicationType, 2);
        EXPECT_EQ(row.applicationName, "Cartfeeder");
        EXPECT_EQ(row.profileName, "Studio A");
        // Nobody logs in during this test, so the name recorded is the OS login name and does not
        // depend on a current user.
        EXPECT_EQ(row.userName, HVDirectory::osLoginName()) << "recorded also after log-out";
        EXPECT_EQ(row.processId, QCoreApplication::applicationPid());
    }
}

TEST(HVDirectoryUsageLog, AnswersFalseWhileTheDirectoryIsClosed) {
    cf::test::TempHome home;
    HVDirectory directory;
    EXPECT_FALSE(directory.UsageLog().ApplicationOpened(2, nullptr));
}

TEST_F(DirectoryTest, ShowSettingsDialogCallsTheInstalledDialogOrDoesNothing) {
    directory.ShowSettingsDialog(); // none installed: nothing happens
    int shown = 0;
    // The setter is static and the lambda captures locals by reference, so the dialog has to be
    // cleared before this test ends.
    HVDirectory::setSettingsDialog([&](HVDirectory& d) {
        ++shown;
        EXPECT_EQ(&d, &directory);
    });
    directory.ShowSettingsDialog();
    HVDirectory::setSettingsDialog({});
    directory.ShowSettingsDialog();
    // Three calls were made, but only the middle one had a dialog installed.
    EXPECT_EQ(shown, 1);
}
