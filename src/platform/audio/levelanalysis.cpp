#include "platform/audio/levelanalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace cf {

namespace {

// Magnitude of a sample, with anything that is not a number taken as silence.
inline float magnitude(float sample) {
    const float a = std::fabs(sample);
    return a <= std::numeric_limits<float>::max() ? a : 0.0f;
}

struct PieceLevels {
    float peak = 0.0f;
    float squares = 0.0f;
};

// Four samples at a time, in the compiler's vector types (GCC and Clang): float sums are never reordered by
// the compiler on its own, so it would otherwise go sample by sample.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = std::int32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;

inline Lanes load(const float* samples) {
    Lanes v;
    std::memcpy(&v, samples, sizeof v);
    return v;
}

// What is not a number (NaN fails every comparison) or beyond a float's range is silence.
inline Lanes magnitudes(Lanes v) {
    const Lanes a = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & 0x7fffffff);
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(a) & (a <= std::numeric_limits<float>::max()));
}

inline float highest(Lanes x) {
    return std::max(std::max(x[0], x[1]), std::max(x[2], x[3]));
}

inline float total(Lanes x) {
    return (x[0] + x[1]) + (x[2] + x[3]);
}

inline Lanes larger(Lanes x, Lanes y) {
    const LaneBits xIsLarger = x > y;
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneBits>(x) & xIsLarger) |
                                   (reinterpret_cast<LaneBits>(y) & ~xIsLarger));
}

// Peak and sum of squares of `count` samples, two vectors at a time.
PieceLevels levelsOf(const float* samples, qint64 count) {
    Lanes peaks[2] = {};
    Lanes squares[2] = {};
    qint64 at = 0;
    for (; at + 2 * kLanes <= count; at += 2 * kLanes) {
        for (int v = 0; v < 2; ++v) {
            const Lanes a = magnitudes(load(samples + at + v * kLanes));
            peaks[v] = larger(peaks[v], a);
            squares[v] += a * a;
        }
    }
    PieceLevels levels;
    for (; at < count; ++at) {
        const float a = magnitude(samples[at]);
        levels.peak = std::max(levels.peak, a);
        levels.squares += a * a;
    }
    levels.peak = std::max(levels.peak, highest(larger(peaks[0], peaks[1])));
    levels.squares += total(squares[0] + squares[1]);
    return levels;
}

// A float's bits, read as a whole number, grow with its value: the exponent and the top bits of the mantissa
// are a logarithm of it in steps of kStepBits to the octave, without computing one.
constexpr int kStepBits = 10;
constexpr int kDroppedBits = 23 - kStepBits;

int levelBits(float level) {
    std::int32_t bits;
    std::memcpy(&bits, &level, sizeof bits);
    return bits >> kDroppedBits;
}

const int kLowestStep = levelBits(static_cast<float>(decibelsToLinear(LevelAnalysis::kLowestDecibels)));
const int kStepCount =
    levelBits(static_cast<float>(decibelsToLinear(LevelAnalysis::kHighestDecibels))) - kLowestStep + 1;

} // namespace

