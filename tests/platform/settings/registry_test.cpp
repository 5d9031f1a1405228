/*
 * Tests the Registry calls, which keep each hive in an INI file where a key path is the section
 * name and a value is a line in it. Tests write through Registry and read back the same way, and
 * one also opens the hive files with IniFile to check the layout. The cases cover how key paths
 * are matched, how subkeys are worked out from section names, what a deletion takes with it, and
 * writes from two threads to one hive.
 */
#include "platform/settings/folders.h"
#include "platform/settings/inifile.h"
#include "platform/settings/registry.h"
#include "support/temphome.h"

#include <gtest/gtest.h>
#include <thread>

using cf::Registry;
using cf::RegistryHive;

namespace {

const QString kTools = QStringLiteral("Software\\Halvane\\Orvell v3\\Tools");
const QString kProfiles = QStringLiteral("Software\\Halvane\\Orvell v3\\Profiles");

// The calls are static and have no object to reset, so a new home for each test is what keeps
// values from carrying over.
class RegistryTest : public ::testing::Test {
protected:
    cf::test::TempHome home;
};

} // namespace

TEST_F(RegistryTest, BothHivesRoundTripSeparately) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kTools, "LastProfile", "Studio A"));
    ASSERT_TRUE(
        Registry::writeString(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "DebugPath", "/var/dbg"));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "LastProfile", "Profile1"), "Studio A");
    // The same key and name in the other hive must give the default, which shows that the hives do
    // not fall through to each other.
    EXPECT_EQ(Registry::readString(RegistryHive::LocalMachine, kTools, "LastProfile", "Profile1"),
              "Profile1");
    EXPECT_EQ(Registry::readString(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "DebugPath", ""),
              "/var/dbg");
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, "SOFTWARE\\Halvane", "DebugPath", "none"),
              "none");

    // Each hive is a plain INI file at the place the folders service names.
    const cf::IniFile user(cf::Folders::registryFile(cf::Folders::Hive::CurrentUser));
    EXPECT_EQ(user.readString(kTools, "LastProfile", ""), "Studio A");
    const cf::IniFile machine(cf::Folders::registryFile(cf::Folders::Hive::LocalMachine));
    // Just the one section: reading the tools key from this hive earlier must not have created it.
    EXPECT_EQ(machine.sections(), QStringList({"SOFTWARE\\Halvane"}));
}

TEST_F(RegistryTest, KeyPathsAndValueNamesMatchRegardlessOfCaseAndStrayBackslashes) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kTools, "LastProfile", "Default"));
    // The third spelling has a leading, a doubled and a trailing backslash, all of which are
    // ignored when the key is looked up.
    for (const QString& key :
         {QString("SOFTWARE\\HALVANE\\ORVELL V3\\TOOLS"), QString("software\\halvane\\orvell v3\\tools"),
          QString("\\Software\\Halvane\\\\Orvell v3\\Tools\\")})
        EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, key, "lastprofile", ""), "Default")
            << key.toStdString();

    // Writing through another spelling replaces the value rather than adding a second key.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, "software\\HALVANE\\orvell V3\\tools",
                                      "LASTPROFILE", "Studio B"));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "LastProfile", ""), "Studio B");
    // The name keeps the spelling of the first write, although the second one used capitals.
    EXPECT_EQ(Registry::valueNames(RegistryHive::CurrentUser, kTools), QStringList({"LastProfile"}));
    EXPECT_EQ(Registry::subKeys(RegistryHive::CurrentUser, "Software\\Halvane\\Orvell v3"),
              QStringList({"Tools"}));
}

// Stricter than IniFile::readInt: the whole text has to be a number, so "5x" and "ten" give the
// default 7 rather than 5 and 0. 4294967295 is one below 2 to the power of 32 and becomes -1 in 32
// bits.
TEST_F(RegistryTest, ReadsNumbersWithTheirDefault) {
    const struct {
        const char* stored;
        qint32 read;
    } cases[] = {{"10", 10}, {"-1", -1}, {"4294967295", -1}, {"0", 0}, {"ten", 7}, {"", 7}, {"5x", 7}};
    for (const auto& c : cases) {
        ASSERT_TRUE(
            Registry::writeString(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "DebugMode", c.stored));
        EXPECT_EQ(Registry::readNumber(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "DebugMode", 7),
                  c.read)
            << c.stored;
    }
    EXPECT_EQ(Registry::readNumber(RegistryHive::LocalMachine, "SOFTWARE\\Halvane", "Missing", 3), 3);
}

