#include "platform/ui/multimediasound.h"

#include "platform/audio/decodedaudiostream.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace cf {

namespace {

// Time left to the sound server after the last bytes were handed over, beyond what its buffer holds.
constexpr int kDrainMarginMs = 150;

QAudioFormat formatOf(const PcmLayout& layout) {
    QAudioFormat format;
    format.setSampleRate(layout.sampleRate);
    format.setChannelCount(layout.channels);
    format.setSampleFormat(layout.sample == PcmLayout::Sample::Float ? QAudioFormat::Float
                                                                     : QAudioFormat::Int16);
    return format;
}

PcmLayout layoutOf(const QAudioFormat& format) {
    return PcmLayout{format.sampleRate(), format.channelCount(),
                     format.sampleFormat() == QAudioFormat::Float ? PcmLayout::Sample::Float
                                                                  : PcmLayout::Sample::Int16};
}

// The audio's own rate and channels where the device takes them, else the device's own, which the decoder
// then resamples and remixes to.
QAudioFormat deviceFormat(const QAudioDevice& device, const PcmLayout& source) {
    QAudioFormat format = formatOf(source);
    if (device.isFormatSupported(format))
        return format;
    const QAudioFormat preferred = device.preferredFormat();
    format.setSampleRate(preferred.sampleRate());
    format.setChannelCount(preferred.channelCount());
    if (!device.isFormatSupported(format) && preferred.sampleFormat() == QAudioFormat::Float)
        format.setSampleFormat(QAudioFormat::Float);
    return format;
}

class MultimediaSoundPlayer : public ISoundPlayer {
public:
    ~MultimediaSoundPlayer() override { release(); }

    SoundStart play(const SoundRequest& request) override;
    void stop() override { release(); }
    bool isPlaying() const override { return mSink != nullptr; }
    // Every answer is known when play() returns.
    void setStartHandler(std::function<void(SoundStart)>) override {}
    void setFinishedHandler(std::function<void()> handler) override { mFinished = std::move(handler); }

private:
    void sinkStateChanged(quint64 generation, QAudio::State state);
    void finish(quint64 generation);
    void release();

    // Receives the sink's signals and the deferred ends: all on the user-interface thread.
    QObject mContext;
    std::unique_ptr<DecodedAudioStream> mStream;
    std::unique_ptr<QAudioSink> mSink;
    std::function<void()> mFinished;
    // Tells the signals of a sound stopped meanwhile from those of the one playing.
    quint64 mGeneration = 0;
};

SoundStart MultimediaSoundPlayer::play(const SoundRequest& request) {
    release();
    std::unique_ptr<DecodedAudioStream> stream;
    try {
        stream = std::make_unique<DecodedAudioStream>(
            request.file, PcmSpan{request.startSeconds, request.endSeconds, request.gain});
    } catch (const AudioReadError&) {
        return SoundStart::Unplayable;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return SoundStart::NoDevice;
    const QAudioFormat format = deviceFormat(device, stream->sourceLayout());
    stream->setOutputLayout(layoutOf(format));
    auto sink = std::make_unique<QAudioSink>(device, format);
    const quint64 generation = ++mGeneration;
    QObject::connect(sink.get(), &QAudioSink::stateChanged, &mContext,
                     [this, generation](QAudio::State state) { sinkStateChanged(generation, state); });
    sink->start(stream.get());
    if (sink->state() == QAudio::StoppedState) {
        // The device went, or its sound server never answered.
        QObject::disconnect(sink.get(), nullptr, &mContext, nullptr);
        sink.release()->deleteLater();
        return SoundStart::NoDevice;
    }
    mStream = std::move(stream);
    mSink = std::move(sink);
    return SoundStart::Playing;
}

void MultimediaSoundPlayer::sinkStateChanged(quint64 generation, QAudio::State state) {
    if (generation != mGeneration || !mSink)
        return;
    if (state == QAudio::IdleState && mStream->atEnd()) {
        // Everything is handed over; what the sound server still holds plays out before the sound counts
        // as ended.
        const qint64 buffered = std::max<qint64>(0, mSink->bufferSize() - mSink->bytesFree());
        const int wait = static_cast<int>(mSink->format().durationForBytes(buffered) / 1000) + kDrainMarginMs;
        QTimer::singleShot(wait, &mContext, [this, generation] { finish(generation); });
    } else if (state == QAudio::StoppedState && mSink->error() != QAudio::NoError) {
        // Not from inside the sink's own signal: the sink is let go once it has returned.
        QTimer::singleShot(0, &mContext, [this, generation] { finish(generation); });
    }
}

void MultimediaSoundPlayer::finish(quint64 generation) {
    if (generation != mGeneration || !mSink)
        return;
    release();
    if (mFinished)
        mFinished();
}

void MultimediaSoundPlayer::release() {
    ++mGeneration;
    std::unique_ptr<QAudioSink> sink = std::move(mSink);
    std::unique_ptr<DecodedAudioStream> stream = std::move(mStream);
    if (!sink)
        return;
    QObject::disconnect(sink.get(), nullptr, &mContext, nullptr);
    // A stopped sink reads nothing more, so the file can close now; the sink itself goes once the event loop
    // runs again, since taking a sound-server stream down dispatches events, which must not happen inside
    // the window's own handlers.
    sink->stop();
    sink.release()->deleteLater();
}

} // namespace

std::unique_ptr<ISoundPlayer> MultimediaSoundOutput::createPlayer() {
    return std::make_unique<MultimediaSoundPlayer>();
}

} // namespace cf
