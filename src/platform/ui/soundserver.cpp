/*
 * Probes the sound server by opening a short-lived connection on a private main loop, which the
 * calling thread drives itself until the connection is ready, fails or runs out of time. Nothing
 * is kept between calls.
 */
#include "platform/ui/soundserver.h"

#include <QByteArray>
#include <QCoreApplication>
#include <memory>
#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace cf {

namespace {

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};

struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

} // namespace

SoundServerState askSoundServer(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop)
        return SoundServerState::Absent;
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    // Declared after the loop so that it is destroyed first: the context works through the loop's
    // API and must not outlive it.
    const std::unique_ptr<pa_context, ContextRelease> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), name.isEmpty() ? "sound check" : name.constData()));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return SoundServerState::Absent;
    while (true) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY)
            return SoundServerState::Answers;
        // The good states are those still connecting and the ready one, so this catches a failed
        // or terminated connection.
        if (!PA_CONTEXT_IS_GOOD(state))
            return SoundServerState::Absent;
        // Worked out afresh on each pass, so events that bring no answer cannot stretch the wait:
        // with 1000 ms given and 300 gone, the next poll gets 700000 microseconds.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return SoundServerState::Silent;
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            return SoundServerState::Absent;
    }
}

} // namespace cf
