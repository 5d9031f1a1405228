#pragma once

#include <QString>
#include <cstdint>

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
};

// Answers of readWaveHeader.
enum WaveHeaderCode : int {
    kWaveHeaderRead = 0,
    // Missing, empty or unreadable file, or a "fmt " chunk that could not be read.
    kWaveHeaderUnreadable = -1,
    // No RIFF form "WAVE" at the start of the file, or no "fmt " chunk inside it.
    kWaveHeaderChunkNotFound = 265,
};

// Everything the RIFF walk learns about one WAVE file.
struct WaveHeader {
    WaveFormatRecord Format;
    // Size of the "data" chunk, clamped to the bytes the file really holds; 0 when there is no data chunk.
    std::uint32_t DataSize = 0;
    // The size the "data" chunk claims, before clamping.
    std::uint32_t DeclaredDataSize = 0;
    // File offset of the first audio byte; -1 when there is no data chunk.
    qint64 DataOffset = -1;
    // For WAVE_FORMAT_EXTENSIBLE (0xFFFE): the format tag held in the first two bytes of the sub-format GUID;
    // otherwise the same as Format.FormatTag.
    std::uint16_t SampleFormatTag = 0;
    // Tags of a LIST "INFO" chunk ("INAM", "IART"); empty when absent.
    QString Title;
    QString Artist;
    // An "id3 " (or "ID3 ") chunk is present: its tags are read by the general tag reader.
    bool HasId3Chunk = false;
};

// Walks the file as RIFF: the form "WAVE" searched from the start, "fmt " inside it (at most 18 bytes read),
// then "data" searched again from the first chunk inside the form, wherever it lies. Chunks are padded to an
// even length. Never reads outside the file; sizes that run past its end stop the walk. Answers a
// WaveHeaderCode; on kWaveHeaderRead, `header` is filled (DataSize 0 without a data chunk). A "fmt " chunk of
// size 0 answers kWaveHeaderRead with the format untouched.
int readWaveHeader(const QString& path, WaveHeader& header);

// The same walk in the shape of the classic call: the format record and the data size.
int readWaveHeader(const QString& path, WaveFormatRecord& format, std::uint32_t& dataSize);

// True when the data chunk holds fewer bytes than it declares: the file is still being written, or was cut
// short. A declared size of 0 or 0xFFFFFFFF is how a writer that cannot go back says "not known yet"; such a
// file is taken as whole.
bool waveDataIncomplete(const WaveHeader& header);

// Seconds of audio by the header: DataSize / AvgBytesPerSec; 0 when unreadable or AvgBytesPerSec is 0.
float waveDurationSeconds(const QString& path);

} // namespace cf
