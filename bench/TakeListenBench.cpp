// Building what the engine plays from a ten-minute take file (listenTo),
// beside reading the same WAV's samples into memory and nothing more: at the
// device's own rate, and from 44.1 kHz, converted to 48 kHz. The ratio is
// build time over read time.

#include "takes/TakeListen.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr int minutes = 10;

// The ten-minute takes, written once, removed when the program ends.
struct Takes
{
    Takes()
    {
        folder.createDirectory();
        for (const auto rate : { 48000, 44100 })
            write (file (rate), rate);
    }

    ~Takes() { folder.deleteRecursively(); }

    juce::File file (int rate) const { return folder.getChildFile ("take-" + juce::String (rate) + ".wav"); }

    static void write (const juce::File& file, int rate)
    {
        const int length = rate * 60 * minutes;
        juce::AudioBuffer<float> block (1, 65536);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            file.createOutputStream().release(), rate, 1, 24, {}, 0));

        for (int done = 0; done < length; done += block.getNumSamples())
        {
            const auto n = std::min (block.getNumSamples(), length - done);
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, 0.5f * std::sin (0.01f * (float) (done + i)));
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("yarrowby-bench", {}, false);
};

const Takes& takes()
{
    static const Takes made;
    return made;
}

// Both in turn in every iteration, so that the ratio compares like with like.
void listenAgainstRead (benchmark::State& state)
{
    const auto file = takes().file ((int) state.range (0));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    yb::TakeLane::Part part;
    part.files = { file };

    using Clock = std::chrono::steady_clock;
    Clock::duration readTime {}, listenTime {};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }
        const auto t1 = Clock::now();
        {
            const auto listen = yb::listenTo ({ part }, 48000.0);
            benchmark::DoNotOptimize (listen->audio.getReadPointer (0));
        }
        const auto t2 = Clock::now();

        readTime += t1 - t0;
        listenTime += t2 - t1;
        state.SetIterationTime (std::chrono::duration<double> (t2 - t0).count());
    }

    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    state.counters["read_s"] = seconds (readTime) / (double) state.iterations();
    state.counters["listen_s"] = seconds (listenTime) / (double) state.iterations();
    state.counters["ratio"] = seconds (listenTime) / seconds (readTime);
}
} // namespace

BENCHMARK (listenAgainstRead)->Arg (48000)->Arg (44100)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
