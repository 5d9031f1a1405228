/*
 * Puts the directory interface on top of DirectoryDatabase and turns its exceptions into return
 * values. OpenDefaultDirectory creates the database object, LoginTool looks the operating-system
 * login up in it and builds the current user, and CloseDirectory drops both. While no database is
 * open, reads give empty lists and changes give false. Edits to users go through changeUsers,
 * which then rebuilds the current user from what was written. Usage events arrive through the
 * nested Log, which passes them on to recordUsage.
 */
#include "platform/directory/hvdirectory.h"

#include "platform/clock.h"
#include "platform/prompt.h"
#include "platform/settings/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <exception>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace cf {

namespace {

// One hook for the whole process, built on first use, so it can be installed before a directory
// object exists.
DirectorySettingsDialogHook& settingsDialog() {
    static DirectorySettingsDialogHook hook;
    return hook;
}

QString familyFolder() {
    return Folders::commonAppData() + QStringLiteral("/Halvane/Orvell v3");
}

// A fixed snapshot: a change of rights replaces the whole object, so a holder of an earlier
// CurrentUser pointer keeps the rights it was given.
class DirectoryUser : public IDirectoryUser {
public:
    DirectoryUser(QString name, QList<CartRange> ranges)
        : mName(std::move(name)), mRights(std::move(ranges)) {}
    QString Name() const override { return mName; }
    const IUserRights& Rights() const override { return mRights; }

private:
    QString mName;
    UserRights mRights;
};

} // namespace

class HVDirectory::Log : public IUsageLog {
public:
    explicit Log(HVDirectory& directory) : mDirectory(directory) {}
    bool ApplicationOpened(int applicationType, const QCoreApplication* application) override {
        return mDirectory.recordUsage(QStringLiteral("ApplicationOpened"), applicationType, application);
    }
    bool ApplicationClosed(int applicationType, const QCoreApplication* application) override {
        return mDirectory.recordUsage(QStringLiteral("ApplicationClosed"), applicationType, application);
    }

private:
    HVDirectory& mDirectory;
};

HVDirectory::HVDirectory() : mUsageLog(std::make_unique<Log>(*this)) {}

// Defined here, where Log is a complete type, as deleting it through the unique_ptr needs.
HVDirectory::~HVDirectory() = default;

QString HVDirectory::defaultDirectoryFile() {
    return familyFolder() + QStringLiteral("/Directory.sqlite");
}

QString HVDirectory::osLoginName() {
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it sets no size; 16384 bytes serve then. The strings of entry point
    // into this buffer, so the name is copied into a QString before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // With no matching entry getpwuid_r can still answer 0 and leave found null, so both are
    // tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // A process without a password-file entry (some containers) is still a distinct account: name it by its
    // number so that it can be granted rights like any other.
    return QString::number(uid);
}

void HVDirectory::setSettingsDialog(DirectorySettingsDialogHook hook) {
    settingsDialog() = std::move(hook);
}

bool HVDirectory::OpenDefaultDirectory(bool reportFailure) {
    // A directory already open is kept, and false here means no failure.
    if (mDatabase)
        return false;
    const QString path = defaultDirectoryFile();
    try {
        QDir().mkpath(familyFolder());
        mDatabase = std::make_unique<DirectoryDatabase>(path);
        return false;
    } catch (const std::exception& error) {
        if (reportFailure) {
            showMessage(QStringLiteral("There was a problem opening the Halvane Directory '%1': %2")
                            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(error.what())),
                        PromptIcon::Exclamation);
        }
        return true;
    }
}

IUsageLog& HVDirectory::UsageLog() {
    return *mUsageLog;
}

