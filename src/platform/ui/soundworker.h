#pragma once

#include "platform/soundoutput.h"
#include "platform/ui/multimediasound.h"

#include <QAudio>
#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

class QAudioSink;

namespace cf {

class DecodedAudioStream;

// The part of MultimediaSoundOutput that lives on its thread: it owns every audio sink and decoder and is
// only ever called on that thread (through queued calls). Each player of the output is a voice here; what
// a voice did is told through the signals, which reach the players on their own thread.
class SoundWorker : public QObject {
    Q_OBJECT

public:
    // The play a voice wants now (0 for none), set by its player: a play given up or replaced while it
    // waited in line, or while the device was being asked, is dropped as soon as that is seen.
    using Wanted = std::shared_ptr<const std::atomic<quint64>>;

    explicit SoundWorker(MultimediaSoundOutput::DeviceFinder finder);
    ~SoundWorker() override;

    // Stops what the voice plays, then starts the request, telling the outcome through started().
    void play(quint64 voice, quint64 generation, const SoundRequest& request, const Wanted& wanted);
    // Stops what the voice plays, without telling anything.
    void stop(quint64 voice);
    // Stops every voice.
    void stopAll();

Q_SIGNALS:
    // outcome is a SoundStart.
    void started(quint64 voice, quint64 generation, int outcome);
    // The voice's sound came to its end by itself, or lost its device while it played.
    void ended(quint64 voice, quint64 generation);

private:
    struct Voice {
        quint64 generation = 0;
        std::unique_ptr<DecodedAudioStream> stream;
        std::unique_ptr<QAudioSink> sink;
    };

    // The outcome; none when the play was given up meanwhile.
    std::optional<SoundStart> start(quint64 voice, quint64 generation, const SoundRequest& request,
                                    const Wanted& wanted);
    void sinkStateChanged(quint64 voice, quint64 generation, QAudio::State state);
    void finish(quint64 voice, quint64 generation);
    void letGo(std::unique_ptr<QAudioSink> sink);

    MultimediaSoundOutput::DeviceFinder mFinder;
    std::map<quint64, Voice> mVoices;
};

} // namespace cf
