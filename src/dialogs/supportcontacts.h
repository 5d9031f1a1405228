#pragma once

#include <QString>

// Where the maker's support is reached. An installation may name its own addresses in values of the
// machine-wide key below; the about box, the Help menu and the support-file dialog all take them from here,
// so that they never disagree.

namespace cf {

inline const QString kSupportSettingsKey = QStringLiteral("SOFTWARE\\Halvane");

// The web address in the value valueName of kSupportSettingsKey. Only a web page may come from the setting:
// anything else (a program, a local file) gives the fallback.
QString ConfiguredWebAddress(const QString& valueName, const QString& fallback);
// The support page: the value "SupportWebsite", else the built-in page.
QString SupportPageAddress();
// The support desk's mail address: the value "SupportEmail", else the built-in address.
QString SupportEmailAddress();

} // namespace cf
