// The audio callback's cost for one 256-sample block at 48 kHz with the beat,
// the metronome, capture and listen-back all running, as a share of the
// block's real-time budget (256 / 48000 s = 5.33 ms), next to a plain copy of
// the same buffers.

#include <benchmark/benchmark.h>

#include "audio/Engine.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr double rate = 48000.0;
constexpr double budgetSeconds = blockSize / rate;

// The share of the block's budget one iteration took, in percent. The library
// prints an inverted rate with a time unit ("0.04s"): read the number as %.
benchmark::Counter budgetShare (const benchmark::State& state)
{
    return benchmark::Counter ((double) state.iterations() * budgetSeconds / 100.0,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class Rig
{
public:
    Rig()
    {
        engine.voice = &voice;
        engine.sampleRate = rate;
        engine.blocks.sampleRate = rate;
        engine.history.prepare (rate);
        engine.recording = true;
        engine.countIn = false;
        engine.metronome = true;
        engine.volume = 0.7f;
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.001f * (float) (i % 100);
        topUp();
        listenAgain();
    }

    // Outside the timed part: keep the beat queued, the take playing and the
    // block queue drained, as the message thread does.
    void keepGoing()
    {
        topUp();
        if (engine.listenPpq.load() < 0.0)
            listenAgain();
        engine.blocks.drain ([] (const yb::BlockInfo&, const float* const*, int) {});
    }

    void callback()
    {
        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockSize, {});
    }

    std::vector<float> input = std::vector<float> (blockSize), left = std::vector<float> (blockSize),
                       right = std::vector<float> (blockSize);

private:
    void topUp()
    {
        while (engine.queue.queuedSamples() < 500000)
        {
            yb::Piece piece;
            piece.startSample = nextStart;
            piece.ppq = (double) nextStart * 120.0 / (rate * 60.0);
            piece.sampleRate = rate;
            piece.audio.setSize (2, 4800);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4800; ++i)
                    piece.audio.setSample (c, i, 0.1f * (float) ((i + c) % 7));
            engine.queue.push (piece, 1000.0 + (double) nextStart * 1000.0 / rate);
            nextStart += 4800;
        }
    }

    void listenAgain()
    {
        auto take = std::make_unique<Engine::Listen>();
        take->audio.setSize (1, (int) (10 * rate));
        for (int i = 0; i < take->audio.getNumSamples(); ++i)
            take->audio.setSample (0, i, 0.05f * (float) (i % 11));
        take->timed = true;
        take->stretches.push_back ({ 0, 0.0, 100.0 / (rate * 60.0), 3, 4 });
        engine.setListen (std::move (take));
    }

    yb::VoiceChat voice;
    Engine engine;
    int64_t nextStart = 0;
};

void engineCallback (benchmark::State& state)
{
    auto rig = std::make_unique<Rig>();
    int sinceUpkeep = 0;
    for (auto _ : state)
    {
        rig->callback();
        benchmark::DoNotOptimize (rig->left.data());
        if (++sinceUpkeep == 256)
        {
            state.PauseTiming();
            rig->keepGoing();
            sinceUpkeep = 0;
            state.ResumeTiming();
        }
    }
    state.counters["budget_pct"] = budgetShare (state);
}
BENCHMARK (engineCallback);

// The floor: copying the block's microphone into a capture buffer and two
// channels into the outputs, the least any callback must move.
void memcpySameBuffers (benchmark::State& state)
{
    std::vector<float> input (blockSize, 0.1f), capture (blockSize), beatLeft (blockSize, 0.2f),
        beatRight (blockSize, 0.3f), left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        std::memcpy (capture.data(), input.data(), blockSize * sizeof (float));
        std::memcpy (left.data(), beatLeft.data(), blockSize * sizeof (float));
        std::memcpy (right.data(), beatRight.data(), blockSize * sizeof (float));
        benchmark::DoNotOptimize (capture.data());
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.counters["budget_pct"] = budgetShare (state);
}
BENCHMARK (memcpySameBuffers);
} // namespace

BENCHMARK_MAIN();
