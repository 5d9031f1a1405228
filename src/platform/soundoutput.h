#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace cf {

// Sound. Every sound the tool plays goes through the one installed output, so that the windows play without
// knowing the sound device, a machine without one runs as before, and tests record what was played.

// A sound to play: the audio of a file (any format the store holds) from a position, at a gain.
struct SoundRequest {
    QString file;
    // Seconds from the start of the audio.
    double startSeconds = 0.0;
    // Where it stops; at or before the start it plays to the end of the audio.
    double endSeconds = 0.0;
    // Linear gain on every sample.
    double gain = 1.0;
};

enum class SoundStart {
    Playing,
    // There is no sound device to play on (none attached, no sound server running).
    NoDevice,
    // The file holds no audio that can be decoded.
    Unplayable,
    // Only from play(): the answer is not known yet; one of the others comes through the start handler.
    Starting,
    // Only through the start handler: the sound device did not answer in time (a sound server that
    // accepts and then hangs); nothing plays, and a later play asks the device again.
    NoAnswer,
};

// One voice, owned by the window that plays through it. Letting it go stops its sound.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;

    // Starts the sound and returns at once, without waiting for it to end; what this player played before
    // stops first. An output that reaches its device away from the caller answers Starting and tells the
    // outcome later, through the start handler; nothing plays unless the outcome is Playing.
    virtual SoundStart play(const SoundRequest& request) = 0;
    // Ends the sound, or the start still waiting for its answer, which is then never told.
    virtual void stop() = 0;
    // True from a play answered Playing or Starting until the sound stops, ends or fails to start.
    virtual bool isPlaying() const = 0;
    // Called on the user-interface thread with the outcome of a play answered Starting: Playing, NoDevice,
    // Unplayable or NoAnswer. Never for a play that was stopped or replaced before its outcome came.
    virtual void setStartHandler(std::function<void(SoundStart)> handler) = 0;
    // Called on the user-interface thread when a sound ends by itself (its end reached, or the device lost
    // while it played); never for a stop asked for.
    virtual void setFinishedHandler(std::function<void()> handler) = 0;
};

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // A new player. Making one touches no sound device: a window may hold one whether or not it ever plays.
    virtual std::unique_ptr<ISoundPlayer> createPlayer() = 0;
};

// The output in use. Until one is installed, the tool has no sound device: every play answers NoDevice.
ISoundOutput& soundOutput();
// Installs an output (not owned); nullptr restores the silent one.
void setSoundOutput(ISoundOutput* replacement);

} // namespace cf
