#include "engine/multimediaapi.h"
#include "engine/multimedianctadditions.h"
#include "platform/helpers/generalfunctions.h"
#include "runtime/debugtrace.h"
#include "support/casename.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

struct TypeCase {
    const char* name;
    std::int32_t type;
};

class AudioFileTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AudioFileTypeTest, ComesFromTheExtension) {
    EXPECT_EQ(GetAudioFileType(QString("/music/") + GetParam().name), GetParam().type) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Extensions, AudioFileTypeTest,
                         ::testing::Values(TypeCase{"SONG.WAV", 2}, TypeCase{"a.Mp3", 4},
                                           TypeCase{"b.ogg", 8}, TypeCase{"c.wma", 16}, TypeCase{"d.mp2", 32},
                                           TypeCase{"e.m4a", 32768}, TypeCase{"e.AAC", 32768},
                                           TypeCase{"f.zip", 1}, TypeCase{"noextension", 1},
                                           TypeCase{"x.mpc", 1}, TypeCase{"dots.in.name.wav", 2},
                                           TypeCase{".wav", 1}, TypeCase{"folder.wav/file", 1}),
                         cf::test::NamedBy<TypeCase>([](const TypeCase& c) { return c.name; }));

class AudioInspection : public ::testing::Test {
protected:
    void SetUp() override {
        GeneralFunctions::Instance().SetDebugMode(0);
        ResetDebugTraceForTests();
    }
    QString path(const QString& name) const { return home.file(name); }
    TempHome home;
};

TEST_F(AudioInspection, WaveDurationIsDataSizeOverAverageBytes) {
    writeWave(path("ten.wav"), {.channels = 2, .sampleRate = 44100, .bitsPerSample = 16, .seconds = 10.0});
    EXPECT_FLOAT_EQ(GetWaveDuration(path("ten.wav")), 10.0f);
}

TEST_F(AudioInspection, DataChunkBeforeFormatChunkGivesTheSameLength) {
    const WaveSpec spec{.channels = 1, .sampleRate = 8000, .bitsPerSample = 16, .seconds = 2.0};
    writeFile(path("reversed.wav"),
              riffWave({riffChunk("data", sineSamples(spec)), riffChunk("fmt ", fmtBody(1, 1, 8000, 16))}));
    EXPECT_FLOAT_EQ(GetWaveDuration(path("reversed.wav")), 2.0f);
}

TEST_F(AudioInspection, SixteenByteFormatChunkLeavesTheLastFieldZero) {
    const WaveSpec spec{.channels = 2, .sampleRate = 22050, .bitsPerSample = 16, .seconds = 0.5};
    writeFile(path("short.wav"), riffWave({riffChunk("fmt ", fmtBody(1, 2, 22050, 16, 16)),
                                           riffChunk("data", sineSamples(spec))}));
    WaveFormatRecord format;
    format.ExtraSize = 77;
    std::int32_t dataSize = 0;
    ASSERT_EQ(ReadWaveHeader(path("short.wav"), format, dataSize), 0);
    EXPECT_EQ(format.ExtraSize, 0);
    EXPECT_EQ(format.Channels, 2);
    EXPECT_EQ(dataSize, sineSamples(spec).size());
}

TEST_F(AudioInspection, ZeroByteFileIsUnknownEverywhere) {
    writeFile(path("empty.wav"), {});
    WaveFormatRecord format;
    std::int32_t dataSize = 5;
    std::int32_t samples = 9;
    EXPECT_EQ(ReadWaveHeader(path("empty.wav"), format, dataSize), -1);
    EXPECT_EQ(dataSize, 0);
    EXPECT_EQ(GetWaveDuration(path("empty.wav")), 0.0f);
    EXPECT_EQ(GetAudioLengthNCT(path("empty.wav")), -1.0);
    EXPECT_EQ(GetAudioFileFormatNCT(path("empty.wav"), samples, false), nullptr);
}

TEST_F(AudioInspection, WaveFormatComesFromItsHeaderWithRealBitsPerSample) {
    struct Case {
        int bits;
        int channels;
    };
    for (const Case c : {Case{16, 2}, Case{24, 2}, Case{8, 1}}) {
        const QString file = path(QString("w%1.wav").arg(c.bits));
        writeWave(file,
                  {.channels = c.channels, .sampleRate = 32000, .bitsPerSample = c.bits, .seconds = 1.0});
        std::int32_t samples = 0;
        const auto format = GetAudioFileFormatNCT(file, samples, false);
        ASSERT_NE(format, nullptr) << c.bits;
        EXPECT_EQ(format->FileType, 2);
        EXPECT_EQ(format->Channels, c.channels);
        EXPECT_EQ(format->SampleRate, 32000);
        EXPECT_EQ(format->FormatTag, 1);
        EXPECT_EQ(format->BitsPerSample, c.bits);
        EXPECT_EQ(format->BitRate, 0);
        EXPECT_TRUE(format->FormatName.isEmpty());
    }
}

