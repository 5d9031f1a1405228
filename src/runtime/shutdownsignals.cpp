/*
 * A signal travels as one byte: onShutdownSignal writes its number into a pipe, the notifier wakes
 * the event loop, and readPending emits ShutdownRequested. The handler gets no object pointer, so
 * file-level variables link it to the installed instance. The constructor has pipe, notifier and
 * descriptor ready before the handlers go in; the destructor removes the handlers first.
 */
#include "runtime/shutdownsignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cf {

namespace {

constexpr std::array<int, 3> kShutdownSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end the handler uses; -1 while no instance is installed.
volatile sig_atomic_t gSignalWriteFd = -1;
// Set by the handler at once, for work that runs without the event loop.
volatile sig_atomic_t gStopRequested = 0;

void onShutdownSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = gSignalWriteFd;
    if (fd >= 0) {
        gStopRequested = 1;
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request: losing this one changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    // A second instance stays inert: mInstalled remains false, so its destructor leaves the first
    // one's handlers alone.
    if (gSignalWriteFd >= 0)
        return;
    int fds[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and readPending's loop
    // ends once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    mReadFd = fds[0];
    mWriteFd = fds[1];
    mNotifier = std::make_unique<QSocketNotifier>(mReadFd, QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, &ShutdownSignals::readPending);
    gSignalWriteFd = mWriteFd;
    for (int signalNumber : kShutdownSignals)
        setHandler(signalNumber, onShutdownSignal);
    mInstalled = true;
}

ShutdownSignals::~ShutdownSignals() {
    if (mInstalled) {
        for (int signalNumber : kShutdownSignals)
            setHandler(signalNumber, SIG_DFL);
        gSignalWriteFd = -1;
        gStopRequested = 0;
    }
    // The notifier must stop watching the descriptor before it is closed.
    mNotifier.reset();
    if (mReadFd >= 0)
        ::close(mReadFd);
    if (mWriteFd >= 0)
        ::close(mWriteFd);
}

bool ShutdownSignals::StopRequested() {
    return gStopRequested != 0;
}

QString ShutdownSignals::SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal ") + QString::number(signalNumber);
    }
}

void ShutdownSignals::readPending() {
    unsigned char byte = 0;
    // One emission per byte: SIGINT then SIGTERM gives 2, then 15.
    while (::read(mReadFd, &byte, 1) == 1)
        emit ShutdownRequested(byte);
}

} // namespace cf
