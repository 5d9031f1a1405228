/*
 * Gives an installation without profiles one to start with: a folder, a cart store, a station
 * database, rights for the logged-in user and the registry key that lists the profile. The first
 * step that fails ends the run with its reason, and nothing already made is removed. The key comes
 * last, so a run that stopped halfway leaves no profile listed and the next call tries again.
 */
#include "platform/playout/embeddeddefault.h"

#include "platform/directory/hvdirectory.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/playout/profilelibrary.h"
#include "platform/playout/profilename.h"
#include "platform/settings/registry.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/storefiles.h"
#include "platform/store/trackvaultstore.h"

#include <QDir>
#include <algorithm>

namespace cf {

namespace {

// The directory grants the carts that the store opened by the playout general object holds.
static_assert(kEmbeddedDefaultLastCart == TrackvaultStore::kDefaultMaxCart);

EmbeddedDefaultResult failed(const QString& why) {
    return {EmbeddedDefaultResult::Failed, why};
}

bool grantEveryCart(const QString& user) {
    HVDirectory directory;
    // A true result means that the directory did not open.
    if (directory.OpenDefaultDirectory(false))
        return false;
    const QList<DirectoryUserEntry> users = directory.Users();
    // A user already in the directory keeps the rights they have; only a new one is given carts 1
    // to kEmbeddedDefaultLastCart.
    const bool known = std::any_of(users.begin(), users.end(),
                                   [&](const DirectoryUserEntry& entry) { return entry.name == user; });
    const bool granted = known || directory.AddUser(user, {{1, kEmbeddedDefaultLastCart}});
    directory.CloseDirectory();
    return granted;
}

} // namespace

EmbeddedDefaultResult EnsureEmbeddedDefault() {
    if (!ProfileLibrary::Profiles(ProfileLibrary::kProfilesKey).isEmpty())
        return {};
    const QString name = QString::fromLatin1(kEmbeddedDefaultName);
    const QString profileFolder = profileDataFolder(name);
    if (!QDir().mkpath(profileFolder))
        return failed(QStringLiteral("Could not create the profile folder '%1'").arg(profileFolder));

    // The store object is made only for what its constructor does and is gone at once; a
    // StoreError becomes a failed result here.
    try {
        TrackvaultStore store(SpinworkGeneral::defaultTrackvaultFolder(name));
    } catch (const StoreError& error) {
        return failed(error.text());
    }

    // An existing database is kept, which lets a repeated run pass this step.
    const QString databases = StationDatabaseFolder::defaultFolder();
    if (StationDatabaseFolder::findFile(databases, name).isEmpty() &&
        !StationDatabase::Create(databases, name, name))
        return failed(
            QStringLiteral("Could not create the station database '%1' in '%2'").arg(name, databases));

    const QString user = HVDirectory::osLoginName();
    if (!grantEveryCart(user))
        return failed(QStringLiteral("Could not give the user '%1' their rights in the directory").arg(user));

    if (!Registry::createKey(RegistryHive::CurrentUser, ProfileLibrary::kProfilesKey + u'\\' + name))
        return failed(QStringLiteral("Could not record the profile '%1'").arg(name));
    return {EmbeddedDefaultResult::Created, {}};
}

} // namespace cf
