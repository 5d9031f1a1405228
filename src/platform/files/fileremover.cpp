#include "platform/files/fileremover.h"

#include "platform/files/filemoves.h"

#include <system_error>

namespace cf {

FileRemover::~FileRemover() {
    {
        const std::lock_guard lock(mMutex);
        mLeaving = true;
    }
    mWork.notify_all();
    // The thread finishes the deletions asked for before it leaves: each was asked for because its file is
    // on its cart for good.
    if (mThread.joinable())
        mThread.join();
}

FileRemover::Done FileRemover::removeNow(const Asked& asked) const {
    if (mBeforeEach)
        mBeforeEach();
    // Looked at as close to the deletion as can be: a file written to or replaced since it was imported is
    // not the one on the cart.
    const FileLook now = FileLook::at(asked.path);
    if (!now.exists)
        return {Outcome::Gone, {}};
    if (now.identity != asked.expected)
        return {Outcome::Changed, {}};
    QString error;
    if (DeleteFile(asked.path, &error))
        return {Outcome::Deleted, {}};
    return {Outcome::Failed, error};
}

void FileRemover::remove(const QString& path, const FileIdentity& expected) {
    Asked asked{path, expected};
    {
        const std::lock_guard lock(mMutex);
        if (!mThread.joinable()) {
            try {
                mThread = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                // No thread to be had (and none ever was, so each deletion asked for before was made here
                // too): deleted here and now.
            }
        }
        if (mThread.joinable()) {
            mQueue.push_back(std::move(asked));
            ++mAsked;
            mWork.notify_one();
            return;
        }
    }
    Done done = removeNow(asked);
    const std::lock_guard lock(mMutex);
    mDone.push_back(std::move(done));
    ++mAsked;
}

std::vector<FileRemover::Done> FileRemover::take(bool wait) {
    std::unique_lock lock(mMutex);
    if (wait)
        mFinished.wait(lock, [&] { return mDone.size() == mAsked; });
    std::vector<Done> done = std::exchange(mDone, {});
    mAsked -= done.size();
    return done;
}

void FileRemover::serve() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mWork.wait(lock, [&] { return mLeaving || !mQueue.empty(); });
        if (mQueue.empty())
            return;
        const Asked asked = std::move(mQueue.front());
        mQueue.pop_front();
        lock.unlock();
        Done done = removeNow(asked);
        lock.lock();
        mDone.push_back(std::move(done));
        mFinished.notify_all();
    }
}

} // namespace cf
