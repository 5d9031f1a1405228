#include "platform/audio/audiofilereader.h"

namespace cf {

struct AudioStreamFacts {};

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;
void AudioFileReader::Open(const QString& path, int, int) {
    throw AudioReadError("Cannot read " + path + " yet");
}
std::int32_t AudioFileReader::LengthMs() const {
    return 0;
}
double AudioFileReader::LengthSeconds() const {
    return 0;
}
void AudioFileReader::Close() {
    mFacts.reset();
}

AudioInfoReader::AudioInfoReader() = default;
AudioInfoReader::~AudioInfoReader() = default;
void AudioInfoReader::Open(const QString& path) {
    throw AudioReadError("Cannot read " + path + " yet");
}
int AudioInfoReader::CodecKind() const {
    return kCodecUnknown;
}
int AudioInfoReader::Channels() const {
    return 0;
}
int AudioInfoReader::SampleRate() const {
    return 0;
}
int AudioInfoReader::FormatTag() const {
    return 0;
}
std::int32_t AudioInfoReader::BitRate() const {
    return 0;
}
std::int32_t AudioInfoReader::SampleCount() const {
    return 0;
}
QString AudioInfoReader::FormatName() const {
    return {};
}
double AudioInfoReader::LengthSeconds() const {
    return 0;
}
bool AudioInfoReader::IsWMAFile(const QString&) const {
    return false;
}
bool AudioInfoReader::IsMP2File(const QString&) const {
    return false;
}
bool AudioInfoReader::IsMP3File(const QString&) const {
    return false;
}
bool AudioInfoReader::IsMPEGFile(const QString&) const {
    return false;
}
bool AudioInfoReader::IsOggFile(const QString&) const {
    return false;
}
bool AudioInfoReader::IsPCMFile(const QString&) const {
    return false;
}

int readConvertibleAudioLength(const QString&, float& seconds) {
    seconds = 0;
    return -1;
}

} // namespace cf
