/*
 * Measures audio files and tells their kind. Both readers keep the facts that inspectAudioFile
 * returns from Open, and their getters only read those; the Is...File probes ignore them and open
 * the named file anew. Lengths all come from secondsOf, so seconds, milliseconds and the
 * convertible length rest on the same division.
 */
#include "platform/audio/audiofilereader.h"

#include "platform/audio/audioinspect.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/wavefile.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cf {
namespace {

std::int32_t clampTo32(qint64 value) {
    return static_cast<std::int32_t>(std::clamp<qint64>(value, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

// 441000 frames at 44100 give 10.0; a rate of 0 gives 0.0 instead of a division by zero.
double secondsOf(const AudioStreamFacts& facts) {
    return facts.sampleRate > 0 ? double(facts.frames) / facts.sampleRate : 0.0;
}

// The codec and container of a file, from FFmpeg's probe alone (no packet scan); nothing when unreadable.
struct ProbedKind {
    AVCodecID codec = AV_CODEC_ID_NONE;
    QString container;
};

// A file that cannot be read gives no codec and an empty container, which match none of the
// probes, so they answer false instead of throwing.
ProbedKind probeKind(const QString& path) {
    try {
        ffmpeg::AudioInput input(path, false);
        return {input.parameters().codec_id, QString::fromUtf8(input.format()->iformat->name)};
    } catch (const AudioReadError&) {
        return {};
    }
}

} // namespace

// 1.2346 seconds become 1235. The upper limit is reached at about 24.8 days.
std::int32_t wholeMilliseconds(double seconds) {
    return clampTo32(std::llround(seconds * 1000.0));
}

// Defined here because destroying the unique_ptr needs the complete AudioStreamFacts, which the
// header only declares.
AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::Open(const QString& path, int, int) {
    // Dropped first, so that an Open that throws leaves no facts of the previous file behind.
    mFacts.reset();
    mFacts = std::make_unique<AudioStreamFacts>(inspectAudioFile(path, WMAMode));
}

std::int32_t AudioFileReader::LengthMs() const {
    return mFacts ? wholeMilliseconds(secondsOf(*mFacts)) : 0;
}

double AudioFileReader::LengthSeconds() const {
    return mFacts ? secondsOf(*mFacts) : 0.0;
}

void AudioFileReader::Close() {
    mFacts.reset();
}

AudioInfoReader::AudioInfoReader() = default;
AudioInfoReader::~AudioInfoReader() = default;

void AudioInfoReader::Open(const QString& path) {
    // After a failed Open the getters throw rather than describe the file opened before.
    mFacts.reset();
    mFacts = std::make_unique<AudioStreamFacts>(inspectAudioFile(path, WMAMode));
}

const AudioStreamFacts& AudioInfoReader::facts() const {
    if (!mFacts)
        throw AudioReadError("No audio file is open");
    return *mFacts;
}

int AudioInfoReader::CodecKind() const {
    return facts().codecKind;
}
int AudioInfoReader::Channels() const {
    return facts().channels;
}
int AudioInfoReader::SampleRate() const {
    return facts().sampleRate;
}
int AudioInfoReader::FormatTag() const {
    return facts().formatTag;
}
int AudioInfoReader::BitsPerSample() const {
    return facts().bitsPerSample;
}
std::int32_t AudioInfoReader::BitRate() const {
    return clampTo32(facts().bitRate);
}
std::int64_t AudioInfoReader::SampleCount() const {
    return facts().frames;
}
QString AudioInfoReader::FormatName() const {
    return facts().formatName;
}
double AudioInfoReader::LengthSeconds() const {
    return secondsOf(facts());
}

bool AudioInfoReader::IsWMAFile(const QString& path) const {
    const ProbedKind kind = probeKind(path);
    // Both are needed, since an ASF container can also hold other codings.
    return kind.container == "asf" &&
           (kind.codec == AV_CODEC_ID_WMAV1 || kind.codec == AV_CODEC_ID_WMAV2 ||
            kind.codec == AV_CODEC_ID_WMAPRO || kind.codec == AV_CODEC_ID_WMALOSSLESS ||
            kind.codec == AV_CODEC_ID_WMAVOICE);
}

bool AudioInfoReader::IsMP2File(const QString& path) const {
    return probeKind(path).codec == AV_CODEC_ID_MP2;
}

bool AudioInfoReader::IsMP3File(const QString& path) const {
    return probeKind(path).codec == AV_CODEC_ID_MP3;
}

bool AudioInfoReader::IsMPEGFile(const QString& path) const {
    const AVCodecID codec = probeKind(path).codec;
    return codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
}

bool AudioInfoReader::IsOggFile(const QString& path) const {
    return probeKind(path).container == "ogg";
}

bool AudioInfoReader::IsPCMFile(const QString& path) const {
    WaveHeader header;
    // A plain WAVE file is settled by its header; anything else goes on to FFmpeg's probe.
    if (readWaveHeader(path, header) == kWaveHeaderRead && isDirectWave(header))
        return true;
    const AVCodecID codec = probeKind(path).codec;
    // FFmpeg numbers its PCM codecs from the first audio id up to the ADPCM ones, so this range
    // takes them all. AV_CODEC_ID_NONE lies below it, so an unreadable file is not PCM.
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

// On failure seconds keeps the value the caller gave it.
int readConvertibleAudioLength(const QString& path, float& seconds) {
    try {
        const AudioStreamFacts facts = inspectAudioFile(path, false);
        seconds = static_cast<float>(secondsOf(facts));
        return 0;
    } catch (const AudioReadError&) {
        return -1;
    }
}

} // namespace cf
