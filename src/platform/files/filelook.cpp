/*
 * Turns one lstat of a path into a FileLook and hashes the identity it yields, so that identities
 * can key a hash table. A text path is encoded and goes on to the byte form; an empty path or a
 * failed lstat gives the default look, whose exists is false.
 */
#include "platform/files/filelook.h"

#include <QFile>
#include <functional>
#include <sys/stat.h>

namespace cf {

// Mixes in the same five fields that operator== compares, so equal identities hash alike; a field
// added to one belongs in the other.
std::size_t FileIdentityHash::operator()(const FileIdentity& id) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(id.inode);
    const auto mix = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(id.device);
    mix(static_cast<std::uint64_t>(id.size));
    mix(static_cast<std::uint64_t>(id.modifiedNs));
    mix(static_cast<std::uint64_t>(id.changedNs));
    return seed;
}

FileLook FileLook::at(const QString& path) {
    return path.isEmpty() ? FileLook() : atRaw(QFile::encodeName(path));
}

FileLook FileLook::atRaw(const QByteArray& path) {
    FileLook look;
    struct stat info {};
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0)
        return look;
    look.exists = true;
    look.isRegularFile = S_ISREG(info.st_mode);
    look.isSymLink = S_ISLNK(info.st_mode);
    look.mode = info.st_mode;
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    look.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
    return look;
}

QDateTime FileLook::modified() const {
    // The division drops what is below a millisecond: 1'999'999 ns becomes 1 ms.
    return exists ? QDateTime::fromMSecsSinceEpoch(identity.modifiedNs / 1'000'000) : QDateTime();
}

} // namespace cf
