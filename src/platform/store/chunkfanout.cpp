#include "platform/store/chunkfanout.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace cf {

namespace {

// Spins for a short while before sleeping: the copy and its readers meet at every chunk, a fraction of a
// millisecond apart, and putting a thread to sleep and waking it costs system calls and more time than that.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(100);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

long futex(std::atomic<int>& word, int operation, int value) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    return ::syscall(SYS_futex, reinterpret_cast<int*>(&word), operation, value, nullptr, nullptr, 0);
}

} // namespace

void ChunkFanOut::Gate::waitWhile(int old) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
    for (int spins = 0; value.load(std::memory_order_acquire) == old; ++spins) {
        relax();
        if (spins % 64 == 63 && std::chrono::steady_clock::now() >= until) {
            while (value.load(std::memory_order_acquire) == old) {
                sleepers.fetch_add(1, std::memory_order_seq_cst);
                if (value.load(std::memory_order_seq_cst) == old)
                    futex(value, FUTEX_WAIT_PRIVATE, old);
                sleepers.fetch_sub(1, std::memory_order_seq_cst);
            }
            return;
        }
    }
}

void ChunkFanOut::Gate::wake() {
    if (sleepers.load(std::memory_order_seq_cst) > 0)
        futex(value, FUTEX_WAKE_PRIVATE, std::numeric_limits<int>::max());
}

namespace {

// The buffers and reader threads of the copies a thread makes, kept for its next copy: a fresh megabyte and
// fresh threads for every file would be paid for again at every copy (page faults, thread starts).
class Crew {
public:
    ~Crew() {
        {
            const std::lock_guard lock(mMutex);
            mLeaving = true;
        }
        mWork.notify_all();
        for (std::thread& thread : mThreads)
            thread.join();
    }

    char* buffers() {
        if (!mBytes)
            mBytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kBytes));
        return mBytes.get();
    }

    // Runs job(reader) for every reader on threads of the crew; returns once all have started. wait()
    // returns once all have returned.
    void run(std::size_t readers, std::function<void(std::size_t)> job) {
        while (mThreads.size() < readers)
            mThreads.emplace_back([this, member = mThreads.size()] { serve(member); });
        {
            const std::lock_guard lock(mMutex);
            mJob = std::move(job);
            mReaders = readers;
            mRunning = readers;
            ++mRound;
        }
        mWork.notify_all();
    }
    void wait() {
        std::unique_lock lock(mMutex);
        mIdle.wait(lock, [&] { return mRunning == 0; });
        mJob = nullptr;
    }

    static constexpr qint64 kBytes = 4 * ChunkFanOut::kChunk;
    bool lent = false;

private:
    void serve(std::size_t member) {
        quint64 seen = 0;
        for (;;) {
            std::function<void(std::size_t)> job;
            {
                std::unique_lock lock(mMutex);
                mWork.wait(lock, [&] { return mLeaving || mRound != seen; });
                if (mLeaving)
                    return;
                seen = mRound;
                if (member >= mReaders)
                    continue;
                job = mJob;
            }
            job(member);
            bool last = false;
            {
                const std::lock_guard lock(mMutex);
                last = --mRunning == 0;
            }
            if (last)
                mIdle.notify_all();
        }
    }

    std::unique_ptr<char[]> mBytes;
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mIdle;
    std::function<void(std::size_t)> mJob;
    std::size_t mReaders = 0;
    std::size_t mRunning = 0;
    quint64 mRound = 0;
    bool mLeaving = false;
};
thread_local Crew tCrew;

} // namespace

ChunkFanOut::ChunkFanOut(std::vector<Reader> readers, bool threaded) : mReaders(std::move(readers)) {
    static_assert(Crew::kBytes == kSlots * kChunk);
    char* bytes = nullptr;
    if (!tCrew.lent) {
        tCrew.lent = true;
        mBorrowed = true;
        bytes = tCrew.buffers();
    } else {
        // A copy made while another is under way on this thread (from a window message the first one let
        // through) has buffers of its own and reads on the way itself.
        mOwned = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kSlots * kChunk));
        bytes = mOwned.get();
        threaded = false;
    }
    for (int slot = 0; slot < kSlots; ++slot)
        mSlots[slot].bytes = bytes + slot * kChunk;
    mThreaded = threaded && !mReaders.empty();
    if (mThreaded) {
        try {
            tCrew.run(mReaders.size(), [this](std::size_t reader) { readerLoop(reader); });
        } catch (...) {
            // No thread to be had: the readers read on the copy's own thread.
            mThreaded = false;
        }
    }
}

ChunkFanOut::~ChunkFanOut() {
    stop();
    if (mBorrowed)
        tCrew.lent = false;
}

char* ChunkFanOut::next() {
    Slot& slot = mSlots[static_cast<std::size_t>(mHandedOver % kSlots)];
    if (mThreaded) {
        // Atomics rather than a lock: the copy and its readers meet at every chunk, and a lock they all take
        // costs the system calls of its contention each time.
        for (int left = slot.readersLeft.value.load(std::memory_order_acquire); left != 0;
             left = slot.readersLeft.value.load(std::memory_order_acquire))
            slot.readersLeft.waitWhile(left);
    }
    return slot.bytes;
}

void ChunkFanOut::handOver(qint64 size) {
    Slot& slot = mSlots[static_cast<std::size_t>(mHandedOver % kSlots)];
    ++mHandedOver;
    if (!mThreaded) {
        for (const Reader& reader : mReaders)
            reader(slot.bytes, size);
        return;
    }
    slot.size = size;
    slot.readersLeft.value.store(static_cast<int>(mReaders.size()), std::memory_order_relaxed);
    mPublished.value.fetch_add(1, std::memory_order_seq_cst);
    mPublished.wake();
}

void ChunkFanOut::finish() {
    if (!mThreaded)
        return;
    for (Slot& slot : mSlots)
        for (int left = slot.readersLeft.value.load(std::memory_order_acquire); left != 0;
             left = slot.readersLeft.value.load(std::memory_order_acquire))
            slot.readersLeft.waitWhile(left);
    stop();
    std::exception_ptr failure;
    {
        const std::lock_guard lock(mFailureMutex);
        failure = mFailure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ChunkFanOut::readerLoop(std::size_t reader) {
    int taken = 0;
    for (;;) {
        const int published = mPublished.value.load(std::memory_order_acquire);
        if (mStopping.load(std::memory_order_acquire))
            return;
        if (published == taken) {
            mPublished.waitWhile(published);
            continue;
        }
        Slot& slot = mSlots[static_cast<std::size_t>(taken % kSlots)];
        // After one reader failed the copy is lost anyway: the others only let the buffers go.
        if (!mFailed.load(std::memory_order_relaxed)) {
            try {
                mReaders[reader](slot.bytes, slot.size);
            } catch (...) {
                const std::lock_guard lock(mFailureMutex);
                if (!mFailure)
                    mFailure = std::current_exception();
                mFailed.store(true, std::memory_order_relaxed);
            }
        }
        ++taken;
        if (slot.readersLeft.value.fetch_sub(1, std::memory_order_seq_cst) == 1)
            slot.readersLeft.wake();
    }
}

void ChunkFanOut::stop() {
    if (!mThreaded)
        return;
    // Seen by a reader together with the count it wakes on, which moves so that a waiting reader wakes.
    mStopping.store(true, std::memory_order_seq_cst);
    mPublished.value.fetch_add(1, std::memory_order_seq_cst);
    mPublished.wake();
    tCrew.wait();
    mThreaded = false;
}

} // namespace cf
