#include "platform/audio/audiopeak.h"

#include "platform/audio/audiofilereader.h"
#include "platform/audio/audioinspect.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/oggchain.h"
#include "platform/audio/wavefile.h"
#include "platform/files/readingopen.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace cf {
namespace {

// Reports rising percentages only, and remembers a request to stop.
class ProgressReporter {
public:
    explicit ProgressReporter(const AudioDecodeProgress& progress) : mProgress(progress) {}

    // False once the caller has asked to stop.
    bool report(qint64 done, qint64 total) {
        if (!mProgress || total <= 0)
            return true;
        const int percent = static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100));
        if (percent <= mLast)
            return true;
        mLast = percent;
        return mProgress(percent);
    }

private:
    const AudioDecodeProgress& mProgress;
    int mLast = -1;
};

// Little-endian samples of a WAVE's data chunk as floats, full scale at 1.0. Loops of one kind each, which
// the compiler turns into vector code: a ten-second stereo file is 1.7 MB to go through.
void waveSamplesToFloats(const unsigned char* bytes, qint64 samples, int sampleBytes, bool floating,
                         float* out) {
    if (floating && sampleBytes == 4) {
        for (qint64 i = 0; i < samples; ++i) {
            const quint32 bits = qFromLittleEndian<quint32>(bytes + i * 4);
            std::memcpy(out + i, &bits, sizeof(float));
        }
        return;
    }
    if (floating) {
        for (qint64 i = 0; i < samples; ++i) {
            const quint64 bits = qFromLittleEndian<quint64>(bytes + i * 8);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            // Beyond what a float holds is no sample either; the analysis takes what is not a number as
            // silence.
            out[i] = std::abs(value) <= std::numeric_limits<float>::max()
                         ? static_cast<float>(value)
                         : std::numeric_limits<float>::quiet_NaN();
        }
        return;
    }
    switch (sampleBytes) {
    case 1: // 8-bit WAVE samples are unsigned, centred on 128
        for (qint64 i = 0; i < samples; ++i)
            out[i] = static_cast<float>(int(bytes[i]) - 128) * (1.0f / 128.0f);
        return;
    case 2:
        for (qint64 i = 0; i < samples; ++i)
            out[i] = static_cast<float>(qFromLittleEndian<qint16>(bytes + i * 2)) * (1.0f / 32768.0f);
        return;
    case 3:
        for (qint64 i = 0; i < samples; ++i) {
            const unsigned char* s = bytes + i * 3;
            const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[0]) << 8 |
                                                                 static_cast<std::uint32_t>(s[1]) << 16 |
                                                                 static_cast<std::uint32_t>(s[2]) << 24) >>
                                       8;
            out[i] = static_cast<float>(value) * std::ldexp(1.0f, -23);
        }
        return;
    case 4:
        for (qint64 i = 0; i < samples; ++i)
            out[i] = static_cast<float>(qFromLittleEndian<qint32>(bytes + i * 4)) * std::ldexp(1.0f, -31);
        return;
    default:
        std::fill(out, out + samples, 0.0f);
        return;
    }
}

void finishWith(AudioPeak& result, const LevelAnalysis& analysis) {
    result.Levels = analysis.report();
    result.Peak = result.Levels.peak;
}

// Feeds a LevelAnalysis with the data of a WAVE whose samples are read directly (isDirectWave), a block of
// whole sample frames at a time. The analysis sums its squares piece by piece, so the blocks and the pieces
// they are cut into decide its figures to the last bit: whoever reads the data (the file read back, or a
// copy as it goes) hands it over in the same blocks, and the figures come out the same.
class WaveSampleFeeder {
public:
    WaveSampleFeeder(const WaveHeader& header, const LevelThresholds& thresholds)
        : mSampleBytes(header.Format.BitsPerSample / 8), mFloating(header.SampleFormatTag == 3),
          mChannels(header.Format.Channels), mFrameBytes(header.Format.BlockAlign),
          // 64 KiB at a time, whole sample frames; a hostile channel count cannot make it larger than one
          // frame.
          mBlockBytes(std::max<qint64>(1, kBlockBytes / mFrameBytes) * mFrameBytes),
          mPiece(std::max<qint64>(1, 4096 / mChannels)),
          mSamples(static_cast<std::size_t>(mPiece * mChannels)),
          mAnalysis(mChannels, static_cast<int>(header.Format.SamplesPerSec), thresholds) {}

