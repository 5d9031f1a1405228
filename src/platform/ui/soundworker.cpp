#include "platform/ui/soundworker.h"

#include "platform/audio/decodedaudiostream.h"

#include <QAudioFormat>
#include <QAudioSink>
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

} // namespace

SoundWorker::SoundWorker(MultimediaSoundOutput::DeviceFinder finder) : mFinder(std::move(finder)) {}

SoundWorker::~SoundWorker() {
    // At the thread's end nothing is inside a sink's signal any more, so the sinks go at once.
    for (auto& [voice, playing] : mVoices) {
        QObject::disconnect(playing.sink.get(), nullptr, this, nullptr);
        playing.sink->stop();
    }
}

void SoundWorker::play(quint64 voice, quint64 generation, const SoundRequest& request, const Wanted& wanted) {
    stop(voice);
    if (const std::optional<SoundStart> outcome = start(voice, generation, request, wanted))
        Q_EMIT started(voice, generation, static_cast<int>(*outcome));
}

std::optional<SoundStart> SoundWorker::start(quint64 voice, quint64 generation, const SoundRequest& request,
                                             const Wanted& wanted) {
    const auto givenUp = [&wanted, generation] { return wanted->load() != generation; };
    if (givenUp())
        return std::nullopt;
    std::unique_ptr<DecodedAudioStream> stream;
    try {
        stream = std::make_unique<DecodedAudioStream>(
            request.file, PcmSpan{request.startSeconds, request.endSeconds, request.gain});
    } catch (const AudioReadError&) {
        return SoundStart::Unplayable;
    }
    const FoundSoundDevice found = mFinder();
    if (givenUp())
        return std::nullopt;
    if (found.outcome == FoundSoundDevice::Outcome::NoAnswer)
        return SoundStart::NoAnswer;
    if (found.outcome == FoundSoundDevice::Outcome::None || found.device.isNull())
        return SoundStart::NoDevice;
    const QAudioFormat format = deviceFormat(found.device, stream->sourceLayout());
    stream->setOutputLayout(layoutOf(format));
    auto sink = std::make_unique<QAudioSink>(found.device, format);
    QObject::connect(
        sink.get(), &QAudioSink::stateChanged, this,
        [this, voice, generation](QAudio::State state) { sinkStateChanged(voice, generation, state); });
    sink->start(stream.get());
    if (sink->state() == QAudio::StoppedState) {
        // The device went, or its sound server stopped answering.
        letGo(std::move(sink));
        return SoundStart::NoDevice;
    }
    // The player may have stopped waiting while the device started; its stop is on its way, but the sound
    // should not be heard even for that long.
    if (givenUp()) {
        letGo(std::move(sink));
        return std::nullopt;
    }
    Voice& playing = mVoices[voice];
    playing.generation = generation;
    playing.stream = std::move(stream);
    playing.sink = std::move(sink);
    return SoundStart::Playing;
}

void SoundWorker::sinkStateChanged(quint64 voice, quint64 generation, QAudio::State state) {
    const auto found = mVoices.find(voice);
    if (found == mVoices.end() || found->second.generation != generation)
        return;
    QAudioSink& sink = *found->second.sink;
    if (state == QAudio::IdleState && found->second.stream->atEnd()) {
        // Everything is handed over; what the sound server still holds plays out before the sound counts
        // as ended.
        const qint64 buffered = std::max<qint64>(0, sink.bufferSize() - sink.bytesFree());
        const int wait = static_cast<int>(sink.format().durationForBytes(buffered) / 1000) + kDrainMarginMs;
        QTimer::singleShot(wait, this, [this, voice, generation] { finish(voice, generation); });
    } else if (state == QAudio::StoppedState && sink.error() != QAudio::NoError) {
        // Not from inside the sink's own signal: the sink is let go once it has returned.
        QTimer::singleShot(0, this, [this, voice, generation] { finish(voice, generation); });
    }
}

void SoundWorker::finish(quint64 voice, quint64 generation) {
    const auto found = mVoices.find(voice);
    if (found == mVoices.end() || found->second.generation != generation)
        return;
    stop(voice);
    Q_EMIT ended(voice, generation);
}

void SoundWorker::stop(quint64 voice) {
    const auto found = mVoices.find(voice);
    if (found == mVoices.end())
        return;
    Voice stopped = std::move(found->second);
    mVoices.erase(found);
    letGo(std::move(stopped.sink));
}

void SoundWorker::stopAll() {
    while (!mVoices.empty())
        stop(mVoices.begin()->first);
}

void SoundWorker::letGo(std::unique_ptr<QAudioSink> sink) {
    QObject::disconnect(sink.get(), nullptr, this, nullptr);
    // A stopped sink reads nothing more, so its decoder can go now; the sink itself goes once the event loop
    // runs again, since taking a sound-server stream down dispatches events, which must not happen inside
    // the sink's own signal.
    sink->stop();
    sink.release()->deleteLater();
}

} // namespace cf
