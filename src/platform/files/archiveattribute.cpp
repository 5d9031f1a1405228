/*
 * Keeps an archive attribute for files in an SQLite table of those it has been cleared for; a file
 * without a row counts as set. Rows are keyed by inode, change time, modification time and size,
 * so a change to the file makes it count as set again with no write here. IsSet, Clear,
 * ClearIfUnchanged and Set first stat the file, then open the database if that has not been done.
 * Each successful clear also prunes a few rows, scanning from a cursor kept in the object. These
 * methods return failures as values, with a text in error when the caller passes one.
 */
#include "platform/files/archiveattribute.h"

#include "platform/files/pruneround.h"
#include "platform/settings/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Transaction.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace cf {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
// Rows checked for pruning each time a file is cleared: more than one, so that pruning outpaces growth.
constexpr int kPruneStepPerClear = 4;

// Whole nanoseconds in one number: 2 seconds and 5 nanoseconds give 2000000005.
qint64 nanoseconds(const struct timespec& time) {
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// SQLite holds signed 64-bit integers; device and inode numbers are unsigned and are kept bit for bit.
qint64 asStored(quint64 value) {
    // Values from 2^63 up come out negative. Writing and lookup use the same cast, so they still
    // match.
    return static_cast<qint64>(value);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

// isAlive and nextRows fill this by position, and the five fields share one type, so a changed
// order would compile and mix up the values.
struct ArchiveAttribute::Identity {
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    // The device is not compared, because a remount can renumber it while the file stays the same;
    // pruneRow then updates the row.
    bool sameFile(const Identity& other) const {
        return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }
};

struct ArchiveAttribute::Row {
    qint64 rowId = 0;
    Identity identity;
    QString path;
};

namespace {

// stat follows symbolic links, so a link is identified by the file it points to.
bool statPath(const QString& path, struct stat& info, QString* error) {
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, QStringLiteral("Not a file"));
        return false;
    }
    return true;
}

} // namespace

ArchiveAttribute::ArchiveAttribute() : ArchiveAttribute(defaultDatabasePath()) {}

ArchiveAttribute::ArchiveAttribute(QString databasePath) : mPath(std::move(databasePath)) {}

ArchiveAttribute::~ArchiveAttribute() = default;

QString ArchiveAttribute::defaultDatabasePath() {
    return Folders::commonAppData() + QStringLiteral("/cartfeeder-archive-attributes.db");
}

