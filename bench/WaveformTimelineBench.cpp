// Drawing audio into a level timeline (WaveformTimeline::add), beside the
// least any peak drawing costs: one scan for the largest absolute sample.
// Pieces of a beat, mono (a take) and stereo (the beat), into a timeline
// that grows as a take does; the ratio is timeline time over scan time.

#include "takes/WaveformTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
constexpr int pieceLength = 24000; // one beat

std::vector<std::vector<float>> pieceAudio (int channels)
{
    std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> (pieceLength));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < pieceLength; ++i)
            audio[(size_t) c][(size_t) i] = 0.5f * std::sin (0.01f * (float) i + (float) c);
    return audio;
}

// Both in turn in every iteration, so that the ratio compares like with like.
void addAgainstScan (benchmark::State& state)
{
    const auto channels = (int) state.range (0);
    const auto audio = pieceAudio (channels);
    std::vector<const float*> pointers;
    for (const auto& channel : audio)
        pointers.push_back (channel.data());

    const auto q = bpm / (rate * 60.0);
    yb::WaveformTimeline timeline;
    double position = 0.0;
    float sink = 0.0f;

    using Clock = std::chrono::steady_clock;
    Clock::duration scanTime {}, addTime {};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (const auto* channel : pointers)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channel, pieceLength);
            sink = std::max ({ sink, -range.getStart(), range.getEnd() });
        }
        benchmark::DoNotOptimize (sink);
        const auto t1 = Clock::now();
        timeline.add (position, q, pointers.data(), channels, pieceLength);
        benchmark::DoNotOptimize (timeline.slots.size());
        const auto t2 = Clock::now();

        position += pieceLength * q;
        scanTime += t1 - t0;
        addTime += t2 - t1;
        state.SetIterationTime (std::chrono::duration<double> (t2 - t0).count());
    }

    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    const auto audioSeconds = (double) state.iterations() * pieceLength / rate;
    state.counters["scan_rtf"] = audioSeconds / seconds (scanTime);
    state.counters["add_rtf"] = audioSeconds / seconds (addTime);
    state.counters["ratio"] = seconds (addTime) / seconds (scanTime);
}
} // namespace

BENCHMARK (addAgainstScan)->Arg (1)->Arg (2)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
