#pragma once

#include "platform/audio/audioerror.h"
#include "platform/audio/levelanalysis.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace cf {

// Called as decoding goes on with the percentage done (0..100, rising); answer false to cancel.
using AudioDecodeProgress = std::function<bool(int percent)>;

struct AudioPeak {
    // Largest sample magnitude over all channels, as a fraction of full scale (0..1; float sources may go
    // above 1).
    double Peak = 0.0;
    // Sample frames decoded, at the file's own rate (that of its first link).
    qint64 Frames = 0;
    // True when the progress callback asked to stop; Peak then covers only what was decoded.
    bool Cancelled = false;
    // What a LevelAnalysis of every sample frame found, with the thresholds the measure was given; its peak
    // is Peak.
    LevelReport Levels;
};

// Decodes the whole file and reports its peak and its other levels, for normalisation and the markers an
// import sets. RIFF WAVE files with integer PCM (8, 16, 24, 32 bits) or IEEE float (32, 64 bits) are read
// directly over the data chunk that readWaveHeader finds; everything else is decoded by FFmpeg. Throws
// AudioReadError when the file cannot be read.
AudioPeak measureAudioPeak(const QString& path, const AudioDecodeProgress& progress = {},
                           const LevelThresholds& thresholds = {});

struct AudioMeasure {
    // Seconds, exactly as audioFileLengthSeconds answers them (0 or below when unknown).
    double Length = -1.0;
    // As measureAudioPeak answers it; not measured when the length is unknown.
    AudioPeak Peak;
};

// The length and the levels of one file, as audioFileLengthSeconds and measureAudioPeak give them, with a
// compressed file read once: the packets the decoder is fed are also counted for the length. Throws
// AudioReadError when the audio cannot be decoded; a file without readable audio answers a length of -1.
AudioMeasure measureAudioLengthAndPeak(const QString& path, const AudioDecodeProgress& progress = {},
                                       const LevelThresholds& thresholds = {});

// The length and the levels of a RIFF WAVE whose samples are read directly, measured from its bytes as they
// go by once (while a copy of it is made), so that nothing has to read them again. Handed the file's bytes in
// order, in pieces of any size, it walks the header in the first piece and feeds the data chunk's samples to
// the analysis as they come, carrying over the sample frames that straddle two pieces. What it answers is
// what measureAudioLengthAndPeak answers for a ".wav" file of the same bytes, to the last bit. Where the
// bytes cannot settle that, it answers nothing and the file is to be measured: a header that needs bytes
// beyond the first piece (a data chunk that begins beyond it, "fmt " after a long data chunk), a coding other
// than direct samples, a header that reads otherwise at the file's final size, bytes that were not all handed
// over.
class WaveCopyMeasure {
public:
    // expectedSize: the size the file is to have (its size as the copy begins); the header is walked as the
    // file of that size and once more at the end, at the size the file reached.
    WaveCopyMeasure(qint64 expectedSize, const LevelThresholds& thresholds);
    ~WaveCopyMeasure();
    WaveCopyMeasure(const WaveCopyMeasure&) = delete;
    WaveCopyMeasure& operator=(const WaveCopyMeasure&) = delete;

    // The next `size` bytes of the file.
    void add(const char* bytes, qint64 size);
    // The measure of the file of `size` bytes that were all handed over; nothing when the pass cannot settle
    // it. Ends the pass.
    std::optional<AudioMeasure> finish(qint64 size);
    // The file's first bytes, as they went by (nothing before the first of them).
    QByteArray head() const;

private:
    struct Pass;
    std::unique_ptr<Pass> mPass;
};

} // namespace cf
