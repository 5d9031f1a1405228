/*
 * Puts together the help file's full path and looks up the home page address.
 */
#include "ui/mainmenus.h"

#include "platform/settings/folders.h"

namespace cf {

QString HelpFilePath() {
    return Folders::besideProgram() + QLatin1Char('/') + kHelpFileName;
}

QString HomePageAddress() {
    return ConfiguredWebAddress(QStringLiteral("HomeWebsite"), kDefaultHomePageAddress);
}

} // namespace cf
