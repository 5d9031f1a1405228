#include "platform/audio/ffmpegaudio.h"

#include "platform/audio/audioerror.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace cf::ffmpeg {
namespace {

// FFmpeg writes its complaints about damaged files to the console; the readers report failures themselves.
void quietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

int readFromFile(void* opaque, std::uint8_t* into, int size) {
    const int fd = static_cast<ReadingFile*>(opaque)->fd();
    for (;;) {
        const ssize_t got = ::read(fd, into, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<ReadingFile*>(opaque)->fd();
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Encoder delay and padding that the demuxer attached to a packet.
std::pair<qint64, qint64> skipSamples(const AVPacket& packet) {
    size_t size = 0;
    const std::uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 8)
        return {0, 0};
    return {le32(data), le32(data + 4)};
}

bool isOgg(const AudioInput& input) {
    return QByteArray(input.format()->iformat->name) == "ogg";
}

PacketTiming timingOf(const AVPacket& packet, const AVStream& stream, AVRational perSample) {
    PacketTiming timing;
    timing.pts = packet.pts;
    timing.duration = packet.duration;
    if (timing.duration <= 0) {
        const int samples = av_get_audio_frame_duration2(stream.codecpar, packet.size);
        timing.duration = samples > 0 ? av_rescale_q(samples, perSample, stream.time_base) : 0;
    }
    std::tie(timing.skipStart, timing.skipEnd) = skipSamples(packet);
    return timing;
}

// One channel of `count` samples, `step` apart, into floats `outStep` apart, full scale at 1.0.
template <typename T>
void channelToFloats(const T* samples, qint64 step, qint64 count, float* out, qint64 outStep, double offset,
                     double scale) {
    for (qint64 i = 0; i < count; ++i)
        out[i * outStep] = static_cast<float>((static_cast<double>(samples[i * step]) - offset) * scale);
}

void channelToFloats(const std::uint8_t* data, AVSampleFormat format, qint64 step, qint64 count, float* out,
                     qint64 outStep) {
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        channelToFloats(data, step, count, out, outStep, 128.0, 1.0 / 128.0);
        return;
    case AV_SAMPLE_FMT_S16:
        channelToFloats(reinterpret_cast<const std::int16_t*>(data), step, count, out, outStep, 0.0,
                        1.0 / 32768.0);
        return;
    case AV_SAMPLE_FMT_S32:
        channelToFloats(reinterpret_cast<const std::int32_t*>(data), step, count, out, outStep, 0.0,
                        1.0 / 2147483648.0);
        return;
    case AV_SAMPLE_FMT_S64:
        channelToFloats(reinterpret_cast<const std::int64_t*>(data), step, count, out, outStep, 0.0,
                        std::ldexp(1.0, -63));
        return;
    case AV_SAMPLE_FMT_FLT:
        channelToFloats(reinterpret_cast<const float*>(data), step, count, out, outStep, 0.0, 1.0);
        return;
    case AV_SAMPLE_FMT_DBL:
        channelToFloats(reinterpret_cast<const double*>(data), step, count, out, outStep, 0.0, 1.0);
        return;
    default:
        for (qint64 i = 0; i < count; ++i)
            out[i * outStep] = 0.0f;
        return;
    }
}

} // namespace

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

AudioInput::AudioInput(const QString& path, bool forceAsf)
    : mFile(std::make_unique<ReadingFile>(ReadingFile::open(path))), mFileSize(mFile->size()) {
    quietLogging();
    if (!mFile->isOpen() || mFileSize <= 0)
        throw AudioReadError("The file " + path + " is missing or empty");

    constexpr int kBufferBytes = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer)
        throw AudioReadError("Could not open " + path + ": out of memory");
    mIo.reset(avio_alloc_context(buffer, kBufferBytes, 0, mFile.get(), readFromFile, nullptr, seekInFile));
    if (!mIo) {
        av_free(buffer);
        throw AudioReadError("Could not open " + path + ": out of memory");
    }
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    std::unique_ptr<AVDictionary, DictionaryFreer> options(rawOptions);
    const AVInputFormat* asf = forceAsf ? av_find_input_format("asf") : nullptr;
    // Read through our context, the name only a hint to the formats (its extension). The "file:" prefix
    // keeps a name such as "concat:x|y" or "http:..." from choosing a protocol.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw AudioReadError("Could not open " + path + ": out of memory");
    raw->pb = mIo.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* passed = options.release();
    const int opened = avformat_open_input(&raw, url.constData(), asf, &passed);
    options.reset(passed);
    if (opened < 0)
        throw AudioReadError("Could not open " + path + ": " + errorText(opened));
    mFormat.reset(raw);

