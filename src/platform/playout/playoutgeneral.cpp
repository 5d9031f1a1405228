/*
 * Ties one profile to its cart store. Initialise reads the profile's folders from the registry,
 * opens the store there and only then takes the name, so a filled mProfileName means a load has
 * succeeded. From then on mLocations is the working copy: FileLocationsDialog changes it in
 * memory, ApplySettings moves the store to it, and SaveProfile writes it to the registry. The
 * ProfileCartStore is made once and only the store inside it is replaced, so what Audio handed out
 * stays in use across loads.
 */
#include "platform/playout/playoutgeneral.h"

#include "platform/playout/profilecartstore.h"
#include "platform/playout/profilelibrary.h"
#include "platform/playout/profilename.h"
#include "platform/settings/registry.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/storefiles.h"
#include "platform/store/trackvaultstore.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace cf {

namespace {

const QString kTrackvaultFolderValue = QStringLiteral("TrackvaultFolder");
const QString kDatabaseFolderValue = QStringLiteral("StationDatabaseFolder");
const QDate kDayZero(1899, 12, 30);

// One hook for all SpinworkGeneral objects, made on first use so that it can be installed before
// any of them exists.
FileLocationsDialogHook& locationsDialog() {
    static FileLocationsDialogHook hook;
    return hook;
}

// Joins the name unchecked. A backslash in it would reach a deeper key, which is why Initialise
// and SaveProfile test isPlainProfileName before they touch the registry.
QString profileKey(const QString& profileName) {
    return ProfileLibrary::kProfilesKey + u'\\' + profileName;
}

QStringList filesIn(const QString& folder, const QStringList& names) {
    QStringList files;
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        // A name without a file is dropped, not reported, so a caller may pass names that exist
        // only at times, such as the write-ahead log.
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

} // namespace

// Reads the owner's mProfileName at each call, so the one object made in the constructor answers
// for whichever profile is loaded later.
class SpinworkGeneral::PlayLogFolder : public IPlayLogFiles {
public:
    explicit PlayLogFolder(const SpinworkGeneral& owner) : mOwner(owner) {}

    QStringList GetPlayLogFiles(int firstDay, int lastDay) const override {
        if (mOwner.mProfileName.isEmpty() || firstDay > lastDay)
            return {};
        // Listing the folder rather than probing each day keeps a wide range of days cheap.
        const QDir folder(playLogFolder(mOwner.mProfileName));
        QStringList files;
        // The names run from year to day, so sorting by name already puts the oldest first.
        for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            const QDate day = QDate::fromString(QFileInfo(name).completeBaseName(), Qt::ISODate);
            if (!day.isValid())
                continue;
            // The day after kDayZero is 1 and days before it are negative. Both ends of the range
            // count: firstDay 1 with lastDay 1 gives that single day's log.
            const qint64 number = kDayZero.daysTo(day);
            if (number >= firstDay && number <= lastDay)
                files.append(folder.filePath(name));
        }
        return files;
    }

private:
    const SpinworkGeneral& mOwner;
};

SpinworkGeneral::SpinworkGeneral()
    : mStore(std::make_shared<ProfileCartStore>()), mPlayLogs(std::make_unique<PlayLogFolder>(*this)) {}

// Defined here because the header only declares PlayLogFolder, and destroying the unique_ptr needs
// the full class.
SpinworkGeneral::~SpinworkGeneral() = default;

void SpinworkGeneral::setFileLocationsDialog(FileLocationsDialogHook hook) {
    locationsDialog() = std::move(hook);
}

QString SpinworkGeneral::defaultTrackvaultFolder(const QString& profileName) {
    return profileDataFolder(profileName) + QStringLiteral("/Trackvault");
}

QString SpinworkGeneral::playLogFolder(const QString& profileName) {
    return profileDataFolder(profileName) + QStringLiteral("/Play Logs");
}

FileLocations SpinworkGeneral::profileLocations(const QString& profileName) {
    const QString key = profileKey(profileName);
    FileLocations locations;
    locations.trackvaultFolder =
        Registry::readString(RegistryHive::CurrentUser, key, kTrackvaultFolderValue, QString()).trimmed();
    if (locations.trackvaultFolder.isEmpty())
        locations.trackvaultFolder = defaultTrackvaultFolder(profileName);
    locations.stationDatabaseFolder = StationDatabaseFolder::resolve(
        Registry::readString(RegistryHive::CurrentUser, key, kDatabaseFolderValue, QString()).trimmed());
    return locations;
}

std::shared_ptr<IPlayoutAudio> SpinworkGeneral::Audio() {
    return mStore;
}

bool SpinworkGeneral::openStore(const QString& folder) {
    mLastErrorBusy = false;
    try {
        // The new store is built before load runs. If building it throws, mStore keeps the store
        // it had, and holders of Audio go on with that one.
        mStore->load(std::make_unique<TrackvaultStore>(folder));
        return true;
    } catch (const StoreError& error) {
        mLastError = error.text();
        mLastErrorBusy = dynamic_cast<const StoreBusy*>(&error) != nullptr;
        return false;
    }
}

