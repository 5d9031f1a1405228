/*
 * Lists and searches folders, takes paths apart, and reads and copies files. ListFolder() does the
 * one pass over a folder that FindFirst() and FirstMatchLength() build on. FindFirst() stores its
 * result under a handle, from which FindNext() and FoundIsFolder() answer until FindClose() drops
 * it. CopyFile() writes to a temporary name and renames it at the end, with small owner classes
 * cleaning up on each early return. The open searches and the last error text are shared by all
 * callers of the single instance and are not locked.
 */
#include "platform/helpers/filefunctions.h"

#include "platform/files/readingopen.h"
#include "platform/settings/folders.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cf {

namespace {

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : mFd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return mFd; }
    // Closes now and reports whether the close (which may flush) went well.
    bool close() {
        // The member is cleared before the close, so the destructor cannot close the same number
        // again after another open has been given it.
        const int fd = mFd;
        mFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() { close(); }

private:
    int mFd;
};

// Removes a temporary file unless told that it has been renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(QByteArray path) : mPath(std::move(path)) {}
    ~TemporaryName() {
        if (!mPath.isEmpty())
            ::unlink(mPath.constData());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    // An empty path tells the destructor that there is nothing left to remove.
    void release() { mPath.clear(); }

private:
    QByteArray mPath;
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// '*' any run of characters, '?' exactly one; both sides already case-folded.
bool wildcardMatch(QStringView pattern, QStringView name) {
    // starP is the place of the last '*' met and starN the point in the name where the text after
    // that star is being tried. Only the last star is ever retried, so no recursion is needed.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // Lets the star take one more character and tries the rest again. With "a*bc" and
            // "abbc", 'c' fails on the second 'b'; the star then takes the first 'b' and "bc" fits
            // the end.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the pattern's end may stand for nothing, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. An
// interrupted write is repeated; a write of zero bytes counts as failure, which keeps the loop
// from running forever.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

FileFunctions& FileFunctions::Instance() {
    static FileFunctions instance;
    return instance;
}

FileFunctions::FolderListing FileFunctions::ListFolder(const QString& pattern) const {
    QString folder = FilePath(pattern);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    QString mask = FileName(pattern);
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        mask = QStringLiteral("*");
    const QString foldedMask = mask.toCaseFolded();
    const bool everything = foldedMask == QLatin1String("*");

    FolderListing listing;
    DIR* found = ::opendir(QFile::encodeName(folder).constData());
    if (!found) {
        // A folder that is not there has nothing to read; one that is there and cannot be read is said so.
        if (errno != ENOENT && errno != ENOTDIR)
            listing.error = systemError(errno);
        return listing;
    }
    struct Found {
        FolderEntry entry;
        QString folded;
    };
    // Asked of the open folder, not of its path, so the numbers belong to the folder being read
    // even if the path is pointed elsewhere meanwhile.
    struct stat listed {};
    if (::fstat(::dirfd(found), &listed) == 0) {
        listing.device = static_cast<std::uint64_t>(listed.st_dev);
        listing.inode = static_cast<std::uint64_t>(listed.st_ino);
    }
    std::vector<Found> matches;
    // Decoded as the names are turned back into bytes, so a name's text always leads back to the same file
    // (QFile::decodeName would drop a leading byte-order mark); an error marks a name that is not UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It has to be zeroed before every call, since calls made for the entry before may have
        // set it. After an error, the entries gathered so far are still returned.
        errno = 0;
        const dirent* item = ::readdir(found);
        if (!item) {
            if (errno != 0)
                listing.error = systemError(errno);
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        // The listing's own note of each entry's type answers these without a look at the entry itself,
        // except on the few file systems whose listings leave the type out.
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            // Links are not followed here, so a link is still seen as a link below. An entry that
            // cannot be looked at, perhaps because it has just been removed, is left out.
            if (::fstatat(::dirfd(found), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(info.st_mode);
        }
        // Clears the error mark left by an earlier name, so that hasError() speaks of this name
        // alone.
        utf8.resetState();
        QString name = utf8(QByteArrayView(item->d_name));
        QString folded = name.toCaseFolded();
        // A name that is not UTF-8 has to match as well, with replacement characters standing for
        // its bad bytes.
        if (!everything && !wildcardMatch(foldedMask, folded))
            continue;
        // Never followed, but told: a station that put one there expects its files to be taken.
        if (type == DT_LNK) {
            if (!utf8.hasError())
                listing.links.push_back(std::move(name));
            continue;
        }
        // A named pipe would hold whoever opens it until a writer comes: such entries are only told.
        if (type != DT_REG && type != DT_DIR) {
            if (!utf8.hasError())
                listing.nonFiles.push_back({std::move(name), NonFileKind(DTTOIF(type))});
            continue;
        }
        if (utf8.hasError())
            listing.undecodable.push_back({QByteArray(item->d_name), type == DT_DIR});
        else
            matches.push_back({{std::move(name), type == DT_DIR}, std::move(folded)});
    }
    ::closedir(found);
    // Regardless of case, names that differ only by case in a fixed order. Each name is folded once rather
    // than at every comparison: folders of thousands of files are sorted at every check.
    std::sort(matches.begin(), matches.end(), [](const Found& a, const Found& b) {
        // The exact names decide a tie, since std::sort keeps no order among equals and "A.txt"
        // and "a.txt" could otherwise change places between runs.
        const int folded = QStringView(a.folded).compare(QStringView(b.folded));
        return folded != 0 ? folded < 0 : a.entry.name < b.entry.name;
    });
    listing.entries.reserve(matches.size());
    for (Found& each : matches)
        listing.entries.push_back(std::move(each.entry));
    std::sort(listing.links.begin(), listing.links.end());
    std::sort(listing.nonFiles.begin(), listing.nonFiles.end(),
              [](const NonFileEntry& a, const NonFileEntry& b) { return a.name < b.name; });
    std::sort(listing.undecodable.begin(), listing.undecodable.end(),
              [](const RawFolderEntry& a, const RawFolderEntry& b) { return a.name < b.name; });
    return listing;
}

bool FileFunctions::FileExists(const QString& path) const {
    // QFileInfo follows symbolic links, so a link to a file counts as a file here, although
    // ListFolder() keeps links apart.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool FileFunctions::FolderExists(const QString& path) const {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool FileFunctions::CreateFolder(const QString& path, int /*flags*/) const {
    if (path.isEmpty())
        return false;
    // The result of mkpath is not used: what counts is that the folder is there afterwards,
    // whoever made it.
    QDir().mkpath(path);
    return FolderExists(path);
}

// Reads the whole folder at once, so later changes on disk do not show in the search. An
// unreadable folder looks like one without matches; ListFolder() gives the reason. A search stays
// in memory until FindClose(), even after its last name has been given.
QString FileFunctions::FindFirst(const QString& pattern, int /*flags*/, long& handle) {
    handle = 0;
    Search search{ListFolder(pattern).entries, 0};
    if (search.entries.empty())
        return {};
    // Counted up before use, so the first handle is 1 and 0 stays free to mean that there is no
    // search.
    handle = ++mLastHandle;
    const QString first = search.entries.front().name;
    // next is the index of the name to give next; the name given last is therefore at next - 1,
    // where FoundIsFolder() looks.
    search.next = 1;
    mSearches.emplace(handle, std::move(search));
    return first;
}

QString FileFunctions::FindNext(long handle) {
    const auto found = mSearches.find(handle);
    // At the end next is left as it is, so FoundIsFolder() still answers for the last name.
    if (found == mSearches.end() || found->second.next >= found->second.entries.size())
        return {};
    return found->second.entries[found->second.next++].name;
}

bool FileFunctions::FoundIsFolder(long handle) const {
    const auto found = mSearches.find(handle);
    if (found == mSearches.end() || found->second.next == 0 ||
        found->second.next > found->second.entries.size())
        return false;
    return found->second.entries[found->second.next - 1].isFolder;
}

void FileFunctions::FindClose(long handle) {
    mSearches.erase(handle);
}

qint64 FileFunctions::FileLength(const QString& path) const {
    if (path.isEmpty())
        return -1;
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

qint64 FileFunctions::FirstMatchLength(const QString& pattern) const {
    if (pattern.isEmpty())
        return -1;
    QString folder = FilePath(pattern);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    // The listing carries no sizes, so each file is looked at again; one that has vanished since
    // is passed over for the next match.
    for (const FolderEntry& entry : ListFolder(pattern).entries) {
        if (entry.isFolder)
            continue;
        const QFileInfo info(folder + QLatin1Char('/') + entry.name);
        if (info.isFile())
            return info.size();
    }
    return -1;
}

QString FileFunctions::FileName(const QString& path) const {
    // Without a '/', lastIndexOf gives -1 and the whole path is the name; a path that ends in '/'
    // has an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileFunctions::FileTitle(const QString& path) const {
    const QString name = FileName(path);
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString FileFunctions::FileExtension(const QString& path) const {
    const QString name = FileName(path);
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString FileFunctions::FilePath(const QString& path, int /*flags*/) const {
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString FileFunctions::ParentFolder(const QString& path) const {
    QString folder = path;
    // Without this, "/a/b/" would give "/a/b" rather than "/a". One character is always kept, so
    // that the root stays "/" and gives an empty parent.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder == QLatin1String("/") ? QString() : FilePath(folder);
}

QString FileFunctions::PathWithoutExtension(const QString& path) const {
    const QString extension = FileExtension(path);
    const QString name = FileName(path);
    // The point is tested rather than the extension, because "a." has an empty extension but still
    // a point to cut: it gives "a". ".profile" comes back unchanged.
    if (name.lastIndexOf(QLatin1Char('.')) <= 0)
        return path;
    return path.left(path.size() - extension.size() - 1);
}

QString FileFunctions::SpecialFolder(int id) const {
    switch (id) {
    case CommonAppData:
        return Folders::commonAppData();
    case WindowsFolder:
        return Folders::windowsFolder();
    default:
        return {};
    }
}

FileDateTimes FileFunctions::FileDateTime(const QString& path) const {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    QDateTime created = info.birthTime();
    // Some file systems record no creation time; the last change of the file's metadata then takes
    // its place.
    if (!created.isValid())
        created = info.metadataChangeTime();
    return {created, info.lastModified(), info.lastRead()};
}

bool FileFunctions::CopyFile(const QString& source, const QString& destination, const QString& /*caption*/,
                             quintptr /*ownerWindow*/, bool /*confirm*/, bool /*showProgress*/,
                             int /*flags*/) {
    // Cleared first, so that after a successful copy no older reason is left in LastError().
    mLastError.clear();
    const auto fail = [this](const QString& why) {
        mLastError = why;
        return false;
    };

    // A named pipe in a file's place would hold the open until a writer comes: it is not waited on.
    const ReadingFile in = ReadingFile::open(source, false);
    if (!in.isOpen()) {
        if (in.errorCode() == ELOOP)
            return fail(QStringLiteral("The source is a symbolic link"));
        return fail(in.errorCode() != 0 ? systemError(in.errorCode())
                                        : QStringLiteral("The source is not a file"));
    }
    // Taken from the open descriptor, so mode and times belong to the same file as the bytes read
    // below.
    struct stat sourceStat {};
    if (::fstat(in.fd(), &sourceStat) != 0)
        return fail(systemError(errno));

    QString folder = FilePath(destination);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    if (!FolderExists(folder))
        return fail(QStringLiteral("The destination folder does not exist"));

    // The temporary name lies in the destination's own folder because a rename cannot cross file
    // systems. "/a/b.txt" is written as "/a/.b.txt." and six characters; IsUnfinishedCopyName()
    // has to be kept in step with this form.
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + FileName(destination)) + ".XXXXXX";
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0)
        return fail(systemError(errno));
    // Made only now, because mkostemp has just written the final characters into the array. From
    // here on each early return removes the temporary file.
    TemporaryName cleanup(temporary);

    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(systemError(errno));
        if (got == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(got)))
            return fail(systemError(errno));
    }
    // Set only after the last write, which would otherwise move the modification time on to now.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    // The sync follows the mode and times so that they reach the disk too, and all of it comes
    // before the rename, so a crash cannot leave the destination's name on incomplete bytes. The
    // close is checked because some file systems report a failed write only then. The mask keeps
    // the read, write and execute bits and drops set-user-ID and the like.
    if (::fchmod(out.get(), sourceStat.st_mode & 0777) != 0 || ::futimens(out.get(), times) != 0 ||
        ::fsync(out.get()) != 0 || !out.close())
        return fail(systemError(errno));
    if (::rename(temporary.constData(), QFile::encodeName(destination).constData()) != 0)
        return fail(systemError(errno));
    // The temporary name is gone after the rename, so nothing may be unlinked under it any more.
    cleanup.release();

    // The rename itself lasts only once the folder's entry is on disk.
    UniqueFd directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The outcome of this sync is not reported: the destination already holds the new file.
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return true;
}

bool FileFunctions::IsUnfinishedCopyName(const QString& name) {
    // mkostemp's six characters are letters and digits.
    static const QRegularExpression pattern(QStringLiteral("^\\.[^/]+\\.[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

QString FileFunctions::ReadTextFile(const QString& path) const {
    QFile file;
    if (!ReadingFile::openInto(file, path))
        return {};
    return decodeText(file.readAll());
}

} // namespace cf
