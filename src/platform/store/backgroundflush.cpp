/*
 * Runs fsync on one worker thread, started by the first file handed over. Files wait in a queue
 * guarded by mMutex, while each Pending has its own lock for its result, so waiting for one file
 * does not block handing over another.
 */
#include "platform/store/backgroundflush.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cf {

BackgroundFlush::~BackgroundFlush() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        const std::lock_guard lock(mMutex);
        mLeaving = true;
    }
    mWork.notify_all();
    if (mThread.joinable())
        mThread.join();
    // Whatever was not flushed (nobody waits for it any more) only has its descriptor closed.
    for (const std::shared_ptr<Pending>& pending : mQueue)
        ::close(pending->fd);
}

std::shared_ptr<BackgroundFlush::Pending> BackgroundFlush::start(int fd) {
    // The caller may close fd at once; the duplicate keeps the file open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    auto pending = std::make_shared<Pending>(own);
    try {
        const std::lock_guard lock(mMutex);
        if (!mThread.joinable())
            mThread = std::thread([this] { serve(); });
        mQueue.push_back(pending);
    } catch (...) {
        ::close(own);
        return nullptr;
    }
    mWork.notify_one();
    return pending;
}

int BackgroundFlush::wait(Pending& pending) {
    std::unique_lock lock(pending.mutex);
    pending.finished.wait(lock, [&] { return pending.done; });
    return pending.error;
}

void BackgroundFlush::serve() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock lock(mMutex);
            mWork.wait(lock, [&] { return mLeaving || !mQueue.empty(); });
            // Leaving comes first, even with files queued.
            if (mLeaving)
                return;
            pending = std::move(mQueue.front());
            mQueue.pop_front();
        }
        int error = 0;
        while (::fsync(pending->fd) != 0) {
            if (errno != EINTR) {
                // Saved before close, which may change errno.
                error = errno;
                break;
            }
        }
        ::close(pending->fd);
        {
            const std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->error = error;
        }
        pending->finished.notify_all();
    }
}

} // namespace cf
