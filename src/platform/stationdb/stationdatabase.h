#pragma once

#include "platform/stationdb/dbrecords.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace cf {

class HDItem;
class IDirectoryUser;
class IPlayoutAudio;
class StationDbFile;

// A category as GetCategory returns it: its name first, empty when the number holds no category.
struct DBCategoryRecord {
    QString Name;
    int Kind = kDBKindSong;
    int Number = 0;
};

class IStationDatabaseInfo {
public:
    virtual ~IStationDatabaseInfo() = default;
    // The database's display name.
    virtual QString Name() const = 0;
};

class IDBCategories {
public:
    virtual ~IDBCategories() = default;
    // Fills the record with category number (1..64) of kind (7 song, 3 link); True when there is one. The
    // name comes back empty when there is none.
    virtual bool GetCategory(int kind, int number, DBCategoryRecord& record) const = 0;
};

// Puts items into the database's library. Every member answers a failure (False, none, 0) while the
// database is not open.
class IDBImporter {
public:
    virtual ~IDBImporter() = default;

    // The cart's item when it is of that kind; none otherwise.
    virtual std::optional<DBSongRecord> FindSongRecord(int options, const QString& hdReference) = 0;
    virtual std::optional<DBLinkRecord> FindLinkRecord(int options, const QString& hdReference) = 0;
    // Adds the record as the cart's item, replacing whatever item the cart had. The user, when given, is
    // recorded as the one who added it. False when the record has no cart or a category the database cannot
    // hold, or the database cannot be written.
    virtual bool AddSongRecord(const DBSongRecord& record, const IDirectoryUser* user, int options) = 0;
    virtual bool AddLinkRecord(const DBLinkRecord& record, const IDirectoryUser* user, int options) = 0;

    // Result bits of DBImportTransportFile.
    enum TransportResult : int {
        kTransportFailed = 0,
        kTransportCartWritten = 1,
        kTransportInDatabase = 2,
        // Nothing written because the cart store could not take the file now (it may pass), or because the
        // store was damaged while the tool ran.
        kTransportNotTaken = 4,
        kTransportStoreDamaged = 8,
    };

    // Imports a transport file onto the cart through the cart store and, when its description carries a
    // station-database entry (see cartdescription.h), into the library. Answers the result bits; on 0 (the
    // file refused) or a not-taken bit, errorText says why. written (when given) receives the cart as written; itemKind and category (when
    // given) receive the kind and category the item went in with, or -1 when it did not go in.
    //
    // parameters, "key=value" pairs separated by blanks:
    //   ItemCategory=n      the item's category, overriding the description (0 holds the item);
    //   UseCategoryName=1   take the category by the description's category name rather than its number;
    //   UseTypeName=1, UseGenderName=1, UseEraName=1: this database keeps no types, genders or eras; ignored.
    // flags and options select nothing here. The normalisation level is the transport file's own: the cart
    // store keeps the level the file was exported with.
    virtual int DBImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                                      const QString& parameters, const IDirectoryUser* user, int flags,
                                      int normaliseLevel, HDItem* written, int options, QString* errorText,
                                      int* itemKind, int* category) = 0;

    // Imports a cart's description (see cartdescription.h) into the library as the item of the cart named by
    // the parameter HDReference. True when imported; on False nothing was written and errorText says why.
    // itemKind and category as for DBImportTransportFile.
    //
    // parameters: HDReference=cart (required), ItemCategory=n (optional, as above); the family's further
    // keys (ItemNumber, ItemTitleNumber, AlbumNumber, ArtistNumber1..3) number rows of other databases and
    // are ignored.
    virtual bool DBImportXMLIntoLibrary(const QString& xml, const QString& parameters,
                                        const IDirectoryUser* user, int flags, QString* errorText,
                                        int* itemKind, int* category) = 0;
};

// Answers of IStationDatabase::Open.
enum StationDatabaseOpenResult : int {
    kStationDBOpened = 0,
    kStationDBBadName = 1,
    kStationDBNotFound = 2,
    kStationDBOffline = 3,
    kStationDBUnreadable = 4,
    kStationDBUnknownProvider = 5,
};

class IStationDatabase {
public:
    virtual ~IStationDatabase() = default;
    // Opens the named database with the two connection settings (the databases' folder, the provider);
    // 0 when open, a StationDatabaseOpenResult otherwise.
    virtual int Open(const QString& folderSetting, const QString& providerSetting, const QString& name,
                     int mode) = 0;
    virtual void Close() = 0;
    virtual const IStationDatabaseInfo& Info() const = 0;
    virtual const IDBCategories& Categories() const = 0;
    virtual IDBImporter& Importer() = 0;
};

// The family's station database on one SQLite file per database (StationDatabaseFolder). The cart store,
// when given, is where transport files are imported onto carts; it must outlive the object.
class StationDatabase : public IStationDatabase,
                        private IStationDatabaseInfo,
                        private IDBCategories,
                        private IDBImporter {
public:
    explicit StationDatabase(IPlayoutAudio* store = nullptr);
    ~StationDatabase() override;
    StationDatabase(const StationDatabase&) = delete;
    StationDatabase& operator=(const StationDatabase&) = delete;

    // Creates an empty database (no categories, no items) in the folder, making the folder when missing.
    // False when the name is not plain, a database of that name exists already, or it cannot be written.
    static bool Create(const QString& folder, const QString& name, const QString& displayName);
    // Marks a database offline (Open then refuses it) or back online. False when it cannot be changed.
    static bool SetOffline(const QString& folder, const QString& name, bool offline);

    int Open(const QString& folderSetting, const QString& providerSetting, const QString& name,
             int mode) override;
    void Close() override;
    const IStationDatabaseInfo& Info() const override { return *this; }
    const IDBCategories& Categories() const override { return *this; }
    IDBImporter& Importer() override { return *this; }

    bool IsOpen() const { return mFile != nullptr; }
    // Names or (with an empty name) removes a category of the open database; False when not open or out of
    // range.
    bool SetCategory(int kind, int number, const QString& name);
    // The number of library items of the open database.
    int ItemCount() const;

private:
    QString Name() const override;
    bool GetCategory(int kind, int number, DBCategoryRecord& record) const override;

    std::optional<DBSongRecord> FindSongRecord(int options, const QString& hdReference) override;
    std::optional<DBLinkRecord> FindLinkRecord(int options, const QString& hdReference) override;
    bool AddSongRecord(const DBSongRecord& record, const IDirectoryUser* user, int options) override;
    bool AddLinkRecord(const DBLinkRecord& record, const IDirectoryUser* user, int options) override;
    int DBImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                              const QString& parameters, const IDirectoryUser* user, int flags,
                              int normaliseLevel, HDItem* written, int options, QString* errorText,
                              int* itemKind, int* category) override;
    bool DBImportXMLIntoLibrary(const QString& xml, const QString& parameters, const IDirectoryUser* user,
                                int flags, QString* errorText, int* itemKind, int* category) override;

    template <typename Record>
    std::optional<Record> findRecord(const QString& hdReference) const;
    bool addRecord(int kind, const DBItemRecord& record, const IDirectoryUser* user);

    IPlayoutAudio* mStore;
    std::unique_ptr<StationDbFile> mFile;
    QString mName;
};

} // namespace cf