    // Bytes of every block but the last, which holds what remains (whole frames).
    qint64 blockBytes() const { return mBlockBytes; }
    qint64 frameBytes() const { return mFrameBytes; }

    void feedBlock(const unsigned char* bytes, qint64 frames) {
        // Converted a few thousand samples at a time, so that they are still in the cache when analysed.
        for (qint64 at = 0; at < frames; at += mPiece) {
            const qint64 count = std::min(mPiece, frames - at);
            waveSamplesToFloats(bytes + at * mFrameBytes, count * mChannels, mSampleBytes, mFloating,
                                mSamples.data());
            mAnalysis.feed(mSamples.data(), count);
        }
        mFrames += frames;
    }

    void finish(AudioPeak& result) const {
        result.Frames = mFrames;
        finishWith(result, mAnalysis);
    }

private:
    static constexpr qint64 kBlockBytes = 1 << 16;
    int mSampleBytes;
    bool mFloating;
    int mChannels;
    qint64 mFrameBytes;
    qint64 mBlockBytes;
    qint64 mPiece;
    std::vector<float> mSamples;
    LevelAnalysis mAnalysis;
    qint64 mFrames = 0;
};

// The levels of a RIFF WAVE file of integer or float PCM, read straight over its data chunk; nothing when the
// file is no such WAVE.
std::optional<AudioPeak> waveFileLevels(const QString& path, const AudioDecodeProgress& progress,
                                        const LevelThresholds& thresholds) {
    WaveHeader header;
    if (readWaveHeader(path, header) != kWaveHeaderRead || !isDirectWave(header))
        return std::nullopt;
    QFile file;
    if (!ReadingFile::openInto(file, path) || !file.seek(header.DataOffset))
        throw AudioReadError("Could not read " + path);

    WaveSampleFeeder feeder(header, thresholds);
    const qint64 frameBytes = feeder.frameBytes();
    QByteArray block(feeder.blockBytes(), Qt::Uninitialized);
    ProgressReporter reporter(progress);
    AudioPeak result;
    const qint64 total = header.DataSize;
    qint64 done = 0;
    while (done + frameBytes <= total) {
        const qint64 wanted = std::min<qint64>(block.size(), (total - done) / frameBytes * frameBytes);
        const qint64 got = file.read(block.data(), wanted);
        if (got < frameBytes)
            break;
        feeder.feedBlock(reinterpret_cast<const unsigned char*>(block.constData()), got / frameBytes);
        done += got;
        if (!reporter.report(done, total)) {
            result.Cancelled = done < total;
            feeder.finish(result);
            return result;
        }
    }
    reporter.report(total, total);
    feeder.finish(result);
    return result;
}

AudioPeak decodedLevels(ffmpeg::AudioInput& input, const AudioDecodeProgress& progress,
                        const LevelThresholds& thresholds, ffmpeg::PacketTally* tally = nullptr) {
    ProgressReporter reporter(progress);
    AudioPeak result;
    // Laid out as the first decoded frame is: some containers tell no channel count before decoding.
    std::optional<LevelAnalysis> analysis;
    std::vector<float> samples;
    result.Frames = ffmpeg::decodeFrames(
        input,
        [&](const AVFrame& frame, int heard) {
            if (!analysis) {
                const int rate = input.parameters().sample_rate;
                analysis.emplace(frame.ch_layout.nb_channels, rate > 0 ? rate : frame.sample_rate,
                                 thresholds);
            }
            ffmpeg::interleavedFloats(frame, heard, analysis->channels(), samples);
            analysis->feed(samples.data(),
                           static_cast<qint64>(samples.size()) / std::max(1, analysis->channels()));
            if (reporter.report(input.position(), input.fileSize()))
                return true;
            result.Cancelled = true;
            return false;
        },
        tally);
    if (!result.Cancelled)
        reporter.report(1, 1);
    if (analysis)
        finishWith(result, *analysis);
    return result;
}

