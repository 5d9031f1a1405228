#include "platform/audio/decodedaudiostream.h"
#include "support/casename.h"
#include "support/ffmpegfixture.h"
#include "support/recordingsound.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace cf;
using namespace cf::test;

namespace {

constexpr int kRampRate = 8000;
constexpr int kRampFrames = 2 * kRampRate;

// Two seconds of mono 16-bit audio at 8 kHz whose every sample holds its own frame number, so a sample
// heard tells exactly where in the file it came from.
QByteArray rampWave() {
    QByteArray samples;
    for (int i = 0; i < kRampFrames; ++i) {
        char bytes[2];
        qToLittleEndian<qint16>(static_cast<qint16>(i), bytes);
        samples.append(bytes, 2);
    }
    return riffWave({riffChunk("fmt ", fmtBody(1, 1, kRampRate, 16)), riffChunk("data", samples)});
}

// The whole samples the bytes hold. Nothing heard copies nothing: an empty vector's data() may be null,
// and memcpy is never to be given a null pointer, not even to copy no bytes.
template <typename Sample = qint16>
std::vector<Sample> samplesOf(const QByteArray& pcm) {
    std::vector<Sample> samples(pcm.size() / sizeof(Sample));
    if (!samples.empty())
        std::memcpy(samples.data(), pcm.constData(), samples.size() * sizeof(Sample));
    return samples;
}

QByteArray decodeAll(const QString& path, const PcmSpan& span) {
    DecodedAudioStream stream(path, span);
    return stream.readAll();
}

struct SpanCase {
    const char* name;
    double start;
    double end;
    // The frame number heard first, and how many frames are heard.
    int first;
    int count;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodedSpan : public ::testing::TestWithParam<SpanCase> {
protected:
    TempHome home;
};

} // namespace

TEST_P(DecodedSpan, StartsAtTheStartMarkerAndStopsAtTheEndMarker) {
    const SpanCase& c = GetParam();
    const QString path = home.file("ramp.wav");
    writeFile(path, rampWave());
    const std::vector<qint16> heard = samplesOf(decodeAll(path, PcmSpan{c.start, c.end, 1.0}));
    ASSERT_EQ(static_cast<int>(heard.size()), c.count);
    if (c.count == 0)
        return;
    EXPECT_EQ(heard.front(), c.first);
    EXPECT_EQ(heard.back(), c.first + c.count - 1);
}

INSTANTIATE_TEST_SUITE_P(Ramp, DecodedSpan,
                         ::testing::Values(SpanCase{"Whole", 0.0, 0.0, 0, kRampFrames},
                                           SpanCase{"FromHalfASecond", 0.5, 0.0, 4000, 12000},
                                           SpanCase{"BetweenTheMarkers", 0.5, 1.5, 4000, 8000},
                                           SpanCase{"EndMarkerOnly", 0.0, 0.25, 0, 2000},
                                           SpanCase{"EndAtTheAudiosEnd", 1.0, 2.0, 8000, 8000},
                                           SpanCase{"EndBeforeStartRunsToTheEnd", 1.5, 0.5, 12000, 4000},
                                           SpanCase{"NegativeStartIsTheStart", -1.0, 0.0, 0, kRampFrames},
                                           SpanCase{"StartBeyondTheAudio", 3.0, 0.0, 0, 0}),
                         PrintedName());

TEST(DecodedAudio, ComesOutAtTheFilesOwnRateAndChannels) {
    TempHome home;
    WaveSpec spec;
    spec.channels = 2;
    spec.sampleRate = 22050;
    spec.seconds = 1.0;
    writeWave(home.file("a.wav"), spec);
    DecodedAudioStream stream(home.file("a.wav"), PcmSpan{});
    EXPECT_EQ(stream.sourceLayout(), (PcmLayout{22050, 2, PcmLayout::Sample::Int16}));
    EXPECT_EQ(stream.outputLayout(), stream.sourceLayout());
    EXPECT_FALSE(stream.atEnd());
    EXPECT_EQ(stream.readAll().size(), 22050 * 4);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(stream.read(100).size(), 0);
}

// The gain scales every sample; past full scale a sample is held there, never wrapped round to the other
// sign.
TEST(DecodedAudio, AppliesTheGainAndHoldsSamplesWithinFullScale) {
    TempHome home;
    WaveSpec spec;
    spec.amplitude = 0.5;
    writeWave(home.file("a.wav"), spec);
    const std::vector<qint16> plain = samplesOf(decodeAll(home.file("a.wav"), PcmSpan{0, 0, 1.0}));
    EXPECT_NEAR(pcmPeak(decodeAll(home.file("a.wav"), PcmSpan{0, 0, 1.0})), 0.5, 0.001);
    EXPECT_NEAR(pcmPeak(decodeAll(home.file("a.wav"), PcmSpan{0, 0, 0.5})), 0.25, 0.001);

    const std::vector<qint16> loud = samplesOf(decodeAll(home.file("a.wav"), PcmSpan{0, 0, 4.0}));
    ASSERT_EQ(loud.size(), plain.size());
    int held = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(loud[i] > 0, plain[i] > 0) << i;
        ASSERT_GE(std::abs(int(loud[i])), std::abs(int(plain[i]))) << i;
        held += std::abs(int(loud[i])) == 32767;
    }
    EXPECT_GT(held, 0);

