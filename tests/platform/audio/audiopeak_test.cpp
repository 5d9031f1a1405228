/*
 * Builds small audio files in a temporary home, measures them, and compares the peak, as a
 * fraction of full scale, and the frame count with values known beforehand or with a second
 * reader. Wave files are mostly assembled in memory, so a single sample can be placed exactly;
 * compressed ones come from ffmpeg. Two entry points are exercised, and they fail differently:
 * measureAudioPeak throws AudioReadError, while measureAudioLengthAndPeak returns a length of zero
 * or less. Both take a callback that receives a percentage and stops the work by returning false.
 */
#include "platform/audio/audiofilereader.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/audiopeak.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

struct WavePeakCase {
    const char* name;
    int bits;
    bool floating;
    int channels;
    double tolerance; // one step of the sample size, at least
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const WavePeakCase& c, std::ostream* os) {
    *os << c.name;
}

class WavePeaks : public ::testing::TestWithParam<WavePeakCase> {};

TEST_P(WavePeaks, FindsTheSineAmplitude) {
    const WavePeakCase& c = GetParam();
    TempHome home;
    WaveSpec spec;
    spec.bitsPerSample = c.bits;
    spec.floating = c.floating;
    spec.channels = c.channels;
    spec.amplitude = 0.5;
    spec.seconds = 1.0;
    // 441 Hz at 44.1 kHz puts samples right on the crests.
    spec.frequency = 441.0;
    const QString path = home.file("a.wav");
    writeWave(path, spec);
    const AudioPeak peak = measureAudioPeak(path);
    EXPECT_NEAR(peak.Peak, 0.5, c.tolerance);
    // The count is the same for the mono and the stereo cases, so Frames counts moments in time,
    // not single samples of each channel.
    EXPECT_EQ(peak.Frames, 44100);
    EXPECT_FALSE(peak.Cancelled);
}

// An 8-bit step is 1/128, about 0.0078, and the tolerance is exactly that. A 16-bit step is about
// 0.00003, so 1e-4 leaves room for three. The last argument names each case after its field;
// GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(SampleFormats, WavePeaks,
                         ::testing::Values(WavePeakCase{"Int8Mono", 8, false, 1, 1.0 / 128},
                                           WavePeakCase{"Int16Stereo", 16, false, 2, 1e-4},
                                           WavePeakCase{"Int24Stereo", 24, false, 2, 1e-6},
                                           WavePeakCase{"Int32Mono", 32, false, 1, 1e-6},
                                           WavePeakCase{"Float32Stereo", 32, true, 2, 1e-6},
                                           WavePeakCase{"Float64Mono", 64, true, 1, 1e-9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioPeak, NegativeFullScaleOfIntegersIsOne) {
    TempHome home;
    const QString path = home.file("full.wav");
    // The samples are 0, -32768 and 32767, low byte first. The length 6 must be given, since the
    // text starts with a zero byte and would otherwise end there.
    writeFile(path, riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)),
                              riffChunk("data", QByteArray("\x00\x00\x00\x80\xff\x7f", 6))}));
    // Dividing by 32768 makes the negative extreme exactly 1.0. The positive one gives only
    // 0.99997, so a peak taken from positive samples alone would fail here.
    EXPECT_DOUBLE_EQ(measureAudioPeak(path).Peak, 1.0);
}