AudioPeak decodedLevels(const QString& path, const AudioDecodeProgress& progress,
                        const LevelThresholds& thresholds) {
    ffmpeg::AudioInput input(path, false);
    return decodedLevels(input, progress, thresholds);
}

// True when audioFileLengthSeconds measures the file by reading its audio with FFmpeg: a compressed file, PCM
// in a container other than RIFF WAVE under a name other than ".wav", or a RIFF WAVE of a coding other than
// sample frames (MPEG, ADPCM, ...) under any name.
bool lengthComesFromReading(const QString& path, const QString& extension) {
    if (QFileInfo(path).size() <= 0)
        return false;
    WaveHeader header;
    const int code = readWaveHeader(path, header);
    if (extension == QLatin1String("wav"))
        return code == kWaveHeaderRead && waveLengthNeedsDecoding(header);
    if (extension == QLatin1String("wma"))
        return true;
    return code != kWaveHeaderInconsistent && !(code == kWaveHeaderRead && isDirectWave(header));
}

} // namespace

struct WaveCopyMeasure::Pass {
    Pass(qint64 expectedSize, const LevelThresholds& thresholds)
        : expectedSize(expectedSize), thresholds(thresholds) {}

    // Walks the header in the first piece; false when it cannot be read from there.
    bool start(const char* bytes, qint64 size) {
        head = QByteArray(bytes, size);
        const std::optional<int> code = readWaveLayout(head, expectedSize, header);
        if (code != kWaveHeaderRead || !isDirectWave(header))
            return false;
        feeder.emplace(header, thresholds);
        // The samples run to the declared size, or, for a streaming writer's placeholder, to the end of the
        // file, wherever it ends.
        dataEnd = waveDataSizeIsUnknown(header.DeclaredDataSize)
                      ? std::numeric_limits<qint64>::max()
                      : header.DataOffset + static_cast<qint64>(header.DeclaredDataSize);
        carry.resize(feeder->blockBytes());
        return true;
    }

    // Data bytes, next in order: fed to the analysis in the blocks a reading of the file would read.
    void take(const unsigned char* bytes, qint64 size) {
        const qint64 block = feeder->blockBytes();
        const qint64 blockFrames = block / feeder->frameBytes();
        taken += size;
        while (size > 0) {
            if (carried == 0 && size >= block) {
                feeder->feedBlock(bytes, blockFrames);
                bytes += block;
                size -= block;
                continue;
            }
            const qint64 part = std::min(size, block - carried);
            std::memcpy(carry.data() + carried, bytes, static_cast<std::size_t>(part));
            carried += part;
            bytes += part;
            size -= part;
            if (carried == block) {
                feeder->feedBlock(reinterpret_cast<const unsigned char*>(carry.constData()), blockFrames);
                carried = 0;
            }
        }
    }

    // The header of the file of `size` bytes, when it is the one the pass walked and all its samples were
    // taken.
    std::optional<WaveHeader> settledHeader(qint64 size) const {
        WaveHeader final;
        if (readWaveLayout(head, size, final) != kWaveHeaderRead || !isDirectWave(final))
            return std::nullopt;
        if (final.Format != header.Format || final.SampleFormatTag != header.SampleFormatTag ||
            final.DataOffset != header.DataOffset || final.DataSize != taken)
            return std::nullopt;
        return final;
    }

    qint64 expectedSize;
    LevelThresholds thresholds;
    bool givenUp = false;
    qint64 position = 0;
    QByteArray head;
    WaveHeader header;
    std::optional<WaveSampleFeeder> feeder;
    qint64 dataEnd = 0;
    // Data bytes taken; of them, the last ones short of a whole block wait in carry.
    qint64 taken = 0;
    QByteArray carry;
    qint64 carried = 0;
};

