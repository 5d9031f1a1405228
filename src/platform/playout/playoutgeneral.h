#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QCoreApplication;
class QObject;

namespace cf {

class IPlayoutAudio;
class IStationDatabase;
class ProfileCartStore;

// The play logs of a profile.
class IPlayLogFiles {
public:
    virtual ~IPlayLogFiles() = default;
    // The play-log files of the days from firstDay to lastDay (whole-day numbers, day 0 = 30 December 1899),
    // oldest first; empty when there are none.
    virtual QStringList GetPlayLogFiles(int firstDay, int lastDay) const = 0;
};

// The playout system's general object: the loaded profile, its cart store and station-database settings.
class IPlayoutGeneral {
public:
    virtual ~IPlayoutGeneral() = default;

    // The settings GetSetting answers.
    enum Setting : int {
        kSettingProfileFolder = 1,
        kSettingDatabaseFolder = 6,
        kSettingDatabaseProvider = 8,
    };
    // The lists GetFileList answers.
    enum FileList : int {
        kFileListProfileSettings = 1,
        kFileListStoreInformation = 256,
    };

    virtual void DebugMode(int level) = 0;
    // The cart store. The same object before and after a profile is loaded; it holds no carts until then.
    virtual std::shared_ptr<IPlayoutAudio> Audio() = 0;
    // Loads the profile: its cart store and station-database settings. True when loaded.
    virtual bool Initialise(const QString& profileName, bool createPlayout, bool loadAudio,
                            bool loadSettings) = 0;
    // Puts changed settings into effect (a moved cart store is opened at its new folder). True when applied.
    virtual bool ApplySettings(QCoreApplication* application, bool playout) = 0;
    // Why the last Initialise or ApplySettings answered False, when it was for a reason it can tell (the cart
    // store could not be opened); empty otherwise.
    virtual QString LastError() const = 0;
    // True when the last failure was the cart store's database held by another program: worth trying again.
    virtual bool LastErrorIsBusy() const { return false; }
    // Shows the file-locations dialog; True when the user confirmed. The new locations hold from then on and
    // are kept for the profile by SaveProfile. Without a window, or before a profile is loaded, it answers
    // False.
    virtual bool FileLocationsDialog(bool modal, int left, int top) = 0;
    // Keeps the current locations in the profile, which must exist. True when written.
    virtual bool SaveProfile(const QString& profileName, bool includeLocations) = 0;
    // 6: the station databases' folder; 8: the station databases' provider; 1: the loaded profile's data
    // folder (empty before a profile is loaded). Any other number: empty.
    virtual QString GetSetting(int setting) const = 0;
    // A station database object, not yet open; each call makes a new one.
    virtual std::unique_ptr<IStationDatabase> StationDatabase() = 0;
    virtual const IPlayLogFiles& PlayLogs() const = 0;
    // 1: the profile's settings files; 256: the cart store's information files. Any other number: empty.
    virtual QStringList GetFileList(int list) const = 0;
};

// Where a profile keeps its cart store and finds its station databases.
struct FileLocations {
    QString trackvaultFolder;
    QString stationDatabaseFolder;
    friend bool operator==(const FileLocations&, const FileLocations&) = default;
};

// The file-locations window lives with the windows; the window layer installs it. It answers True with the
// locations changed when the user confirmed, False when cancelled, or nothing when it cannot show a window.
using FileLocationsDialogHook = std::function<std::optional<bool>(FileLocations& locations, QObject* owner)>;

// The playout general object on the embedded cart store and station databases. A profile's locations are
// values of its registry key (ProfileLibrary::kProfilesKey + "\" + name):
//   "TrackvaultFolder"        the cart store's folder; default "<profile data folder>/Trackvault";
//   "StationDatabaseFolder"   the station databases' folder; default the family's (StationDatabaseFolder).
// Play logs are "<yyyy-MM-dd>.log" files in "<profile data folder>/Play Logs"; this tool writes none.
class SpinworkGeneral : public IPlayoutGeneral {
public:
    SpinworkGeneral();
    ~SpinworkGeneral() override;
    SpinworkGeneral(const SpinworkGeneral&) = delete;
    SpinworkGeneral& operator=(const SpinworkGeneral&) = delete;

    static void setFileLocationsDialog(FileLocationsDialogHook hook);
    // The locations a profile has, from its registry key or the defaults.
    static FileLocations profileLocations(const QString& profileName);
    static QString defaultTrackvaultFolder(const QString& profileName);
    static QString playLogFolder(const QString& profileName);

    void DebugMode(int level) override { mDebugMode = level; }
    std::shared_ptr<IPlayoutAudio> Audio() override;
    bool Initialise(const QString& profileName, bool createPlayout, bool loadAudio,
                    bool loadSettings) override;
    bool ApplySettings(QCoreApplication* application, bool playout) override;
    QString LastError() const override { return mLastError; }
    bool LastErrorIsBusy() const override { return mLastErrorBusy; }
    bool FileLocationsDialog(bool modal, int left, int top) override;
    bool SaveProfile(const QString& profileName, bool includeLocations) override;
    QString GetSetting(int setting) const override;
    std::unique_ptr<IStationDatabase> StationDatabase() override;
    const IPlayLogFiles& PlayLogs() const override;
    QStringList GetFileList(int list) const override;

    int DebugMode() const { return mDebugMode; }
    const QString& ProfileName() const { return mProfileName; }
    const FileLocations& Locations() const { return mLocations; }

private:
    class PlayLogFolder;

    bool openStore(const QString& folder);

    int mDebugMode = 0;
    QString mProfileName;
    FileLocations mLocations;
    QString mLastError;
    bool mLastErrorBusy = false;
    std::shared_ptr<ProfileCartStore> mStore;
    std::unique_ptr<PlayLogFolder> mPlayLogs;
};

} // namespace cf
