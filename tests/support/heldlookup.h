#pragma once

#include "platform/ui/multimediasound.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace cf::test {

// A device lookup for the real sound output that hangs until let go, as a sound server that takes the
// connection and never answers holds Qt Multimedia's; once let go, it and every later lookup find what
// `then` finds. Lets go when it goes.
class HeldDeviceLookup {
public:
    explicit HeldDeviceLookup(MultimediaSoundOutput::DeviceFinder then)
        : mState(std::make_shared<State>()), mThen(std::move(then)) {}
    ~HeldDeviceLookup() { letGo(); }
    HeldDeviceLookup(const HeldDeviceLookup&) = delete;
    HeldDeviceLookup& operator=(const HeldDeviceLookup&) = delete;

    // The lookup to give the output; it may outlive this object (on a thread left behind).
    MultimediaSoundOutput::DeviceFinder finder() const {
        return [state = mState, then = mThen] {
            {
                std::unique_lock lock(state->mutex);
                ++state->entered;
                state->released.wait(lock, [&state] { return !state->held; });
            }
            return then();
        };
    }

    // How many lookups began.
    int entered() const {
        const std::lock_guard lock(mState->mutex);
        return mState->entered;
    }

    bool held() const {
        const std::lock_guard lock(mState->mutex);
        return mState->held;
    }

    void letGo() {
        const std::lock_guard lock(mState->mutex);
        mState->held = false;
        mState->released.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool held = true;
        int entered = 0;
    };

    std::shared_ptr<State> mState;
    MultimediaSoundOutput::DeviceFinder mThen;
};

} // namespace cf::test