TEST_F(AudioInspection, RenamedTwentyFourBitWaveStillReportsTwentyFourBits) {
    writeWave(path("hidden.mp3"), {.channels = 2, .sampleRate = 44100, .bitsPerSample = 24, .seconds = 1.0});
    std::int32_t samples = 0;
    const auto format = GetAudioFileFormatNCT(path("hidden.mp3"), samples, false);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->FileType, 2);
    EXPECT_EQ(format->BitsPerSample, 24);
}

TEST_F(AudioInspection, CompressedFormatsAndLengths) {
    struct Case {
        const char* name;
        QStringList args;
        std::int32_t type;
        int bitRate;   // 0: not checked
        int frameSize; // samples per coded frame: lengths are exact to within one
    };
    const QList<Case> cases = {
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 4, 128, 1152},
        {"layer2.mp2", {"-c:a", "mp2", "-b:a", "192k"}, 32, 192, 1152},
        {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "3"}, 8, 0, 2048},
        {"media.wma", {"-c:a", "wmav2", "-b:a", "128k"}, 16, 128, 2048},
        {"mpeg.mpc", {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3"}, 4, 64, 1152},
    };
    for (const Case& c : cases) {
        const QString file = path(c.name);
        ASSERT_TRUE(makeAudioWithFfmpeg(file, 3.0, c.args)) << c.name;
        std::int32_t samples = 0;
        const auto format = GetAudioFileFormatNCT(file, samples, false);
        ASSERT_NE(format, nullptr) << c.name;
        EXPECT_EQ(format->FileType, c.type) << c.name;
        EXPECT_EQ(format->BitsPerSample, 16) << c.name;
        EXPECT_EQ(format->Channels, 2) << c.name;
        EXPECT_EQ(format->SampleRate, 44100) << c.name;
        if (c.bitRate) {
            EXPECT_EQ(format->BitRate, c.bitRate) << c.name;
        }
        EXPECT_FALSE(format->FormatName.isEmpty()) << c.name;
        EXPECT_NEAR(samples, 3 * 44100, c.frameSize) << c.name;
        EXPECT_NEAR(GetAudioLengthNCT(file), 3.0, c.frameSize / 44100.0 + 0.001) << c.name;
        EXPECT_EQ(format->WMAFlag, c.type == 16) << c.name;
    }
}

TEST_F(AudioInspection, DetailedWindowsMediaFormatIsSetInOneCall) {
    ASSERT_TRUE(makeAudioWithFfmpeg(path("d.wma"), 1.0, {"-c:a", "wmav2", "-b:a", "96k"}, 1, 22050));
    std::int32_t samples = 0;
    const auto format = GetAudioFileFormatNCT(path("d.wma"), samples, true);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->FileType, 16);
    EXPECT_EQ(format->Channels, 1);
    EXPECT_EQ(format->SampleRate, 22050);
    EXPECT_EQ(format->BitRate, 96);
}

TEST_F(AudioInspection, ConvertibleFilesHaveALengthButNoFormat) {
    GeneralFunctions::Instance().SetDebugMode(5);
    GeneralFunctions::Instance().SetDebugPath(path("trace/"));
    ASSERT_TRUE(makeAudioWithFfmpeg(path("tune.m4a"), 2.0, {"-c:a", "aac", "-b:a", "96k"}));
    std::int32_t samples = 7;
    EXPECT_EQ(GetAudioFileFormatNCT(path("tune.m4a"), samples, false), nullptr);
    EXPECT_NEAR(GetAudioLengthNCT(path("tune.m4a")), 2.0, 0.03);
    const QStringList traces = QDir(path("trace")).entryList(QDir::Files);
    ASSERT_EQ(traces.size(), 1);
    EXPECT_TRUE(readFile(path("trace/") + traces.first()).contains("(Requires MF Conversion first)"));
}

TEST_F(AudioInspection, UnreadableCompressedFileHasNoFormatAndNoLength) {
    writeFile(path("noise.mp3"), QByteArray(4096, '\x5a'));
    std::int32_t samples = 0;
    EXPECT_EQ(GetAudioFileFormatNCT(path("noise.mp3"), samples, false), nullptr);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(GetAudioLengthNCT(path("noise.mp3")), -1.0);
}

} // namespace
