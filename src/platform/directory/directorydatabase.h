#pragma once

#include "platform/directory/cartranges.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <optional>

namespace cf {

// One user of the directory and the carts they may edit.
struct DirectoryUserEntry {
    QString name;
    QList<CartRange> ranges;
    friend bool operator==(const DirectoryUserEntry&, const DirectoryUserEntry&) = default;
};

// One row of the usage log.
struct UsageEvent {
    QDateTime time;
    QString event; // "ApplicationOpened" or "ApplicationClosed"
    int applicationType = 0;
    QString applicationName;
    QString applicationVersion;
    QString profileName;
    QString userName;
    qint64 processId = 0;
};

// The directory's storage: one SQLite file holding the users, their cart ranges and the usage log. Every
// member throws (SQLite::Exception, std::runtime_error) when the database cannot do what is asked; the
// directory object turns that into its answers.
class DirectoryDatabase {
public:
    // Opens the file, creating it and its schema when missing. Refuses a database of a newer schema, which
    // this version could damage.
    explicit DirectoryDatabase(const QString& path);

    // The user's cart ranges, or nothing when the directory does not know the user.
    std::optional<QList<CartRange>> userRanges(const QString& name) const;
    // Every user, sorted by name.
    QList<DirectoryUserEntry> users() const;
    // Adds the user, or replaces the ranges of a user already known.
    void putUser(const DirectoryUserEntry& user);
    void removeUser(const QString& name);
    // Makes the directory hold exactly these users, in one transaction.
    void replaceUsers(const QList<DirectoryUserEntry>& users);

    void addUsageEvent(const UsageEvent& event);
    // Oldest first.
    QList<UsageEvent> usageEvents() const;

private:
    void createSchema();
    void writeUser(const DirectoryUserEntry& user);

    mutable SQLite::Database mDb;
};

} // namespace cf
