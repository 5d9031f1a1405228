/*
 * Lists the profiles found below a registry key and settles on one of them. ChooseProfile goes
 * from the certain to the uncertain: no profile, a single one, the chooser's answer, and last the
 * suggested name. Names from the chooser or the suggestion are matched against the list first, so
 * the result is a listed profile or empty.
 */
#include "platform/playout/profilelibrary.h"

#include "platform/playout/profilename.h"
#include "platform/settings/registry.h"

#include <algorithm>

namespace cf {

namespace {

ProfileChooserHook& chooser() {
    static ProfileChooserHook hook;
    return hook;
}

QString displayNameUnder(const QString& profilesKey, const QString& profile) {
    const QString shown = Registry::readString(RegistryHive::CurrentUser, profilesKey + u'\\' + profile,
                                               QStringLiteral("DisplayName"), QString())
                              .trimmed();
    return shown.isEmpty() ? profile : shown;
}

// The listed profile that the name stands for (registry names match regardless of case), or empty.
QString listedAs(const QList<ProfileEntry>& profiles, const QString& name) {
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const ProfileEntry& entry) {
        return entry.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    // Gives the registry's own spelling: "studio" finds a profile listed as "Studio" and returns
    // "Studio".
    return found == profiles.end() ? QString() : found->name;
}

} // namespace

const QString ProfileLibrary::kProfilesKey = QStringLiteral("Software\\Halvane\\Orvell v3\\Profiles");

void ProfileLibrary::setChooser(ProfileChooserHook hook) {
    chooser() = std::move(hook);
}

QList<ProfileEntry> ProfileLibrary::Profiles(const QString& profilesKey) {
    QList<ProfileEntry> profiles;
    for (const QString& name : Registry::subKeys(RegistryHive::CurrentUser, profilesKey)) {
        // A registry key name may hold a forward slash, which no folder name can. Such keys are
        // left out here and so are not counted by ProfileCount either.
        if (isPlainProfileName(name))
            profiles.append({name, displayNameUnder(profilesKey, name)});
    }
    return profiles;
}

int ProfileLibrary::ProfileCount() const {
    return static_cast<int>(Profiles(kProfilesKey).size());
}

QString ProfileLibrary::ChooseProfile(const QString& profilesKey, QObject* owner) {
    const QList<ProfileEntry> profiles = Profiles(profilesKey);
    if (profiles.isEmpty())
        return {};
    if (profiles.size() == 1)
        return profiles.front().name;
    if (chooser()) {
        // Any answer from the window is final, and an empty one means no profile. Only when the
        // hook returns nothing does the suggested name below decide.
        if (const std::optional<QString> chosen = chooser()(profiles, mSuggested, owner))
            return chosen->isEmpty() ? QString() : listedAs(profiles, *chosen);
    }
    return listedAs(profiles, mSuggested);
}

QString ProfileLibrary::ProfileDisplayName(const QString& profile) const {
    if (!isPlainProfileName(profile))
        return profile;
    return displayNameUnder(kProfilesKey, profile);
}

} // namespace cf
