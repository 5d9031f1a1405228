#pragma once

#include <QtGlobal>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cf {

// Hands the chunks of one copy, in order, to readers that learn something from the bytes (a digest, a
// measure), each on its own thread, while the copy goes on reading and writing the next chunks: a copy then
// takes about as long as its slowest part, not as long as all of them one after another.
//
// The copy reads each chunk into the buffer next() gives, writes it, then passes it on with handOver(); a
// buffer is given again only once every reader is done with it. finish() waits for the readers to have had
// everything and rethrows what a reader threw. The readers run one chunk at a time, in order, so a reader
// needs no lock of its own; nothing else may touch what they write to until finish() has returned (or the
// fan-out is gone). Destroying the fan-out (a copy that failed) stops the readers after the chunk in hand.
//
// With threaded false, each reader is called on the copy's own thread as the chunk is handed over: for copies
// too small to be worth a thread.
class ChunkFanOut {
public:
    using Reader = std::function<void(const char* bytes, qint64 size)>;
    static constexpr qint64 kChunk = 256 << 10;

    ChunkFanOut(std::vector<Reader> readers, bool threaded);
    ~ChunkFanOut();
    ChunkFanOut(const ChunkFanOut&) = delete;
    ChunkFanOut& operator=(const ChunkFanOut&) = delete;

    // The buffer (kChunk bytes) for the next chunk; waits until the readers are done with it.
    char* next();
    // The chunk of size bytes just read into the buffer next() gave.
    void handOver(qint64 size);
    // Waits for every reader to have had every chunk; rethrows the first exception a reader threw.
    void finish();

private:
    static constexpr int kSlots = 4;
    // A count one side changes and the other waits on.
    struct Gate {
        std::atomic<int> value = 0;
        std::atomic<int> sleepers = 0;
        // Returns once value is no longer old.
        void waitWhile(int old);
        // After a change of value: wakes whoever sleeps on it.
        void wake();
    };
    struct Slot {
        char* bytes = nullptr;
        qint64 size = 0;
        Gate readersLeft;
    };
    void readerLoop(std::size_t reader);
    void stop();

    std::vector<Reader> mReaders;
    bool mThreaded = false;
    // Buffers lent by the calling thread's pool, or owned here when the pool is in use already.
    std::unique_ptr<char[]> mOwned;
    bool mBorrowed = false;

    std::array<Slot, kSlots> mSlots{};
    qint64 mHandedOver = 0; // the copy's own count of chunks
    Gate mPublished;        // chunks the readers may take (moved once more to stop them)
    std::atomic<bool> mStopping = false;
    std::atomic<bool> mFailed = false;
    std::mutex mFailureMutex;
    std::exception_ptr mFailure;
};

} // namespace cf
