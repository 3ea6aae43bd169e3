// What a cloud session's stored beat costs the message thread: one second of
// feed into the playback queue (what the first tick after Play does) against
// a memcpy of the same samples, and fromAudio of a ten-minute WAV (the pool
// thread's work on entering a booth) against a plain JUCE read of the file.
// Each pair runs in turn in every iteration, so that the ratio compares like
// with like.

#include "beat/StoredBeatFeed.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;

juce::MemoryBlock wavFile (double seconds)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::MemoryOutputStream (bytes, false), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i * (c + 1))));
    for (int s = 0; s < (int) seconds; ++s)
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    writer.reset();
    return bytes;
}

double secondsOf (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

void setRatio (benchmark::State& state, Clock::duration baseline, Clock::duration ours, const char* baselineName)
{
    state.counters[std::string (baselineName) + "_ms"] = 1000.0 * secondsOf (baseline) / (double) state.iterations();
    state.counters["ours_ms"] = 1000.0 * secondsOf (ours) / (double) state.iterations();
    state.counters["ratio"] = secondsOf (ours) / secondsOf (baseline);
}

void feedOneSecond (benchmark::State& state)
{
    const auto beat = *yb::StoredBeat::fromAudio (wavFile (30.0), 120.0, 4, 4);
    auto queue = std::make_unique<yb::PlaybackQueue>();
    yb::StoredBeatFeed feed;

    // The same samples, copied into a ring of the queue's size.
    std::vector<float> ring[2] { std::vector<float> (yb::PlaybackQueue::audioCapacity),
                                 std::vector<float> (yb::PlaybackQueue::audioCapacity) };
    float left[256], right[256];
    float* out[] = { left, right };
    Clock::duration copying {}, feeding {};
    int64_t queued = 0;

    for (auto _ : state)
    {
        // The audio thread carries out the flush that a Play asks for.
        queue->requestFlush();
        queue->pull (out, 2, 256, false, {});
        feed.start (*beat.find (8.0));

        const auto t0 = Clock::now();
        for (int c = 0; c < 2; ++c)
            std::memcpy (ring[c].data(), beat.pieces()[4].audio.getReadPointer (c), sizeof (float) * 48000);
        benchmark::DoNotOptimize (ring[0][47999]);
        const auto t1 = Clock::now();
        feed.feed (beat, *queue, rate, 1000.0);
        const auto t2 = Clock::now();

        copying += t1 - t0;
        feeding += t2 - t1;
        queued += queue->queuedSamples();
        state.SetIterationTime (secondsOf (t2 - t0));
    }

    setRatio (state, copying, feeding, "memcpy");
    state.counters["queued_s"] = (double) queued / rate / (double) state.iterations();
}

void fromAudioTenMinutes (benchmark::State& state)
{
    const auto bytes = wavFile (600.0);
    Clock::duration reading {}, building {};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (
                format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            juce::AudioBuffer<float> all (2, (int) reader->lengthInSamples);
            reader->read (&all, 0, all.getNumSamples(), 0, true, true);
            benchmark::DoNotOptimize (all.getSample (1, all.getNumSamples() - 1));
        }
        const auto t1 = Clock::now();
        {
            const auto beat = yb::StoredBeat::fromAudio (bytes, 120.0, 4, 4);
            benchmark::DoNotOptimize (beat->pieces().size());
        }
        const auto t2 = Clock::now();

        reading += t1 - t0;
        building += t2 - t1;
        state.SetIterationTime (secondsOf (t2 - t0));
    }

    setRatio (state, reading, building, "juce_read");
}
} // namespace

BENCHMARK (feedOneSecond)->Unit (benchmark::kMillisecond)->UseManualTime()->MinTime (2.0);
BENCHMARK (fromAudioTenMinutes)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);

BENCHMARK_MAIN();
