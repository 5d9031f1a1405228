#include "platform/audio/audiopeak.h"

#include "platform/audio/audiofilereader.h"
#include "platform/audio/audioinspect.h"
#include "platform/audio/audiolength.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/oggchain.h"
#include "platform/audio/wavefile.h"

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

// The levels of a RIFF WAVE file of integer or float PCM, read straight over its data chunk; nothing when the
// file is no such WAVE.
std::optional<AudioPeak> waveFileLevels(const QString& path, const AudioDecodeProgress& progress,
                                        const LevelThresholds& thresholds) {
    WaveHeader header;
    if (readWaveHeader(path, header) != kWaveHeaderRead || !isDirectWave(header))
        return std::nullopt;
    const int sampleBytes = header.Format.BitsPerSample / 8;
    const bool floating = header.SampleFormatTag == 3;
    const qint64 frameBytes = header.Format.BlockAlign;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(header.DataOffset))
        throw AudioReadError("Could not read " + path);

    // 64 KiB at a time, whole sample frames; a hostile channel count cannot make it larger than one frame.
    constexpr qint64 kBlockBytes = 1 << 16;
    QByteArray block(std::max<qint64>(1, kBlockBytes / frameBytes) * frameBytes, Qt::Uninitialized);
    const qint64 piece = std::max<qint64>(1, 4096 / header.Format.Channels);
    std::vector<float> samples(static_cast<std::size_t>(piece * header.Format.Channels));
    LevelAnalysis analysis(header.Format.Channels, static_cast<int>(header.Format.SamplesPerSec), thresholds);
    ProgressReporter reporter(progress);
    AudioPeak result;
    const qint64 total = header.DataSize;
    qint64 done = 0;
    while (done + frameBytes <= total) {
        const qint64 wanted = std::min<qint64>(block.size(), (total - done) / frameBytes * frameBytes);
        const qint64 got = file.read(block.data(), wanted);
        if (got < frameBytes)
            break;
        const qint64 frames = got / frameBytes;
        // Converted a few thousand samples at a time, so that they are still in the cache when analysed.
        for (qint64 at = 0; at < frames; at += piece) {
            const qint64 count = std::min(piece, frames - at);
            waveSamplesToFloats(reinterpret_cast<const unsigned char*>(block.constData()) + at * frameBytes,
                                count * header.Format.Channels, sampleBytes, floating, samples.data());
            analysis.feed(samples.data(), count);
        }
        result.Frames += frames;
        done += got;
        if (!reporter.report(done, total)) {
            result.Cancelled = done < total;
            finishWith(result, analysis);
            return result;
        }
    }
    reporter.report(total, total);
    finishWith(result, analysis);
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
