#pragma once

#include <QString>

namespace cf {

// A profile name becomes a folder name under the family's profiles folder, and it may come from the command
// line. A plain name is not empty, is not "." or "..", and holds no path separator and no control character.
bool isPlainProfileName(const QString& name);

// The family's data folder of a profile: the common data folder followed by "/Halvane/Orvell v3/Profiles/"
// and the name. Callers check the name with isPlainProfileName first.
QString profileDataFolder(const QString& name);

} // namespace cf
