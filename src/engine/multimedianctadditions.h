#pragma once

#include "platform/playout/audioformat.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace cf {

// Length and format of audio files other than plain WAVE headers, through the compressed-audio readers.

// Seconds of audio; -1 when unknown. The extensions that need a conversion are measured by their own reader.
double GetAudioLengthNCT(const QString& Filename);

// The file's format, or nullptr when it could not be told. SampleCount receives the number of samples when a
// format is answered. With DetailedWMA, a Windows Media file's format is set in one call (bit rate, rate and
// channels); without it, only its flag, type and bit rate.
std::unique_ptr<AudioFormat> GetAudioFileFormatNCT(const QString& Filename, std::int64_t& SampleCount,
                                                   bool DetailedWMA);

// GetAudioLengthNCT and GetAudioFileFormatNCT (without DetailedWMA) of one file, answered exactly as those
// two answer, from one reading of the file: a compressed file's length and format both come from one pass
// over its packets.
struct AudioLengthAndFormatNCT {
    double Length = -1.0;
    std::unique_ptr<AudioFormat> Format;
    std::int64_t SampleCount = 0;
};
AudioLengthAndFormatNCT GetAudioLengthAndFormatNCT(const QString& Filename);

} // namespace cf
