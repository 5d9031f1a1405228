#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cf {

// Flushes files to the disk beside the work that wrote them: a file is handed over as soon as it is written,
// and whoever must know it is durable (before a commit that names it) waits for its own flush only, which by
// then has mostly been done while the next files were copied.
//
// Each file is flushed through a duplicate of its descriptor, which shares the open file with the caller's:
// an error of the disk's is reported once, to this flush, and handed back to the caller.
class BackgroundFlush {
public:
    class Pending;

    BackgroundFlush() = default;
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Starts flushing the open file fd; null when the flush cannot be handed over (no descriptor or thread to
    // be had): the caller then flushes it itself.
    std::shared_ptr<Pending> start(int fd);

    // Waits for the flush; 0 when the file is on the disk, else the system's error number.
    static int wait(Pending& pending);

private:
    void serve();

    std::mutex mMutex;
    std::condition_variable mWork;
    std::deque<std::shared_ptr<Pending>> mQueue;
    bool mLeaving = false;
    std::thread mThread;
};

class BackgroundFlush::Pending {
public:
    explicit Pending(int fd) : fd(fd) {}

private:
    friend class BackgroundFlush;
    int fd;
    bool done = false;
    int error = 0;
    std::mutex mutex;
    std::condition_variable finished;
};

} // namespace cf
