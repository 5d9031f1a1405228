#pragma once

#include "platform/files/filelook.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

// The archive attribute of Windows files, which Linux file systems lack: a file counts as "archive set" until
// the tool clears it, and again after any later change to it. What was cleared is kept in a small SQLite
// table: one row per cleared file holding its inode number, size, modification and change times (ns). A file
// is set when no row holds all four as the file has them now.
//
// Why these four: any write changes the size or the modification time, and any change at all (a write, a
// touch, a chmod, a rename, a new hard link) moves the change time, which no program can set back. A new file
// that is given a deleted file's inode number has other times, so it counts as set. A file renamed or moved
// after it was cleared counts as set again: the change time moved; that is accepted (it is met as a new
// file). The device number is deliberately not part of the identity: it is not stable over remounts of
// network shares or renumbered volumes, and a changed number would make every cleared file count as set
// again, so that a whole folder would be imported once more after a reboot.
//
// Rows of files that have gone are pruned a few at a time as files are cleared, so the table stays about as
// large as the number of cleared files that still exist. A row is removed only when its folder is present on
// the file's own device and the file is not in it, so that an unmounted share never loses its rows.
//
// Lookups cost one stat and one indexed, prepared query. The database opens on first use; failures come back
// as answers with an error text, never as exceptions. One user-interface thread uses an instance.
class ArchiveAttribute {
public:
    // The table in the common application-data folder, beside the instance lock.
    ArchiveAttribute();
    explicit ArchiveAttribute(QString databasePath);
    ~ArchiveAttribute();
    ArchiveAttribute(const ArchiveAttribute&) = delete;
    ArchiveAttribute& operator=(const ArchiveAttribute&) = delete;

    static QString defaultDatabasePath();

    // True when set, False when cleared; nothing when the file cannot be examined (missing, unreadable, the
    // table unusable), with the reason in error.
    std::optional<bool> IsSet(const QString& path, QString* error = nullptr);
    // Clears the attribute of the file as it is now. False, with the reason, when the file is missing or
    // cannot be examined or the table cannot be written.
    bool Clear(const QString& path, QString* error = nullptr);
    // Clears the attribute only when the file is still the one described by expected (device aside); False,
    // with the reason, when it has changed since, or as Clear.
    bool ClearIfUnchanged(const QString& path, const FileIdentity& expected, QString* error = nullptr);
    // Sets the attribute again (forgets that the file was cleared). False, with the reason, as Clear.
    bool Set(const QString& path, QString* error = nullptr);

    // Checks up to limit rows, going on round the table from where the previous pruning stopped, and removes
    // the rows of files that have gone or changed; answers how many were removed. Clear calls it with a few
    // rows each time, so callers need not.
    int Prune(int limit, QString* error = nullptr);
    // Rows held; for tests and diagnostics.
    qint64 RowCount();

private:
    struct Identity;
    struct Row;
    void open();
    bool clear(const QString& path, const FileIdentity* expected, QString* error);
    // False when the row's file has gone or changed; device receives the file's device now.
    bool isAlive(const Row& row, qint64& device) const;
    // The next rows after the pruning cursor.
    std::vector<Row> nextRows(int count);
    // Removes the row when its file has gone; answers whether it did.
    bool pruneRow(const Row& row);

    QString mPath;
    std::unique_ptr<SQLite::Database> mDb;
    // Prepared once, reused for every file; declared after the database so they go first.
    std::unique_ptr<SQLite::Statement> mLookup;
    std::unique_ptr<SQLite::Statement> mRemember;
    std::unique_ptr<SQLite::Statement> mForget;
    std::unique_ptr<SQLite::Statement> mScan;
    std::unique_ptr<SQLite::Statement> mForgetRow;
    std::unique_ptr<SQLite::Statement> mRefreshDevice;
    qint64 mPruneCursor = 0;
};

} // namespace cf
