#pragma once

#include "platform/files/filelook.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cf {

// Deletes files beside the work that follows: a deletion can take a while (a large file on a disk that
// discards the blocks it frees), and nothing after it needs it done except what looks at the same place,
// which asks for the outcomes first. A file is deleted only while it is still the one that was looked at: one
// changed or replaced since is left where it is. The outcomes come back in the order the deletions were
// asked for.
class FileRemover {
public:
    // Gone: nothing is at the path any more (deleted by another program, or out of sight on a share that
    // dropped); Changed: another file, or the same one written to.
    enum class Outcome { Deleted, Changed, Gone, Failed };
    struct Done {
        Outcome outcome = Outcome::Failed;
        // Why it could not be deleted (Failed).
        QString error;
    };

    FileRemover() = default;
    // Waits for the deletions asked for.
    ~FileRemover();
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;

    // Deletes the file at path once it is its turn, if it is still expected. Done at once, before returning,
    // when no thread can be had.
    void remove(const QString& path, const FileIdentity& expected);
    // The outcomes not yet taken, in order: of the deletions already done, or with wait of every one asked
    // for.
    std::vector<Done> take(bool wait);
    // Deletions asked for whose outcome has not been taken.
    std::size_t pending() const { return mAsked; }

    // Runs before each deletion, on the thread that makes it; for tests, which slow the deletions down with
    // it. Set before the first deletion is asked for.
    void setBeforeEach(std::function<void()> beforeEach) { mBeforeEach = std::move(beforeEach); }

private:
    struct Asked {
        QString path;
        FileIdentity expected;
    };
    Done removeNow(const Asked& asked) const;
    void serve();

    // Kept by the caller's thread alone.
    std::size_t mAsked = 0;
    std::function<void()> mBeforeEach;
    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mFinished;
    std::deque<Asked> mQueue;
    std::vector<Done> mDone;
    bool mLeaving = false;
    std::thread mThread;
};

} // namespace cf
