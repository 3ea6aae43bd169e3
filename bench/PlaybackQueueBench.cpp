// What the audio callback pays for the beat: pull (and playBeat, which also
// records the history) per 256-sample stereo block, next to a memcpy of the
// same samples.

#include "beat/PlayBeat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr int pieceSize = 960;
constexpr int64_t refillBelow = 20000;

yb::Piece makePiece()
{
    yb::Piece piece;
    piece.audio.setSize (2, pieceSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < pieceSize; ++i)
            piece.audio.setSample (ch, i, (float) ((i * 7 + ch) % 100) / 100.0f);
    return piece;
}

// Keeps the queue well stocked with a continuous stream, so that it never
// runs dry while it is being measured.
struct Feeder
{
    void fill (yb::PlaybackQueue& queue)
    {
        // As much as the segment ring allows.
        while (queue.queuedSamples() < (yb::PlaybackQueue::segmentCapacity - 8) * pieceSize)
        {
            piece.startSample = next;
            queue.push (piece, (double) next / 48.0);
            next += pieceSize;
        }
    }

    yb::Piece piece = makePiece();
    int64_t next = 0;
};

struct Block
{
    std::vector<float> left = std::vector<float> (blockSize);
    std::vector<float> right = std::vector<float> (blockSize);
    float* channels[2] { left.data(), right.data() };
};

void pull (benchmark::State& state)
{
    auto queue = std::make_unique<yb::PlaybackQueue>();
    Feeder feeder;
    feeder.fill (*queue);
    Block block;
    int runs = 0;
    auto onRun = [&runs] (const yb::PlaybackQueue::Run&) YB_NONBLOCKING { ++runs; };

    for (auto _ : state)
    {
        queue->pull (block.channels, 2, blockSize, false, yb::PlaybackQueue::OnRun (onRun));
        benchmark::DoNotOptimize (block.left[blockSize - 1]);
        if (queue->queuedSamples() < refillBelow)
        {
            state.PauseTiming();
            feeder.fill (*queue);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void playBeat (benchmark::State& state)
{
    auto queue = std::make_unique<yb::PlaybackQueue>();
    auto history = std::make_unique<yb::BeatHistory>();
    history->prepare (48000.0);
    Feeder feeder;
    feeder.fill (*queue);
    Block block;
    int runs = 0;
    auto onRun = [&runs] (const yb::PlaybackQueue::Run&) YB_NONBLOCKING { ++runs; };

    for (auto _ : state)
    {
        yb::playBeat (*queue, *history, block.channels, 2, blockSize, yb::PlaybackQueue::OnRun (onRun));
        benchmark::DoNotOptimize (block.left[blockSize - 1]);
        if (queue->queuedSamples() < refillBelow)
        {
            state.PauseTiming();
            feeder.fill (*queue);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void memcpyBaseline (benchmark::State& state)
{
    // The same amount of audio from a ring as large as the queue's.
    std::vector<float> source[2] { std::vector<float> (yb::PlaybackQueue::audioCapacity, 0.5f),
                                   std::vector<float> (yb::PlaybackQueue::audioCapacity, 0.25f) };
    Block block;
    size_t at = 0;

    for (auto _ : state)
    {
        std::memcpy (block.left.data(), source[0].data() + at, sizeof (float) * blockSize);
        std::memcpy (block.right.data(), source[1].data() + at, sizeof (float) * blockSize);
        benchmark::DoNotOptimize (block.left[blockSize - 1]);
        at = (at + blockSize) % (yb::PlaybackQueue::audioCapacity - blockSize);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (memcpyBaseline)->Name ("block256/memcpy");
BENCHMARK (pull)->Name ("block256/PlaybackQueue::pull");
BENCHMARK (playBeat)->Name ("block256/playBeat");
} // namespace

BENCHMARK_MAIN();
