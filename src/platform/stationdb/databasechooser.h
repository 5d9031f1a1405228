#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

namespace cf {

class IStationDatabase;

// A database as the chooser lists it.
struct DatabaseEntry {
    QString name;
    QString displayName;
    friend bool operator==(const DatabaseEntry&, const DatabaseEntry&) = default;
};

// Lets the user pick one of the station databases.
class IDatabaseChooser {
public:
    virtual ~IDatabaseChooser() = default;
    // The chosen database's name, empty when the user cancelled. The databases are those the two connection
    // settings (the databases' folder, the provider) reach. kind and options select nothing here; chosen,
    // when given, is left as it is: the chooser opens no database.
    virtual QString ChooseDatabase(int kind, const QString& folderSetting, const QString& providerSetting,
                                   int options, IStationDatabase** chosen, int flags) = 0;
};

// The chooser window lives with the windows; the window layer installs it. It answers the chosen name, empty
// when the user cancelled, or nothing when it cannot show a window (headless).
using DatabaseChooserHook =
    std::function<std::optional<QString>(const QList<DatabaseEntry>& databases, QObject* owner)>;

// Lists the databases in the databases' folder by their display names. Without a window (headless runs, no
// hook installed) nobody could choose, so the answer is the same as a cancel: empty.
class DatabaseChooser : public IDatabaseChooser {
public:
    static void setChooser(DatabaseChooserHook hook);

    // The databases the settings reach; none for a provider other than this family's.
    static QList<DatabaseEntry> Databases(const QString& folderSetting, const QString& providerSetting);

    QString ChooseDatabase(int kind, const QString& folderSetting, const QString& providerSetting,
                           int options, IStationDatabase** chosen, int flags) override;
};

} // namespace cf
