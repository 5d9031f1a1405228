#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace cf::test {

// Points the process's sound library (PULSE_SERVER) at a socket of the object's own for its life, so that a
// test never reaches the desktop's sound server; the previous value comes back afterwards.
class SoundServerAddress {
public:
    SoundServerAddress();
    ~SoundServerAddress();
    SoundServerAddress(const SoundServerAddress&) = delete;
    SoundServerAddress& operator=(const SoundServerAddress&) = delete;

    QString socketPath() const { return mDir.filePath(QStringLiteral("native")); }
    QString folder() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
    QByteArray mPrevious;
    bool mHadPrevious;
};

// A real PulseAudio of the test's own at that address, with one null sink: a device that takes sound at the
// pace of a sound card and plays it into nothing. It runs once started, so a test can play before it is
// there; it stops when the object goes.
class TestSoundServer : public SoundServerAddress {
public:
    ~TestSoundServer();
    // Whether the pulseaudio program is installed (Debian package pulseaudio); without it, tests that need a
    // device skip.
    static bool available();
    // Starts the server and waits until it takes connections; false when it did not come up.
    bool start();
    // The sink's name; its monitor source is "<name>.monitor".
    static QString sinkName() { return QStringLiteral("cartfeeder_test"); }

private:
    QProcess mServer;
};

// Something at that address that takes every connection and never answers: a sound server that hangs.
class SilentSoundServer : public SoundServerAddress {
public:
    SilentSoundServer();

private:
    QLocalServer mListener;
};

} // namespace cf::test
