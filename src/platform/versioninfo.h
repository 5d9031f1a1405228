#pragma once

#include <QString>

namespace cf {

// The program's version information, as the windows that show it (splash, about box) read it.
struct ProgramVersionInfo {
    int Major = 0;
    int Minor = 0;
    int Revision = 0;
    QString ProductName;
    QString CompanyName;
    QString LegalCopyright;
};

// Set by the build from the project's version.
const ProgramVersionInfo& programVersionInfo();

} // namespace cf
