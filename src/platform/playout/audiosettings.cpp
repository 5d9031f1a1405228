/*
 * Reads a profile's audio settings from its INI file into the object, which always holds usable
 * values because loading starts by restoring the defaults.
 */
#include "platform/playout/audiosettings.h"

#include "platform/playout/profilename.h"
#include "platform/settings/folders.h"
#include "platform/settings/inifile.h"

namespace cf {

namespace {

const QString kSection = QStringLiteral("AudioSettings");

} // namespace

QString AudioSettings::settingsFile(const QString& profileName) {
    if (!isPlainProfileName(profileName))
        return {};
    return profileDataFolder(profileName) + QStringLiteral("/AudioSettings.ini");
}

// The profile name is kept even when loading fails, while the debug level is left as it was.
bool AudioSettings::LoadProfile(const QString& profileName, int options, int parts) {
    (void)options;
    (void)parts;
    mProfileName = profileName;
    mNumberPlayers = kDefaultNumberPlayers;
    mUseStoreFormat = true;
    mFormat = AudioFormat();

    const QString path = settingsFile(profileName);
    if (path.isEmpty())
        return false;
    const IniFile file(path);
    if (!file.isReadable())
        return false;
    // Goes through the setter so that its lower limit holds for the file too: NumberPlayers=0
    // leaves the default of 2.
    NumberPlayers(file.readInt(kSection, QStringLiteral("NumberPlayers"), kDefaultNumberPlayers));
    mUseStoreFormat = file.readInt(kSection, QStringLiteral("UseStoreFormat"), 1) != 0;
    // Only the text is loaded; the format's numeric fields keep their initial values.
    mFormat.FormatText = file.readString(kSection, QStringLiteral("Format"), QString());
    return true;
}

void AudioSettings::NumberPlayers(int players) {
    if (players >= 1)
        mNumberPlayers = players;
}

} // namespace cf
