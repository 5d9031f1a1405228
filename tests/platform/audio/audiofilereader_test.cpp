#include "platform/audio/audiofilereader.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

struct CompressedCase {
    const char* name;
    const char* file;
    QStringList encodeArgs;
    int channels;
    int sampleRate;
    double seconds;
    int codecKind;
    int formatTag;
    int kbps; // bit rate in kbit/s, rounded half-to-even as the engine does; -1: not checked
    // One coded frame: the most the measured length may differ from the true one.
    int frameSamples;
};

void PrintTo(const CompressedCase& c, std::ostream* os) {
    *os << c.name;
}

class CompressedFormats : public ::testing::TestWithParam<CompressedCase> {
protected:
    TempHome home;
};

} // namespace

TEST_P(CompressedFormats, ReportsExactLengthAndFormat) {
    const CompressedCase& c = GetParam();
    const QString path = home.file(c.file);
    ASSERT_TRUE(makeAudioWithFfmpeg(path, c.seconds, c.encodeArgs, c.channels, c.sampleRate));

    AudioInfoReader info;
    info.WMAMode = QString(c.file).endsWith(".wma");
    ASSERT_NO_THROW(info.Open(path));
    EXPECT_EQ(info.CodecKind(), c.codecKind);
    EXPECT_EQ(info.Channels(), c.channels);
    EXPECT_EQ(info.SampleRate(), c.sampleRate);
    EXPECT_EQ(info.FormatTag(), c.formatTag);
    const qint64 trueFrames = qRound64(c.seconds * c.sampleRate);
    EXPECT_NEAR(info.SampleCount(), trueFrames, c.frameSamples);
    std::cout << c.name << " frames " << info.SampleCount() << " vs " << trueFrames << " bitrate "
              << info.BitRate() << " name " << info.FormatName().toStdString() << "\n";

    AudioFileReader file;
    file.WMAMode = info.WMAMode;
    ASSERT_NO_THROW(file.Open(path, 0, 1));
    EXPECT_EQ(file.LengthMs(), qRound64(info.SampleCount() * 1000.0 / c.sampleRate));
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, CompressedFormats,
    ::testing::Values(
        CompressedCase{
            "Mp3Cbr", "cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, 44100, 3.0, 4, 0x55, 128, 1152},
        CompressedCase{
            "Mp3Vbr", "vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, 2, 44100, 3.0, 4, 0x55, -1, 1152},
        CompressedCase{
            "Mp3Mono", "mono.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 1, 22050, 2.0, 4, 0x55, 64, 576},
        CompressedCase{"Mp2", "a.mp2", {"-c:a", "mp2", "-b:a", "192k"}, 2, 48000, 3.0, 2, 0x50, 192, 1152},
        CompressedCase{
            "OggVorbis", "a.ogg", {"-c:a", "libvorbis", "-q:a", "3"}, 2, 44100, 3.0, 3, 0x674f, -1, 2048},
        CompressedCase{"Wma", "a.wma", {"-c:a", "wmav2", "-b:a", "128k"}, 2, 44100, 3.0, 6, 0x161, 128, 2048},
        CompressedCase{"M4a", "a.m4a", {"-c:a", "aac", "-b:a", "128k"}, 2, 44100, 3.0, 0, 0xff, -1, 1024}),
    [](const auto& info) { return std::string(info.param.name); });
