#include "platform/ui/soundserver.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

// The answer comes as soon as the server has said something: the waits here are only upper bounds.
TEST(SoundServer, TellsOneThatIsNotThereFromOneThatHangs) {
    {
        SoundServerAddress nothingThere;
        EXPECT_EQ(askSoundServer(std::chrono::seconds(10)), SoundServerState::Absent);
    }
    SilentSoundServer hangs;
    EXPECT_EQ(askSoundServer(std::chrono::milliseconds(200)), SoundServerState::Silent);
}

TEST(SoundServer, OneStartedAfterAnEarlierLookIsFound) {
    if (!TestSoundServer::available())
        GTEST_SKIP() << "no pulseaudio program to answer";
    TestSoundServer server;
    EXPECT_EQ(askSoundServer(std::chrono::seconds(10)), SoundServerState::Absent);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(askSoundServer(std::chrono::seconds(10)), SoundServerState::Answers);
}
