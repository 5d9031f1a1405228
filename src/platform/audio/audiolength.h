#pragma once

#include <QString>

namespace cf {

// True for the extensions (compared in lower case, without the point) whose audio needs a conversion before
// the classic readers could take it: "3g2", "3gp", "3gp2", "3gpp", "aac", "adts", "m4a", "m4v", "mp4",
// "sami", "smi".
bool audioExtensionNeedsConversion(const QString& path);

// Seconds of PCM held in a container other than RIFF WAVE (AIFF, CAF, Sun AU, ...), by its sample count; 0
// for any other file. A file with a WAVE name that holds no RIFF WAVE at all is measured so: PCM is what the
// name promises, whatever wraps it.
double pcmOutsideWaveSeconds(const QString& path);

// Seconds of audio in a file with a WAVE name: a WAVE of sample frames by its header (single precision); a
// WAVE of another coding (MPEG, ADPCM, GSM, ...) by decoding it, in whole milliseconds as every compressed
// file is measured; a file that holds no RIFF WAVE by pcmOutsideWaveSeconds. 0 when unknown, also for a
// compressed WAVE from which no audio decodes.
double waveFileLengthSeconds(const QString& path);

// The length of an audio file in seconds, measured the way the import decision measures it, so that a cart's
// stored length and a later re-check agree: ".wav" by waveFileLengthSeconds; the extensions that need a
// conversion by readConvertibleAudioLength; every other file by AudioFileReader's whole milliseconds.
// Answers 0 or below when the length is unknown (-1 for the non-WAVE readers, 0 for WAVE).
double audioFileLengthSeconds(const QString& path);

} // namespace cf