    const int found = avformat_find_stream_info(mFormat.get(), nullptr);
    if (found < 0)
        throw AudioReadError("Could not read the streams of " + path + ": " + errorText(found));
    mStreamIndex = av_find_best_stream(mFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (mStreamIndex < 0)
        throw AudioReadError("No audio in " + path);
    const AVCodecParameters& p = parameters();
    if (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0 || p.codec_id == AV_CODEC_ID_NONE)
        throw AudioReadError("The audio format of " + path + " cannot be told");
    for (unsigned i = 0; i < mFormat->nb_streams; ++i)
        mFormat->streams[i]->discard =
            static_cast<int>(i) == mStreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

qint64 AudioInput::position() const {
    return mFormat->pb ? avio_tell(mFormat->pb) : 0;
}

bool AudioInput::readPacket(AVPacket* packet) {
    for (;;) {
        av_packet_unref(packet);
        if (av_read_frame(mFormat.get(), packet) < 0)
            return false;
        if (packet->stream_index == mStreamIndex)
            return true;
    }
}

CodecPtr AudioInput::openDecoder() const {
    const AVCodec* codec = avcodec_find_decoder(parameters().codec_id);
    if (!codec)
        throw AudioReadError("No decoder for the audio of " + QString::fromUtf8(mFormat->url));
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream()->codecpar) < 0)
        throw AudioReadError("Could not prepare a decoder");
    context->pkt_timebase = stream()->time_base;
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0)
        throw AudioReadError("Could not open the decoder: " + errorText(opened));
    return context;
}

PacketTally::PacketTally(const AudioInput& input)
    : mStream(input.stream()), mPerSample{1, input.parameters().sample_rate}, mOgg(isOgg(input)) {
    // Timestamps coarser than one sample (ASF counts milliseconds) cannot give an exact length. Nor can the
    // packets of a coding inside WAVE: their durations are reckoned from the header's figures, which need
    // not fit the frames they cut across. Nor can Speex's: its decoder plays the encoder's lookahead, which
    // the granule positions put before time zero, and the whole of the last packet beyond the final granule.
    mScan.durationsKnown = av_cmp_q(mStream->time_base, mPerSample) <= 0 &&
                           QByteArray(input.format()->iformat->name) != "wav" &&
                           input.parameters().codec_id != AV_CODEC_ID_SPEEX;
}

void PacketTally::count(const PacketTiming& timing) {
    qint64 duration = timing.duration;
    if (duration <= 0)
        mScan.durationsKnown = false;
    if (timing.pts != AV_NOPTS_VALUE && timing.pts < 0) {
        // Pre-roll before time 0 is the encoder delay already; it is not heard.
        duration = std::max<qint64>(0, timing.pts + duration);
    } else {
        mSkipped += timing.skipStart;
    }
    // The Ogg demuxer cuts the last packet's duration to the final granule itself and also tells the decoder
    // the same cut as padding; elsewhere the padding is still to be taken off the packet's duration.
    if (!mOgg)
        mSkipped += timing.skipEnd;
    mTicks += duration;
}

