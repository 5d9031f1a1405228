/*
 * Forwards each registry call to the matching function of Registry, and profile-file reads to
 * readPrivateProfileString, passing results back unchanged. The single instance holds no state, so
 * calls do not depend on one another here.
 */
#include "platform/helpers/registryfunctions.h"

#include "platform/settings/inifile.h"

namespace cf {

RegistryFunctions& RegistryFunctions::Instance() {
    // A function-local static is built on the first call, and the language guards that
    // construction against concurrent callers.
    static RegistryFunctions instance;
    return instance;
}

QString RegistryFunctions::ReadString(RegistryHive hive, const QString& key, const QString& valueName,
                                      const QString& defaultValue) const {
    return Registry::readString(hive, key, valueName, defaultValue);
}

qint32 RegistryFunctions::ReadNumber(RegistryHive hive, const QString& key, const QString& valueName,
                                     qint32 defaultValue) const {
    return Registry::readNumber(hive, key, valueName, defaultValue);
}

// The profile is dropped here, so two writes that differ only in profile reach the same value.
bool RegistryFunctions::WriteString(RegistryHive hive, const QString& key, const QString& valueName,
                                    const QString& text, const QString& /*profile*/) const {
    return Registry::writeString(hive, key, valueName, text);
}

bool RegistryFunctions::DeleteValue(RegistryHive hive, const QString& key, const QString& valueName) const {
    return Registry::deleteValue(hive, key, valueName);
}

QString RegistryFunctions::ReadINIString(const QString& section, const QString& key,
                                         const QString& defaultValue, const QString& file) const {
    return readPrivateProfileString(section, key, defaultValue, file);
}

} // namespace cf