// One click in otherwise quiet audio is the whole peak, wherever it falls: the first sample, any channel, the
// middle of a long run, the samples left over at the end of a read, the very last sample.
TEST(AudioPeak, FindsALoneClickWhereverItFalls) {
    TempHome home;
    const QString path = home.file("click.wav");
    constexpr int kFrames = 70000; // more than one read, and not a whole number of anything
    // Positions count interleaved samples, so even ones are in the first channel and odd ones in
    // the second: 77777 is the second channel of frame 38888. The last position, 139999, is the
    // final sample of the file.
    for (const qint64 at :
         {qint64(0), qint64(1), qint64(63), qint64(64), qint64(65), qint64(77777), qint64(2 * 32768 - 1),
          qint64(2 * 32768 + 5), qint64(2 * kFrames - 2), qint64(2 * kFrames - 1)}) {
        // Both signs and both extremes are tried, because negating -32768 does not fit in 16 bits.
        // Each click is far above the noise, which stays within 300.
        for (const qint16 click : {qint16(-32768), qint16(-20001), qint16(20001), qint16(32767)}) {
            QByteArray data(kFrames * 4, '\0');
            // A quiet floor of noise under the click.
            QRandomGenerator random{quint32(at)};
            // The upper bound is exclusive, so the noise runs from -300 to 300. Seeding with the
            // position gives the same noise on each run and for each of the four clicks.
            for (qint64 i = 0; i < 2 * kFrames; ++i)
                qToLittleEndian<qint16>(qint16(random.bounded(-300, 301)), data.data() + i * 2);
            // This has to follow the noise loop, which would otherwise overwrite the click.
            // Samples are two bytes wide, so position 65 lands at byte 130.
            qToLittleEndian<qint16>(click, data.data() + at * 2);
            writeFile(path, riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("data", data)}));
            const AudioPeak peak = measureAudioPeak(path);
            // The comparison is practically exact: 20001 of either sign must give 20001/32768,
            // about 0.6104, with no allowance for the noise.
            EXPECT_DOUBLE_EQ(peak.Peak, std::abs(double(click)) / 32768.0) << "sample " << at << " " << click;
            EXPECT_EQ(peak.Frames, kFrames);
        }
    }
}

struct CompressedPeakCase {
    const char* name;
    const char* file;
    QStringList encodeArgs;
};

void PrintTo(const CompressedPeakCase& c, std::ostream* os) {
    *os << c.name;
}

class CompressedPeaks : public ::testing::TestWithParam<CompressedPeakCase> {};

// Lossy coding moves the crest a little; the decoded length is the one the length readers report.
TEST_P(CompressedPeaks, DecodesToTheSineAmplitudeAndTheReportedLength) {
    const CompressedPeakCase& c = GetParam();
    TempHome home;
    const QString path = home.file(c.file);
    ASSERT_TRUE(makeAudioWithFfmpeg(path, 2.0, c.encodeArgs, 2, 44100, 0.5));
    const AudioPeak peak = measureAudioPeak(path);
    EXPECT_NEAR(peak.Peak, 0.5, 0.03);
    AudioInfoReader info;
    ASSERT_NO_THROW(info.Open(path));
    // Compared with the length reader rather than with 88200, since lossy coders may pad the audio
    // and the decoded count need not be two seconds exactly.
    EXPECT_EQ(peak.Frames, info.SampleCount());
}

