// Ten seconds of a stereo Opus beat (libopus's encoder, 128 kbit/s, 20 ms
// frames) decoded as RSPO messages of one packet each through the beat
// decoder, beside opus_decode_float on the same packets in the same run.
// Figures: rtf, seconds of beat per second of work; overhead, how much longer
// the decoder takes than the raw codec, in percent (target: at most 10).

#include "beat/BeatDecoder.h"

#include "../tests/beat/OpusFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using namespace yb::test;

constexpr int frames = 500; // 10 s
constexpr double beatSeconds = frames * opusFrame / 48000.0;

const std::vector<Packet>& packets()
{
    static const auto stream = encodeStream (frames);
    return stream;
}

std::vector<juce::MemoryBlock> messagesAt (double sampleRate)
{
    const auto announced = (int) std::lround (opusFrame * sampleRate / 48000.0);
    std::vector<juce::MemoryBlock> messages;
    for (int f = 0; f < frames; ++f)
    {
        Header h;
        h.sampleRate = sampleRate;
        h.startSample = (int64_t) f * announced;
        h.ppq = (double) h.startSample * h.bpm / (sampleRate * 60.0);
        h.samples = announced;
        const auto flags = (uint8_t) ((f == 0 ? streamStarts : 0) | (f + 1 == frames ? streamEnds : 0));
        messages.push_back (rspo (h, flags, opusPreSkip, { packets()[(size_t) f] }));
    }
    return messages;
}

struct RawDecoder
{
    RawDecoder() : decoder (opus_decoder_create (48000, 2, &error)), pcm (5760 * 2) {}
    ~RawDecoder() { opus_decoder_destroy (decoder); }

    void decodeAll()
    {
        opus_decoder_ctl (decoder, OPUS_RESET_STATE);
        for (const auto& packet : packets())
            benchmark::DoNotOptimize (opus_decode_float (decoder, packet.data(), (opus_int32) packet.size(), pcm.data(), 5760, 0));
        benchmark::ClobberMemory();
    }

    int error = OPUS_OK;
    OpusDecoder* decoder;
    std::vector<float> pcm;
};

struct ThroughDecoder
{
    explicit ThroughDecoder (double sampleRate) : messages (messagesAt (sampleRate)) {}

    void decodeAll()
    {
        for (const auto& message : messages)
            decoder.add (message, sink);
        benchmark::ClobberMemory();
    }

    std::vector<juce::MemoryBlock> messages;
    yb::BeatDecoder decoder;
    yb::BeatDecoder::PieceSink sink = [] (yb::Piece&& piece) { benchmark::DoNotOptimize (piece.audio.getReadPointer (0)); };
};

void setRealTimeFactor (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * beatSeconds, benchmark::Counter::kIsRate);
}

void rawOpus (benchmark::State& state)
{
    RawDecoder raw;
    for (auto _ : state)
        raw.decodeAll();
    setRealTimeFactor (state);
}

void beatDecoder48k (benchmark::State& state)
{
    ThroughDecoder through (48000.0);
    for (auto _ : state)
        through.decodeAll();
    setRealTimeFactor (state);
}

// The same, with a 44.1 kHz stream: the windowed-sinc converter comes in.
void beatDecoder44k (benchmark::State& state)
{
    ThroughDecoder through (44100.0);
    for (auto _ : state)
        through.decodeAll();
    setRealTimeFactor (state);
}

// Both in turn in every iteration, so that the ratio compares like with like
// (same clock state, same cache state).
void overheadAgainstRaw (benchmark::State& state)
{
    RawDecoder raw;
    ThroughDecoder through (48000.0);
    using Clock = std::chrono::steady_clock;
    Clock::duration rawTime {}, throughTime {};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        raw.decodeAll();
        const auto t1 = Clock::now();
        through.decodeAll();
        const auto t2 = Clock::now();
        rawTime += t1 - t0;
        throughTime += t2 - t1;
        state.SetIterationTime (std::chrono::duration<double> (t2 - t0).count());
    }

    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    const auto beat = (double) state.iterations() * beatSeconds;
    state.counters["raw_rtf"] = beat / seconds (rawTime);
    state.counters["decoder_rtf"] = beat / seconds (throughTime);
    state.counters["ratio"] = seconds (throughTime) / seconds (rawTime);
    state.counters["overhead_pct"] = 100.0 * (seconds (throughTime) / seconds (rawTime) - 1.0);
}
} // namespace

BENCHMARK (rawOpus)->Unit (benchmark::kMillisecond);
BENCHMARK (beatDecoder48k)->Unit (benchmark::kMillisecond);
BENCHMARK (beatDecoder44k)->Unit (benchmark::kMillisecond);
BENCHMARK (overheadAgainstRaw)->Unit (benchmark::kMillisecond)->UseManualTime()->MinTime (3.0);

BENCHMARK_MAIN();
