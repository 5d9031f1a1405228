#include "platform/audio/decodedaudiostream.h"

#include "platform/audio/ffmpegaudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace cf {
namespace {

struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// Bytes already read are dropped from the front of what waits once this many have gathered.
constexpr qint64 kCompactAt = 1 << 16;

double usableGain(double gain) {
    return std::isfinite(gain) && gain >= 0.0 ? gain : 1.0;
}

// The layout of a frame's channels as the resampler can mix them: a count without named channels takes the
// usual layout of that count.
AVChannelLayout namedLayout(const AVChannelLayout& layout) {
    AVChannelLayout named{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&named, &layout) < 0)
        av_channel_layout_default(&named, layout.nb_channels);
    return named;
}

} // namespace

// The FFmpeg side: one input, its decoder and the resampler that makes the output layout, going through the
// span a frame at a time.
class DecodedAudioStream::Decoder {
public:
    Decoder(const QString& path, const PcmSpan& span);
    ~Decoder() { av_channel_layout_uninit(&mResamplerInput); }

    int sampleRate() const { return mRate; }
    int channels() const { return std::min(2, mInput.parameters().ch_layout.nb_channels); }
    void setOutput(const PcmLayout& layout) { mOutput = layout; }
    bool ended() const { return mEnded; }

    // Appends the output of the next decoded frame to out (possibly nothing: a frame before the start);
    // after the last one, ended() answers true.
    void decodeMore(QByteArray& out);

private:
    bool nextFrame();
    void takeFrame(QByteArray& out);
    void convert(const AVFrame& frame, qint64 offset, qint64 count, QByteArray& out);
    void flushResampler(QByteArray& out);
    bool prepareResampler(const AVFrame& frame);
    void append(int frames, QByteArray& out);
    void end(QByteArray& out);

    ffmpeg::AudioInput mInput;
    ffmpeg::CodecPtr mCodec;
    ffmpeg::PacketPtr mPacket;
    ffmpeg::FramePtr mFrame;
    ResamplerPtr mResampler;
    AVChannelLayout mResamplerInput{};
    AVSampleFormat mResamplerFormat = AV_SAMPLE_FMT_NONE;
    int mResamplerRate = 0;
    PcmLayout mOutput;
    std::vector<float> mConverted;
    double mGain = 1.0;
    int mRate = 0;
    // The span in sample frames of the file's rate; mEnd -1 for the end of the audio.
    qint64 mStart = 0;
    qint64 mEnd = -1;
    // The timestamp of the first heard sample.
    qint64 mOrigin = 0;
    // The sample frame the next decoded frame begins with; -1 until the first frame tells.
    qint64 mPosition = -1;
    bool mSought = false;
    bool mHeld = false;
    bool mInputDone = false;
    bool mEnded = false;
};

DecodedAudioStream::Decoder::Decoder(const QString& path, const PcmSpan& span)
    : mInput(path, false), mPacket(av_packet_alloc()), mFrame(av_frame_alloc()), mGain(usableGain(span.gain)),
      mRate(mInput.parameters().sample_rate) {
    if (!mPacket || !mFrame)
        throw AudioReadError("Out of memory");
    const AVStream& stream = *mInput.stream();
    if (stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0)
        mOrigin = stream.start_time;
    const double start = std::isfinite(span.startSeconds) ? std::max(0.0, span.startSeconds) : 0.0;
    mStart = std::llround(start * mRate);
    if (std::isfinite(span.endSeconds) && span.endSeconds > start)
        mEnd = std::llround(span.endSeconds * mRate);
    if (mStart > 0) {
        // Straight to the last point at or before the start that decoding can begin from; the frames'
        // timestamps then say how much of what follows comes before the start.
        const qint64 target = mOrigin + av_rescale_q(mStart, AVRational{1, mRate}, stream.time_base);
        mSought = avformat_seek_file(mInput.format(), stream.index, std::numeric_limits<qint64>::min(),
                                     target, target, 0) >= 0;
    }
    mCodec = mInput.openDecoder();
    // A file that opens but yields nothing to hear is refused here, before anyone plays it.
    mHeld = nextFrame();
    if (!mHeld && !mSought)
        throw AudioReadError("No audio could be decoded from " + path);
    mEnded = !mHeld;
}

bool DecodedAudioStream::Decoder::nextFrame() {
    for (;;) {
        const int received = avcodec_receive_frame(mCodec.get(), mFrame.get());
        if (received >= 0)
            return true;
        if (received == AVERROR_EOF || mInputDone)
            return false;
        // Wanting input, or a damaged frame passed over: the next packet.
        if (!mInput.readPacket(mPacket.get())) {
            avcodec_send_packet(mCodec.get(), nullptr);
            mInputDone = true;
            continue;
        }
        // A damaged packet is refused by the decoder and passed over.
        avcodec_send_packet(mCodec.get(), mPacket.get());
    }
}

void DecodedAudioStream::Decoder::decodeMore(QByteArray& out) {
    if (mEnded)
        return;
    if (!mHeld && !nextFrame()) {
        end(out);
        return;
    }
    mHeld = false;
    takeFrame(out);
}

void DecodedAudioStream::Decoder::takeFrame(QByteArray& out) {
    const AVFrame& frame = *mFrame;
    if (mPosition < 0) {
        const qint64 stamp = frame.best_effort_timestamp;
        mPosition = stamp != AV_NOPTS_VALUE
                        ? av_rescale_q(stamp - mOrigin, mInput.stream()->time_base, AVRational{1, mRate})
                        : (mSought ? mStart : 0);
    }
    const qint64 first = mPosition;
    mPosition += frame.nb_samples;
    const qint64 from = std::max(mStart, first);
    const qint64 to = mEnd >= 0 ? std::min(mEnd, mPosition) : mPosition;
    if (to > from)
        convert(frame, from - first, to - from, out);
    av_frame_unref(mFrame.get());
    if (mEnd >= 0 && mPosition >= mEnd)
        end(out);
}

