/*
 * Checks that DatabaseChooser lists the station databases in a folder and answers with the name of
 * the chosen one, or with an empty string when there is no valid choice. Each test starts with
 * three databases, one of them offline, and a stray text file. The static chooser stands in for
 * the window.
 */
#include "platform/stationdb/databasechooser.h"
#include "stationdbtestsupport.h"

namespace cf::test {
namespace {

class DatabaseChooserTest : public StationDbTest {
protected:
    // The base setup has to run first, because it prepares the folder and the "Main" database that
    // the expected lists contain.
    void SetUp() override {
        StationDbTest::SetUp();
        ASSERT_TRUE(StationDatabase::Create(folder(), "Archive", ""));
        ASSERT_TRUE(StationDatabase::Create(folder(), "Backup", "Backup Library"));
        ASSERT_TRUE(StationDatabase::SetOffline(folder(), "Backup", true));
        // Lies beside the databases and must not be listed as one.
        writeFile(folder() + "/notes.txt", "not a database");
    }
    // The chooser is static and one test's lambda refers to a local variable, so it must not stay
    // installed after the test.
    void TearDown() override { DatabaseChooser::setChooser({}); }

    QString choose() {
        DatabaseChooser chooser;
        return chooser.ChooseDatabase(22, QString(), "SQLite", 0, nullptr, 0);
    }
};

TEST_F(DatabaseChooserTest, ListsEveryDatabaseByDisplayNameSorted) {
    const QList<DatabaseEntry> expected{
        {"Archive", "Archive"}, {"Backup", "Backup"}, {"Main", "Main Station"}};
    // An offline database is listed by its name: it is there, only not to be opened now.
    EXPECT_EQ(DatabaseChooser::Databases(QString(), "SQLite"), expected);
    // An unsupported database type and a folder without databases both give an empty list rather
    // than an error.
    EXPECT_TRUE(DatabaseChooser::Databases(QString(), "Oracle").isEmpty());
    EXPECT_TRUE(DatabaseChooser::Databases(home.file("empty"), "").isEmpty());
}

TEST_F(DatabaseChooserTest, WithoutAWindowTheAnswerIsACancel) {
    EXPECT_EQ(choose(), "");
    DatabaseChooser::setChooser([](const QList<DatabaseEntry>&, QObject*) { return std::nullopt; });
    EXPECT_EQ(choose(), "");
}

TEST_F(DatabaseChooserTest, AnswersTheListedDatabaseTheWindowChose) {
    QList<DatabaseEntry> shown;
    DatabaseChooser::setChooser(
        [&](const QList<DatabaseEntry>& databases, QObject*) -> std::optional<QString> {
            shown = databases;
            return QString("Main");
        });
    EXPECT_EQ(choose(), "Main");
    EXPECT_EQ(shown.size(), 3);
    DatabaseChooser::setChooser([](const QList<DatabaseEntry>&, QObject*) { return QString(); });
    EXPECT_EQ(choose(), "");
    // An answer counts only if it is in the list, so a path that leads to an existing database by
    // another way is treated like a cancel.
    DatabaseChooser::setChooser([](const QList<DatabaseEntry>&, QObject*) { return QString("../Main"); });
    EXPECT_EQ(choose(), "");
}

} // namespace
} // namespace cf::test