WaveCopyMeasure::WaveCopyMeasure(qint64 expectedSize, const LevelThresholds& thresholds)
    : mPass(std::make_unique<Pass>(expectedSize, thresholds)) {}

WaveCopyMeasure::~WaveCopyMeasure() = default;

void WaveCopyMeasure::add(const char* bytes, qint64 size) {
    Pass& pass = *mPass;
    if (pass.givenUp || size <= 0)
        return;
    const qint64 at = pass.position;
    pass.position += size;
    if (at == 0 && !pass.start(bytes, size)) {
        pass.givenUp = true;
        return;
    }
    const qint64 begin = std::max(at, pass.header.DataOffset);
    const qint64 end = std::min(pass.position, pass.dataEnd);
    if (begin < end)
        pass.take(reinterpret_cast<const unsigned char*>(bytes) + (begin - at), end - begin);
}

QByteArray WaveCopyMeasure::head() const {
    return mPass->head;
}

std::optional<AudioMeasure> WaveCopyMeasure::finish(qint64 size) {
    Pass& pass = *mPass;
    const bool complete = !pass.givenUp && pass.feeder && pass.position == size;
    pass.givenUp = true;
    const std::optional<WaveHeader> header = complete ? pass.settledHeader(size) : std::nullopt;
    if (!header)
        return std::nullopt;
    AudioMeasure measure;
    measure.Length = waveHeaderSeconds(*header);
    if (measure.Length > 0) {
        // The last block: the whole frames that remain.
        pass.feeder->feedBlock(reinterpret_cast<const unsigned char*>(pass.carry.constData()),
                               pass.carried / pass.feeder->frameBytes());
        pass.feeder->finish(measure.Peak);
    }
    return measure;
}

AudioPeak measureAudioPeak(const QString& path, const AudioDecodeProgress& progress,
                           const LevelThresholds& thresholds) {
    if (auto wave = waveFileLevels(path, progress, thresholds))
        return *wave;
    return decodedLevels(path, progress, thresholds);
}

AudioMeasure measureAudioLengthAndPeak(const QString& path, const AudioDecodeProgress& progress,
                                       const LevelThresholds& thresholds) {
    AudioMeasure measure;
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!lengthComesFromReading(path, extension)) {
        // The header tells the length without reading the audio.
        measure.Length = audioFileLengthSeconds(path);
        if (measure.Length > 0)
            measure.Peak = measureAudioPeak(path, progress, thresholds);
        return measure;
    }
    std::optional<ffmpeg::AudioInput> input;
    try {
        input.emplace(path, extension == QLatin1String("wma"));
    } catch (const AudioReadError&) {
        return measure;
    }
    ffmpeg::PacketTally tally(*input);
    measure.Peak = decodedLevels(*input, progress, thresholds, &tally);
    const ffmpeg::PacketScan scan = tally.finish();
    if (measure.Peak.Cancelled || scan.packets == 0)
        return measure;
    // Where the packets cannot tell how much they hold, the length is what the decoder gave, as an
    // inspection would count it by decoding. Where they promise more than a frame beyond what decodes (a
    // damaged stretch whose frames the decoder refuses, headers repeated with nothing behind them), what
    // decodes is what will play.
    const int frameSize = input->parameters().frame_size > 0 ? input->parameters().frame_size : 1152;
    const bool promisesMore = scan.frames - measure.Peak.Frames > frameSize;
    const qint64 frames = scan.durationsKnown && !promisesMore ? scan.frames : measure.Peak.Frames;
    const std::optional<double> chain = scan.chained ? oggChainSeconds(path) : std::nullopt;
    const double seconds = chain ? *chain : double(frames) / input->parameters().sample_rate;
    if (audioExtensionNeedsConversion(path)) {
        measure.Length = static_cast<float>(seconds);
    } else {
        measure.Length = wholeMilliseconds(seconds) / 1000.0;
    }
    return measure;
}

} // namespace cf