bool DecodedAudioStream::Decoder::prepareResampler(const AVFrame& frame) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    AVChannelLayout input = namedLayout(frame.ch_layout);
    if (mResampler && format == mResamplerFormat && frame.sample_rate == mResamplerRate &&
        av_channel_layout_compare(&input, &mResamplerInput) == 0) {
        av_channel_layout_uninit(&input);
        return true;
    }
    mResampler.reset();
    av_channel_layout_uninit(&mResamplerInput);
    mResamplerInput = input;
    mResamplerFormat = format;
    mResamplerRate = frame.sample_rate;
    AVChannelLayout output{};
    av_channel_layout_default(&output, mOutput.channels);
    SwrContext* raw = nullptr;
    const bool made = swr_alloc_set_opts2(&raw, &output, AV_SAMPLE_FMT_FLT, mOutput.sampleRate,
                                          &mResamplerInput, format, frame.sample_rate, 0, nullptr) >= 0;
    ResamplerPtr resampler(raw);
    av_channel_layout_uninit(&output);
    if (!made || swr_init(resampler.get()) < 0)
        return false;
    mResampler = std::move(resampler);
    return true;
}

void DecodedAudioStream::Decoder::convert(const AVFrame& frame, qint64 offset, qint64 count,
                                          QByteArray& out) {
    // A frame the resampler cannot take ends what is heard rather than playing noise.
    if (!prepareResampler(frame)) {
        mEnded = true;
        return;
    }
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    const qint64 step = qint64(av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
    std::vector<const std::uint8_t*> planes(planar ? channels : 1);
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = frame.extended_data[i] + offset * step;
    const int room = swr_get_out_samples(mResampler.get(), static_cast<int>(count));
    if (room <= 0)
        return;
    mConverted.resize(std::size_t(room) * mOutput.channels);
    auto* target = reinterpret_cast<std::uint8_t*>(mConverted.data());
    const int made = swr_convert(mResampler.get(), &target, room, planes.data(), static_cast<int>(count));
    if (made > 0)
        append(made, out);
}

void DecodedAudioStream::Decoder::flushResampler(QByteArray& out) {
    if (!mResampler)
        return;
    const int room = swr_get_out_samples(mResampler.get(), 0);
    if (room <= 0)
        return;
    mConverted.resize(std::size_t(room) * mOutput.channels);
    auto* target = reinterpret_cast<std::uint8_t*>(mConverted.data());
    const int made = swr_convert(mResampler.get(), &target, room, nullptr, 0);
    if (made > 0)
        append(made, out);
}

void DecodedAudioStream::Decoder::append(int frames, QByteArray& out) {
    const std::size_t samples = std::size_t(frames) * mOutput.channels;
    const qint64 at = out.size();
    out.resize(at + qint64(frames) * mOutput.bytesPerFrame());
    char* bytes = out.data() + at;
    for (std::size_t i = 0; i < samples; ++i) {
        const float value = std::clamp(static_cast<float>(mConverted[i] * mGain), -1.0f, 1.0f);
        if (mOutput.sample == PcmLayout::Sample::Float) {
            std::memcpy(bytes + i * 4, &value, 4);
        } else {
            const auto sample = static_cast<std::int16_t>(std::lrint(value * 32767.0f));
            std::memcpy(bytes + i * 2, &sample, 2);
        }
    }
}

void DecodedAudioStream::Decoder::end(QByteArray& out) {
    if (mEnded)
        return;
    flushResampler(out);
    mEnded = true;
}

DecodedAudioStream::DecodedAudioStream(const QString& path, const PcmSpan& span)
    : mDecoder(std::make_unique<Decoder>(path, span)) {
    mSource = PcmLayout{mDecoder->sampleRate(), mDecoder->channels(), PcmLayout::Sample::Int16};
    setOutputLayout(mSource);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

DecodedAudioStream::~DecodedAudioStream() = default;

void DecodedAudioStream::setOutputLayout(const PcmLayout& layout) {
    if (mRead || layout.sampleRate <= 0 || layout.channels <= 0)
        return;
    mOutput = layout;
    mDecoder->setOutput(layout);
}

bool DecodedAudioStream::atEnd() const {
    return mDecoder->ended() && bytesAvailable() == 0;
}

qint64 DecodedAudioStream::bytesAvailable() const {
    return mPending.size() - mPendingAt + QIODevice::bytesAvailable();
}

void DecodedAudioStream::fill(qint64 wanted) {
    if (mPendingAt >= kCompactAt) {
        mPending.remove(0, mPendingAt);
        mPendingAt = 0;
    }
    while (mPending.size() - mPendingAt < wanted && !mDecoder->ended())
        mDecoder->decodeMore(mPending);
}

qint64 DecodedAudioStream::readData(char* data, qint64 maxSize) {
    mRead = true;
    if (maxSize <= 0)
        return 0;
    fill(maxSize);
    const qint64 count = std::min(maxSize, mPending.size() - mPendingAt);
    // At the end nothing is pending, and an empty array's data may be null: memcpy is never given that.
    if (count == 0)
        return 0;
    std::memcpy(data, mPending.constData() + mPendingAt, count);
    mPendingAt += count;
    if (mPendingAt == mPending.size()) {
        mPending.clear();
        mPendingAt = 0;
    }
    return count;
}

qint64 DecodedAudioStream::writeData(const char*, qint64) {
    return -1;
}

} // namespace cf
