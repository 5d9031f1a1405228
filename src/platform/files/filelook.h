#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace cf {

// Who a file is: any write changes the size or the modification time, and any change at all (a write, a
// touch, a rename, a new link) moves the change time, which no program can set back. A path with all of these
// unchanged still holds the file that was looked at; a path whose identity moved holds another file, or the
// same one changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept;
};

// One look at a path (lstat: a symbolic link is seen as the link, never its target).
struct FileLook {
    bool exists = false;
    bool isRegularFile = false;
    bool isSymLink = false;
    // The file's type and permissions as the file system gives them (st_mode); 0 when it is missing.
    std::uint32_t mode = 0;
    FileIdentity identity;

    // The modification time in local time; invalid when the file is missing. Made only when asked for: the
    // conversion to local time costs more than the look itself.
    QDateTime modified() const;

    static FileLook at(const QString& path);
    // The same by the path's bytes, as the file system holds them (a name that is not valid UTF-8).
    static FileLook atRaw(const QByteArray& path);
};

} // namespace cf
