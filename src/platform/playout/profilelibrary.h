#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace cf {

// The profiles of the playout family and the choice of one at start-up.
class IProfileLibrary {
public:
    virtual ~IProfileLibrary() = default;
    virtual int ProfileCount() const = 0;
    // The profile to offer first in the chooser.
    virtual void SuggestedProfile(const QString& profile) = 0;
    virtual QString SuggestedProfile() const = 0;
    // The profile to work in, listed under the registry key (current user); empty when none was chosen.
    // The owner, when given, is the window the chooser belongs to.
    virtual QString ChooseProfile(const QString& profilesKey, QObject* owner) = 0;
    virtual QString ProfileDisplayName(const QString& profile) const = 0;
};

// A profile as the chooser lists it.
struct ProfileEntry {
    QString name;
    QString displayName;
    friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

// The chooser window lives with the windows; the window layer installs it. It answers the chosen name, empty
// when the user chose none, or nothing when it cannot show a window (headless), in which case the library
// decides without one.
using ProfileChooserHook = std::function<std::optional<QString>(const QList<ProfileEntry>& profiles,
                                                                const QString& suggested, QObject* owner)>;

// Profiles are the keys below "Software\Halvane\Orvell v3\Profiles" in the current user's registry; a
// profile's optional value "DisplayName" is the name shown for it. Names that could not be a folder name
// (see isPlainProfileName) are not offered.
//
// The choice never waits on a window that nobody could answer: with one profile it is that profile at once;
// with several, a headless run takes the suggested profile when it exists and otherwise chooses none.
class ProfileLibrary : public IProfileLibrary {
public:
    static const QString kProfilesKey;

    // Installs the chooser window; an empty hook removes it.
    static void setChooser(ProfileChooserHook hook);

    int ProfileCount() const override;
    void SuggestedProfile(const QString& profile) override { mSuggested = profile; }
    QString SuggestedProfile() const override { return mSuggested; }
    QString ChooseProfile(const QString& profilesKey, QObject* owner) override;
    QString ProfileDisplayName(const QString& profile) const override;

    // The profiles under the key, sorted regardless of case.
    static QList<ProfileEntry> Profiles(const QString& profilesKey);

private:
    QString mSuggested;
};

} // namespace cf
