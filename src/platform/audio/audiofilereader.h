#pragma once

#include "platform/audio/audioerror.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace cf {

// The kind of coding that AudioInfoReader reports.
enum AudioCodecKind : int {
    // Not told apart; also every RIFF WAVE file, whose format the caller reads from the header itself so
    // that its bits per sample are known.
    kCodecUnknown = 0,
    // PCM in a container other than RIFF WAVE (AIFF, CAF, ...).
    kCodecPCM = 1,
    // MPEG audio layer 1 or 2; the caller tells the kind from the extension or the probes.
    kCodecMPEG = 2,
    // Anything in an Ogg container (Vorbis, Opus, FLAC).
    kCodecOgg = 3,
    kCodecMP3 = 4,
    // Windows Media Audio (any version) in an ASF container.
    kCodecWMA = 6,
};

struct AudioStreamFacts;

// Seconds as the readers give a length in milliseconds: rounded to the nearest, held within 32 bits. Every
// reckoning of a length in milliseconds goes through this, so that a stored length and a re-check agree.
std::int32_t wholeMilliseconds(double seconds);

// Reads the exact length of a compressed (or any FFmpeg-readable) audio file. The length is counted from
// every packet of the audio stream, never estimated from the bit rate; encoder delay and padding that the
// file declares (LAME/Xing header, edit lists, Ogg granules) are taken off as FFmpeg reports them, and an Ogg
// stream is counted by the granule positions of its pages. Where packet times are coarser than one sample
// (ASF counts milliseconds) the samples are counted by decoding.
// A RIFF WAVE file of plain PCM is measured by its header walk (readWaveHeader).
// One object per file: Open, read, Close (or let it go).
class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // When set before Open, the file is read as Windows Media Audio (ASF) whatever its content looks like.
    bool WMAMode = false;

    // Opens and measures the file. The two further arguments are kept for the callers' shape and unused.
    // Throws AudioReadError when the file cannot be opened or holds no audio stream.
    void Open(const QString& path, int reserved = 0, int reserved2 = 1);
    // Audio length in milliseconds, rounded to the nearest; 0 before Open.
    std::int32_t LengthMs() const;
    // Audio length in seconds, not rounded to milliseconds; 0 before Open.
    double LengthSeconds() const;
    void Close();

private:
    std::unique_ptr<AudioStreamFacts> mFacts;
};

// Reads what kind of audio a file holds and its format, measured as AudioFileReader measures. One object
// per file; Open first, then read the members (before a successful Open they raise AudioReadError). The
// Is...File probes look at the named file's content on their own and need no Open.
class AudioInfoReader {
public:
    AudioInfoReader();
    ~AudioInfoReader();
    AudioInfoReader(const AudioInfoReader&) = delete;
    AudioInfoReader& operator=(const AudioInfoReader&) = delete;

    // When set before Open, the file is read as Windows Media Audio (ASF).
    bool WMAMode = false;

    // Opens and analyses the file (packets are scanned for the exact sample count). Throws AudioReadError
    // when the file cannot be opened or holds no audio stream.
    void Open(const QString& path);

    // An AudioCodecKind value.
    int CodecKind() const;
    int Channels() const;
    int SampleRate() const;
    // The WAVE format tag of the coding (1 PCM, 0x55 MP3, 0x50 MPEG, 0x161 WMA v2, ...); 0 when it has none.
    int FormatTag() const;
    // Bits per sample of PCM, in RIFF WAVE or any other container (AIFF, CAF, ...); 0 for compressed
    // codings, which have none.
    int BitsPerSample() const;
    // Bits per second: the stream's declared rate (for VBR MP3 the average the Xing header gives); for Ogg,
    // whose declared rate is only the encoder's aim, and for streams that declare none, the average over
    // the packets.
    std::int32_t BitRate() const;
    // Sample frames (per channel) of decoded audio, consistent with AudioFileReader's length; a day of audio
    // at a high rate runs past 32 bits.
    std::int64_t SampleCount() const;
    // A short name of the coding, e.g. "MPEG Layer 3", "Ogg Vorbis", "Windows Media Audio 2", "PCM".
    QString FormatName() const;
    // Length in seconds (SampleCount / SampleRate).
    double LengthSeconds() const;

    // True when the file's content is of that kind (opened and probed anew; never throws).
    bool IsWMAFile(const QString& path) const;
    bool IsMP2File(const QString& path) const;
    bool IsMP3File(const QString& path) const;
    // MPEG audio of any layer.
    bool IsMPEGFile(const QString& path) const;
    bool IsOggFile(const QString& path) const;
    bool IsPCMFile(const QString& path) const;

private:
    const AudioStreamFacts& facts() const;
    std::unique_ptr<AudioStreamFacts> mFacts;
};

// The length of a file of the kinds that need a conversion first (m4a, mp4, aac, 3gp, ...), in the shape of
// the classic library call: answers 0 and sets `seconds` when the length was read, a non-zero code
// otherwise. Measured the same exact way as AudioFileReader.
int readConvertibleAudioLength(const QString& path, float& seconds);

} // namespace cf
