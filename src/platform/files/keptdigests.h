#pragma once

#include "platform/files/filelook.h"

#include <QByteArray>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

// The content digests of files, kept on the disk with the identity each file had when it was read, so that a
// file left where it is (a station's archive folder holds months of audio) is not read in full again after a
// restart only to learn what it held. A digest is answered only for exactly that identity (device, inode,
// size, modification and change times in ns): any write, touch, rename or new link moves the change time,
// which no program can set back, and then the file is read again.
//
// The digests live in a small SQLite database of their own beside the archive attribute table, not in it:
// they are only a saving, and losing them costs a reading, while losing a cleared archive attribute makes a
// file new again; each file has its own schema version, so that neither holds the other back.
//
// A digest is kept only for a file that had stopped changing before it was read: within the same tick of the
// file system's clock, a write after the reading could leave the identity as it was with other bytes behind
// it. A file changed within kSettledMs of its reading is read again next time instead.
//
// Rows of files that have gone or changed are pruned a few at a time as digests are kept, so the table stays
// about as large as the number of files that still exist. A row is removed for a missing file only when its
// folder is present on the file's own device, so that an unmounted share keeps its rows.
//
// Failures never come back as exceptions: the digest is then not known (or not kept), and the file is read.
// One user-interface thread uses an instance.
class KeptDigests {
public:
    static constexpr qint64 kSettledMs = 2000;

    // The table in the common application-data folder, beside the archive attribute table.
    KeptDigests();
    explicit KeptDigests(QString databasePath);
    ~KeptDigests();
    KeptDigests(const KeptDigests&) = delete;
    KeptDigests& operator=(const KeptDigests&) = delete;

    static QString defaultDatabasePath();

    // The digest kept for a file of exactly this identity; none when there is none.
    std::optional<QByteArray> Find(const FileIdentity& identity);
    // Keeps the digest of the file read at path while it had this identity, the reading begun at
    // readStartNs (nanoseconds since the epoch, as file times are). False when it was not kept: the file had
    // not settled before the reading, or the table cannot be written.
    bool Keep(const QString& path, const FileIdentity& identity, const QByteArray& digest,
              qint64 readStartNs);
    // Now, as the file system's times count: the wall clock, never the tool's own clock service.
    static qint64 NowNs();

    // Checks up to limit rows, going on round the table from where the previous pruning stopped, and removes
    // the rows of files that have gone or changed; answers how many were removed. Keep calls it with a few
    // rows each time, so callers need not.
    int Prune(int limit);
    // Rows held; for tests and diagnostics.
    qint64 RowCount();
    // For tests, whose files were written the moment before: how long a file must have stood unchanged.
    void setSettledMs(qint64 ms) { mSettledNs = ms * 1'000'000; }

private:
    struct Row;
    bool open();
    std::vector<Row> nextRows(int count);
    bool isAlive(const Row& row) const;

    QString mPath;
    qint64 mSettledNs = kSettledMs * 1'000'000;
    // Set once the database could not be opened: it is not tried again for every file.
    bool mUnusable = false;
    std::unique_ptr<SQLite::Database> mDb;
    // Prepared once, reused for every file; declared after the database so they go first.
    std::unique_ptr<SQLite::Statement> mFind;
    std::unique_ptr<SQLite::Statement> mKeep;
    std::unique_ptr<SQLite::Statement> mScan;
    std::unique_ptr<SQLite::Statement> mForgetRow;
    qint64 mPruneCursor = 0;
};

} // namespace cf
