#pragma once

// FFmpeg plumbing shared by the audio readers of this folder; nothing outside platform/audio includes it.

#include "platform/files/readingopen.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cf::ffmpeg {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
// A reading context of our own, with the buffer FFmpeg may have replaced meanwhile.
struct IoFreer {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// FFmpeg's own error text for a code.
QString errorText(int code);

// The best audio stream of one file, opened for reading. Only the local file protocol is allowed, so a file
// name can never make FFmpeg reach for anything but that file.
class AudioInput {
public:
    // `forceAsf`: read the file as ASF (Windows Media) whatever it looks like. Throws AudioReadError.
    AudioInput(const QString& path, bool forceAsf);

    AVFormatContext* format() const { return mFormat.get(); }
    AVStream* stream() const { return mFormat->streams[mStreamIndex]; }
    const AVCodecParameters& parameters() const { return *stream()->codecpar; }
    qint64 fileSize() const { return mFileSize; }
    // Bytes of the file read so far (for progress).
    qint64 position() const;

    // The next packet of the audio stream; false at the end of what can be read (a read error ends a
    // truncated or damaged file where it breaks, as a player would).
    bool readPacket(AVPacket* packet);

    // A decoder for the stream, opened; throws AudioReadError when there is none.
    CodecPtr openDecoder() const;

private:
    // The file is opened here and read through a context of our own: FFmpeg's own open of a path would wait
    // for ever on a named pipe put where the file was. Both outlive the format that reads through them.
    std::unique_ptr<ReadingFile> mFile;
    IoPtr mIo;
    FormatPtr mFormat;
    int mStreamIndex = -1;
    qint64 mFileSize = 0;
};

// What one pass over every packet learns.
struct PacketScan {
    // Sample frames after the encoder delay and padding the file declares are taken off.
    qint64 frames = 0;
    // Bytes of audio payload.
    qint64 bytes = 0;
    qint64 packets = 0;
    // False when the packets cannot tell how many samples decode from them: some packet carried no duration
    // that could be worked out (a chained Ogg link's headers, say), times are coarser than a sample, the
    // packets lie inside a RIFF WAVE, or the codec is Speex; frames is then unreliable.
    bool durationsKnown = true;
    // True when an Ogg file's timestamps start again: links joined end to end, each of its own rate and
    // count, which the stream's one time base does not tell (see oggChainSeconds).
    bool chained = false;
};

// What the scan counts of one packet, in the stream's time base.
struct PacketTiming {
    qint64 pts = AV_NOPTS_VALUE;
    qint64 duration = 0;
    // Encoder delay and padding declared on the packet, in samples.
    qint64 skipStart = 0;
    qint64 skipEnd = 0;
};

// Counts what scanPackets counts, packet by packet, so that a pass that decodes learns the same length as a
// scan without reading the file twice.
class PacketTally {
public:
    explicit PacketTally(const AudioInput& input);
    void add(const AVPacket& packet);
    // What every packet added tells; call once, after the last.
    PacketScan finish();

private:
    void count(const PacketTiming& timing);

    const AVStream* mStream;
    AVRational mPerSample;
    bool mOgg;
    PacketScan mScan;
    qint64 mTicks = 0;
    qint64 mSkipped = 0;
    std::optional<PacketTiming> mHeld;
};

PacketScan scanPackets(AudioInput& input);

// Decodes every packet from where the input stands, handing each decoded frame to `onFrame` with the number
// of its leading samples that are heard: all of them but in the last frame, which the end of the packets'
// times may cut short (an MP4 edit list's end); stops early when it answers false. Damaged packets are passed
// over. Answers the sample frames heard, counted at the stream's rate: a chained Ogg link at a rate of its
// own counts for as long as it plays, as a player resampling it to one rate plays it. Every packet read is
// also added to `tally` when one is given.
qint64 decodeFrames(AudioInput& input, const std::function<bool(const AVFrame&, int heard)>& onFrame,
                    PacketTally* tally = nullptr);

// The first `samples` sample frames of a decoded frame as interleaved floats of `channels` channels, full
// scale at 1.0, in place of what `out` held. A frame of more channels gives its first ones; one of fewer
// repeats its last (a chained stream may change its layout part-way).
void interleavedFloats(const AVFrame& frame, int samples, int channels, std::vector<float>& out);

} // namespace cf::ffmpeg
