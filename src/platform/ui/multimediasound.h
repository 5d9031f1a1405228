#pragma once

#include "platform/soundoutput.h"

namespace cf {

// The sound output of the desktop: the system's default audio output through Qt Multimedia (PulseAudio, or
// PipeWire's PulseAudio service), fed with PCM that FFmpeg decodes as the device asks for it, so every
// format the store holds plays and a long file never holds up the window. The device is looked for at each
// play, never before: a machine without one starts and runs as before, and a device that comes later is
// found.
class MultimediaSoundOutput : public ISoundOutput {
public:
    std::unique_ptr<ISoundPlayer> createPlayer() override;
};

} // namespace cf
