// Fragments per second through BeatReorder::add and its delivery, on one core,
// for an in-order stream, a reordered one and one with 5 % loss whose lost
// fragments come back as resends a few fragments later. The baseline copies
// the same payloads once, the least any receiver has to do.

#include "beat/BeatReorder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace
{
constexpr int fragmentCount = 1 << 16;
constexpr int payloadSize = 1000;
constexpr int fragmentsPerMessage = 4;
constexpr int tickEvery = 16; // the link loop's tick, about every 16 fragments at full speed

struct Stream
{
    std::vector<juce::MemoryBlock> datagrams;
    std::vector<yb::udp::Fragment> order; // in arrival order, resends included
};

std::vector<juce::MemoryBlock> makeDatagrams()
{
    std::vector<juce::MemoryBlock> datagrams;
    std::vector<uint8_t> payload (payloadSize, 0x5a);

    for (int seq = 0; seq < fragmentCount; ++seq)
    {
        yb::udp::Fragment f;
        f.stream = 1;
        f.seq = seq;
        f.startSeq = seq - seq % fragmentsPerMessage;
        f.index = seq % fragmentsPerMessage;
        f.count = fragmentsPerMessage;
        f.payload = payload.data();
        f.payloadSize = payloadSize;
        datagrams.push_back (yb::udp::makeBeat (juce::MemoryBlock (8, true), f));
    }

    return datagrams;
}

yb::udp::Fragment parse (const juce::MemoryBlock& datagram)
{
    return *yb::udp::parseBeat (static_cast<const uint8_t*> (datagram.getData()), (int) datagram.getSize());
}

enum class Pattern { inOrder, reordered, loss };

const Stream& stream (Pattern pattern)
{
    static std::map<Pattern, Stream> streams;
    auto& s = streams[pattern];

    if (! s.order.empty())
        return s;

    s.datagrams = makeDatagrams();
    std::mt19937 random (42);

    for (const auto& d : s.datagrams)
        s.order.push_back (parse (d));

    if (pattern == Pattern::reordered)
    {
        // Shuffle within windows of 8, as a path with several routes would.
        for (size_t at = 0; at + 8 <= s.order.size(); at += 8)
            std::shuffle (s.order.begin() + (long) at, s.order.begin() + (long) at + 8, random);
    }
    else if (pattern == Pattern::loss)
    {
        std::vector<yb::udp::Fragment> arrived;
        std::vector<std::pair<size_t, yb::udp::Fragment>> resends;
        std::bernoulli_distribution lost (0.05);

        for (size_t i = 0; i < s.order.size(); ++i)
        {
            if (lost (random))
                resends.push_back ({ i + 20, s.order[i] });
            else
                arrived.push_back (s.order[i]);

            while (! resends.empty() && resends.front().first <= i)
            {
                arrived.push_back (resends.front().second);
                resends.erase (resends.begin());
            }
        }

        for (auto& r : resends)
            arrived.push_back (r.second);

        s.order = std::move (arrived);
    }

    return s;
}

void reorderStream (benchmark::State& state, Pattern pattern)
{
    const auto& s = stream (pattern);
    std::vector<juce::MemoryBlock> delivered;
    size_t messages = 0;

    for (auto _ : state)
    {
        yb::BeatReorder reorder;
        double now = 0.0;

        // As in the receiver, what one call delivers is handed on (here:
        // counted) and freed before the next datagram.
        for (size_t i = 0; i < s.order.size(); ++i)
        {
            reorder.add (s.order[i], now, delivered);

            if (i % tickEvery == 0)
            {
                now += 1.0;
                benchmark::DoNotOptimize (reorder.missing (now, 25.0, 3000.0, delivered));
            }

            messages += delivered.size();
            delivered.clear();
        }
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) s.order.size());
    state.counters["messages"] = benchmark::Counter ((double) messages / (double) state.iterations());
}

void copyBaseline (benchmark::State& state)
{
    const auto& s = stream (Pattern::inOrder);
    std::vector<uint8_t> sink ((size_t) payloadSize * fragmentsPerMessage);

    for (auto _ : state)
    {
        for (size_t i = 0; i < s.order.size(); ++i)
            std::memcpy (sink.data() + (size_t) (i % fragmentsPerMessage) * payloadSize, s.order[i].payload,
                         (size_t) s.order[i].payloadSize);

        benchmark::DoNotOptimize (sink.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) s.order.size());
}
} // namespace

BENCHMARK (copyBaseline)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (reorderStream, inOrder, Pattern::inOrder)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (reorderStream, reordered, Pattern::reordered)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (reorderStream, loss5Percent, Pattern::loss)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
