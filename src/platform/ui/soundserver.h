#pragma once

#include <chrono>

namespace cf {

// What the system's sound server (PulseAudio, or PipeWire's PulseAudio service) did when asked.
enum class SoundServerState {
    // It took the connection and answered: its devices can be asked for.
    Answers,
    // None is there: nothing listens where the sound library looks, or the server turned the connection down.
    Absent,
    // One took the connection and did not answer within the time given.
    Silent,
};

// Asks the sound server, found where the sound library finds it, whether it is there, waiting for its answer
// at most `wait`. Qt Multimedia connects once per process, waits up to half a minute for a server that does
// not answer, and never looks again for one that was not running at its first look; asking first, with a
// short wait, lets every play find a server started later and answer at once for one that hangs.
SoundServerState askSoundServer(std::chrono::milliseconds wait);

} // namespace cf
