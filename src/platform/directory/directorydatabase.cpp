/*
 * Keeps users, their cart ranges and the usage log in SQLite. The constructor turns on foreign
 * keys and brings the schema up before another method can run. putUser and replaceUsers both write
 * through writeUser inside a transaction of their own, so a throw part way leaves the earlier rows
 * in place. Ranges hang on their user and go with it by a cascading delete. Names are stored and
 * matched exactly as given.
 */
#include "platform/directory/directorydatabase.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <stdexcept>

namespace cf {

namespace {

constexpr int kSchemaVersion = 1;
// Other tools of the family may hold the directory for a moment; wait rather than fail at once.
constexpr int kBusyTimeoutMs = 5000;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString text(const SQLite::Column& column) {
    return QString::fromStdString(column.getString());
}

// Throws before anything is written for this user. An empty range list passes: such a user is
// known but may edit no cart.
void validate(const DirectoryUserEntry& user) {
    if (user.name.trimmed().isEmpty())
        throw std::invalid_argument("a directory user needs a name");
    for (const CartRange& range : user.ranges) {
        if (!range.isValid())
            throw std::invalid_argument("a cart range must run from cart 1 or later, first to last");
    }
}

} // namespace

DirectoryDatabase::DirectoryDatabase(const QString& path)
    : mDb(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs) {
    // SQLite keeps this setting per connection, so it is made on each open. Without it the ON
    // DELETE CASCADE would not run, and a removed user's ranges would stay behind.
    mDb.exec("PRAGMA foreign_keys = ON");
    // A new file reads version 0, which is below 1, and so gets the schema; a file already at 1 is
    // left as it is.
    const int version = mDb.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
        throw std::runtime_error("the directory was written by a newer version of the tool");
    if (version < kSchemaVersion)
        createSchema();
}

void DirectoryDatabase::createSchema() {
    // Tables and version number commit together. If a step throws, the destructor rolls back and
    // the version stays as it was, so the next open tries again.
    SQLite::Transaction transaction(mDb);
    mDb.exec("CREATE TABLE IF NOT EXISTS Users ("
             " Name TEXT PRIMARY KEY NOT NULL)");
    mDb.exec("CREATE TABLE IF NOT EXISTS CartRanges ("
             " UserName TEXT NOT NULL REFERENCES Users(Name) ON DELETE CASCADE,"
             " FirstCart INTEGER NOT NULL,"
             " LastCart INTEGER NOT NULL,"
             " CHECK (FirstCart >= 1 AND LastCart >= FirstCart))");
    mDb.exec("CREATE INDEX IF NOT EXISTS CartRangesByUser ON CartRanges(UserName)");
    mDb.exec("CREATE TABLE IF NOT EXISTS UsageLog ("
             " Id INTEGER PRIMARY KEY,"
             " Time TEXT NOT NULL,"
             " Event TEXT NOT NULL,"
             " ApplicationType INTEGER NOT NULL,"
             " ApplicationName TEXT NOT NULL,"
             " ApplicationVersion TEXT NOT NULL,"
             " ProfileName TEXT NOT NULL,"
             " UserName TEXT NOT NULL,"
             " ProcessId INTEGER NOT NULL)");
    mDb.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

std::optional<QList<CartRange>> DirectoryDatabase::userRanges(const QString& name) const {
    // Two queries, because an unknown user and a user without ranges both have no rows in
    // CartRanges; the first must give nothing, the second an empty list.
    SQLite::Statement known(mDb, "SELECT 1 FROM Users WHERE Name = ?");
    known.bind(1, utf8(name));
    if (!known.executeStep())
        return std::nullopt;
    SQLite::Statement query(mDb, "SELECT FirstCart, LastCart FROM CartRanges WHERE UserName = ?"
                                 " ORDER BY FirstCart, LastCart");
    query.bind(1, utf8(name));
    QList<CartRange> ranges;
    while (query.executeStep())
        ranges.append({query.getColumn(0).getInt(), query.getColumn(1).getInt()});
    return ranges;
}

QList<DirectoryUserEntry> DirectoryDatabase::users() const {
    SQLite::Statement query(mDb, "SELECT Name FROM Users ORDER BY Name");
    QList<DirectoryUserEntry> users;
    while (query.executeStep()) {
        const QString name = text(query.getColumn(0));
        users.append({name, userRanges(name).value_or(QList<CartRange>{})});
    }
    return users;
}

// The caller must hold a transaction, since the old ranges are deleted before the new ones go in.
// For a known user the first insert does nothing, and the list given replaces the whole old list.
void DirectoryDatabase::writeUser(const DirectoryUserEntry& user) {
    validate(user);
    SQLite::Statement insert(mDb, "INSERT OR IGNORE INTO Users (Name) VALUES (?)");
    insert.bind(1, utf8(user.name));
    insert.exec();
    SQLite::Statement clear(mDb, "DELETE FROM CartRanges WHERE UserName = ?");
    clear.bind(1, utf8(user.name));
    clear.exec();
    SQLite::Statement addRange(mDb,
                               "INSERT INTO CartRanges (UserName, FirstCart, LastCart) VALUES (?, ?, ?)");
    for (const CartRange& range : user.ranges) {
        addRange.bind(1, utf8(user.name));
        addRange.bind(2, range.first);
        addRange.bind(3, range.last);
        addRange.exec();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        addRange.reset();
    }
}

void DirectoryDatabase::putUser(const DirectoryUserEntry& user) {
    SQLite::Transaction transaction(mDb);
    writeUser(user);
    transaction.commit();
}

void DirectoryDatabase::removeUser(const QString& name) {
    SQLite::Statement remove(mDb, "DELETE FROM Users WHERE Name = ?");
    remove.bind(1, utf8(name));
    remove.exec();
}

void DirectoryDatabase::replaceUsers(const QList<DirectoryUserEntry>& users) {
    // writeUser would accept a name given twice and keep only the later ranges, so duplicates are
    // refused before anything is deleted.
    for (qsizetype i = 0; i < users.size(); ++i) {
        for (qsizetype j = i + 1; j < users.size(); ++j) {
            if (users[i].name == users[j].name)
                throw std::invalid_argument("a user may be in the directory only once");
        }
    }
    SQLite::Transaction transaction(mDb);
    // Takes the ranges of the users along by the cascade; if a later user fails validation, the
    // rollback brings both back.
    mDb.exec("DELETE FROM Users");
    for (const DirectoryUserEntry& user : users)
        writeUser(user);
    transaction.commit();
}

void DirectoryDatabase::addUsageEvent(const UsageEvent& event) {
    SQLite::Statement insert(mDb, "INSERT INTO UsageLog (Time, Event, ApplicationType, ApplicationName,"
                                  " ApplicationVersion, ProfileName, UserName, ProcessId)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, utf8(event.time.toString(Qt::ISODateWithMs)));
    insert.bind(2, utf8(event.event));
    insert.bind(3, event.applicationType);
    insert.bind(4, utf8(event.applicationName));
    insert.bind(5, utf8(event.applicationVersion));
    insert.bind(6, utf8(event.profileName));
    insert.bind(7, utf8(event.userName));
    insert.bind(8, static_cast<int64_t>(event.processId));
    insert.exec();
}

QList<UsageEvent> DirectoryDatabase::usageEvents() const {
    // Id rises with each insert, so this is the order of writing even when the wall clock was set
    // back in between.
    SQLite::Statement query(mDb, "SELECT Time, Event, ApplicationType, ApplicationName, ApplicationVersion,"
                                 " ProfileName, UserName, ProcessId FROM UsageLog ORDER BY Id");
    QList<UsageEvent> events;
    while (query.executeStep()) {
        UsageEvent event;
        event.time = QDateTime::fromString(text(query.getColumn(0)), Qt::ISODateWithMs);
        event.event = text(query.getColumn(1));
        event.applicationType = query.getColumn(2).getInt();
        event.applicationName = text(query.getColumn(3));
        event.applicationVersion = text(query.getColumn(4));
        event.profileName = text(query.getColumn(5));
        event.userName = text(query.getColumn(6));
        event.processId = query.getColumn(7).getInt64();
        events.append(event);
    }
    return events;
}

} // namespace cf
