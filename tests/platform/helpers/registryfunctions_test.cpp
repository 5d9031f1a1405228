/*
 * Exercises the registry facade through its shared instance: values are written, read back with a
 * default and deleted, then strings are looked up in an INI file. The tests that store data create
 * a TempHome before their first call. A default that differs from the stored value tells a real
 * hit from a fallback.
 */
#include "platform/helpers/registryfunctions.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

using cf::RegistryFunctions;

namespace {

const QString kTools = QStringLiteral("Software\\Halvane\\Orvell v3\\Tools");

} // namespace

TEST(RegistryFunctions, IsOneSharedInstanceWithTheWindowsHiveHandles) {
    EXPECT_EQ(&RegistryFunctions::Instance(), &RegistryFunctions::Instance());
    // Both handles have the top bit set, so the cast to 32 unsigned bits lets them be compared
    // whatever sign and width the constants have.
    EXPECT_EQ(static_cast<quint32>(RegistryFunctions::HKeyCurrentUser), 0x80000001u);
    EXPECT_EQ(static_cast<quint32>(RegistryFunctions::HKeyLocalMachine), 0x80000002u);
}

TEST(RegistryFunctions, WritesReadsAndDeletesValues) {
    cf::test::TempHome home;
    auto& registry = RegistryFunctions::Instance();
    EXPECT_EQ(registry.ReadString(RegistryFunctions::HKeyCurrentUser, kTools, "LastProfile", "Profile1"),
              "Profile1");
    EXPECT_TRUE(registry.WriteString(RegistryFunctions::HKeyCurrentUser, kTools, "LastProfile", "Studio A",
                                     "Profile1"));
    // Key and value name come in another case than they were written in, so this passes only if
    // the lookup ignores case in both.
    EXPECT_EQ(
        registry.ReadString(RegistryFunctions::HKeyCurrentUser, kTools.toUpper(), "lastprofile", "Profile1"),
        "Studio A");

    registry.WriteString(RegistryFunctions::HKeyLocalMachine, "SOFTWARE\\Halvane", "DebugMode", "10", "");
    EXPECT_EQ(registry.ReadNumber(RegistryFunctions::HKeyLocalMachine, "SOFTWARE\\Halvane", "DebugMode", 0),
              10);
    // The 10 written to the machine hive must not show through the user hive, so the default 0
    // comes back.
    EXPECT_EQ(registry.ReadNumber(RegistryFunctions::HKeyCurrentUser, "SOFTWARE\\Halvane", "DebugMode", 0),
              0);

    EXPECT_TRUE(registry.DeleteValue(RegistryFunctions::HKeyCurrentUser, kTools, "LastProfile"));
    EXPECT_EQ(registry.ReadString(RegistryFunctions::HKeyCurrentUser, kTools, "LastProfile", "Profile1"),
              "Profile1");
}

TEST(RegistryFunctions, ReadsIniStringsWithTheirDefault) {
    cf::test::TempHome home;
    const QString file = home.file("Importer.ini");
    cf::test::writeFile(file, "[SMTPServer]\r\nAddress = \"mail.example.org\"\r\n");
    auto& registry = RegistryFunctions::Instance();
    // Section and key match in any case, and the spaces around the equals sign and the quotes are
    // not part of the value.
    EXPECT_EQ(registry.ReadINIString("smtpserver", "ADDRESS", "", file), "mail.example.org");
    EXPECT_EQ(registry.ReadINIString("SMTPServer", "LoginName", "nobody", file), "nobody");
    EXPECT_EQ(registry.ReadINIString("SMTPServer", "Address", "none", home.file("missing.ini")), "none");
}
