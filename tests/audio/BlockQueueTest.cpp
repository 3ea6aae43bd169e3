/*
 * Checks how a run of audio pushed into a BlockQueue comes back out as slots with their timing,
 * and that pushing leaves the heap alone. The queue tests prepare a one-channel queue, push runs
 * stamped by infoAt, and mostly read them back through drainAll. prepare comes before the first
 * push, since it sets the ring size and slot length that the expected splits and drops follow
 * from. The last test checks the allocation counter itself.
 */
#include <gtest/gtest.h>

#include "audio/BlockQueue.h"
#include "support/AllocationCounter.h"

#include <numeric>
#include <vector>

namespace
{
struct Drained
{
    yb::BlockInfo info;
    std::vector<float> audio;
};

// Copies channel 0 of each slot, enough for these one-channel queues, so tests can compare blocks
// after the drain has ended. channels[0] is read even for a slot of zero samples.
std::vector<Drained> drainAll (yb::BlockQueue& queue)
{
    std::vector<Drained> out;
    queue.drain ([&] (const yb::BlockInfo& info, const float* const* channels, int numSamples) {
        out.push_back ({ info, std::vector<float> (channels[0], channels[0] + numSamples) });
    });
    return out;
}

yb::BlockInfo infoAt (int64_t position, double ppq)
{
    yb::BlockInfo info;
    info.timed = true;
    info.samplePosition = position;
    info.ppq = ppq;
    info.bpm = 120.0;
    return info;
}
} // namespace

TEST (BlockQueue, LongRunIsSplitIntoSlotsWithAdvancingPositions)
{
    yb::BlockQueue queue;
    queue.prepare (16, 1, 2048);
    queue.sampleRate = 48000.0;

    // Each sample's value is its own index, so a block's first and last values show which part of
    // the input it came from.
    std::vector<float> input (6000);
    std::iota (input.begin(), input.end(), 0.0f);
    const float* channels[] = { input.data() };
    ASSERT_TRUE (queue.push (infoAt (96000, 4.0), channels, 1, 1000, 5000));

    const auto blocks = drainAll (queue);
    ASSERT_EQ (blocks.size(), 3u);
    const int sizes[] = { 2048, 2048, 904 };
    int64_t written = 0;
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((int) blocks[i].audio.size(), sizes[i]);
        EXPECT_EQ (blocks[i].info.samplePosition, 96000 + written);
        // At 120 bpm and 48 kHz a full slot advances 2048 * 120 / 2880000, about 0.0853, so the
        // second block starts near 4.0853.
        EXPECT_DOUBLE_EQ (blocks[i].info.ppq, 4.0 + (double) written * 120.0 / (48000.0 * 60.0));
        EXPECT_EQ (blocks[i].audio.front(), (float) (1000 + written));
        EXPECT_EQ (blocks[i].audio.back(), (float) (1000 + written + sizes[i] - 1));
        written += sizes[i];
    }
    EXPECT_EQ (queue.numReady(), 0);
}

TEST (BlockQueue, MissingChannelIsCapturedAsSilence)
{
    yb::BlockQueue queue;
    queue.prepare (4, 1, 64);
    const std::vector<float> input (64, 0.5f);
    const float* nullChannel[] = { nullptr };

    // A channel can be missing in two ways: no channel array at all, or a null entry inside one.
    ASSERT_TRUE (queue.push (infoAt (0, 0.0), nullptr, 0, 0, 64));
    ASSERT_TRUE (queue.push (infoAt (64, 0.1), nullChannel, 1, 0, 64));
    for (const auto& block : drainAll (queue))
        EXPECT_EQ (block.audio, std::vector<float> (64, 0.0f));
}

TEST (BlockQueue, EmptyRunPublishesOneSlotWithItsInfo)
{
    yb::BlockQueue queue;
    queue.prepare (4, 1, 64);
    ASSERT_TRUE (queue.push (infoAt (123, 1.5), nullptr, 0, 0, 0));
    const auto blocks = drainAll (queue);
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_TRUE (blocks[0].audio.empty());
    EXPECT_EQ (blocks[0].info.samplePosition, 123);
}

TEST (BlockQueue, FullRingDropsTheRestOfTheRunAndCountsIt)
{
    yb::BlockQueue queue;
    queue.prepare (3, 1, 100);  // a ring of 3 holds 2
    const std::vector<float> input (500, 0.25f);
    const float* channels[] = { input.data() };

    // Two slots of 100 are kept and the other 300 samples are lost. The push returns false, yet
    // dropped rises by one for the run, not by three.
    EXPECT_FALSE (queue.push (infoAt (0, 0.0), channels, 1, 0, 500));
    EXPECT_EQ (queue.dropped.load(), 1);
    const auto blocks = drainAll (queue);
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks[1].info.samplePosition, 100);

    // Drained slots are free again.
    EXPECT_TRUE (queue.push (infoAt (500, 0.0), channels, 1, 0, 200));
    EXPECT_EQ (drainAll (queue).size(), 2u);
}

TEST (BlockQueueRealtime, PushNeitherAllocatesNorFrees)
{
    yb::BlockQueue queue;
    queue.prepare (512, 1, 2048);
    const std::vector<float> input (8192, 0.1f);
    const float* channels[] = { input.data() };

    // Starts after prepare and the input vector, whose allocations are allowed. The pushes need
    // 100 * 3 + 1 = 301 slots, so the ring of 512 never fills.
    yb::test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        queue.push (infoAt (i * 5000, 0.0), channels, 1, 0, 5000);
    queue.push (infoAt (0, 0.0), nullptr, 0, 0, 256);
    EXPECT_EQ (counter.count(), 0);
}

TEST (AllocationCounter, SeesAllocationsOfThisThread)
{
    if (! yb::test::AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator here";
    yb::test::AllocationCounter counter;
    // Called directly, operator new cannot be optimised away as a new-expression can.
    void* block = ::operator new (64);
    ::operator delete (block);
    EXPECT_EQ (counter.count(), 1);
}
