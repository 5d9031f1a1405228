#pragma once

#include "dialogs/supportcontacts.h"

#include <QString>

// The settings that the main window's menus use: where the help file lies, the key under which the update
// notes are marked as read, and the maker's two web addresses.

namespace cf {

// The application's help file, beside the program.
inline const QString kHelpFileName = QStringLiteral("TVCartfeeder4.chm");
QString HelpFilePath();

inline const QString kUpdateInformationKey =
    QStringLiteral("Software\\Halvane\\Trackvault\\Tools\\Cartfeeder v4");

// The maker's home page: the value "HomeWebsite" of kSupportSettingsKey, else the built-in address.
QString HomePageAddress();
inline const QString kDefaultHomePageAddress = QStringLiteral("https://www.halvane.example/");

} // namespace cf
