/*
 * Decides whether a dialog could be answered; without an application object the cast gives null
 * and the result is false.
 */
#include "platform/ui/windowing.h"

#include <QApplication>
#include <QGuiApplication>

namespace cf {

bool canShowWindows() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

} // namespace cf
