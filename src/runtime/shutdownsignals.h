#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace cf {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread, so that a service manager
// or a terminal stops the tool through its orderly close. The handler only writes the signal's number into a
// pipe (all a handler may safely do); the event loop reads it. One instance at a time; the default handlers
// come back when it goes.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the signals then end the program as usual.
    bool IsInstalled() const { return mInstalled; }
    // "SIGTERM" and so on.
    static QString SignalName(int signalNumber);
    // True once one of the signals has arrived, before the event loop has read it: long work that lets no
    // events run (a check of a folder full of files) asks this to stop in good time.
    static bool StopRequested();

signals:
    void ShutdownRequested(int signalNumber);

private:
    void readPending();

    int mReadFd = -1;
    int mWriteFd = -1;
    bool mInstalled = false;
    std::unique_ptr<QSocketNotifier> mNotifier;
};

} // namespace cf
