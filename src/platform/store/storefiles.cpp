#include "platform/store/storefiles.h"

#include "platform/files/contentdigest.h"
#include "platform/store/chunkfanout.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cf {

namespace {

// Small enough that a chunk stays in the processor's cache from its read to its write and its digest.
constexpr qint64 kChunk = ChunkFanOut::kChunk;
// A copy from about this size on has its digest and measure worked out beside it, on threads of their own.
constexpr qint64 kThreadedCopyBytes = 2 * kChunk;

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Removes the partial file unless the write was completed.
class PartialFile {
public:
    explicit PartialFile(QString path) : mPath(std::move(path)) {}
    ~PartialFile() {
        if (!mKept) {
            QFile::remove(mPath);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void keep() { mKept = true; }

private:
    QString mPath;
    bool mKept = false;
};

} // namespace

qint64 writeDurably(QIODevice& source, const QString& target, qint64 expectedSize, const CopyHooks& hooks) {
    // Unbuffered, so that a failed write leaves the system's own reason ("No space left on device") in errno.
    auto file = std::make_unique<QFile>(target);
    QFile& out = *file;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        throw StoreError("Could not create '" + target + "': " + out.errorString());
    }
    PartialFile partial(target);
    const qint64 total = expectedSize >= 0 ? expectedSize : source.size();
    // What is learnt from the bytes on the way (the digest, a measure) is learnt beside the copy, on threads
    // of its own, once the copy is long enough to be worth them.
    std::vector<ChunkFanOut::Reader> readers;
    if (hooks.digest) {
        ContentDigest* digest = hooks.digest;
        readers.emplace_back([digest](const char* bytes, qint64 size) { digest->add(bytes, size); });
    }
    if (hooks.alsoRead) {
        readers.push_back(hooks.alsoRead);
    }
    ChunkFanOut fanOut(std::move(readers), total >= kThreadedCopyBytes);
    qint64 done = 0;
    for (;;) {
        char* buffer = fanOut.next();
        // At most one byte beyond the declared size is read, and none of it is written: a source that runs
        // on is stopped there, however much more it holds.
        const qint64 wanted = expectedSize >= 0 ? std::min(kChunk, expectedSize - done + 1) : kChunk;
        const qint64 got = source.read(buffer, wanted);
        if (got < 0) {
            throw SourceUnreadable("Could not read the audio: " + source.errorString());
        }
        if (got == 0) {
            break;
        }
        if (expectedSize >= 0 && done + got > expectedSize) {
            throw FileRefused("The audio holds more bytes than it declares");
        }
        if (hooks.failWrite && hooks.failWrite(done)) {
            throw StoreError("Could not write '" + target + "': input/output error");
        }
        errno = 0;
        if (out.write(buffer, got) != got) {
            throw StoreError("Could not write '" + target +
                             "': " + (errno != 0 ? systemError() : out.errorString()));
        }
        fanOut.handOver(got);
        done += got;
        if (hooks.progress && !hooks.progress(done, total)) {
            throw StoreError("The import was cancelled");
        }
    }
    fanOut.finish();
    if (expectedSize >= 0 && done != expectedSize) {
        throw FileRefused("The audio holds fewer bytes than it declares");
    }
    if (hooks.unflushed) {
        // Its writing to the disk starts now, without waiting for it, so that the flush later finds it
        // done or under way while the next files are copied.
        ::sync_file_range(out.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
        partial.keep();
        *hooks.unflushed = std::move(file);
        return done;
    }
    flushFile(out, target);
    out.close();
    partial.keep();
    return done;
}

bool isAudioExtension(const QString& extension) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]{1,8}")));
    return pattern.match(extension).hasMatch();
}

QString incomingAudioName(int number, const QString& extension) {
    const quint64 token = QRandomGenerator::global()->generate64();
    return kIncomingAudioPrefix + QString::number(number) + '-' + QString::number(token, 36) + '.' +
           extension;
}

bool isIncomingAudioName(const QString& name, int number, const QString& extension) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(kIncomingAudioPrefix) +
                                            QStringLiteral("([1-9][0-9]*)-[0-9a-z]{1,13}\\.(.*)")));
    const QRegularExpressionMatch match = shape.match(name);
    return match.hasMatch() && match.capturedView(1) == QString::number(number) &&
           match.capturedView(2) == extension && isAudioExtension(extension);
}

void flushFile(QFile& file, const QString& path) {
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        flushFailed(path, errno);
    }
}

void flushFailed(const QString& path, int error) {
    throw StoreError("Could not store '" + path +
                     "' on the disk: " + QString::fromLocal8Bit(std::strerror(error)));
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StoreError("Could not open the folder '" + folder + "': " + systemError());
    }
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) {
        throw StoreError("Could not store the folder '" + folder + "' on the disk: " + systemError());
    }
}

void renameInto(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw StoreError("Could not rename '" + from + "' to '" + to + "': " + systemError());
    }
}

namespace {

bool sameAsSeen(const FileLook& now, const FileLook& seen) {
    return now.exists == seen.exists && (!now.exists || now.identity == seen.identity);
}

// The same file with the same bytes, by everything but its change time, which the rename itself moves.
bool sameMovedFile(const FileLook& now, const FileLook& seen) {
    return now.exists && seen.exists && now.identity.device == seen.identity.device &&
           now.identity.inode == seen.identity.inode && now.identity.size == seen.identity.size &&
           now.identity.modifiedNs == seen.identity.modifiedNs;
}

[[noreturn]] void changedMeanwhile(const QString& from, const QString& to) {
    QFile::remove(from);
    throw ChangedMeanwhile("'" + to + "' was changed by another program while it was being replaced");
}

bool renameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

void replaceIfUnchanged(const QString& from, const QString& to, const FileLook& expected) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (!expected.exists) {
        // Nothing was there: a file that appeared meanwhile is somebody else's.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            changedMeanwhile(from, to);
        if (!renameUnsupported(errno))
            throw StoreError("Could not rename '" + from + "' to '" + to + "': " + systemError());
    } else {
        // Looked at whole, then swapped in one step, and the file swapped out looked at again: a save that
        // slips in between the look and the swap is found (the swap itself moves only the change time), and
        // put back.
        if (!sameAsSeen(FileLook::atRaw(target), expected))
            changedMeanwhile(from, to);
        const FileLook ours = FileLook::atRaw(source);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            if (sameMovedFile(FileLook::atRaw(source), expected)) {
                QFile::remove(from);
                return;
            }
            // Put back only while the target is still our file: a save by rename since is newer still.
            if (sameMovedFile(FileLook::atRaw(target), ours))
                ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
            changedMeanwhile(from, to);
        }
        if (!renameUnsupported(errno))
            throw StoreError("Could not rename '" + from + "' to '" + to + "': " + systemError());
    }
    // A file system without those renames: looked at just before.
    if (!sameAsSeen(FileLook::atRaw(target), expected))
        changedMeanwhile(from, to);
    renameInto(from, to);
}

void renameDurably(const QString& from, const QString& to) {
    renameInto(from, to);
    syncFolder(QFileInfo(to).absolutePath());
}

} // namespace cf
