// The audio thread's side of the beat must not allocate, lock or block. Under
// RealtimeSanitizer every YB_NONBLOCKING function is watched while it runs;
// in the other builds the test binary counts the audio thread's allocations.

#include "beat/PlayBeat.h"
#include "beat/BeatSignal.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace yb
{
namespace
{
constexpr double rate = 48000.0;

// Drives the queue the way the audio callback does and adds up what the
// audio-thread calls allocated; the producer side and the checks stay outside.
struct AudioSide
{
    AudioSide() { history.prepare (rate); }

    void push (int64_t from, int64_t to)
    {
        for (auto at = from; at < to; at += 960)
            queue.push (test::signalPiece (at, (int) std::min<int64_t> (960, to - at)), (double) at / 48.0);
    }

    int block()
    {
        out.clear();
        test::RunLog log;
        {
            test::AllocationCounter counter;
            queue.startingSegment();
            playBeat (queue, history, out.get(), out.channels(), out.samples(), PlaybackQueue::OnRun (log));
            allocations += counter.count();
        }
        EXPECT_EQ (test::wrongSample (log, out), "");

        int played = 0;
        for (int r = 0; r < log.count; ++r)
        {
            played += log.runs[(size_t) r].count;
            replayed = replayed || log.runs[(size_t) r].replayed;
        }
        return played;
    }

    void untilDry()
    {
        while (block() == out.samples())
        {
        }
    }

    PlaybackQueue queue;
    BeatHistory history;
    test::Outputs out { 4, 256 };
    long allocations = 0;
    bool replayed = false;
};

[[maybe_unused]] void* volatile sink = nullptr;

[[maybe_unused]] void allocateOnTheAudioThread() YB_NONBLOCKING
{
    sink = new int (1);
}
} // namespace

TEST (PlaybackRealtime, EveryAudioThreadPathStaysAllocationFree)
{
    AudioSide audio;
    audio.block(); // nothing pushed yet

    audio.push (0, 6000);
    EXPECT_EQ (audio.block(), 0); // filling

    audio.push (6000, 200000);
    audio.untilDry(); // plays, then runs dry

    audio.push (200000, 260000); // continues the stop point: a cut-out
    while (audio.history.replaying.load() || ! audio.replayed)
        audio.block(); // replays the bar before, then goes live
    audio.untilDry();
    EXPECT_EQ (audio.queue.cutOuts.load(), 1);

    audio.queue.pushEndMarker(); // the beat ends; it restarts elsewhere
    audio.push (500000, 540000);
    audio.block();
    audio.block();

    audio.queue.requestFlush(); // flush while playing
    EXPECT_EQ (audio.block(), 0);

    audio.push (600000, 700000);
    audio.untilDry();
    audio.push (700000, 760000);
    audio.block(); // replaying
    ASSERT_TRUE (audio.history.replaying.load());
    audio.queue.requestFlush(); // flush while replaying
    EXPECT_EQ (audio.block(), 0);

    // pull on its own, adding
    audio.push (800000, 900000);
    {
        test::AllocationCounter counter;
        audio.queue.pull (audio.out.get(), 2, 256, true, {});
        audio.allocations += counter.count();
    }

    if (test::AllocationCounter::available())
        EXPECT_EQ (audio.allocations, 0);
}

// Each build's detector must really see an allocation, or the test above
// proves nothing.
TEST (PlaybackRealtime, TheDetectorSeesAnAllocation)
{
    if (test::AllocationCounter::available())
    {
        test::AllocationCounter counter;
        sink = new int (2);
        EXPECT_GE (counter.count(), 1);
        delete static_cast<int*> (sink);
    }

#if defined(YB_REALTIME_SANITIZER)
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (allocateOnTheAudioThread(), "RealtimeSanitizer");
#endif
}
} // namespace yb
