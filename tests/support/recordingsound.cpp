/*
 * Stands in for the sound output and keeps a journal that the output and its players share. A play
 * decodes its request at once and is journalled with its answer; if answers are held, the real one
 * waits in the player until the test releases it. Stops and endings are journalled in the same
 * list, so their order across players is kept. Players share ownership of the journal, so they can
 * outlive the output. Nothing is locked, so everything must run on one thread.
 */
#include "support/recordingsound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace cf::test {

namespace {

// Declared ahead because the journal lists players by pointer, while the player's own code needs
// the complete journal.
class RecordingPlayer;

} // namespace

struct RecordingSoundOutput::Journal {
    QList<Event> events;
    bool devicePresent = true;
    bool holdAnswers = false;
    int playersMade = 0;
    // Not owned: a player adds itself when made and takes itself out in its destructor, so no
    // entry outlives its player.
    std::vector<RecordingPlayer*> players;
};

namespace {

class RecordingPlayer : public ISoundPlayer {
public:
    RecordingPlayer(std::shared_ptr<RecordingSoundOutput::Journal> journal)
        : mJournal(std::move(journal)), mNumber(++mJournal->playersMade) {
        mJournal->players.push_back(this);
    }

    ~RecordingPlayer() override {
        stop();
        std::erase(mJournal->players, this);
    }

    SoundStart play(const SoundRequest& request) override {
        // Comes first so that the Stopped event of a replaced sound stands before the Played event
        // of the new one.
        stop();
        RecordingSoundOutput::Event event;
        event.kind = RecordingSoundOutput::Kind::Played;
        event.player = mNumber;
        event.request = request;
        // The file is decoded even without a device, so an unreadable one answers Unplayable
        // rather than NoDevice.
        try {
            DecodedAudioStream stream(request.file,
                                      PcmSpan{request.startSeconds, request.endSeconds, request.gain});
            event.layout = stream.outputLayout();
            event.pcm = stream.readAll();
            event.answer = mJournal->devicePresent ? SoundStart::Playing : SoundStart::NoDevice;
        } catch (const AudioReadError&) {
            event.answer = SoundStart::Unplayable;
        }
        if (mJournal->holdAnswers) {
            mHeld = event.answer;
            event.answer = SoundStart::Starting;
        }
        mJournal->events << event;
        // A play whose answer is held counts as playing already, so stopping it journals a Stopped
        // event.
        if (event.answer == SoundStart::Playing || event.answer == SoundStart::Starting)
            mPlaying = request;
        return event.answer;
    }

    void stop() override {
        // Drops an outcome not yet given, so a later giveAnswers() passes this play by; its event
        // keeps the answer Starting.
        mHeld.reset();
        if (mPlaying)
            record(RecordingSoundOutput::Kind::Stopped);
    }

    bool isPlaying() const override { return mPlaying.has_value(); }
    void setStartHandler(std::function<void(SoundStart)> handler) override { mStarted = std::move(handler); }
    void setFinishedHandler(std::function<void()> handler) override { mFinished = std::move(handler); }

    const std::optional<SoundRequest>& playing() const { return mPlaying; }

    void giveAnswer(std::optional<SoundStart> instead) {
        if (!mHeld)
            return;
        // The exchange runs even when `instead` is given, so the held answer is used up before the
        // handler runs and cannot be given twice.
        const SoundStart outcome = instead.value_or(*std::exchange(mHeld, std::nullopt));
        // Searched from the end, because the waiting play is this player's newest: each new play
        // drops the one held before it.
        for (auto event = mJournal->events.rbegin(); event != mJournal->events.rend(); ++event) {
            if (event->player == mNumber && event->kind == RecordingSoundOutput::Kind::Played) {
                event->answer = outcome;
                break;
            }
        }
        // A play that failed to start ends without a Stopped event.
        if (outcome != SoundStart::Playing)
            mPlaying.reset();
        // Called last, with the state settled, so the handler may start another sound.
        if (mStarted)
            mStarted(outcome);
    }

    void finish() {
        if (!mPlaying)
            return;
        record(RecordingSoundOutput::Kind::Finished);
        // By now the sound is no longer playing, so the handler sees isPlaying() false and may
        // play the next one.
        if (mFinished)
            mFinished();
    }

private:
    // Needs a sound in mPlaying: its request is copied into the event before it is cleared.
    void record(RecordingSoundOutput::Kind kind) {
        RecordingSoundOutput::Event event;
        event.kind = kind;
        event.player = mNumber;
        event.request = *mPlaying;
        mPlaying.reset();
        mJournal->events << event;
    }

    std::shared_ptr<RecordingSoundOutput::Journal> mJournal;
    int mNumber;
    std::optional<SoundRequest> mPlaying;
    // The outcome of the play answered Starting.
    std::optional<SoundStart> mHeld;
    std::function<void(SoundStart)> mStarted;
    std::function<void()> mFinished;
};

} // namespace

RecordingSoundOutput::RecordingSoundOutput() : mJournal(std::make_shared<Journal>()) {
    setSoundOutput(this);
}

RecordingSoundOutput::~RecordingSoundOutput() {
    setSoundOutput(nullptr);
}

std::unique_ptr<ISoundPlayer> RecordingSoundOutput::createPlayer() {
    return std::make_unique<RecordingPlayer>(mJournal);
}

void RecordingSoundOutput::setDevicePresent(bool present) {
    mJournal->devicePresent = present;
}

void RecordingSoundOutput::holdAnswers(bool hold) {
    mJournal->holdAnswers = hold;
}

void RecordingSoundOutput::giveAnswers(std::optional<SoundStart> instead) {
    // Looped over a copy, because a handler may make a new player, and adding it could move the
    // list's storage.
    const std::vector<RecordingPlayer*> players = mJournal->players;
    for (RecordingPlayer* player : players)
        player->giveAnswer(instead);
}

const QList<RecordingSoundOutput::Event>& RecordingSoundOutput::events() const {
    return mJournal->events;
}

QList<RecordingSoundOutput::Event> RecordingSoundOutput::played() const {
    QList<Event> found;
    for (const Event& event : mJournal->events) {
        // The kind must be checked too, since Stopped and Finished events carry the default
        // answer, Playing.
        if (event.kind == Kind::Played && event.answer == SoundStart::Playing)
            found << event;
    }
    return found;
}

// With several sounds playing, the player made first wins; a play still answered Starting counts
// as well.
std::optional<SoundRequest> RecordingSoundOutput::playing() const {
    for (const RecordingPlayer* player : mJournal->players) {
        if (player->playing())
            return player->playing();
    }
    return std::nullopt;
}

void RecordingSoundOutput::finishPlaying() {
    // A copy again, so a sound that a handler starts on a new player is not ended in the same
    // call.
    const std::vector<RecordingPlayer*> players = mJournal->players;
    for (RecordingPlayer* player : players)
        player->finish();
}

void RecordingSoundOutput::clear() {
    // Only the events go: sounds keep playing, and the player numbers, device state and holding
    // stay as they were.
    mJournal->events.clear();
}

double pcmPeak(const QByteArray& pcm) {
    int peak = 0;
    // A lone last byte is ignored, and empty data gives 0.
    for (qsizetype at = 0; at + 1 < pcm.size(); at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, pcm.constData() + at, 2);
        // Widened to int first, as 32768 does not fit 16 bits; a sample of -32768 thus gives
        // slightly more than 1.
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak / 32767.0;
}

} // namespace cf::test