// The last case holds an MP3 stream under a .wav name, which "-f mp3" forces on ffmpeg. It passes
// only if the format is told from the content and not from the extension.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, CompressedPeaks,
    ::testing::Values(CompressedPeakCase{"Mp3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
                      CompressedPeakCase{"Mp2", "a.mp2", {"-c:a", "mp2", "-b:a", "256k"}},
                      CompressedPeakCase{"Ogg", "a.ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
                      CompressedPeakCase{"Wma", "a.wma", {"-c:a", "wmav2", "-b:a", "192k"}},
                      CompressedPeakCase{"M4a", "a.m4a", {"-c:a", "aac", "-b:a", "192k"}},
                      CompressedPeakCase{"Mp3NamedWav", "mp3.wav", {"-c:a", "libmp3lame", "-f", "mp3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioPeak, ReportsRisingProgressUpToOneHundred) {
    TempHome home;
    WaveSpec spec;
    spec.seconds = 3.0;
    const QString wave = home.file("a.wav");
    writeWave(wave, spec);
    const QString mp3 = home.file("a.mp3");
    ASSERT_TRUE(makeAudioWithFfmpeg(mp3, 3.0, {"-c:a", "libmp3lame"}));
    for (const QString& path : {wave, mp3}) {
        QList<int> seen;
        // Returning true lets the measuring go on; the percentages are kept in the order they
        // arrive.
        measureAudioPeak(path, [&](int percent) {
            seen << percent;
            return true;
        });
        ASSERT_FALSE(seen.isEmpty()) << path.toStdString();
        EXPECT_GT(seen.size(), 2) << path.toStdString();
        EXPECT_EQ(seen.last(), 100) << path.toStdString();
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << path.toStdString();
        // adjacent_find sees only neighbouring duplicates, which is enough because the line above
        // requires the list to be sorted.
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "each percentage once";
    }
}

TEST(AudioPeak, StopsWhenAskedTo) {
    TempHome home;
    WaveSpec spec;
    spec.seconds = 5.0;
    const QString wave = home.file("a.wav");
    writeWave(wave, spec);
    const QString ogg = home.file("a.ogg");
    ASSERT_TRUE(makeAudioWithFfmpeg(ogg, 5.0, {"-c:a", "libvorbis"}));
    for (const QString& path : {wave, ogg}) {
        int calls = 0;
        // The first call returns true and the second false. A count of exactly 2 afterwards shows
        // that the callback is not called again once it has refused.
        const AudioPeak peak = measureAudioPeak(path, [&](int) { return ++calls < 2; });
        EXPECT_TRUE(peak.Cancelled) << path.toStdString();
        EXPECT_EQ(calls, 2) << path.toStdString();
        // A cancelled result holds fewer frames than the five seconds in the file, so its peak
        // must not be taken for that of the whole.
        EXPECT_LT(peak.Frames, 5 * 44100) << path.toStdString();
    }
}

TEST(AudioPeak, UnreadableFilesRaiseAnError) {
    TempHome home;
    QByteArray noise(32 * 1024, '\0');
    // A fixed seed keeps the noise identical from run to run, so the outcome cannot change by
    // chance.
    QRandomGenerator random(11);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    writeFile(home.file("noise.mp3"), noise);
    writeFile(home.file("empty.wav"), {});
    // The junk chunk and the RIFF header both claim 0xFFFFFFFF bytes while only four follow, and
    // there is no data chunk. Skipping by the claimed size must end in an error, not in a wrapped
    // offset or an endless search.
    writeFile(home.file("hostile.wav"), riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)),
                                                  riffChunk("junk", QByteArray(4, 'j'), 0xFFFFFFFF)},
                                                 0xFFFFFFFF));
    for (const QString name : {"noise.mp3", "empty.wav", "missing.ogg", "hostile.wav"})
        EXPECT_THROW(measureAudioPeak(home.file(name)), AudioReadError) << name.toStdString();
}

// A data chunk that claims more than the file holds is decoded as far as the file goes.
TEST(AudioPeak, TruncatedWaveIsDecodedAsFarAsItGoes) {
    TempHome home;
    WaveSpec spec;
    spec.seconds = 1.0;
    const QByteArray whole = makeWave(spec);
    const QString path = home.file("cut.wav");
    // A stereo 16-bit frame takes 4 bytes, so 88200 bytes are 22050 frames. The extra byte breaks
    // the last remaining frame, which is dropped whole, leaving 22049.
    writeFile(path, whole.left(whole.size() - 44100 * 2 - 1)); // half a second and one odd byte less
    const AudioPeak peak = measureAudioPeak(path);
    EXPECT_EQ(peak.Frames, 22050 - 1);
    EXPECT_NEAR(peak.Peak, 0.5, 1e-3);
}

struct OnePassCase {
    const char* name;
    const char* file;
    Programme programme;
    QStringList encodeArgs;
};

void PrintTo(const OnePassCase& c, std::ostream* os) {
    *os << c.name;
}

class OnePassMeasure : public ::testing::TestWithParam<OnePassCase> {};