    // A gain that is no usable number plays the audio as it is.
    for (const double unusable :
         {std::numeric_limits<double>::quiet_NaN(), -2.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(samplesOf(decodeAll(home.file("a.wav"), PcmSpan{0, 0, unusable})), plain) << unusable;
    }
}

TEST(DecodedAudio, ResamplesAndRemixesToTheLayoutAskedFor) {
    TempHome home;
    const QString path = home.file("six.wav");
    ASSERT_TRUE(makeAudioWithFfmpeg(path, 1.0, {"-c:a", "pcm_s16le"}, 6, 44100, 0.5));
    DecodedAudioStream stream(path, PcmSpan{});
    EXPECT_EQ(stream.sourceLayout(), (PcmLayout{44100, 2, PcmLayout::Sample::Int16}));

    stream.setOutputLayout(PcmLayout{48000, 1, PcmLayout::Sample::Float});
    const QByteArray pcm = stream.readAll();
    ASSERT_EQ(pcm.size() % 4, 0);
    const std::vector<float> samples = samplesOf<float>(pcm);
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 48.0);
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 1.0f);

    // Once reading has begun the layout stays.
    stream.setOutputLayout(PcmLayout{44100, 2, PcmLayout::Sample::Int16});
    EXPECT_EQ(stream.outputLayout(), (PcmLayout{48000, 1, PcmLayout::Sample::Float}));
}

// A player takes a little at a time: what it gets must be what one read of the whole gives, and no more may
// be decoded than it asked for, whatever the length of the file.
TEST(DecodedAudio, DecodesOnlyAsMuchAsIsReadAndReadsInPiecesAsAWhole) {
    TempHome home;
    WaveSpec spec;
    spec.channels = 1;
    spec.sampleRate = 8000;
    spec.seconds = 30.0;
    writeWave(home.file("long.wav"), spec);
    const QByteArray whole = decodeAll(home.file("long.wav"), PcmSpan{});
    ASSERT_EQ(whole.size(), 8000 * 2 * 30);

    DecodedAudioStream stream(home.file("long.wav"), PcmSpan{});
    EXPECT_EQ(stream.bytesAvailable(), 0);
    QByteArray pieces = stream.read(1000);
    EXPECT_EQ(pieces.size(), 1000);
    EXPECT_LT(stream.bytesAvailable(), 64 * 1024);
    while (!stream.atEnd()) {
        const QByteArray piece = stream.read(777);
        ASSERT_FALSE(piece.isEmpty());
        pieces += piece;
    }
    EXPECT_EQ(pieces, whole);
}

namespace {

struct CompressedCase {
    const char* name;
    const char* file;
    QStringList encodeArgs;
};

void PrintTo(const CompressedCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodedCompressed : public ::testing::TestWithParam<CompressedCase> {
protected:
    TempHome home;
};

} // namespace

// Every kind of file the store may hold plays, from a start marker within it and at a gain; a seek lands
// within a coded frame of the marker.
TEST_P(DecodedCompressed, PlaysFromTheStartMarkerAtTheGain) {
    const CompressedCase& c = GetParam();
    const QString path = home.file(c.file);
    ASSERT_TRUE(makeAudioWithFfmpeg(path, 3.0, c.encodeArgs, 2, 44100, 0.5));
    const QByteArray whole = decodeAll(path, PcmSpan{0, 0, 1.0});
    EXPECT_NEAR(whole.size() / 4.0, 3.0 * 44100, 2048.0);
    EXPECT_NEAR(pcmPeak(whole), 0.5, 0.04);

    DecodedAudioStream stream(path, PcmSpan{1.0, 2.5, 0.5});
    EXPECT_EQ(stream.sourceLayout(), (PcmLayout{44100, 2, PcmLayout::Sample::Int16}));
    const QByteArray span = stream.readAll();
    EXPECT_NEAR(span.size() / 4.0, 1.5 * 44100, 2048.0);
    EXPECT_NEAR(pcmPeak(span), 0.25, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, DecodedCompressed,
    ::testing::Values(CompressedCase{"Mp3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
                      CompressedCase{"Mp2", "a.mp2", {"-c:a", "mp2", "-b:a", "256k"}},
                      CompressedCase{"Ogg", "a.ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
                      CompressedCase{"Wma", "a.wma", {"-c:a", "wmav2", "-b:a", "192k"}},
                      CompressedCase{"M4a", "a.m4a", {"-c:a", "aac", "-b:a", "192k"}},
                      CompressedCase{"Mp3NamedWav", "mp3.wav", {"-c:a", "libmp3lame", "-f", "mp3"}}),
    PrintedName());

TEST(DecodedAudio, RefusesFilesWithNoAudioToDecode) {
    TempHome home;
    writeFile(home.file("empty.wav"), {});
    writeFile(home.file("text.wav"), "this is no audio at all, only words in a file named like audio");
    writeFile(home.file("header.wav"),
              riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("data", {})}));
    for (const char* name : {"missing.wav", "empty.wav", "text.wav", "header.wav"}) {
        EXPECT_THROW(DecodedAudioStream(home.file(name), PcmSpan{}), AudioReadError) << name;
    }
}
