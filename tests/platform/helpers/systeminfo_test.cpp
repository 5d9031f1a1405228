/*
 * Checks what SystemInfo reports through its shared instance: fixed Windows-style answers, values
 * that depend on the machine, and the memory use of the running process.
 */
#include "platform/helpers/systeminfo.h"
#include "platform/settings/folders.h"

#include <gtest/gtest.h>

using cf::SystemInfo;

TEST(SystemInfo, AnswersAsTheNtFamilyWithTheRealSystemBeside) {
    auto& info = SystemInfo::Instance();
    EXPECT_EQ(info.OSVersion().PlatformId, 2);
    EXPECT_EQ(info.OSVersionEx().ProductType, 1);
    EXPECT_FALSE(info.OSVersionEx().KernelVersion.isEmpty());
    EXPECT_FALSE(info.ComputerName().isEmpty());
    EXPECT_FALSE(info.ComputerName().contains('.'));
    EXPECT_TRUE(info.CheckMDAC(true, ""));
    EXPECT_TRUE(info.CheckInternetExplorer(true));
    EXPECT_TRUE(info.OrvellIniFolder().startsWith(cf::Folders::commonAppData() + "/"));
}

TEST(SystemInfo, ReadsTheProcessMemory) {
    const cf::ProcessMemory memory = SystemInfo::Instance().ProcessMemoryUsage();
    // The figures differ from run to run, so only lower bounds are checked, here 1048576 bytes.
    EXPECT_GT(memory.WorkingSet, 1024u * 1024u);
    EXPECT_GT(memory.PagefileUsage, 0u);
}
