#include "platform/audio/levelanalysis.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using namespace cf;

namespace {

constexpr int kRate = 44100;

// Interleaved frames of `channels` channels, each sample given by `sample(frame, channel)`.
std::vector<float> frames(qint64 count, int channels, const std::function<double(qint64, int)>& sample) {
    std::vector<float> out(std::size_t(count) * channels);
    for (qint64 f = 0; f < count; ++f)
        for (int c = 0; c < channels; ++c)
            out[std::size_t(f) * channels + c] = static_cast<float>(sample(f, c));
    return out;
}

// A chord swelling over a kick, with a little noise: something like music, not a steady tone.
double music(qint64 frame, int channel, QRandomGenerator& noise) {
    const double t = double(frame) / kRate;
    const double chord =
        0.15 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277.18 * t) +
                std::sin(2 * std::numbers::pi * (329.63 + channel) * t));
    const double kick = 0.5 * std::exp(-18 * std::fmod(t, 0.5)) * std::sin(2 * std::numbers::pi * 55 * t);
    return (chord * (0.7 + 0.3 * std::sin(2 * std::numbers::pi * 0.7 * t)) + kick) +
           0.02 * (noise.generateDouble() * 2 - 1);
}

// What the analysis must find, worked out sample by sample over the whole programme.
struct Reference {
    double peak = 0;
    double rms = 0;
    qint64 firstAbove = -1;
    qint64 lastAboveExtro = -1;     // frame index of the last sample above the extro threshold
    qint64 lastAboveStepLower = -1; // ... above it less one step of the analysis
};

Reference reference(const std::vector<float>& samples, int channels, const LevelThresholds& t) {
    Reference r;
    double squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double a = std::isfinite(samples[i]) ? std::abs(double(samples[i])) : 0.0;
        r.peak = std::max(r.peak, a);
        squares += a * a;
        if (r.firstAbove < 0 && a > float(t.silence))
            r.firstAbove = qint64(i) / channels;
    }
    r.rms = samples.empty() ? 0 : std::sqrt(squares / double(samples.size()));
    const float threshold = float(r.peak) * float(t.extro);
    const float lower = threshold * float(decibelsToLinear(-LevelAnalysis::kStepDecibels));
    for (std::size_t i = samples.size(); i-- > 0 && r.lastAboveExtro < 0;) {
        const float a = std::isfinite(samples[i]) ? std::abs(samples[i]) : 0.0f;
        if (a > lower && r.lastAboveStepLower < 0)
            r.lastAboveStepLower = qint64(i) / channels;
        if (a > threshold)
            r.lastAboveExtro = qint64(i) / channels;
    }
    return r;
}

LevelReport analyse(const std::vector<float>& samples, int channels, const LevelThresholds& t,
                    const std::vector<qint64>& pieces = {}) {
    LevelAnalysis analysis(channels, kRate, t);
    const qint64 total = qint64(samples.size()) / channels;
    qint64 at = 0;
    std::size_t next = 0;
    while (at < total) {
        const qint64 take = pieces.empty() ? total : std::min(total - at, pieces[next++ % pieces.size()]);
        analysis.feed(samples.data() + at * channels, take);
        at += take;
    }
    return analysis.report();
}

const LevelThresholds kThresholds{decibelsToLinear(-50), decibelsToLinear(-30)};

struct Programme {
    const char* name;
    int channels;
    std::function<std::vector<float>()> make;
    bool falls; // whether the programme ends in a fall to the extro threshold
};

void PrintTo(const Programme& p, std::ostream* os) {
    *os << p.name;
}

