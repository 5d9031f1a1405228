#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

namespace cf {

// The three stamps of a file, in local time; invalid when the file could not be read.
struct FileDateTimes {
    QDateTime Created;
    QDateTime LastModified;
    QDateTime LastAccessed;
};

// The family's file helper library: one shared instance, created on first use, used from the user-interface
// thread. Paths are native ('/'); the folders it returns carry no trailing '/' (the root folder is "/").
// A leading point marks a hidden file, not an extension: ".profile" has the title ".profile" and no
// extension.
class FileFunctions {
public:
    enum SpecialFolderId { CommonAppData = 35, WindowsFolder = 36 };

    static FileFunctions& Instance();

    // True for a file (not a folder) of exactly that name: '*' and '?' are characters of the name, as
    // Linux allows them in file names, never wildcards.
    bool FileExists(const QString& path) const;
    bool FolderExists(const QString& path) const;
    // True when the folder exists afterwards; missing parents are made too.
    bool CreateFolder(const QString& path, int flags = 0) const;

    // One entry of a folder listing.
    struct FolderEntry {
        QString name;
        bool isFolder = false;
    };
    // An entry whose name is not valid UTF-8 (legacy names from Windows shares and archive tools): no text
    // leads back to it, so it is reached only through its name's bytes.
    struct RawFolderEntry {
        QByteArray name;
        bool isFolder = false;
    };
    // An entry that is neither a file, a folder nor a link (a named pipe, a socket, a device): never opened.
    struct NonFileEntry {
        QString name;
        QString kind; // as NonFileKind says it
    };
    struct FolderListing {
        std::vector<FolderEntry> entries;
        std::vector<RawFolderEntry> undecodable; // in the order of their bytes
        std::vector<QString> links;              // symbolic links matching the pattern, never followed
        std::vector<NonFileEntry> nonFiles;      // matching the pattern, with names that are valid UTF-8
        // Why the folder could not be listed, or only in part; empty when it was (or when it does not exist).
        QString error;
        // The folder listed, as the file system knows it (whatever path led there); zeros when not listed.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    // The entries of one folder matching the pattern's last part, as FindFirst and FindNext give them, with
    // the names that are not valid UTF-8 kept apart and the reason when the folder could not be read.
    FolderListing ListFolder(const QString& pattern) const;

    // A search over one folder: the names (not paths) matching the pattern's last part, '*' and '?' as on
    // Windows and regardless of case ("*.*" matches every name, with or without a point). Names come sorted
    // regardless of case so that runs repeat; "." and ".." and symbolic links are left out, so a walk never
    // follows a link out of the folder, and so are names that are not valid UTF-8 (ListFolder gives them).
    // handle receives 0 when nothing matched (nothing to close).
    QString FindFirst(const QString& pattern, int flags, long& handle);
    // The next name, empty at the end.
    QString FindNext(long handle);
    // Whether the name the search gave last is a folder, as the listing saw it (no further look at the disk).
    bool FoundIsFolder(long handle) const;
    // Ends a search; an unknown or 0 handle is ignored.
    void FindClose(long handle);

    // Bytes of the file of exactly that name ('*' and '?' taken as characters); -1 when there is no such
    // file.
    qint64 FileLength(const QString& path) const;
    // Bytes of the first file (in FindFirst's order) whose name matches the pattern's last part, '*' and '?'
    // as in FindFirst; -1 when no file matches. Only for callers that mean a pattern.
    qint64 FirstMatchLength(const QString& pattern) const;

    QString FileName(const QString& path) const;                // "c.tar.gz" of "/a/b/c.tar.gz"
    QString FileTitle(const QString& path) const;               // "c.tar"
    QString FileExtension(const QString& path) const;           // "gz"; empty when none
    QString FilePath(const QString& path, int flags = 0) const; // "/a/b"
    // The folder above the given one: "/a" of "/a/b" and of "/a/b/".
    QString ParentFolder(const QString& path) const;
    QString PathWithoutExtension(const QString& path) const; // "/a/b/c.tar"

    // 35: the common application-data folder; 36: the folder that stands for the Windows folder; else empty.
    QString SpecialFolder(int id) const;

    // The file's stamps; callers use LastModified.
    FileDateTimes FileDateTime(const QString& path) const;

    // Copies source to destination, replacing it, all or nothing: the bytes go to a temporary name in the
    // destination's folder, are synced and then renamed over the destination, so no reader ever sees a
    // partial file. A source that is a symbolic link is refused. The copy keeps the source's last-modified
    // time, as copies on Windows do. The caption, window and flags are the callers' (no dialog is shown
    // here). On failure, LastError() says why.
    bool CopyFile(const QString& source, const QString& destination, const QString& caption = {},
                  quintptr ownerWindow = 0, bool confirm = false, bool showProgress = false, int flags = 4);
    QString LastError() const { return mLastError; }
    // True for the name CopyFile gives the bytes of a destination until they are whole: ".", the
    // destination's name, "." and six letters or digits. A copy cut short by a crash (no clean-up runs then)
    // stays behind under such a name, for whoever owns its folder to remove.
    static bool IsUnfinishedCopyName(const QString& name);

    // The whole text: UTF-8 (a byte-order mark is dropped; UTF-16 with its mark is read too), else
    // Windows-1252 as files brought over from Windows are; empty when the file is missing.
    QString ReadTextFile(const QString& path) const;

    FileFunctions(const FileFunctions&) = delete;
    FileFunctions& operator=(const FileFunctions&) = delete;

private:
    FileFunctions() = default;

    struct Search {
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
    };
    std::map<long, Search> mSearches;
    long mLastHandle = 0;
    QString mLastError;
};

} // namespace cf
