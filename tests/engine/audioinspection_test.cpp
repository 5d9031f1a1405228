#include "checkertestsupport.h"
#include "engine/checkresources.h"
#include "engine/multimediaapi.h"
#include "engine/multimedianctadditions.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/audiopeak.h"
#include "platform/files/filelook.h"
#include "platform/helpers/generalfunctions.h"
#include "runtime/debugtrace.h"
#include "support/casename.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <functional>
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
    std::int64_t dataSize = 0;
    ASSERT_EQ(ReadWaveHeader(path("short.wav"), format, dataSize), 0);
    EXPECT_EQ(format.ExtraSize, 0);
    EXPECT_EQ(format.Channels, 2);
    EXPECT_EQ(dataSize, sineSamples(spec).size());
}

TEST_F(AudioInspection, ZeroByteFileIsUnknownEverywhere) {
    writeFile(path("empty.wav"), {});
    WaveFormatRecord format;
    std::int64_t dataSize = 5;
    std::int64_t samples = 9;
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
        std::int64_t samples = 0;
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
    std::int64_t samples = 0;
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
        std::int64_t samples = 0;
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
    std::int64_t samples = 0;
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
    std::int64_t samples = 7;
    EXPECT_EQ(GetAudioFileFormatNCT(path("tune.m4a"), samples, false), nullptr);
    EXPECT_NEAR(GetAudioLengthNCT(path("tune.m4a")), 2.0, 0.03);
    const QStringList traces = QDir(path("trace")).entryList(QDir::Files);
    ASSERT_EQ(traces.size(), 1);
    EXPECT_TRUE(readFile(path("trace/") + traces.first()).contains("(Requires MF Conversion first)"));
}

TEST_F(AudioInspection, UnreadableCompressedFileHasNoFormatAndNoLength) {
    writeFile(path("noise.mp3"), QByteArray(4096, '\x5a'));
    std::int64_t samples = 0;
    EXPECT_EQ(GetAudioFileFormatNCT(path("noise.mp3"), samples, false), nullptr);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(GetAudioLengthNCT(path("noise.mp3")), -1.0);
}

// One row per kind of file the tool measures, each of programme-like content at an odd length.
struct MeasureCase {
    const char* name;
    const char* file;
    Programme programme;
    double seconds;
    int channels;
    int sampleRate;
    QStringList encodeArgs;
    // The format the import decision reads: its type (0: none, for the kinds that need a conversion first)
    // and bits per sample.
    std::int32_t type;
    int bits;
    // True where the file declares where its audio ends, short of the codec's last frame (an MP4 edit
    // list), while the ffmpeg command decodes that frame's padding all the same: the length is the declared
    // one, which is the source's.
    bool endDeclared = false;
    // True where the ffmpeg command writes raw MPEG layer 2 frames (at the bit rate its "-b:a" names) that
    // the test then wraps into a broadcast WAVE with bext, fact and mext chunks.
    bool inBroadcastWave = false;
    // Where set, the programme is first encoded with these arguments into a file of this name, and the file
    // measured is converted from it with encodeArgs.
    const char* source = nullptr;
    QStringList sourceEncodeArgs = {};
    // Where set, the file is no programme but an RF64 of this many bytes of digital silence, left as a hole
    // in the file, which takes no room on the disk; nothing reads it through.
    qint64 sparseBytes = 0;
};

void PrintTo(const MeasureCase& c, std::ostream* out) {
    *out << c.name;
}

// Writes the row's file at the path.
void makeMeasured(const MeasureCase& c, const QString& file) {
    if (c.sparseBytes > 0) {
        // Digital silence, which a file may leave as a hole: nothing of it takes room on the disk.
        const QByteArray head = rf64Wave({ds64Chunk({.formSize = quint64(c.sparseBytes) + 72,
                                                     .dataSize = quint64(c.sparseBytes),
                                                     .sampleCount = quint64(c.sparseBytes) / 4}),
                                          riffChunk("fmt ", fmtBody(1, c.channels, c.sampleRate, 16)),
                                          riffChunk("data", {}, 0xFFFFFFFF)});
        ASSERT_EQ(head.size(), 80);
        writeFile(file, head);
        ASSERT_TRUE(QFile(file).resize(head.size() + c.sparseBytes));
    } else if (c.source) {
        const QString source = QFileInfo(file).dir().filePath(c.source);
        ASSERT_TRUE(makeProgrammeWithFfmpeg(source, c.programme, c.seconds, c.sourceEncodeArgs, c.channels,
                                            c.sampleRate));
        ASSERT_TRUE(transcodeWithFfmpeg(source, file, c.encodeArgs));
    } else {
        ASSERT_TRUE(
            makeProgrammeWithFfmpeg(file, c.programme, c.seconds, c.encodeArgs, c.channels, c.sampleRate));
    }
    if (c.inBroadcastWave) {
        const int bitRate = c.encodeArgs.value(c.encodeArgs.indexOf("-b:a") + 1).chopped(1).toInt() * 1000;
        writeFile(file, broadcastMpegWave(readFile(file), c.channels, c.sampleRate, bitRate));
    }
}

