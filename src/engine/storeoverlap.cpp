/*
 * Decides whether a watched folder overlaps the cart store's own folders. StoreFolderWatchedBy
 * compares resolved paths first, then has StoreFolders compare device and inode, and last look for
 * the store's own file names; the first match is the answer. StoreFolders notes the store's
 * folders in its constructor, so one object can judge many folders, from a listing or from the
 * disk.
 */
#include "engine/storeoverlap.h"

#include "platform/store/playoutaudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace cf {

namespace {

// The canonical path is empty for a folder that does not exist; the cleaned absolute path then
// stands in, with links not followed.
QString resolved(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// True when inner is outer or lies below it.
bool within(const QString& inner, const QString& outer) {
    // The root needs its own test: it already ends in the slash that the next test expects after
    // the prefix.
    if (inner == outer || outer == QLatin1String("/"))
        return true;
    // The slash keeps /store/audio2 from counting as below /store/audio. As inner starts with
    // outer and differs from it, it is longer, so the index is in range.
    return inner.startsWith(outer) && inner.at(outer.size()) == QLatin1Char('/');
}

QString quoted(const QString& text, QChar quote) {
    return quote + text + quote;
}

StoreOverlap byPath(const QString& watched, const IPlayoutAudio& store) {
    const QString folder = resolved(watched);
    const QString audio = store.AudioFolder();
    if (!audio.isEmpty()) {
        const QString audioFolder = resolved(audio);
        if (within(folder, audioFolder) || within(audioFolder, folder))
            return {StoreOverlap::Kind::ByPath, audio, {}};
    }
    const QString data = store.DataFolder();
    // Tested one way only: a watched folder below the data folder is no overlap by path.
    if (!data.isEmpty() && within(resolved(data), folder))
        return {StoreOverlap::Kind::ByPath, data, {}};
    return {};
}

} // namespace

QString StoreOverlap::described(QChar quote) const {
    switch (kind) {
    case Kind::ByPath:
        return QStringLiteral("is, holds or lies inside the Trackvault's folder ") +
               quoted(storeFolder, quote);
    case Kind::SameFolder:
        return QStringLiteral("is the Trackvault's folder ") + quoted(storeFolder, quote) +
               QStringLiteral(" reached by another path");
    case Kind::HoldsStoreFile:
        return QStringLiteral("holds ") + quoted(storeFile, quote) +
               QStringLiteral(", a file of a Trackvault's own folder");
    case Kind::None:
        break;
    }
    return {};
}

// A folder that cannot be examined is left out, so sameFolder cannot match it.
StoreFolders::StoreFolders(const IPlayoutAudio& store) : mOwnFiles(store.OwnFileNames()) {
    for (const QString& path : {store.AudioFolder(), store.DataFolder()}) {
        struct stat info {};
        if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            mFolders.push_back(
                {path, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
    }
}

StoreOverlap StoreFolders::sameFolder(std::uint64_t device, std::uint64_t inode) const {
    for (const Known& known : mFolders) {
        if (known.device == device && known.inode == inode)
            return {StoreOverlap::Kind::SameFolder, known.path, {}};
    }
    return {};
}

StoreOverlap StoreFolders::of(const FileFunctions::FolderListing& listing) const {
    // With an inode of 0 the identity test is skipped and the names alone decide.
    if (listing.inode != 0) {
        if (StoreOverlap same = sameFolder(listing.device, listing.inode))
            return same;
    }
    for (const FileFunctions::FolderEntry& entry : listing.entries) {
        if (!entry.isFolder && mOwnFiles.contains(entry.name))
            return {StoreOverlap::Kind::HoldsStoreFile, {}, entry.name};
    }
    return {};
}

StoreOverlap StoreFolders::at(const QString& folder) const {
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    // A folder out of reach counts as no overlap.
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    if (StoreOverlap same =
            sameFolder(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)))
        return same;
    for (const QString& name : mOwnFiles) {
        struct stat file {};
        // lstat does not follow links, so a symbolic link bearing one of these names does not
        // count.
        if (::lstat((path + '/' + QFile::encodeName(name)).constData(), &file) == 0 && S_ISREG(file.st_mode))
            return {StoreOverlap::Kind::HoldsStoreFile, {}, name};
    }
    return {};
}

StoreOverlap StoreFolderWatchedBy(const QString& watched, const IPlayoutAudio& store) {
    // An empty path would otherwise resolve to the current folder.
    if (watched.trimmed().isEmpty())
        return {};
    if (StoreOverlap overlap = byPath(watched, store))
        return overlap;
    return StoreFolders(store).at(watched);
}

} // namespace cf
