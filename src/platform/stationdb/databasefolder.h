#pragma once

#include <QString>
#include <QStringList>

namespace cf {

// Where the station databases live and how a name finds its file. Each database is one file,
// "<name>.sqlite", in the databases' folder; the folder and the provider are the two connection settings the
// playout general object hands out (GetSetting 6 and 8).
namespace StationDatabaseFolder {

// The provider this family's databases use; the only one Open accepts.
inline constexpr const char* kProvider = "SQLite";
inline constexpr const char* kExtension = ".sqlite";

// The family's own databases' folder: the family data folder followed by "/Station Databases".
QString defaultFolder();

// The connection setting as given, or the default folder when it is empty.
QString resolve(const QString& folderSetting);

// A database name becomes a file name and may come from a settings file: a plain name is not empty, is not
// "." or "..", and holds no path separator and no control character.
bool isPlainName(const QString& name);

// The file of the named database in the folder: the exact name first, else one whose name differs only in
// letter case (names brought over from Windows). Empty when the name is not plain or no such file exists.
QString findFile(const QString& folder, const QString& name);

// The file a new database of that name would have; empty for a name that is not plain.
QString newFile(const QString& folder, const QString& name);

// The names of the databases in the folder, sorted regardless of case.
QStringList names(const QString& folder);

} // namespace StationDatabaseFolder

} // namespace cf