// The store keeps the length that one decoding pass counts; a later re-check measures the file with the
// length reader alone, so the two must agree to the last digit or the cart would be imported again.
TEST_P(OnePassMeasure, GivesTheLengthReaderAndThePeakOfASeparatePassExactly) {
    const OnePassCase& c = GetParam();
    TempHome home;
    const QString path = home.file(c.file);
    ASSERT_TRUE(makeProgrammeWithFfmpeg(path, c.programme, 7.3, c.encodeArgs));
    const AudioMeasure measure = measureAudioLengthAndPeak(path);
    const double length = audioFileLengthSeconds(path);
    // Without this check the test could pass with both readers failing alike, as two equal
    // non-positive lengths would agree.
    ASSERT_GT(length, 0);
    // Lengths are compared as doubles with no tolerance, so both functions must reach the same
    // value bit for bit.
    EXPECT_EQ(measure.Length, length);
    const AudioPeak peak = measureAudioPeak(path);
    EXPECT_EQ(measure.Peak.Peak, peak.Peak);
    EXPECT_EQ(measure.Peak.Frames, peak.Frames);
    EXPECT_FALSE(measure.Peak.Cancelled);
}

// The cases vary the material as well as the coder, and WaveNamedMp3 again puts a name on content
// of another format.
INSTANTIATE_TEST_SUITE_P(
    Formats, OnePassMeasure,
    ::testing::Values(
        OnePassCase{"Mp3Music", "a.mp3", Programme::Music, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        OnePassCase{"Mp3Speech", "a.mp3", Programme::Speech, {"-c:a", "libmp3lame", "-q:a", "5"}},
        OnePassCase{"Mp2Clicks", "a.mp2", Programme::ClicksInSilence, {"-c:a", "mp2", "-b:a", "256k"}},
        OnePassCase{"VorbisClicks", "a.ogg", Programme::ClicksInSilence, {"-c:a", "libvorbis", "-q:a", "4"}},
        OnePassCase{"VorbisMusic", "a.ogg", Programme::Music, {"-c:a", "libvorbis", "-q:a", "6"}},
        OnePassCase{"OpusSpeech", "a.opus", Programme::Speech, {"-c:a", "libopus", "-b:a", "64k"}},
        OnePassCase{"WmaNoise", "a.wma", Programme::NoiseBursts, {"-c:a", "wmav2", "-b:a", "128k"}},
        OnePassCase{"AacNeedsConversion", "a.m4a", Programme::Music, {"-c:a", "aac", "-b:a", "128k"}},
        OnePassCase{"Aiff", "a.aiff", Programme::NoiseBursts, {"-c:a", "pcm_s16be"}},
        OnePassCase{"Flac", "a.flac", Programme::Music, {"-c:a", "flac"}},
        OnePassCase{"WaveNamedMp3", "wave.mp3", Programme::Speech, {"-c:a", "pcm_s16le", "-f", "wav"}},
        OnePassCase{"Wave", "a.wav", Programme::Music, {"-c:a", "pcm_s16le"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike measureAudioPeak, the combined call must not throw for such files: an escaping exception
// would fail this test. Callers recognise failure by the length.
TEST(OnePassMeasure, FilesWithoutReadableAudioHaveNoLengthAndNoPeak) {
    TempHome home;
    QByteArray noise(32 * 1024, '\0');
    QRandomGenerator random(5);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    writeFile(home.file("noise.mp3"), noise);
    writeFile(home.file("empty.ogg"), {});
    writeFile(home.file("noise.wma"), noise);
    for (const QString name : {"noise.mp3", "empty.ogg", "missing.mp3", "noise.wma"}) {
        const AudioMeasure measure = measureAudioLengthAndPeak(home.file(name));
        EXPECT_LE(measure.Length, 0) << name.toStdString();
        EXPECT_EQ(measure.Peak.Peak, 0) << name.toStdString();
    }
}

TEST(OnePassMeasure, StopsWhenAskedTo) {
    TempHome home;
    const QString path = home.file("a.mp3");
    ASSERT_TRUE(makeProgrammeWithFfmpeg(path, Programme::Music, 20.0, {"-c:a", "libmp3lame"}));
    int calls = 0;
    // The third call returns false. Only the cancelled flag and the number of calls are checked,
    // so nothing is promised here about the length after a stop.
    const AudioMeasure measure = measureAudioLengthAndPeak(path, [&](int) { return ++calls < 3; });
    EXPECT_TRUE(measure.Peak.Cancelled);
    EXPECT_EQ(calls, 3);
}
