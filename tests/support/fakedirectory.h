#pragma once

#include "platform/directory/idirectory.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cf::test {

// A user whose rights answer through the test's rule and remember every cart they were asked about.
class FakeUser : public IDirectoryUser {
public:
    explicit FakeUser(std::function<bool(int)> mayEdit) : mRights(std::move(mayEdit)) {}
    QString Name() const override { return QStringLiteral("presenter"); }
    const IUserRights& Rights() const override { return mRights; }
    const std::vector<int>& asked() const { return mRights.asked; }

private:
    struct RuleRights : IUserRights {
        explicit RuleRights(std::function<bool(int)> rule) : mayEdit(std::move(rule)) {}
        bool CanEditCart(int cartNumber) const override {
            asked.push_back(cartNumber);
            return mayEdit(cartNumber);
        }
        std::function<bool(int)> mayEdit;
        mutable std::vector<int> asked;
    };
    RuleRights mRights;
};

// A directory whose current user is set by the test; everything else is not asked for.
class FakeDirectory : public IDirectory {
public:
    void DebugMode(int) override {}
    void StartupFlag(bool) override {}
    void ProfileName(const QString&) override {}
    void ApplicationType(int) override {}
    void ApplicationName(const QString&) override {}
    void StartupOption(int) override {}
    bool OpenDefaultDirectory(bool) override { return false; }
    IUsageLog& UsageLog() override { throw std::logic_error("not used"); }
    int LoginTool(const QString&, const QString&, int, const QString&, int) override { return kLoginAllowed; }
    void ShowSettingsDialog() override {}
    std::shared_ptr<const IDirectoryUser> CurrentUser() const override { return user; }
    void Logout() override {}
    void CloseDirectory() override {}

    std::shared_ptr<const IDirectoryUser> user;
};

} // namespace cf::test
