#include "platform/store/chunkfanout.h"

#include <thread>

namespace cf {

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
        std::unique_lock lock(mMutex);
        mChunkDone.wait(lock, [&] { return slot.readersLeft == 0; });
    }
    return slot.bytes;
}

void ChunkFanOut::handOver(qint64 size) {
    Slot& slot = mSlots[static_cast<std::size_t>(mHandedOver % kSlots)];
    if (!mThreaded) {
        ++mHandedOver;
        for (const Reader& reader : mReaders)
            reader(slot.bytes, size);
        return;
    }
    {
        const std::lock_guard lock(mMutex);
        slot.size = size;
        slot.readersLeft = static_cast<int>(mReaders.size());
        ++mHandedOver;
    }
    mChunkReady.notify_all();
}

void ChunkFanOut::finish() {
    if (!mThreaded)
        return;
    std::exception_ptr failure;
    {
        std::unique_lock lock(mMutex);
        mChunkDone.wait(lock, [&] {
            for (const Slot& slot : mSlots)
                if (slot.readersLeft != 0)
                    return false;
            return true;
        });
        failure = mFailure;
    }
    stop();
    if (failure)
        std::rethrow_exception(failure);
}

void ChunkFanOut::readerLoop(std::size_t reader) {
    qint64 taken = 0;
    for (;;) {
        const Slot* slot = nullptr;
        bool skip = false;
        {
            std::unique_lock lock(mMutex);
            mChunkReady.wait(lock, [&] { return mStopping || mHandedOver > taken; });
            if (mStopping)
                return;
            slot = &mSlots[static_cast<std::size_t>(taken % kSlots)];
            // After one reader failed the copy is lost anyway: the others only let the buffers go.
            skip = mFailure != nullptr;
        }
        if (!skip) {
            try {
                mReaders[reader](slot->bytes, slot->size);
            } catch (...) {
                const std::lock_guard lock(mMutex);
                if (!mFailure)
                    mFailure = std::current_exception();
            }
        }
        ++taken;
        bool freed = false;
        {
            const std::lock_guard lock(mMutex);
            freed = --mSlots[static_cast<std::size_t>((taken - 1) % kSlots)].readersLeft == 0;
        }
        if (freed)
            mChunkDone.notify_all();
    }
}

void ChunkFanOut::stop() {
    {
        const std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChunkReady.notify_all();
    if (mThreaded) {
        tCrew.wait();
        mThreaded = false;
    }
}

} // namespace cf
