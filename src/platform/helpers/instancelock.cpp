/*
 * Holds an exclusive flock through one descriptor: the constructor tries for it and the
 * destructor's close lets it go.
 */
#include "platform/helpers/instancelock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cf {

InstanceLock::InstanceLock(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    mFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (mFd < 0)
        return;
    int result;
    do {
        result = ::flock(mFd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        mState = State::Held;
        return;
    }
    // The state is taken from errno first, since close may overwrite it; a descriptor without the
    // lock is not kept.
    mState = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
    ::close(mFd);
    mFd = -1;
}

InstanceLock::~InstanceLock() {
    if (mFd >= 0)
        ::close(mFd);
}

} // namespace cf
