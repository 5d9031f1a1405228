#pragma once

#include "platform/audio/audioerror.h"

#include <QIODevice>
#include <QString>
#include <memory>

namespace cf {

// How decoded samples come out: interleaved frames at a rate and channel count.
struct PcmLayout {
    enum class Sample { Int16, Float };

    int sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::Int16;

    int bytesPerFrame() const { return channels * (sample == Sample::Int16 ? 2 : 4); }
    bool operator==(const PcmLayout&) const = default;
};

// What part of a file's audio is wanted, and how loud.
struct PcmSpan {
    // Seconds from the first heard sample.
    double startSeconds = 0.0;
    // Where the audio is cut off; at or before the start it runs to its end.
    double endSeconds = 0.0;
    // Every sample is multiplied by it and then held within full scale; anything but a finite number of
    // zero or more counts as 1.
    double gain = 1.0;
};

// The audio of any file FFmpeg reads, as PCM decoded a piece at a time while it is read, so that a player
// pulling from it never waits for a whole file to be decoded. More than two channels are mixed down to two.
// Opened for reading on construction; reading it at its end gives nothing.
class DecodedAudioStream : public QIODevice {
public:
    // Opens the file's audio and goes to the start of the span. Throws AudioReadError when the file holds no
    // audio that can be decoded.
    DecodedAudioStream(const QString& path, const PcmSpan& span);
    ~DecodedAudioStream() override;

    // The file's own rate, at most two channels, 16-bit samples: what comes out unless changed.
    const PcmLayout& sourceLayout() const { return mSource; }
    const PcmLayout& outputLayout() const { return mOutput; }
    // Changes what comes out (resampled and remixed as needed); only before the first read.
    void setOutputLayout(const PcmLayout& layout);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    class Decoder;

    // Decodes until at least `wanted` bytes are waiting or the span has ended.
    void fill(qint64 wanted);

    std::unique_ptr<Decoder> mDecoder;
    PcmLayout mSource;
    PcmLayout mOutput;
    // Decoded bytes not read yet, from mPendingAt on.
    QByteArray mPending;
    qint64 mPendingAt = 0;
    bool mEnded = false;
    bool mRead = false;
};

} // namespace cf
