/*
 * Keeps registry keys and values in one INI file per hive. Each call normalizes the key path,
 * loads the hive into a temporary IniFile and uses the path as section name. Writers hold one
 * mutex from before the load until after the save; readers take no lock, since a save replaces the
 * file as a whole. The key tree exists only in the section names, so questions about parents and
 * children are answered by comparing path prefixes.
 */
#include "platform/settings/registry.h"

#include "platform/settings/folders.h"
#include "platform/settings/inifile.h"

#include <algorithm>
#include <mutex>

namespace cf {

namespace {

QString hiveFile(RegistryHive hive) {
    return Folders::registryFile(hive == RegistryHive::LocalMachine ? Folders::Hive::LocalMachine
                                                                    : Folders::Hive::CurrentUser);
}

// A key below `parent` (given with its trailing backslash): the name of the child it passes through.
std::optional<QString> childName(const QString& section, const QString& parentPrefix) {
    // With the prefix "Software\", the section "Software\A\B" gives "A", while the key itself,
    // without the trailing backslash, gives nothing. An empty prefix gives the first component of
    // the path.
    if (!section.startsWith(parentPrefix, Qt::CaseInsensitive) || section.size() == parentPrefix.size())
        return std::nullopt;
    return section.mid(parentPrefix.size()).section(u'\\', 0, 0);
}

// A write reads the hive, changes it and saves it whole: two threads of the program writing at once (the mail
// sender's mark beside the window's values) would each save the hive without the other's change.
std::mutex& writing() {
    static std::mutex mutex;
    return mutex;
}

bool isSameOrBelow(const QString& section, const QString& key) {
    // The added backslash makes the match end at a whole component: "A\Bc" does not lie below
    // "A\B".
    return section.compare(key, Qt::CaseInsensitive) == 0 ||
           section.startsWith(key + u'\\', Qt::CaseInsensitive);
}

} // namespace

QString Registry::normalizedKey(const QString& key) {
    // Skipping empty parts turns "\Software\\Tools\" into "Software\Tools". A path of backslashes
    // alone becomes empty.
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

std::optional<QString> Registry::value(RegistryHive hive, const QString& key, const QString& name) {
    return IniFile(hiveFile(hive)).value(normalizedKey(key), name);
}

QString Registry::readString(RegistryHive hive, const QString& key, const QString& name,
                             const QString& defaultValue) {
    return value(hive, key, name).value_or(defaultValue);
}

qint32 Registry::readNumber(RegistryHive hive, const QString& key, const QString& name, qint32 defaultValue) {
    const auto text = value(hive, key, name);
    if (!text)
        return defaultValue;
    bool ok = false;
    const qint32 number = text->toInt(&ok);
    if (ok)
        return number;
    // Reached for text outside the signed range: "4294967295" fails toInt, passes toUInt and
    // returns -1. Text such as "12abc" fails both and gives the default, unlike IniFile::readInt,
    // which would return 12.
    const quint32 unsignedNumber = text->toUInt(&ok);
    return ok ? static_cast<qint32>(unsignedNumber) : defaultValue;
}

bool Registry::writeString(RegistryHive hive, const QString& key, const QString& name, const QString& text) {
    // The lock must come before the IniFile is built, because its constructor already reads the
    // hive that save() later writes back.
    const std::lock_guard lock(writing());
    IniFile file(hiveFile(hive));
    return file.writeString(normalizedKey(key), name, text) && file.save();
}

bool Registry::createKey(RegistryHive hive, const QString& key) {
    const QString path = normalizedKey(key);
    if (path.isEmpty())
        return false;
    // A key with no values yet is an empty section.
    const std::lock_guard lock(writing());
    IniFile file(hiveFile(hive));
    // For a section that already exists addSection succeeds without an edit, so save() has nothing
    // to write.
    return file.addSection(path) && file.save();
}

bool Registry::keyExists(RegistryHive hive, const QString& key) {
    const QString path = normalizedKey(key);
    if (path.isEmpty())
        return false;
    // All names are searched because a parent may have no section of its own: "A\B" alone is
    // enough for "A" to exist.
    const QStringList sections = IniFile(hiveFile(hive)).sections();
    return std::any_of(sections.begin(), sections.end(),
                       [&](const QString& section) { return isSameOrBelow(normalizedKey(section), path); });
}

bool Registry::deleteValue(RegistryHive hive, const QString& key, const QString& name) {
    const std::lock_guard lock(writing());
    IniFile file(hiveFile(hive));
    // Removing a missing value is no edit, so the call succeeds without rewriting the hive.
    return file.removeKey(normalizedKey(key), name) && file.save();
}

bool Registry::deleteKey(RegistryHive hive, const QString& key) {
    const QString path = normalizedKey(key);
    if (path.isEmpty())
        return false; // never the whole hive
    const std::lock_guard lock(writing());
    IniFile file(hiveFile(hive));
    // sections() returns a separate list, so removing inside the loop does not disturb it. Names
    // are compared in normalized form but removed as the file spells them, since removeSection
    // would not find "\A\B" under "A\B". The single save afterwards drops the whole branch at
    // once.
    for (const QString& section : file.sections())
        if (isSameOrBelow(normalizedKey(section), path))
            file.removeSection(section);
    return file.save();
}

QStringList Registry::subKeys(RegistryHive hive, const QString& key) {
    const QString path = normalizedKey(key);
    // An empty key stands for the root of the hive, and its empty prefix makes subKeys list the
    // top-level components.
    const QString prefix = path.isEmpty() ? QString() : path + u'\\';
    QStringList names;
    for (const QString& section : IniFile(hiveFile(hive)).sections()) {
        const auto child = childName(normalizedKey(section), prefix);
        // Sections "A\B" and "A\b\C" both yield B as a child of A; the spelling met first is kept.
        if (child && !names.contains(*child, Qt::CaseInsensitive))
            names.append(*child);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList Registry::valueNames(RegistryHive hive, const QString& key) {
    return IniFile(hiveFile(hive)).keys(normalizedKey(key));
}

} // namespace cf
