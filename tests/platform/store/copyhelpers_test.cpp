// What a copy learns on the way is learnt beside it: every reader must see every byte, in order, whatever
// the sizes of the reads, and a failure on either side must neither be lost nor leave the copy waiting.
// The store's files are flushed beside the work as well: the flush's own answer, an error included, must
// reach whoever waits for it.

#include "platform/store/backgroundflush.h"
#include "platform/store/chunkfanout.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace cf::test {
namespace {

QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(random.generate() & 0xFF);
    return bytes;
}

// Hands source over in reads of the sizes given, over and over, as a copy of it would.
void copyThrough(ChunkFanOut& fanOut, const QByteArray& source, const std::vector<qint64>& reads) {
    qint64 done = 0;
    for (std::size_t i = 0; done < source.size(); ++i) {
        const qint64 size = std::min(reads[i % reads.size()], source.size() - done);
        char* buffer = fanOut.next();
        std::memcpy(buffer, source.constData() + done, static_cast<std::size_t>(size));
        fanOut.handOver(size);
        done += size;
    }
}

struct FanOutCase {
    const char* name;
    qint64 size;
    std::vector<qint64> reads;
    bool threaded;
};

void PrintTo(const FanOutCase& c, std::ostream* os) {
    *os << c.name;
}

class ChunkFanOutReaders : public ::testing::TestWithParam<FanOutCase> {};

TEST_P(ChunkFanOutReaders, EachReaderGetsEveryByteInOrder) {
    const FanOutCase& c = GetParam();
    const QByteArray source = randomBytes(c.size, 7);
    QByteArray first;
    QByteArray second;
    std::vector<ChunkFanOut::Reader> readers;
    readers.emplace_back([&](const char* bytes, qint64 size) { first.append(bytes, size); });
    readers.emplace_back([&](const char* bytes, qint64 size) {
        // A slow reader: the copy must wait for its buffers, not reuse them under it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        second.append(bytes, size);
    });
    ChunkFanOut fanOut(std::move(readers), c.threaded);
    copyThrough(fanOut, source, c.reads);
    fanOut.finish();
    EXPECT_EQ(first, source);
    EXPECT_EQ(second, source);
}

constexpr qint64 kChunk = ChunkFanOut::kChunk;

INSTANTIATE_TEST_SUITE_P(
    Copies, ChunkFanOutReaders,
    ::testing::Values(FanOutCase{"Nothing", 0, {kChunk}, true}, FanOutCase{"OneByte", 1, {kChunk}, true},
                      FanOutCase{"WholeChunks", 9 * kChunk, {kChunk}, true},
                      FanOutCase{"ShortReads", 3 * kChunk + 17, {kChunk, 1, 4093, kChunk - 1}, true},
                      FanOutCase{"ManyMoreChunksThanBuffers", 40 * kChunk + 5, {kChunk, 999}, true},
                      FanOutCase{"OnTheCopysThread", 5 * kChunk + 3, {kChunk, 7}, false}),
    [](const ::testing::TestParamInfo<FanOutCase>& info) { return std::string(info.param.name); });

TEST(ChunkFanOut, AReadersFailureReachesTheCopyWhichIsNeverLeftWaiting) {
    const QByteArray source = randomBytes(30 * kChunk, 3);
    QByteArray other;
    int calls = 0;
    std::vector<ChunkFanOut::Reader> readers;
    readers.emplace_back([&](const char*, qint64) {
        if (++calls == 3)
            throw std::runtime_error("the measure ran out of memory");
    });
    readers.emplace_back([&](const char* bytes, qint64 size) { other.append(bytes, size); });
    ChunkFanOut fanOut(std::move(readers), true);
    copyThrough(fanOut, source, {kChunk});
    try {
        fanOut.finish();
        FAIL() << "the reader's failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the measure ran out of memory");
    }
    EXPECT_EQ(calls, 3) << "the failed reader was called again";
}

TEST(ChunkFanOut, ACopyThatFailsPartWayStopsItsReadersAndTheNextCopyWorks) {
    const QByteArray source = randomBytes(12 * kChunk, 5);
    std::atomic<int> slowCalls = 0;
    {
        std::vector<ChunkFanOut::Reader> readers;
        readers.emplace_back([&](const char*, qint64) {
            ++slowCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ChunkFanOut fanOut(std::move(readers), true);
        for (int i = 0; i < 6; ++i) {
            fanOut.next();
            fanOut.handOver(kChunk);
        }
        // The write failed here: the fan-out goes without finish().
    }
    EXPECT_LE(slowCalls.load(), 6);
    const int callsAtTheEnd = slowCalls.load();

    QByteArray seen;
    std::vector<ChunkFanOut::Reader> readers;
    readers.emplace_back([&](const char* bytes, qint64 size) { seen.append(bytes, size); });
    ChunkFanOut next(std::move(readers), true);
    copyThrough(next, source, {kChunk});
    next.finish();
    EXPECT_EQ(seen, source);
    // The whole of the next copy went by meanwhile.
    EXPECT_EQ(slowCalls.load(), callsAtTheEnd) << "a reader went on after its copy was given up";
}

TEST(ChunkFanOut, ACopyMadeWhileAnotherIsUnderWayOnTheSameThreadKeepsItsOwnBuffers) {
    const QByteArray outerSource = randomBytes(6 * kChunk, 11);
    const QByteArray innerSource = randomBytes(5 * kChunk + 9, 13);
    QByteArray outerSeen;
    QByteArray innerSeen;
    std::vector<ChunkFanOut::Reader> outerReaders;
    outerReaders.emplace_back([&](const char* bytes, qint64 size) { outerSeen.append(bytes, size); });
    ChunkFanOut outer(std::move(outerReaders), true);
    copyThrough(outer, outerSource.left(3 * kChunk), {kChunk});
    {
        std::vector<ChunkFanOut::Reader> innerReaders;
        innerReaders.emplace_back([&](const char* bytes, qint64 size) { innerSeen.append(bytes, size); });
        ChunkFanOut inner(std::move(innerReaders), true);
        copyThrough(inner, innerSource, {kChunk, 3});
        inner.finish();
    }
    copyThrough(outer, outerSource.mid(3 * kChunk), {kChunk});
    outer.finish();
    EXPECT_EQ(innerSeen, innerSource);
    EXPECT_EQ(outerSeen, outerSource);
}

int openDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

TEST(BackgroundFlush, AFlushAnswersWithTheSystemsOwnResult) {
    BackgroundFlush flush;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(QByteArray(100000, 'x')), 100000);
    ASSERT_TRUE(file.flush());
    const std::shared_ptr<BackgroundFlush::Pending> flushed = flush.start(file.handle());
    ASSERT_TRUE(flushed);
    // A pipe cannot be flushed to a disk: its error must come back to the waiter, not be swallowed.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::shared_ptr<BackgroundFlush::Pending> refused = flush.start(ends[1]);
    ASSERT_TRUE(refused);
    EXPECT_EQ(BackgroundFlush::wait(*flushed), 0);
    EXPECT_EQ(BackgroundFlush::wait(*refused), EINVAL);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(flush.start(-1), nullptr) << "a descriptor that is not open cannot be handed over";
}

TEST(BackgroundFlush, GoingAwayWithFlushesNobodyWaitsForLeavesNoDescriptorOpen) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const int before = openDescriptors();
    {
        BackgroundFlush flush;
        for (int i = 0; i < 50; ++i)
            flush.start(file.handle());
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace cf::test
