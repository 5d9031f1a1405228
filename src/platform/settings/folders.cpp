/*
 * Works out where data, registry files and program resources lie. Data and registry paths go
 * through underHomeOr, which reads the environment on each call, so a changed CARTFEEDER_HOME
 * counts at once. The program folder comes instead from an override held in a static.
 */
#include "platform/settings/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cf {

namespace {

QString& besideProgramOverride() {
    static QString folder;
    return folder;
}

QString underHomeOr(const QString& homeRelative, QStandardPaths::StandardLocation xdg,
                    const QString& xdgRelative) {
    const QString base = Folders::home();
    // With CARTFEEDER_HOME=/tmp/cf, "Windows" becomes /tmp/cf/Windows; otherwise it lies in
    // "cartfeeder" below the XDG folder.
    if (!base.isEmpty())
        return QDir::cleanPath(base + "/" + homeRelative);
    return QDir::cleanPath(QStandardPaths::writableLocation(xdg) + "/cartfeeder/" + xdgRelative);
}

} // namespace

QString Folders::home() {
    const QString value = qEnvironmentVariable("CARTFEEDER_HOME");
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

QString Folders::commonAppData() {
    return underHomeOr("ProgramData", QStandardPaths::GenericDataLocation, "ProgramData");
}

QString Folders::windowsFolder() {
    return underHomeOr("Windows", QStandardPaths::GenericDataLocation, "Windows");
}

QString Folders::registryFile(Hive hive) {
    const QString name = hive == Hive::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER.ini")
                                                   : QStringLiteral("HKEY_LOCAL_MACHINE.ini");
    return underHomeOr("Registry/" + name, QStandardPaths::GenericConfigLocation, "Registry/" + name);
}

QString Folders::besideProgram() {
    if (!besideProgramOverride().isEmpty())
        return besideProgramOverride();
    // applicationDirPath needs an application object, so earlier calls take the path below.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // The link resolves to the executable, and section(0, -2) drops the last part: /opt/cf/tool
    // gives /opt/cf.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

void Folders::setBesideProgram(const QString& folder) {
    besideProgramOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

} // namespace cf
