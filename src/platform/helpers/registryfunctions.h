#pragma once

#include "platform/settings/registry.h"

#include <QString>

namespace cf {

// The registry helper object of the playout family's helper library: one shared instance, made on first use
// and kept for the run, called on the user-interface thread. It works on the hive files of Registry and on
// private-profile files.
class RegistryFunctions {
public:
    static constexpr RegistryHive HKeyCurrentUser = RegistryHive::CurrentUser;   // &H80000001
    static constexpr RegistryHive HKeyLocalMachine = RegistryHive::LocalMachine; // &H80000002

    static RegistryFunctions& Instance();

    RegistryFunctions(const RegistryFunctions&) = delete;
    RegistryFunctions& operator=(const RegistryFunctions&) = delete;

    // The value's text, or the default when the value is missing.
    QString ReadString(RegistryHive hive, const QString& key, const QString& valueName,
                       const QString& defaultValue) const;
    // The value as a number, or the default when it is missing or not a number.
    qint32 ReadNumber(RegistryHive hive, const QString& key, const QString& valueName,
                      qint32 defaultValue) const;
    // Writes the value, creating the key when missing. Callers of the family pass a profile name as the last
    // argument; this platform keeps no per-profile registry views, so it does not change where the value
    // goes. Answers whether the value was stored; the family's callers ignore it.
    bool WriteString(RegistryHive hive, const QString& key, const QString& valueName, const QString& text,
                     const QString& profile = QString()) const;
    // The value is gone afterwards.
    bool DeleteValue(RegistryHive hive, const QString& key, const QString& valueName) const;
    // The key's text from a private-profile file, or the default when the key (or the file) is missing.
    QString ReadINIString(const QString& section, const QString& key, const QString& defaultValue,
                          const QString& file) const;

private:
    RegistryFunctions() = default;
};

} // namespace cf
