#pragma once

#include <QString>

namespace cf {

// An exclusive flock on a file, held for the life of the object. The kernel drops it when the process ends
// in any way, so no stale lock survives a crash. The descriptor is close-on-exec: programs started by the
// tool never hold the lock on its behalf.
class InstanceLock {
public:
    enum class State {
        Held,          // this process holds the lock
        HeldElsewhere, // another process holds it
        Failed,        // the lock file could not be opened or created
    };

    // Tries once, without waiting; creates the file (not its folder) when missing.
    explicit InstanceLock(const QString& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return mState; }

private:
    int mFd = -1;
    State mState = State::Failed;
};

} // namespace cf
