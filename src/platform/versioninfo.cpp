/*
 * Holds the program's version data in one constant, built on the first call and shared by
 * reference afterwards.
 */
#include "platform/versioninfo.h"

namespace cf {

const ProgramVersionInfo& programVersionInfo() {
    static const ProgramVersionInfo info{
        CF_VERSION_MAJOR,          CF_VERSION_MINOR,
        CF_VERSION_PATCH,          QStringLiteral("Cartfeeder"),
        QStringLiteral("Halvane"), QStringLiteral("Copyright \u00A9 2026 Halvane"),
    };
    return info;
}

} // namespace cf
