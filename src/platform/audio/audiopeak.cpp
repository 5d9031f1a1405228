#include "platform/audio/audiopeak.h"

#include "platform/audio/audioinspect.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/wavefile.h"

#include <QFile>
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

double wavePeakOfBlock(const unsigned char* bytes, qint64 count, int sampleBytes, bool floating) {
    double peak = 0.0;
    for (qint64 at = 0; at + sampleBytes <= count; at += sampleBytes) {
        const unsigned char* s = bytes + at;
        double value = 0.0;
        if (floating && sampleBytes == 4) {
            float f;
            std::uint32_t bits = s[0] | (s[1] << 8) | (s[2] << 16) | (std::uint32_t(s[3]) << 24);
            std::memcpy(&f, &bits, sizeof f);
            value = f;
        } else if (floating) {
            std::uint64_t bits = 0;
            for (int i = 7; i >= 0; --i)
                bits = (bits << 8) | s[i];
            double d;
            std::memcpy(&d, &bits, sizeof d);
            value = d;
        } else if (sampleBytes == 1) {
            value = (s[0] - 128) / 128.0; // 8-bit WAVE samples are unsigned
        } else {
            // Little-endian signed integer, sign taken from the top byte.
            std::int64_t v = static_cast<signed char>(s[sampleBytes - 1]);
            for (int i = sampleBytes - 2; i >= 0; --i)
                v = v * 256 + s[i];
            value = std::ldexp(static_cast<double>(v), -(8 * sampleBytes - 1));
        }
        if (std::isfinite(value))
            peak = std::max(peak, std::abs(value));
    }
    return peak;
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

AudioPeak decodedPeak(const QString& path, const AudioDecodeProgress& progress) {
    ffmpeg::AudioInput input(path, false);
    ProgressReporter reporter(progress);
    AudioPeak result;
    result.Frames = ffmpeg::decodeFrames(input, [&](const AVFrame& frame, int heard) {
        result.Peak = std::max(result.Peak, ffmpeg::framePeak(frame, heard));
        if (reporter.report(input.position(), input.fileSize()))
            return true;
        result.Cancelled = true;
        return false;
    });
    if (!result.Cancelled)
        reporter.report(1, 1);
    return result;
}

} // namespace

AudioPeak measureAudioPeak(const QString& path, const AudioDecodeProgress& progress) {
    if (auto wave = waveFilePeak(path, progress))
        return *wave;
    return decodedPeak(path, progress);
}

} // namespace cf
