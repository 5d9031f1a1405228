/*
 * Maps database names to files in the databases' folder and back. The plain-name rule is applied
 * both when a name becomes a path and when the folder is listed, so a listed name is one that
 * findFile accepts. newFile only builds a path; it neither looks for the file nor creates it.
 */
#include "platform/stationdb/databasefolder.h"

#include "platform/playout/profilename.h"
#include "platform/settings/folders.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace cf::StationDatabaseFolder {

namespace {

QString fileName(const QString& name) {
    return name + QLatin1String(kExtension);
}

QStringList databaseFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kExtension)}, QDir::Files,
                                  QDir::Name | QDir::IgnoreCase);
}

} // namespace

QString defaultFolder() {
    return Folders::commonAppData() + QStringLiteral("/Halvane/Orvell v3/Station Databases");
}

QString resolve(const QString& folderSetting) {
    return folderSetting.trimmed().isEmpty() ? defaultFolder() : folderSetting;
}

bool isPlainName(const QString& name) {
    // The same rule that keeps a profile name inside the profiles folder.
    return isPlainProfileName(name);
}

QString findFile(const QString& folder, const QString& name) {
    if (!isPlainName(name))
        return {};
    const QDir dir(folder);
    const QString exact = fileName(name);
    if (QFileInfo(dir.filePath(exact)).isFile())
        return dir.filePath(exact);
    // Reached only when the exact spelling is missing, so where "Pop.sqlite" and "pop.sqlite" both
    // exist, the one asked for wins.
    const QStringList files = databaseFiles(folder);
    const auto found = std::find_if(files.begin(), files.end(), [&](const QString& file) {
        return file.compare(exact, Qt::CaseInsensitive) == 0;
    });
    return found == files.end() ? QString() : dir.filePath(*found);
}

QString newFile(const QString& folder, const QString& name) {
    return isPlainName(name) ? QDir(folder).filePath(fileName(name)) : QString();
}

QStringList names(const QString& folder) {
    QStringList all;
    for (const QString& file : databaseFiles(folder)) {
        // The listing filter has already matched the ending, so cutting by length is enough:
        // "Pop.sqlite" less 7 characters gives "Pop".
        const QString name = file.chopped(static_cast<qsizetype>(qstrlen(kExtension)));
        if (isPlainName(name))
            all.append(name);
    }
    return all;
}

} // namespace cf::StationDatabaseFolder
