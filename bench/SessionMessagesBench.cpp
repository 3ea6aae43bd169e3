// Piece messages of one beat at 48 kHz (stereo, 24000 samples at 120 bpm):
// RSP2 write + read and RSPF encode + decode, in bytes of float audio per
// second, beside a memcpy of the same bytes in the same run.

#include "protocol/PieceMessages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int channels = 2;
constexpr int samplesPerBeat = 24000; // 48 kHz, 120 bpm
// 2 × 24000 × 4 bytes = 192000 bytes of decoded audio. Each benchmark here reports this figure per
// iteration, even where it handles an encoded block, so their rates compare directly with the
// memcpy.
constexpr int64_t audioBytes = (int64_t) channels * samplesPerBeat * (int64_t) sizeof (float);

const yb::Piece& oneBeat()
{
    // Built on the first call and shared from then on. The benchmarks call this before their
    // loops, so the synthesis stays out of the timings.
    static const yb::Piece piece = []
    {
        yb::Piece p;
        p.sampleRate = 48000.0;
        p.bpm = 120.0;
        p.audio.setSize (channels, samplesPerBeat);
        // A chord with a little noise: something like music, not silence.
        juce::Random random (42);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samplesPerBeat; ++i)
            {
                const float t = (float) i / 48000.0f;
                const float tone = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t)
                                   + 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * (330.0f + 2.0f * (float) c) * t);
                // The second voice is 330 Hz on channel 0 and 332 Hz on channel 1, so the channels
                // differ. The peak stays within 0.3 + 0.2 + 0.005 = 0.505, below full scale, and
                // the fixed seed gives the same samples in every run.
                p.audio.setSample (c, i, tone + 0.01f * (random.nextFloat() - 0.5f));
            }
        return p;
    }();
    return piece;
}

void memcpyBaseline (benchmark::State& state)
{
    // Both vectors are written on construction, so their memory is already touched before timing
    // begins.
    std::vector<char> from ((size_t) audioBytes, 1), to ((size_t) audioBytes);
    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), from.size());
        benchmark::DoNotOptimize (to.data());
        // Makes the copied bytes count as observed; without it the compiler could drop copies that
        // nothing reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * audioBytes);
}

void rsp2WriteRead (benchmark::State& state)
{
    const auto& piece = oneBeat();
    for (auto _ : state)
    {
        // The serialized block is a temporary, so its allocation and release are timed along with
        // the write and the read.
        auto read = yb::deserialize (yb::serialize (piece));
        benchmark::DoNotOptimize (read);
    }
    state.SetBytesProcessed (state.iterations() * audioBytes);
}

void rsp2Write (benchmark::State& state)
{
    const auto& piece = oneBeat();
    for (auto _ : state)
        benchmark::DoNotOptimize (yb::serialize (piece));
    state.SetBytesProcessed (state.iterations() * audioBytes);
}

void rsp2Read (benchmark::State& state)
{
    // Serialized once ahead of the loop, which leaves only the reading in the timing.
    const auto block = yb::serialize (oneBeat());
    for (auto _ : state)
    {
        auto read = yb::deserialize (block);
        benchmark::DoNotOptimize (read);
    }
    state.SetBytesProcessed (state.iterations() * audioBytes);
}

void rspfEncodeDecode (benchmark::State& state)
{
    const auto& piece = oneBeat();
    size_t encodedSize = 0;
    for (auto _ : state)
    {
        const auto block = yb::serializeFlac (piece);
        encodedSize = block.getSize();
        auto read = yb::deserializeFlac (block);
        benchmark::DoNotOptimize (read);
    }
    state.SetBytesProcessed (state.iterations() * audioBytes);
    // Encoded size over float size, taken from the last iteration; a block of 96000 bytes would
    // give 0.5.
    state.counters["ratio"] = (double) encodedSize / (double) audioBytes;
}

void rspfEncode (benchmark::State& state)
{
    const auto& piece = oneBeat();
    for (auto _ : state)
        benchmark::DoNotOptimize (yb::serializeFlac (piece));
    state.SetBytesProcessed (state.iterations() * audioBytes);
}

void rspfDecode (benchmark::State& state)
{
    const auto block = yb::serializeFlac (oneBeat());
    for (auto _ : state)
    {
        auto read = yb::deserializeFlac (block);
        benchmark::DoNotOptimize (read);
    }
    state.SetBytesProcessed (state.iterations() * audioBytes);
}
} // namespace

BENCHMARK (memcpyBaseline);
BENCHMARK (rsp2WriteRead);
BENCHMARK (rsp2Write);
BENCHMARK (rsp2Read);
BENCHMARK (rspfEncodeDecode);
BENCHMARK (rspfEncode);
BENCHMARK (rspfDecode);

BENCHMARK_MAIN();