void PacketTally::add(const AVPacket& packet) {
    ++mScan.packets;
    mScan.bytes += packet.size;
    // Packets before an edit list's start are never played.
    if (packet.flags & AV_PKT_FLAG_DISCARD)
        return;
    const PacketTiming timing = timingOf(packet, *mStream, mPerSample);
    if (!mOgg) {
        count(timing);
        return;
    }
    // Ogg timestamps come from the pages' granule positions, the stream's own count of samples, while the
    // demuxer works out each packet's duration from the codec's frame sizes. A Vorbis packet's size depends
    // on the block before it, and where the demuxer starts that reckoning afresh inside a page, a short block
    // after a long one is given hundreds of samples too few (on real programme, some percent of the whole).
    // So an Ogg packet is held until the next one says where it ends; a next one that starts earlier begins
    // a chained stream's own count again, and the held packet keeps its own duration.
    if (mHeld) {
        if (mHeld->pts != AV_NOPTS_VALUE && timing.pts != AV_NOPTS_VALUE && timing.pts > mHeld->pts)
            mHeld->duration = timing.pts - mHeld->pts;
        else if (mHeld->pts != AV_NOPTS_VALUE && timing.pts != AV_NOPTS_VALUE && timing.pts < mHeld->pts)
            mScan.chained = true;
        count(*mHeld);
    }
    mHeld = timing;
}

PacketScan PacketTally::finish() {
    if (mHeld) {
        count(*mHeld);
        mHeld.reset();
    }
    mScan.frames = std::max<qint64>(0, av_rescale_q(mTicks, mStream->time_base, mPerSample) - mSkipped);
    return mScan;
}

PacketScan scanPackets(AudioInput& input) {
    PacketTally tally(input);
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw AudioReadError("Out of memory");
    while (input.readPacket(packet.get()))
        tally.add(*packet);
    return tally.finish();
}

