#include "platform/ui/multimediasound.h"
#include "support/heldlookup.h"
#include "support/soundserver.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace cf;
using namespace cf::test;

namespace {

SoundRequest soundOf(const QString& file) {
    SoundRequest request;
    request.file = file;
    return request;
}

// What a player tells, heard on the test's thread, which stands for the window's.
class Heard {
public:
    explicit Heard(ISoundPlayer& player) {
        player.setStartHandler([this](SoundStart outcome) { mOutcomes.push_back(outcome); });
        player.setFinishedHandler([this] { ++mFinished; });
    }

    // The next outcome told. A play hears one within two seconds, so ten is a generous bound.
    std::optional<SoundStart> next() {
        if (!QTest::qWaitFor([this] { return mOutcomes.size() > mRead; }, 10000))
            return std::nullopt;
        return mOutcomes[mRead++];
    }

    size_t outcomes() const { return mOutcomes.size(); }

    bool waitForFinished(int count) {
        return QTest::qWaitFor([this, count] { return mFinished >= count; }, 10000);
    }
    int finished() const { return mFinished; }

private:
    std::vector<SoundStart> mOutcomes;
    size_t mRead = 0;
    int mFinished = 0;
};

class MultimediaSound : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(home.file("garbled.wav"), "no sound in here");
        WaveSpec silence;
        silence.amplitude = 0.0;
        silence.seconds = 0.3;
        writeWave(home.file("silence.wav"), silence);
    }

    SoundRequest silence() const { return soundOf(home.file("silence.wav")); }

    TempHome home;
};

} // namespace

// Every play answers at once and tells its outcome later: a file that cannot be decoded before any device
// is looked for, and a machine without a sound server as having no device.
TEST_F(MultimediaSound, TellsAFileItCannotDecodeAndAMissingDeviceThroughTheHandler) {
    SoundServerAddress nothingThere;
    MultimediaSoundOutput output;
    std::unique_ptr<ISoundPlayer> player = output.createPlayer();
    Heard heard(*player);
    EXPECT_FALSE(player->isPlaying());
    struct Case {
        const char* file;
        SoundStart outcome;
    };
    for (const Case& c :
         {Case{"garbled.wav", SoundStart::Unplayable}, Case{"silence.wav", SoundStart::NoDevice}}) {
        EXPECT_EQ(player->play(soundOf(home.file(c.file))), SoundStart::Starting) << c.file;
        EXPECT_TRUE(player->isPlaying()) << c.file;
        EXPECT_EQ(heard.next(), c.outcome) << c.file;
        EXPECT_FALSE(player->isPlaying()) << c.file;
    }
}

// Qt Multimedia on its own never looks again for a sound server that was not there at its first look; the
// output asks the server at every play.
TEST_F(MultimediaSound, PlaysToTheEndOnASoundServerStartedAfterTheFirstPlay) {
    if (!TestSoundServer::available())
        GTEST_SKIP() << "no pulseaudio program to play on";
    TestSoundServer server;
    auto output = std::make_unique<MultimediaSoundOutput>();
    std::unique_ptr<ISoundPlayer> player = output->createPlayer();
    Heard heard(*player);
    player->play(silence());
    EXPECT_EQ(heard.next(), SoundStart::NoDevice);
    ASSERT_TRUE(server.start());

    player->play(silence());
    ASSERT_EQ(heard.next(), SoundStart::Playing);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(heard.waitForFinished(1));
    EXPECT_FALSE(player->isPlaying());

    // A sound stopped is never told to have ended: the next one's end is the only one heard.
    player->play(silence());
    ASSERT_EQ(heard.next(), SoundStart::Playing);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    player->play(silence());
    ASSERT_EQ(heard.next(), SoundStart::Playing);
    EXPECT_TRUE(heard.waitForFinished(2));
    EXPECT_EQ(heard.finished(), 2);

    // A player let go while it plays takes its sound with it, and the close lets the device go in its time.
    player->play(silence());
    ASSERT_EQ(heard.next(), SoundStart::Playing);
    player.reset();
    output.reset();
    EXPECT_FALSE(MultimediaSoundOutput::workerLeftBehind());
}