std::vector<Programme> programmes() {
    return {
        {"SilenceThenMusic", 2,
         [] {
             QRandomGenerator noise(1);
             return frames(3 * kRate, 2,
                           [&](qint64 f, int c) { return f < kRate + 123 ? 0.0 : music(f, c, noise); });
         },
         false},
        {"HissThenMusicFadingOut", 2,
         [] {
             QRandomGenerator noise(2);
             // Hiss at -70 dBFS under the threshold, then music fading out over two seconds.
             return frames(4 * kRate, 2, [&](qint64 f, int c) {
                 const double t = double(f) / kRate;
                 const double hiss = 0.0003 * (noise.generateDouble() * 2 - 1);
                 if (t < 0.5)
                     return hiss;
                 const double fade = t < 2 ? 1.0 : std::pow(10.0, -3.0 * (t - 2)); // 60 dB a second
                 return hiss + fade * music(f, c, noise);
             });
         },
         true},
        {"MonoClickAfterTheTail", 1,
         [] {
             QRandomGenerator noise(3);
             // A click at full scale late in a quiet tail: the audio has not fallen for good before it.
             return frames(2 * kRate, 1, [&](qint64 f, int c) {
                 if (f == kRate + kRate / 2)
                     return -0.9;
                 return f < kRate ? music(f, c, noise) : 0.0;
             });
         },
         true},
        {"LoudestAtTheEnd", 2,
         [] {
             QRandomGenerator noise(4);
             // The peak comes last: what looked loud early on is quiet against it.
             return frames(2 * kRate, 2, [&](qint64 f, int c) {
                 const double t = double(f) / kRate;
                 const double swell = 0.01 + std::pow(t / 2.0, 4);
                 return (f >= 2 * kRate - 1000 ? 0.0 : swell) * music(f, c, noise);
             });
         },
         true},
        {"OneChannelOnlyStartsLater", 2,
         [] {
             QRandomGenerator noise(5);
             return frames(kRate, 2, [&](qint64 f, int c) {
                 return c == 1 && f >= 7777 ? music(f, c, noise) : (c == 0 && f >= 9000 ? 0.01 : 0.0);
             });
         },
         false},
        {"NotANumberCountsAsSilence", 1,
         [] {
             QRandomGenerator noise(6);
             return frames(kRate, 1, [&](qint64 f, int c) {
                 if (f < 100 || f > kRate - 2000)
                     return f % 2 ? std::numeric_limits<double>::quiet_NaN()
                                  : std::numeric_limits<double>::infinity();
                 return music(f, c, noise);
             });
         },
         true},
    };
}

class LevelAnalysisProgrammes : public ::testing::TestWithParam<Programme> {};

TEST_P(LevelAnalysisProgrammes, FindWhatAFullLookFinds) {
    const Programme& p = GetParam();
    const std::vector<float> samples = p.make();
    const Reference want = reference(samples, p.channels, kThresholds);
    const LevelReport got = analyse(samples, p.channels, kThresholds);

    EXPECT_EQ(got.frames, qint64(samples.size()) / p.channels);
    EXPECT_FLOAT_EQ(got.peak, want.peak);
    EXPECT_NEAR(got.rms, want.rms, want.rms * 1e-5);
    ASSERT_TRUE(got.firstAboveSilence);
    EXPECT_DOUBLE_EQ(*got.firstAboveSilence, double(want.firstAbove) / kRate);
    if (!p.falls) {
        EXPECT_FALSE(got.extro) << *got.extro;
        return;
    }
    ASSERT_TRUE(got.extro);
    // Never before the sample after the last one above the threshold, and at most one block after the last
    // one within a step of the analysis below it.
    EXPECT_GE(*got.extro, double(want.lastAboveExtro + 1) / kRate);
    EXPECT_LE(*got.extro, double(want.lastAboveStepLower + 1 + LevelAnalysis::kBlockFrames) / kRate);
}

// The caller feeds whatever pieces its reading gives: a WAVE's chunks, a decoder's frames.
TEST_P(LevelAnalysisProgrammes, PiecesOfAnySizeGiveTheSameAnswer) {
    const Programme& p = GetParam();
    const std::vector<float> samples = p.make();
    const LevelReport whole = analyse(samples, p.channels, kThresholds);
    for (const std::vector<qint64>& pieces :
         std::vector<std::vector<qint64>>{{1}, {31, 33}, {1152}, {4096, 7, 1, 64}, {17, 100000}}) {
        SCOPED_TRACE(pieces.front());
        const LevelReport split = analyse(samples, p.channels, kThresholds, pieces);
        EXPECT_EQ(split.frames, whole.frames);
        EXPECT_EQ(split.peak, whole.peak);
        EXPECT_NEAR(split.rms, whole.rms, whole.rms * 1e-6);
        EXPECT_EQ(split.firstAboveSilence, whole.firstAboveSilence);
        EXPECT_EQ(split.extro, whole.extro);
    }
}

