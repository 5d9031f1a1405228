#pragma once

#include "platform/stationdb/dbrecords.h"

#include <QList>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <optional>

namespace cf {

// One category of a database.
struct DBCategory {
    int kind = kDBKindSong;
    int number = 0;
    QString name;
    friend bool operator==(const DBCategory&, const DBCategory&) = default;
};

// A library item as stored: the record's values and its kind.
struct StoredDBItem {
    int kind = kDBKindSong;
    DBItemRecord values;
};

// The storage of one station database: one SQLite file holding the database's own details (display name,
// offline mark), its categories and its library items. Every statement is prepared; every write is one
// transaction. The schema version lives in PRAGMA user_version: a file of a newer version is refused rather
// than misread. Every member throws (SQLite::Exception, std::runtime_error) when the file cannot do what is
// asked.
class StationDbFile {
public:
    static constexpr int kSchemaVersion = 1;

    enum class Mode { OpenExisting, Create };

    StationDbFile(const QString& path, Mode mode);

    QString displayName() const;
    void setDisplayName(const QString& name);
    bool offline() const;
    void setOffline(bool offline);

    // The category's name, empty when that number of that kind holds none.
    QString categoryName(int kind, int number) const;
    // Names a category; an empty name removes it. Throws std::invalid_argument outside kinds and 1..64.
    void setCategory(int kind, int number, const QString& name);
    // The categories of a kind by number; 0 when none of that name (compared regardless of case).
    int findCategory(int kind, const QString& name) const;
    QList<DBCategory> categories() const;

    std::optional<StoredDBItem> item(const QString& hdReference) const;
    // Adds the item, replacing any item of either kind that the cart had.
    void putItem(int kind, const DBItemRecord& record);
    int itemCount() const;

private:
    void createSchema();
    std::optional<QString> info(const char* key) const;
    void setInfo(const char* key, const QString& value);

    mutable SQLite::Database mDb;
};

} // namespace cf
