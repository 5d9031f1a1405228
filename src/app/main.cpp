#include "platform/prompt.h"
#include "platform/ui/databasechooserdialog.h"
#include "platform/ui/directorysettingsdialog.h"
#include "platform/ui/filelocationsdialog.h"
#include "platform/ui/profilechooserdialog.h"
#include "platform/ui/widgetprompt.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    // Without any display the tool still starts, on the offscreen platform, rather than failing to open one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cartfeeder"));
    cf::WidgetPrompt windowPrompt;
    cf::setPrompt(&windowPrompt);
    cf::installProfileChooser();
    cf::installDirectorySettingsDialog();
    cf::installDatabaseChooser();
    cf::installFileLocationsDialog();

    QMainWindow window;
    window.setWindowTitle(cf::applicationTitle());
    window.show();
    const int code = QApplication::exec();
    cf::setPrompt(nullptr);
    return code;
}
