#include "ui/mainmenus.h"

#include "dialogs/about.h"
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"

#include <QUrl>

namespace cf {

namespace {

// Only a web page may come from the setting: anything else (a program, a local file) gives the default.
QString webAddress(const QString& valueName, const QString& defaultAddress) {
    const QString configured =
        Registry::readString(RegistryHive::LocalMachine, kWebAddressesKey, valueName, QString()).trimmed();
    const QUrl url(configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return configured;
    return defaultAddress;
}

} // namespace

QString HelpFilePath() {
    return Folders::besideProgram() + QLatin1Char('/') + kHelpFileName;
}

QString SupportPageAddress() {
    return webAddress(QStringLiteral("SupportWebsite"), ProductInfo::SupportWebsite());
}

QString HomePageAddress() {
    return webAddress(QStringLiteral("HomeWebsite"), kDefaultHomePageAddress);
}

} // namespace cf
