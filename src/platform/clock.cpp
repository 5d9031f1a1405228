/*
 * Hands out the process-wide clock: the installed replacement when there is one, otherwise a
 * system clock built on the first call of clock(), whose monotonic reading counts from that
 * moment.
 */
#include "platform/clock.h"

#include <QElapsedTimer>

namespace cf {

namespace {

class SystemClock : public IClock {
public:
    SystemClock() { mTimer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return mTimer.elapsed(); }

private:
    QElapsedTimer mTimer;
};

IClock*& installed() {
    static IClock* current = nullptr;
    return current;
}

} // namespace

IClock& clock() {
    static SystemClock system;
    return installed() ? *installed() : system;
}

void setClock(IClock* replacement) {
    installed() = replacement;
}

} // namespace cf
