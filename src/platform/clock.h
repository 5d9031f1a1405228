#pragma once

#include <QDateTime>

namespace cf {

// Every reading of the time goes through here so that tests can run on a fake clock.
class IClock {
public:
    virtual ~IClock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never jumps; intervals are measured on it.
    virtual qint64 monotonicMs() const = 0;
};

// The clock in use: the system clock unless a test has installed another.
IClock& clock();
// Installs a clock (not owned); nullptr restores the system clock.
void setClock(IClock* replacement);

// A clock that stands still until told to move; for tests.
class FakeClock : public IClock {
public:
    explicit FakeClock(QDateTime start) : mNow(std::move(start)) {}
    QDateTime now() const override { return mNow; }
    qint64 monotonicMs() const override { return mMonotonic; }
    void advanceMs(qint64 ms) {
        mNow = mNow.addMSecs(ms);
        mMonotonic += ms;
    }
    void set(QDateTime when) { mNow = std::move(when); }

private:
    QDateTime mNow;
    qint64 mMonotonic = 0;
};

} // namespace cf
