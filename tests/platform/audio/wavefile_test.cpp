#include "platform/audio/wavefile.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

class WaveFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = "x.wav") {
        const QString path = home.file(name);
        writeFile(path, bytes);
        return path;
    }
    TempHome home;
};

} // namespace

TEST_F(WaveFileTest, ReadsPlainStereo16BitHeader) {
    WaveSpec spec;
    spec.seconds = 2.0;
    const QString path = write(makeWave(spec));
    WaveHeader header;
    ASSERT_EQ(readWaveHeader(path, header), kWaveHeaderRead);
    EXPECT_EQ(header.Format.FormatTag, 1);
    EXPECT_EQ(header.Format.Channels, 2);
    EXPECT_EQ(header.Format.SamplesPerSec, 44100u);
    EXPECT_EQ(header.Format.BitsPerSample, 16);
    EXPECT_EQ(header.DataSize, 2u * 44100 * 4);
    EXPECT_FLOAT_EQ(waveDurationSeconds(path), 2.0f);
}
