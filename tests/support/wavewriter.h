#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <vector>

namespace cf::test {

// Builds RIFF WAVE files byte by byte, so tests can make the odd layouts real files have: chunks in any
// order, extra chunks, short format chunks, sizes that lie.

// One chunk: four-character id, 32-bit little-endian size, data, and a pad byte when the size is odd.
// `declaredSize` >= 0 writes that size in place of the data's real size (the data stays as given).
QByteArray riffChunk(const QByteArray& id, const QByteArray& data, qint64 declaredSize = -1);
// "RIFF", size, "WAVE" and the given chunks, in order. `declaredSize` >= 0 overrides the RIFF size.
QByteArray riffWave(const QList<QByteArray>& chunks, qint64 declaredSize = -1);
// What an RF64 file's "ds64" chunk says: the sizes of the form and of the data chunk, the sample count, and
// the sizes of other chunks over 4 GiB, by id.
struct Ds64 {
    quint64 formSize = 0;
    quint64 dataSize = 0;
    quint64 sampleCount = 0;
    QList<QPair<QByteArray, quint64>> others = {};
};
// The "ds64" chunk that says so.
QByteArray ds64Chunk(const Ds64& sizes);
// "RF64", 0xFFFFFFFF (the form's size is in "ds64"), "WAVE" and the given chunks, in order: the first of
// them is the "ds64" chunk in a real file.
QByteArray rf64Wave(const QList<QByteArray>& chunks);
// The body of a "fmt " chunk: the 16 classic bytes, then the extra-size field (and zeros after it) when
// `size` is above 16. Block alignment and average bytes per second follow from channels and bits.
QByteArray fmtBody(int formatTag, int channels, int sampleRate, int bitsPerSample, int size = 16);
// The 16 classic bytes of a "fmt " chunk with every field as given, consistent with the others or not.
QByteArray rawFmtBody(int formatTag, int channels, quint32 sampleRate, quint32 byteRate, int blockAlign,
                      int bitsPerSample);
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE that stands for a classic format tag, as its 16 bytes lie in
// the file.
QByteArray waveSubFormat(int formatTag);
// The 40-byte body of a WAVE_FORMAT_EXTENSIBLE "fmt " chunk: the classic fields of `classic` (a body as
// fmtBody or rawFmtBody make it) under the tag 0xFFFE, then the valid bits per sample, a channel mask of 0
// and the sub-format's 16 bytes.
QByteArray extensibleFmtBody(const QByteArray& classic, int validBits, const QByteArray& subFormat);
// A broadcast WAVE of MPEG-1 layer 2 audio as broadcast encoders write it: "bext", an MPEG-1 "fmt " record,
// "fact" with the sample count, "mext" and then the frames (each of the same size, at the given rate) in
// "data".
QByteArray broadcastMpegWave(const QByteArray& frames, int channels, int sampleRate, int bitRate);
// A LIST "INFO" chunk holding "INAM" (title) and "IART" (artist) when not empty.
QByteArray infoList(const QString& title, const QString& artist);

struct WaveSpec {
    int channels = 2;
    int sampleRate = 44100;
    int bitsPerSample = 16;
    // IEEE float samples (format tag 3) in place of integers; 32 or 64 bits.
    bool floating = false;
    double seconds = 1.0;
    // Peak of the sine as a fraction of full scale.
    double amplitude = 0.5;
    double frequency = 440.0;
};

// Interleaved little-endian samples of a sine (8-bit unsigned, else signed), every channel alike.
QByteArray sineSamples(const WaveSpec& spec);
// Interleaved little-endian samples of `values` (full scale at 1.0, spec.channels to a frame) in spec's
// sample format (8-bit unsigned, else signed; or float).
QByteArray encodeSamples(const std::vector<double>& values, const WaveSpec& spec);
// Interleaved sample values of something like programme: a lead-in of digital silence, then noise and a few
// tones under a wandering loudness, each channel its own, fading out into a tail of silence. The same seed
// gives the same values.
std::vector<double> programmeValues(int channels, qint64 frames, int sampleRate, quint32 seed);
// A plain WAVE file: "fmt " (16 bytes) then "data" with the sine.
QByteArray makeWave(const WaveSpec& spec);
// Writes makeWave(spec) to `path`; fails the test on error.
void writeWave(const QString& path, const WaveSpec& spec);

} // namespace cf::test
