#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace cf {

// The 18-byte WAVE format record, little-endian in the file, laid out as the published WAVEFORMATEX. A
// shorter "fmt " chunk fills only its leading fields; the rest stay 0.
struct WaveFormatRecord {
    std::uint16_t FormatTag = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SamplesPerSec = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t ExtraSize = 0;

    bool operator==(const WaveFormatRecord&) const = default;
};

// Answers of readWaveHeader.
enum WaveHeaderCode : int {
    kWaveHeaderRead = 0,
    // Missing, empty or unreadable file, or a "fmt " chunk that could not be read.
    kWaveHeaderUnreadable = -1,
    // No RIFF (or RF64) form "WAVE" at the start of the file, or no "fmt " chunk inside it.
    kWaveHeaderChunkNotFound = 265,
    // A format record that contradicts itself or lies outside the bounds below: no length or sample can be
    // read from it with any trust. WaveHeader::Problem says why.
    kWaveHeaderInconsistent = 272,
};

// Bounds of a format record that can describe real audio.
inline constexpr std::uint32_t kWaveMinSampleRate = 1000;
inline constexpr std::uint32_t kWaveMaxSampleRate = 768000;
inline constexpr std::uint16_t kWaveMaxChannels = 32;

// Everything the RIFF walk learns about one WAVE file.
struct WaveHeader {
    WaveFormatRecord Format;
    // Bytes of audio in the "data" chunk: its size clamped to the bytes the file really holds, or every byte
    // to the end of the file where the size is a streaming writer's placeholder (see waveDataSizeIsUnknown);
    // 0 when there is no data chunk. A WAVE written into a pipe may run past 4 GiB.
    qint64 DataSize = 0;
    // The size the "data" chunk claims, before clamping (in RF64, the size its "ds64" chunk gives it).
    std::uint64_t DeclaredDataSize = 0;
    // File offset of the first audio byte; -1 when there is no data chunk.
    qint64 DataOffset = -1;
    // For WAVE_FORMAT_EXTENSIBLE (0xFFFE): the format tag that its sub-format GUID stands for; otherwise the
    // same as Format.FormatTag.
    std::uint16_t SampleFormatTag = 0;
    // Tags of a LIST "INFO" chunk ("INAM", "IART"); empty when absent.
    QString Title;
    QString Artist;
    // An "id3 " (or "ID3 ") chunk is present: its tags are read by the general tag reader.
    bool HasId3Chunk = false;
    // With kWaveHeaderInconsistent: what is wrong with the format record, in words for a station engineer
    // (e.g. "the WAVE header's byte rate 1000 does not match 44100 Hz x 4 bytes"); empty otherwise.
    QString Problem;
};

// Walks the file as RIFF: the form "WAVE" searched from the start, "fmt " inside it (at most 18 bytes read),
// then "data" searched again from the first chunk inside the form, wherever it lies. Chunks are padded to an
// even length. Never reads outside the file; sizes that run past its end stop the walk. Answers a
// WaveHeaderCode; on kWaveHeaderRead, `header` is filled (DataSize 0 without a data chunk). A "fmt " chunk of
// size 0 answers kWaveHeaderRead with the format untouched. A format record that cannot describe real audio
// answers kWaveHeaderInconsistent with the format and Problem filled and no data size: any channel count
// outside 1 to kWaveMaxChannels, a sample rate outside kWaveMinSampleRate to kWaveMaxSampleRate Hz, a block
// align of 0; a WAVE_FORMAT_EXTENSIBLE record cut short of its 40 bytes, or whose sub-format is
// no classic format tag (nor an Ambisonic B-format one); and for the formats whose blocks are sample frames
// (PCM, float, A-law, mu-law, also as the sub-format of WAVE_FORMAT_EXTENSIBLE) a byte rate of 0, a block
// align other than channels x bytes per sample, a byte rate other than sample rate x block align, or more
// valid bits than bits per sample.
// A form "RF64" (WAVE of more than 4 GiB) is walked alike: a size of 0xFFFFFFFF in it is the one its "ds64"
// chunk gives, in 64 bits; where that chunk gives none (0), it is a streaming writer's placeholder.
int readWaveHeader(const QString& path, WaveHeader& header);

