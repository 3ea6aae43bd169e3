// The producer and the audio thread at once: a producer pushes the beat with
// random lateness and stalls, the audio thread pulls fixed blocks. Whatever the
// interleaving, the live stream must be the pushed stream sample for sample,
// and every cut-out must replay the bar before and resume exactly where the
// sound stopped.

#include "beat/PlayBeat.h"
#include "beat/BeatSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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
// one holding the stop point, no further back than the history holds.
int64_t replayStartFor (int64_t stop, int64_t historyLength)
{
    const auto bars = (stop - barSamples) >= 0 ? (stop - barSamples) / barSamples
                                               : -((barSamples - (stop - barSamples) - 1) / barSamples);
    return std::max (bars * barSamples, stop - std::min (stop, historyLength));
}

// What the audio thread learnt; only it writes here while the threads run.
struct Consumer
{
    std::string fault;
    int64_t liveNext = 0;
    int64_t stop = -1;       // where the sound stopped, while a replay is due
    int64_t replayNext = -1; // next replayed position, while replaying
    int replays = 0;
    int dryOuts = 0;

    void check (const test::RunLog& log, int64_t historyLength)
    {
        for (int r = 0; r < log.count && fault.empty(); ++r)
        {
            const auto& run = log.runs[(size_t) r];

            if (run.replayed)
            {
                if (stop < 0)
                    fault = "replay without a cut-out";
                else if (replayNext < 0 && run.position != replayStartFor (stop, historyLength))
                    fault = "replay from " + std::to_string (run.position) + " after a stop at " + std::to_string (stop);
                else if (replayNext >= 0 && run.position != replayNext)
                    fault = "replay skipped";
                replayNext = run.position + run.count;
                continue;
            }

            if (run.position != liveNext)
                fault = "live stream at " + std::to_string (run.position) + ", expected " + std::to_string (liveNext);
            else if (stop >= 0 && replayNext != stop)
                fault = "resumed at " + std::to_string (stop) + " without the replay up to it";

            if (stop >= 0 && replayNext == stop)
                ++replays;

            stop = -1;
            replayNext = -1;
            liveNext = run.position + run.count;
        }
    }
};
} // namespace

TEST (PlaybackQueueThreads, PlaysThePushedStreamExactlyAcrossCutOuts)
{
    auto queue = std::make_unique<PlaybackQueue>();
    auto history = std::make_unique<BeatHistory>();
    history->prepare (rate);
    const auto deadline = Clock::now() + patience;
    std::atomic<bool> producerFailed { false };

    std::thread producer ([&] {
        std::mt19937 random (20261220);
        for (int64_t at = 0; at < total && ! producerFailed;)
        {
            const auto n = (int) std::min<int64_t> (total - at, 50 + (int) (random() % 350));

            // Now and then the producer stalls until the audio thread has run
            // dry, as a network hiccup would; otherwise it keeps a few seconds
            // queued at most.
            const auto stall = random() % 250 == 0 && queue->playing.load();
            const auto ready = stall ? waitFor ([&] { return queue->waiting.load(); }, deadline, producerFailed)
                                     : waitFor ([&] { return queue->queuedSamples() < 40000; }, deadline, producerFailed);

            const auto lateMs = random() % 20 == 0 ? (double) (random() % 600) : (double) (random() % 50);
            const auto pushed = queue->push (test::signalPiece (at, n, rate), (double) at * 1000.0 / rate + lateMs);
            if (! ready || ! pushed)
                producerFailed = true;
            at += n;
        }
        queue->pushEndMarker();
    });

    Consumer consumer;
    test::Outputs out (2, blockSize);
    while (consumer.liveNext < total && consumer.fault.empty() && Clock::now() < deadline && ! producerFailed)
    {
        out.clear();
        test::RunLog log;
        playBeat (*queue, *history, out.get(), 2, blockSize, PlaybackQueue::OnRun (log));

        if (const auto wrong = test::wrongSample (log, out); ! wrong.empty())
            consumer.fault = "wrong sample: " + wrong;
        consumer.check (log, history->length());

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

    producerFailed = producerFailed || consumer.liveNext < total;
    producer.join();

    EXPECT_EQ (consumer.fault, "");
    EXPECT_EQ (consumer.liveNext, total);
    EXPECT_GE (consumer.replays, 3) << "the stalls should have caused cut-outs (usually dozens)";
    EXPECT_EQ (consumer.replays, consumer.dryOuts);
    EXPECT_EQ (queue->cutOuts.load(), consumer.replays);
    EXPECT_EQ (queue->overflows.load(), 0);
}
} // namespace yb
