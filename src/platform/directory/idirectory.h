#pragma once

#include <QString>
#include <memory>

class QCoreApplication;

namespace cf {

// What a user may do. Rights are the cart ranges the user may edit.
class IUserRights {
public:
    virtual ~IUserRights() = default;
    // True when the user may edit the cart with this number (a cart reference's leading number).
    virtual bool CanEditCart(int cartNumber) const = 0;
};

// A user known to the directory.
class IDirectoryUser {
public:
    virtual ~IDirectoryUser() = default;
    virtual QString Name() const = 0;
    virtual const IUserRights& Rights() const = 0;
};

// The record of which tools ran when, and for whom.
class IUsageLog {
public:
    virtual ~IUsageLog() = default;
    // The application object may be null; the directory's own application name is recorded either way.
    virtual bool ApplicationOpened(int applicationType, const QCoreApplication* application) = 0;
    virtual bool ApplicationClosed(int applicationType, const QCoreApplication* application) = 0;
};

// The family's directory of users and their rights. The current user is the operating system's login: the
// system has already authenticated them, so the directory asks for no password.
class IDirectory {
public:
    virtual ~IDirectory() = default;

    // Set at start-up, in this order, before the directory is opened.
    virtual void DebugMode(int level) = 0;
    virtual void StartupFlag(bool starting) = 0;
    virtual void ProfileName(const QString& profile) = 0;
    virtual void ApplicationType(int type) = 0;
    virtual void ApplicationName(const QString& name) = 0;
    virtual void StartupOption(int option) = 0;

    // Opens (creating when missing) the directory database. Answers True when opening FAILED; with
    // reportFailure the reason is also shown.
    virtual bool OpenDefaultDirectory(bool reportFailure) = 0;
    virtual IUsageLog& UsageLog() = 0;
    // Logs the tool in for the current operating-system user: 0 when the tool may go on, any other value
    // (a LoginResult) when it must stop.
    virtual int LoginTool(const QString& previousToolName, const QString& settingsKey, int applicationType,
                          const QString& applicationName, int options) = 0;
    virtual void ShowSettingsDialog() = 0;
    // The logged-in user, or null when nobody is logged in.
    virtual std::shared_ptr<const IDirectoryUser> CurrentUser() const = 0;
    virtual void Logout() = 0;
    virtual void CloseDirectory() = 0;
};

// The answers of LoginTool.
enum LoginResult : int {
    kLoginAllowed = 0,
    kLoginDirectoryNotOpen = 1,
    kLoginUnknownUser = 2,
};

} // namespace cf
