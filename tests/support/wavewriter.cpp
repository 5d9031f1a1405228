/*
 * Assembles WAVE bytes from the inside out: samples and format fields become chunk bodies,
 * riffChunk wraps a body, and riffWave or rf64Wave joins the chunks into a form. Nothing checks
 * that the parts agree with each other, which lets a test combine them wrongly on purpose. Only
 * writeWave touches the disk.
 */
#include "support/wavewriter.h"

#include "support/temphome.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace cf::test {
namespace {

// Keeps the low bytes and drops the rest: 0x1234 in 2 bytes gives 34 12. A negative number cast to
// quint64 comes out in two's complement, so -2 in 2 bytes gives FE FF.
void putLE(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One sample of full-scale fraction `v` (-1..1) in the file's encoding.
void putSample(QByteArray& out, double v, const WaveSpec& spec) {
    // The float's bits are copied into an integer so that putLE fixes the byte order whatever the
    // host's is. Every size other than 64 is written as a 32-bit float.
    if (spec.floating) {
        if (spec.bitsPerSample == 64) {
            quint64 bits;
            const double d = v;
            std::memcpy(&bits, &d, sizeof bits);
            putLE(out, bits, 8);
        } else {
            quint32 bits;
            const float f = static_cast<float>(v);
            std::memcpy(&bits, &f, sizeof bits);
            putLE(out, bits, 4);
        }
        return;
    }
    const int bits = spec.bitsPerSample;
    // Full scale is the same on both sides of zero: in 16 bits it is 32767, so 0.5 becomes 16384
    // after rounding and -1 becomes -32767. In 8 bits, 0.5 gives 64, stored as 192.
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    const qint64 value = std::llround(v * full);
    if (bits == 8) {
        out.append(static_cast<char>(value + 128)); // 8-bit WAVE samples are unsigned
        return;
    }
    putLE(out, static_cast<quint64>(value), bits / 8);
}

} // namespace

QByteArray riffChunk(const QByteArray& id, const QByteArray& data, qint64 declaredSize) {
    QByteArray out = id.left(4).leftJustified(4, ' ');
    putLE(out, static_cast<quint64>(declaredSize >= 0 ? declaredSize : data.size()), 4);
    out.append(data);
    // The pad byte follows the real length, not the declared one, and the size field leaves it
    // out: 3 bytes of data declare 3 and make a chunk of 12.
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray riffWave(const QList<QByteArray>& chunks, qint64 declaredSize) {
    QByteArray body("WAVE");
    for (const QByteArray& chunk : chunks)
        body.append(chunk);
    QByteArray out("RIFF");
    // The size counts "WAVE" and the chunks but not the 8 bytes before them.
    putLE(out, static_cast<quint64>(declaredSize >= 0 ? declaredSize : body.size()), 4);
    out.append(body);
    return out;
}

QByteArray ds64Chunk(const Ds64& sizes) {
    QByteArray body;
    putLE(body, sizes.formSize, 8);
    putLE(body, sizes.dataSize, 8);
    putLE(body, sizes.sampleCount, 8);
    // The table's length comes before its entries of 12 bytes each, so one entry makes a body of
    // 28 + 12 = 40 bytes.
    putLE(body, static_cast<quint64>(sizes.others.size()), 4);
    for (const auto& [id, size] : sizes.others) {
        body.append(id.left(4));
        putLE(body, size, 8);
    }
    return riffChunk("ds64", body);
}

QByteArray rf64Wave(const QList<QByteArray>& chunks) {
    QByteArray out("RF64\xff\xff\xff\xffWAVE", 12);
    for (const QByteArray& chunk : chunks)
        out.append(chunk);
    return out;
}

QByteArray fmtBody(int formatTag, int channels, int sampleRate, int bitsPerSample, int size) {
    // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6 bytes a frame, and at
    // 44100 Hz 264600 bytes a second.
    const int blockAlign = channels * ((bitsPerSample + 7) / 8);
    QByteArray out;
    putLE(out, static_cast<quint64>(formatTag), 2);
    putLE(out, static_cast<quint64>(channels), 2);
    putLE(out, static_cast<quint64>(sampleRate), 4);
    putLE(out, static_cast<quint64>(sampleRate) * blockAlign, 4);
    putLE(out, static_cast<quint64>(blockAlign), 2);
    putLE(out, static_cast<quint64>(bitsPerSample), 2);
    if (size > 16)
        putLE(out, 0, 2);
    if (size > out.size())
        out.append(QByteArray(size - out.size(), '\0'));
    // Cuts a body asked for below 16 bytes: a size of 14 loses the bits per sample.
    return out.left(size);
}

QByteArray rawFmtBody(int formatTag, int channels, quint32 sampleRate, quint32 byteRate, int blockAlign,
                      int bitsPerSample) {
    QByteArray out;
    putLE(out, static_cast<quint64>(formatTag), 2);
    putLE(out, static_cast<quint64>(channels), 2);
    putLE(out, sampleRate, 4);
    putLE(out, byteRate, 4);
    putLE(out, static_cast<quint64>(blockAlign), 2);
    putLE(out, static_cast<quint64>(bitsPerSample), 2);
    return out;
}

QByteArray waveSubFormat(int formatTag) {
    QByteArray guid;
    putLE(guid, static_cast<quint64>(formatTag), 4);
    // The length is given because the literal begins with a zero byte, which would otherwise end
    // it at once.
    return guid + QByteArray("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
}

QByteArray extensibleFmtBody(const QByteArray& classic, int validBits, const QByteArray& subFormat) {
    // Anything after the 16 classic bytes is dropped so that the new extra size lands right behind
    // them. Its 22 counts the valid bits (2), the mask (4) and the sub-format (16).
    QByteArray body = classic.left(16);
    body[0] = char(0xFE);
    body[1] = char(0xFF);
    putLE(body, 22, 2);
    putLE(body, static_cast<quint64>(validBits), 2);
    putLE(body, 0, 4);
    return body + subFormat.left(16);
}

QByteArray broadcastMpegWave(const QByteArray& frames, int channels, int sampleRate, int bitRate) {
    constexpr int kSamplesPerFrame = 1152;
    // 144 is 1152 samples over 8 bits: 256000 bit/s at 48000 Hz gives 768 bytes. At 44100 Hz the
    // division rounds down, to 835.
    const int frameBytes = 144 * bitRate / sampleRate;
    QByteArray fmt;
    putLE(fmt, 0x50, 2);
    putLE(fmt, static_cast<quint64>(channels), 2);
    putLE(fmt, static_cast<quint64>(sampleRate), 4);
    putLE(fmt, static_cast<quint64>(bitRate / 8), 4);
    putLE(fmt, static_cast<quint64>(frameBytes), 2); // block align: the frames are all of one size
    putLE(fmt, 0, 2);                                // no bits per sample
    putLE(fmt, 22, 2);
    putLE(fmt, 2, 2); // layer 2
    putLE(fmt, static_cast<quint64>(bitRate), 4);
    putLE(fmt, channels == 1 ? 8 : 1, 2); // single channel or stereo
    putLE(fmt, 0, 2);                     // mode extension
    putLE(fmt, 1, 2);                     // no emphasis
    putLE(fmt, 0x10, 2);                  // MPEG-1
    putLE(fmt, 0, 8);                     // presentation time
    QByteArray fact;
    // Dividing first counts whole frames only: 7680 bytes at 768 a frame are 10 frames, or 11520
    // samples.
    putLE(fact, static_cast<quint64>(frames.size() / frameBytes * kSamplesPerFrame), 4);
    QByteArray mext;
    putLE(mext, 1, 2); // homogeneous sound data
    putLE(mext, static_cast<quint64>(frameBytes), 2);
    putLE(mext, 0, 8);
    QByteArray bext = QByteArray("Morning news bed").leftJustified(256, '\0') +
                      QByteArray("Studio 2").leftJustified(64, '\0') + "2026-12-1710:00:00";
    putLE(bext, 0, 8); // time reference
    putLE(bext, 1, 2); // version
    // Fills the fixed part of "bext" up to its 602 bytes: 338 of text, 10 of numbers and these
    // 254.
    bext.append(QByteArray(64 + 190, '\0'));
    return riffWave({riffChunk("bext", bext), riffChunk("fmt ", fmt), riffChunk("fact", fact),
                     riffChunk("mext", mext), riffChunk("data", frames)});
}

// The closing zero of each text counts in its chunk's size. With both texts empty, the list holds
// just "INFO".
QByteArray infoList(const QString& title, const QString& artist) {
    QByteArray body("INFO");
    if (!title.isEmpty())
        body.append(riffChunk("INAM", title.toUtf8() + '\0'));
    if (!artist.isEmpty())
        body.append(riffChunk("IART", artist.toUtf8() + '\0'));
    return riffChunk("LIST", body);
}

QByteArray sineSamples(const WaveSpec& spec) {
    const qint64 frames = std::llround(spec.seconds * spec.sampleRate);
    QByteArray out;
    out.reserve(frames * spec.channels * (spec.bitsPerSample / 8));
    for (qint64 i = 0; i < frames; ++i) {
        const double v =
            spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.frequency * i / spec.sampleRate);
        for (int c = 0; c < spec.channels; ++c)
            putSample(out, v, spec);
    }
    return out;
}

// Values are not clamped: 1.5 in 16 bits becomes 49151, which reads back as -16385.
QByteArray encodeSamples(const std::vector<double>& values, const WaveSpec& spec) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(values.size()) * ((spec.bitsPerSample + 7) / 8));
    for (const double v : values)
        putSample(out, v, spec);
    return out;
}

