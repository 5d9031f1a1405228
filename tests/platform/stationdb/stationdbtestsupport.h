#pragma once

#include "platform/directory/idirectory.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace cf::test {

// A user as the directory hands one out, for the records' "added by".
class NamedUser : public IDirectoryUser {
public:
    explicit NamedUser(QString name) : mName(std::move(name)) {}
    QString Name() const override { return mName; }
    const IUserRights& Rights() const override { return mRights; }

private:
    class NoRights : public IUserRights {
    public:
        bool CanEditCart(int) const override { return false; }
    };
    QString mName;
    NoRights mRights;
};

// A fresh home whose family databases' folder holds the database "Main" ("Main Station"), opened.
class StationDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StationDatabase::Create(folder(), "Main", "Main Station"));
        ASSERT_EQ(open(database, "Main"), kStationDBOpened);
    }

    static QString folder() { return StationDatabaseFolder::defaultFolder(); }
    static int open(StationDatabase& db, const QString& name) {
        return db.Open(QString(), StationDatabaseFolder::kProvider, name, 3);
    }

    TempHome home;
    StationDatabase database;
    NamedUser user{"alice"};
};

} // namespace cf::test
