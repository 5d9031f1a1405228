#pragma once

#include "platform/audio/decodedaudiostream.h"
#include "platform/soundoutput.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

namespace cf::test {

// A sound output without a sound card: records, in order, every sound its players were asked to play and
// every one that stopped, with the samples of what played (decoded as the real output decodes them).
// A sound plays until it is stopped, or until the test lets it come to its end. Installed for the life of
// the object.
class RecordingSoundOutput : public ISoundOutput {
public:
    enum class Kind {
        // A play was asked for; `answer` tells what the player said (Starting while an answer is held, the
        // outcome once given).
        Played,
        // A sound that was playing was stopped (asked for, replaced by another, or its player let go).
        Stopped,
        // A sound came to its end by itself.
        Finished,
    };

    struct Event {
        Kind kind = Kind::Played;
        // Which player, numbered from 1 as they were made.
        int player = 0;
        SoundRequest request;
        SoundStart answer = SoundStart::Playing;
        // For a sound that played: every sample, 16-bit interleaved, in `layout`.
        QByteArray pcm;
        PcmLayout layout;
    };

    RecordingSoundOutput();
    ~RecordingSoundOutput() override;

    std::unique_ptr<ISoundPlayer> createPlayer() override;

    // Without a device every play answers NoDevice and nothing plays.
    void setDevicePresent(bool present);
    // While held, every play answers Starting, as an output that reaches its device away from the window
    // does, and its outcome waits for giveAnswers().
    void holdAnswers(bool hold);
    // Tells every play waiting for its outcome that outcome, or `instead` when given (e.g. NoAnswer),
    // through its player's start handler.
    void giveAnswers(std::optional<SoundStart> instead = std::nullopt);

    const QList<Event>& events() const;
    // The plays answered Playing, in order.
    QList<Event> played() const;
    // The sound playing now.
    std::optional<SoundRequest> playing() const;
    // Lets the sound playing now come to its end: its player's finished handler runs.
    void finishPlaying();
    void clear();

    struct Journal;

private:
    std::shared_ptr<Journal> mJournal;
};

// The largest sample magnitude of 16-bit PCM, as a fraction of full scale.
double pcmPeak(const QByteArray& pcm);

} // namespace cf::test