TEST_F(RegistryTest, ListsTheDirectSubkeysOfAKey) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\Default", "Name", "Default"));
    // Only the deeper key is written. "studio b" must still be listed, as a step on the way to it,
    // while "Deep" must not.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\studio b\\Deep", "X", "1"));
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\Alpha", "Name", "Alpha"));
    // A key without values has to be remembered too, or it would be missing from the list.
    ASSERT_TRUE(Registry::createKey(RegistryHive::CurrentUser, kProfiles + "\\Empty"));
    // The same key as "Default" in another spelling, so it is listed once and in the form written
    // first.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\DEFAULT", "Other", "1"));
    // This path begins with the same text but belongs to the key "ProfilesOld". Comparing without
    // the separating backslash would wrongly list it here.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "Old\\Gone", "Name", "x"));
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles, "Count", "4")); // a value, no key

    // The names come back sorted: "Alpha" is first although it was written after "Default".
    EXPECT_EQ(Registry::subKeys(RegistryHive::CurrentUser, kProfiles),
              QStringList({"Alpha", "Default", "Empty", "studio b"}));
    EXPECT_EQ(Registry::subKeys(RegistryHive::CurrentUser, kProfiles.toUpper()),
              QStringList({"Alpha", "Default", "Empty", "studio b"}));
    EXPECT_EQ(Registry::subKeys(RegistryHive::CurrentUser, kProfiles + "\\Empty"), QStringList());
    EXPECT_EQ(Registry::subKeys(RegistryHive::LocalMachine, kProfiles), QStringList());
    EXPECT_TRUE(Registry::keyExists(RegistryHive::CurrentUser, kProfiles + "\\studio B"));
    EXPECT_TRUE(Registry::keyExists(RegistryHive::CurrentUser, "software\\halvane")); // a parent exists too
    EXPECT_FALSE(Registry::keyExists(RegistryHive::CurrentUser, kProfiles + "\\Nobody"));
}

TEST_F(RegistryTest, DeletingAValueLeavesTheRest) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kTools, "SendingToSMTPServer", "1"));
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kTools, "LastProfile", "Default"));
    ASSERT_TRUE(Registry::deleteValue(RegistryHive::CurrentUser, kTools.toLower(), "sendingtosmtpserver"));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "SendingToSMTPServer", "gone"), "gone");
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "LastProfile", ""), "Default");
    // Deleting a value that is not there succeeds, even when its key does not exist either.
    EXPECT_TRUE(Registry::deleteValue(RegistryHive::CurrentUser, kTools, "NeverThere"));
    EXPECT_TRUE(Registry::deleteValue(RegistryHive::CurrentUser, "No\\Such\\Key", "NeverThere"));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubtreeOnly) {
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\Default", "Name", "Default"));
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\Default\\Sub", "X", "1"));
    // Shares the beginning of its name with the deleted key but is a sibling, so it has to
    // survive.
    ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kProfiles + "\\DefaultOld", "Name", "Old"));
    ASSERT_TRUE(Registry::deleteKey(RegistryHive::CurrentUser, kProfiles + "\\DEFAULT"));
    EXPECT_EQ(Registry::subKeys(RegistryHive::CurrentUser, kProfiles), QStringList({"DefaultOld"}));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kProfiles + "\\Default\\Sub", "X", "gone"),
              "gone");
    // A lone backslash leaves no key name once stray backslashes are ignored, and such a path
    // would otherwise stand for everything in the hive.
    EXPECT_FALSE(Registry::deleteKey(RegistryHive::CurrentUser, "\\")); // never the whole hive
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kProfiles + "\\DefaultOld", "Name", ""), "Old");
}

TEST_F(RegistryTest, ValuesKeepTheirTextExactly) {
    // Blanks at the ends and surrounding quotes would be lost to the INI reader's trimming if
    // stored bare, and the last text is full of characters that mean something in an INI file.
    for (const QString& text : {QString(" Studio A "), QString("\"quoted\""), QString("C:\\Audio\\"),
                                QString::fromUtf8("Café ; # = [x]")}) {
        ASSERT_TRUE(Registry::writeString(RegistryHive::CurrentUser, kTools, "Value", text));
        EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "Value", ""), text)
            << text.toStdString();
    }
}

TEST_F(RegistryTest, ReportsAHiveThatCannotBeWritten) {
    // With a file in the folder's place the hive can be neither read nor written. Writing reports
    // the failure, while reading quietly gives the default.
    cf::test::writeFile(home.file("Registry"), "a file where the hive folder should be");
    EXPECT_FALSE(Registry::writeString(RegistryHive::CurrentUser, kTools, "LastProfile", "Default"));
    EXPECT_EQ(Registry::readString(RegistryHive::CurrentUser, kTools, "LastProfile", "Profile1"), "Profile1");
}

// The mail sender's mark is written beside the window's values: writes of two threads each keep the other's.
TEST_F(RegistryTest, WritesFromTwoThreadsKeepEachOthersValues) {
    // Both threads change the same hive file. If one could read it, add its value and save while
    // the other was doing the same, the later save would drop the earlier value. The prefixes keep
    // the names apart, so the count must be 2 * 40 = 80, and any loss makes it smaller.
    constexpr int kValues = 40;
    const auto writeAll = [](const QString& prefix) {
        for (int n = 0; n < kValues; ++n)
            Registry::writeString(RegistryHive::CurrentUser, kTools, prefix + QString::number(n), "x");
    };
    std::thread other(writeAll, QStringLiteral("Other"));
    writeAll(QStringLiteral("Mine"));
    // The count is right only after both writers are done, and a thread destroyed without being
    // joined would end the program.
    other.join();
    EXPECT_EQ(Registry::valueNames(RegistryHive::CurrentUser, kTools).size(), 2 * kValues);
}
