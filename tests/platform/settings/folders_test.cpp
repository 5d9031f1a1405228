/*
 * Checks which paths Folders gives for application data, the Windows folder and the two registry
 * files, first under CARTFEEDER_HOME and then under the XDG variables. It also covers the program
 * folder, which can be redirected for the whole process.
 */
#include "platform/settings/folders.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

using cf::Folders;

TEST(Folders, EverythingLiesUnderCartfeederHomeWhenSet) {
    cf::test::TempHome home;
    const QString base = home.path();
    for (const QString& folder : {Folders::commonAppData(), Folders::windowsFolder(),
                                  Folders::registryFile(Folders::Hive::CurrentUser),
                                  Folders::registryFile(Folders::Hive::LocalMachine)})
        EXPECT_TRUE(folder.startsWith(base + "/")) << folder.toStdString();
    // If both hives shared a file, a value written to one would turn up in the other.
    EXPECT_NE(Folders::registryFile(Folders::Hive::CurrentUser),
              Folders::registryFile(Folders::Hive::LocalMachine));
}

TEST(Folders, FallsBackToXdgFoldersWhenHomeUnset) {
    cf::test::TempHome home; // restores the variable afterwards
    qunsetenv("CARTFEEDER_HOME");
    // Data and configuration get different folders, so mixing up the two variables would fail the
    // checks.
    qputenv("XDG_DATA_HOME", (home.path() + "/xdg-data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/xdg-config").toLocal8Bit());
    EXPECT_TRUE(Folders::commonAppData().startsWith(home.path() + "/xdg-data/cartfeeder"));
    EXPECT_TRUE(
        Folders::registryFile(Folders::Hive::CurrentUser).startsWith(home.path() + "/xdg-config/cartfeeder"));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(Folders, BesideProgramCanBeRedirected) {
    const QString original = Folders::besideProgram();
    EXPECT_FALSE(original.isEmpty());
    Folders::setBesideProgram("/tmp/somewhere/");
    EXPECT_EQ(Folders::besideProgram(), "/tmp/somewhere");
    // An empty path ends the redirection. Without this the setting would last into later tests.
    Folders::setBesideProgram({});
    EXPECT_EQ(Folders::besideProgram(), original);
}
