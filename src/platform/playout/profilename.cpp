/*
 * Tests whether a name can serve as a single folder and registry key, and builds the data folder
 * from it.
 */
#include "platform/playout/profilename.h"

#include "platform/settings/folders.h"

#include <algorithm>

namespace cf {

bool isPlainProfileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
}

// Appends the name unchecked, so ".." would lead out of the Profiles folder; names from outside
// need isPlainProfileName first.
QString profileDataFolder(const QString& name) {
    return Folders::commonAppData() + QStringLiteral("/Halvane/Orvell v3/Profiles/") + name;
}

} // namespace cf
