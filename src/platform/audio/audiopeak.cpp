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
#include <optional>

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

// Largest magnitude of little-endian signed integer samples of `Bytes` bytes, in their own units.
template <int Bytes>
std::int64_t integerPeakOfBlock(const unsigned char* bytes, qint64 count) {
    std::int64_t peak = 0;
    for (qint64 at = 0; at + Bytes <= count; at += Bytes) {
        const unsigned char* s = bytes + at;
        std::int64_t v = static_cast<signed char>(s[Bytes - 1]);
        for (int i = Bytes - 2; i >= 0; --i)
            v = v * 256 + s[i];
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

double floatPeakOfBlock(const unsigned char* bytes, qint64 count, int sampleBytes) {
    double peak = 0.0;
    for (qint64 at = 0; at + sampleBytes <= count; at += sampleBytes) {
        const unsigned char* s = bytes + at;
        double value = 0.0;
        if (sampleBytes == 4) {
            float f;
            std::uint32_t bits = s[0] | (s[1] << 8) | (s[2] << 16) | (std::uint32_t(s[3]) << 24);
            std::memcpy(&f, &bits, sizeof f);
            value = f;
        } else {
            std::uint64_t bits = 0;
            for (int i = 7; i >= 0; --i)
                bits = (bits << 8) | s[i];
            std::memcpy(&value, &bits, sizeof value);
        }
        if (std::isfinite(value))
            peak = std::max(peak, std::abs(value));
    }
    return peak;
}

// Largest magnitude of little-endian 16-bit samples, the common case: the smallest and largest values are
// followed over runs of a fixed length, which the compiler turns into vector code, many times faster than
// assembling each sample from its bytes (a ten-second stereo file is 1.7 MB to scan).
std::int64_t int16PeakOfBlock(const unsigned char* bytes, qint64 count) {
    constexpr int kRun = 64;
    const qint64 samples = count / 2;
    int lowest = 0;
    int highest = 0;
    qint64 at = 0;
    for (; at + kRun <= samples; at += kRun) {
        std::int16_t run[kRun];
        std::memcpy(run, bytes + at * 2, sizeof run);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            for (std::int16_t& v : run)
                v = qFromLittleEndian(v);
        }
        std::int16_t low = run[0];
        std::int16_t high = run[0];
        for (int i = 0; i < kRun; ++i) {
            low = std::min(low, run[i]);
            high = std::max(high, run[i]);
        }
        lowest = std::min<int>(lowest, low);
        highest = std::max<int>(highest, high);
    }
    for (; at < samples; ++at) {
        const int v = qFromLittleEndian<std::int16_t>(bytes + at * 2);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    return std::max(-std::int64_t(lowest), std::int64_t(highest));
}

// The peak of a block as a fraction of full scale. Integer samples are compared in their own units and
// scaled once per block, so the common 16-bit case stays a tight loop.
double wavePeakOfBlock(const unsigned char* bytes, qint64 count, int sampleBytes, bool floating) {
    if (floating)
        return floatPeakOfBlock(bytes, count, sampleBytes);
    switch (sampleBytes) {
    case 1: {
        int peak = 0; // 8-bit WAVE samples are unsigned, centred on 128
        for (qint64 at = 0; at < count; ++at)
            peak = std::max(peak, std::abs(int(bytes[at]) - 128));
        return peak / 128.0;
    }
    case 2:
        return std::ldexp(static_cast<double>(int16PeakOfBlock(bytes, count)), -15);
    case 3:
        return std::ldexp(static_cast<double>(integerPeakOfBlock<3>(bytes, count)), -23);
    case 4:
        return std::ldexp(static_cast<double>(integerPeakOfBlock<4>(bytes, count)), -31);
    default:
        return 0.0;
    }
}

// The peak of a RIFF WAVE file of integer or float PCM, read straight over its data chunk; nothing when the
// file is no such WAVE.
std::optional<AudioPeak> waveFilePeak(const QString& path, const AudioDecodeProgress& progress) {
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
    ProgressReporter reporter(progress);
    AudioPeak result;
    const qint64 total = header.DataSize;
    qint64 done = 0;
    while (done + frameBytes <= total) {
        const qint64 wanted = std::min<qint64>(block.size(), (total - done) / frameBytes * frameBytes);
        const qint64 got = file.read(block.data(), wanted);
        if (got < frameBytes)
            break;
        const qint64 whole = got / frameBytes * frameBytes;
        result.Peak =
            std::max(result.Peak, wavePeakOfBlock(reinterpret_cast<const unsigned char*>(block.constData()),
                                                  whole, sampleBytes, floating));
        result.Frames += whole / frameBytes;
        done += got;
        if (!reporter.report(done, total)) {
            result.Cancelled = done < total;
            return result;
        }
    }
    reporter.report(total, total);
    return result;
}

AudioPeak decodedPeak(ffmpeg::AudioInput& input, const AudioDecodeProgress& progress,
                      ffmpeg::PacketTally* tally = nullptr) {
    ProgressReporter reporter(progress);
    AudioPeak result;
    result.Frames = ffmpeg::decodeFrames(
        input,
        [&](const AVFrame& frame, int heard) {
            result.Peak = std::max(result.Peak, ffmpeg::framePeak(frame, heard));
            if (reporter.report(input.position(), input.fileSize()))
                return true;
            result.Cancelled = true;
            return false;
        },
        tally);
    if (!result.Cancelled)
        reporter.report(1, 1);
    return result;
}

AudioPeak decodedPeak(const QString& path, const AudioDecodeProgress& progress) {
    ffmpeg::AudioInput input(path, false);
    return decodedPeak(input, progress);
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

AudioPeak measureAudioPeak(const QString& path, const AudioDecodeProgress& progress) {
    if (auto wave = waveFilePeak(path, progress))
        return *wave;
    return decodedPeak(path, progress);
}

AudioMeasure measureAudioLengthAndPeak(const QString& path, const AudioDecodeProgress& progress) {
    AudioMeasure measure;
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!lengthComesFromReading(path, extension)) {
        // The header tells the length without reading the audio.
        measure.Length = audioFileLengthSeconds(path);
        if (measure.Length > 0)
            measure.Peak = measureAudioPeak(path, progress);
        return measure;
    }
    std::optional<ffmpeg::AudioInput> input;
    try {
        input.emplace(path, extension == QLatin1String("wma"));
    } catch (const AudioReadError&) {
        return measure;
    }
    ffmpeg::PacketTally tally(*input);
    measure.Peak = decodedPeak(*input, progress, &tally);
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
