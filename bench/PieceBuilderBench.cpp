// One second of 48 kHz mono microphone audio in 256-sample blocks, as the
// timer hands it over: through the piece builder alone, and through the
// builder with every finished piece written as RSP2 and as RSPF (what a take
// sends either way). Figures are real-time factors: seconds of audio handled
// per second of work. A copy of the same samples runs beside them.

#include "protocol/PieceMessages.h"
#include "takes/PieceBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int secondSamples = 48000;
constexpr double bpm = 120.0;

// A voice-like signal: a tone with a wobble and a little noise.
const std::vector<float>& microphone()
{
    static const std::vector<float> samples = []
    {
        std::vector<float> s ((size_t) secondSamples);
        juce::Random random (7);
        for (int i = 0; i < secondSamples; ++i)
        {
            const float t = (float) i / (float) rate;
            s[(size_t) i] = 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * (196.0f + 3.0f * std::sin (5.0f * t)) * t)
                            + 0.01f * (random.nextFloat() - 0.5f);
        }
        return s;
    }();
    return samples;
}

// Real-time factor: one second of audio per iteration.
void countRealTime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// Feeds one second, continuing the take from where the last second ended, so
// the pieces fall as they do in a long take (the first one mid-beat).
void feedSecond (yb::PieceBuilder& builder, int64_t& position)
{
    const auto& mic = microphone();
    const auto beatsPerSample = bpm / (rate * 60.0);
    for (int offset = 0; offset < secondSamples; offset += blockSize)
    {
        const float* channels[] = { mic.data() + offset };
        const int n = std::min (blockSize, secondSamples - offset);
        builder.addBlock ({ true, position, (double) position * beatsPerSample, bpm, 4, 4 }, channels, n);
        position += n;
    }
}

void copyBaseline (benchmark::State& state)
{
    const auto& mic = microphone();
    std::vector<float> to (mic.size());
    for (auto _ : state)
    {
        for (int offset = 0; offset < secondSamples; offset += blockSize)
            std::memcpy (to.data() + offset, mic.data() + offset,
                         sizeof (float) * (size_t) std::min (blockSize, secondSamples - offset));
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
    }
    countRealTime (state);
}

void builderOnly (benchmark::State& state)
{
    int64_t position = 12000;
    yb::PieceBuilder builder (rate, 1, 1.0, [] (yb::Piece&& piece) { benchmark::DoNotOptimize (piece); });
    for (auto _ : state)
        feedSecond (builder, position);
    countRealTime (state);
}

void builderAndMessages (benchmark::State& state)
{
    int64_t position = 12000;
    size_t bytes = 0;
    yb::PieceBuilder builder (rate, 1, 1.0, [&] (yb::Piece&& piece) {
        piece.take = 1;
        bytes += yb::serialize (piece).getSize();
        bytes += yb::serializeFlac (piece).getSize();
    });
    for (auto _ : state)
        feedSecond (builder, position);
    benchmark::DoNotOptimize (bytes);
    countRealTime (state);
}
} // namespace

BENCHMARK (copyBaseline);
BENCHMARK (builderOnly);
BENCHMARK (builderAndMessages);
BENCHMARK_MAIN();