bool SpinworkGeneral::Initialise(const QString& profileName, bool createPlayout, bool loadAudio,
                                 bool loadSettings) {
    // This object exists only where the playout is wanted, and a profile is always loaded whole, so the
    // flags choose nothing.
    (void)createPlayout;
    (void)loadAudio;
    (void)loadSettings;
    mLastError.clear();
    // A profile that does not exist is not made here: a mistyped /Profile must not start an empty store.
    if (!isPlainProfileName(profileName) ||
        !Registry::keyExists(RegistryHive::CurrentUser, profileKey(profileName)))
        return false;
    const FileLocations locations = profileLocations(profileName);
    if (!openStore(locations.trackvaultFolder))
        return false;
    // Set only after the store has opened, so a failed attempt leaves the earlier name and
    // locations as they were.
    mProfileName = profileName;
    mLocations = locations;
    return true;
}

bool SpinworkGeneral::ApplySettings(QCoreApplication* application, bool playout) {
    (void)application;
    (void)playout;
    mLastError.clear();
    if (mProfileName.isEmpty())
        return false;
    // The folder is made absolute and clean before it is compared, so "D:/Carts/../Carts" is
    // looked up as "D:/Carts". On a match nothing is reopened; openStore would build a second
    // store on the folder while the first is still held.
    const QString wanted = QDir::cleanPath(QDir(mLocations.trackvaultFolder).absolutePath());
    if (mStore->isLoaded() && mStore->DataFolder() == wanted)
        return true;
    return openStore(mLocations.trackvaultFolder);
}

bool SpinworkGeneral::FileLocationsDialog(bool modal, int left, int top) {
    (void)modal;
    (void)left;
    (void)top;
    if (mProfileName.isEmpty() || !locationsDialog())
        return false;
    // The dialog edits a copy, so cancelling, or having no window to show, leaves mLocations
    // untouched.
    FileLocations edited = mLocations;
    const std::optional<bool> confirmed = locationsDialog()(edited, nullptr);
    if (!confirmed || !*confirmed)
        return false;
    // An emptied field means "the default", as in the profile's key.
    if (edited.trackvaultFolder.trimmed().isEmpty())
        edited.trackvaultFolder = defaultTrackvaultFolder(mProfileName);
    edited.stationDatabaseFolder = StationDatabaseFolder::resolve(edited.stationDatabaseFolder.trimmed());
    // The open store stays where it is until ApplySettings compares its folder with the new one.
    mLocations = edited;
    return true;
}

bool SpinworkGeneral::SaveProfile(const QString& profileName, bool includeLocations) {
    (void)includeLocations;
    // Saving makes no profile: a name that is not one would otherwise become a second profile sharing this
    // profile's cart store.
    const QString key = profileKey(profileName);
    if (mProfileName.isEmpty() || !isPlainProfileName(profileName) ||
        !Registry::keyExists(RegistryHive::CurrentUser, key))
        return false;
    // The second value is written only when the first succeeded, and a failure there leaves the
    // first in place. mLocations holds the folders already filled in, so a profile that relied on
    // the default cart folder has it spelled out after a save.
    return Registry::writeString(RegistryHive::CurrentUser, key, kTrackvaultFolderValue,
                                 mLocations.trackvaultFolder) &&
           Registry::writeString(RegistryHive::CurrentUser, key, kDatabaseFolderValue,
                                 mLocations.stationDatabaseFolder);
}

QString SpinworkGeneral::GetSetting(int setting) const {
    switch (setting) {
    case kSettingProfileFolder:
        return mProfileName.isEmpty() ? QString() : profileDataFolder(mProfileName);
    case kSettingDatabaseFolder:
        return mProfileName.isEmpty() ? StationDatabaseFolder::defaultFolder()
                                      : mLocations.stationDatabaseFolder;
    case kSettingDatabaseProvider:
        return QString::fromLatin1(StationDatabaseFolder::kProvider);
    default:
        return {};
    }
}

std::unique_ptr<IStationDatabase> SpinworkGeneral::StationDatabase() {
    // The qualifier is needed because StationDatabase alone names this method here. The plain
    // pointer does not keep the cart store alive; that is up to this object and the holders of
    // Audio.
    return std::make_unique<cf::StationDatabase>(mStore.get());
}

const IPlayLogFiles& SpinworkGeneral::PlayLogs() const {
    return *mPlayLogs;
}

QStringList SpinworkGeneral::GetFileList(int list) const {
    if (mProfileName.isEmpty())
        return {};
    switch (list) {
    case kFileListProfileSettings: {
        const QDir folder(profileDataFolder(mProfileName));
        // Only files directly in the folder are listed, so the play logs and the default cart
        // store, which sit in subfolders, stay out.
        return filesIn(folder.path(), folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
    }
    case kFileListStoreInformation: {
        // The write-ahead log holds the latest commits until SQLite folds them into the file; without it a
        // copy of the database could miss them.
        if (!mStore->isLoaded())
            return {};
        const QString database = QString::fromLatin1(TrackvaultStore::kDatabaseFile);
        return filesIn(mStore->DataFolder(), {database, database + QStringLiteral("-wal")});
    }
    default:
        return {};
    }
}

} // namespace cf