double decibelsToLinear(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

double linearToDecibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

LevelAnalysis::LevelAnalysis(int channels, int sampleRate, const LevelThresholds& thresholds)
    : mChannels(std::max(0, channels)), mRate(std::max(1, sampleRate)), mThresholds(thresholds),
      mSilence(static_cast<float>(thresholds.silence)),
      mLatestBlockByStep(static_cast<std::size_t>(kStepCount), 0) {}

int LevelAnalysis::stepOf(float level) {
    if (!(level > 0.0f)) {
        return -1;
    }
    const int step = levelBits(level) - kLowestStep;
    return step < 0 ? -1 : std::min(step, kStepCount - 1);
}

void LevelAnalysis::feed(const float* interleaved, qint64 frames) {
    if (mChannels == 0) {
        return;
    }
    if (mBlockFill > 0) {
        const qint64 take = std::min<qint64>(frames, kBlockFrames - mBlockFill);
        feedPart(interleaved, take);
        interleaved += take * mChannels;
        frames -= take;
    }
    // Whole blocks, the common case, go in one loop: a block is a whole number of vectors, and the squares
    // stay in vectors for a while before they join the sum.
    const qint64 count = qint64(kBlockFrames) * mChannels;
    constexpr int kBlocksPerSum = 64;
    while (frames >= kBlockFrames) {
        Lanes squares[2] = {};
        for (int block = 0; block < kBlocksPerSum && frames >= kBlockFrames; ++block) {
            Lanes peaks[2] = {};
            for (qint64 at = 0; at < count; at += 2 * kLanes) {
                for (int v = 0; v < 2; ++v) {
                    const Lanes a = magnitudes(load(interleaved + at + v * kLanes));
                    peaks[v] = larger(peaks[v], a);
                    squares[v] += a * a;
                }
            }
            const float peak = highest(larger(peaks[0], peaks[1]));
            if (mFirstAbove < 0 && peak > mSilence) {
                findFirstAbove(interleaved, count);
            }
            mPeak = std::max(mPeak, peak);
            mFrames += kBlockFrames;
            mBlockPeak = peak;
            closeBlock();
            interleaved += count;
            frames -= kBlockFrames;
        }
        mSquares += total(squares[0] + squares[1]);
    }
    if (frames > 0) {
        feedPart(interleaved, frames);
    }
}

void LevelAnalysis::feedPart(const float* interleaved, qint64 frames) {
    const qint64 count = frames * mChannels;
    const PieceLevels levels = levelsOf(interleaved, count);
    if (mFirstAbove < 0 && levels.peak > mSilence) {
        findFirstAbove(interleaved, count);
    }
    mSquares += levels.squares;
    mPeak = std::max(mPeak, levels.peak);
    mBlockPeak = std::max(mBlockPeak, levels.peak);
    mFrames += frames;
    mBlockFill += static_cast<int>(frames);
    if (mBlockFill == kBlockFrames) {
        closeBlock();
    }
}

void LevelAnalysis::findFirstAbove(const float* interleaved, qint64 count) {
    const qint64 start = mFrames;
    for (qint64 i = 0; i < count; ++i) {
        if (magnitude(interleaved[i]) > mSilence) {
            mFirstAbove = start + i / mChannels;
            return;
        }
    }
}

void LevelAnalysis::closeBlock() {
    const int step = stepOf(mBlockPeak);
    if (step >= 0) {
        mLatestBlockByStep[static_cast<std::size_t>(step)] = static_cast<quint32>(mFrames / kBlockFrames);
    }
    mBlockFill = 0;
    mBlockPeak = 0.0f;
}

LevelReport LevelAnalysis::report() const {
    LevelReport report;
    report.peak = mPeak;
    report.frames = mFrames;
    if (mFrames > 0 && mChannels > 0) {
        report.rms = std::sqrt(mSquares / (double(mFrames) * mChannels));
    }
    if (mFirstAbove >= 0) {
        report.firstAboveSilence = double(mFirstAbove) / mRate;
    }
    const float threshold = mPeak * static_cast<float>(mThresholds.extro);
    qint64 lastLoudEnd = -1;
    if (mBlockFill > 0 && mBlockPeak > threshold) {
        lastLoudEnd = mFrames;
    } else if (mPeak > 0) {
        // Every block of the steps above the threshold's is louder than it; the threshold's own step may hold
        // a block just under it, which is taken as well rather than answer too early.
        const std::size_t from = static_cast<std::size_t>(std::max(0, stepOf(threshold)));
        quint32 latest = 0;
        for (std::size_t step = from; step < mLatestBlockByStep.size(); ++step) {
            latest = std::max(latest, mLatestBlockByStep[step]);
        }
        if (latest > 0) {
            lastLoudEnd = qint64(latest) * kBlockFrames;
        }
    }
    const qint64 shortestFall = std::llround(kShortestFall * mRate);
    if (lastLoudEnd >= 0 && mFrames - lastLoudEnd >= shortestFall) {
        report.extro = double(lastLoudEnd) / mRate;
    }
    return report;
}

} // namespace cf
