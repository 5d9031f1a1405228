/*
 * Checks an address against the accepted kinds, then passes it to the installed opener or, when
 * none is set, to QDesktopServices.
 */
#include "platform/ui/desktoplinks.h"

#include <QDesktopServices>

namespace cf {

namespace {

DesktopOpener& installedOpener() {
    static DesktopOpener opener;
    return opener;
}

} // namespace

bool IsOpenableUrl(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // The path holds the recipient, so "mailto:?subject=x" is refused: its path is empty.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return url.isLocalFile() && !url.toLocalFile().isEmpty();
}

bool OpenWithDesktop(const QUrl& url) {
    if (!IsOpenableUrl(url))
        return false;
    // An empty std::function tests as false.
    if (const DesktopOpener& opener = installedOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void setDesktopOpener(DesktopOpener opener) {
    installedOpener() = std::move(opener);
}

} // namespace cf
