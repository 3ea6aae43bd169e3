// The producer and the audio thread at once: a producer pushes the beat with
// random lateness and stalls, the audio thread pulls fixed blocks. Whatever the
// interleaving, the live stream must be the pushed stream sample for sample,
// and every cut-out must replay the bar before and resume exactly where the
// sound stopped.

#include "beat/PlayBeat.h"
#include "beat/BeatSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace yb
{
namespace
{
constexpr double rate = 8000.0;          // small rate, so that cushions fill quickly
constexpr int64_t barSamples = 16000;    // 120 bpm in 4/4
constexpr int64_t total = 400 * barSamples;
constexpr int blockSize = 128;
constexpr auto patience = std::chrono::seconds (20);

using Clock = std::chrono::steady_clock;

template <typename Condition>
bool waitFor (Condition condition, Clock::time_point deadline, const std::atomic<bool>& giveUp)
{
    while (! condition())
    {
        if (Clock::now() > deadline || giveUp.load())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The start of the replay after the sound stopped at stop: the bar before the
// one holding the stop point, no further back than the history holds (it
// starts afresh wherever the played stream jumped).
int64_t replayStartFor (int64_t stop, int64_t historyStart, int64_t historyLength)
{
    const auto bars = (stop - barSamples) >= 0 ? (stop - barSamples) / barSamples
                                               : -((barSamples - (stop - barSamples) - 1) / barSamples);
    return std::max ({ bars * barSamples, historyStart, stop - historyLength });
}

// What the audio thread learnt; only it writes here while the threads run.
struct Consumer
{
    std::string fault;
    int64_t liveNext = 0;
    int64_t historyStart = 0;
    int64_t stop = -1;       // where the sound stopped, while a replay is due
    int64_t replayNext = -1; // next replayed position, while replaying
    int replays = 0;
    int dryOuts = 0;
    int jumps = 0;

    // resumes: where the producer went on after each flush it has asked for
    // since the last jump; the stream may go on at one of them, without a
    // replay, and nowhere else.
    void check (const test::RunLog& log, int64_t historyLength, std::vector<int64_t> resumes)
    {
        for (int r = 0; r < log.count && fault.empty(); ++r)
        {
            const auto& run = log.runs[(size_t) r];

            if (run.replayed)
            {
                if (stop < 0)
                    fault = "replay without a cut-out";
                else if (replayNext < 0 && run.position != replayStartFor (stop, historyStart, historyLength))
                    fault = "replay from " + std::to_string (run.position) + " after a stop at " + std::to_string (stop);
                else if (replayNext >= 0 && run.position != replayNext)
                    fault = "replay skipped";
                replayNext = run.position + run.count;
                continue;
            }

            if (run.position != liveNext && std::ranges::find (resumes, run.position) != resumes.end())
            {
                ++jumps;
                historyStart = run.position;
                resumes.clear();
            }
            else if (run.position != liveNext)
                fault = "live stream at " + std::to_string (run.position) + ", expected " + std::to_string (liveNext);
            else if (stop >= 0 && replayNext != stop)
                fault = "resumed at " + std::to_string (stop) + " without the replay up to it";
            else if (stop >= 0)
                ++replays;

            stop = -1;
            replayNext = -1;
            liveNext = run.position + run.count;
        }
    }
};

struct Outcome
{
    Consumer consumer;
    int cutOuts = 0;
    int overflows = 0;
    int flushes = 0;
};

// A producer pushes the stream with random lateness and stalls (and, when
// asked, flushes now and then and, once the flush is taken, carries on further
// along); the audio thread plays it in fixed blocks and checks every run.
Outcome stress (bool withFlushes)
{
    auto queue = std::make_unique<PlaybackQueue>();
    auto history = std::make_unique<BeatHistory>();
    history->prepare (rate);
    const auto deadline = Clock::now() + patience;
    std::atomic<bool> producerFailed { false };
    std::atomic<int> flushes { 0 };
    std::array<std::atomic<int64_t>, 1024> resumeAt {};

    std::thread producer ([&] {
        std::mt19937 random (withFlushes ? 4242 : 20261220);
        for (int64_t at = 0; at < total && ! producerFailed;)
        {
            const auto n = (int) std::min<int64_t> (total - at, 50 + (int) (random() % 350));

            // Now and then the producer stalls until the audio thread has
            // stopped playing (run dry, or been flushed), as a network hiccup
            // would; otherwise it keeps a few seconds queued at most.
            const auto stall = random() % 250 == 0 && queue->playing.load();
            auto ready = stall ? waitFor ([&] { return ! queue->playing.load(); }, deadline, producerFailed)
                               : waitFor ([&] { return queue->queuedSamples() < 40000; }, deadline, producerFailed);

            // Pieces pushed before the audio thread has carried a flush out go
            // with it, so the producer goes on only once it has, as the
            // stored-beat feeder does; otherwise it could throw away the rest
            // of the stream, end marker and all, while the audio thread sleeps.
            if (withFlushes && random() % 400 == 0 && flushes < (int) resumeAt.size())
            {
                at = std::min (total - 1, at + 50000);
                resumeAt[(size_t) flushes.load()] = at;
                ++flushes; // counted first: the audio thread may see the jump at once
                queue->requestFlush();
                ready = waitFor ([&] { return ! queue->flushRequested.load(); }, deadline, producerFailed) && ready;
            }

            const auto lateMs = random() % 20 == 0 ? (double) (random() % 600) : (double) (random() % 50);
            const auto pushed = queue->push (test::signalPiece (at, n, rate), (double) at * 1000.0 / rate + lateMs);
            if (! ready || ! pushed)
                producerFailed = true;
            at += n;
        }
        queue->pushEndMarker();
    });

    Outcome outcome;
    auto& consumer = outcome.consumer;
    test::Outputs out (2, blockSize);
    int flushesSeen = 0;

    while (consumer.liveNext < total && consumer.fault.empty() && Clock::now() < deadline && ! producerFailed)
    {
        out.clear();
        test::RunLog log;
        playBeat (*queue, *history, out.get(), 2, blockSize, PlaybackQueue::OnRun (log));

        if (const auto wrong = test::wrongSample (log, out); ! wrong.empty())
            consumer.fault = "wrong sample: " + wrong;

        const auto flushesNow = flushes.load();
        std::vector<int64_t> resumes;
        for (auto f = flushesSeen; f < flushesNow; ++f)
            resumes.push_back (resumeAt[(size_t) f].load());

        const auto jumpsBefore = consumer.jumps;
        consumer.check (log, history->length(), std::move (resumes));
        if (consumer.jumps > jumpsBefore)
            flushesSeen = flushesNow;

        int played = 0;
        for (int r = 0; r < log.count; ++r)
            played += log.runs[(size_t) r].count;

        if (played < blockSize && queue->waiting.load() && consumer.stop < 0 && consumer.liveNext < total)
        {
            consumer.stop = consumer.liveNext;
            ++consumer.dryOuts;
        }
        if (played == 0)
            std::this_thread::yield();
    }

    if (consumer.liveNext < total)
        producerFailed = true;
    producer.join();

    outcome.cutOuts = queue->cutOuts.load();
    outcome.overflows = queue->overflows.load();
    outcome.flushes = flushes.load();
    return outcome;
}
} // namespace

TEST (PlaybackQueueThreads, PlaysThePushedStreamExactlyAcrossCutOuts)
{
    const auto outcome = stress (false);
    const auto& consumer = outcome.consumer;

    EXPECT_EQ (consumer.fault, "");
    EXPECT_EQ (consumer.liveNext, total);
    EXPECT_GE (consumer.replays, 3) << "the stalls should have caused cut-outs (usually dozens)";
    EXPECT_EQ (consumer.replays, consumer.dryOuts);
    EXPECT_EQ (outcome.cutOuts, consumer.replays);
    EXPECT_EQ (outcome.overflows, 0);
}

// A flush may come at any moment of playback, even while the queue refills or
// a bar is replayed: the stream that plays on must still match the pushed one
// exactly, from the very position where the producer went on.
TEST (PlaybackQueueThreads, FlushesNeverMisalignTheStream)
{
    const auto outcome = stress (true);
    const auto& consumer = outcome.consumer;

    EXPECT_EQ (consumer.fault, "");
    EXPECT_EQ (consumer.liveNext, total);
    EXPECT_GE (outcome.flushes, 3);
    EXPECT_GE (consumer.jumps, 3);
    EXPECT_GE (consumer.replays, 3);
    EXPECT_EQ (outcome.overflows, 0);
}
} // namespace yb