void ArchiveAttribute::open() {
    if (mDb)
        return;
    QDir().mkpath(QFileInfo(mPath).absolutePath());
    auto db = std::make_unique<SQLite::Database>(
        mPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    // WAL with normal syncing: a clear costs no fsync of its own. A crash may lose the last few clears; those
    // files then count as set and are met again, which is the safe side.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
        throw std::runtime_error("the archive attribute table was written by a newer version of the tool");
    // A new file reads version 0. Table, index and version number commit together, so a failure
    // part way leaves the version to be raised by a later open.
    if (version < kSchemaVersion) {
        SQLite::Transaction transaction(*db);
        db->exec("CREATE TABLE IF NOT EXISTS Cleared ("
                 " Inode INTEGER NOT NULL,"
                 " Size INTEGER NOT NULL,"
                 " ModifiedNs INTEGER NOT NULL,"
                 " ChangedNs INTEGER NOT NULL,"
                 " Device INTEGER NOT NULL,"
                 " Path TEXT NOT NULL)");
        // Being unique, it makes INSERT OR REPLACE swap the row of a file cleared twice instead of
        // adding a second one. It also serves the lookups, which test these four columns for
        // equality.
        db->exec(
            "CREATE UNIQUE INDEX IF NOT EXISTS ClearedByFile ON Cleared(Inode, ChangedNs, ModifiedNs, Size)");
        db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
    }
    mLookup = std::make_unique<SQLite::Statement>(
        *db, "SELECT 1 FROM Cleared WHERE Inode = ? AND ChangedNs = ? AND ModifiedNs = ? AND Size = ?");
    mRemember = std::make_unique<SQLite::Statement>(
        *db, "INSERT OR REPLACE INTO Cleared (Inode, ChangedNs, ModifiedNs, Size, Device, Path)"
             " VALUES (?, ?, ?, ?, ?, ?)");
    mForget = std::make_unique<SQLite::Statement>(
        *db, "DELETE FROM Cleared WHERE Inode = ? AND ChangedNs = ? AND ModifiedNs = ? AND Size = ?");
    // Pages by rowid, so rows deleted between two pages shift nothing, as they would with OFFSET.
    mScan = std::make_unique<SQLite::Statement>(
        *db, "SELECT rowid, Inode, ChangedNs, ModifiedNs, Size, Device, Path FROM Cleared"
             " WHERE rowid > ? ORDER BY rowid LIMIT ?");
    mForgetRow = std::make_unique<SQLite::Statement>(*db, "DELETE FROM Cleared WHERE rowid = ?");
    mRefreshDevice =
        std::make_unique<SQLite::Statement>(*db, "UPDATE Cleared SET Device = ? WHERE rowid = ?");
    // Set last, because a non-null mDb is taken to mean that the statements are prepared too. The
    // move leaves the database object at its address, so they stay bound to it.
    mDb = std::move(db);
}

namespace {

// Binds the four columns that tell a file apart, in the order the statements above name them.
void bindFile(SQLite::Statement& statement, qint64 inode, qint64 changedNs, qint64 modifiedNs, qint64 size) {
    statement.bind(1, static_cast<int64_t>(inode));
    statement.bind(2, static_cast<int64_t>(changedNs));
    statement.bind(3, static_cast<int64_t>(modifiedNs));
    statement.bind(4, static_cast<int64_t>(size));
}

} // namespace

// An empty answer means the state could not be told, which is not the same as false, a cleared
// attribute.
std::optional<bool> ArchiveAttribute::IsSet(const QString& path, QString* error) {
    struct stat info {};
    if (!statPath(path, info, error))
        return std::nullopt;
    try {
        open();
        mLookup->reset();
        bindFile(*mLookup, asStored(info.st_ino), nanoseconds(info.st_ctim), nanoseconds(info.st_mtim),
                 info.st_size);
        const bool cleared = mLookup->executeStep();
        // Ends the read. A statement left standing on its row would keep a read transaction open
        // and hold back WAL checkpoints.
        mLookup->reset();
        return !cleared;
    } catch (const std::exception& e) {
        setError(error, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

bool ArchiveAttribute::Clear(const QString& path, QString* error) {
    return clear(path, nullptr, error);
}

bool ArchiveAttribute::ClearIfUnchanged(const QString& path, const FileIdentity& expected, QString* error) {
    return clear(path, &expected, error);
}

bool ArchiveAttribute::clear(const QString& path, const FileIdentity* expected, QString* error) {
    struct stat info {};
    if (!statPath(path, info, error))
        return false;
    // Compares the file as it is now with the identity noted earlier. If size 1000 was noted and
    // the file now has 1200, no row is written, and the new content is still met by the next
    // check.
    if (expected && (static_cast<std::uint64_t>(info.st_ino) != expected->inode ||
                     static_cast<std::int64_t>(info.st_size) != expected->size ||
                     nanoseconds(info.st_mtim) != expected->modifiedNs ||
                     nanoseconds(info.st_ctim) != expected->changedNs)) {
        setError(error, QStringLiteral(
                            "The file changed while it was being imported; it is left for the next check"));
        return false;
    }
    try {
        open();
        mRemember->reset();
        bindFile(*mRemember, asStored(info.st_ino), nanoseconds(info.st_ctim), nanoseconds(info.st_mtim),
                 info.st_size);
        // Device and path are not part of the key; isAlive needs them to find the file again. The
        // path is made absolute so that it does not depend on the working folder of a later run.
        mRemember->bind(5, static_cast<int64_t>(asStored(info.st_dev)));
        mRemember->bind(6, QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());
        mRemember->exec();
        mRemember->reset();
    } catch (const std::exception& e) {
        setError(error, QString::fromUtf8(e.what()));
        return false;
    }
    // Pruning is housekeeping: its failure must not turn a clear that worked into a failure.
    Prune(kPruneStepPerClear);
    return true;
}

// Deleting the row is what sets the attribute. A file without a row is set already, and that also
// answers true.
bool ArchiveAttribute::Set(const QString& path, QString* error) {
    struct stat info {};
    if (!statPath(path, info, error))
        return false;
    try {
        open();
        mForget->reset();
        bindFile(*mForget, asStored(info.st_ino), nanoseconds(info.st_ctim), nanoseconds(info.st_mtim),
                 info.st_size);
        mForget->exec();
        mForget->reset();
        return true;
    } catch (const std::exception& e) {
        setError(error, QString::fromUtf8(e.what()));
        return false;
    }
}

// Tells whether a row may still be of use, and hands back in device the number the file shows now,
// or the stored one when stat fails. It leans towards keeping: a stale row costs a little space,
// while a row dropped too early would make a cleared file count as set.
bool ArchiveAttribute::isAlive(const Row& row, qint64& device) const {
    device = row.identity.device;
    const QByteArray encoded = QFile::encodeName(row.path);
    struct stat info {};
    if (::stat(encoded.constData(), &info) == 0) {
        const Identity now{asStored(info.st_dev), asStored(info.st_ino), info.st_size,
                           nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
        device = now.device;
        // Another file, or this one changed: the row can never match again, since a change time never goes
        // back.
        return now.sameFile(row.identity);
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return true; // unreadable for now: keep
    // Gone from its path. Only believe it when the folder is there on the file's own device: a folder that
    // is missing or shows another device may be an unmounted share, or renamed with the file still inside.
    struct stat folder {};
    const QByteArray parent = QFile::encodeName(QFileInfo(row.path).absolutePath());
    if (::stat(parent.constData(), &folder) != 0)
        return true;
    // With stored device 40, a folder on 40 means the file itself is gone, so the answer is false
    // and the row can go. A folder on 8 may be the bare mount point, so the row is kept.
    return asStored(folder.st_dev) != row.identity.device;
}

// Gives pruneRound its two steps: nextRows fetches rows after the cursor, pruneRow judges one of
// them. A standard exception ends as the error text instead of reaching the caller, which lets
// clear go on to report success.
int ArchiveAttribute::Prune(int limit, QString* error) {
    int removed = 0;
    try {
        open();
        pruneRound(
            mPruneCursor, limit, removed, [this](int count) { return nextRows(count); },
            [this](const Row& row) { return pruneRow(row); });
    } catch (const std::exception& e) {
        setError(error, QString::fromUtf8(e.what()));
    }
    return removed;
}

// Reads at most count rows above the cursor, fewer or none near the end of the table. The rows are
// copied out and the scan is reset before returning, so no read is open while pruneRow deletes or
// updates.
std::vector<ArchiveAttribute::Row> ArchiveAttribute::nextRows(int count) {
    std::vector<Row> rows;
    mScan->reset();
    mScan->bind(1, static_cast<int64_t>(mPruneCursor));
    mScan->bind(2, count);
    while (mScan->executeStep()) {
        Row row;
        row.rowId = mScan->getColumn(0).getInt64();
        // The query gives inode, changed, modified, size and device in columns 1 to 5, while
        // Identity wants device, inode, size, modified, changed; hence 5, 1, 4, 3, 2.
        row.identity = {mScan->getColumn(5).getInt64(), mScan->getColumn(1).getInt64(),
                        mScan->getColumn(4).getInt64(), mScan->getColumn(3).getInt64(),
                        mScan->getColumn(2).getInt64()};
        row.path = QString::fromStdString(mScan->getColumn(6).getString());
        rows.push_back(std::move(row));
    }
    mScan->reset();
    return rows;
}

// Answers true when the row was deleted and false when it stays, even if its device number was
// rewritten.
bool ArchiveAttribute::pruneRow(const Row& row) {
    qint64 device = 0;
    if (!isAlive(row, device)) {
        mForgetRow->reset();
        mForgetRow->bind(1, static_cast<int64_t>(row.rowId));
        mForgetRow->exec();
        mForgetRow->reset();
        return true;
    }
    if (device != row.identity.device) {
        // Renumbered since (a remount): follow it, so that the guard of isAlive keeps working.
        mRefreshDevice->reset();
        mRefreshDevice->bind(1, static_cast<int64_t>(device));
        mRefreshDevice->bind(2, static_cast<int64_t>(row.rowId));
        mRefreshDevice->exec();
        mRefreshDevice->reset();
    }
    return false;
}

// Unlike IsSet, Clear and Set this has no error text: what open or the query throws reaches the
// caller.
qint64 ArchiveAttribute::RowCount() {
    open();
    return mDb->execAndGet("SELECT COUNT(*) FROM Cleared").getInt64();
}

} // namespace cf
