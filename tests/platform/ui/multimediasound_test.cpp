#include "platform/ui/multimediasound.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

SoundRequest soundOf(const QString& file) {
    SoundRequest request;
    request.file = file;
    return request;
}

} // namespace

// The real output on whatever this machine has: a file it cannot decode is refused before any device is
// looked for; with a device, digital silence plays to its end, and a stop ends it without the end being
// told; without one, the answer says so and nothing plays.
TEST(MultimediaSound, PlaysSilenceOrTellsThereIsNoDevice) {
    TempHome home;
    writeFile(home.file("garbled.wav"), "no sound in here");
    WaveSpec silence;
    silence.amplitude = 0.0;
    silence.seconds = 0.3;
    writeWave(home.file("silence.wav"), silence);

    MultimediaSoundOutput output;
    std::unique_ptr<ISoundPlayer> player = output.createPlayer();
    int finished = 0;
    player->setFinishedHandler([&finished] { ++finished; });
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->play(soundOf(home.file("garbled.wav"))), SoundStart::Unplayable);
    EXPECT_FALSE(player->isPlaying());

    const SoundStart answer = player->play(soundOf(home.file("silence.wav")));
    if (answer == SoundStart::NoDevice) {
        EXPECT_FALSE(player->isPlaying());
        return;
    }
    ASSERT_EQ(answer, SoundStart::Playing);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished > 0; }, 10000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player->isPlaying());

    ASSERT_EQ(player->play(soundOf(home.file("silence.wav"))), SoundStart::Playing);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(player->play(soundOf(home.file("silence.wav"))), SoundStart::Playing);
    player.reset();
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(finished, 1);
}
