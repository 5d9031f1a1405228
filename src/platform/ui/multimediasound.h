#pragma once

#include "platform/soundoutput.h"

#include <QAudioDevice>
#include <functional>
#include <memory>

class QThread;

namespace cf {

class SoundWorker;

// What a look for the sound device found.
struct FoundSoundDevice {
    enum class Outcome {
        Found,
        // No device, or no sound server to have one.
        None,
        // A sound server is there but did not answer in time.
        NoAnswer,
    };
    Outcome outcome = Outcome::None;
    QAudioDevice device;
};

// The sound output of the desktop: the system's default audio output through Qt Multimedia (PulseAudio, or
// PipeWire's PulseAudio service), fed with PCM that FFmpeg decodes as the device asks for it, so every
// format the store holds plays and a long file never holds up the window. The device is looked for afresh at
// each play, never before: a machine without one starts and runs as before, and a device that comes later is
// found.
//
// Everything that touches the device or the file (finding the device, decoding, feeding the device) runs on
// a thread of the output's own; the window's thread only hands requests over and hears the outcomes through
// its event loop. A sound server that hangs thus never holds up the window or the checks, and a busy window
// (an import) never starves the sound. Every play answers Starting; one that hears nothing within two seconds
// is told NoAnswer, and its sound, should the device answer later, does not play.
class MultimediaSoundOutput : public ISoundOutput {
public:
    // Finds the device to play on; called on the output's thread at every play.
    using DeviceFinder = std::function<FoundSoundDevice()>;

    MultimediaSoundOutput();
    // Finds the device as told, in place of the system's default output (for tests).
    explicit MultimediaSoundOutput(DeviceFinder finder);
    // Gives the output's thread a moment to let its sounds go. A thread still held by the device then is
    // left behind, never waited for (see workerLeftBehind()).
    ~MultimediaSoundOutput() override;
    MultimediaSoundOutput(const MultimediaSoundOutput&) = delete;
    MultimediaSoundOutput& operator=(const MultimediaSoundOutput&) = delete;

    // Its players must go before the output does.
    std::unique_ptr<ISoundPlayer> createPlayer() override;

    // The system's default output, once its sound server has answered within a second.
    static FoundSoundDevice findDefaultDevice();

    // Whether a thread that an output of this process left behind is still held inside the sound library by
    // a device that does not answer. The library's own teardown at the process's exit would wait for that
    // thread as long as the device stays silent, so the process must then end without it.
    static bool workerLeftBehind();

private:
    void startWorker();

    DeviceFinder mFinder;
    std::unique_ptr<QThread> mThread;
    // Lives on mThread and is deleted there when the thread ends.
    SoundWorker* mWorker = nullptr;
    quint64 mLastVoice = 0;
};

} // namespace cf
