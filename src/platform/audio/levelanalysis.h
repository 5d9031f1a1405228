#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

namespace cf {

// A level in decibels as a fraction of full scale (or of another reference), and back.
double decibelsToLinear(double decibels);
double linearToDecibels(double linear);

// The two levels the analysis looks for, as fractions (not decibels).
struct LevelThresholds {
    // Absolute: the audio starts at its first sample above this.
    double silence = 0.0;
    // Relative to the audio's own peak: the audio has ended once it stays at or below peak * extro.
    double extro = 0.0;
};

// What a LevelAnalysis found over everything fed to it.
struct LevelReport {
    // Largest sample magnitude over all channels, as a fraction of full scale (float sources may exceed 1).
    double peak = 0.0;
    // Root mean square of every sample of every channel, as a fraction of full scale.
    double rms = 0.0;
    qint64 frames = 0;
    // Seconds from the first frame to the first one holding a sample above the silence threshold; none when
    // no sample rises above it.
    std::optional<double> firstAboveSilence;
    // Seconds from the first frame to where the audio falls for good to the extro threshold: it stays there
    // for at least kShortestFall to its end. None when it never does (it ends above the threshold, or is
    // digital silence throughout).
    std::optional<double> extro;
};

// The levels of one programme, worked out while its samples go by once: fed interleaved float sample
// frames (full scale at 1.0) in pieces of any size, in order, it answers peak, RMS, where the audio first
// rises above the silence threshold and where it falls for good to the extro threshold. How the samples
// are read (a WAVE's chunks, a decoder's frames) is the caller's business.
//
// The extro threshold hangs on the peak, which is known only at the end. So the audio is looked at in blocks
// of kBlockFrames, and for every step of level (kStepDecibels at most) the analysis keeps the latest block
// whose peak lies in that step; at the end, the latest block of the steps above the threshold is the last one
// louder than it. The answer (that block's end) is never before the exact moment and at most one block
// after it, unless a later block came within one step below the threshold: then it is the end of that one.
// Levels below kLowestDecibels count as silence. The memory this takes is fixed, whatever the length.
class LevelAnalysis {
public:
    static constexpr int kBlockFrames = 32;
    // A fall shorter than this at the very end is the cut of an abrupt ending, not a fall.
    static constexpr double kShortestFall = 0.010;
    // The steps of level are finer than this.
    static constexpr double kStepDecibels = 0.01;
    static constexpr double kLowestDecibels = -140.0;
    static constexpr double kHighestDecibels = 20.0;

    LevelAnalysis(int channels, int sampleRate, const LevelThresholds& thresholds);

    // Non-finite samples count as silence.
    void feed(const float* interleaved, qint64 frames);
    LevelReport report() const;

    int channels() const { return mChannels; }
    int sampleRate() const { return mRate; }

private:
    // Part of a block, at most to its end.
    void feedPart(const float* interleaved, qint64 frames);
    // Called with the samples from mFrames on (before it moves past them) that hold one above the threshold.
    void findFirstAbove(const float* interleaved, qint64 count);
    void closeBlock();
    // The step of a level; -1 below the lowest, the highest step above it.
    static int stepOf(float level);

    int mChannels;
    int mRate;
    LevelThresholds mThresholds;
    float mSilence;
    qint64 mFrames = 0;
    double mSquares = 0.0;
    float mPeak = 0.0f;
    qint64 mFirstAbove = -1;
    // The block being filled.
    int mBlockFill = 0;
    float mBlockPeak = 0.0f;
    // For each step of level, quietest first, the latest whole block whose peak lies in it, counted from 1
    // (0: none). Four bytes each keep the table small enough to stay in the caches.
    std::vector<quint32> mLatestBlockByStep;
};

} // namespace cf
