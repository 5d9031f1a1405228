/*
 * Keeps one process-wide pointer to the sound output in use and falls back to a built-in silent
 * one while that pointer is null, so soundOutput() can return a reference in either case.
 */
#include "platform/soundoutput.h"

namespace cf {

namespace {

class SilentPlayer : public ISoundPlayer {
public:
    SoundStart play(const SoundRequest&) override { return SoundStart::NoDevice; }
    void stop() override {}
    bool isPlaying() const override { return false; }
    void setStartHandler(std::function<void(SoundStart)>) override {}
    void setFinishedHandler(std::function<void()>) override {}
};

class SilentOutput : public ISoundOutput {
public:
    std::unique_ptr<ISoundPlayer> createPlayer() override { return std::make_unique<SilentPlayer>(); }
};

// Returns the pointer by reference, so reading it and replacing it share one variable.
ISoundOutput*& installed() {
    static ISoundOutput* current = nullptr;
    return current;
}

} // namespace

ISoundOutput& soundOutput() {
    static SilentOutput silent;
    return installed() ? *installed() : silent;
}

void setSoundOutput(ISoundOutput* replacement) {
    installed() = replacement;
}

} // namespace cf