bool HVDirectory::recordUsage(const QString& event, int applicationType,
                              const QCoreApplication* application) {
    if (!mDatabase)
        return false;
    UsageEvent row;
    row.time = clock().now();
    row.event = event;
    row.applicationType = applicationType;
    // A name set through ApplicationName or LoginTool wins over Qt's own. The version depends on
    // the application object, and a null one gives empty text, which the NOT NULL column accepts.
    row.applicationName = mApplicationName.isEmpty() ? QCoreApplication::applicationName() : mApplicationName;
    row.applicationVersion = application ? application->applicationVersion() : QString();
    row.profileName = mProfileName;
    row.userName = osLoginName();
    row.processId = QCoreApplication::applicationPid();
    try {
        mDatabase->addUsageEvent(row);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int HVDirectory::LoginTool(const QString& previousToolName, const QString& settingsKey, int applicationType,
                           const QString& applicationName, int options) {
    // The earlier tool name and the settings key would let a directory carry rights over from a tool's
    // former name; this directory keeps rights per user only, so they change nothing here.
    (void)previousToolName;
    (void)settingsKey;
    (void)options;
    mApplicationType = applicationType;
    if (!applicationName.isEmpty())
        mApplicationName = applicationName;
    // Dropped before the checks, so a failed login leaves nobody logged in even when an earlier
    // one had succeeded.
    mCurrentUser.reset();
    if (!mDatabase)
        return kLoginDirectoryNotOpen;
    const QString name = osLoginName();
    std::optional<QList<CartRange>> ranges;
    try {
        ranges = mDatabase->userRanges(name);
    } catch (const std::exception&) {
        // A failed read is answered like a closed directory and, unlike the unknown user below,
        // shows no message.
        return kLoginDirectoryNotOpen;
    }
    if (!ranges) {
        showMessage(
            QStringLiteral("The user '%1' is not in the Halvane Directory, so %2 cannot start. A user "
                           "who is in it can add '%1' under Settings, Halvane Directory Settings.")
                .arg(name, mApplicationName.isEmpty() ? QStringLiteral("the tool") : mApplicationName),
            PromptIcon::Exclamation);
        return kLoginUnknownUser;
    }
    // A user with an empty range list still gets in; CanEditCart then answers false for every
    // cart.
    mCurrentUser = std::make_shared<DirectoryUser>(name, *ranges);
    return kLoginAllowed;
}

void HVDirectory::ShowSettingsDialog() {
    if (settingsDialog())
        settingsDialog()(*this);
}

void HVDirectory::Logout() {
    mCurrentUser.reset();
}

void HVDirectory::CloseDirectory() {
    mCurrentUser.reset();
    mDatabase.reset();
}

void HVDirectory::refreshCurrentUser() {
    if (!mCurrentUser || !mDatabase)
        return;
    // Rights changed while the tool runs apply at once; a user taken out of the directory loses them all.
    const QString name = mCurrentUser->Name();
    try {
        const auto ranges = mDatabase->userRanges(name);
        mCurrentUser = ranges ? std::make_shared<DirectoryUser>(name, *ranges) : nullptr;
    } catch (const std::exception&) {
        // The change itself is written; the next log-in reads it.
    }
}

// Runs one change and tells whether it went through. The current user is reread only after a
// change that worked, and trouble in that rereading does not alter the answer, since the data is
// already stored.
template <typename Change>
bool HVDirectory::changeUsers(Change&& change) {
    if (!mDatabase)
        return false;
    try {
        change(*mDatabase);
    } catch (const std::exception&) {
        return false;
    }
    refreshCurrentUser();
    return true;
}

// A failed read gives the same empty list as a closed directory or one without users.
QList<DirectoryUserEntry> HVDirectory::Users() const {
    if (!mDatabase)
        return {};
    try {
        return mDatabase->users();
    } catch (const std::exception&) {
        return {};
    }
}

bool HVDirectory::AddUser(const QString& name, const QList<CartRange>& ranges) {
    // The name is trimmed before it is stored, so " desk1 " and "desk1" are one user; a known name
    // has its ranges replaced.
    return changeUsers([&](DirectoryDatabase& db) { db.putUser({name.trimmed(), ranges}); });
}

bool HVDirectory::RemoveUser(const QString& name) {
    return changeUsers([&](DirectoryDatabase& db) { db.removeUser(name); });
}

bool HVDirectory::SaveUsers(const QList<DirectoryUserEntry>& users) {
    // All or nothing: one duplicate or empty name or one invalid range gives false, and the stored
    // users stay as they were.
    return changeUsers([&](DirectoryDatabase& db) { db.replaceUsers(users); });
}

QList<UsageEvent> HVDirectory::UsageEvents() const {
    if (!mDatabase)
        return {};
    try {
        return mDatabase->usageEvents();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace cf
