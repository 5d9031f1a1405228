#pragma once

#include "platform/store/hditem.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace cf {

// What the store keeps about one cart beyond the item's own members.
struct StoredCart {
    HDItem item;             // facts: source file, gain and import flags; the audio path is the store's
    QString audioExtension;  // of the cart's audio file, lower case; empty when the cart has no audio
    QString pendingAudio;    // temporary audio file name to be renamed into place (crash recovery)
    int normaliseLevel = -1; // level the gain was computed for
};

// A committed cart's audio, waiting under its incoming name to be renamed into place.
struct PendingAudio {
    int number = 0;
    QString extension;
    QString name; // in the audio folder
};

// The store's metadata in one SQLite file: a row per cart that holds anything, and the store's settings.
// Every statement is prepared; every write runs inside a transaction. The schema version lives in
// PRAGMA user_version, so a database made by an older build is brought up to date when opened, and one made
// by a newer build is refused rather than misread.
class CartDatabase {
public:
    static constexpr int kSchemaVersion = 2;
    // The highest cart number any store may have.
    static constexpr int kHighestCart = 999999999;
    // At quiet moments the pages are checked at most this often (checkPagesWhenDue): the check reads the
    // whole file. It also finds what the look at the file's times misses: a write in the same tick of a
    // coarse file system clock as the write before it.
    static constexpr qint64 kPageCheckIntervalMs = 5 * 60 * 1000;

    // Opens or creates the database file of a store of carts 1 to maxCart. Throws StoreDamaged when SQLite
    // finds it corrupt (every page is checked) or a row holds a value out of its range (see checkRows),
    // SQLite::Exception or std::runtime_error for other failures. A database without the store's tables
    // gets them, unless beforeMakingTables, called first, throws.
    explicit CartDatabase(const QString& path, int maxCart = kHighestCart,
                          const std::function<void()>& beforeMakingTables = {});
    ~CartDatabase();
    CartDatabase(const CartDatabase&) = delete;
    CartDatabase& operator=(const CartDatabase&) = delete;

    int schemaVersion();

    // Throws StoreDamaged for a row that names a file that is not the store's to name (see checkNames).
    std::optional<StoredCart> readCart(int number);
    // The extension of the cart's audio file as committed, empty when it has none; answered from memory
    // (the store is owned by one process, so the rows change only through this object).
    QString audioExtension(int number) const;
    // Within transact(): writes or removes one cart's row.
    void writeCart(int number, const StoredCart& cart);
    void deleteCart(int number);
    // Within transact(): clears the cart's incoming audio name while it is name (the audio renamed into
    // place for good). The cart's change stamp stays.
    void clearPendingAudio(int number, const QString& name);
    // Moves on with every write of the cart's row through this object (whether or not its transaction
    // commits), and for every cart when forgetChanges() is called; never 0. Stamps are drawn from one count
    // for the whole process, so a stamp of one database never turns up in another opened later.
    std::uint64_t changeStamp(int number) const;
    // A stamp never given out before, from the same count, for a cart whose information is held elsewhere.
    static std::uint64_t newChangeStamp();
    // The last stamp handed out, by any store of the process: it moves with every change of any cart.
    static std::uint64_t lastChangeStamp();
    // For when the rows may have changed behind this object's back: every cart's stamp moves on.
    void forgetChanges();
    // True when another connection (another program) has committed to the database since the last call.
    bool changedElsewhere();
    // Reads the committed audio extensions again, for rows written by another program. Throws StoreDamaged
    // for an extension that is not a plain one, once the others are read.
    void reloadAudioExtensions();

    // Runs work inside one transaction, committed when work returns, rolled back when it throws. A commit
    // counts only once the file is seen still to be the one opened (verifyIntact); once it is not, every
    // transaction throws StoreDamaged. The names of the files the rows written name are read back before
    // the commit: one that is not as written (rewritten by a trigger another program added) or is no name
    // the store gives is damage, and the transaction is rolled back.
    void transact(const std::function<void()>& work);
    // Throws StoreDamaged when the database file has gone, been replaced or been cut short since it was
    // opened, or SQLite has said of any statement, or of a check of every page, that it is corrupt: SQLite
    // would go on answering from what it holds in memory, and the next checkpoint would write into a damaged
    // file; or when a row was found holding a value out of its range. A database never shrinks here (nothing
    // vacuums it). Once damaged, damaged for the life of this object; every member that meets SQLite's word
    // of corruption throws StoreDamaged instead. The pages (and the rows' values) are checked as they are on
    // the disk at opening, here whenever the file was written since the last look (this connection's cache
    // would go on giving good copies of pages that another program overwrote), and by checkPagesWhenDue.
    void verifyIntact();
    // Checks the pages on the disk when the last check is kPageCheckIntervalMs ago or more; for quiet
    // moments. Damage found is kept (damage(), verifyIntact); a check that cannot be made now (the file held
    // by another program) is made at the next call.
    void checkPagesWhenDue();
    // Why the database can no longer be trusted; empty while it can. Looks at nothing.
    const QString& damage() const { return mDamage; }
    // What a store refused at opening for its damage says.
    QString refusalAtOpening() const;

