#include "platform/stationdb/databasechooser.h"

#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"

#include <algorithm>

namespace cf {

namespace {

DatabaseChooserHook& chooser() {
    static DatabaseChooserHook hook;
    return hook;
}

bool isOurProvider(const QString& providerSetting) {
    return providerSetting.trimmed().isEmpty() ||
           providerSetting.trimmed().compare(QLatin1String(StationDatabaseFolder::kProvider),
                                             Qt::CaseInsensitive) == 0;
}

} // namespace

void DatabaseChooser::setChooser(DatabaseChooserHook hook) {
    chooser() = std::move(hook);
}

QList<DatabaseEntry> DatabaseChooser::Databases(const QString& folderSetting,
                                                const QString& providerSetting) {
    if (!isOurProvider(providerSetting))
        return {};
    QList<DatabaseEntry> databases;
    for (const QString& name : StationDatabaseFolder::names(StationDatabaseFolder::resolve(folderSetting))) {
        // The display name is the database's own; one that cannot be opened (offline, damaged) is still
        // listed by its name, so that the user sees it is there.
        StationDatabase database;
        QString shown = name;
        if (database.Open(folderSetting, providerSetting, name, 3) == kStationDBOpened)
            shown = database.Info().Name();
        databases.append({name, shown});
    }
    return databases;
}

QString DatabaseChooser::ChooseDatabase(int kind, const QString& folderSetting,
                                        const QString& providerSetting, int options,
                                        IStationDatabase** chosen, int flags) {
    (void)kind;
    (void)options;
    (void)chosen;
    (void)flags;
    if (!chooser())
        return {};
    const QList<DatabaseEntry> databases = Databases(folderSetting, providerSetting);
    const std::optional<QString> answer = chooser()(databases, nullptr);
    if (!answer)
        return {};
    // Only a listed database can be the answer, whatever the window hands back.
    const auto listed = std::find_if(databases.begin(), databases.end(),
                                     [&](const DatabaseEntry& entry) { return entry.name == *answer; });
    return listed == databases.end() ? QString() : listed->name;
}

} // namespace cf
