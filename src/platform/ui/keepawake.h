#pragma once

#include <QString>
#include <memory>

class QDBusUnixFileDescriptor;

namespace cf {

// Keeps the computer from sleeping or idling while the tool runs: an inhibitor lock of systemd-logind
// ("sleep:idle"), taken over the system bus and held for the life of the object; logind drops it when the
// descriptor closes, also when the program dies.
class KeepAwake {
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Asks for the lock; True when it is held. Without a system bus or logind, False and why in LastError;
    // the tool runs on without it.
    bool Acquire(const QString& who, const QString& why);
    bool IsHeld() const;
    QString LastError() const { return mLastError; }

private:
    std::unique_ptr<QDBusUnixFileDescriptor> mLock;
    QString mLastError;
};

} // namespace cf
