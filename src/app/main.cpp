#include "platform/prompt.h"
#include "platform/ui/applicationicon.h"
#include "platform/ui/basefont.h"
#include "platform/ui/databasechooserdialog.h"
#include "platform/ui/dialogplacement.h"
#include "platform/ui/directorysettingsdialog.h"
#include "platform/ui/filelocationsdialog.h"
#include "platform/ui/multimediasound.h"
#include "platform/ui/profilechooserdialog.h"
#include "platform/ui/trackvaultsettingsdialog.h"
#include "platform/ui/widgetprompt.h"
#include "runtime/debugtrace.h"
#include "runtime/shutdownsignals.h"
#include "ui/frmmain.h"
#include "ui/splashwindow.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace {

int run(int argc, char** argv) {
    // Without any display the tool still starts, on the offscreen platform, rather than failing to open one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cartfeeder"));
    // Every window, the editors and boxes too, carries the tool's own icon; the desktop entry names it.
    QApplication::setWindowIcon(cf::ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("cartfeeder"));
    cf::InstallBaseFont();
    cf::InstallDialogPlacement();
    cf::WidgetPrompt windowPrompt;
    cf::setPrompt(&windowPrompt);
    // Nothing looks for a sound device until a window plays: without one the tool starts as ever.
    cf::MultimediaSoundOutput sound;
    cf::setSoundOutput(&sound);
    cf::installProfileChooser();
    cf::installDirectorySettingsDialog();
    cf::installDatabaseChooser();
    cf::installFileLocationsDialog();
    cf::installTrackvaultSettingsDialog();
    cf::installSplashWindow();

    // A stop asked for by the system takes the same path as the Exit menu: no question, and deferred while a
    // check runs. Set up before the start-up, so that a stop during it is not lost.
    cf::ShutdownSignals stopSignals;
    cf::frmMain window;
    QObject::connect(&stopSignals, &cf::ShutdownSignals::ShutdownRequested, &window,
                     [&window](int signalNumber) {
                         cf::WriteDebug("Closing on " + cf::ShutdownSignals::SignalName(signalNumber));
                         window.UnloadFromProgram();
                     });
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &cf::frmMain::Unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // The exit code tells a service manager or a script whether the tool ran.
    constexpr int kStartRefused = 1;
    int code = kStartRefused;
    if (window.Form_Load())
        code = QApplication::exec();
    cf::setSoundOutput(nullptr);
    cf::setPrompt(nullptr);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    const int code = run(argc, argv);
    // A sound device that never answered still holds the sound output's thread inside Qt Multimedia, whose
    // teardown at exit would wait for that thread for as long as the device stays silent. Everything of the
    // tool's own is closed and written by now, so the process ends without that teardown.
    if (cf::MultimediaSoundOutput::workerLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
