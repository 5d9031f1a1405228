/*
 * Reads the support web page and mail address from the machine-wide registry key and falls back to
 * the built-in ones when a value is missing or blank. The web address must also pass a check of
 * its form; the mail address is taken as it stands after trimming.
 */
#include "dialogs/supportcontacts.h"

#include "dialogs/about.h"
#include "platform/settings/registry.h"

#include <QUrl>

namespace cf {

QString ConfiguredWebAddress(const QString& valueName, const QString& fallback) {
    const QString configured =
        Registry::readString(RegistryHive::LocalMachine, kSupportSettingsKey, valueName, QString()).trimmed();
    // The scheme and host are tested as well as the syntax: an empty value has no host and so
    // gives the fallback.
    const QUrl url(configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return configured;
    return fallback;
}

QString SupportPageAddress() {
    return ConfiguredWebAddress(QStringLiteral("SupportWebsite"), ProductInfo::SupportWebsite());
}

QString SupportEmailAddress() {
    const QString configured = Registry::readString(RegistryHive::LocalMachine, kSupportSettingsKey,
                                                    QStringLiteral("SupportEmail"), QString())
                                   .trimmed();
    return configured.isEmpty() ? ProductInfo::SupportEmail() : configured;
}

} // namespace cf