    // Numbers of all carts that hold something, in ascending order.
    std::vector<int> occupiedCarts();
    // Carts whose audio was committed but perhaps not yet renamed into place, in ascending order. Throws
    // StoreDamaged for a name that is not the store's to give (see checkNames).
    std::vector<PendingAudio> cartsWithPendingAudio();

    std::optional<QString> setting(const QString& key);
    void setSetting(const QString& key, const QString& value);

    SQLite::Database& raw() { return mDb; }

private:
    // Runs work, and when SQLite answers that the file is corrupt, marks the database damaged and throws
    // StoreDamaged in place of SQLite's exception.
    template <typename Work>
    decltype(auto) guarded(Work&& work);
    [[noreturn]] void damaged(const QString& why);
    // Throws StoreDamaged when SQLite's quick check of the database through connection finds a fault, or a
    // row holds a value out of its range (checkRows).
    void checkPages(SQLite::Database& connection);
    // Throws StoreDamaged for the first row, in one pass over the carts, whose number is no cart of the
    // store or that holds a value its reading would take for another: a whole number beyond 32 bits, a
    // time that is no finite single-precision number, text where a number belongs.
    void checkRows(SQLite::Database& connection);
    // A row's number as read; throws StoreDamaged for one that is no cart of the store.
    int cartNumberOf(const SQLite::Column& number);
    // Checks the pages through a connection of its own, whose cache holds nothing yet; keeps what it finds.
    void checkPagesOnDisk();
    QString damageText() const;
    std::optional<StoredCart> readRow(int number);
    // Throws StoreDamaged unless the names of the cart's files are names the store gives in its audio
    // folder (see storefiles.h): a row is never acted on for a file elsewhere.
    void checkNames(int number, const StoredCart& cart);
    // Throws StoreError for a row this object would take for damage once written: its number no cart of
    // the store, or a time or gain that is not finite (a float beyond its range is infinite already).
    void requireWritable(int number, const HDItem& item) const;
    void writeRow(int number, const StoredCart& cart);
    // Throws StoreDamaged when a row of the transaction under way does not name the files it was written to
    // name (mNamesWritten).
    void readBackNames();
    void migrate(const std::function<void()>& beforeMakingTables);
    void loadAudioExtensions();
    void noteAudioExtension(int number, const QString& extension);
    std::uint32_t extensionIndex(const QString& extension);
    void setAudioExtension(int number, std::uint32_t index);
    void noteChange(int number);

    SQLite::Statement& statement(std::unique_ptr<SQLite::Statement>& slot, const char* sql);

    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        // Moved by every write, whoever writes.
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
    };
    // The database file as it is now; none when it cannot be looked at.
    std::optional<FileIdentity> lookAtFile() const;

    QString mPath;
    int mMaxCart;
    SQLite::Database mDb;
    FileIdentity mFile;
    QString mDamage; // why the file can no longer be trusted; empty while it can
    bool mOpen = false;
    std::optional<qint64> mLastPageCheckMs; // on the monotonic clock; none: due at the next quiet moment
    // Extensions of committed rows, and the changes of the transaction under way (applied once it commits).
    // Sorted by cart number; carts without audio are left out.
    std::vector<std::pair<int, std::uint32_t>> mAudioExtensions;
    std::vector<std::pair<int, std::uint32_t>> mUncommittedExtensions;
    std::vector<QString> mExtensionTexts;
    std::unordered_map<int, std::uint64_t> mChangeStamps;
    std::uint64_t mUnchangedStamp; // of every cart not written since the last forgetChanges()
    // The files each row written in the transaction under way names, by cart number.
    struct NamesWritten {
        std::optional<std::pair<QString, QString>> row; // its extension and incoming audio; none: removed
        bool rowWritten = false;                        // else only an incoming name was cleared
        QString cleared;                                // an incoming name the row no longer holds
    };
    std::unordered_map<int, NamesWritten> mNamesWritten;
    std::unique_ptr<SQLite::Statement> mRead, mWrite, mDelete, mClearPending, mGetSetting, mSetSetting;
    std::unique_ptr<SQLite::Statement> mReadNames;
    std::unique_ptr<SQLite::Statement> mDataVersion;
    std::int64_t mSeenDataVersion = -1;
};

} // namespace cf
