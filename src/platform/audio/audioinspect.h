#pragma once

// What the readers of this folder learn about one file; shared by AudioFileReader and AudioInfoReader.

#include <QString>
#include <optional>

namespace cf {

struct AudioStreamFacts {
    int codecKind = 0;
    int channels = 0;
    int sampleRate = 0;
    int formatTag = 0;
    // Bits per sample of PCM (in RIFF WAVE or any other container); 0 for codings that have none.
    int bitsPerSample = 0;
    qint64 bitRate = 0; // bit/s
    qint64 frames = 0;  // sample frames per channel, exact
    QString formatName;
    QString codecName;     // FFmpeg's short codec name, or "pcm" for WAVE read by our own walk
    QString containerName; // FFmpeg's short demuxer name, or "wav"
};

// Opens and measures a file: RIFF WAVE with integer or float PCM by the header walk (the same figures the
// engine's WAVE path reads), everything else by FFmpeg with a scan of every packet. `forceAsf` reads the file
// as Windows Media whatever it is. Throws AudioReadError, also for a RIFF WAVE whose format record the walk
// finds inconsistent (its text is the walk's Problem), whatever the file's name.
AudioStreamFacts inspectAudioFile(const QString& path, bool forceAsf);

// The facts of a file that holds PCM in a container other than RIFF WAVE (AIFF, CAF, Sun AU, ...); nothing
// for any other file.
std::optional<AudioStreamFacts> inspectPcmOutsideWave(const QString& path);

struct WaveHeader;

// True when the WAVE file's samples can be read directly: integer PCM of 8, 16, 24 or 32 bits or float of 32
// or 64, with a sample rate, channels, a block alignment that matches them, and a data chunk. Anything else
// goes to FFmpeg.
bool isDirectWave(const WaveHeader& header);

} // namespace cf