// A lookup that hangs holds only the output's thread: the window's thread goes on (its timer fires), the
// play is told that the device does not answer, and so is another one while the lookup still hangs. Once the
// lookup returns, the plays given up are dropped unheard and the next play is answered as ever.
TEST_F(MultimediaSound, AHangingDeviceLookupNeverHoldsTheWindowsThread) {
    std::optional<TestSoundServer> server;
    std::optional<SoundServerAddress> nothingThere;
    if (TestSoundServer::available()) {
        server.emplace();
        ASSERT_TRUE(server->start());
    } else {
        nothingThere.emplace();
    }
    HeldDeviceLookup lookup(&MultimediaSoundOutput::findDefaultDevice);
    MultimediaSoundOutput output(lookup.finder());
    std::unique_ptr<ISoundPlayer> player = output.createPlayer();
    Heard heard(*player);
    int ticksWhileHeld = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { ticksWhileHeld += lookup.held() && lookup.entered() > 0; });
    ticker.start(10);

    EXPECT_EQ(player->play(silence()), SoundStart::Starting);
    EXPECT_EQ(heard.next(), SoundStart::NoAnswer);
    EXPECT_EQ(lookup.entered(), 1);
    EXPECT_GT(ticksWhileHeld, 0);
    EXPECT_FALSE(player->isPlaying());
    player->play(silence());
    EXPECT_EQ(heard.next(), SoundStart::NoAnswer);

    lookup.letGo();
    player->play(silence());
    EXPECT_EQ(heard.next(), server ? SoundStart::Playing : SoundStart::NoDevice);
    EXPECT_EQ(heard.outcomes(), 3u);
    EXPECT_EQ(lookup.entered(), 2) << "the play given up while it waited in line looked for nothing";
}

// A server that takes the connection and never answers is told within the play's wait, rather than after
// the half minute Qt Multimedia would wait for it.
TEST_F(MultimediaSound, ASoundServerThatHangsIsToldAsNotAnswering) {
    SilentSoundServer hangs;
    MultimediaSoundOutput output;
    std::unique_ptr<ISoundPlayer> player = output.createPlayer();
    Heard heard(*player);
    player->play(silence());
    EXPECT_EQ(heard.next(), SoundStart::NoAnswer);
    player.reset();
}

// Closing waits a moment for the output's thread, never for a device that hangs: the thread is left behind
// and said to be, so that the program ends without waiting for it either; once the device lets go, the
// thread ends by itself.
TEST_F(MultimediaSound, TheCloseLeavesAHungLookupBehind) {
    {
        SoundServerAddress nothingThere;
        MultimediaSoundOutput output;
        std::unique_ptr<ISoundPlayer> player = output.createPlayer();
        Heard heard(*player);
        player->play(silence());
        EXPECT_EQ(heard.next(), SoundStart::NoDevice);
    }
    EXPECT_FALSE(MultimediaSoundOutput::workerLeftBehind());

    HeldDeviceLookup lookup([] { return FoundSoundDevice{}; });
    auto output = std::make_unique<MultimediaSoundOutput>(lookup.finder());
    std::unique_ptr<ISoundPlayer> player = output->createPlayer();
    player->play(silence());
    ASSERT_TRUE(QTest::qWaitFor([&lookup] { return lookup.entered() == 1; }, 10000));
    player.reset();
    output.reset();
    EXPECT_TRUE(lookup.held());
    EXPECT_TRUE(MultimediaSoundOutput::workerLeftBehind());
    lookup.letGo();
    EXPECT_TRUE(QTest::qWaitFor([] { return !MultimediaSoundOutput::workerLeftBehind(); }, 10000));
}
