#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace cf {

// The two registry hives the tool uses, numbered as the Windows hive handles.
enum class RegistryHive : quint32 {
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
};

// The registry as this platform keeps it: one private-profile file per hive (Folders::registryFile), where a
// key path such as "Software\Halvane\Orvell v3\Tools" is a section and each value a key of it, held as text.
// Key paths and value names match regardless of case, component by component; empty components and
// backslashes at either end do not count. Parent keys exist as long as any key below them does.
//
// Every call reads the hive file afresh and every write saves it at once (atomically), so two programs and
// a changed CARTFEEDER_HOME both see the current state. Writes from several threads of this program are made
// one after another.
class Registry {
public:
    static std::optional<QString> value(RegistryHive hive, const QString& key, const QString& name);
    static QString readString(RegistryHive hive, const QString& key, const QString& name,
                              const QString& defaultValue);
    // The value as a 32-bit number (a value written unsigned, as a DWORD may be, wraps to its signed form);
    // the default when the value is missing or not a whole number.
    static qint32 readNumber(RegistryHive hive, const QString& key, const QString& name, qint32 defaultValue);

    // Writes the value, creating the key; false when the hive file could not be written.
    static bool writeString(RegistryHive hive, const QString& key, const QString& name, const QString& text);
    static bool createKey(RegistryHive hive, const QString& key);
    static bool keyExists(RegistryHive hive, const QString& key);
    // True when the value is gone afterwards (also when it never existed).
    static bool deleteValue(RegistryHive hive, const QString& key, const QString& name);
    // Removes the key with everything below it.
    static bool deleteKey(RegistryHive hive, const QString& key);

    // The names of the keys directly below the key, sorted regardless of case as Windows lists them.
    static QStringList subKeys(RegistryHive hive, const QString& key);
    static QStringList valueNames(RegistryHive hive, const QString& key);

    // The key path in the form the hive file holds: components joined by one backslash.
    static QString normalizedKey(const QString& key);
};

} // namespace cf
