#pragma once

#include <QString>

namespace cf {

// Audio file type codes; a format object carries the same values but the last.
enum AudioFileTypeCode : int {
    kAudioTypeNone = 1,
    kAudioTypeWave = 2,
    kAudioTypeMP3 = 4,
    kAudioTypeOgg = 8,
    kAudioTypeWMA = 16,
    kAudioTypeMP2 = 32,
    kAudioTypeNeedsConversion = 32768,
};

// An audio format: plain values, read back as written. A new format reports 16 bits per sample until told
// otherwise; only a WAVE header sets it.
class AudioFormat {
public:
    int FileType = kAudioTypeNone;
    bool WMAFlag = false;
    int SampleRate = 0; // per second
    int Channels = 0;
    int BitRate = 0; // kbit/s
    int BitsPerSample = 16;
    int FormatTag = 0;
    QString FormatName;
    QString FormatText;

    // A Windows Media format in one call: bit rate (kbit/s), sample rate, channels, and a variant (unused:
    // 0).
    void SetWMAFormat(int bitRate, int sampleRate, int channels, int variant) {
        FileType = kAudioTypeWMA;
        WMAFlag = true;
        BitRate = bitRate;
        SampleRate = sampleRate;
        Channels = channels;
        (void)variant;
    }
};

using IAudioFormat = AudioFormat;

} // namespace cf
