#include "platform/files/exclusiveopen.h"

#include "platform/clock.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace cf {

namespace {

// File systems whose files may be written from other machines, where a lease taken here sees only this
// machine's openers (or where the kernel refuses leases in ways that look like "in use").
constexpr std::array<unsigned long, 11> kNetworkFileSystems = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE (sshfs and other user-space mounts)
    0x73757245, // Coda
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x00C36400, // Ceph
    0x01021997, // 9P
    0x47504653, // GPFS
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

qint64 nanoseconds(const struct timespec& time) {
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool onNetworkFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
    return std::find(kNetworkFileSystems.begin(), kNetworkFileSystems.end(), type) !=
           kNetworkFileSystems.end();
}

// Someone opening the file in the instant the lease is held makes the kernel signal the holder (SIGIO), whose
// default action would end the program. Nothing else here uses SIGIO; a handler someone installed is kept.
void ignoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

// A descriptor that is closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return mFd; }
    void close() {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

private:
    int mFd;
};

// Opens for reading without waiting: a lease someone else holds makes the open fail at once rather than
// wait for its break.
int openForProbe(const QByteArray& path) {
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

} // namespace

ExclusiveOpenProbe::ExclusiveOpenProbe(Leases leases) : mLeases(leases) {}

ExclusiveOpenProbe::Lease ExclusiveOpenProbe::tryLease(int fd, QString* error) const {
    if (mLeases == Leases::Never || onNetworkFileSystem(fd))
        return Lease::Unavailable;
    ignoreLeaseBreakSignal();
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return Lease::Granted;
    }
    // EAGAIN: another descriptor has the file open. EACCES: another owner's file, without the right to lease
    // any file. EINVAL: a file system without leases.
    if (errno == EAGAIN || errno == EBUSY) {
        setError(error, QStringLiteral("The file is open in another program"));
        return Lease::Refused;
    }
    return Lease::Unavailable;
}

bool ExclusiveOpenProbe::CanOpenExclusively(const QString& path, QString* error, qint64* quietInMs,
                                            Head* head) {
    return CanOpenExclusivelyRaw(QFile::encodeName(path), error, quietInMs, head);
}

bool ExclusiveOpenProbe::CanOpenExclusivelyRaw(const QByteArray& path, QString* error, qint64* quietInMs,
                                               Head* head) {
    qint64 quietIn = -1;
    const auto tellQuietIn = qScopeGuard([&] {
        if (quietInMs)
            *quietInMs = quietIn;
    });
    Descriptor fd(openForProbe(path));
    if (fd.get() < 0) {
        setError(error, systemError(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, QStringLiteral("Not a file"));
        return false;
    }
    const Lease lease = tryLease(fd.get(), error);
    if (lease == Lease::Refused)
        return false;
    // Only a file found free has its head read, on this descriptor, which is closed as the answer goes.
    const auto takeHead = [&] {
        if (head)
            readHead(fd.get(), info.st_size, *head);
        return true;
    };
    if (lease == Lease::Granted)
        return isQuiet(path, info, error, quietIn) && takeHead();

    // Without leases the file counts as settled once these looks have seen it unchanged for 2 s.
    const qint64 nowMs = clock().monotonicMs();
    qint64 unchangedSinceMs = nowMs;
    if (!remember(path, {info.st_size, nanoseconds(info.st_mtim), nowMs}, unchangedSinceMs)) {
        setError(error, QStringLiteral("The file is new or still changing"));
        quietIn = kSettleMs;
        return false;
    }
    if (nowMs - unchangedSinceMs < kSettleMs) {
        setError(error, QStringLiteral("The file has not been unchanged for 2 seconds yet"));
        quietIn = kSettleMs - (nowMs - unchangedSinceMs);
        return false;
    }
    return takeHead();
}

void ExclusiveOpenProbe::readHead(int fd, qint64 size, Head& head) {
    head.size = size;
    head.bytes.resize(std::clamp<qint64>(size, 0, Head::kBytes));
    qint64 done = 0;
    while (done < head.bytes.size()) {
        const ssize_t n =
            ::pread(fd, head.bytes.data() + done, static_cast<std::size_t>(head.bytes.size() - done),
                    static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    head.bytes.truncate(done);
}

bool ExclusiveOpenProbe::isQuiet(const QByteArray& path, const struct stat& info, QString* error,
                                 qint64& quietInMs) {
    if (mQuietMs <= 0)
        return true;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 writtenAgoMs = (nanoseconds(now) - nanoseconds(info.st_mtim)) / 1'000'000;
    if (writtenAgoMs >= mQuietMs)
        return true;
    const qint64 nowMs = clock().monotonicMs();
    qint64 unchangedSinceMs = nowMs;
    const bool unchanged = remember(path, {info.st_size, nanoseconds(info.st_mtim), nowMs}, unchangedSinceMs);
    const qint64 unchangedForMs = nowMs - unchangedSinceMs;
    if (unchanged && unchangedForMs >= mQuietMs)
        return true;
    setError(error, QStringLiteral("The file has changed within the last 2 seconds"));
    // Quiet by whichever comes first: its modification time (when that lies in the past) or these looks.
    quietInMs = mQuietMs - std::max(writtenAgoMs, unchangedForMs);
    return false;
}

qint64 ExclusiveOpenProbe::UnchangedForMs(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return 0;
    const qint64 nowMs = clock().monotonicMs();
    qint64 unchangedSinceMs = nowMs;
    remember(name, {info.st_size, nanoseconds(info.st_mtim), nowMs}, unchangedSinceMs);
    return nowMs - unchangedSinceMs;
}

bool ExclusiveOpenProbe::IsHeldByAnotherProgram(const QString& path, QString* error) {
    Descriptor fd(openForProbe(QFile::encodeName(path)));
    if (fd.get() < 0) {
        setError(error, systemError(errno));
        return true;
    }
    return tryLease(fd.get(), error) == Lease::Refused;
}

bool ExclusiveOpenProbe::remember(const QByteArray& path, const Look& now, qint64& unchangedSinceMs) {
    const auto found = mLooks.find(path);
    if (found != mLooks.end()) {
        if (found->size == now.size && found->modifiedNs == now.modifiedNs) {
            unchangedSinceMs = found->sinceMs;
            return true;
        }
        *found = now;
        return false;
    }
    mLooks.insert(path, now);
    if (mLooks.size() >= mSweepAt)
        forgetGoneFiles();
    return false;
}

void ExclusiveOpenProbe::forgetGoneFiles() {
    for (auto it = mLooks.begin(); it != mLooks.end();) {
        struct stat info {};
        if (::stat(it.key().constData(), &info) != 0 && errno == ENOENT)
            it = mLooks.erase(it);
        else
            ++it;
    }
    // Sweep again only once the memory has doubled, so that the sweeps cost a constant share of the looks.
    mSweepAt = std::max<qsizetype>(1024, mLooks.size() * 2);
}

} // namespace cf
