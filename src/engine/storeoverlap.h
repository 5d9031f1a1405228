#pragma once

#include "platform/helpers/filefunctions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace cf {

class IPlayoutAudio;

// How a folder is the cart store's, so that none of its files is ever taken as a source.
struct StoreOverlap {
    enum class Kind {
        None,
        // By its path: it is, lies inside or holds the store's folder (links followed).
        ByPath,
        // The file system's own folder of the store's, reached by another path (a bind mount, a share
        // mounted twice): the same device and inode.
        SameFolder,
        // It holds a file only a store's own folders hold (its database, the mark of its audio folder): a
        // store's folder however it is reached, this store's or another profile's.
        HoldsStoreFile,
    };
    Kind kind = Kind::None;
    QString storeFolder; // ByPath and SameFolder: the store's folder
    QString storeFile;   // HoldsStoreFile: the name of the file it holds

    explicit operator bool() const { return kind != Kind::None; }
    // What the folder is, to follow "it " in a line: names quoted with the quote given.
    QString described(QChar quote) const;
};

// The store's folders as the file system knows them, looked at once, so that a folder is told for what it
// is rather than by the path that leads to it. A store folder that cannot be looked at (a share out of
// reach) is known by its files alone.
class StoreFolders {
public:
    explicit StoreFolders(const IPlayoutAudio& store);

    // A folder just listed (its listing says what it holds and which folder it is).
    StoreOverlap of(const FileFunctions::FolderListing& listing) const;
    // A folder looked at on the disk.
    StoreOverlap at(const QString& folder) const;

private:
    struct Known {
        QString path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    StoreOverlap sameFolder(std::uint64_t device, std::uint64_t inode) const;

    std::vector<Known> mFolders;
    QStringList mOwnFiles;
};

// The store's folder that a watched folder would take its files from: the folder is, lies inside or holds
// the store's audio folder, or is or holds the store's data folder (its database), by path (links followed);
// or it is one of the store's folders, or a store's by the files it holds, whatever path reaches it.
StoreOverlap StoreFolderWatchedBy(const QString& watched, const IPlayoutAudio& store);

} // namespace cf
