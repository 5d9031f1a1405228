/*
 * Gives a test a PulseAudio address of its own, with a server behind it that either plays into
 * nothing or never answers. The base class redirects the environment variable to a socket path in
 * its temporary folder, and the derived classes put a listener on that same path. Teardown runs in
 * reverse: the server stops, then the variable returns, then the folder goes.
 */
#include "support/soundserver.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace cf::test {

namespace {

const char kAddressVariable[] = "PULSE_SERVER";

} // namespace

// The old value is read before the body overwrites it. The flag is kept beside it because qgetenv
// gives an empty array both for an unset variable and for one set to nothing.
SoundServerAddress::SoundServerAddress()
    : mPrevious(qgetenv(kAddressVariable)), mHadPrevious(qEnvironmentVariableIsSet(kAddressVariable)) {
    qputenv(kAddressVariable, QByteArray("unix:") + QFile::encodeName(socketPath()));
}

SoundServerAddress::~SoundServerAddress() {
    if (mHadPrevious)
        qputenv(kAddressVariable, mPrevious);
    else
        qunsetenv(kAddressVariable);
}

TestSoundServer::~TestSoundServer() {
    if (mServer.state() == QProcess::NotRunning)
        return;
    mServer.terminate();
    if (!mServer.waitForFinished(10000)) {
        mServer.kill();
        mServer.waitForFinished(10000);
    }
}

bool TestSoundServer::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
}

bool TestSoundServer::start() {
    // Everything the server keeps stays in the test's folder, away from the user's own sound setup.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copied environment already holds the address meant for clients, and the server must not
    // take itself for one.
    environment.remove(QString::fromLatin1(kAddressVariable));
    for (const char* variable :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
        const QString place = folder() + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(place);
        // A runtime folder has to be closed to other users, so each folder gets owner-only access.
        QFile::setPermissions(place, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), place);
    }
    mServer.setProcessEnvironment(environment);
    mServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The sink comes first, so that a client let in finds it.
    mServer.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
         QStringLiteral("--load=module-null-sink sink_name=%1 rate=44100").arg(sinkName()),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socketPath())});
    if (!mServer.waitForStarted(10000))
        return false;
    // An exit of the process also ends the wait, so a server that dies at once does not cost the
    // full 20 seconds; the state check after the wait turns that case into false.
    return QTest::qWaitFor(
               [this] {
                   if (mServer.state() == QProcess::NotRunning)
                       return true;
                   QLocalSocket probe;
                   probe.connectToServer(socketPath());
                   return probe.waitForConnected(100);
               },
               20000) &&
           mServer.state() == QProcess::Running;
}

SilentSoundServer::SilentSoundServer() {
    EXPECT_TRUE(mListener.listen(socketPath())) << mListener.errorString().toStdString();
}

} // namespace cf::test
