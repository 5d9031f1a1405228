#include "platform/files/keptdigests.h"

#include "platform/files/pruneround.h"
#include "platform/settings/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Transaction.h>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

namespace cf {

namespace {

constexpr int kSchemaVersion = 1;
// Short: a digest not found in time is only a file read once more, while a check must not wait.
constexpr int kBusyTimeoutMs = 1000;
// Rows checked for pruning each time a digest is kept: more than one, so that pruning outpaces growth.
constexpr int kPruneStepPerKeep = 4;
constexpr int kDigestBytes = 32;

// SQLite holds signed 64-bit integers; device and inode numbers are unsigned and are kept bit for bit.
std::int64_t asStored(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// Binds the five columns of an identity, in the order the statements below name them.
void bindIdentity(SQLite::Statement& statement, const FileIdentity& identity) {
    statement.bind(1, asStored(identity.inode));
    statement.bind(2, static_cast<std::int64_t>(identity.changedNs));
    statement.bind(3, static_cast<std::int64_t>(identity.modifiedNs));
    statement.bind(4, static_cast<std::int64_t>(identity.size));
    statement.bind(5, asStored(identity.device));
}

} // namespace

struct KeptDigests::Row {
    qint64 rowId = 0;
    FileIdentity identity;
    QString path;
};

KeptDigests::KeptDigests() : KeptDigests(defaultDatabasePath()) {}

KeptDigests::KeptDigests(QString databasePath) : mPath(std::move(databasePath)) {}

KeptDigests::~KeptDigests() = default;

QString KeptDigests::defaultDatabasePath() {
    return Folders::commonAppData() + QStringLiteral("/cartfeeder-file-digests.db");
}

qint64 KeptDigests::NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool KeptDigests::open() {
    if (mDb)
        return true;
    if (mUnusable)
        return false;
    try {
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        auto db = std::make_unique<SQLite::Database>(
            mPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
        // WAL with normal syncing: keeping a digest costs no fsync. A crash may lose the last few; those
        // files are read again.
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        const int version = db->execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion)
            throw std::runtime_error("the digest table was written by a newer version of the tool");
        if (version < kSchemaVersion) {
            SQLite::Transaction transaction(*db);
            db->exec("CREATE TABLE IF NOT EXISTS Digests ("
                     " Inode INTEGER NOT NULL,"
                     " ChangedNs INTEGER NOT NULL,"
                     " ModifiedNs INTEGER NOT NULL,"
                     " Size INTEGER NOT NULL,"
                     " Device INTEGER NOT NULL,"
                     " Digest BLOB NOT NULL,"
                     " Path TEXT NOT NULL)");
            db->exec("CREATE UNIQUE INDEX IF NOT EXISTS DigestsByFile"
                     " ON Digests(Inode, ChangedNs, ModifiedNs, Size, Device)");
            db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            transaction.commit();
        }
        mFind = std::make_unique<SQLite::Statement>(
            *db, "SELECT Digest FROM Digests"
                 " WHERE Inode = ? AND ChangedNs = ? AND ModifiedNs = ? AND Size = ? AND Device = ?");
        mKeep = std::make_unique<SQLite::Statement>(
            *db, "INSERT OR REPLACE INTO Digests (Inode, ChangedNs, ModifiedNs, Size, Device, Digest, Path)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?)");
        mScan = std::make_unique<SQLite::Statement>(
            *db, "SELECT rowid, Inode, ChangedNs, ModifiedNs, Size, Device, Path FROM Digests"
                 " WHERE rowid > ? ORDER BY rowid LIMIT ?");
        mForgetRow = std::make_unique<SQLite::Statement>(*db, "DELETE FROM Digests WHERE rowid = ?");
        mDb = std::move(db);
        return true;
    } catch (const std::exception&) {
        mFind.reset();
        mKeep.reset();
        mScan.reset();
        mForgetRow.reset();
        mUnusable = true;
        return false;
    }
}

std::optional<QByteArray> KeptDigests::Find(const FileIdentity& identity) {
    if (!open())
        return std::nullopt;
    try {
        mFind->reset();
        bindIdentity(*mFind, identity);
        std::optional<QByteArray> digest;
        if (mFind->executeStep()) {
            const SQLite::Column column = mFind->getColumn(0);
            if (column.getBytes() == kDigestBytes)
                digest = QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
        }
        mFind->reset();
        return digest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool KeptDigests::Keep(const QString& path, const FileIdentity& identity, const QByteArray& digest,
                       qint64 readStartNs) {
    if (digest.size() != kDigestBytes || identity.changedNs > readStartNs - mSettledNs || !open())
        return false;
    try {
        mKeep->reset();
        bindIdentity(*mKeep, identity);
        mKeep->bind(6, digest.constData(), static_cast<int>(digest.size()));
        mKeep->bind(7, QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());
        mKeep->exec();
        mKeep->reset();
    } catch (const std::exception&) {
        return false;
    }
    Prune(kPruneStepPerKeep);
    return true;
}

bool KeptDigests::isAlive(const Row& row) const {
    struct stat info {};
    // As the file was looked at when it was read: a link put in its place is another file.
    if (::lstat(QFile::encodeName(row.path).constData(), &info) == 0) {
        // Another file, or this one changed: the row can never match again, since a change time never goes
        // back.
        const FileIdentity now{
            static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
        return now == row.identity;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return true; // unreadable for now: keep
    // Gone from its path. Only believe it when the folder is there on the file's own device: a folder that
    // is missing or shows another device may be an unmounted share.
    struct stat folder {};
    const QByteArray parent = QFile::encodeName(QFileInfo(row.path).absolutePath());
    if (::stat(parent.constData(), &folder) != 0)
        return true;
    return static_cast<std::uint64_t>(folder.st_dev) != row.identity.device;
}

std::vector<KeptDigests::Row> KeptDigests::nextRows(int count) {
    std::vector<Row> rows;
    mScan->reset();
    mScan->bind(1, static_cast<std::int64_t>(mPruneCursor));
    mScan->bind(2, count);
    while (mScan->executeStep()) {
        Row row;
        row.rowId = mScan->getColumn(0).getInt64();
        row.identity.inode = static_cast<std::uint64_t>(mScan->getColumn(1).getInt64());
        row.identity.changedNs = mScan->getColumn(2).getInt64();
        row.identity.modifiedNs = mScan->getColumn(3).getInt64();
        row.identity.size = mScan->getColumn(4).getInt64();
        row.identity.device = static_cast<std::uint64_t>(mScan->getColumn(5).getInt64());
        row.path = QString::fromStdString(mScan->getColumn(6).getString());
        rows.push_back(std::move(row));
    }
    mScan->reset();
    return rows;
}

int KeptDigests::Prune(int limit) {
    if (!open())
        return 0;
    int removed = 0;
    try {
        pruneRound(
            mPruneCursor, limit, removed, [this](int count) { return nextRows(count); },
            [this](const Row& row) {
                if (isAlive(row))
                    return false;
                mForgetRow->reset();
                mForgetRow->bind(1, static_cast<std::int64_t>(row.rowId));
                mForgetRow->exec();
                mForgetRow->reset();
                return true;
            });
    } catch (const std::exception&) {
        // Housekeeping only: what was not pruned now is met again on the next round.
    }
    return removed;
}

qint64 KeptDigests::RowCount() {
    if (!open())
        return 0;
    try {
        return mDb->execAndGet("SELECT COUNT(*) FROM Digests").getInt64();
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace cf
