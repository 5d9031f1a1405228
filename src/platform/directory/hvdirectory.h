#pragma once

#include "platform/directory/cartranges.h"
#include "platform/directory/directorydatabase.h"
#include "platform/directory/idirectory.h"

#include <functional>
#include <memory>

namespace cf {

class HVDirectory;

// The settings dialog lives with the windows; the window layer installs it here. Without one (headless),
// ShowSettingsDialog does nothing.
using DirectorySettingsDialogHook = std::function<void(HVDirectory&)>;

// The directory on an embedded SQLite database in the family data folder.
class HVDirectory : public IDirectory {
public:
    HVDirectory();
    ~HVDirectory() override;
    HVDirectory(const HVDirectory&) = delete;
    HVDirectory& operator=(const HVDirectory&) = delete;

    // The database OpenDefaultDirectory opens.
    static QString defaultDirectoryFile();
    // The operating system's login name of the user running the tool; empty when it cannot be told.
    static QString osLoginName();
    // Installs the settings dialog; an empty hook removes it.
    static void setSettingsDialog(DirectorySettingsDialogHook hook);

    void DebugMode(int level) override { mDebugMode = level; }
    void StartupFlag(bool starting) override { mStartupFlag = starting; }
    void ProfileName(const QString& profile) override { mProfileName = profile; }
    void ApplicationType(int type) override { mApplicationType = type; }
    void ApplicationName(const QString& name) override { mApplicationName = name; }
    void StartupOption(int option) override { mStartupOption = option; }

    bool OpenDefaultDirectory(bool reportFailure) override;
    IUsageLog& UsageLog() override;
    int LoginTool(const QString& previousToolName, const QString& settingsKey, int applicationType,
                  const QString& applicationName, int options) override;
    void ShowSettingsDialog() override;
    std::shared_ptr<const IDirectoryUser> CurrentUser() const override { return mCurrentUser; }
    void Logout() override;
    void CloseDirectory() override;

    int DebugMode() const { return mDebugMode; }
    bool StartupFlag() const { return mStartupFlag; }
    QString ProfileName() const { return mProfileName; }
    int ApplicationType() const { return mApplicationType; }
    QString ApplicationName() const { return mApplicationName; }
    int StartupOption() const { return mStartupOption; }
    bool IsOpen() const { return mDatabase != nullptr; }

    // Administration, for the settings dialog and the first start. Each answers False when the directory is
    // not open or refuses the change (an empty name, an invalid range).
    QList<DirectoryUserEntry> Users() const;
    bool AddUser(const QString& name, const QList<CartRange>& ranges);
    bool RemoveUser(const QString& name);
    bool SaveUsers(const QList<DirectoryUserEntry>& users);
    QList<UsageEvent> UsageEvents() const;

private:
    class Log;
    friend class Log;

    bool recordUsage(const QString& event, int applicationType, const QCoreApplication* application);
    void refreshCurrentUser();
    template <typename Change>
    bool changeUsers(Change&& change);

    std::unique_ptr<DirectoryDatabase> mDatabase;
    std::unique_ptr<Log> mUsageLog;
    std::shared_ptr<const IDirectoryUser> mCurrentUser;
    int mDebugMode = 0;
    bool mStartupFlag = false;
    QString mProfileName;
    int mApplicationType = 0;
    QString mApplicationName;
    int mStartupOption = 0;
};

} // namespace cf