// The same walk in the shape of the classic call: the format record and the data size.
int readWaveHeader(const QString& path, WaveFormatRecord& format, qint64& dataSize);

// While one lives, the walks of its path on this thread (readWaveHeader and everything that asks it) answer
// from one walk, made when first asked: the several questions a check asks of one file (is it whole, its
// format, its length) then cost one reading of its header instead of one each. Only for the moments in which
// the file is taken to be as it was looked at, as a check judges one file: a change to it meanwhile is not
// seen by the walks, only by the looks that prove its identity.
class WaveHeaderMemo {
public:
    explicit WaveHeaderMemo(QString path);
    // The file's first bytes (and its size) as read a moment ago: the walk reads the file itself only for
    // chunks that lie beyond them.
    WaveHeaderMemo(QString path, QByteArray head, qint64 size);
    ~WaveHeaderMemo();
    WaveHeaderMemo(const WaveHeaderMemo&) = delete;
    WaveHeaderMemo& operator=(const WaveHeaderMemo&) = delete;

private:
    struct Walk;
    // The walk of the path by the innermost memo of it; none when no memo holds the path.
    static const Walk* walkOf(const QString& path);
    friend int readWaveHeader(const QString& path, WaveHeader& header);
    friend int readWaveHeader(const QString& path, WaveFormatRecord& format, qint64& dataSize);

    QString mPath;
    QByteArray mHead;
    qint64 mSize = -1;
    WaveHeaderMemo* mOuter;
    std::unique_ptr<Walk> mWalk;
};

// True for the sizes that writers which cannot go back to their header leave in the "data" chunk: 0xFFFFFFFF
// (FFmpeg into a pipe), 0x7FFFF000 (sox), 0x80000000 and 0x7FFFFF00 (arecord, whose RIFF size then says
// 0x80000024 or 0x7FFFFF24). The audio runs to the end of the file, however long it is.
bool waveDataSizeIsUnknown(std::uint64_t declaredSize);

// True when the WAVE's blocks are sample frames of whole samples (PCM, float, A-law and mu-law of a byte a
// sample, also as the sub-format of WAVE_FORMAT_EXTENSIBLE): the header alone then tells how long it lasts.
// Any other coding (MPEG, ADPCM, GSM, ...) lasts what its data decodes to, which its byte rate only
// estimates.
bool waveHoldsSampleFrames(const WaveHeader& header);

// True for a WAVE whose data is of a coding other than sample frames: how long it lasts is what the data
// decodes to.
bool waveLengthNeedsDecoding(const WaveHeader& header);

// The walk of readWaveHeader over `head`, the first bytes of a file of fileSize bytes (a file being copied,
// of which only they have gone by yet), as far as the audio: the tags (Title, Artist, HasId3Chunk) are left
// out. Answers what readWaveHeader would answer for the whole file, with every field but those alike; nothing
// when the walk needs a byte of the file beyond `head`.
std::optional<int> readWaveLayout(QByteArrayView head, qint64 fileSize, WaveHeader& header);

// Seconds of audio by the header: DataSize / AvgBytesPerSec; 0 when AvgBytesPerSec is 0.
float waveHeaderSeconds(const WaveHeader& header);

// Seconds of audio by the file's header, as waveHeaderSeconds; 0 when unreadable.
float waveDurationSeconds(const QString& path);

// True when the header's "data" chunk declares more bytes than the file holds after it: a WAVE still arriving
// (or one cut short for good). A declared size of 0 or one that waveDataSizeIsUnknown knows says "size
// unknown" and counts as complete, as does a header without a data chunk.
bool waveDataIsShort(const WaveHeader& header);
// The same for the file at path; false for anything that is not a readable RIFF WAVE.
bool waveDataIsShort(const QString& path);

} // namespace cf