std::vector<double> programmeValues(int channels, qint64 frames, int sampleRate, quint32 seed) {
    // All draws come from this one generator, so adding, dropping or reordering a draw changes the
    // values that a seed gives.
    QRandomGenerator random(seed);
    std::vector<double> values(static_cast<std::size_t>(frames * channels), 0.0);
    const qint64 leadIn = sampleRate / 7;
    const qint64 tail = sampleRate / 9;
    // The fade takes the last quarter of the sounding part. For 44100 frames at 44100 Hz the
    // lead-in is 6300, the tail 4900 and the fade starts at 6300 + 24675 = 30975.
    const qint64 fadeFrom = leadIn + (frames - leadIn - tail) * 3 / 4;
    double tones[3];
    for (double& f : tones)
        f = 80.0 + random.bounded(4000.0);
    // Moves by at most 0.15 a step and stays within 0.05 to 0.9; at 44100 Hz a step comes every
    // 220 frames, about 5 ms.
    double loudness = 0.5;
    for (qint64 i = leadIn; i < frames - tail; ++i) {
        // A syllable-like loudness that wanders every few milliseconds.
        if (i % (sampleRate / 200) == 0)
            loudness = std::clamp(loudness + random.bounded(0.3) - 0.15, 0.05, 0.9);
        // The exponent runs from 0 towards -2.5, a drop of 50 dB by the start of the tail.
        const double fade =
            i < fadeFrom ? 1.0 : std::pow(10.0, -2.5 * double(i - fadeFrom) / (frames - tail - fadeFrom));
        const double t = double(i) / sampleRate;
        double tone = 0.0;
        for (const double f : tones)
            tone += std::sin(2.0 * std::numbers::pi * f * t) / 3.0;
        for (int c = 0; c < channels; ++c) {
            // Drawn once per channel, so the channels differ in their noise while they share the
            // tones and the loudness.
            const double noise = random.bounded(2.0) - 1.0;
            values[static_cast<std::size_t>(i * channels + c)] =
                std::clamp(loudness * fade * (0.6 * noise + 0.4 * tone), -1.0, 1.0);
        }
    }
    return values;
}

QByteArray makeWave(const WaveSpec& spec) {
    // The default spec gives 44100 frames of 4 bytes, 176400 in all, behind 44 bytes of headers.
    const int tag = spec.floating ? 3 : 1;
    return riffWave({riffChunk("fmt ", fmtBody(tag, spec.channels, spec.sampleRate, spec.bitsPerSample)),
                     riffChunk("data", sineSamples(spec))});
}

void writeWave(const QString& path, const WaveSpec& spec) {
    writeFile(path, makeWave(spec));
}

} // namespace cf::test