namespace {

qint64 packetDurationOf(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

// Decoded frames on their way to the caller. Each is heard whole, as a player plays it: the encoder delay,
// padding and edit-list cuts that a container declares reach the decoder as packets to drop and samples to
// skip, which it leaves out itself. A packet's duration is no measure of its frame: an MP4 converted from
// audio of other block sizes stamps its frames with the times of what they came from, so that AAC frames
// of 1024 samples get durations of 1472 and 576 in turn. Only the end of an MP4's edit list is told by
// nothing but where the packets end; so the latest frame is held back until the next one comes, and the
// last one is heard as far as the packets' times reach on the timeline of every sample heard before it.
class HeardFrames {
public:
    HeardFrames(const AudioInput& input, const std::function<bool(const AVFrame&, int heard)>& onFrame)
        : mOnFrame(onFrame), mTimeBase(input.stream()->time_base), mRate(input.parameters().sample_rate),
          // Times coarser than a sample cannot place the end; an Ogg decoder is told the final cut itself.
          mEndFromPackets(av_cmp_q(mTimeBase, AVRational{1, mRate}) <= 0 && !isOgg(input)),
          mHeld(av_frame_alloc()) {
        if (!mHeld)
            throw AudioReadError("Out of memory");
    }

    bool stopped() const { return mStopped; }

    void packetRead(const AVPacket& packet) {
        if (mEndFromPackets && packet.pts != AV_NOPTS_VALUE && packet.duration > 0 &&
            (mPacketsEnd == AV_NOPTS_VALUE || packet.pts + packet.duration > mPacketsEnd))
            mPacketsEnd = packet.pts + packet.duration;
    }

    // Takes the decoded frame's data; hands on the one held before it.
    void decoded(AVFrame& frame) {
        if (mOrigin == AV_NOPTS_VALUE)
            mOrigin = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        if (mHolding)
            hand(mHeld->nb_samples);
        av_frame_move_ref(mHeld.get(), &frame);
        mHolding = true;
    }

    // The decoder has given its last frame.
    void ended() {
        if (mHolding && !mStopped)
            hand(lastHeard());
    }

    // Sample frames heard, at the stream's rate.
    qint64 frames() const {
        qint64 frames = mHeardAtStreamRate;
        for (const auto& [rate, count] : mAtOtherRates)
            frames += av_rescale(count, mRate, rate);
        return frames;
    }

private:
    void hand(qint64 heard) {
        const int rate = mHeld->sample_rate;
        if (rate <= 0 || rate == mRate) {
            mHeardAtStreamRate += heard;
        } else {
            // A chained link at another rate is counted apart and brought to the stream's rate once, so that
            // no rounding gathers frame by frame.
            const auto link = std::find_if(mAtOtherRates.begin(), mAtOtherRates.end(),
                                           [&](const auto& counted) { return counted.first == rate; });
            if (link == mAtOtherRates.end())
                mAtOtherRates.emplace_back(rate, heard);
            else
                link->second += heard;
        }
        mStopped = !mOnFrame(*mHeld, static_cast<int>(heard));
        av_frame_unref(mHeld.get());
        mHolding = false;
    }

    // How much of the last frame lies before the end the packets' times give; never less than its own
    // packet's duration, should the times run short of what decodes all along.
    qint64 lastHeard() const {
        const qint64 whole = mHeld->nb_samples;
        if (!mEndFromPackets || mPacketsEnd == AV_NOPTS_VALUE || mOrigin == AV_NOPTS_VALUE ||
            (mHeld->sample_rate > 0 && mHeld->sample_rate != mRate))
            return whole;
        const AVRational perSample{1, mRate};
        const qint64 toEnd = av_rescale_q(mPacketsEnd - mOrigin, mTimeBase, perSample) - mHeardAtStreamRate;
        const qint64 duration = packetDurationOf(*mHeld);
        const qint64 own = duration > 0 ? av_rescale_q(duration, mTimeBase, perSample) : 0;
        return std::clamp<qint64>(std::max(toEnd, own), 0, whole);
    }

    const std::function<bool(const AVFrame&, int heard)>& mOnFrame;
    AVRational mTimeBase;
    int mRate;
    bool mEndFromPackets;
    FramePtr mHeld;
    bool mHolding = false;
    bool mStopped = false;
    // In the stream's time base: the first frame's timestamp, and the latest end of a packet.
    qint64 mOrigin = AV_NOPTS_VALUE;
    qint64 mPacketsEnd = AV_NOPTS_VALUE;
    qint64 mHeardAtStreamRate = 0;
    std::vector<std::pair<int, qint64>> mAtOtherRates;
};

} // namespace

qint64 decodeFrames(AudioInput& input, const std::function<bool(const AVFrame&, int heard)>& onFrame,
                    PacketTally* tally) {
    CodecPtr decoder = input.openDecoder();
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        throw AudioReadError("Out of memory");
    HeardFrames heard(input, onFrame);
    const auto drain = [&] {
        while (!heard.stopped() && avcodec_receive_frame(decoder.get(), frame.get()) >= 0)
            heard.decoded(*frame);
    };
    while (!heard.stopped() && input.readPacket(packet.get())) {
        if (tally)
            tally->add(*packet);
        heard.packetRead(*packet);
        // A damaged packet is refused by the decoder and passed over.
        if (avcodec_send_packet(decoder.get(), packet.get()) == AVERROR(EAGAIN)) {
            drain();
            avcodec_send_packet(decoder.get(), packet.get());
        }
        drain();
    }
    if (!heard.stopped()) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
        heard.ended();
    }
    return heard.frames();
}

void interleavedFloats(const AVFrame& frame, int samples, int channels, std::vector<float>& out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int own = frame.ch_layout.nb_channels;
    samples = std::max(0, std::min(samples, frame.nb_samples));
    out.resize(std::size_t(samples) * std::size_t(std::max(0, channels)));
    if (samples == 0 || channels <= 0)
        return;
    const bool planar = av_sample_fmt_is_planar(format);
    const int bytes = av_get_bytes_per_sample(format);
    for (int c = 0; c < channels; ++c) {
        const int from = std::min(c, own - 1);
        if (from < 0) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        const std::uint8_t* data =
            planar ? frame.extended_data[from] : frame.extended_data[0] + qint64(from) * bytes;
        channelToFloats(data, format, planar ? 1 : own, samples, out.data() + c, channels);
    }
}

} // namespace cf::ffmpeg