class ProgrammeMeasurement : public AudioInspection, public ::testing::WithParamInterface<MeasureCase> {};

// A cart's length and end marker come from these figures: a length short of what a player decodes cuts the
// end off every play, and a peak missed among samples left uncounted clips the normalised cart.
TEST_P(ProgrammeMeasurement, AgreesWithAFullDecodeWithinAMillisecond) {
    const MeasureCase& c = GetParam();
    const QString file = path(c.file);
    const bool sparse = c.sparseBytes > 0;
    makeMeasured(c, file);
    // Of a sparse file only the last second is decoded: it ends where the decode of it from there ends.
    const double skipped = sparse ? c.seconds - 1 : 0.0;
    const FullDecode decoded = decodeWithFfmpeg(file, path("decoded.wav"), skipped);
    ASSERT_GT(decoded.frames, 0);
    const double oneMs = decoded.sampleRate / 1000.0;
    const qint64 frames = c.endDeclared ? qRound64(c.seconds * decoded.sampleRate) : decoded.frames;
    const double seconds = double(frames) / decoded.sampleRate;
    if (c.endDeclared) {
        // The ffmpeg command leaves out the encoder delay and what comes before the edit list's start, but
        // plays the last frame whole: it runs past the declared end by that frame's padding alone.
        EXPECT_GE(decoded.frames, frames);
        EXPECT_LT(decoded.frames - frames, 1024);
    }
    // Lengths are single-precision seconds: past some hours their step is above a millisecond.
    const double tolerance = std::max(0.001, double(std::nextafter(float(seconds), 1e9f) - float(seconds)));

    AudioFactsCache cache;
    EXPECT_NEAR(cache.Length(file, FileLook::at(file)), seconds, tolerance) << "the import decision's";
    EXPECT_NEAR(audioFileLengthSeconds(file), seconds, tolerance) << "the cart store's";

    std::int64_t samples = 0;
    const auto format = GetAudioFileFormatNCT(file, samples, false);
    if (c.type == 0) {
        EXPECT_EQ(format, nullptr);
    } else {
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->FileType, c.type);
        EXPECT_EQ(format->BitsPerSample, c.bits);
        EXPECT_EQ(format->Channels, c.channels);
        EXPECT_NEAR(samples, frames, oneMs);
    }

    // The decision tells the format from the same reading that gave the length.
    const AudioFormatFacts told = cache.Format(file, FileLook::at(file));
    EXPECT_EQ(told.bits, format ? std::optional<int>(format->BitsPerSample) : std::nullopt);
    EXPECT_FALSE(told.undecodable);
    WaveHeader wave;
    const bool readThrough = GetAudioFileType(file) != kAudioTypeWave ||
                             (readWaveHeader(file, wave) == kWaveHeaderRead && waveLengthNeedsDecoding(wave));
    if (readThrough && !RequiresMFConversion(file)) {
        EXPECT_EQ(cache.Readings(), 1u);
    }
    if (sparse) {
        // The store measures the length before it reads the audio for its levels, stopped at once here.
        const AudioMeasure measured = measureAudioLengthAndPeak(file, [](int) { return false; });
        EXPECT_TRUE(measured.Peak.Cancelled);
        EXPECT_EQ(measured.Length, audioFileLengthSeconds(file));
        return;
    }

    const AudioPeak peak = measureAudioPeak(file);
    EXPECT_NEAR(peak.Frames, frames, oneMs);
    EXPECT_NEAR(peak.Peak, measureAudioPeak(path("decoded.wav")).Peak, 1e-6);
    // The store's single pass keeps exactly the length a later re-check will measure.
    const AudioMeasure once = measureAudioLengthAndPeak(file);
    EXPECT_EQ(once.Length, audioFileLengthSeconds(file));
    EXPECT_EQ(once.Peak.Peak, peak.Peak);
    EXPECT_EQ(once.Peak.Frames, peak.Frames);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ProgrammeMeasurement,
    ::testing::Values(
        MeasureCase{
            "Wave16Speech", "speech.wav", Programme::Speech, 3.37, 2, 44100, {"-c:a", "pcm_s16le"}, 2, 16},
        MeasureCase{"Wave8Clicks",
                    "clicks.wav",
                    Programme::ClicksInSilence,
                    2.81,
                    1,
                    22050,
                    {"-c:a", "pcm_u8"},
                    2,
                    8},
        MeasureCase{"Mp3CbrMusic",
                    "music.mp3",
                    Programme::Music,
                    4.14,
                    2,
                    44100,
                    {"-c:a", "libmp3lame", "-b:a", "128k"},
                    4,
                    16},
        MeasureCase{"Mp3VbrSpeech",
                    "speech.mp3",
                    Programme::Speech,
                    3.37,
                    1,
                    22050,
                    {"-c:a", "libmp3lame", "-q:a", "4"},
                    4,
                    16},
        // Without the LAME header the encoder delay is not declared: a player plays it as audio too.
        MeasureCase{"Mp3WithoutLameHeaderNoise",
                    "noise.mp3",
                    Programme::NoiseBursts,
                    2.9,
                    2,
                    48000,
                    {"-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0"},
                    4,
                    16},
        MeasureCase{"Mp2Music",
                    "music.mp2",
                    Programme::Music,
                    3.3,
                    2,
                    48000,
                    {"-c:a", "mp2", "-b:a", "192k"},
                    32,
                    16},
        MeasureCase{"OggVorbisMusic",
                    "music.ogg",
                    Programme::Music,
                    4.14,
                    2,
                    44100,
                    {"-c:a", "libvorbis", "-q:a", "3"},
                    8,
                    16},
        MeasureCase{"OggVorbisSpeech",
                    "speech.ogg",
                    Programme::Speech,
                    3.37,
                    1,
                    22050,
                    {"-c:a", "libvorbis", "-q:a", "1"},
                    8,
                    16},
        MeasureCase{"OggVorbisClicks",
                    "clicks.ogg",
                    Programme::ClicksInSilence,
                    3.1,
                    2,
                    48000,
                    {"-c:a", "libvorbis", "-q:a", "6"},
                    8,
                    16},
        MeasureCase{"OggVorbisNoise",
                    "noise.ogg",
                    Programme::NoiseBursts,
                    2.9,
                    2,
                    44100,
                    {"-c:a", "libvorbis", "-q:a", "4"},
                    8,
                    16},
        MeasureCase{"OggOpusSpeech",
                    "opus.ogg",
                    Programme::Speech,
                    3.37,
                    2,
                    48000,
                    {"-c:a", "libopus", "-b:a", "64k"},
                    8,
                    16},
        // The decoder plays the encoder's lookahead, which the granule positions leave out.
        MeasureCase{
            "OggSpeexSpeech", "speex.ogg", Programme::Speech, 3.37, 1, 16000, {"-c:a", "libspeex"}, 8, 16},
        MeasureCase{"OggFlacMusic", "flac.ogg", Programme::Music, 4.14, 2, 44100, {"-c:a", "flac"}, 8, 16},
        MeasureCase{"WmaV2Music",
                    "music.wma",
                    Programme::Music,
                    4.14,
                    2,
                    44100,
                    {"-c:a", "wmav2", "-b:a", "128k"},
                    16,
                    16},
        MeasureCase{"WmaV1Speech",
                    "speech.wma",
                    Programme::Speech,
                    3.37,
                    1,
                    22050,
                    {"-c:a", "wmav1", "-b:a", "48k"},
                    16,
                    16},
        MeasureCase{"M4aAacMusic",
                    "music.m4a",
                    Programme::Music,
                    4.14,
                    2,
                    44100,
                    {"-c:a", "aac", "-b:a", "128k"},
                    0,
                    0,
                    true},
        // Converted from Ogg Vorbis, whose blocks vary in length, the AAC frames (1024 samples each) are
        // stamped with the times of the audio they came from: their durations in the MP4 go in pairs of 1472
        // and 576. Each frame plays whole all the same; only the edit list's end cuts the last.
        MeasureCase{.name = "M4aAacFromVorbisMusic",
                    .file = "converted.m4a",
                    .programme = Programme::Music,
                    .seconds = 24.0,
                    .channels = 2,
                    .sampleRate = 44100,
                    .encodeArgs = {"-c:a", "aac", "-b:a", "128k"},
                    .type = 0,
                    .bits = 0,
                    .endDeclared = true,
                    .source = "source.ogg",
                    .sourceEncodeArgs = {"-c:a", "libvorbis", "-q:a", "4"}},
        // An encoder delay that is no whole frame (312 of Opus's 960 samples), and an edit list that ends
        // 312 samples into the last frame.
        MeasureCase{"Mp4OpusSpeech",
                    "opus.mp4",
                    Programme::Speech,
                    3.37,
                    2,
                    48000,
                    {"-c:a", "libopus", "-b:a", "96k"},
                    0,
                    0,
                    true},
        MeasureCase{"AdtsAacNoise",
                    "noise.aac",
                    Programme::NoiseBursts,
                    2.9,
                    1,
                    48000,
                    {"-c:a", "aac", "-b:a", "96k"},
                    0,
                    0},
        // RF64, the WAVE of recorders for files past 4 GiB, as the ffmpeg command writes it.
        MeasureCase{"Rf64Speech",
                    "rf64.wav",
                    Programme::Speech,
                    5.0,
                    2,
                    48000,
                    {"-c:a", "pcm_s16le", "-rf64", "always"},
                    2,
                    16},
        // Seven hours of 48 kHz stereo, 4.8 GB.
        MeasureCase{.name = "Rf64PastFourGigabytes",
                    .file = "long.wav",
                    .programme = Programme::Speech,
                    .seconds = 25000.0,
                    .channels = 2,
                    .sampleRate = 48000,
                    .encodeArgs = {},
                    .type = 2,
                    .bits = 16,
                    .sparseBytes = 4'800'000'000},
        // PCM in another container is PCM all the same, with its own sample size.
        MeasureCase{"AiffNamedWave",
                    "aiff.wav",
                    Programme::Speech,
                    3.37,
                    2,
                    44100,
                    {"-c:a", "pcm_s16be", "-f", "aiff"},
                    2,
                    16},
        // MPEG inside WAVE (as broadcast WAVE carries it) is compressed audio, and lasts what it decodes to,
        // whatever the byte rate in its header says; so do the other codings a WAVE may hold.
        MeasureCase{"Mp3InWaveMusic",
                    "mpeg.wav",
                    Programme::Music,
                    4.14,
                    2,
                    44100,
                    {"-c:a", "libmp3lame", "-b:a", "128k"},
                    4,
                    16},
        MeasureCase{"Mp3VbrInWaveSpeech",
                    "vbr.wav",
                    Programme::Speech,
                    3.37,
                    1,
                    22050,
                    {"-c:a", "libmp3lame", "-q:a", "4"},
                    4,
                    16},
        MeasureCase{"Mp2InWaveSpeech",
                    "layer2.wav",
                    Programme::Speech,
                    3.37,
                    2,
                    48000,
                    {"-c:a", "mp2", "-b:a", "192k"},
                    32,
                    16},
        MeasureCase{"Mp2InBroadcastWaveMusic",
                    "bwf.wav",
                    Programme::Music,
                    3.3,
                    2,
                    48000,
                    {"-c:a", "mp2", "-b:a", "256k", "-f", "mp2"},
                    32,
                    16,
                    false,
                    true},
        // As a news system's encoder writes them: twolame's frames at 384 kbit/s.
        MeasureCase{"TwolameMp2InBroadcastWaveSpeech",
                    "twolame.wav",
                    Programme::Speech,
                    3.37,
                    2,
                    48000,
                    {"-c:a", "libtwolame", "-b:a", "384k", "-f", "mp2"},
                    32,
                    16,
                    false,
                    true},
        MeasureCase{"ImaAdpcmWaveNoise",
                    "ima.wav",
                    Programme::NoiseBursts,
                    2.9,
                    1,
                    22050,
                    {"-c:a", "adpcm_ima_wav"},
                    2,
                    4},
        MeasureCase{"MsAdpcmWaveClicks",
                    "msadpcm.wav",
                    Programme::ClicksInSilence,
                    2.81,
                    2,
                    44100,
                    {"-c:a", "adpcm_ms"},
                    2,
                    4},
        MeasureCase{
            "GsmWaveSpeech", "gsm.wav", Programme::Speech, 3.37, 1, 8000, {"-c:a", "libgsm_ms"}, 2, 0},
        MeasureCase{"TwentyFourBitAiffNamedMp3",
                    "aiff24.mp3",
                    Programme::Music,
                    2.81,
                    2,
                    48000,
                    {"-c:a", "pcm_s24be", "-f", "aiff"},
                    2,
                    24}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that holds other than the plain PCM of a WAVE (PCM in another container, compressed audio inside
// RIFF) goes through the import decision's rules by its real format, whatever its name: the 16-bit rule or
// a coding that cannot be decoded refuses it with its reason, or it is measured as it decodes and imported,
// and a re-check of the cart then finds its length right.
struct FormatDecisionCase {
    const char* name;
    const char* file;
    // Writes the file at the path; false when it could not.
    std::function<bool(const QString&)> make;
    // The group's log line when refused; "" when imported.
    const char* refusal;
};

void PrintTo(const FormatDecisionCase& c, std::ostream* out) {
    *out << c.name;
}

std::function<bool(const QString&)> speech(const QStringList& encodeArgs, int sampleRate = 44100) {
    return [=](const QString& path) {
        return makeProgrammeWithFfmpeg(path, Programme::Speech, 2.37, encodeArgs, 2, sampleRate);
    };
}

// A WAVE of 400000 bytes of the given data under the format record given.
std::function<bool(const QString&)> waveOf(const QByteArray& fmt, char fill) {
    return [=](const QString& path) {
        writeFile(path, riffWave({riffChunk("fmt ", fmt), riffChunk("data", QByteArray(400000, fill))}));
        return true;
    };
}

// Patches a little-endian field of the WAVE's format record, `offset` bytes into its body.
void patchFmt(QByteArray& wave, int offset, quint32 value, int bytes) {
    const qsizetype body = wave.indexOf("fmt ") + 8;
    for (int i = 0; i < bytes; ++i)
        wave[body + offset + i] = char((value >> (8 * i)) & 0xFF);
}

quint32 fmtField(const QByteArray& wave, int offset, int bytes) {
    const qsizetype body = wave.indexOf("fmt ") + 8;
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint32(quint8(wave[body + offset + i])) << (8 * i);
    return value;
}

// A WAVE of a coding made by ffmpeg whose header is then changed by `lie`, as the header of a tool that
// worked out its figures wrong.
std::function<bool(const QString&)> lyingWave(const QStringList& encodeArgs, int channels, int sampleRate,
                                              std::function<void(QByteArray&)> lie) {
    return [=](const QString& path) {
        if (!makeProgrammeWithFfmpeg(path, Programme::Speech, 2.37, encodeArgs, channels, sampleRate))
            return false;
        QByteArray wave = readFile(path);
        lie(wave);
        writeFile(path, wave);
        return true;
    };
}

// 300 MPEG-1 layer 3 frame headers (128 kbit/s, 44.1 kHz, stereo) each followed by a body of 0xFF: what a
// file damaged in transfer can hold, whose headers promise 7.8 s of which nothing decodes.
bool mp3OfFrameHeadersOnly(const QString& path) {
    QByteArray file;
    for (int i = 0; i < 300; ++i)
        file += QByteArray::fromHex("fffb9000") + QByteArray(413, '\xff');
    writeFile(path, file);
    return true;
}

// An MP3 of programme (128 kbit/s, 44.1 kHz, no header that declares its length) whose frames in the middle
// third keep their headers but have their bodies overwritten, as a damaged transfer leaves them: the
// headers promise 4 s, the decoder refuses the damaged frames.
bool mp3WithADamagedStretch(const QString& path) {
    if (!makeProgrammeWithFfmpeg(path, Programme::Music, 4.0,
                                 {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, 2, 44100))
        return false;
    QByteArray mp3 = readFile(path);
    QList<std::pair<qsizetype, int>> frames;
    for (qsizetype at = mp3.indexOf("\xff\xfb"); at >= 0 && at + 4 <= mp3.size();) {
        const int length = 417 + ((quint8(mp3[at + 2]) >> 1) & 1);
        frames.append({at, length});
        at += length;
    }
    for (qsizetype i = frames.size() / 3; i < 2 * frames.size() / 3; ++i)
        for (qsizetype b = frames[i].first + 4; b < frames[i].first + frames[i].second && b < mp3.size(); ++b)
            mp3[b] = '\xff';
    writeFile(path, mp3);
    return frames.size() > 100;
}

// An Ogg file of programme whose pages in its middle third have their bodies overwritten with noise, as a
// damaged transfer leaves it: the page checksums fail there and those pages are passed over.
bool damagedOgg(const QString& path) {
    if (!makeProgrammeWithFfmpeg(path, Programme::Music, 3.0, {"-c:a", "libvorbis", "-q:a", "4"}, 2, 44100))
        return false;
    QByteArray ogg = readFile(path);
    QRandomGenerator random(26);
    for (qsizetype page = ogg.indexOf("OggS"); page >= 0 && page + 27 <= ogg.size();) {
        const int segments = quint8(ogg[page + 26]);
        qsizetype bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += quint8(ogg[page + 27 + i]);
        const qsizetype body = page + 27 + segments;
        if (body > ogg.size() / 3 && body < 2 * ogg.size() / 3) {
            for (qsizetype i = body; i < body + bodySize && i < ogg.size(); ++i)
                ogg[i] = char(random.bounded(256));
        }
        page = ogg.indexOf("OggS", body + bodySize);
    }
    writeFile(path, ogg);
    return true;
}

class FormatDecision : public CheckTest, public ::testing::WithParamInterface<FormatDecisionCase> {};

TEST_P(FormatDecision, FollowsTheRulesByItsRealFormat) {
    const FormatDecisionCase& c = GetParam();
    addGroup([](cImporterGroup& g) { g.UseArchiveBit = false; });
    addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
    });
    const QString file = watched(c.file);
    ASSERT_TRUE(QDir().mkpath(watched()));
    ASSERT_TRUE(c.make(file));
    const bool imported = QByteArray(c.refusal).isEmpty();
    const FullDecode decoded = imported ? decodeWithFfmpeg(file, home.file("decoded.wav")) : FullDecode{};

    EXPECT_EQ(importer->CheckFileAgainstHD(1, 0, file, "5"), imported);
    const QString failed = watched(QString("Failed!/") + c.file);
    if (imported) {
        EXPECT_FALSE(QFile::exists(failed)) << qPrintable(groupLog(1).join('\n'));
        EXPECT_NEAR(store->GetCartItem("5")->Length, decoded.seconds(), 0.001);
        EXPECT_FALSE(importer->CheckFileAgainstHD(2, 0, store->GetAudioFilePath("5"), "5"));
        EXPECT_EQ(groupLog(2), QStringList()) << "the re-check finds the cart as long as its audio";
    } else {
        EXPECT_EQ(groupLog(1).value(0).toStdString(), c.refusal);
        EXPECT_TRUE(QFile::exists(failed));
        EXPECT_LE(store->GetCartItem("5")->Length, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealFormats, FormatDecision,
    ::testing::Values(
        FormatDecisionCase{"TwentyFourBitAiffNamedMp3", "x.mp3", speech({"-c:a", "pcm_s24be", "-f", "aiff"}),
                           "Could not import 'x.mp3' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
        FormatDecisionCase{"TwentyFourBitAiffNamedWave", "x.wav", speech({"-c:a", "pcm_s24be", "-f", "aiff"}),
                           "Could not import 'x.wav' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
        FormatDecisionCase{"SixteenBitAiffNamedWave", "x.wav", speech({"-c:a", "pcm_s16be", "-f", "aiff"}),
                           ""},
        FormatDecisionCase{"Mp3InWave", "x.wav", speech({"-c:a", "libmp3lame", "-b:a", "128k"}), ""},
        // RF64 is WAVE, under the same rules.
        FormatDecisionCase{"Rf64", "x.wav", speech({"-c:a", "pcm_s16le", "-rf64", "always"}), ""},
        FormatDecisionCase{"TwentyFourBitRf64", "x.wav", speech({"-c:a", "pcm_s24le", "-rf64", "always"}),
                           "Could not import 'x.wav' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
        FormatDecisionCase{"Mp2InBroadcastWave", "x.wav",
                           [](const QString& path) {
                               return speech({"-c:a", "mp2", "-b:a", "256k", "-f", "mp2"}, 48000)(path) &&
                                      (writeFile(path, broadcastMpegWave(readFile(path), 2, 48000, 256000)),
                                       true);
                           },
                           ""},
        FormatDecisionCase{
            "CodingThatNothingDecodes", "x.wav", waveOf(rawFmtBody(0x1234, 2, 44100, 176400, 4, 16), 'x'),
            "Could not import 'x.wav' into Cart 5 because Invalid audio format (no audio could be "
            "decoded)"},
        FormatDecisionCase{
            "Mp3WaveWithoutFrames", "x.wav", waveOf(rawFmtBody(0x55, 2, 44100, 16000, 1, 0), '\0'),
            "Could not import 'x.wav' into Cart 5 because Invalid audio format (no audio could be "
            "decoded)"},
        // A-law lasts what decodes, whatever the header's sample size and byte rate say.
        FormatDecisionCase{"ALawMarkedSixteenBit", "x.wav",
                           lyingWave({"-c:a", "pcm_alaw"}, 2, 22050,
                                     [](QByteArray& wave) {
                                         patchFmt(wave, 8, fmtField(wave, 8, 4) * 2, 4);
                                         patchFmt(wave, 12, fmtField(wave, 12, 2) * 2, 2);
                                         patchFmt(wave, 14, 16, 2);
                                     }),
                           ""},
        // Packets that promise more than decodes: the cart lasts what will play, and a file of which
        // nothing plays is refused.
        FormatDecisionCase{"Mp3WithADamagedStretch", "x.mp3", mp3WithADamagedStretch, ""},
        FormatDecisionCase{"OggWithDamagedPages", "x.ogg", damagedOgg, ""},
        FormatDecisionCase{"Mp3OfFrameHeadersWithNothingThatDecodes", "x.mp3", mp3OfFrameHeadersOnly,
                           "Failed to import 'x.mp3' into Cart 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ogg files joined end to end (a chained stream, as a playout system's logger or a stream dump writes them)
// whose links differ in sample rate: each link lasts what it plays at its own rate.
class ChainedOgg : public CheckTest {};

TEST_F(ChainedOgg, EachLinkCountsAtItsOwnRate) {
    addGroup([](cImporterGroup& g) { g.UseArchiveBit = false; });
    addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
    });
    const QString first = home.file("first.ogg");
    const QString second = home.file("second.ogg");
    ASSERT_TRUE(makeProgrammeWithFfmpeg(first, Programme::Music, 6.3, {"-c:a", "libvorbis"}, 2, 44100));
    ASSERT_TRUE(makeProgrammeWithFfmpeg(second, Programme::Speech, 5.0, {"-c:a", "libvorbis"}, 2, 22050));
    const double seconds = decodeWithFfmpeg(first, home.file("1.wav")).seconds() +
                           decodeWithFfmpeg(second, home.file("2.wav")).seconds();
    ASSERT_NEAR(seconds, 11.3, 0.01);
    ASSERT_TRUE(QDir().mkpath(watched()));
    const QString file = watched("chained.ogg");
    writeFile(file, readFile(first) + readFile(second));

    AudioFactsCache cache;
    EXPECT_NEAR(cache.Length(file, FileLook::at(file)), seconds, 0.001) << "the import decision's";
    EXPECT_NEAR(audioFileLengthSeconds(file), seconds, 0.001) << "the cart store's";
    EXPECT_NEAR(measureAudioLengthAndPeak(file).Length, seconds, 0.001) << "the store's import's";
    EXPECT_TRUE(importer->CheckFileAgainstHD(1, 0, file, "5")) << qPrintable(groupLog(1).join('\n'));
    EXPECT_NEAR(store->GetCartItem("5")->Length, seconds, 0.001);
    EXPECT_FALSE(importer->CheckFileAgainstHD(2, 0, store->GetAudioFilePath("5"), "5"));
    EXPECT_EQ(groupLog(2), QStringList()) << "the re-check finds the cart as long as its audio";
}

// A coding whose header's byte rate is the encoder's wrong guess lasts what decodes, on the decision, the
// store and a re-check alike.
TEST_F(AudioInspection, GsmWaveWhoseByteRateLiesLastsWhatDecodes) {
    const QString file = path("gsm.wav");
    ASSERT_TRUE(lyingWave({"-c:a", "libgsm_ms"}, 1, 8000,
                          [](QByteArray& wave) { patchFmt(wave, 8, fmtField(wave, 8, 4) / 5, 4); })(file));
    const double seconds = decodeWithFfmpeg(file, path("decoded.wav")).seconds();
    ASSERT_GT(seconds, 2.0);
    AudioFactsCache cache;
    EXPECT_NEAR(cache.Length(file, FileLook::at(file)), seconds, 0.001) << "the import decision's";
    EXPECT_NEAR(audioFileLengthSeconds(file), seconds, 0.001) << "the cart store's";
    EXPECT_NEAR(measureAudioLengthAndPeak(file).Length, seconds, 0.001) << "the store's import's";
}

// A recorder writing for hours runs past 4 GiB: into a pipe with its sizes left as placeholders, or as RF64
// with its sizes in "ds64". The import decision, the store and a re-check all measure it by the bytes it
// holds. The audio is a sparse run of silence, so nothing reads it through.
struct LongRecordingCase {
    const char* name;
    // The header before the audio of the given size.
    std::function<QByteArray(qint64 audioBytes)> header;
};

void PrintTo(const LongRecordingCase& c, std::ostream* out) {
    *out << c.name;
}

class LongRecording : public CheckTest, public ::testing::WithParamInterface<LongRecordingCase> {};

TEST_P(LongRecording, PastFourGigabytesIsMeasuredByTheBytesItHolds) {
    addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
        // Only the cart's times follow the file: the audio is not copied.
        g.ReplaceChangedLengthCarts = false;
    });
    cartWithAudio("5", 2);
    // Seven hours of 48 kHz stereo, 4.8 GB, saved over the cart's audio by another program.
    constexpr qint64 kAudioBytes = 4'800'000'000;
    constexpr double kSeconds = 25'000;
    const QString file = store->GetAudioFilePath("5");
    const QByteArray header = GetParam().header(kAudioBytes);
    writeFile(file, header);
    ASSERT_TRUE(QFile(file).resize(header.size() + kAudioBytes));

    const FileLook look = FileLook::at(file);
    AudioFactsCache& decision = importer->Checks().audioFacts;
    EXPECT_DOUBLE_EQ(decision.Length(file, look), float(kSeconds)) << "the import decision's";
    const AudioFormatFacts format = decision.Format(file, look);
    EXPECT_EQ(format.bits, std::optional<int>(16));
    EXPECT_FALSE(format.waveShort);
    EXPECT_FLOAT_EQ(GetWaveDuration(file), float(kSeconds));
    std::int64_t samples = 0;
    ASSERT_NE(GetAudioFileFormatNCT(file, samples, false), nullptr);
    EXPECT_EQ(samples, kAudioBytes / 4);

    EXPECT_DOUBLE_EQ(audioFileLengthSeconds(file), float(kSeconds)) << "the cart store's";
    // The store measures the length before it reads the audio for its peak, which is stopped at once here.
    const AudioMeasure measured = measureAudioLengthAndPeak(file, [](int) { return false; });
    EXPECT_TRUE(measured.Peak.Cancelled);
    EXPECT_DOUBLE_EQ(measured.Length, float(kSeconds));

    EXPECT_TRUE(importer->CheckFileAgainstHD(1, 0, file, "5"));
    EXPECT_EQ(groupLog(1).filter("Updated times for Cart 5 ").size(), 1)
        << qPrintable(groupLog(1).join('\n'));
    EXPECT_FLOAT_EQ(store->GetCartItem("5")->Length, float(kSeconds)) << "the re-check's";
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LongRecording,
    ::testing::Values(LongRecordingCase{"StreamedIntoAPipe",
                                        [](qint64) {
                                            return riffWave({riffChunk("fmt ", fmtBody(1, 2, 48000, 16)),
                                                             riffChunk("data", {}, 0xFFFFFFFF)},
                                                            0xFFFFFFFF);
                                        }},
                      LongRecordingCase{"Rf64",
                                        [](qint64 audioBytes) {
                                            const quint64 bytes = quint64(audioBytes);
                                            return rf64Wave({ds64Chunk({.formSize = 72 + bytes,
                                                                        .dataSize = bytes,
                                                                        .sampleCount = bytes / 4}),
                                                             riffChunk("fmt ", fmtBody(1, 2, 48000, 16)),
                                                             riffChunk("data", {}, 0xFFFFFFFF)});
                                        }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