INSTANTIATE_TEST_SUITE_P(Programmes, LevelAnalysisProgrammes, ::testing::ValuesIn(programmes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelAnalysis, DigitalSilenceNeverStartsNorFalls) {
    const std::vector<float> samples(2 * kRate, 0.0f);
    const LevelReport got = analyse(samples, 2, kThresholds);
    EXPECT_EQ(got.frames, kRate);
    EXPECT_EQ(got.peak, 0.0);
    EXPECT_EQ(got.rms, 0.0);
    EXPECT_FALSE(got.firstAboveSilence);
    EXPECT_FALSE(got.extro);

    const LevelReport nothing = LevelAnalysis(2, kRate, kThresholds).report();
    EXPECT_EQ(nothing.frames, 0);
    EXPECT_FALSE(nothing.firstAboveSilence);
    EXPECT_FALSE(nothing.extro);
}

TEST(LevelAnalysis, RmsOfASineIsItsPeakOverRootTwo) {
    const std::vector<float> samples = frames(
        kRate, 2, [](qint64 f, int) { return 0.5 * std::sin(2 * std::numbers::pi * 441 * f / kRate); });
    const LevelReport got = analyse(samples, 2, kThresholds);
    EXPECT_NEAR(got.peak, 0.5, 1e-6);
    EXPECT_NEAR(got.rms, 0.5 / std::sqrt(2.0), 1e-5);
}

// A tone that stops dead has not faded: a tail shorter than kShortestFall is the cut of its last cycle.
TEST(LevelAnalysis, AnEndingOnlyFallsWhenItStaysDownLongEnough) {
    const qint64 shortest = std::llround(LevelAnalysis::kShortestFall * kRate);
    const struct {
        qint64 tail;
        bool falls;
    } cases[] = {{0, false}, {5, false}, {shortest - 64, false}, {shortest + 64, true}, {kRate, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const qint64 tone = kRate / 2 + 3;
        const std::vector<float> samples = frames(tone + c.tail, 1, [&](qint64 f, int) {
            return f < tone ? 0.8 * std::sin(2 * std::numbers::pi * 1000 * f / kRate) + 0.1 : 0.0;
        });
        const LevelReport got = analyse(samples, 1, kThresholds);
        EXPECT_EQ(got.extro.has_value(), c.falls);
        if (got.extro) {
            EXPECT_NEAR(*got.extro, double(tone) / kRate, double(LevelAnalysis::kBlockFrames) / kRate);
        }
    }
}

// Every sample of a steady fall is louder than all that follows it: nothing of the fall can be forgotten as
// it goes by, however long it lasts.
TEST(LevelAnalysis, AFadeOfTenMinutesIsFollowedToItsEnd) {
    const qint64 total = 600LL * kRate;
    LevelAnalysis analysis(1, kRate, kThresholds);
    std::vector<float> piece(4096);
    const double fall = std::pow(10.0, -3.0 / double(total)); // full scale to -60 dB
    double level = 1.0;
    qint64 lastAbove = -1;
    for (qint64 at = 0; at < total; at += qint64(piece.size())) {
        for (std::size_t i = 0; i < piece.size(); ++i, level *= fall) {
            piece[i] = static_cast<float>(level);
            if (piece[i] > float(kThresholds.extro))
                lastAbove = at + qint64(i);
        }
        analysis.feed(piece.data(), qint64(piece.size()));
    }
    const LevelReport got = analysis.report();
    ASSERT_TRUE(got.extro);
    // A step of 0.01 dB of this fall lasts 0.1 s: the answer may lie that much later.
    EXPECT_GE(*got.extro, double(lastAbove + 1) / kRate);
    EXPECT_NEAR(*got.extro, 300.0, 0.11);
}

TEST(LevelAnalysis, DecibelsAndFractions) {
    EXPECT_NEAR(decibelsToLinear(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(decibelsToLinear(0), 1.0, 1e-12);
    EXPECT_NEAR(linearToDecibels(0.1), -20.0, 1e-9);
    EXPECT_TRUE(std::isinf(linearToDecibels(0)));
}

} // namespace
