/*
 * Opens a path for reading without waiting, checks through the descriptor that it is a regular
 * file, and only then stores the descriptor in a ReadingFile. Any other outcome gives an object
 * that is not open and carries an error text. The descriptor has one owner at a time: moving,
 * release and handTo pass it on and leave -1 behind, which the destructor skips.
 */
#include "platform/files/readingopen.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cf {

ReadingFile ReadingFile::open(const QString& path, bool followLinks) {
    return open(QFile::encodeName(path), followLinks);
}

ReadingFile ReadingFile::open(const QByteArray& path, bool followLinks) {
    ReadingFile file;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    int fd = path.isEmpty() ? -1 : ::open(path.constData(), flags);
    // No open was tried, so errno would still hold whatever an earlier call left there.
    if (path.isEmpty())
        errno = ENOENT;
    if (fd < 0) {
        file.mErrorCode = errno;
        // When links are followed, ELOOP means too many of them on the way, so the system's own
        // text is used then.
        file.mError = file.mErrorCode == ELOOP && !followLinks
                          ? QStringLiteral("It is a symbolic link, not a file")
                          : QString::fromLocal8Bit(std::strerror(file.mErrorCode));
        return file;
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the answer is about what was opened even if the path
    // has been replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        file.mErrorCode = errno;
        file.mError = QString::fromLocal8Bit(std::strerror(file.mErrorCode));
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.mError = QStringLiteral("It is ") + NonFileKind(info.st_mode) + QStringLiteral(", not a file");
        ::close(fd);
        return file;
    }
    // Reads of a regular file never wait for a writer; the flag only mattered for the open.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Set only after the checks: until here the destructor knows of no descriptor, so the early
    // returns close it themselves.
    file.mFd = fd;
    file.mSize = info.st_size;
    return file;
}

ReadingFile::ReadingFile(ReadingFile&& other) noexcept
    : mFd(std::exchange(other.mFd, -1)), mSize(other.mSize), mErrorCode(other.mErrorCode),
      mError(std::move(other.mError)) {}

ReadingFile& ReadingFile::operator=(ReadingFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = std::exchange(other.mFd, -1);
        mSize = other.mSize;
        mErrorCode = other.mErrorCode;
        mError = std::move(other.mError);
    }
    return *this;
}

ReadingFile::~ReadingFile() {
    if (mFd >= 0)
        ::close(mFd);
}

int ReadingFile::release() {
    return std::exchange(mFd, -1);
}

bool ReadingFile::handTo(QFile& file) {
    if (!isOpen() || !file.open(mFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    // Cleared only once file has taken the descriptor and will close it; otherwise it would be
    // closed twice.
    mFd = -1;
    return true;
}

bool ReadingFile::openInto(QFile& file, const QString& path) {
    return open(path).handTo(file);
}

QString NonFileKind(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("something other than a file");
}

} // namespace cf
