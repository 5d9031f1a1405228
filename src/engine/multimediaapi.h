#pragma once

#include "platform/audio/wavefile.h"

#include <QString>
#include <cstdint>

namespace cf {

// Classifies audio files by extension and reads WAVE headers directly.

// The type code of a file by its extension: 16 WMA, 2 WAVE, 8 Ogg, 32 MPEG layer 2, 4 MP3, 32768 for the
// extensions that need a conversion first, 1 for anything else (an empty extension too).
std::int32_t GetAudioFileType(const QString& Filename);

// True for the extensions whose audio must be converted before the usual readers can take it.
bool RequiresMFConversion(const QString& Filename);

// The RIFF walk: fills Format (at most 18 bytes of the "fmt " chunk) and DataSize (the bytes of audio, as
// readWaveHeader counts them: past 4 GiB for a recording streamed without a size). Answers 0 when read, -1
// for a missing, empty or unreadable file, another non-zero code for a file that is not RIFF WAVE or has no
// format chunk.
std::int32_t ReadWaveHeader(const QString& Filename, WaveFormatRecord& Format, std::int64_t& DataSize);

// Seconds of audio as waveFileLengthSeconds measures them: a WAVE of sample frames by the header, the data
// size over the average bytes per second; a WAVE of another coding (MPEG, ADPCM, ...) by decoding it; for a
// file that holds no RIFF WAVE but PCM in another container (an AIFF named ".wav"), its samples over its
// rate; 0 when unknown.
float GetWaveDuration(const QString& Filename);

} // namespace cf
